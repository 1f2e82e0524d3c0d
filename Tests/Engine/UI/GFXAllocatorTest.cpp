// The Flash kit's allocators: their counters count calls only while the profiler runs, and a block of
// one allocator is returned through the other.
#include "Engine/Core/Profiler.h"
#include "Engine/UI/GFXAllocator.h"

#include <gtest/gtest.h>

namespace
{
// Reads a counter by name. An unknown name gives -1, which matches neither of the expected values
// 0 and 1000, so a missing counter can't pass for one that stayed at zero.
int GFXTestCounter(const char* pName)
{
    ProfilerCounter* pCounter = ProfilerCounter::GetCounter(pName);
    int value = -1;
    if (pCounter != nullptr)
        pCounter->GetValue(&value);
    return value;
}
} // namespace

TEST(GFXAllocatorCounters, CountCallsOnlyWhileTheProfilerRuns)
{
    GFXAllocator* pAllocator = GFXAllocator::Instance();
    bool          wasEnabled = Profiler::Instance()->IsEnabled();
    // The first pass runs with the profiler off, the second with it on. The counters are reset in
    // both, so nothing carries over.
    for (int enabled = 0; enabled < 2; ++enabled)
    {
        Profiler::Instance()->Enable(enabled != 0);
        for (const char* pName : {"SWF\\MallocCount", "SWF\\ReallocCount", "SWF\\FreeCount"})
            ProfilerCounter::GetCounter(pName)->ResetValue();
        for (int i = 0; i < 1000; ++i)
        {
            void* p = pAllocator->Alloc(48);
            ASSERT_NE(p, nullptr);
            // The block may move when it grows, so the returned pointer replaces the old one
            // before the free.
            p = pAllocator->Realloc(p, 96);
            ASSERT_NE(p, nullptr);
            pAllocator->Free(p);
        }
        // Each round makes one call of each kind, so 1000 rounds give 1000 per counter, or 0 with
        // the profiler off.
        int expected = enabled ? 1000 : 0;
        EXPECT_EQ(GFXTestCounter("SWF\\MallocCount"), expected) << "profiler " << enabled;
        EXPECT_EQ(GFXTestCounter("SWF\\ReallocCount"), expected) << "profiler " << enabled;
        EXPECT_EQ(GFXTestCounter("SWF\\FreeCount"), expected) << "profiler " << enabled;
    }
    // The profiler is shared by the whole process, so its earlier state is put back for the tests
    // that follow.
    Profiler::Instance()->Enable(wasEnabled);
}

TEST(GFXAllocatorCounters, BlocksReturnThroughEitherAllocator)
{
    GFXAllocator*      pAllocator = GFXAllocator::Instance();
    GFXDebugAllocator* pDebug = GFXDebugAllocator::Instance();
    void*              pKit = pAllocator->Alloc(256);
    void*              pDebugBlock = pDebug->Alloc(256, 0, __FILE__, __LINE__, "Test");
    ASSERT_NE(pKit, nullptr);
    ASSERT_NE(pDebugBlock, nullptr);
    // The blocks are freed crosswise: the kit's through the debug allocator, and the debug one
    // through the kit's.
    pDebug->Free(pKit, 0, __FILE__, __LINE__, "Test");
    pAllocator->Free(pDebugBlock);
    // The size of 100 is no multiple of 64, so the alignment can't simply follow from the size. An
    // aligned block goes back through FreeAligned.
    void* pAligned = pDebug->AllocAligned(100, 64, 0, 0, __FILE__, __LINE__, "Test");
    ASSERT_NE(pAligned, nullptr);
    EXPECT_EQ((uintptr_t)pAligned % 64, 0u);
    pDebug->FreeAligned(pAligned, 0, __FILE__, __LINE__, "Test");
}
