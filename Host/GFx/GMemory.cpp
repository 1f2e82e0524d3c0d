/*
 * Routes the kit's memory through allocators that the host installs, falling back to the C library
 * when none is set. Each block from GMemory::Alloc carries its allocator in a header, which Free
 * and Realloc read back, so changing the installed allocator does not misdirect older blocks. The
 * aligned calls of GAllocator and GDebugAllocator use a similar trick: they over-allocate and keep
 * the raw pointer just below the address they return. A block must therefore go back through the
 * matching call, since each one looks for its own bookkeeping.
 */
#include "Host/GFx/GMemory.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

// Plain pointers that are not owned here. An allocator must outlive every block it made, even
// after another one is installed, because the block headers still point to it.
static GAllocator*      s_pAllocator = nullptr;
static GAllocator*      s_pBlockAllocator = nullptr;
static GDebugAllocator* s_pDebugAllocator = nullptr;

void GMemory::SetAllocator(GAllocator* pAllocator) { s_pAllocator = pAllocator; }
void GMemory::SetBlockAllocator(GAllocator* pAllocator) { s_pBlockAllocator = pAllocator; }
void GMemory::SetDebugAllocator(GDebugAllocator* pAllocator) { s_pDebugAllocator = pAllocator; }
GAllocator* GMemory::GetAllocator() { return s_pAllocator; }
GAllocator* GMemory::GetBlockAllocator() { return s_pBlockAllocator; }
GDebugAllocator* GMemory::GetDebugAllocator() { return s_pDebugAllocator; }

namespace
{
// Each kit block starts with the allocator that made it (null: the C library), padded to 16 bytes.
const size_t kGMemoryHeader = 16;

void* GMemoryRaw(GAllocator* pAllocator, unsigned long size)
{
    return pAllocator != nullptr ? pAllocator->Alloc(size) : malloc(size);
}
} // namespace

void* GMemory::Alloc(unsigned long size)
{
    GAllocator* pAllocator = s_pAllocator;
    // The header is added to the request, so a size of 0 still asks for 16 bytes and yields a
    // usable pointer to free later.
    unsigned char* pBlock = static_cast<unsigned char*>(GMemoryRaw(pAllocator, size + kGMemoryHeader));
    if (pBlock == nullptr)
        return nullptr;
    memcpy(pBlock, &pAllocator, sizeof(pAllocator));
    // Stepping over 16 bytes keeps whatever alignment up to 16 the underlying block has.
    return pBlock + kGMemoryHeader;
}

void GMemory::Free(void* pMemory)
{
    if (pMemory == nullptr)
        return;
    unsigned char* pBlock = static_cast<unsigned char*>(pMemory) - kGMemoryHeader;
    GAllocator* pAllocator = nullptr;
    memcpy(&pAllocator, pBlock, sizeof(pAllocator));
    // Uses the allocator from the header, not s_pAllocator, which may have changed since the block
    // was made.
    if (pAllocator != nullptr)
        pAllocator->Free(pBlock);
    else
        free(pBlock);
}

void* GMemory::Realloc(void* pMemory, unsigned long newSize)
{
    if (pMemory == nullptr)
        return Alloc(newSize);
    unsigned char* pBlock = static_cast<unsigned char*>(pMemory) - kGMemoryHeader;
    GAllocator* pAllocator = nullptr;
    memcpy(&pAllocator, pBlock, sizeof(pAllocator));
    // The header is part of the block being resized and moves with its first bytes, so it needs no
    // rewriting. The block stays with its first allocator.
    unsigned char* pNew = static_cast<unsigned char*>(pAllocator != nullptr ? pAllocator->Realloc(pBlock, newSize + kGMemoryHeader)
                                                                            : realloc(pBlock, newSize + kGMemoryHeader));
    // Null must be passed on as it is; adding the header size would turn a failure into a pointer
    // that looks valid.
    return pNew != nullptr ? pNew + kGMemoryHeader : nullptr;
}

void* GAllocator::AllocAligned(unsigned long size, unsigned long align, unsigned long extra)
{
    // Leaves room for the saved pointer's own alignment. align must be a power of two, because the
    // mask below works only for those.
    if (align < sizeof(void*))
        align = sizeof(void*);
    unsigned char* pRaw = static_cast<unsigned char*>(Alloc(size + extra + align + sizeof(void*)));
    if (pRaw == nullptr)
        return nullptr;
    // Skips room for one pointer, then rounds up. With 8-byte pointers, align 16 and a raw address
    // of 0x1000: 0x1008 + 15 = 0x1017, masked to 0x1010, and the raw pointer is saved at 0x1008.
    // The shift is at most align + 7 bytes, which the enlarged request covers.
    uintptr_t aligned = ((uintptr_t)(pRaw + sizeof(void*)) + align - 1) & ~(uintptr_t)(align - 1);
    memcpy((void*)(aligned - sizeof(void*)), &pRaw, sizeof(pRaw));
    return (void*)aligned;
}

void GAllocator::FreeAligned(void* pMemory)
{
    if (pMemory == nullptr)
        return;
    void* pRaw = nullptr;
    // Reads back the raw address saved by AllocAligned; the aligned address itself is not one that
    // Free knows.
    memcpy(&pRaw, static_cast<unsigned char*>(pMemory) - sizeof(void*), sizeof(pRaw));
    Free(pRaw);
}

void* GDebugAllocator::AllocAligned(unsigned long size, unsigned long align, unsigned long extra, int blockType,
                                    const char* pFilename, int line, const char* pClassName)
{
    if (align < sizeof(void*))
        align = sizeof(void*);
    // Same layout as GAllocator::AllocAligned, with the block type, source position and class name
    // passed on to the tracking Alloc.
    unsigned char* pRaw =
        static_cast<unsigned char*>(Alloc(size + extra + align + sizeof(void*), blockType, pFilename, line, pClassName));
    if (pRaw == nullptr)
        return nullptr;
    uintptr_t aligned = ((uintptr_t)(pRaw + sizeof(void*)) + align - 1) & ~(uintptr_t)(align - 1);
    memcpy((void*)(aligned - sizeof(void*)), &pRaw, sizeof(pRaw));
    return (void*)aligned;
}

void GDebugAllocator::FreeAligned(void* pMemory, int blockType, const char* pFilename, int line, const char* pClassName)
{
    if (pMemory == nullptr)
        return;
    void* pRaw = nullptr;
    memcpy(&pRaw, static_cast<unsigned char*>(pMemory) - sizeof(void*), sizeof(pRaw));
    // Frees the raw block, giving the allocator the caller's details along with it.
    Free(pRaw, blockType, pFilename, line, pClassName);
}
