/*
 * Sends the kit's objects, its chunks and Bullet's blocks through the two system hooks. Chunks go
 * through an hkMemory first, whose default methods call the hooks and which a subclass may
 * override. Sized chunks carry a header naming their size and owner, so they can be freed from the
 * pointer alone.
 */
#include "Host/Havok/Base/Memory.h"

#include "Host/Havok/BulletBridge.h"
#include "Host/Havok/hkBaseSystem.h"

#include <LinearMath/btAlignedAllocator.h>

#include <stdint.h>
#include <stdlib.h>

static void* DefaultSystemMalloc(int size, int alignment)
{
    // A request for zero bytes still takes one, since malloc(0) may return null and look like a
    // failure.
    return malloc(size > 0 ? (size_t)size : 1);
}

static void DefaultSystemFree(void* p)
{
    free(p);
}

hkSystemMallocFunc hkSystemMalloc = DefaultSystemMalloc;
hkSystemFreeFunc   hkSystemFree = DefaultSystemFree;

// Bullet reads the hooks at each call, so a hook installed later applies to its later blocks.
static void* BulletAlloc(size_t size)
{
    return hkSystemMalloc((int)size, 16);
}

static void BulletFree(void* p)
{
    hkSystemFree(p);
}

namespace
{
struct BulletAllocatorInstaller
{
    // Runs during static initialisation. The hook pointers start as constant addresses, so they
    // are already set if Bullet allocates this early.
    BulletAllocatorInstaller() { btAlignedAllocSetCustom(BulletAlloc, BulletFree); }
};
BulletAllocatorInstaller s_BulletAllocatorInstaller;
}  // namespace

void* hkReferencedObject::operator new(size_t size)
{
    return hkSystemMalloc((int)size, 16);
}

void hkReferencedObject::operator delete(void* p)
{
    if (p != nullptr)
        hkSystemFree(p);
}

void hkMemory::allocateChunkBatch(void** blocksOut, int numBlocks, int blockSize)
{
    // Batches go through the virtual allocateChunk, so a subclass that overrides only the
    // single-chunk methods serves them too.
    for (int i = 0; i < numBlocks; ++i)
        blocksOut[i] = allocateChunk(blockSize, HK_MEMORY_CLASS_ROOT);
}

void hkMemory::deallocateChunkBatch(void** blocks, int numBlocks, int blockSize)
{
    for (int i = 0; i < numBlocks; ++i)
        deallocateChunk(blocks[i], blockSize, HK_MEMORY_CLASS_ROOT);
}

void* hkMemory::allocateChunk(int nbytes, HK_MEMORY_CLASS cl)
{
    return hkSystemMalloc(nbytes, 16);
}

void hkMemory::deallocateChunk(void* p, int nbytes, HK_MEMORY_CLASS cl)
{
    if (p != nullptr)
        hkSystemFree(p);
}

hkMemory* hkMemory::getInstance()
{
    hkThreadMemory* pThreadMemory = hkThreadMemory::getInstance();
    return pThreadMemory != nullptr ? pThreadMemory->getMemory() : nullptr;
}

hkThreadMemory::hkThreadMemory(hkMemory* memory, int maxNumElemsOnFreeList)
    : m_memory(memory), m_maxNumElemsOnFreeList(maxNumElemsOnFreeList), m_stackArea(nullptr), m_stackSize(0)
{
    m_memory->addReference();
}

hkThreadMemory::~hkThreadMemory()
{
    m_memory->removeReference();
}

void hkThreadMemory::setStackArea(void* buffer, int nbytes)
{
    m_stackArea = buffer;
    m_stackSize = nbytes;
}

hkThreadMemory* hkThreadMemory::getInstance()
{
    return hkBaseSystem::getThreadMemory();
}

namespace
{
// Keeps a chunk's size in front of it and the chunk 16-byte aligned.
struct ChunkHeader
{
    int       nbytes;
    int       memoryClass;
    hkMemory* pMemory;
};
const int kChunkHeaderSize = 16;
static_assert(sizeof(ChunkHeader) <= kChunkHeaderSize, "the header fits its slot");

hkMemory s_FallbackMemory;
}  // namespace

void* hkAllocateChunkWithSize(int nbytes, HK_MEMORY_CLASS cl)
{
    if (nbytes < 0)
        return nullptr;
    hkMemory* pMemory = hkMemory::getInstance();
    if (pMemory == nullptr)
        pMemory = &s_FallbackMemory;
    // A request for 100 bytes takes 116 and returns the address 16 past the block's start. The
    // offset keeps 16-byte alignment only if the allocator's own block has it.
    char* pBlock = static_cast<char*>(pMemory->allocateChunk(nbytes + kChunkHeaderSize, cl));
    if (pBlock == nullptr)
        return nullptr;
    ChunkHeader* pHeader = reinterpret_cast<ChunkHeader*>(pBlock);
    pHeader->nbytes = nbytes;
    pHeader->memoryClass = cl;
    // The owner is recorded because another memory may be current when the chunk is freed. Its
    // reference keeps it alive until then; the static fallback needs none, as its first reference
    // is never released.
    pHeader->pMemory = pMemory;
    if (pMemory != &s_FallbackMemory)
        pMemory->addReference();
    return pBlock + kChunkHeaderSize;
}

void hkDeallocateChunkWithSize(void* p)
{
    if (p == nullptr)
        return;
    char*        pBlock = static_cast<char*>(p) - kChunkHeaderSize;
    ChunkHeader* pHeader = reinterpret_cast<ChunkHeader*>(pBlock);
    // Copied out of the header first, because the header goes away with the block and the owner is
    // still needed for the release below.
    hkMemory*    pMemory = pHeader->pMemory;
    pMemory->deallocateChunk(pBlock, pHeader->nbytes + kChunkHeaderSize, (HK_MEMORY_CLASS)pHeader->memoryClass);
    if (pMemory != &s_FallbackMemory)
        pMemory->removeReference();
}
