/*
 * Hands out blocks from the C runtime and marks each with the id of the heap that was current, so
 * that a later free or resize can find that heap again. Each thread has its own stack of heaps,
 * and new blocks go to the heap on top of it. The VX functions and the AllocationScope objects
 * meet in the one manager instance: the scopes push and pop, the functions allocate and free. A
 * pointer from here must come back through here, because it lies 16 bytes inside the block the C
 * runtime knows.
 */
#include "Engine/MemoryManager.h"

#include <stdlib.h>
#include <string.h>

namespace
{
// Each block starts with its heap id so GetHeap(pMemory) can answer.
const size_t kPrefix = 16;

struct ThreadHeapStack
{
    Heap* stack[16];
    int   depth;
};
thread_local ThreadHeapStack t_Stack = {{nullptr}, 0};
} // namespace

void* Heap::Alloc(unsigned long size)
{
    // A request for 100 bytes takes 116 and returns the address of byte 16. The memory is zeroed,
    // and Calloc relies on that.
    unsigned char* p = static_cast<unsigned char*>(calloc(1, size + kPrefix));
    if (p == nullptr)
        return nullptr;
    p[0] = (unsigned char)m_HeapID;
    return p + kPrefix;
}

void* Heap::Realloc(void* pMemory, unsigned long size)
{
    if (pMemory == nullptr)
        return Alloc(size);
    // The prefix moves along with the contents, so the heap id survives. When realloc fails the
    // old block is still valid and still the caller's. Bytes gained by growing are not zeroed,
    // unlike those from Alloc.
    unsigned char* p = static_cast<unsigned char*>(realloc(static_cast<unsigned char*>(pMemory) - kPrefix, size + kPrefix));
    return p != nullptr ? p + kPrefix : nullptr;
}

void Heap::Free(void* pMemory)
{
    if (pMemory != nullptr)
        free(static_cast<unsigned char*>(pMemory) - kPrefix);
}

MemoryManager* MemoryManager::Instance()
{
    static MemoryManager s_Manager;
    return &s_Manager;
}

MemoryManager::MemoryManager() : m_Heaps_Count(2)
{
    m_Heaps[0].Init("Engine", 0);
    m_Heaps[1].Init("Debug", 1);
}

void MemoryManager::Initialize()
{
}

void* MemoryManager::Malloc(unsigned long size, const char*, int, Heap*)
{
    return GetCurrentHeap()->Alloc(size);
}

void* MemoryManager::Calloc(unsigned long count, unsigned long size, const char* pFile, int line, Heap* pOverflow)
{
    // Testing size first avoids a division by zero. The division then finds products that would
    // wrap: with size 16, the largest count let through is ~0ul / 16.
    if (size != 0 && count > ~0ul / size)
        return nullptr;
    return Malloc(count * size, pFile, line, pOverflow);
}

void* MemoryManager::Realloc(void* pMemory, unsigned long size, const char*, int, Heap*)
{
    Heap* pHeap = pMemory != nullptr ? GetHeap(pMemory) : GetCurrentHeap();
    return pHeap->Realloc(pMemory, size);
}

void MemoryManager::Free(void* pMemory)
{
    if (pMemory != nullptr)
        GetHeap(pMemory)->Free(pMemory);
}

void MemoryManager::PushHeap(Heap* pHeap)
{
    // A push beyond the sixteenth is counted but not stored, so later pops still match. Until the
    // depth is back to 16, GetCurrentHeap answers with the first heap.
    if (t_Stack.depth < 16)
        t_Stack.stack[t_Stack.depth] = pHeap;
    ++t_Stack.depth;
}

void MemoryManager::PopHeap()
{
    if (t_Stack.depth > 0)
        --t_Stack.depth;
}

Heap* MemoryManager::GetCurrentHeap()
{
    if (t_Stack.depth > 0 && t_Stack.depth <= 16 && t_Stack.stack[t_Stack.depth - 1] != nullptr)
        return t_Stack.stack[t_Stack.depth - 1];
    return &m_Heaps[0];
}

Heap* MemoryManager::GetHeap(const char* pName)
{
    for (unsigned int i = 0; i < m_Heaps_Count; ++i)
        if (strcmp(m_Heaps[i].GetName(), pName) == 0)
            return &m_Heaps[i];
    return nullptr;
}

Heap* MemoryManager::GetHeap(void* pMemory)
{
    unsigned char id = static_cast<unsigned char*>(pMemory)[-(long)kPrefix];
    return id < m_Heaps_Count ? &m_Heaps[id] : &m_Heaps[0];
}

void* VXmalloc(unsigned long size, const char* pFile, int line)
{
    return MemoryManager::Instance()->Malloc(size, pFile, line, nullptr);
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
    MemoryManager::Instance()->Free(pMemory);
}

int VXSetMemoryInfo(const char*, int)
{
    return 0;
}

AllocationScope::AllocationScope(const char* pHeapName, const char*)
{
    // An unknown name pushes null, which GetCurrentHeap treats as the first heap; the destructor's
    // pop still has its push.
    MemoryManager::Instance()->PushHeap(MemoryManager::Instance()->GetHeap(pHeapName));
}

AllocationScope::AllocationScope(char heapID, const char*)
{
    MemoryManager::Instance()->PushHeap(MemoryManager::Instance()->GetHeap((int)heapID));
}

AllocationScope::AllocationScope(void* pExistingMemory, unsigned int)
{
    MemoryManager::Instance()->PushHeap(MemoryManager::Instance()->GetHeap(pExistingMemory));
}

AllocationScope::AllocationScope(Heap* pHeap, unsigned int)
{
    MemoryManager::Instance()->PushHeap(pHeap);
}

AllocationScope::~AllocationScope()
{
    MemoryManager::Instance()->PopHeap();
}
