/*
 * Routes the Flash player's memory requests to the engine's memory manager through two singletons,
 * each created by its first Instance call. The ordinary allocator counts its calls for the
 * profiler and allocates with its own heap pushed, while the debug allocator tags its allocations
 * with a scope. Both release plain blocks with VXfree; aligned debug blocks go back through the
 * base class instead.
 */
#include "Engine/UI/GFXAllocator.h"

#include "Engine/Core/Profiler.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/MemoryManager.h"

GFXAllocator*      GFXAllocator::s_pInstance = nullptr;
GFXDebugAllocator* GFXDebugAllocator::s_pInstance = nullptr;

namespace
{
// Sets a counter up as an integer that defaults to 0 and resets with the frame; a null counter is
// passed through untouched.
ProfilerCounter* GFXCounter(const char* pName)
{
    ProfilerCounter* pCounter = ProfilerCounter::GetCounter(pName);
    if (pCounter != nullptr)
    {
        pCounter->SetDataType(ProfilerCounter::DataType_Int);
        pCounter->SetDefaultValue(0);
        pCounter->SetFrameReset(true);
    }
    return pCounter;
}

// Counted only while the profiler runs, without a lock: the kit allocates on several threads.
void GFXCount(const char* pName)
{
    // Tested first, so an idle profiler costs no lookup by name.
    if (!Profiler::Instance()->IsEnabled())
        return;
    ProfilerCounter* pCounter = ProfilerCounter::GetCounter(pName);
    if (pCounter != nullptr)
        pCounter->IncrementValue();
}
} // namespace

GFXAllocator* GFXAllocator::Instance()
{
    if (s_pInstance == nullptr)
    {
        VXSetMemoryInfo(__FILE__, __LINE__);
        s_pInstance = new GFXAllocator;
    }
    return s_pInstance;
}

// Both heaps are looked up once, here, so a heap made after the first Instance call goes
// unnoticed.
GFXAllocator::GFXAllocator()
    : m_pHeap_UI(MemoryManager::Instance()->GetHeap("UI")), m_pHeap_UISWF(MemoryManager::Instance()->GetHeap("UI_SWF"))
{
    GFXCounter("SWF\\MallocCount");
    GFXCounter("SWF\\ReallocCount");
    GFXCounter("SWF\\FreeCount");
}

GFXAllocator::~GFXAllocator()
{
    // Cleared so that a later Instance call builds a new allocator instead of returning a dead
    // one.
    if (s_pInstance == this)
        s_pInstance = nullptr;
}

void* GFXAllocator::Alloc(unsigned long size)
{
    GFXCount("SWF\\MallocCount");
    MemoryManager* pManager = MemoryManager::Instance();
    if (m_pHeap_UISWF == nullptr)
        return pManager->Malloc(size, __FILE__, __LINE__, m_pHeap_UI);
    // The push must cover this one call only: the result waits in pBlock so that PopHeap runs
    // before the return.
    pManager->PushHeap(m_pHeap_UISWF);
    void* pBlock = pManager->Malloc(size, __FILE__, __LINE__, m_pHeap_UI);
    pManager->PopHeap();
    return pBlock;
}

void* GFXAllocator::Realloc(void* pMemory, unsigned long newSize)
{
    GFXCount("SWF\\ReallocCount");
    MemoryManager* pManager = MemoryManager::Instance();
    if (m_pHeap_UISWF == nullptr)
        return pManager->Realloc(pMemory, newSize, __FILE__, __LINE__, m_pHeap_UI);
    pManager->PushHeap(m_pHeap_UISWF);
    void* pBlock = pManager->Realloc(pMemory, newSize, __FILE__, __LINE__, m_pHeap_UI);
    pManager->PopHeap();
    return pBlock;
}

void GFXAllocator::Free(void* pMemory)
{
    GFXCount("SWF\\FreeCount");
    VXfree(pMemory);
}

GFXDebugAllocator* GFXDebugAllocator::Instance()
{
    if (s_pInstance == nullptr)
    {
        VXSetMemoryInfo(__FILE__, __LINE__);
        s_pInstance = new GFXDebugAllocator;
    }
    return s_pInstance;
}

GFXDebugAllocator::~GFXDebugAllocator()
{
    if (s_pInstance == this)
        s_pInstance = nullptr;
}

void* GFXDebugAllocator::Alloc(unsigned long size, int, const char*, int, const char*)
{
    // The scope lives until the return, so it covers the allocation. The kit's own file and line
    // are dropped in favour of this one's.
    AllocationScope scope("Debug", "GFx");
    return VXmalloc(size, __FILE__, __LINE__);
}

void* GFXDebugAllocator::Realloc(void* pMemory, unsigned long newSize, int, const char*, int, const char*)
{
    AllocationScope scope("Debug", "GFx");
    return VXrealloc(pMemory, newSize, __FILE__, __LINE__);
}

void GFXDebugAllocator::Free(void* pMemory, int, const char*, int, const char*)
{
    VXfree(pMemory);
}

void GFXDebugAllocator::FreeAligned(void* pMemory, int blockType, const char* pFilename, int line, const char* pClassName)
{
    // AllocAligned gets its blocks from the base class, so they have to go back there and not to
    // VXfree.
    GDebugAllocator::FreeAligned(pMemory, blockType, pFilename, line, pClassName);
}

void* GFXDebugAllocator::AllocAligned(unsigned long size, unsigned long align, unsigned long extra, int blockType,
                                      const char* pFilename, int line, const char* pClassName)
{
    AllocationScope scope("Debug", "GFx");
    return GDebugAllocator::AllocAligned(size, align, extra, blockType, pFilename, line, pClassName);
}
