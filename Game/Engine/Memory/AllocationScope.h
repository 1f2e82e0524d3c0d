// Selects the heap for every allocation of the calling thread while it lives.
#pragma once

#include "Engine/Memory/MemoryManager.h"

#include <utility>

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

    // Whether the heap on top of the calling thread's stack came by the resident alias (and is
    // still the resident heap): what a container made now should remember.
    static int IsResidentOnTop()
    {
        return t_ResidentDepths != 0 && ResidentOnTopSlow();
    }

private:
    static int ResidentOnTopSlow();
    // Bit d: the entry at stack depth d + 1 was pushed by the alias. A bit left by a scope that has
    // ended counts only while that depth holds the resident heap again.
    static inline thread_local uint32_t t_ResidentDepths = 0;

    static Heap* GivenHeapMissing();

    AllocationScope(const AllocationScope&) = delete;
    AllocationScope& operator=(const AllocationScope&) = delete;
};

// For what lasts the whole run whichever heap its first user had current: a singleton made on
// first use, a registry, a table a static owns, a record kept for tests. In a heap that a level or
// an engine start carves and gives back, such an object would either go with a reset or stay in
// the middle of the space the next start needs whole.
// A container made inside one remembers the resident heap by its alias, so that it grows where such
// objects live when it grows: one made during static initialisation, before the heap table gives
// "Resident", still grows there later rather than in "Engine".
class ResidentScope : public AllocationScope
{
public:
    ResidentScope() : AllocationScope((char)MemoryManager::RESIDENT_HEAP_ID) {}
};

// A function-level static of that kind, made on first use in the resident heap and never
// destroyed: static T* s_p = NewResident<T>(__FILE__, __LINE__, arguments...);
template <class T, class... Args>
T* NewResident(const char* pFile, int line, Args&&... args)
{
    ResidentScope scope;
    VXSetMemoryInfo(pFile, line);
    return new T(std::forward<Args>(args)...);
}
