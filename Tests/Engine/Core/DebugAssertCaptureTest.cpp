#include "Tests/Engine/Core/DebugAssertCapture.h"

#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/Heap.h"
#include "Engine/Memory/MemoryManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A check that fails while the current heap is full is still recorded: the capture keeps its records
// off the engine's heaps, where the full heap's own report, made under the capture's lock, would come
// back to that lock and wait on it for good.
TEST(DebugAssertCaptureTest, ChecksThatFailWhileTheCurrentHeapIsFullAreRecorded)
{
    MemoryManager* pManager = MemoryManager::Instance();
    Heap*          pHeap = pManager->GetHeap("Controller");   // small, and without pools
    ASSERT_NE(nullptr, pHeap);
    std::vector<void*> blocks;
    blocks.reserve(1 << 16);
    AssertCapture capture;
    {
        AllocationScope scope("Controller");
        bool            full = false;
        for (unsigned long size = 64 * 1024; size >= 16 && blocks.size() < blocks.capacity(); size /= 4)
            for (full = false; !full && blocks.size() < blocks.capacity();)
            {
                void* p = VXmalloc(size, __FILE__, __LINE__);
                if (p != nullptr)
                    blocks.push_back(p);
                full = p == nullptr || pManager->GetHeap(p) != pHeap;
            }
        EXPECT_TRUE(full);
        VX_ASSERT(false, "Checked while the heap is full");
        EXPECT_GE(capture.GetCount(), 2u);
    }
    for (void* p : blocks)
        VXfree(p);
    bool found = false;
    for (const CapturedAssert& report : capture.GetReports())
        found = found || report.message.find("Checked while the heap is full") != std::string::npos;
    EXPECT_TRUE(found);
}
