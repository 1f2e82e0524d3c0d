/*
 * Routes the physics kit's memory requests to the engine's allocator and counts them. The system
 * hooks and the chunk methods of VXHavokMemory all allocate through HavokMalloc, which picks the
 * heap, and free through VXfree. The counters start out null, so allocations made before
 * CreateHavokMemoryCounters work but go uncounted.
 */
#include "Engine/Physics/VXHavokMemory.h"

#include "Engine/Core/Debug.h"
#include "Engine/Core/Profiler.h"
#include "Engine/Memory/MemoryManager.h"

#include <atomic>

namespace
{
ProfilerCounter* s_pSystemMallocCount = nullptr;
ProfilerCounter* s_pSystemFreeCount = nullptr;
ProfilerCounter* s_pChunkBatchMallocCount = nullptr;
ProfilerCounter* s_pChunkBatchFreeCount = nullptr;
ProfilerCounter* s_pChunkMallocCount = nullptr;
ProfilerCounter* s_pChunkFreeCount = nullptr;

void Count(ProfilerCounter* pCounter, int amount)
{
    if (pCounter != nullptr && g_Profiler_Enabled)
        pCounter->AddValue(amount);
}

// The heap table lives for the whole run once it exists. Without one (tools, tests) the kit's blocks
// come from the caller's heap rather than a warning per block.
Heap* HavokHeap()
{
    // Only a heap that was found is kept, so one created later is still picked up. Two threads may
    // both do the first lookup, but they store the same pointer.
    static std::atomic<Heap*> s_pHeap{nullptr};
    Heap* pHeap = s_pHeap.load(std::memory_order_acquire);
    if (pHeap == nullptr)
    {
        pHeap = MemoryManager::Instance()->GetHeap("Havok");
        if (pHeap != nullptr)
            s_pHeap.store(pHeap, std::memory_order_release);
    }
    return pHeap;
}

void* HavokMalloc(unsigned long size)
{
    Heap* pHeap = HavokHeap();
    if (pHeap == nullptr)
        return VXmalloc(size, __FILE__, __LINE__);
    // Makes the heap current for the allocation below and ends with the function.
    AllocationScope scope(pHeap);
    return VXmalloc(size, __FILE__, __LINE__);
}
}  // namespace

void CreateHavokMemoryCounters()
{
    s_pSystemMallocCount = ProfilerCounter_Scope("Havok\\System_MallocCount").GetCounter();
    s_pSystemFreeCount = ProfilerCounter_Scope("Havok\\System_FreeCount").GetCounter();
    s_pChunkBatchMallocCount = ProfilerCounter_Scope("Havok\\ChunkBatch_MallocCount").GetCounter();
    s_pChunkBatchFreeCount = ProfilerCounter_Scope("Havok\\ChunkBatch_FreeCount").GetCounter();
    s_pChunkMallocCount = ProfilerCounter_Scope("Havok\\Chunk_MallocCount").GetCounter();
    s_pChunkFreeCount = ProfilerCounter_Scope("Havok\\Chunk_FreeCount").GetCounter();
}

void* VXSystemAlloc(int size, int alignment)
{
    Count(s_pSystemMallocCount, 1);
    // A size of zero or less becomes one byte. Cast directly, -1 would turn into an enormous
    // unsigned request.
    return HavokMalloc(size > 0 ? (unsigned long)size : 1ul);
}

void VXSystemFree(void* pBlock)
{
    Count(s_pSystemFreeCount, 1);
    // No heap is named here, so blocks from the kit's heap and from the caller's heap are freed
    // the same way.
    VXfree(pBlock);
}

void VXHavokMemory::allocateChunkBatch(void** blocksOut, int numBlocks, int blockSize)
{
    // Each block is an allocation of its own rather than a slice of one large block. The count
    // therefore goes up per block: a batch of 8 adds 8.
    for (int i = 0; i < numBlocks; ++i)
    {
        blocksOut[i] = HavokMalloc(blockSize > 0 ? (unsigned long)blockSize : 1ul);
        Count(s_pChunkBatchMallocCount, 1);
    }
}

void VXHavokMemory::deallocateChunkBatch(void** blocks, int numBlocks, int blockSize)
{
    // Frees block by block, matching how the batch was allocated, and needs no block size for it.
    for (int i = 0; i < numBlocks; ++i)
    {
        VXfree(blocks[i]);
        Count(s_pChunkBatchFreeCount, 1);
    }
}

void* VXHavokMemory::allocateChunk(int nbytes, HK_MEMORY_CLASS cl)
{
    Count(s_pChunkMallocCount, 1);
    return HavokMalloc(nbytes > 0 ? (unsigned long)nbytes : 1ul);
}

void VXHavokMemory::deallocateChunk(void* p, int nbytes, HK_MEMORY_CLASS cl)
{
    VXfree(p);
    Count(s_pChunkFreeCount, 1);
}

void* VXHavokMemory::allocateRuntimeBlock(int nbytes, HK_MEMORY_CLASS cl)
{
    VX_ASSERT(0, "Havok runtime allocator not implemented!");
    return nullptr;
}

void VXHavokMemory::deallocateRuntimeBlock(void* p, int nbytes, HK_MEMORY_CLASS cl)
{
    VX_ASSERT(0, "Havok runtime allocator not implemented!");
}

void VXHavokMemory::preAllocateRuntimeBlock(int nbytes, HK_MEMORY_CLASS cl)
{
    VX_ASSERT(0, "Havok runtime allocator not implemented!");
}

void* VXHavokMemory::provideRuntimeBlock(int nbytes, HK_MEMORY_CLASS cl)
{
    VX_ASSERT(0, "Havok runtime allocator not implemented!");
    // Where the assert does not stop the run, the caller gets null and has to cope with it.
    return nullptr;
}

void VXHavokMemory::freeRuntimeBlocks()
{
    VX_ASSERT(0, "Havok runtime allocator not implemented!");
}

void VXHavokMemory::printStatistics(void* ostream)
{
    VX_ASSERT(0, "Havok runtime allocator not implemented!");
}

void VXHavokMemory::calculateStatistics(void* stats)
{
    // Nothing is written to stats, so its contents stay as the caller left them.
    VX_ASSERT(0, "Havok runtime allocator not implemented!");
}
