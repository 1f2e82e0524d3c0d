// Selects the heap for every allocation of the calling thread while it lives.
#pragma once

class Heap;

class AllocationScope
{
public:
    AllocationScope(const char* pHeapName, const char* pLabel = nullptr);
    AllocationScope(char heapID, const char* pLabel = nullptr);
    AllocationScope(void* pExistingMemory, unsigned int unused = ~0u);
    AllocationScope(Heap* pHeap, unsigned int unused = ~0u);
    ~AllocationScope();

private:
    AllocationScope(const AllocationScope&) = delete;
    AllocationScope& operator=(const AllocationScope&) = delete;
};
