#include "Engine/Memory/MemoryManager.h"

#include "Engine/Core/Debug.h"
#include "Engine/Memory/HeapInline.h"
#include "Engine/Memory/MemoryReport.h"
#include "Engine/Core/Thread.h"
#include "Host/WiiSDK/OS.h"
#include "Host/WiiSDK/OSHost.h"

#include <new>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Host policy for threads the engine did not start (library workers of the GL driver, the sound
// library, the test runner's helpers): while such a thread has no heap on its stack (it never opened
// an AllocationScope, or closed all it opened) its allocations go to the C library through the
// "Host" heap, noted once in the log. It takes a thread slot only when it opens a scope. So
// console-sized heaps are never drained by library code, library threads raise no reports, and the
// 16 slots stay for the engine's threads, which keep the full behaviour: an empty stack is reported
// and served by "Overflow", a 17th thread is reported. Engine code that calls into such libraries
// may open a scope on GetHostHeap(). Blocks outside both arenas are the C library's and are freed
// there; over-aligned new also comes from it.

thread_local int t_MemoryReportDepth = 0;
// Inside TryRealloc: the chain past the requested heap is not walked, and nothing is reported.
thread_local int t_QuietExhaustion = 0;

namespace
{
const HeapDesc kBuiltInHeaps[2] = {
    {"Engine", 1, 0x700000, 32, AllocatorType_BestFit, {0, 0, 0, 5000, 0, 0, 0, 6500, 0, 0, 0, 400, 0, 0, 0, 1200}},
    {"Debug", 2, 0x3D00000, 32, AllocatorType_FirstFit, {0, 0, 0, 12000, 0, 0, 0, 6000, 0, 0, 0, 5000, 0, 0, 0, 650}},
};

// Until the heap table can be read from the disc, the fallback chain still needs its "Overflow".
const HeapDesc kDefaultTable[1] = {
    {"Overflow", 2, 0x2000000, 32, AllocatorType_FirstFit, {0}},
};

HeapTableReader s_HeapTableReader = nullptr;
std::atomic<uint32_t> s_NextSerial{1};

// Set once the thread's slot in the program's manager is given back: what the thread frees or
// allocates on its way out goes through the slotless list, never a slot another thread now owns.
thread_local bool t_SlotReleased = false;

// The program's manager is never destroyed: blocks are freed during exit after every destructor.
struct ManagerStorage
{
    alignas(MemoryManager) unsigned char bytes[sizeof(MemoryManager)];
};
ManagerStorage s_ManagerStorage;

const char* FileText(const char* pFile)
{
    return pFile != nullptr ? pFile : "(null)";
}
} // namespace

void HeapDesc::Clear(const char* pName)
{
    memset(this, 0, sizeof(*this));
    strncpy(m_Name, pName, sizeof(m_Name) - 1);
    m_AllocatorType = AllocatorType_FirstFit;
}

void HeapDesc::SetValue(const char* pValueName, long data, const char* pText)
{
    if (strcmp(pValueName, "Size") == 0)
        m_Size = (unsigned long)data;
    else if (strcmp(pValueName, "Alignment") == 0)
        m_Alignment = (unsigned int)data;
    else if (strcmp(pValueName, "Bank") == 0)
        m_Bank = (unsigned int)data;
    else if (strcmp(pValueName, "AllocatorType") == 0)
    {
        if (pText != nullptr && strcmp(pText, "BestFit") == 0)
            m_AllocatorType = AllocatorType_BestFit;
    }
    else if (strncmp(pValueName, "BlockAllocator", 14) == 0)
    {
        long blockSize = strtol(pValueName + 14, nullptr, 10);
        MEMORY_ASSERT(blockSize % 8 == 0 && blockSize > 0 && blockSize <= 128, "Invalid blockSize specified for BlockAllocator");
        if (blockSize % 8 == 0 && blockSize > 0 && blockSize <= 128)
            m_BlockCounts[blockSize / 8 - 1] = data > 0 ? (unsigned int)data : 0;
    }
}

MemoryManager* MemoryManager::ConstructInstance()
{
    // Constructed by the first allocation of the process, or by the first-priority initialiser below.
    static MemoryManager* s_pManager =
        new (s_ManagerStorage.bytes) MemoryManager(kBuiltInHeaps, 2, AllocSig_GetMaxSigs());
    s_pInstance = s_pManager;
    s_InstanceSerial = s_pManager->m_Serial;
    return s_pManager;
}

namespace
{
struct ConstructManagerFirst
{
    ConstructManagerFirst() { MemoryManager::Instance(); }
};
ConstructManagerFirst s_ConstructManagerFirst __attribute__((init_priority(101)));
} // namespace

MemoryManager::MemoryManager(const HeapDesc* pBuiltInHeaps, int builtInCount, uint32_t maxSigs)
    : m_Heaps_Count(0), m_pHeap_Engine(nullptr), m_pHeap_Debug(nullptr), m_pHeap_Overflow(nullptr),
      m_pHeap_Resident(nullptr), m_HeapStacks_Count(0), m_Counter_ReallocCount(0), m_Counter_HostAllocCount(0), m_AllocSig_NextAllocID(1),
      m_AllocSig_PoolSize(maxSigs), m_pAllocSig_Pool(nullptr), m_pAllocSig_FirstFree(nullptr), m_AllocSig_ListsLocked(0),
      m_AllocBreakpoints_AllocIDCount(0), m_AllocBreakpoints_AllocAddressCount(0), m_Serial(s_NextSerial.fetch_add(1)),
      m_Initialized(0), m_HostNoticePrinted(0)
{
    MemoryLockEnableReleaseByStore();
    for (HeapStack& stack : m_HeapStacks)
    {
        stack.m_ThreadID.store(0, std::memory_order_relaxed);
        stack.m_StackDepth = 0;
        memset(stack.m_pHeapStack, 0, sizeof(stack.m_pHeapStack));
        stack.m_RefusedPushes = 0;
    }
    m_HostHeap.CreateHost("Host", (char)HOST_HEAP_ID);

    m_MEM1Lo = (uintptr_t)OSGetMEM1ArenaLo();
    m_MEM1Hi = (uintptr_t)OSGetMEM1ArenaHi();
    m_MEM2Lo = (uintptr_t)OSGetMEM2ArenaLo();
    m_MEM2Hi = (uintptr_t)OSGetMEM2ArenaHi();
    m_MEM1Size = (uint32_t)(m_MEM1Hi - m_MEM1Lo);
    m_MEM2Size = (uint32_t)(m_MEM2Hi - m_MEM2Lo);
    if (m_MEM2Size > 0x4000000u)
        m_MEM2Size -= 0x4000000u;

    for (int i = 0; i < builtInCount && i < MAX_HEAPS; ++i)
        CreateHeap(pBuiltInHeaps[i]);
    m_pHeap_Engine = builtInCount > 0 ? &m_Heaps[0] : nullptr;
    m_pHeap_Debug = builtInCount > 1 ? &m_Heaps[1] : m_pHeap_Engine;

    AllocSig_Setup();
    if (m_pHeap_Engine != nullptr)
        PushHeap(m_pHeap_Engine);
}

MemoryManager::~MemoryManager()
{
    for (uint32_t i = m_Heaps_Count; i-- > 0;)
        m_Heaps[i].Unload();
    if (t_ThreadSlot.m_Serial == m_Serial)
        t_ThreadSlot.m_Serial = 0;
}

Heap* MemoryManager::CreateHeap(const HeapDesc& desc)
{
    MEMORY_ASSERT(m_Heaps_Count < MAX_HEAPS,
              "Did not have a free slot for heap %s, please change the MAX_HEAPS amount in MemoryManager", desc.m_Name);
    if (m_Heaps_Count >= MAX_HEAPS)
        return nullptr;
    Heap* pHeap = &m_Heaps[m_Heaps_Count];
    pHeap->Create(desc.m_Name, desc.m_Bank, desc.m_Size, desc.m_Alignment, desc.m_AllocatorType, (char)m_Heaps_Count);
    for (int i = 0; i < Heap::MAX_BLOCKALLOCATORS; ++i)
    {
        if (desc.m_BlockCounts[i] == 0)
            continue;
        if (m_Initialized)
            StatusPrintf(SU_Engine, SI_CriticalInfo, "     BlockAllocator Size: %d\tCount: %d\n", (i + 1) * 8,
                         (int)desc.m_BlockCounts[i]);
        pHeap->AddBlockAllocator((unsigned int)(i + 1) * 8, desc.m_BlockCounts[i]);
    }
    AddressRangeMap<MAX_HEAPS, 256>& map = m_HeapMaps[pHeap->GetBank() == 1 ? 0 : 1];
    map.Set((int)m_Heaps_Count, pHeap->GetRangeStart(), pHeap->GetRangeSize());
    map.Rebuild();
    ++m_Heaps_Count;
    return pHeap;
}

void MemoryManager::SetHeapTableReader(HeapTableReader reader)
{
    s_HeapTableReader = reader;
}

void MemoryManager::Initialize()
{
    StatusPrintf(SU_Engine, SI_CriticalInfo, "\n");
    StatusPrintf(SU_Engine, SI_CriticalInfo, "Total Memory Available:\n");
    StatusPrintf(SU_Engine, SI_CriticalInfo, "MEM1: %uMB (%uKB) (%uB)\n", m_MEM1Size >> 20, m_MEM1Size >> 10, m_MEM1Size);
    StatusPrintf(SU_Engine, SI_CriticalInfo, "MEM2: %uMB (%uKB) (%uB)\n", m_MEM2Size >> 20, m_MEM2Size >> 10, m_MEM2Size);
    StatusPrintf(SU_Engine, SI_CriticalInfo, "\n");

    static HeapDesc s_Table[MAX_HEAPS];
    int count = -1;
    if (s_HeapTableReader != nullptr)
    {
        count = s_HeapTableReader(s_Table, MAX_HEAPS);
        int result = count >= 0;
        MEMORY_ASSERT(result, "Unable to load Memory.registry");
    }
    if (count < 0)
    {
        StatusPrintf(SU_Engine, SI_Warning,
                     "MemoryManager: Memory.registry is not read; using the built-in heaps \"Engine\", \"Debug\" and \"Overflow\"\n");
        InitializeFromTable(kDefaultTable, 1);
    }
    else
    {
        InitializeFromTable(s_Table, count);
    }

    StatusPrintf(SU_Engine, SI_CriticalInfo, "MEM1 Remaining: %d\n",
                 (int)((char*)OSGetMEM1ArenaHi() - (char*)OSGetMEM1ArenaLo()));
    StatusPrintf(SU_Engine, SI_CriticalInfo, "MEM2 Remaining: %d\n",
                 (int)((char*)OSGetMEM2ArenaHi() - (char*)OSGetMEM2ArenaLo()));
    StatusPrintf(SU_Engine, SI_CriticalInfo, "\n\n");
}

void MemoryManager::InitializeFromTable(const HeapDesc* pHeaps, int count)
{
    // The table is fixed once made: a second start-up adds nothing.
    if (m_Initialized)
        return;
    m_Initialized = 1;
    for (int i = 0; i < count; ++i)
    {
        Heap* pHeap = CreateHeap(pHeaps[i]);
        if (pHeap != nullptr && strcmp(pHeap->GetName(), "Overflow") == 0)
            m_pHeap_Overflow = pHeap;
        if (pHeap != nullptr && strcmp(pHeap->GetName(), "Resident") == 0)
            m_pHeap_Resident = pHeap;
    }
}

// Gives a finished thread's slot in the program's manager back, so a program that starts threads
// all its life never runs out of slots. Armed on the slot's first claim; the manager is never
// destroyed, so it is still there when the thread ends.
struct StackSlotRelease
{
    uint32_t m_ThreadID = 0;

    ~StackSlotRelease()
    {
        if (m_ThreadID != 0)
            MemoryManager::Instance()->ReleaseStackOf(m_ThreadID);
    }
};

namespace
{
thread_local StackSlotRelease t_SlotRelease;
}

void MemoryManager::ReleaseStackOf(uint32_t threadID)
{
    MemoryScopeLock lock(m_Lock);
    t_SlotReleased = true;
    t_ThreadSlot.m_Serial = m_Serial;
    t_ThreadSlot.m_Slot = -1;
    t_ThreadSlot.m_pHeap = nullptr;
    t_ThreadSlot.m_pStack = nullptr;
    t_ThreadSlot.m_pList = nullptr;
    Heap::SelectCurrentCache(nullptr);
    uint32_t count = m_HeapStacks_Count.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < count; ++i)
    {
        HeapStack& stack = m_HeapStacks[i];
        if (stack.m_ThreadID.load(std::memory_order_relaxed) != threadID)
            continue;
        stack.m_StackDepth = 0;
        stack.m_RefusedPushes = 0;
        m_AllocSig_Lists[i].m_pUserData = nullptr;
        // Release: the next owner sees every record this thread linked into the slot's list.
        stack.m_ThreadID.store(0, std::memory_order_release);
        return;
    }
}

void MemoryManager::CacheSlot(int slot)
{
    HeapStack& stack = m_HeapStacks[slot];
    t_ThreadSlot.m_Serial = m_Serial;
    t_ThreadSlot.m_Slot = slot;
    t_ThreadSlot.m_pHeap = stack.m_StackDepth != 0 ? stack.m_pHeapStack[stack.m_StackDepth - 1] : nullptr;
    t_ThreadSlot.m_pStack = &stack;
    t_ThreadSlot.m_pList = &m_AllocSig_Lists[slot];
    Heap::SelectCurrentCache(t_ThreadSlot.m_pHeap);
}

int MemoryManager::FindStackIndex()
{
    if (t_ThreadSlot.m_Serial == m_Serial)
        return t_ThreadSlot.m_Slot;
    uint32_t id = Thread::GetCurrentThreadId();
    uint32_t count = m_HeapStacks_Count.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < count; ++i)
    {
        if (m_HeapStacks[i].m_ThreadID.load(std::memory_order_acquire) == id)
        {
            CacheSlot((int)i);
            return (int)i;
        }
    }
    return -1;
}

int MemoryManager::GetCurrentStackIndex()
{
    int index = FindStackIndex();
    if (index >= 0)
        return index;
    // Not Instance(): this may be the program's manager still being constructed.
    bool isProgramManager = (void*)this == (void*)s_ManagerStorage.bytes;
    if (isProgramManager && t_SlotReleased)
        return -1;
    uint32_t id = Thread::GetCurrentThreadId();
    int claimed = -1;
    {
        MemoryScopeLock lock(m_Lock);
        uint32_t count = m_HeapStacks_Count.load(std::memory_order_relaxed);
        for (uint32_t i = 0; i < count && claimed < 0; ++i)
            if (m_HeapStacks[i].m_ThreadID.load(std::memory_order_acquire) == 0)
                claimed = (int)i;
        if (claimed < 0 && count < MAX_THREAD_STACKS)
        {
            claimed = (int)count;
            m_HeapStacks_Count.store(count + 1, std::memory_order_release);
        }
        if (claimed >= 0)
        {
            HeapStack& stack = m_HeapStacks[claimed];
            stack.m_StackDepth = 0;
            stack.m_RefusedPushes = 0;
            stack.m_ThreadID.store(id, std::memory_order_release);
        }
    }
    MEMORY_ASSERT(claimed >= 0, "Too many threads are in use");
    if (claimed < 0)
    {
        m_Counter_RefusedThreads.fetch_add(1, std::memory_order_relaxed);
        return -1;
    }
    CacheSlot(claimed);
    // The main thread keeps its slot to the end: the program's last frees still find their heap.
    if (isProgramManager && !Thread::IsMainThread())
        t_SlotRelease.m_ThreadID = id;
    return claimed;
}

MemoryManager::HeapStack* MemoryManager::GetHeapStack()
{
    int index = GetCurrentStackIndex();
    return index >= 0 ? &m_HeapStacks[index] : nullptr;
}

void MemoryManager::PushHeapSlow(Heap* pHeap)
{
    int index = t_ThreadSlot.m_Serial == m_Serial ? t_ThreadSlot.m_Slot : -1;
    if (index < 0)
        index = GetCurrentStackIndex();
    if (index < 0)
        return;
    HeapStack* pHeapStack = &m_HeapStacks[index];
    if (pHeapStack->m_StackDepth >= HeapStack::MAX_DEPTH)
    {
        MEMORY_ASSERT(pHeapStack->m_StackDepth < HeapStack::MAX_DEPTH, "Memory Manager heap stack overflow");
        ++pHeapStack->m_RefusedPushes;
        return;
    }
    pHeapStack->m_pHeapStack[pHeapStack->m_StackDepth++] = pHeap;
    t_ThreadSlot.m_pHeap = pHeap;
    Heap::SelectCurrentCache(pHeap);
}

void MemoryManager::PopHeapSlow()
{
    int index = FindStackIndex();
    if (index < 0)
        return;
    HeapStack* pHeapStack = &m_HeapStacks[index];
    if (pHeapStack->m_RefusedPushes > 0)
    {
        --pHeapStack->m_RefusedPushes;
        return;
    }
    if (pHeapStack->m_StackDepth == 0)
    {
        MEMORY_ASSERT(pHeapStack->m_StackDepth > 0, "Memory manager heap stack underflow!");
        return;
    }
    uint32_t depth = --pHeapStack->m_StackDepth;
    t_ThreadSlot.m_pHeap = depth != 0 ? pHeapStack->m_pHeapStack[depth - 1] : nullptr;
    Heap::SelectCurrentCache(t_ThreadSlot.m_pHeap);
}

Heap* MemoryManager::GetFallbackHeap()
{
    return m_pHeap_Overflow != nullptr ? m_pHeap_Overflow : m_pHeap_Debug;
}

Heap* MemoryManager::GetCurrentHeap()
{
    int slot = -1;
    return CurrentHeapOf(&slot);
}

// The current heap and the calling thread's slot (-1 without one), found in one lookup.
Heap* MemoryManager::CurrentHeapOf(int* pSlot)
{
    int index = FindStackIndex();
    if (index < 0)
    {
        if (!OSHostIsProgramThread())
            return &m_HostHeap;
        index = GetCurrentStackIndex();
        if (index < 0)
            return GetFallbackHeap();
    }
    *pSlot = index;
    HeapStack& stack = m_HeapStacks[index];
    if (stack.m_StackDepth == 0 && !OSHostIsProgramThread())
        return &m_HostHeap;
    if (stack.m_StackDepth == 0)
    {
        if (t_MemoryReportDepth == 0)
            StatusPrintf(SU_Engine, SI_Error, "MemoryManager: thread %u allocates with an empty heap stack\n", stack.m_ThreadID.load(std::memory_order_relaxed));
        MEMORY_ASSERT(FALSE, "GetCurrentHeap() was called when no valid heap is set.\nThis occurs when an allocation does not occur within a valid AllocationScope.\n\nFix this immediately!\n\nThe allocation will be made from the Overflow heap.\n");
        return GetFallbackHeap();
    }
    return stack.m_pHeapStack[stack.m_StackDepth - 1];
}

namespace
{
// The heap a thread last found by name: scopes open by name on every call of many managers. The
// heap table only grows, so a hit whose name still matches is the first heap of that name while
// the table has the same count.
struct HeapNameMemo
{
    uint32_t    serial;
    uint32_t    count;
    const char* pName;
    Heap*       pHeap;
};
thread_local HeapNameMemo t_HeapNameMemo = {0, 0, nullptr, nullptr};
} // namespace

Heap* MemoryManager::GetHeap(const char* pName)
{
    if (pName == nullptr)
        return nullptr;
    HeapNameMemo& memo = t_HeapNameMemo;
    if (memo.pName == pName && memo.serial == m_Serial && memo.count == m_Heaps_Count &&
        strcmp(memo.pHeap->GetName(), pName) == 0)
        return memo.pHeap;
    for (uint32_t i = 0; i < m_Heaps_Count; ++i)
    {
        if (strcmp(m_Heaps[i].GetName(), pName) == 0)
        {
            memo.serial = m_Serial;
            memo.count = m_Heaps_Count;
            memo.pName = pName;
            memo.pHeap = &m_Heaps[i];
            return &m_Heaps[i];
        }
    }
    return nullptr;
}

int MemoryManager::IsInArena(const void* pMemory) const
{
    uintptr_t address = (uintptr_t)pMemory;
    return (address >= m_MEM1Lo && address < m_MEM1Hi) || (address >= m_MEM2Lo && address < m_MEM2Hi);
}

Heap* MemoryManager::GetHeap(void* pMemory)
{
    Heap* pHeap = FindHeap(pMemory);
    if (pHeap != nullptr)
        return pHeap;
    if (pMemory != nullptr && !IsInArena(pMemory))
        return &m_HostHeap;
    MEMORY_ASSERT(0, "Unable to find heap for memory block 0x%08lx", (unsigned long)(uintptr_t)pMemory);
    return nullptr;
}

void MemoryManager::CountHostAllocation()
{
    Count(m_Counter_HostAllocCount);
    if (m_HostNoticePrinted.load(std::memory_order_relaxed) == 0 && m_HostNoticePrinted.exchange(1) == 0)
        StatusPrintf(SU_Engine, SI_Info,
                     "MemoryManager: threads outside the engine allocate from the C library\n");
}

// The owner's own list, for a block of any kind: 0 when the list needs the full path.
int MemoryManager::AllocSig_RecordOwn(void* pMemory, Heap* pRequestedHeap, Heap* pActualHeap, unsigned long requestedSize,
                                      const char* pFile, int line, unsigned int actualSize, int poolIndex, int slot)
{
    if (slot < 0)
        return 0;
    AllocSig* pSig = AllocSig_LinkOwn<0>(pMemory, pRequestedHeap, pActualHeap, requestedSize, pFile, line, actualSize,
                                      &m_AllocSig_Lists[slot]);
    if (pSig == nullptr)
        return 0;
    int stored = poolIndex >= 0 ? pActualHeap->SetPoolUserData(pMemory, poolIndex, pSig)
                                : pActualHeap->SetOwnedAllocUserData(pMemory, pSig, poolIndex);
    if (!stored)
        AllocSig_Drop(pSig, slot);
    return 1;
}

void MemoryManager::AllocSig_RecordFull(void* pMemory, Heap* pRequestedHeap, Heap* pActualHeap, unsigned long requestedSize,
                                        const char* pFile, int line, unsigned int actualSize, int poolIndex, int slot)
{
    if (!AllocSig_RecordOwn(pMemory, pRequestedHeap, pActualHeap, requestedSize, pFile, line, actualSize, poolIndex, slot))
        AllocSig_Record(pMemory, pRequestedHeap, pActualHeap, requestedSize, pFile, line, actualSize, poolIndex, slot);
}

void* MemoryManager::AllocFromChain(Heap* pRequested, unsigned long size, const char* pFile, int line,
                                    Heap* pCustomOverflowHeap, int isRealloc)
{
    if (t_QuietExhaustion != 0)
        return nullptr;
    const char* pVerb = isRealloc ? "Realloc" : "Malloc";
    Heap* pLastAsked = pRequested;
    void* pMemory = nullptr;
    if (pCustomOverflowHeap != nullptr)
    {
        pMemory = pCustomOverflowHeap->Alloc(size);
        pLastAsked = pCustomOverflowHeap;
        if (pMemory != nullptr)
            return pMemory;
    }
    MEMORY_ASSERT(FALSE, "%s from '%s' heap failed.\n%s:%d\nSize Requested=%u,  Heap Used=%u,  Heap Free=%u).\nAttempting to allocate from 'Overflow' heap.",
              pVerb, pLastAsked->GetName(), FileText(pFile), line, (unsigned)size, pLastAsked->GetSizeUsed(), pLastAsked->GetSizeFree());

    Heap* pOverflow = m_pHeap_Overflow;
    if (pOverflow != nullptr)
    {
        pMemory = pOverflow->Alloc(size);
        if (pMemory != nullptr)
            return pMemory;
    }
    MEMORY_ASSERT(FALSE, "%s from 'Overflow' heap failed.  Size Requested=%u,  Heap Used=%u,  Heap Free=%u,  Requested Heap=%s).\nAttempting to allocate from 'Debug' heap.",
              pVerb, (unsigned)size, pOverflow != nullptr ? pOverflow->GetSizeUsed() : 0u,
              pOverflow != nullptr ? pOverflow->GetSizeFree() : 0u, pRequested->GetName());

    pMemory = m_pHeap_Debug->Alloc(size);
    if (pMemory != nullptr)
        return pMemory;
    // Out of memory is shown every time: Skip does not silence it.
    char message[512];
    snprintf(message, sizeof(message),
             "OUT OF MEMORY.\n%s from 'Debug' heap failed.  Size Requested=%u,  Heap Used=%u,  Heap Free=%u,  Requested Heap=%s).",
             pVerb, (unsigned)size, m_pHeap_Debug->GetSizeUsed(), m_pHeap_Debug->GetSizeFree(), pRequested->GetName());
    if (t_MemoryReportDepth == 0)
    {
        ++t_MemoryReportDepth;
        if (DebugAssertFailed(__LINE__, __FUNCTION__, __FILE__, isRealloc ? "0" : "pMemory", "%s", message) == AssertAction_Break)
            DebugBreakHere();
        --t_MemoryReportDepth;
    }
    return nullptr;
}

void* MemoryManager::Malloc(unsigned long size, const char* pFile, int line, Heap* pCustomOverflowHeap)
{
    return MallocInline(size, pFile, line, pCustomOverflowHeap);
}

// A pooled block whose record the quick path could not make: most often the counter is shared
// between threads, and the record is made the same way with a shared identifier.
void* MemoryManager::MallocPooledRecord(void* pMemory, unsigned long size, const char* pFile, int line, void** ppUserData)
{
    // The quick path's thread: it has its slot and a heap on its stack, whose cache served the size.
    Heap* pHeap = t_ThreadSlot.m_pHeap;
    int slot = t_ThreadSlot.m_Slot;
    uint32_t blockSize = pHeap->CachedBlockSize(size);
    AllocSigList* pList = &m_AllocSig_Lists[slot];
    if (AllocSig* pSig = AllocSig_LinkOwn<0>(pMemory, pHeap, pHeap, size, pFile, line, blockSize, pList))
        *ppUserData = pSig;
    else
        AllocSig_Record(pMemory, pHeap, pHeap, size, pFile, line, blockSize, Heap::kUnknownPool, slot);
    Count(pList->m_MallocCount);
    return pMemory;
}

void* MemoryManager::MallocFull(unsigned long size, const char* pFile, int line, Heap* pCustomOverflowHeap)
{
    ThreadSlot& thread = t_ThreadSlot;
    int slot;
    Heap* pRequested;
    if (thread.m_Serial == m_Serial && thread.m_pHeap != nullptr)
    {
        slot = thread.m_Slot;
        pRequested = thread.m_pHeap;
        if (size > Heap::MAX_BLOCKALLOCATORS * 8 && !pRequested->IsHost() && pCustomOverflowHeap == nullptr)
            return MallocGeneral(size, pFile, line, this);
    }
    else
    {
        slot = -1;
        pRequested = CurrentHeapOf(&slot);
    }
    if (pRequested->IsHost())
    {
        CountHostAllocation();
        return pRequested->Alloc(size);
    }
    unsigned int actualSize = 0;
    int poolIndex = -1;
    // Past the largest pool size only the free list can serve.
    void* pMemory = size > 128 ? pRequested->AllocSized(size, &actualSize, &poolIndex)
                               : pRequested->AllocCached(size, &actualSize, &poolIndex);
    if (pMemory == nullptr)
        return MallocFromChain(pRequested, size, pFile, line, pCustomOverflowHeap, slot);
    AllocSig_RecordFull(pMemory, pRequested, pRequested, size, pFile, line, actualSize, poolIndex, slot);
    Count(AllocSig_ListOf(slot)->m_MallocCount);
    return pMemory;
}

HEAP_FILL_DEFINITIONS((void* MemoryManager::MallocGeneral(unsigned long size, const char* pFile, int line, MemoryManager* pManager)),
                      (return MallocGeneralWithStep<kStep>(size, pFile, line, pManager);))

template <uint32_t kStep>
void* MemoryManager::MallocGeneralWithStep(unsigned long size, const char* pFile, int line, MemoryManager* pManager)
{
    ThreadSlot& thread = t_ThreadSlot;
    Heap* pHeap = thread.m_pHeap;
    if (__builtin_expect(pHeap == nullptr || pHeap->IsHost(), 0))
        return pManager->MallocFull(size, pFile, line, nullptr);
    Heap::GeneralBlock block = pHeap->AllocGeneralWithStep<kStep>(size);
    void* pMemory = block.m_pMemory;
    unsigned int actualSize = block.m_Size;
    if (__builtin_expect(pMemory == nullptr, 0))
        return pManager->MallocFromChain(pHeap, size, pFile, line, nullptr, thread.m_Slot);
    AllocSigList* pList = thread.m_pList;
    AllocSig* pSig = pManager->AllocSig_LinkOwn<0>(pMemory, pHeap, pHeap, size, pFile, line, actualSize, pList);
    if (__builtin_expect(pSig == nullptr, 0))
        return pManager->MallocGeneralRecord(pMemory, pHeap, size, pFile, line, actualSize);
    if (__builtin_expect(!pHeap->SetGeneralUserData(pMemory, pSig), 0))
        return pManager->MallocGeneralDrop(pMemory, pSig);
    Count(pList->m_MallocCount);
    return pMemory;
}

// A general block whose record the quick way could not make: the list's gate is closed, it has
// no free record, or the slot is to take the counter over.
void* MemoryManager::MallocGeneralRecord(void* pMemory, Heap* pHeap, unsigned long size, const char* pFile, int line,
                                         unsigned int actualSize)
{
    AllocSig_Record(pMemory, pHeap, pHeap, size, pFile, line, actualSize, -1, t_ThreadSlot.m_Slot);
    Count(t_ThreadSlot.m_pList->m_MallocCount);
    return pMemory;
}

// A general block that cannot point to its record: the record is taken back, the block stays.
void* MemoryManager::MallocGeneralDrop(void* pMemory, AllocSig* pSig)
{
    AllocSig_Drop(pSig, t_ThreadSlot.m_Slot);
    Count(t_ThreadSlot.m_pList->m_MallocCount);
    return pMemory;
}

// The requested heap could not serve: the rest of the chain, and the record of what it gave.
void* MemoryManager::MallocFromChain(Heap* pRequested, unsigned long size, const char* pFile, int line,
                                    Heap* pCustomOverflowHeap, int slot)
{
    void* pMemory = AllocFromChain(pRequested, size, pFile, line, pCustomOverflowHeap, 0);
    if (pMemory == nullptr)
        return nullptr;
    Heap* pActual = GetHeap(pMemory);
    AllocSig_RecordFull(pMemory, pRequested, pActual, size, pFile, line, pActual->GetAllocSize(pMemory), Heap::kUnknownPool,
                        slot);
    Count(AllocSig_ListOf(slot)->m_MallocCount);
    return pMemory;
}

void* MemoryManager::Calloc(unsigned long count, unsigned long size, const char* pFile, int line, Heap* pCustomOverflowHeap)
{
    int fits = size == 0 || count <= 0x7FFFFFFFul / size;
    MEMORY_ASSERT(fits, "Calloc of %lu x %lu bytes is too large", count, size);
    if (!fits)
        return nullptr;
    void* pMemory = Malloc(count * size, pFile, line, pCustomOverflowHeap);
    // Pool blocks come back with their old bytes.
    if (pMemory != nullptr)
        memset(pMemory, 0, count * size);
    return pMemory;
}

void* MemoryManager::Realloc(void* pMemory, unsigned long size, const char* pFile, int line, Heap* pCustomOverflowHeap)
{
    if (pMemory == nullptr)
        return Malloc(size, pFile, line, pCustomOverflowHeap);
    Heap* pRequested = GetHeap(pMemory);
    if (pRequested == nullptr)
        return nullptr;
    if (pRequested->IsHost())
    {
        CountHostAllocation();
        return pRequested->Realloc(pMemory, size);
    }
    // The old record is dropped only once the block has moved or grown: a failure keeps it.
    AllocSig* pOldSig = AllocSig_Find(pRequested, pMemory);
    Heap* pActual = pRequested;
    void* pNew = pRequested->Realloc(pMemory, size);
    if (pNew == nullptr)
    {
        pNew = AllocFromChain(pRequested, size, pFile, line, pCustomOverflowHeap, 1);
        if (pNew == nullptr)
            return nullptr;
        pActual = GetHeap(pNew);
        unsigned int oldSize = pRequested->GetAllocSize(pMemory);
        memcpy(pNew, pMemory, size < oldSize ? size : oldSize);
        pRequested->Free(pMemory);
    }
    if (pOldSig != nullptr)
        AllocSig_Check(pOldSig, pMemory, 1, FindStackIndex());
    AllocSig_Add(pNew, pRequested, pActual, size, pFile, line);
    Count(m_Counter_ReallocCount);
    return pNew;
}

void* MemoryManager::TryRealloc(void* pMemory, unsigned long size, const char* pFile, int line)
{
    ++t_QuietExhaustion;
    void* pResult = Realloc(pMemory, size, pFile, line, nullptr);
    --t_QuietExhaustion;
    return pResult;
}

// Most blocks are freed by the thread that made them while the same scope is open: the current
// heap's pools are asked first (FreeInline), which spares the search for the heap.
void MemoryManager::Free(void* pMemory)
{
    FreeInline(pMemory);
}

// A record of the caller's own list is released in line; any other goes through the checks.
// Tells whether a record was released.
__attribute__((always_inline)) inline bool MemoryManager::AllocSig_ReleaseFreed(AllocSig* pSig, void* pMemory, int slot)
{
    AllocSigList* pList = AllocSig_ListOf(slot);
    bool released = AllocSig_ReleaseOwn(pSig, pMemory, pList) || AllocSig_Check(pSig, pMemory, 1, slot) != nullptr;
    Count(pList->m_FreeCount);
    return released;
}

// A general block's record is read in the same locked step that frees the block and released
// after it.
__attribute__((always_inline)) inline void MemoryManager::FreeGeneralBlock(Heap* pHeap, void* pMemory, int slot)
{
    AllocSig_ReleaseFreed(static_cast<AllocSig*>(pHeap->FreeGeneralWithUserData(pMemory)), pMemory, slot);
}

void MemoryManager::FreeFull(void* pMemory)
{
    if (pMemory == nullptr)
        return;
    // FreeNotDirect placed the blocks of the thread's current heap: this one is another heap's,
    // or the thread has no heap on its stack.
    Heap* pHeap = FindHeap(pMemory);
    if (pHeap == nullptr)
    {
        pHeap = GetHeap(pMemory);
        if (pHeap != nullptr)
            pHeap->Free(pMemory);
        return;
    }
    int slot = FindStackIndex();
    if (const Heap::PoolRange* pRange = pHeap->FindPoolRange(pMemory))
        return FreePoolBlock(pHeap, pRange, pMemory, slot);
    FreeGeneralBlock(pHeap, pMemory, slot);
}

// A free of a block other than the thread's newest: a pool block of the current heap is placed
// through the direct table and its record released in line.
void MemoryManager::FreeOlder(void* pMemory)
{
    ThreadSlot& thread = t_ThreadSlot;
    Heap* pHeap = thread.m_pHeap;
    const Heap::PoolRange* pRange;
    uintptr_t sizeClass;
    // Pool ranges start and end on the alignment, so the address need not be rounded first.
    if ((pRange = pHeap->FindDirectPoolRange(pMemory, &sizeClass)) == nullptr)
        return FreeNotDirect(pMemory);
    AllocSigList* pList = thread.m_pList;
    void** ppUserData = &Heap::CachedBlockUserData(pRange, pMemory);
    if (__builtin_expect(!AllocSig_ReleaseOwn(static_cast<AllocSig*>(*ppUserData), pMemory, pList), 0))
        return FreePoolBlock(pHeap, pRange, pMemory, thread.m_Slot);
    Count(pList->m_FreeCount);
    // The record holds the address its block was given at: the block's start.
    pHeap->FreeRangeBlockToCache(pMemory, pRange, sizeClass, ppUserData);
}

// A free that the quick path could not place: a pool block of the current heap in a granule that
// the direct table does not answer for, or any other block.
void MemoryManager::FreeNotDirect(void* pMemory)
{
    if (t_ThreadSlot.m_Serial == m_Serial && t_ThreadSlot.m_pHeap != nullptr)
    {
        Heap* pHeap = t_ThreadSlot.m_pHeap;
        if (const Heap::PoolRange* pRange = pHeap->FindPoolRange(pMemory))
            return FreePoolBlock(pHeap, pRange, pMemory, t_ThreadSlot.m_Slot);
        // Heaps' ranges do not overlap: an address of the current heap that no pool holds is one
        // of its general blocks.
        if (pHeap->IsInRange(pMemory))
            return FreeGeneralBlock(pHeap, pMemory, t_ThreadSlot.m_Slot);
    }
    FreeFull(pMemory);
}

// The block is freed first, as on every general free: a block the heap refuses keeps its record.
// Only the owner links, releases or reuses a live record of its list, and every other thread that
// changes the list closes its gate until the owner has seen the change: while the gate is open and
// the record is still the newest, it is still the live record of the block.
HEAP_FILL_DEFINITIONS((void MemoryManager::FreeNewestGeneral(void* pMemory, AllocSig* pSig)),
                      (FreeNewestGeneralWithStep<kStep>(pMemory, pSig);))

template <uint32_t kStep>
void MemoryManager::FreeNewestGeneralWithStep(void* pMemory, AllocSig* pSig)
{
    Heap* pHeap = t_ThreadSlot.m_pHeap;
    if (__builtin_expect(pHeap->IsHost(), 0))
        return FreeNotDirect(pMemory);
    void* pUserData = pHeap->FreeGeneralWithStep<kStep>(pMemory);
    ThreadSlot& thread = t_ThreadSlot;
    AllocSigList* pList = thread.m_pList;
    // The quick free that leads here runs outside every section, and the heap's free has ended.
    pList->m_OwnerDepth.store(1, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (__builtin_expect((pList->m_Gate.load(std::memory_order_relaxed) & kGate_FreeMask) != 0 ||
                         pList->m_pFirstUsed != pSig || pUserData != pSig, 0))
    {
        pList->m_OwnerDepth.store(0, std::memory_order_release);
        AllocSig_ReleaseFreed(static_cast<AllocSig*>(pUserData), pMemory, thread.m_Slot);
        return;
    }
    AllocSig_ReleaseNewest(pSig, pList);
    Count(pList->m_FreeCount);
}

// A pool block's record is released before the block enters the thread's cache. A block whose
// entry names a record that is no longer its own was freed before (a block made while the records
// ran out has no entry): it is reported and stays out of the cache, which would give it out twice.
void MemoryManager::FreePoolBlock(Heap* pHeap, const Heap::PoolRange* pRange, void* pMemory, int slot)
{
    AllocSig* pSig = static_cast<AllocSig*>(pHeap->PoolBlockUserData(pRange, pMemory));
    if (!AllocSig_ReleaseFreed(pSig, pMemory, slot) && pSig != nullptr)
        return;
    pHeap->FreeRangeBlockToCache(Heap::PoolBlockStart(pRange, pMemory), pRange);
}

void MemoryManager::ResetHeap(Heap* pHeap)
{
    if (pHeap == nullptr || pHeap->IsHost())
        return;
    StatusPrintf(SU_Engine, SI_CriticalInfo, "\n----------------------------\n");
    StatusPrintf(SU_Engine, SI_CriticalInfo, "MemoryManager:  Reset Heap '%s'\n", pHeap->GetName());
    StatusPrintf(SU_Engine, SI_CriticalInfo, "   Existing Allocs:\n");
    int count = 0;
    Lock();
    AllocSig* pCursors[MAX_THREAD_STACKS + 1];
    for (int i = 0; i <= MAX_THREAD_STACKS; ++i)
        pCursors[i] = m_AllocSig_Lists[i].m_pFirstUsed;
    int list = 0;
    while (AllocSig* pSig = AllocSig_NewestOf(pCursors, &list))
    {
        pCursors[list] = pSig->m_pNext;
        // Released by another thread meanwhile: its owner has not unlinked it yet.
        if (__atomic_load_n(&pSig->m_AllocID, __ATOMIC_ACQUIRE) == 0 && __atomic_load_n(&pSig->m_RemoteRelease, __ATOMIC_RELAXED))
            continue;
        if (pSig->m_AllocID == 0)
        {
            Unlock();
            MEMORY_ASSERT(FALSE, "AllocSig is in use but does not have a valid AllocID.");
            Lock();
        }
        else if (pSig->m_pActualHeap == pHeap)
        {
            StatusPrintf(SU_Engine, SI_CriticalInfo, "      Address: 0x%08lx, File: %s, Line: %d, Size: %d\n",
                         (unsigned long)(uintptr_t)pSig->m_pMemory, FileText(pSig->m_pFile), pSig->m_Line,
                         (int)pSig->m_ActualSize);
            ++count;
            // The blocks vanish with the reset; their records would otherwise stay live for good.
            AllocSig_ReleaseLocked(pSig);
        }
    }
    Unlock();
    StatusPrintf(SU_Engine, SI_CriticalInfo, "   Existing Alloc Count: %d\n", count);
    pHeap->Reset();
    StatusPrintf(SU_Engine, SI_CriticalInfo, "----------------------------\n");
}

int MemoryManager::ValidateHeaps()
{
    for (uint32_t i = 0; i < m_Heaps_Count; ++i)
        if (!m_Heaps[i].Validate())
            return 0;
    return 1;
}

void MemoryManager::Counter_Reset()
{
    for (AllocSigList& list : m_AllocSig_Lists)
    {
        list.m_MallocCount.store(0, std::memory_order_relaxed);
        list.m_FreeCount.store(0, std::memory_order_relaxed);
    }
    m_Counter_ReallocCount.store(0, std::memory_order_relaxed);
}

unsigned int MemoryManager::Counter_GetMallocCount() const
{
    unsigned int count = 0;
    for (const AllocSigList& list : m_AllocSig_Lists)
        count += list.m_MallocCount.load(std::memory_order_relaxed);
    return count;
}

unsigned int MemoryManager::Counter_GetFreeCount() const
{
    unsigned int count = 0;
    for (const AllocSigList& list : m_AllocSig_Lists)
        count += list.m_FreeCount.load(std::memory_order_relaxed);
    return count;
}
