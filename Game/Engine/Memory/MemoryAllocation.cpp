// The program's allocation entry points: the VX functions and the global new and delete.
#include "Engine/Memory/MemoryManager.h"

#include "Engine/Core/Debug.h"
#include "Host/HostLibraryCall.h"

#include <atomic>
#include <new>
#include <stdio.h>
#include <stdlib.h>

namespace
{
// One origin for the next new, shared by all threads as the engine expects; atomics only keep
// the race benign.
std::atomic<const char*> s_CurrentFile{nullptr};
const char kUndefined[] = "Undefined";
std::atomic<int>         s_CurrentLine{0};

void* NewBlock(size_t size)
{
    // A system library at work inside the host's stand-ins: its blocks are the C library's, which
    // VXfree recognises.
    if (HostLibraryCall::IsActive())
    {
        void* pLibraryBlock = malloc(size != 0 ? size : 1);
        if (pLibraryBlock == nullptr)
        {
            fputs("operator new: out of memory\n", stderr);
            abort();
        }
        return pLibraryBlock;
    }
    const char* pFile = s_CurrentFile.load(std::memory_order_relaxed);
    int line = s_CurrentLine.load(std::memory_order_relaxed);
    void* pMemory = VXmalloc(size, pFile, line);
    // Written only when it changes: threads that allocate at once would otherwise pass the line
    // between them on every new.
    if (pFile != kUndefined)
        s_CurrentFile.store(kUndefined, std::memory_order_relaxed);
    if (line != 0)
        s_CurrentLine.store(0, std::memory_order_relaxed);
    // new may not return null: past the out-of-memory report the C library is the last resort.
    if (pMemory == nullptr)
        pMemory = malloc(size != 0 ? size : 1);
    if (pMemory == nullptr)
    {
        fputs("operator new: out of memory\n", stderr);
        abort();
    }
    return pMemory;
}

// Blocks aligned beyond what new guarantees come from the C library; VXfree recognises them.
void* NewAlignedBlock(size_t size, std::align_val_t alignment)
{
    size_t align = (size_t)alignment;
    void* pMemory = aligned_alloc(align, (size + align - 1) / align * align);
    if (pMemory == nullptr)
    {
        fputs("operator new: out of memory\n", stderr);
        abort();
    }
    return pMemory;
}
} // namespace

// The process's first allocation makes the manager, and a thread whose slot is not cached in it
// finds it here. Out of line, so that the quick paths make no call that returns to them and keep
// their values in registers that need no saving.
static __attribute__((noinline)) void* MallocFirst(unsigned long size, const char* pFile, int line)
{
    return MemoryManager::Instance()->Malloc(size, pFile, line, nullptr);
}

static __attribute__((noinline)) void FreeFirst(void* pMemory)
{
    MemoryManager::Instance()->Free(pMemory);
}

void* MemoryManager::MallocInstanceSlow(unsigned long size, const char* pFile, int line)
{
    // A closed gate, or a shared counter whose quick take found no block freed last or is to hand
    // the slot the counter, sends a pooled block's record straight to MallocPooledRecord:
    // MallocInSlot would try the quick way once more first.
    ThreadSlot& thread = t_ThreadSlot;
    Heap* pHeap = thread.m_pHeap;
    if (pHeap != nullptr && size - 1 < Heap::MAX_BLOCKALLOCATORS * 8 &&
        (thread.m_pList->m_Gate.load(std::memory_order_relaxed) & ~(uint32_t)kGate_Cursor) != 0)
    {
        void* pMemory;
        void** ppUserData;
        if (pHeap->TakeCachedBlock(size, &pMemory, &ppUserData) != 0)
            return s_pInstance->MallocPooledRecord(pMemory, size, pFile, line, ppUserData);
    }
    return s_pInstance->MallocInSlot(size, pFile, line, nullptr);
}

void* VXmalloc(unsigned long size, const char* pFile, int line)
{
    if (__builtin_expect(!MemoryManager::ThreadSlotIsInInstance(), 0))
        return MallocFirst(size, pFile, line);
    return MemoryManager::MallocInInstanceSlot(size, pFile, line);
}

void* VXcalloc(unsigned long count, unsigned long size, const char* pFile, int line)
{
    return MemoryManager::Instance()->Calloc(count, size, pFile, line, nullptr);
}

void* VXrealloc(void* pMemory, unsigned long size, const char* pFile, int line)
{
    return MemoryManager::Instance()->Realloc(pMemory, size, pFile, line, nullptr);
}

void VXfree(void* pMemory)
{
    if (__builtin_expect(!MemoryManager::ThreadSlotIsInInstance(), 0))
        return FreeFirst(pMemory);
    MemoryManager::FreeInInstanceSlot(pMemory);
}

int VXSetMemoryInfo(const char* pFile, int line)
{
    s_CurrentFile.store(pFile, std::memory_order_relaxed);
    s_CurrentLine.store(line, std::memory_order_relaxed);
    return 0;
}

void* operator new(size_t size) { return NewBlock(size); }
void* operator new[](size_t size) { return NewBlock(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return NewBlock(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return NewBlock(size); }
void* operator new(size_t size, std::align_val_t alignment) { return NewAlignedBlock(size, alignment); }
void* operator new[](size_t size, std::align_val_t alignment) { return NewAlignedBlock(size, alignment); }

void operator delete(void* pMemory) noexcept { VXfree(pMemory); }
void operator delete[](void* pMemory) noexcept { VXfree(pMemory); }
void operator delete(void* pMemory, size_t) noexcept { VXfree(pMemory); }
void operator delete[](void* pMemory, size_t) noexcept { VXfree(pMemory); }
void operator delete(void* pMemory, const std::nothrow_t&) noexcept { VXfree(pMemory); }
void operator delete[](void* pMemory, const std::nothrow_t&) noexcept { VXfree(pMemory); }
void operator delete(void* pMemory, std::align_val_t) noexcept { VXfree(pMemory); }
void operator delete[](void* pMemory, std::align_val_t) noexcept { VXfree(pMemory); }
void operator delete(void* pMemory, size_t, std::align_val_t) noexcept { VXfree(pMemory); }
void operator delete[](void* pMemory, size_t, std::align_val_t) noexcept { VXfree(pMemory); }
