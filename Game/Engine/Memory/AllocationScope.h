// Selects the heap for every allocation of the calling thread while it lives.
#pragma once

#include "Engine/Memory/MemoryManager.h"

class Heap;

class AllocationScope
{
public:
    AllocationScope(const char* pHeapName, const char* pLabel = nullptr);
    AllocationScope(char heapID, const char* pLabel = nullptr);
    AllocationScope(void* pExistingMemory, unsigned int unused = ~0u);
    // The Lua host opens one on every script call: a known heap costs a few stores.
    AllocationScope(Heap* pHeap, unsigned int = ~0u)
    {
        MemoryManager::Instance()->PushHeap(pHeap != nullptr ? pHeap : GivenHeapMissing());
    }
    ~AllocationScope() { MemoryManager::Instance()->PopHeap(); }

private:
    static Heap* GivenHeapMissing();

    AllocationScope(const AllocationScope&) = delete;
    AllocationScope& operator=(const AllocationScope&) = delete;
};
