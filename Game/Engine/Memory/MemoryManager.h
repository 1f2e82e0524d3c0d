// Routes every allocation of the program into the heap on top of the calling thread's heap stack,
// falls back through the overflow heaps when it is full, and records a signature per block.
#pragma once

#include "Engine/Memory/AddressRangeMap.h"
#include "Engine/Memory/Heap.h"
#include "Engine/Memory/MemoryLock.h"

#include <atomic>
#include <stdint.h>

// One heap of the heap table: the two built-in heaps and every entry of "Memory.registry".
struct HeapDesc
{
    char          m_Name[Heap::MAX_NAME];
    unsigned int  m_Bank;
    unsigned long m_Size;
    unsigned int  m_Alignment;
    AllocatorType m_AllocatorType;
    unsigned int  m_BlockCounts[Heap::MAX_BLOCKALLOCATORS];   // pool of (i + 1) * 8 bytes; 0 = none

    void Clear(const char* pName);
    // Applies one element of the heap's "Values" list: its "Name" and its "Data" as a number or text.
    void SetValue(const char* pValueName, long data, const char* pText);
};

// Fills the heap table from the disc; returns the number of heaps, or -1 when it cannot be read.
typedef int (*HeapTableReader)(HeapDesc* pHeaps, int maxHeaps);

class MemoryManager
{
public:
    enum
    {
        MAX_HEAPS = 20,
        MAX_THREAD_STACKS = 16,
        MAX_ALLOC_BREAKPOINTS = 128,
        HOST_HEAP_ID = 127,     // outside the table; an AllocationScope on it selects the C library
        RESIDENT_HEAP_ID = 126  // outside the table: the resident heap of the moment (GetResidentHeap)
    };

    // A line of its own each: threads push and pop at once without sharing a line.
    struct alignas(64) HeapStack
    {
        enum { MAX_DEPTH = 16 };
        std::atomic<uint32_t> m_ThreadID;   // 0 while the slot is free
        uint32_t m_StackDepth;
        Heap*    m_pHeapStack[MAX_DEPTH];
        uint32_t m_RefusedPushes;   // pushes refused at full depth, undone by their pops first
    };

    struct AllocSigList;

    struct AllocSig
    {
        void*       m_pMemory;
        Heap*       m_pRequestedHeap;
        Heap*       m_pActualHeap;
        const char* m_pFile;
        int32_t     m_Line;
        uint32_t    m_RequestedSize;
        uint32_t    m_ActualSize;
        uint32_t    m_AllocID;
        void*       m_pUserData;
        AllocSig*   m_pNext;
        AllocSig*   m_pPrevious;
        AllocSigList* m_pList;           // the list that holds it; null in the shared free pool
        AllocSig*     m_pRemoteNext;     // next record released by another thread, not yet unlinked
        uint32_t      m_RemoteRelease;   // 1 from that release until the list's owner unlinks it
    };

    // The records of one thread slot (the last list serves threads without a slot): its live
    // records, newest first, and free records taken from the shared pool in batches. Only the
    // owner thread links and unlinks them, inside a section that costs no atomic operation; a walk
    // claims every list (under m_Lock, then each list's lock), waits for the owners to leave their
    // sections, and holds them out until it ends. A thread that frees another thread's block hands
    // the record back to that list's owner. Where the host offers no barrier on all threads, and
    // on the shared list, the owners take the list's lock instead.
    // Every reason for the owner to leave its quick paths is a bit of m_Gate, so they test one
    // word: the others set and clear bits with atomic operations, before the barrier that the
    // owner's section answers to.
    enum
    {
        kGate_SharedIds = 1,     // the counter is shared: the slot counts from it atomically
        kGate_Locked = 2,        // the owner takes the list's lock (no host barrier; the shared list)
        kGate_Claimed = 4,       // a walk holds the list
        kGate_Remote = 8,        // records released by other threads wait to be unlinked
        kGate_Cursor = 16,       // a walk's cursor rests in the list
        kGate_NoIds = 32,        // another slot owns the counter, or it is being taken back
        kGate_Breakpoints = 64,  // a stop table has entries
        // An owner's allocation passes kGate_Cursor (it links at the head, away from a cursor),
        // and kGate_SharedIds where it may take a shared identifier; a quick free passes none.
        kGate_FreeMask = kGate_Locked | kGate_Claimed | kGate_Remote | kGate_Cursor
    };
    struct alignas(64) AllocSigList
    {
        MemoryOwnerLock        m_Lock;
        std::atomic<uint32_t>  m_OwnerDepth;        // the owner is inside its section
        std::atomic<uint32_t>  m_Gate;              // kGate_ bits
        std::atomic<AllocSig*> m_pRemoteReleases;   // records released by other threads
        AllocSig*              m_pFirstUsed;
        AllocSig*              m_pFirstFree;
        // The record the owner released last while it was the newest: it stays linked at the head,
        // identifier 0, for the owner's next allocation to take in place. Every other path that
        // holds the list first moves it to the free records (AllocSig_SettleHead).
        AllocSig*              m_pReleasedHead;
        AllocSig*              m_pEnum;             // the walk's cursor in this list
        std::atomic<uint32_t>  m_MallocCount;       // the slot's share of the counters
        std::atomic<uint32_t>  m_FreeCount;
        uint32_t               m_SharedIdTakes;     // identifiers taken from the shared counter
        void*                  m_pUserData;         // the slot's signature user data (the slotless list: none)
    };

    static MemoryManager* Instance()
    {
        MemoryManager* pManager = s_pInstance;
        return pManager != nullptr ? pManager : ConstructInstance();
    }
    // Null until the first allocation of the process made the manager.
    static MemoryManager* InstanceIfMade() { return s_pInstance; }

    // A manager over the given built-in heaps (the first is "Engine", the second "Debug"), with a
    // signature pool of maxSigs records; the program's own manager uses the console's table.
    MemoryManager(const HeapDesc* pBuiltInHeaps, int builtInCount, uint32_t maxSigs);
    ~MemoryManager();

    void Initialize();
    void InitializeFromTable(const HeapDesc* pHeaps, int count);
    static void SetHeapTableReader(HeapTableReader reader);

    // Malloc and Free in line: a thread inside its scope takes a block of the current heap's pools
    // from its cache and records it on its own list, with no call and no atomic read-modify-write
    // while it owns the running identifier; every other case goes to the full paths.
    void* MallocInline(unsigned long size, const char* pFile, int line, Heap* pCustomOverflowHeap)
    {
        if (t_ThreadSlot.m_Serial != m_Serial)
            return MallocFull(size, pFile, line, pCustomOverflowHeap);
        return MallocInSlot(size, pFile, line, pCustomOverflowHeap);
    }
    void FreeInline(void* pMemory)
    {
        if (t_ThreadSlot.m_Serial != m_Serial)
            return FreeNotDirect(pMemory);
        FreeInSlot(pMemory);
    }
    // The same for a thread whose cached slot is known to be in this manager.
    void* MallocInSlot(unsigned long size, const char* pFile, int line, Heap* pCustomOverflowHeap);
    void  FreeInSlot(void* pMemory);
    // FreeInSlot of the program's manager for a thread whose slot is cached in it.
    static inline void FreeInInstanceSlot(void* pMemory);
    // Whether the calling thread's cached slot is in the program's manager (then made).
    static int ThreadSlotIsInInstance() { return t_ThreadSlot.m_Serial == s_InstanceSerial; }
    // MallocInSlot of the program's manager for such a thread.
    static inline void* MallocInInstanceSlot(unsigned long size, const char* pFile, int line);
    __attribute__((noinline)) static void* MallocInstanceSlow(unsigned long size, const char* pFile, int line);

    void* Malloc(unsigned long size, const char* pFile, int line, Heap* pCustomOverflowHeap);
    void* Calloc(unsigned long count, unsigned long size, const char* pFile, int line, Heap* pCustomOverflowHeap);
    void* Realloc(void* pMemory, unsigned long size, const char* pFile, int line, Heap* pCustomOverflowHeap);
    // Realloc (Malloc for null) where a heap that cannot serve is no fault: null comes back at once,
    // with no assert and no other heap asked, and the old block stays. For a caller that has its own
    // answer to running out, as the script interpreter has its memory error.
    void* TryRealloc(void* pMemory, unsigned long size, const char* pFile, int line);
    void  Free(void* pMemory);

    // Scopes open around every script call: a thread that has its slot pushes and pops in line.
    void PushHeap(Heap* pHeap)
    {
        ThreadSlot& thread = t_ThreadSlot;
        HeapStack*  pStack = thread.m_pStack;
        if (thread.m_Serial != m_Serial || pStack == nullptr || pStack->m_StackDepth >= HeapStack::MAX_DEPTH)
            return PushHeapSlow(pHeap);
        pStack->m_pHeapStack[pStack->m_StackDepth++] = pHeap;
        thread.m_pHeap = pHeap;
        Heap::SelectCurrentCache(pHeap);
    }
    void PopHeap()
    {
        ThreadSlot& thread = t_ThreadSlot;
        HeapStack*  pStack = thread.m_pStack;
        if (thread.m_Serial != m_Serial || pStack == nullptr || pStack->m_RefusedPushes != 0 || pStack->m_StackDepth == 0)
            return PopHeapSlow();
        uint32_t depth = --pStack->m_StackDepth;
        thread.m_pHeap = depth != 0 ? pStack->m_pHeapStack[depth - 1] : nullptr;
        Heap::SelectCurrentCache(thread.m_pHeap);
    }
    Heap*      GetCurrentHeap();
    HeapStack* GetHeapStack();
    int        GetCurrentStackIndex();

    Heap*        GetHeap(const char* pName);
    Heap*        GetHeap(void* pMemory);
    Heap*        GetHeap(int index) { return &m_Heaps[index]; }
    unsigned int GetNumHeaps() const { return m_Heaps_Count; }
    Heap*        GetOverflowHeap() { return m_pHeap_Overflow; }
    // Where objects that last the run live (singletons, registries, their tables): the heap table's
    // "Resident", which nothing resets and no engine start or level load carves in between; "Engine"
    // while there is none (before Initialize, or a table without it).
    Heap*        GetResidentHeap() { return m_pHeap_Resident != nullptr ? m_pHeap_Resident : m_pHeap_Engine; }
    Heap*        GetHostHeap() { return &m_HostHeap; }

    void ResetHeap(Heap* pHeap);
    int  ValidateHeaps();
    // Holds every signature list still: a walk of the signatures sees no record come or go.
    void Lock();
    void Unlock();

    void         Counter_Reset();
    unsigned int Counter_GetMallocCount() const;
    unsigned int Counter_GetReallocCount() const { return m_Counter_ReallocCount.load(std::memory_order_relaxed); }
    unsigned int Counter_GetFreeCount() const;
    unsigned int Counter_GetHostAllocCount() const { return m_Counter_HostAllocCount.load(std::memory_order_relaxed); }
    // Threads refused a slot: counted even once the report's site is switched off.
    unsigned int Counter_GetRefusedThreadCount() const { return m_Counter_RefusedThreads.load(std::memory_order_relaxed); }

    void      AllocSig_Add(void* pMemory, Heap* pRequestedHeap, Heap* pActualHeap, unsigned long requestedSize,
                           const char* pFile, int line);
    void      AllocSig_Remove(Heap* pHeap, void* pMemory);
    void      AllocSig_SetUserData(void* pUserData);
    void      AllocSig_EnumReset();
    AllocSig* AllocSig_EnumNext();
    static uint32_t AllocSig_GetMaxSigs() { return 200704; }
    uint32_t  AllocSig_GetPoolSize() const { return m_AllocSig_PoolSize; }

    // Stop tables, filled only from outside the program's own flow (a debugger or a test).
    void AllocBreakpoint_AddAllocID(uint32_t allocID);
    void AllocBreakpoint_AddAddress(void* pMemory);

private:
    static MemoryManager* ConstructInstance();

    // Each thread remembers its slot in the manager it used last (its serial), the slot's stack
    // (null without a slot) and the heap on top (null while the stack is empty), so an allocation
    // finds its heap with one thread-local read. Only the thread itself changes its stack, and it
    // keeps this in step.
    struct ThreadSlot
    {
        uint32_t   m_Serial;
        int        m_Slot;
        Heap*      m_pHeap;
        HeapStack* m_pStack;
        struct AllocSigList* m_pList;   // the slot's list of records
    };
    static inline thread_local ThreadSlot t_ThreadSlot = {0, -1, nullptr, nullptr, nullptr};
    void PushHeapSlow(Heap* pHeap);
    void PopHeapSlow();
    static inline MemoryManager* s_pInstance = nullptr;   // set once the program's manager exists
    static inline uint32_t       s_InstanceSerial = ~0u;  // its serial, set after it; no thread bears ~0

    MemoryManager(const MemoryManager&) = delete;
    MemoryManager& operator=(const MemoryManager&) = delete;

    Heap*     CreateHeap(const HeapDesc& desc);
    Heap*     GetFallbackHeap();
    Heap*     CurrentHeapOf(int* pSlot);
    int       IsInArena(const void* pMemory) const;
    Heap*     FindHeap(const void* pMemory)
    {
        int index = m_HeapMaps[0].Find((uintptr_t)pMemory);
        if (index < 0)
            index = m_HeapMaps[1].Find((uintptr_t)pMemory);
        return index >= 0 ? &m_Heaps[index] : nullptr;
    }
    int       FindStackIndex();
    void      CacheSlot(int slot);
    void      ReleaseStackOf(uint32_t threadID);
    friend struct StackSlotRelease;
    void*     MallocFull(unsigned long size, const char* pFile, int line, Heap* pCustomOverflowHeap);
    // A size past the pools' for a thread whose slot is cached, with no overflow heap of its own: a
    // general block of the thread's heap, recorded on its own list; every other case goes to MallocFull.
    // The manager comes last, so that VXmalloc's arguments stay in their registers. The heap's part
    // is built in, so both are chosen for the processor as the program loads, as the heap's own are.
    HEAP_FILL_VERSIONS((static void* MallocGeneral(unsigned long size, const char* pFile, int line, MemoryManager* pManager)));
    template <uint32_t kStep>
    __attribute__((always_inline)) static inline void* MallocGeneralWithStep(unsigned long size, const char* pFile, int line,
                                                                             MemoryManager* pManager);
    // Its rarer ends, out of its way.
    __attribute__((noinline, cold)) void* MallocGeneralRecord(void* pMemory, Heap* pHeap, unsigned long size,
                                                              const char* pFile, int line, unsigned int actualSize);
    __attribute__((noinline, cold)) void* MallocGeneralDrop(void* pMemory, AllocSig* pSig);
    void      FreeFull(void* pMemory);
    void*     MallocFromChain(Heap* pRequested, unsigned long size, const char* pFile, int line, Heap* pCustomOverflowHeap,
                              int slot);
    void      FreeNotDirect(void* pMemory);
    // A general block of the thread's current heap, whose record pSig was the newest of the
    // thread's list at the free. Chosen for the processor as MallocGeneral is.
    HEAP_FILL_VERSIONS((void FreeNewestGeneral(void* pMemory, AllocSig* pSig)));
    template <uint32_t kStep> __attribute__((always_inline)) inline void FreeNewestGeneralWithStep(void* pMemory, AllocSig* pSig);
    void      FreeOlder(void* pMemory);
    // Few enough arguments to pass in registers, so the quick path jumps to it.
    void*     MallocPooledRecord(void* pMemory, unsigned long size, const char* pFile, int line, void** ppUserData);
    // Enters the owner's quick section on its own list; 0 when a section of the thread holds it.
    static inline int AllocSig_EnterQuick(AllocSigList* pList);
    // The quick record's identifier: idGate 0 while the slot owns the counter, else kGate_SharedIds.
    inline uint32_t AllocSig_TakeQuickID(uint32_t idGate, AllocSigList* pList);
    template <int kOwnedIdsOnly>
    inline AllocSig* AllocSig_LinkOwn(void* pMemory, Heap* pRequestedHeap, Heap* pActualHeap, unsigned long requestedSize,
                                      const char* pFile, int line, unsigned int actualSize, AllocSigList* pList);
    int       AllocSig_RecordOwn(void* pMemory, Heap* pRequestedHeap, Heap* pActualHeap, unsigned long requestedSize,
                                  const char* pFile, int line, unsigned int actualSize, int poolIndex, int slot);
    inline int AllocSig_ReleaseOwn(AllocSig* pSig, void* pMemory, AllocSigList* pList);
    static inline AllocSig* AllocSig_EnterAtNewest(void* pMemory, AllocSigList* pList);
    // FreeInSlot's body: the manager, which only its rarer ends need, comes from pManagerOf().
    template <class ManagerOf> static inline void FreeInSlotOf(void* pMemory, ManagerOf pManagerOf);
    static inline void AllocSig_ReleaseNewest(AllocSig* pSig, AllocSigList* pList);
    void      AllocSig_Drop(AllocSig* pSig, int slot);
    // Puts a record taken from the list's free records at the head of its live ones and fills it;
    // its identifier, which makes it live for other threads, is the caller's last store.
    static void AllocSig_Link(AllocSigList* pList, AllocSig* pSig, void* pMemory, Heap* pRequestedHeap, Heap* pActualHeap,
                              unsigned long requestedSize, const char* pFile, int line, unsigned int actualSize,
                              void* pUserData)
    {
        AllocSig_LinkFirst(pList, pSig);
        AllocSig_Fill(pSig, pMemory, pRequestedHeap, pActualHeap, requestedSize, pFile, line, actualSize, pUserData);
    }
    static void AllocSig_LinkFirst(AllocSigList* pList, AllocSig* pSig)
    {
        AllocSig* pFirst = pList->m_pFirstUsed;
        pSig->m_pPrevious = nullptr;
        pSig->m_pNext = pFirst;
        if (pFirst != nullptr)
            pFirst->m_pPrevious = pSig;
        pList->m_pFirstUsed = pSig;
    }
    static void AllocSig_Fill(AllocSig* pSig, void* pMemory, Heap* pRequestedHeap, Heap* pActualHeap,
                              unsigned long requestedSize, const char* pFile, int line, unsigned int actualSize,
                              void* pUserData)
    {
        pSig->m_pMemory = pMemory;
        pSig->m_pRequestedHeap = pRequestedHeap;
        pSig->m_pActualHeap = pActualHeap;
        pSig->m_pFile = pFile;
        pSig->m_Line = line;
        pSig->m_RequestedSize = (uint32_t)requestedSize;
        pSig->m_ActualSize = actualSize;
        pSig->m_pUserData = pUserData;
    }
    void      AllocSig_RecordFull(void* pMemory, Heap* pRequestedHeap, Heap* pActualHeap, unsigned long requestedSize,
                                   const char* pFile, int line, unsigned int actualSize, int poolIndex, int slot);
    void      FreePoolBlock(Heap* pHeap, const Heap::PoolRange* pRange, void* pMemory, int slot);
    void      FreeGeneralBlock(Heap* pHeap, void* pMemory, int slot);
    bool      AllocSig_ReleaseFreed(AllocSig* pSig, void* pMemory, int slot);
    int       AllocSig_TakeId(AllocSigList* pList, int slot, int locked, uint32_t* pAllocID, int* pWantIds);
    void      AllocSig_OwnIds(int slot);
    void      AllocSig_ShareIds();
    void*     AllocFromChain(Heap* pRequested, unsigned long size, const char* pFile, int line,
                             Heap* pCustomOverflowHeap, int isRealloc);
    void      AllocSig_Record(void* pMemory, Heap* pRequestedHeap, Heap* pActualHeap, unsigned long requestedSize,
                              const char* pFile, int line, unsigned int actualSize, int poolIndex, int slot);
    void      AllocBreakpoint_Check(void* pMemory, uint32_t allocID);
    AllocSig* AllocSig_Check(AllocSig* pSig, void* pMemory, int release, int slot);
    AllocSigList* AllocSig_ListOf(int slot) { return &m_AllocSig_Lists[slot >= 0 ? slot : MAX_THREAD_STACKS]; }
    AllocSigList* AllocSig_LockListOf(AllocSig* pSig);
    int       AllocSig_Enter(AllocSigList* pList);
    void      AllocSig_Leave(AllocSigList* pList, int locked);
    void      AllocSig_TakeRemoteReleases(AllocSigList* pList);
    static void AllocSig_SettleHead(AllocSigList* pList);
    AllocSig* AllocSig_CheckRemote(AllocSig* pSig, void* pMemory, int release);
    void      AllocSig_Refill(AllocSigList* pList);
    AllocSig* AllocSig_NewestOf(AllocSig* const* ppCursors, int* pList) const;
    void      AllocSig_MarkCursor(AllocSigList* pList);
    void      AllocSig_SetIdGates(int owner);
    void      AllocSig_CloseForBreakpoints();
    AllocSig* AllocSig_Find(Heap* pHeap, void* pMemory);
    void      AllocSig_ReleaseLocked(AllocSig* pSig);
    void      AllocSig_Setup();
    AllocSig* AllocSig_TakeShared();
    void      CountHostAllocation();
    // The profiler tolerates a count lost to a race; a plain load and store keeps the path lock-free.
    static void Count(std::atomic<uint32_t>& counter)
    {
        counter.store(counter.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }

    MemoryLock            m_Lock;
    uint32_t              m_Heaps_Count;
    Heap                  m_Heaps[MAX_HEAPS];
    Heap*                 m_pHeap_Engine;
    Heap*                 m_pHeap_Debug;
    Heap*                 m_pHeap_Overflow;
    Heap*                 m_pHeap_Resident;
    std::atomic<uint32_t> m_HeapStacks_Count;
    HeapStack             m_HeapStacks[MAX_THREAD_STACKS];
    std::atomic<uint32_t> m_Counter_ReallocCount;
    std::atomic<uint32_t> m_Counter_HostAllocCount;
    std::atomic<uint32_t> m_Counter_RefusedThreads{0};

    // Live records sit on the lists of the threads that made them; a walk merges the lists by
    // identifier, newest first. The shared free pool and the stop tables are under m_Lock.
    // The running identifier. While the host has a barrier on all threads, one thread slot may own
    // the counter and count on with plain loads and stores inside its list's section; the others
    // then take it back through m_Lock (the owner's section ends before they count on), and the
    // owner keeps it longer the more rarely that happens. Else every thread adds atomically.
    // The counter has a cache line of its own: while it is shared, every allocation of every
    // thread writes it, and the owner test that every allocation makes should not miss for that.
    enum { kIdsShared = -1, kIdsRevoking = -2 };
    alignas(64) std::atomic<uint32_t> m_AllocSig_NextAllocID;
    alignas(64) std::atomic<int>      m_AllocSig_IdOwner;
    std::atomic<uint32_t> m_AllocSig_IdHoldOff;   // shared takes of one slot before it may own the counter
    uint32_t              m_AllocSig_PoolSize;
    AllocSig*             m_pAllocSig_Pool;
    AllocSig*             m_pAllocSig_FirstFree;
    uint32_t              m_AllocSig_NextUnused;    // records from here on were never handed out
    AllocSigList          m_AllocSig_Lists[MAX_THREAD_STACKS + 1];
    uint32_t              m_AllocSig_ListsLocked;   // depth of Lock(), kept by m_Lock's holder
    int                   m_AllocSig_OwnersSkipLocks;
    std::atomic<uint32_t> m_AllocBreakpoints_AllocIDCount;
    uint32_t              m_AllocBreakpoints_AllocIDs[MAX_ALLOC_BREAKPOINTS];
    std::atomic<uint32_t> m_AllocBreakpoints_AllocAddressCount;
    void*                 m_AllocBreakpoints_AllocAddresses[MAX_ALLOC_BREAKPOINTS];

    uint32_t m_MEM1Size;
    uint32_t m_MEM2Size;

    // Host additions: the C library as a heap, the arenas' original bounds (an address outside them
    // belongs to the C library), and the serial that keys each thread's cached slot.
    Heap       m_HostHeap;
    AddressRangeMap<MAX_HEAPS, 256> m_HeapMaps[2];   // the heaps' ranges in MEM1 and in MEM2
    uintptr_t  m_MEM1Lo, m_MEM1Hi, m_MEM2Lo, m_MEM2Hi;
    uint32_t   m_Serial;
    int        m_Initialized;
    std::atomic<int> m_HostNoticePrinted;
};

// Quick sections are entered from outside every other section only, so they mark and unmark
// with constant stores, which wait for nothing.
__attribute__((always_inline)) inline int MemoryManager::AllocSig_EnterQuick(AllocSigList* pList)
{
    if (__builtin_expect(pList->m_OwnerDepth.load(std::memory_order_relaxed) != 0, 0))
        return 0;
    pList->m_OwnerDepth.store(1, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return 1;
}

// Plain loads and stores while the slot owns the counter, else the one atomic add. 0 marks a free
// record, so the running number skips it when it wraps.
__attribute__((always_inline)) inline uint32_t MemoryManager::AllocSig_TakeQuickID(uint32_t idGate, AllocSigList* pList)
{
    uint32_t allocID;
    if (__builtin_expect(idGate == 0, 1))
    {
        allocID = m_AllocSig_NextAllocID.load(std::memory_order_relaxed);
        allocID += allocID == 0;
        m_AllocSig_NextAllocID.store(allocID + 1, std::memory_order_relaxed);
    }
    else
    {
        allocID = m_AllocSig_NextAllocID.fetch_add(1, std::memory_order_relaxed);
        if (__builtin_expect(allocID == 0, 0))
            allocID = m_AllocSig_NextAllocID.fetch_add(1, std::memory_order_relaxed);
        ++pList->m_SharedIdTakes;
    }
    return allocID;
}

// Takes the released head of the caller's own list, or a free record that it links at the head of
// the live ones, and gives it the next identifier, inside the list's section: no lock and no
// atomic read-modify-write on the list. Null when the list's gate sends it to the full path, it has no free record, or the slot
// has taken enough identifiers from the shared counter to own it (the full path takes it over).
// With kOwnedIdsOnly it serves only while the slot owns the counter, and takes no shared ones.
template <int kOwnedIdsOnly>
__attribute__((always_inline)) inline MemoryManager::AllocSig* MemoryManager::AllocSig_LinkOwn(
    void* pMemory, Heap* pRequestedHeap, Heap* pActualHeap, unsigned long requestedSize, const char* pFile, int line,
    unsigned int actualSize, AllocSigList* pList)
{
    if (!AllocSig_EnterQuick(pList))
        return nullptr;
    uint32_t gate = pList->m_Gate.load(std::memory_order_relaxed);
    // A cursor does not concern allocations: they link at the head, above it. The list is read
    // only once the gate is open: a closed gate may mean that another thread holds it.
    uint32_t idGate = gate & ~(uint32_t)kGate_Cursor;
    AllocSig* pSig = nullptr;
    AllocSig* pFree = nullptr;
    if (__builtin_expect((kOwnedIdsOnly ? idGate != 0 : idGate > kGate_SharedIds) ||
                         ((pSig = pList->m_pReleasedHead) == nullptr && (pFree = pList->m_pFirstFree) == nullptr) ||
                         (!kOwnedIdsOnly && idGate != 0 &&
                          pList->m_SharedIdTakes + 1 >= m_AllocSig_IdHoldOff.load(std::memory_order_relaxed)), 0))
    {
        pList->m_OwnerDepth.store(0, std::memory_order_release);
        return nullptr;
    }
    // A walk's cursor never rests on the released head: walks settle it, and quick frees wait
    // while a cursor rests.
    if (pSig != nullptr)
    {
        pList->m_pReleasedHead = nullptr;
    }
    else
    {
        pSig = pFree;
        pList->m_pFirstFree = pFree->m_pNext;
        AllocSig_LinkFirst(pList, pSig);
    }
    // Taken inside the list's section, so every list is ordered by identifier, newest first.
    uint32_t allocID = AllocSig_TakeQuickID(kOwnedIdsOnly ? 0 : idGate, pList);
    AllocSig_Fill(pSig, pMemory, pRequestedHeap, pActualHeap, requestedSize, pFile, line, actualSize, pList->m_pUserData);
    __atomic_store_n(&pSig->m_AllocID, allocID, __ATOMIC_RELEASE);
    pList->m_OwnerDepth.store(0, std::memory_order_release);
    return pSig;
}

__attribute__((always_inline)) inline void* MemoryManager::MallocInSlot(unsigned long size, const char* pFile, int line,
                                                                        Heap* pCustomOverflowHeap)
{
    // Past the pools' sizes only the free list serves: straight there, before anything is read.
    // The cache asks the same question first, so pooled sizes pay nothing for it.
    if (size - 1 >= Heap::MAX_BLOCKALLOCATORS * 8)
        return size != 0 && pCustomOverflowHeap == nullptr ? MallocGeneral(size, pFile, line, this)
                                                           : MallocFull(size, pFile, line, pCustomOverflowHeap);
    ThreadSlot& thread = t_ThreadSlot;
    Heap* pHeap = thread.m_pHeap;
    void** ppUserData;
    void* pMemory;
    uint32_t blockSize;
    if (pHeap == nullptr || (blockSize = pHeap->TakeCachedBlock(size, &pMemory, &ppUserData)) == 0)
        return MallocFull(size, pFile, line, pCustomOverflowHeap);
    // A thread with a heap on its stack has its slot.
    AllocSigList* pList = thread.m_pList;
    AllocSig* pSig = AllocSig_LinkOwn<1>(pMemory, pHeap, pHeap, size, pFile, line, blockSize, pList);
    if (__builtin_expect(pSig == nullptr, 0))
        return MallocPooledRecord(pMemory, size, pFile, line, ppUserData);
    Count(pList->m_MallocCount);
    *ppUserData = pSig;
    return pMemory;
}

// The same as MallocInSlot for the program's manager, with every value in a register that a call
// may overwrite, so that it saves none: it takes the record first and fills it with the caller's
// values at once, then serves only a block that the cache's freed-last slot holds, reading the
// heap and the manager again where it needs them. MallocInstanceSlow takes every other case.
__attribute__((always_inline)) inline void* MemoryManager::MallocInInstanceSlot(unsigned long size, const char* pFile,
                                                                                int line)
{
    if (size - 1 >= Heap::MAX_BLOCKALLOCATORS * 8)
        return size != 0 ? MallocGeneral(size, pFile, line, s_pInstance) : s_pInstance->MallocFull(size, pFile, line, nullptr);
    // A thread with a heap on its stack has its slot, and so its list.
    ThreadSlot& thread = t_ThreadSlot;
    if (thread.m_pHeap == nullptr)
        return MallocInstanceSlow(size, pFile, line);
    // As AllocSig_LinkOwn<0> does, but the record is taken only once the block is.
    AllocSigList* pList = thread.m_pList;
    if (!AllocSig_EnterQuick(pList))
        return MallocInstanceSlow(size, pFile, line);
    // The list is read only once the gate is open: a closed gate may mean that another thread holds it.
    // A shared counter leaves it open too, until the slot has taken enough to own the counter.
    uint32_t idGate = pList->m_Gate.load(std::memory_order_relaxed) & ~(uint32_t)kGate_Cursor;
    AllocSig* pSig = nullptr;
    if (__builtin_expect(idGate > kGate_SharedIds ||
                         ((pSig = pList->m_pReleasedHead) == nullptr && (pSig = pList->m_pFirstFree) == nullptr) ||
                         (idGate != 0 &&
                          pList->m_SharedIdTakes + 1 >= s_pInstance->m_AllocSig_IdHoldOff.load(std::memory_order_relaxed)), 0))
    {
        pList->m_OwnerDepth.store(0, std::memory_order_release);
        return MallocInstanceSlow(size, pFile, line);
    }
    // Still a free record, which nothing reads before its identifier makes it live.
    pSig->m_pFile = pFile;
    pSig->m_Line = line;
    pSig->m_RequestedSize = (uint32_t)size;
    Heap* pHeap = thread.m_pHeap;
    void** ppUserData;
    void* pMemory;
    uint32_t blockSize = pHeap->TakeLastCachedBlock(size, &pMemory, &ppUserData);
    if (__builtin_expect(blockSize == 0, 0))
    {
        // The request as the record holds it, so that no register kept it.
        size = pSig->m_RequestedSize;
        pFile = pSig->m_pFile;
        line = pSig->m_Line;
        pList->m_OwnerDepth.store(0, std::memory_order_release);
        return MallocInstanceSlow(size, pFile, line);
    }
    if (pList->m_pReleasedHead != nullptr)
    {
        pList->m_pReleasedHead = nullptr;
    }
    else
    {
        pList->m_pFirstFree = pSig->m_pNext;
        AllocSig_LinkFirst(pList, pSig);
    }
    *ppUserData = pSig;
    pSig->m_pMemory = pMemory;
    pSig->m_ActualSize = blockSize;
    pSig->m_pRequestedHeap = pHeap;
    pSig->m_pActualHeap = pHeap;
    pSig->m_pUserData = pList->m_pUserData;
    uint32_t allocID = s_pInstance->AllocSig_TakeQuickID(idGate, pList);
    __atomic_store_n(&pSig->m_AllocID, allocID, __ATOMIC_RELEASE);
    pList->m_OwnerDepth.store(0, std::memory_order_release);
    Count(pList->m_MallocCount);
    return pMemory;
}

// Enters the owner's section on its own list when the list's newest record is the live one of the
// block; the record, or null (then outside the section).
__attribute__((always_inline)) inline MemoryManager::AllocSig* MemoryManager::AllocSig_EnterAtNewest(void* pMemory,
                                                                                                 AllocSigList* pList)
{
    if (!AllocSig_EnterQuick(pList))
        return nullptr;
    // The list is read only once the gate is open: a closed gate may mean that another thread
    // changes it.
    AllocSig* pSig = nullptr;
    if (__builtin_expect((pList->m_Gate.load(std::memory_order_relaxed) & kGate_FreeMask) != 0 ||
                             (pSig = pList->m_pFirstUsed) == nullptr || pSig->m_pMemory != pMemory ||
                             __atomic_load_n(&pSig->m_AllocID, __ATOMIC_ACQUIRE) == 0,
                         0))
    {
        pList->m_OwnerDepth.store(0, std::memory_order_release);
        return nullptr;
    }
    return pSig;
}

// Releases the newest record that AllocSig_EnterAtNewest gave and leaves the section. The record
// stays where it is: most blocks are freed before the next allocation, which takes it in place.
__attribute__((always_inline)) inline void MemoryManager::AllocSig_ReleaseNewest(AllocSig* pSig, AllocSigList* pList)
{
    __atomic_store_n(&pSig->m_AllocID, 0u, __ATOMIC_RELEASE);
    pList->m_pReleasedHead = pSig;
    pList->m_OwnerDepth.store(0, std::memory_order_release);
}

// Releases a record of the caller's own list (a thread without a slot passes the slotless list,
// whose gate stays closed); 0 when the full path must do it (or report it).
__attribute__((always_inline)) inline int MemoryManager::AllocSig_ReleaseOwn(AllocSig* pSig, void* pMemory, AllocSigList* pList)
{
    if (pSig == nullptr || __atomic_load_n(&pSig->m_pList, __ATOMIC_ACQUIRE) != pList)
        return 0;
    uint32_t depth = pList->m_OwnerDepth.load(std::memory_order_relaxed);
    pList->m_OwnerDepth.store(depth + 1, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if ((pList->m_Gate.load(std::memory_order_relaxed) & kGate_FreeMask) != 0 ||
        __atomic_load_n(&pSig->m_AllocID, __ATOMIC_ACQUIRE) == 0 || pSig->m_pMemory != pMemory)
    {
        pList->m_OwnerDepth.store(depth, std::memory_order_release);
        return 0;
    }
    __atomic_store_n(&pSig->m_AllocID, 0u, __ATOMIC_RELEASE);
    if (pList->m_pFirstUsed == pSig)
    {
        // The newest stays where it is: most blocks are freed before the next allocation.
        pList->m_pReleasedHead = pSig;
    }
    else
    {
        AllocSig* pPrevious = pSig->m_pPrevious;
        AllocSig* pNext = pSig->m_pNext;
        pPrevious->m_pNext = pNext;
        if (pNext != nullptr)
            pNext->m_pPrevious = pPrevious;
        pSig->m_pPrevious = nullptr;
        pSig->m_pNext = pList->m_pFirstFree;
        pList->m_pFirstFree = pSig;
    }
    pList->m_OwnerDepth.store(depth, std::memory_order_release);
    return 1;
}

// Most blocks are freed newest first, while the scope that made them is open: the head of the
// thread's own list is then the block's record, found without the pool's table, and the block's
// size in the record names its pool. The stores that follow wait for no read of the block's
// address, so a free never waits for the allocation before it.
template <class ManagerOf>
__attribute__((always_inline)) inline void MemoryManager::FreeInSlotOf(void* pMemory, ManagerOf pManagerOf)
{
    ThreadSlot& thread = t_ThreadSlot;
    Heap* pHeap = thread.m_pHeap;
    if (pHeap == nullptr)
        return pManagerOf()->FreeNotDirect(pMemory);
    AllocSigList* pList = thread.m_pList;
    AllocSig* pSig = AllocSig_EnterAtNewest(pMemory, pList);
    if (__builtin_expect(pSig == nullptr, 0))
        return pManagerOf()->FreeOlder(pMemory);
    // Mostly the block that the cache handed out last, whose way back needs no pool's table.
    uint32_t blockSize = pSig->m_ActualSize;
    Heap::ThreadCache::Magazine* pMagazine = pHeap->TakenLastMagazine(pMemory, blockSize);
    if (__builtin_expect(pMagazine != nullptr, 1))
    {
        AllocSig_ReleaseNewest(pSig, pList);
        Count(pList->m_FreeCount);
        Heap::PutBackTaken(pMagazine, pMemory, blockSize);
        return;
    }
    const Heap::PoolRange* pRange;
    uintptr_t sizeClass;
    // The newest block, but a general one or another heap's: no pool of this heap looks at it.
    if (__builtin_expect((pRange = pHeap->FindDirectPoolRangeOfSize(pMemory, blockSize, &sizeClass)) == nullptr, 0))
    {
        // Read again here (the owner's own field): the pooled way keeps no copy of it.
        uint32_t actualSize = __atomic_load_n(&pSig->m_ActualSize, __ATOMIC_RELAXED);
        Heap* pActualHeap = pSig->m_pActualHeap;
        pList->m_OwnerDepth.store(0, std::memory_order_release);
        // No pool block is that large: a general block of the current heap.
        if (actualSize > Heap::MAX_BLOCKALLOCATORS * 8 && pActualHeap == pHeap)
            return pManagerOf()->FreeNewestGeneral(pMemory, pSig);
        return pManagerOf()->FreeNotDirect(pMemory);
    }
    AllocSig_ReleaseNewest(pSig, pList);
    Count(pList->m_FreeCount);
    pHeap->FreeRangeBlockToCache(pMemory, pRange, sizeClass, &Heap::CachedBlockUserData(pRange, pMemory));
}

__attribute__((always_inline)) inline void MemoryManager::FreeInSlot(void* pMemory)
{
    FreeInSlotOf(pMemory, [this] { return this; });
}

// The program's manager is read only on the way to a rarer end, so the quick one keeps no register for it.
__attribute__((always_inline)) inline void MemoryManager::FreeInInstanceSlot(void* pMemory)
{
    FreeInSlotOf(pMemory, [] { return s_pInstance; });
}

void* VXmalloc(unsigned long size, const char* pFile, int line);
void* VXcalloc(unsigned long count, unsigned long size, const char* pFile, int line);
void* VXrealloc(void* pMemory, unsigned long size, const char* pFile, int line);
void  VXfree(void* pMemory);
int   VXSetMemoryInfo(const char* pFile, int line);

#include "Engine/Memory/AllocationScope.h"
