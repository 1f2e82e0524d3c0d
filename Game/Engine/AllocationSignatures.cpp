// The allocation signatures of the memory manager: one record per live block, newest first.
#include "Engine/MemoryManager.h"

#include "Engine/Debug.h"
#include "Engine/MemoryReport.h"

#include <string.h>

// Tracks live blocks with records from a fixed pool, each on either a free or a used doubly linked
// list that share the same link fields. Recording a block moves a record to the used list and
// stores its address as the block's user data in the heap; find and remove follow that address
// back. An allocation ID of 0 marks a record as free. Setup must run first, as it builds the free
// list; without a pool it leaves that list empty. The later methods share the lists, ID counter,
// breakpoints and enumeration cursor under one lock.
void MemoryManager::AllocSig_Setup()
{
    m_AllocSig_NextAllocID = 1;
    m_pAllocSig_FirstFree = nullptr;
    m_pAllocSig_FirstUsed = nullptr;
    m_pAllocSig_EnumAllocSig = nullptr;
    memset(m_pAllocSig_UserData, 0, sizeof(m_pAllocSig_UserData));
    m_AllocBreakpoints_AllocIDCount = 0;
    m_AllocBreakpoints_AllocAddressCount = 0;
    memset(m_AllocBreakpoints_AllocIDs, 0, sizeof(m_AllocBreakpoints_AllocIDs));
    memset(m_AllocBreakpoints_AllocAddresses, 0, sizeof(m_AllocBreakpoints_AllocAddresses));

    m_pAllocSig_Pool = nullptr;
    if (m_AllocSig_PoolSize != 0 && m_pHeap_Debug != nullptr)
        m_pAllocSig_Pool = static_cast<AllocSig*>(m_pHeap_Debug->Alloc((unsigned long)m_AllocSig_PoolSize * sizeof(AllocSig)));
    if (m_pAllocSig_Pool == nullptr)
    {
        // The size is set to 0 with the pool missing, so it never claims records that do not
        // exist.
        m_AllocSig_PoolSize = 0;
        return;
    }
    // A general block arrives cleared; only the links are set here.
    for (uint32_t i = 0; i < m_AllocSig_PoolSize; ++i)
    {
        m_pAllocSig_Pool[i].m_pNext = i + 1 < m_AllocSig_PoolSize ? &m_pAllocSig_Pool[i + 1] : nullptr;
        m_pAllocSig_Pool[i].m_pPrevious = i > 0 ? &m_pAllocSig_Pool[i - 1] : nullptr;
    }
    m_pAllocSig_FirstFree = m_pAllocSig_Pool;
}

void MemoryManager::AllocSig_Add(void* pMemory, Heap* pRequestedHeap, Heap* pActualHeap, unsigned long requestedSize,
                                 const char* pFile, int line)
{
    AllocSig_Record(pMemory, pRequestedHeap, pActualHeap, requestedSize, pFile, line, pActualHeap->GetAllocSize(pMemory));
}

void MemoryManager::AllocSig_Record(void* pMemory, Heap* pRequestedHeap, Heap* pActualHeap, unsigned long requestedSize,
                                    const char* pFile, int line, unsigned int actualSize)
{
    // Taken by hand and not through a scope object, because the checks below must give the lock up
    // and take it back.
    m_Lock.Acquire();
    // Checks are shown with the lock released, so the assert window never waits holding it.
    for (uint32_t i = 0; i < m_AllocBreakpoints_AllocAddressCount; ++i)
    {
        void* pBreak = m_AllocBreakpoints_AllocAddresses[i];
        if (pBreak == pMemory)
        {
            m_Lock.Release();
            MEMORY_ASSERT(m_AllocBreakpoints_AllocAddresses[i] != pMemory, "AllocAddress Breakpoint Hit (0x%08lx)",
                      (unsigned long)(uintptr_t)pBreak);
            m_Lock.Acquire();
        }
    }
    for (uint32_t i = 0; i < m_AllocBreakpoints_AllocIDCount; ++i)
    {
        uint32_t breakID = m_AllocBreakpoints_AllocIDs[i];
        if (breakID == m_AllocSig_NextAllocID)
        {
            m_Lock.Release();
            MEMORY_ASSERT(m_AllocBreakpoints_AllocIDs[i] != m_AllocSig_NextAllocID, "AllocID Breakpoint Hit (%d)", (int)breakID);
            m_Lock.Acquire();
        }
    }
    // From here on the lock is held without a break, so the head tested here is the one taken
    // below. An empty list leaves the block without a record and does not use up an ID.
    if (m_pAllocSig_FirstFree == nullptr)
    {
        m_Lock.Release();
        MEMORY_ASSERT(FALSE, "MemoryManager has run out of AllocSigs.  Some allocations will now be untracked for debug/profiling purposes.");
        return;
    }

    int slot = FindStackIndex();
    // The record leaves the head of the free list and enters the head of the used list, which
    // keeps the newest first. Both new heads need a null previous link, as AllocSig_Release
    // recognises the head by it.
    AllocSig* pSig = m_pAllocSig_FirstFree;
    m_pAllocSig_FirstFree = pSig->m_pNext;
    if (m_pAllocSig_FirstFree != nullptr)
        m_pAllocSig_FirstFree->m_pPrevious = nullptr;
    pSig->m_pPrevious = nullptr;
    pSig->m_pNext = m_pAllocSig_FirstUsed;
    if (m_pAllocSig_FirstUsed != nullptr)
        m_pAllocSig_FirstUsed->m_pPrevious = pSig;
    m_pAllocSig_FirstUsed = pSig;

    pSig->m_pMemory = pMemory;
    pSig->m_pRequestedHeap = pRequestedHeap;
    pSig->m_pActualHeap = pActualHeap;
    pSig->m_pFile = pFile;
    pSig->m_Line = line;
    pSig->m_RequestedSize = (uint32_t)requestedSize;
    pSig->m_AllocID = m_AllocSig_NextAllocID;
    // 0 marks a free record, so the running number skips it when it wraps.
    if (++m_AllocSig_NextAllocID == 0)
        m_AllocSig_NextAllocID = 1;
    // A negative slot means that there is no stack entry to take user data from.
    pSig->m_pUserData = slot >= 0 ? m_pAllocSig_UserData[slot] : nullptr;

    pSig->m_ActualSize = actualSize;
    // Without the user data the block could not lead back to its record, so a refusal by the heap
    // returns the record at once. AllocSig_Release acquires the lock again, here and in
    // AllocSig_Check, so the lock must allow nested use by one thread.
    if (!pActualHeap->SetOwnedAllocUserData(pMemory, pSig))
        AllocSig_Release(pSig);
    m_Lock.Release();
}

MemoryManager::AllocSig* MemoryManager::AllocSig_Find(Heap* pHeap, void* pMemory)
{
    return AllocSig_Check(static_cast<AllocSig*>(pHeap->GetAllocUserData(pMemory)), pMemory, 0);
}

MemoryManager::AllocSig* MemoryManager::AllocSig_Check(AllocSig* pSig, void* pMemory, int release)
{
    m_Lock.Acquire();
    if (pSig == nullptr || pSig->m_AllocID == 0)
    {
        m_Lock.Release();
        MEMORY_ASSERT(FALSE, "MemoryManager could not find a valid AllocSig for memory");
        return nullptr;
    }
    // A record made for another block (stale pool user data) belongs to that block: keep it.
    if (pSig->m_pMemory != pMemory)
    {
        m_Lock.Release();
        MEMORY_ASSERT(FALSE, "MemoryManager could not find matching AllocSig for memory");
        return nullptr;
    }
    // After a release the returned record is already on the free list with ID 0. Its other block
    // fields stay in place until the record is used again.
    if (release)
        AllocSig_Release(pSig);
    m_Lock.Release();
    return pSig;
}

void MemoryManager::AllocSig_Release(AllocSig* pSig)
{
    MemoryScopeLock lock(m_Lock);
    pSig->m_AllocID = 0;
    if (pSig->m_pPrevious != nullptr)
        pSig->m_pPrevious->m_pNext = pSig->m_pNext;
    else
        m_pAllocSig_FirstUsed = pSig->m_pNext;
    if (pSig->m_pNext != nullptr)
        pSig->m_pNext->m_pPrevious = pSig->m_pPrevious;
    // An enumeration standing on this record moves on to the next used one. This has to come
    // before the next link is overwritten below, or the enumeration would continue into the free
    // list.
    if (m_pAllocSig_EnumAllocSig == pSig)
        m_pAllocSig_EnumAllocSig = pSig->m_pNext;
    pSig->m_pPrevious = nullptr;
    pSig->m_pNext = m_pAllocSig_FirstFree;
    if (m_pAllocSig_FirstFree != nullptr)
        m_pAllocSig_FirstFree->m_pPrevious = pSig;
    m_pAllocSig_FirstFree = pSig;
}

void MemoryManager::AllocSig_Remove(Heap* pHeap, void* pMemory)
{
    AllocSig_Check(static_cast<AllocSig*>(pHeap->GetAllocUserData(pMemory)), pMemory, 1);
}

void MemoryManager::AllocSig_SetUserData(void* pUserData)
{
    int slot = GetCurrentStackIndex();
    if (slot < 0)
        return;
    MemoryScopeLock lock(m_Lock);
    // The value is copied into records made later for this slot; existing records keep what they
    // had.
    m_pAllocSig_UserData[slot] = pUserData;
}

void MemoryManager::AllocSig_EnumReset()
{
    MemoryScopeLock lock(m_Lock);
    // Starts at the newest record. Records added afterwards go in front of the cursor and are not
    // visited.
    m_pAllocSig_EnumAllocSig = m_pAllocSig_FirstUsed;
}

MemoryManager::AllocSig* MemoryManager::AllocSig_EnumNext()
{
    MemoryScopeLock lock(m_Lock);
    // Returns null at the end and keeps doing so until the next reset. There is one cursor for the
    // manager, so two enumerations at the same time would take records from each other.
    AllocSig* pSig = m_pAllocSig_EnumAllocSig;
    if (pSig != nullptr)
        m_pAllocSig_EnumAllocSig = pSig->m_pNext;
    return pSig;
}

void MemoryManager::AllocBreakpoint_AddAllocID(uint32_t allocID)
{
    MemoryScopeLock lock(m_Lock);
    // Further entries are ignored once the table is full. An ID of 0 never triggers, because the
    // running number skips it.
    if (m_AllocBreakpoints_AllocIDCount < MAX_ALLOC_BREAKPOINTS)
        m_AllocBreakpoints_AllocIDs[m_AllocBreakpoints_AllocIDCount++] = allocID;
}

void MemoryManager::AllocBreakpoint_AddAddress(void* pMemory)
{
    MemoryScopeLock lock(m_Lock);
    if (m_AllocBreakpoints_AllocAddressCount < MAX_ALLOC_BREAKPOINTS)
        m_AllocBreakpoints_AllocAddresses[m_AllocBreakpoints_AllocAddressCount++] = pMemory;
}
