// Memory of the physics kit: two system hooks for every block the kit and its solver take, a
// replaceable chunk allocator for its own small blocks, and the per-thread memory with its stack area.
#pragma once

#include "Host/Havok/Base/ReferencedObject.h"

enum HK_MEMORY_CLASS
{
    HK_MEMORY_CLASS_ROOT = 0,
    HK_MEMORY_CLASS_BASE = 1,
    HK_MEMORY_CLASS_ARRAY = 2,
    HK_MEMORY_CLASS_PHYSICS = 3
};

// Every block of the kit, Bullet's included, goes through these two; safe from any thread. The
// defaults are the C library's. Changing them while blocks are live is allowed only when the new
// free accepts the old blocks.
typedef void* (*hkSystemMallocFunc)(int size, int alignment);
typedef void (*hkSystemFreeFunc)(void* p);
extern hkSystemMallocFunc hkSystemMalloc;
extern hkSystemFreeFunc   hkSystemFree;

class hkMemory : public hkReferencedObject
{
public:
    hkMemory() {}
    virtual ~hkMemory() {}

    virtual void  allocateChunkBatch(void** blocksOut, int numBlocks, int blockSize);
    virtual void  deallocateChunkBatch(void** blocks, int numBlocks, int blockSize);
    virtual void* allocateChunk(int nbytes, HK_MEMORY_CLASS cl);
    virtual void  deallocateChunk(void* p, int nbytes, HK_MEMORY_CLASS cl);
    virtual void* allocateRuntimeBlock(int nbytes, HK_MEMORY_CLASS cl) { return allocateChunk(nbytes, cl); }
    virtual void  deallocateRuntimeBlock(void* p, int nbytes, HK_MEMORY_CLASS cl) { deallocateChunk(p, nbytes, cl); }
    virtual void  preAllocateRuntimeBlock(int nbytes, HK_MEMORY_CLASS cl) {}
    virtual void* provideRuntimeBlock(int nbytes, HK_MEMORY_CLASS cl) { return nullptr; }
    virtual void  freeRuntimeBlocks() {}
    virtual void  printStatistics(void* ostream) {}
    virtual void  calculateStatistics(void* stats) {}

    // The memory the base system was started with, or null outside it.
    static hkMemory* getInstance();
};

class hkThreadMemory : public hkReferencedObject
{
public:
    hkThreadMemory(hkMemory* memory, int maxNumElemsOnFreeList);
    ~hkThreadMemory();

    void   setStackArea(void* buffer, int nbytes);
    void*  getStackArea() const { return m_stackArea; }
    int    getStackSize() const { return m_stackSize; }
    hkMemory* getMemory() const { return m_memory; }

    void* allocateChunk(int nbytes, HK_MEMORY_CLASS cl) { return m_memory->allocateChunk(nbytes, cl); }
    void  deallocateChunk(void* p, int nbytes, HK_MEMORY_CLASS cl) { m_memory->deallocateChunk(p, nbytes, cl); }

    // The thread memory the base system was started with, or null outside it.
    static hkThreadMemory* getInstance();

private:
    hkMemory* m_memory;
    int       m_maxNumElemsOnFreeList;
    void*     m_stackArea;
    int       m_stackSize;
};

// Arrays of the kit's chunk memory; the block remembers its size, so hkDeallocate needs none. A
// block taken while the base system runs must be returned before it quits.
void* hkAllocateChunkWithSize(int nbytes, HK_MEMORY_CLASS cl);
void  hkDeallocateChunkWithSize(void* p);

template <typename T>
T* hkAllocate(int n, HK_MEMORY_CLASS cl)
{
    return static_cast<T*>(hkAllocateChunkWithSize(n * (int)sizeof(T), cl));
}

template <typename T>
void hkDeallocate(T* p)
{
    hkDeallocateChunkWithSize(p);
}
