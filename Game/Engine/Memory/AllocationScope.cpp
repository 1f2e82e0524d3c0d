/*
 * Turns a heap name, a numeric id or an existing block into a heap and pushes it on the calling
 * thread's heap stack. Each constructor pushes exactly once even when the lookup fails, because
 * the destructor pops without a test. The id constructor also marks, in a per-thread bit mask, the
 * depths filled through the resident alias, and ResidentOnTopSlow checks that mask against the
 * live stack.
 */
#include "Engine/Memory/AllocationScope.h"

#include "Engine/Core/Debug.h"
#include "Engine/Memory/MemoryManager.h"

#include <stdio.h>

namespace
{
// A scope always pushes a heap, so its pop stays paired: a heap that does not exist is replaced by
// the overflow heap (or "Debug" before the heap table is made), with a warning.
Heap* HeapOrFallback(Heap* pHeap, const char* pWhat)
{
    MemoryManager* pManager = MemoryManager::Instance();
    if (pHeap != nullptr)
        return pHeap;
    Heap* pFallback = pManager->GetOverflowHeap() != nullptr ? pManager->GetOverflowHeap() : pManager->GetHeap("Debug");
    StatusPrintf(SU_Engine, SI_Warning, "AllocationScope: no heap %s; allocating from '%s'\n", pWhat,
                 pFallback != nullptr ? pFallback->GetName() : "");
    return pFallback;
}
} // namespace

AllocationScope::AllocationScope(const char* pHeapName, const char*)
{
    MemoryManager* pManager = MemoryManager::Instance();
    Heap*          pHeap = pManager->GetHeap(pHeapName);
    if (pHeap == nullptr)
    {
        // Only a missing heap is reported; managers open a scope on every call.
        char what[96];
        snprintf(what, sizeof(what), "named '%s'", pHeapName != nullptr ? pHeapName : "(null)");
        pHeap = HeapOrFallback(nullptr, what);
    }
    pManager->PushHeap(pHeap);
}

AllocationScope::AllocationScope(char heapID, const char*)
{
    MemoryManager* pManager = MemoryManager::Instance();
    // Plain char is unsigned on some platforms; the cast keeps a negative id negative there, so
    // the byte 0xFE reads as -2 and not 254.
    int index = (signed char)heapID;
    Heap* pHeap = index >= 0 && (unsigned)index < pManager->GetNumHeaps() ? pManager->GetHeap(index) : nullptr;
    if (index == MemoryManager::HOST_HEAP_ID)
        pHeap = pManager->GetHostHeap();
    int resident = index == MemoryManager::RESIDENT_HEAP_ID;
    if (resident)
        pHeap = pManager->GetResidentHeap();
    if (pHeap == nullptr)
    {
        char what[32];
        snprintf(what, sizeof(what), "with id %d", index);
        pHeap = HeapOrFallback(nullptr, what);
    }
    pManager->PushHeap(pHeap);
    if (resident)
    {
        MemoryManager::HeapStack* pStack = pManager->GetHeapStack();
        uint32_t depth = pStack != nullptr ? pStack->m_StackDepth : 0;
        // Read after the push, the depth counts the new entry: depth 3 sets bit 2. Depth 0 wraps
        // to a huge unsigned value and fails the test, as do depths above 32, which stay unmarked.
        if (depth - 1 < 32)
            t_ResidentDepths |= 1u << (depth - 1);
    }
}

int AllocationScope::ResidentOnTopSlow()
{
    MemoryManager* pManager = MemoryManager::Instance();
    MemoryManager::HeapStack* pStack = pManager->GetHeapStack();
    uint32_t depth = pStack != nullptr ? pStack->m_StackDepth : 0;
    if (depth - 1 >= 32 || ((t_ResidentDepths >> (depth - 1)) & 1) == 0)
        return 0;
    // The bit is set even when a fallback was pushed for a missing resident heap, so the entry
    // itself must match too.
    return pStack->m_pHeapStack[depth - 1] == pManager->GetResidentHeap();
}

AllocationScope::AllocationScope(void* pExistingMemory, unsigned int)
{
    MemoryManager* pManager = MemoryManager::Instance();
    pManager->PushHeap(HeapOrFallback(pManager->GetHeap(pExistingMemory), "holds the block"));
}

Heap* AllocationScope::GivenHeapMissing()
{
    return HeapOrFallback(nullptr, "given");
}
