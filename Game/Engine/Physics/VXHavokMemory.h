// The physics kit's memory: every block it takes comes from the engine's heap "Havok" and is
// counted per frame in the profiler while the profiler runs.
#pragma once

#include "Host/Havok/Base/Memory.h"

// Installed as the kit's system hooks at start-up; any thread.
void* VXSystemAlloc(int size, int alignment);
void  VXSystemFree(void* pBlock);

class VXHavokMemory : public hkMemory
{
public:
    ~VXHavokMemory() override {}

    void  allocateChunkBatch(void** blocksOut, int numBlocks, int blockSize) override;
    void  deallocateChunkBatch(void** blocks, int numBlocks, int blockSize) override;
    void* allocateChunk(int nbytes, HK_MEMORY_CLASS cl) override;
    void  deallocateChunk(void* p, int nbytes, HK_MEMORY_CLASS cl) override;
    // The kit's runtime-block allocator is not supported: each asserts, allocation gives null.
    void* allocateRuntimeBlock(int nbytes, HK_MEMORY_CLASS cl) override;
    void  deallocateRuntimeBlock(void* p, int nbytes, HK_MEMORY_CLASS cl) override;
    void  preAllocateRuntimeBlock(int nbytes, HK_MEMORY_CLASS cl) override;
    void* provideRuntimeBlock(int nbytes, HK_MEMORY_CLASS cl) override;
    void  freeRuntimeBlocks() override;
    void  printStatistics(void* ostream) override;
    void  calculateStatistics(void* stats) override;
};

// The six counters, made at start-up.
void CreateHavokMemoryCounters();
