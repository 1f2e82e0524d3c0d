// Routes allocations into the heap on top of the calling thread's heap stack.
#pragma once

#include "Engine/Heap.h"

class MemoryManager
{
public:
    enum { MAX_HEAPS = 20 };

    static MemoryManager* Instance();

    void  Initialize();
    void* Malloc(unsigned long size, const char* pFile, int line, Heap* pCustomOverflowHeap);
    void* Calloc(unsigned long count, unsigned long size, const char* pFile, int line, Heap* pCustomOverflowHeap);
    void* Realloc(void* pMemory, unsigned long size, const char* pFile, int line, Heap* pCustomOverflowHeap);
    void  Free(void* pMemory);

    void  PushHeap(Heap* pHeap);
    // Pairs with PushHeap on the same thread; a pop on an empty stack does nothing.
    void  PopHeap();
    Heap* GetCurrentHeap();

    Heap*        GetHeap(const char* pName);
    // Reads the id kept in front of the block, so pMemory must be a non-null pointer that a heap
    // handed out.
    Heap*        GetHeap(void* pMemory);
    // Does no range check: the index must be below MAX_HEAPS, and entries from GetNumHeaps() on
    // have not been set up.
    Heap*        GetHeap(int index) { return &m_Heaps[index]; }
    unsigned int GetNumHeaps() const { return m_Heaps_Count; }

private:
    MemoryManager();

    // The first m_Heaps_Count entries of m_Heaps are in use, and a heap's id is its index there.
    unsigned int m_Heaps_Count;
    Heap         m_Heaps[MAX_HEAPS];
};

void* VXmalloc(unsigned long size, const char* pFile, int line);
void* VXcalloc(unsigned long count, unsigned long size, const char* pFile, int line);
void* VXrealloc(void* pMemory, unsigned long size, const char* pFile, int line);
void  VXfree(void* pMemory);
int   VXSetMemoryInfo(const char* pFile, int line);

// Selects the heap for every allocation of the calling thread while it lives.
class AllocationScope
{
public:
    AllocationScope(const char* pHeapName, const char* pLabel = nullptr);
    AllocationScope(char heapID, const char* pLabel = nullptr);
    // Selects the heap that owns an existing block, so that new blocks join it; the pointer must
    // not be null.
    AllocationScope(void* pExistingMemory, unsigned int unused = ~0u);
    AllocationScope(Heap* pHeap, unsigned int unused = ~0u);
    ~AllocationScope();
};
