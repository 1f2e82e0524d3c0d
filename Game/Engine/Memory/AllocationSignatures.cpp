// The allocation signatures of the memory manager: one record per live block. Each thread slot
// keeps its records on its own list, so threads that allocate at once do not wait for each other;
// the identifiers come from one counter, and walks merge the lists by identifier to list the
// records newest first.
#include "Engine/Memory/MemoryManager.h"

#include "Engine/Core/Debug.h"
#include "Engine/Memory/MemoryReport.h"
#include "Host/HostSync.h"

#include <string.h>

namespace
{
// Free records move between the shared pool and a thread's list this many at a time.
const uint32_t kSigBatch = 64;

// Identifiers a slot takes from the shared counter before it may own it; doubled each time an
// owner has to give it back, up to the most.
const uint32_t kFirstIdHoldOff = 64;
const uint32_t kMaxIdHoldOff = 65536;

// Identifiers wrap: a is newer than b when it lies less than half the range ahead.
int IsNewer(uint32_t a, uint32_t b)
{
    return (int32_t)(a - b) > 0;
}

// The list pointer of a free record changes while it moves; readers without the list's lock
// take it as a hint and check it again under that lock.
MemoryManager::AllocSigList* ListHint(const MemoryManager::AllocSig* pSig)
{
    return __atomic_load_n(&pSig->m_pList, __ATOMIC_ACQUIRE);
}

void SetList(MemoryManager::AllocSig* pSig, MemoryManager::AllocSigList* pList)
{
    __atomic_store_n(&pSig->m_pList, pList, __ATOMIC_RELEASE);
}

// Other threads read and retire a live record's identifier without the list.
uint32_t IdOf(const MemoryManager::AllocSig* pSig)
{
    return __atomic_load_n(&pSig->m_AllocID, __ATOMIC_ACQUIRE);
}

void SetId(MemoryManager::AllocSig* pSig, uint32_t allocID)
{
    __atomic_store_n(&pSig->m_AllocID, allocID, __ATOMIC_RELEASE);
}

// Takes the record off its list's used records and puts it at the head of its free records; the
// caller holds the list.
void UnlinkLocked(MemoryManager::AllocSig* pSig)
{
    MemoryManager::AllocSigList* pList = pSig->m_pList;
    if (pSig->m_pPrevious != nullptr)
        pSig->m_pPrevious->m_pNext = pSig->m_pNext;
    else
        pList->m_pFirstUsed = pSig->m_pNext;
    if (pSig->m_pNext != nullptr)
        pSig->m_pNext->m_pPrevious = pSig->m_pPrevious;
    // The quick free leaves the cursor to this path: the list's gate shows where one rests.
    if (pList->m_pEnum == pSig)
        pList->m_pEnum = pSig->m_pNext;
    pSig->m_pPrevious = nullptr;
    pSig->m_pNext = pList->m_pFirstFree;
    pList->m_pFirstFree = pSig;
}

void Pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}
} // namespace

void MemoryManager::AllocSig_Setup()
{
    m_AllocSig_NextAllocID.store(1, std::memory_order_relaxed);
    m_AllocSig_IdOwner.store(kIdsShared, std::memory_order_relaxed);
    m_AllocSig_IdHoldOff.store(kFirstIdHoldOff, std::memory_order_relaxed);
    m_pAllocSig_FirstFree = nullptr;
    m_AllocSig_NextUnused = 0;
    m_AllocSig_OwnersSkipLocks = HostBarrierAllThreadsAvailable();
    for (AllocSigList& list : m_AllocSig_Lists)
    {
        list.m_OwnerDepth.store(0, std::memory_order_relaxed);
        int locked = !m_AllocSig_OwnersSkipLocks || &list == &m_AllocSig_Lists[MAX_THREAD_STACKS];
        list.m_Gate.store(kGate_SharedIds | (locked ? kGate_Locked : 0), std::memory_order_relaxed);
        list.m_pRemoteReleases.store(nullptr, std::memory_order_relaxed);
        list.m_pFirstUsed = nullptr;
        list.m_pFirstFree = nullptr;
        list.m_pReleasedHead = nullptr;
        list.m_pEnum = nullptr;
        list.m_MallocCount.store(0, std::memory_order_relaxed);
        list.m_FreeCount.store(0, std::memory_order_relaxed);
        list.m_SharedIdTakes = 0;
        list.m_pUserData = nullptr;
    }
    m_AllocSig_ListsLocked = 0;
    m_AllocBreakpoints_AllocIDCount.store(0, std::memory_order_relaxed);
    m_AllocBreakpoints_AllocAddressCount.store(0, std::memory_order_relaxed);
    memset(m_AllocBreakpoints_AllocIDs, 0, sizeof(m_AllocBreakpoints_AllocIDs));
    memset(m_AllocBreakpoints_AllocAddresses, 0, sizeof(m_AllocBreakpoints_AllocAddresses));

    m_pAllocSig_Pool = nullptr;
    if (m_AllocSig_PoolSize != 0 && m_pHeap_Debug != nullptr)
        m_pAllocSig_Pool = static_cast<AllocSig*>(m_pHeap_Debug->Alloc((unsigned long)m_AllocSig_PoolSize * sizeof(AllocSig)));
    if (m_pAllocSig_Pool == nullptr)
    {
        m_AllocSig_PoolSize = 0;
        return;
    }
    // A general block arrives cleared. The records are handed out in array order, the ones never
    // used from a cursor, so the pool's pages are touched only as records are needed.
    m_AllocSig_NextUnused = 0;
}

// The next free record of the shared pool, or null; the caller holds m_Lock.
MemoryManager::AllocSig* MemoryManager::AllocSig_TakeShared()
{
    AllocSig* pSig = m_pAllocSig_FirstFree;
    if (pSig != nullptr)
        m_pAllocSig_FirstFree = pSig->m_pNext;
    else if (m_AllocSig_NextUnused < m_AllocSig_PoolSize)
        pSig = &m_pAllocSig_Pool[m_AllocSig_NextUnused++];
    return pSig;
}

void MemoryManager::Lock()
{
    m_Lock.Acquire();
    if (m_AllocSig_ListsLocked++ != 0)
        return;
    for (AllocSigList& list : m_AllocSig_Lists)
    {
        list.m_Lock.Acquire();
        list.m_Gate.fetch_or(kGate_Claimed, std::memory_order_relaxed);
    }
    if (m_AllocSig_OwnersSkipLocks)
    {
        // An owner that entered before the barrier is seen in its section; one that enters after
        // it sees the claim and waits for the list's lock.
        HostBarrierAllThreads();
        for (AllocSigList& list : m_AllocSig_Lists)
            for (uint32_t spins = 0; list.m_OwnerDepth.load(std::memory_order_acquire) != 0; ++spins)
                if (spins < 64)
                    Pause();
                else
                    OSYieldThread();
    }
    for (AllocSigList& list : m_AllocSig_Lists)
    {
        AllocSig_TakeRemoteReleases(&list);
        AllocSig_SettleHead(&list);
    }
}

void MemoryManager::Unlock()
{
    if (--m_AllocSig_ListsLocked == 0)
    {
        for (int i = MAX_THREAD_STACKS; i >= 0; --i)
        {
            m_AllocSig_Lists[i].m_Gate.fetch_and(~(uint32_t)kGate_Claimed, std::memory_order_release);
            m_AllocSig_Lists[i].m_Lock.Release();
        }
    }
    m_Lock.Release();
}

// The owner's section on its own list: no atomic operation unless a walk holds the list (then it
// waits for the walk) or the list is shared. Returns 1 when it took the list's lock.
int MemoryManager::AllocSig_Enter(AllocSigList* pList)
{
    if ((pList->m_Gate.load(std::memory_order_relaxed) & kGate_Locked) == 0)
    {
        pList->m_OwnerDepth.store(pList->m_OwnerDepth.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if ((pList->m_Gate.load(std::memory_order_relaxed) & kGate_Claimed) == 0)
        {
            AllocSig_TakeRemoteReleases(pList);
            AllocSig_SettleHead(pList);
            return 0;
        }
        pList->m_OwnerDepth.store(pList->m_OwnerDepth.load(std::memory_order_relaxed) - 1, std::memory_order_release);
    }
    pList->m_Lock.Acquire();
    AllocSig_TakeRemoteReleases(pList);
    AllocSig_SettleHead(pList);
    return 1;
}

// Moves the released head to the free records; the caller holds the list.
void MemoryManager::AllocSig_SettleHead(AllocSigList* pList)
{
    AllocSig* pSig = pList->m_pReleasedHead;
    if (pSig == nullptr)
        return;
    pList->m_pReleasedHead = nullptr;
    UnlinkLocked(pSig);
}

void MemoryManager::AllocSig_Leave(AllocSigList* pList, int locked)
{
    if (locked)
        pList->m_Lock.Release();
    else
        pList->m_OwnerDepth.store(pList->m_OwnerDepth.load(std::memory_order_relaxed) - 1, std::memory_order_release);
}

// Unlinks the records that other threads released; the caller holds the list.
void MemoryManager::AllocSig_TakeRemoteReleases(AllocSigList* pList)
{
    if ((pList->m_Gate.load(std::memory_order_relaxed) & kGate_Remote) == 0)
        return;
    // The bit goes first: a record handed over after it sets the bit again.
    pList->m_Gate.fetch_and(~(uint32_t)kGate_Remote, std::memory_order_relaxed);
    AllocSig* pSig = pList->m_pRemoteReleases.exchange(nullptr, std::memory_order_acquire);
    while (pSig != nullptr)
    {
        AllocSig* pNext = pSig->m_pRemoteNext;
        pSig->m_pRemoteNext = nullptr;
        __atomic_store_n(&pSig->m_RemoteRelease, 0u, __ATOMIC_RELAXED);
        UnlinkLocked(pSig);
        pSig = pNext;
    }
}

void MemoryManager::AllocSig_Add(void* pMemory, Heap* pRequestedHeap, Heap* pActualHeap, unsigned long requestedSize,
                                 const char* pFile, int line)
{
    AllocSig_Record(pMemory, pRequestedHeap, pActualHeap, requestedSize, pFile, line, pActualHeap->GetAllocSize(pMemory),
                    Heap::kUnknownPool, FindStackIndex());
}

// Checks are shown with the lock released, so the assert window never waits holding it.
void MemoryManager::AllocBreakpoint_Check(void* pMemory, uint32_t allocID)
{
    MemoryScopeLock lock(m_Lock);
    for (uint32_t i = 0; i < m_AllocBreakpoints_AllocAddressCount.load(std::memory_order_relaxed); ++i)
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
    for (uint32_t i = 0; i < m_AllocBreakpoints_AllocIDCount.load(std::memory_order_relaxed); ++i)
    {
        uint32_t breakID = m_AllocBreakpoints_AllocIDs[i];
        if (breakID == allocID)
        {
            m_Lock.Release();
            MEMORY_ASSERT(m_AllocBreakpoints_AllocIDs[i] != allocID, "AllocID Breakpoint Hit (%d)", (int)breakID);
            m_Lock.Acquire();
        }
    }
}

// Takes a batch of free records from the shared pool; when it is empty, first gathers the free
// records that the lists hold, so the pool runs out only when every record is live.
void MemoryManager::AllocSig_Refill(AllocSigList* pList)
{
    m_Lock.Acquire();
    if (m_pAllocSig_FirstFree == nullptr && m_AllocSig_NextUnused >= m_AllocSig_PoolSize)
    {
        Lock();
        for (AllocSigList& other : m_AllocSig_Lists)
        {
            while (AllocSig* pSig = other.m_pFirstFree)
            {
                other.m_pFirstFree = pSig->m_pNext;
                SetList(pSig, nullptr);
                pSig->m_pNext = m_pAllocSig_FirstFree;
                m_pAllocSig_FirstFree = pSig;
            }
        }
        Unlock();
    }
    AllocSig* pFirst = nullptr;
    AllocSig* pLast = nullptr;
    for (uint32_t n = 0; n < kSigBatch; ++n)
    {
        AllocSig* pSig = AllocSig_TakeShared();
        if (pSig == nullptr)
            break;
        SetList(pSig, pList);
        pSig->m_pNext = nullptr;
        if (pLast != nullptr)
            pLast->m_pNext = pSig;
        else
            pFirst = pSig;
        pLast = pSig;
    }
    m_Lock.Release();
    if (pFirst == nullptr)
        return;
    int locked = AllocSig_Enter(pList);
    pLast->m_pNext = pList->m_pFirstFree;
    pList->m_pFirstFree = pFirst;
    AllocSig_Leave(pList, locked);
}

void MemoryManager::AllocSig_Record(void* pMemory, Heap* pRequestedHeap, Heap* pActualHeap, unsigned long requestedSize,
                                    const char* pFile, int line, unsigned int actualSize, int poolIndex, int slot)
{
    AllocSigList* pList = AllocSig_ListOf(slot);
    AllocSig* pSig = nullptr;
    uint32_t allocID = 0;
    int wantIds = 0;
    int locked = 0;
    for (;;)
    {
        locked = AllocSig_Enter(pList);
        if (pList->m_pFirstFree == nullptr)
        {
            // The shared pool is taken under m_Lock, which comes before the list.
            AllocSig_Leave(pList, locked);
            AllocSig_Refill(pList);
            locked = AllocSig_Enter(pList);
        }
        pSig = pList->m_pFirstFree;
        if (pSig == nullptr)
        {
            AllocSig_Leave(pList, locked);
            if ((m_AllocBreakpoints_AllocAddressCount.load(std::memory_order_relaxed) |
                 m_AllocBreakpoints_AllocIDCount.load(std::memory_order_relaxed)) != 0)
                AllocBreakpoint_Check(pMemory, m_AllocSig_NextAllocID.load(std::memory_order_relaxed));
            MEMORY_ASSERT(FALSE, "MemoryManager has run out of AllocSigs.  Some allocations will now be untracked for debug/profiling purposes.");
            // A pool block's entry may still name the record of the block's last owner: an
            // untracked block has none, so that its free is not taken for a second one.
            pActualHeap->SetOwnedAllocUserData(pMemory, nullptr, poolIndex);
            return;
        }
        // Taken inside the list's section, so every list is ordered by identifier, newest first.
        if (AllocSig_TakeId(pList, slot, locked, &allocID, &wantIds))
            break;
        AllocSig_Leave(pList, locked);
        AllocSig_ShareIds();
    }
    pList->m_pFirstFree = pSig->m_pNext;

    AllocSig_Link(pList, pSig, pMemory, pRequestedHeap, pActualHeap, requestedSize, pFile, line, actualSize,
                  pList->m_pUserData);
    SetId(pSig, allocID);
    AllocSig_Leave(pList, locked);

    // Outside the section: a failed check here may show the assert window.
    if (!pActualHeap->SetOwnedAllocUserData(pMemory, pSig, poolIndex))
    {
        locked = AllocSig_Enter(pList);
        AllocSig_ReleaseLocked(pSig);
        AllocSig_Leave(pList, locked);
    }

    if ((m_AllocBreakpoints_AllocAddressCount.load(std::memory_order_relaxed) |
         m_AllocBreakpoints_AllocIDCount.load(std::memory_order_relaxed)) != 0)
        AllocBreakpoint_Check(pMemory, allocID);
    if (wantIds)
        AllocSig_OwnIds(slot);
}

// The next identifier, 0 marking a free record skipped when the number wraps. The caller is in
// its list's section or holds the list; 0 when another slot owns the counter.
int MemoryManager::AllocSig_TakeId(AllocSigList* pList, int slot, int locked, uint32_t* pAllocID, int* pWantIds)
{
    // A holder of the list's lock also shows itself in the section while it counts.
    uint32_t depth = pList->m_OwnerDepth.load(std::memory_order_relaxed);
    if (locked)
    {
        pList->m_OwnerDepth.store(depth + 1, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
    }
    int owner = m_AllocSig_IdOwner.load(std::memory_order_relaxed);
    int taken = 1;
    if (slot >= 0 && owner == slot)
    {
        uint32_t allocID = m_AllocSig_NextAllocID.load(std::memory_order_relaxed);
        if (allocID == 0)
            allocID = 1;
        m_AllocSig_NextAllocID.store(allocID + 1, std::memory_order_relaxed);
        *pAllocID = allocID;
    }
    else if (owner == kIdsShared)
    {
        uint32_t allocID = m_AllocSig_NextAllocID.fetch_add(1, std::memory_order_relaxed);
        if (allocID == 0)
            allocID = m_AllocSig_NextAllocID.fetch_add(1, std::memory_order_relaxed);
        *pAllocID = allocID;
        if (slot >= 0 && m_AllocSig_OwnersSkipLocks)
            *pWantIds = ++pList->m_SharedIdTakes >= m_AllocSig_IdHoldOff.load(std::memory_order_relaxed);
    }
    else
    {
        taken = 0;
    }
    if (locked)
        pList->m_OwnerDepth.store(depth, std::memory_order_release);
    return taken;
}

namespace
{
// Waits until the list's owner is seen outside its section; every section it enters after the
// barrier that preceded this sees the counter's new state.
void WaitOutsideSection(MemoryManager::AllocSigList& list)
{
    for (uint32_t spins = 0; list.m_OwnerDepth.load(std::memory_order_acquire) != 0; ++spins)
        if (spins < 64)
            Pause();
        else
            OSYieldThread();
}
} // namespace

// Makes the calling thread's slot the counter's owner, once no other thread counts from it.
void MemoryManager::AllocSig_OwnIds(int slot)
{
    MemoryScopeLock lock(m_Lock);
    m_AllocSig_Lists[slot].m_SharedIdTakes = 0;
    // The owner's records skip the stop tables: while they hold entries, the counter stays shared.
    if (m_AllocSig_IdOwner.load(std::memory_order_relaxed) != kIdsShared ||
        (m_AllocBreakpoints_AllocAddressCount.load(std::memory_order_relaxed) |
         m_AllocBreakpoints_AllocIDCount.load(std::memory_order_relaxed)) != 0)
        return;
    m_AllocSig_IdOwner.store(slot, std::memory_order_relaxed);
    AllocSig_SetIdGates(slot);
    HostBarrierAllThreads();
    for (int i = 0; i <= MAX_THREAD_STACKS; ++i)
        if (i != slot)
            WaitOutsideSection(m_AllocSig_Lists[i]);
}

// Takes the counter from its owner: shared again once the owner's current section has ended.
void MemoryManager::AllocSig_ShareIds()
{
    MemoryScopeLock lock(m_Lock);
    int owner = m_AllocSig_IdOwner.load(std::memory_order_relaxed);
    if (owner < 0)
        return;
    m_AllocSig_IdOwner.store(kIdsRevoking, std::memory_order_relaxed);
    AllocSig_SetIdGates(kIdsRevoking);
    HostBarrierAllThreads();
    WaitOutsideSection(m_AllocSig_Lists[owner]);
    uint32_t holdOff = m_AllocSig_IdHoldOff.load(std::memory_order_relaxed);
    m_AllocSig_IdHoldOff.store(holdOff < kMaxIdHoldOff ? holdOff * 2 : holdOff, std::memory_order_relaxed);
    AllocSig_SetIdGates(kIdsShared);
    m_AllocSig_IdOwner.store(kIdsShared, std::memory_order_release);
}

// The counter's state as the lists' quick paths see it.
void MemoryManager::AllocSig_SetIdGates(int owner)
{
    for (int i = 0; i <= MAX_THREAD_STACKS; ++i)
    {
        std::atomic<uint32_t>& gate = m_AllocSig_Lists[i].m_Gate;
        if (owner == kIdsShared)
        {
            gate.fetch_or(kGate_SharedIds, std::memory_order_relaxed);
            gate.fetch_and(~(uint32_t)kGate_NoIds, std::memory_order_release);
        }
        else if (owner == i)
        {
            gate.fetch_and(~(uint32_t)(kGate_SharedIds | kGate_NoIds), std::memory_order_relaxed);
        }
        else
        {
            gate.fetch_or(kGate_NoIds, std::memory_order_relaxed);
        }
    }
}

// Takes back a record whose block could not point to it.
void MemoryManager::AllocSig_Drop(AllocSig* pSig, int slot)
{
    AllocSigList* pList = AllocSig_ListOf(slot);
    int locked = AllocSig_Enter(pList);
    AllocSig_ReleaseLocked(pSig);
    AllocSig_Leave(pList, locked);
}

// Locks the list that holds the record and returns it; null for a record of the shared pool.
MemoryManager::AllocSigList* MemoryManager::AllocSig_LockListOf(AllocSig* pSig)
{
    for (;;)
    {
        AllocSigList* pList = ListHint(pSig);
        if (pList == nullptr)
            return nullptr;
        pList->m_Lock.Acquire();
        if (ListHint(pSig) == pList)
            return pList;
        pList->m_Lock.Release();
    }
}

MemoryManager::AllocSig* MemoryManager::AllocSig_Find(Heap* pHeap, void* pMemory)
{
    return AllocSig_Check(static_cast<AllocSig*>(pHeap->GetAllocUserData(pMemory)), pMemory, 0, FindStackIndex());
}

MemoryManager::AllocSig* MemoryManager::AllocSig_Check(AllocSig* pSig, void* pMemory, int release, int slot)
{
    AllocSigList* pOwn = AllocSig_ListOf(slot);
    AllocSigList* pList = pSig != nullptr ? ListHint(pSig) : nullptr;
    if (pList != nullptr && pList != pOwn && m_AllocSig_OwnersSkipLocks && pList != &m_AllocSig_Lists[MAX_THREAD_STACKS])
        return AllocSig_CheckRemote(pSig, pMemory, release);
    int locked = 0;
    if (pList == pOwn)
    {
        // Only a walk moves the free records of the caller's own list; a live record stays on it.
        locked = AllocSig_Enter(pList);
        if (ListHint(pSig) != pList)
        {
            AllocSig_Leave(pList, locked);
            pList = nullptr;
        }
    }
    else if (pList != nullptr)
    {
        pList = AllocSig_LockListOf(pSig);
        locked = 1;
    }
    if (pList == nullptr || IdOf(pSig) == 0)
    {
        if (pList != nullptr)
            AllocSig_Leave(pList, locked);
        MEMORY_ASSERT(FALSE, "MemoryManager could not find a valid AllocSig for memory");
        return nullptr;
    }
    // A record made for another block (stale pool user data) belongs to that block: keep it.
    if (pSig->m_pMemory != pMemory)
    {
        AllocSig_Leave(pList, locked);
        MEMORY_ASSERT(FALSE, "MemoryManager could not find matching AllocSig for memory");
        return nullptr;
    }
    if (release)
        AllocSig_ReleaseLocked(pSig);
    AllocSig_Leave(pList, locked);
    return pSig;
}

// A record on another thread's list: the caller owns its block, so a live record cannot change
// under it; a release retires the identifier and leaves the unlinking to the list's owner.
MemoryManager::AllocSig* MemoryManager::AllocSig_CheckRemote(AllocSig* pSig, void* pMemory, int release)
{
    uint32_t allocID = IdOf(pSig);
    if (allocID == 0)
    {
        MEMORY_ASSERT(FALSE, "MemoryManager could not find a valid AllocSig for memory");
        return nullptr;
    }
    if (pSig->m_pMemory != pMemory)
    {
        MEMORY_ASSERT(FALSE, "MemoryManager could not find matching AllocSig for memory");
        return nullptr;
    }
    if (!release)
        return pSig;
    __atomic_store_n(&pSig->m_RemoteRelease, 1u, __ATOMIC_RELAXED);
    // The identifier changes only if the record was released or reused meanwhile (a double free).
    if (!__atomic_compare_exchange_n(&pSig->m_AllocID, &allocID, 0u, false, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED))
    {
        __atomic_store_n(&pSig->m_RemoteRelease, 0u, __ATOMIC_RELAXED);
        MEMORY_ASSERT(FALSE, "MemoryManager could not find a valid AllocSig for memory");
        return nullptr;
    }
    AllocSigList* pList = pSig->m_pList;
    AllocSig* pHead = pList->m_pRemoteReleases.load(std::memory_order_relaxed);
    do
        pSig->m_pRemoteNext = pHead;
    while (!pList->m_pRemoteReleases.compare_exchange_weak(pHead, pSig, std::memory_order_release, std::memory_order_relaxed));
    pList->m_Gate.fetch_or(kGate_Remote, std::memory_order_release);
    return pSig;
}

// Runs with the record's list held; the record stays with that list as a free one.
void MemoryManager::AllocSig_ReleaseLocked(AllocSig* pSig)
{
    SetId(pSig, 0);
    UnlinkLocked(pSig);
}

void MemoryManager::AllocSig_Remove(Heap* pHeap, void* pMemory)
{
    AllocSig_Check(static_cast<AllocSig*>(pHeap->GetAllocUserData(pMemory)), pMemory, 1, FindStackIndex());
}

// Only the calling thread writes its entry and reads it on its own allocations.
void MemoryManager::AllocSig_SetUserData(void* pUserData)
{
    int slot = GetCurrentStackIndex();
    if (slot < 0)
        return;
    m_AllocSig_Lists[slot].m_pUserData = pUserData;
}

// The newest record under the cursors (one per list), and the list it is in.
MemoryManager::AllocSig* MemoryManager::AllocSig_NewestOf(AllocSig* const* ppCursors, int* pList) const
{
    AllocSig* pNewest = nullptr;
    for (int i = 0; i <= MAX_THREAD_STACKS; ++i)
    {
        AllocSig* pSig = ppCursors[i];
        if (pSig != nullptr && (pNewest == nullptr || IsNewer(IdOf(pSig), IdOf(pNewest))))
        {
            pNewest = pSig;
            *pList = i;
        }
    }
    return pNewest;
}

void MemoryManager::AllocSig_EnumReset()
{
    Lock();
    for (AllocSigList& list : m_AllocSig_Lists)
    {
        list.m_pEnum = list.m_pFirstUsed;
        AllocSig_MarkCursor(&list);
    }
    Unlock();
}

// Shows in the list's gate whether its walk cursor rests on a record; the caller holds the list.
void MemoryManager::AllocSig_MarkCursor(AllocSigList* pList)
{
    if (pList->m_pEnum != nullptr)
        pList->m_Gate.fetch_or(kGate_Cursor, std::memory_order_relaxed);
    else
        pList->m_Gate.fetch_and(~(uint32_t)kGate_Cursor, std::memory_order_relaxed);
}

MemoryManager::AllocSig* MemoryManager::AllocSig_EnumNext()
{
    Lock();
    AllocSig* pCursors[MAX_THREAD_STACKS + 1];
    for (int i = 0; i <= MAX_THREAD_STACKS; ++i)
        pCursors[i] = m_AllocSig_Lists[i].m_pEnum;
    int list = 0;
    AllocSig* pSig = nullptr;
    // A record another thread released during the walk waits for its owner: it is not listed.
    do
    {
        pSig = AllocSig_NewestOf(pCursors, &list);
        if (pSig != nullptr)
        {
            pCursors[list] = m_AllocSig_Lists[list].m_pEnum = pSig->m_pNext;
            AllocSig_MarkCursor(&m_AllocSig_Lists[list]);
        }
    } while (pSig != nullptr && IdOf(pSig) == 0 && __atomic_load_n(&pSig->m_RemoteRelease, __ATOMIC_RELAXED));
    Unlock();
    return pSig;
}

void MemoryManager::AllocBreakpoint_AddAllocID(uint32_t allocID)
{
    MemoryScopeLock lock(m_Lock);
    uint32_t count = m_AllocBreakpoints_AllocIDCount.load(std::memory_order_relaxed);
    if (count < MAX_ALLOC_BREAKPOINTS)
    {
        m_AllocBreakpoints_AllocIDs[count] = allocID;
        m_AllocBreakpoints_AllocIDCount.store(count + 1, std::memory_order_release);
    }
    AllocSig_CloseForBreakpoints();
}

void MemoryManager::AllocBreakpoint_AddAddress(void* pMemory)
{
    MemoryScopeLock lock(m_Lock);
    uint32_t count = m_AllocBreakpoints_AllocAddressCount.load(std::memory_order_relaxed);
    if (count < MAX_ALLOC_BREAKPOINTS)
    {
        m_AllocBreakpoints_AllocAddresses[count] = pMemory;
        m_AllocBreakpoints_AllocAddressCount.store(count + 1, std::memory_order_release);
    }
    AllocSig_CloseForBreakpoints();
}

// Allocations that a stop table may hold go the full way from now on; the caller holds m_Lock.
void MemoryManager::AllocSig_CloseForBreakpoints()
{
    for (AllocSigList& list : m_AllocSig_Lists)
        list.m_Gate.fetch_or(kGate_Breakpoints, std::memory_order_relaxed);
    AllocSig_ShareIds();
}
