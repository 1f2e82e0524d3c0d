/*
 * Serves memory from one region carved off the MEM1 or MEM2 arena, as a chain of blocks with
 * headers, with small fixed-size pools allocated out of that same chain. A small request tries the
 * thread's cache, then the pool, then the bins of free general blocks; a free looks the address up
 * among the pools before it trusts a header. Create comes before AddBlockAllocator, and one
 * re-entrant lock guards chain, bins and pools. Reset rebuilds everything and raises the epoch in
 * m_CacheStamp, which tells threads that their cached blocks are stale. A host heap passes
 * requests to malloc and free.
 */
#include "Engine/Memory/Heap.h"

#include "Engine/Core/Debug.h"
#include "Engine/Memory/HeapInline.h"
#include "Engine/Memory/MemoryManager.h"
#include "Host/HostMemoryCheck.h"
#include "Host/WiiSDK/OS.h"

#include <malloc.h>
#include <stdlib.h>
#include <string.h>

using namespace HeapDetail;

namespace
{
// Size classes go in steps of 8 bytes, class = size / 8 - 1, so 8 is class 0 and 128 is class 15.
const uint32_t kMaxPooledSize = 128;

// The exchange succeeds only while the base is still zero, so the first heap created fixes it.
// Headers store distances from this base; moving it later would make the stored ones decode to
// other pointers.
void FixUserDataBase()
{
    intptr_t unset = 0;
    Heap::s_UserDataBase.compare_exchange_strong(unset, (intptr_t)OSGetMEM1ArenaHi(), std::memory_order_relaxed);
}

// Packs a pointer into the 32-bit user data word of a header as its signed distance from the base.
// Returns 0 and leaves *pEncoded unwritten when the pointer is too far away, so callers must test
// the result.
int EncodeUserData(void* pUserData, uint32_t* pEncoded)
{
    if (pUserData == nullptr)
    {
        *pEncoded = kNoUserData;
        return 1;
    }
    intptr_t distance = (intptr_t)pUserData - Heap::s_UserDataBase.load(std::memory_order_relaxed);
    // INT32_MIN is refused along with the distances that do not fit, so no real pointer encodes as
    // 0x80000000. A pointer 16 bytes below the base gives -16 and is stored as 0xFFFFFFF0.
    if (distance <= INT32_MIN || distance > INT32_MAX)
        return 0;
    *pEncoded = (uint32_t)(int32_t)distance;
    return 1;
}

// Starts at 1 because key 0 marks a heap that was never created and gets no thread caches.
std::atomic<uint32_t> s_NextCacheKey{1};
} // namespace

namespace
{
// Cache records come from a fixed table, so making one allocates nothing; past the table a thread
// works without a cache.
const uint32_t kCacheRecords = 256;
Heap::ThreadCache s_CacheRecords[kCacheRecords];
// Returned records, linked through the same m_pNext that chains caches on a heap; a record must be
// off its heap's list before it goes on this one.
Heap::ThreadCache* s_pFreeCacheRecords = nullptr;
// Counts the table entries handed out at least once. It does not go down: returned records are
// reused through the free list instead.
uint32_t s_CacheRecordsUsed = 0;
// Separate from the heaps' own locks because the table is shared by all heaps.
MemoryLock s_CacheRecordLock;

// Takes a returned record first, then the next unused entry, and gives null once all 256 are out.
// A reused record still has its last owner's contents, which MakeThreadCache clears.
Heap::ThreadCache* NewCacheRecord()
{
    MemoryScopeLock lock(s_CacheRecordLock);
    Heap::ThreadCache* pCache = s_pFreeCacheRecords;
    if (pCache != nullptr)
        s_pFreeCacheRecords = pCache->m_pNext;
    else if (s_CacheRecordsUsed < kCacheRecords)
        pCache = &s_CacheRecords[s_CacheRecordsUsed++];
    return pCache;
}

// Expects a record that FlushThreadCache has already unlinked: overwriting m_pNext on a record
// still in a heap's list would cut that list.
void DeleteCacheRecord(Heap::ThreadCache* pCache)
{
    MemoryScopeLock lock(s_CacheRecordLock);
    pCache->m_pNext = s_pFreeCacheRecords;
    s_pFreeCacheRecords = pCache;
}

// Its destructor runs at thread exit and gives the thread's cached blocks back to their pools,
// which would otherwise count them as allocated for good.
struct ThreadCacheExit
{
    // The value is not read. Writing it puts the thread's object to use, which is what gets its
    // destructor run at thread exit.
    int m_Armed = 0;
    ~ThreadCacheExit()
    {
        Heap::FlushThreadCaches();
        // Frees can still come from destructors that run later in this thread. Without this mark
        // they would build a new cache that nothing flushes.
        Heap::t_ThreadCaches.m_Closed = 1;
    }
};
thread_local ThreadCacheExit t_ThreadCacheExit;
} // namespace

// Until Create runs there is no region and no free block, and the zero stamp carries key 0, so no
// thread makes a cache for this heap.
Heap::Heap()
    : m_Size(0), m_UsableSize(0), m_Alignment(1), m_AllocatorType(AllocatorType_FirstFit), m_Bank(0),
      m_HeaderSizeWithAlignment(kHeaderSize), m_HeaderSpan(0), m_LargestRequest(0x7FFFFFFFu - 1), m_pHeader(nullptr), m_pRegion(nullptr), m_AlignmentShift(0), m_HeapID(0),
      m_IsHost(0), m_NextFreeOrder(1), m_SizeUsed(0), m_Untouched(0), m_Unfilled(0), m_PendingTail(kNoLink), m_PendingBin(0), m_PendingSize(0),
      m_BlockAllocators_NumActive(0),
      m_pThreadCaches(nullptr), m_CacheStamp(0)
{
    m_Name[0] = '\0';
    m_IdFill = FillStep{};
    ClearFreeBins();
    memset(m_BlockAllocators_Active, 0, sizeof(m_BlockAllocators_Active));
    memset(m_BlockAllocators_UserData, 0, sizeof(m_BlockAllocators_UserData));
    // Byte-wide entries of 0xFF read as -1, which means that the class has no active pool.
    memset(m_BlockAllocators_ActiveIndex, -1, sizeof(m_BlockAllocators_ActiveIndex));
    // MAX_BLOCKALLOCATORS is one past the last class and stands for "no pool serves this size".
    memset(m_SizeClassOf, MAX_BLOCKALLOCATORS, sizeof(m_SizeClassOf));
}

Heap::~Heap()
{
    DetachThreadCaches();
}

void Heap::Unload()
{
    // The banks are carved from the bottom up and never otherwise given back: a manager dropped
    // after the program's own (a tool's, a test's) returns its heaps, last carved first.
    if (m_pRegion == nullptr)
        return;
    // The range can go back only while it is the last one carved, that is while the arena's low
    // mark still equals its end. With A at 0x0000-0x1000 and B at 0x1000-0x3000, unloading B moves
    // the mark from 0x3000 to 0x1000, and then A qualifies too. In the other order A's range stays
    // taken.
    if (m_Bank == 1 && OSGetMEM1ArenaLo() == m_pRegion + m_Size)
        OSSetMEM1ArenaLo(m_pRegion);
    else if (m_Bank == 2 && OSGetMEM2ArenaLo() == m_pRegion + m_Size)
        OSSetMEM2ArenaLo(m_pRegion);
    // Cleared whether or not the arena took the range back, so a second call does nothing.
    m_pRegion = nullptr;
}

void Heap::CreateHost(const char* pName, char heapID)
{
    // strncpy writes no terminator when the name fills the limit, hence the explicit zero in the
    // last place.
    strncpy(m_Name, pName, MAX_NAME - 1);
    m_Name[MAX_NAME - 1] = '\0';
    m_HeapID = heapID;
    m_IdFill = FillStep{} + (unsigned char)heapID;
    m_IsHost = 1;
    // No block: a general allocation finds none, a general free no header.
    m_HeaderSpan = 0;
    ClearFreeBins();
}

// Takes the region from bank 1 if asked and if it fits, otherwise from bank 2, then lays it out as
// one free block with no pools. A size that bank 2 cannot hold either leaves an empty heap whose
// general allocations find nothing.
void Heap::Create(const char* pName, unsigned int bank, unsigned long size, unsigned int alignment,
                  AllocatorType allocatorType, char heapID)
{
    // Caches left from an earlier use of this object hold blocks of the old region, so they are
    // cut loose before anything changes.
    DetachThreadCaches();
    FixUserDataBase();
    strncpy(m_Name, pName, MAX_NAME - 1);
    m_Name[MAX_NAME - 1] = '\0';
    // Offsets and the size word are 31 bits wide; an alignment must be a power of two.
    VX_ASSERT(alignment != 0 && (alignment & (alignment - 1)) == 0, "Heap %s has an invalid alignment %u", pName, alignment);
    if (alignment == 0 || (alignment & (alignment - 1)) != 0)
        alignment = 32;
    VX_ASSERT(size <= 0x7FFFFFFFul, "Heap %s cannot be allocated, requested size: %lu", pName, size);
    if (size > 0x7FFFFFFFul)
        size = 0;
    m_Alignment = alignment;
    // Leaves room for rounding a request up within 31 bits: with alignment 32 the limit is
    // 0x7FFFFFDF, which rounds up to 0x7FFFFFE0.
    m_LargestRequest = 0x7FFFFFFFu - alignment;
    m_AlignmentShift = (uint32_t)__builtin_ctz(alignment);
    m_AllocatorType = allocatorType;
    m_Size = (uint32_t)size;

    unsigned char* pRegion = nullptr;
    if (bank == 1)
    {
        unsigned char* pLo = static_cast<unsigned char*>(OSGetMEM1ArenaLo());
        unsigned char* pHi = static_cast<unsigned char*>(OSGetMEM1ArenaHi());
        if (size <= (size_t)(pHi - pLo))
        {
            pRegion = pLo;
            OSSetMEM1ArenaLo(pLo + size);
            m_Bank = 1;
        }
        else
        {
            StatusPrintf(SU_Engine, SI_Error, "Heap %s has to default to Bank 2, needs an extra: %d Bytes\n", m_Name,
                         (int)(size - (size_t)(pHi - pLo)));
        }
    }
    // Reached for bank 2, and for bank 1 when its arena had too little room left.
    if (pRegion == nullptr)
    {
        unsigned char* pStart = static_cast<unsigned char*>(OSGetMEM2ArenaLo());
        unsigned char* pEnd = static_cast<unsigned char*>(OSGetMEM2ArenaHi());
        VX_ASSERT(m_Size <= (size_t)pEnd - (size_t)pStart, "Heap %s cannot be allocated, requested size: %u", pName, m_Size);
        // Past the check the heap stays empty rather than reaching beyond the arena.
        if (m_Size > (size_t)pEnd - (size_t)pStart)
            m_Size = 0;
        pRegion = pStart;
        OSSetMEM2ArenaLo(pStart + m_Size);
        m_Bank = 2;
    }

    m_pRegion = pRegion;
    // Rounding the header area up keeps the data behind an aligned header aligned as well.
    m_HeaderSizeWithAlignment = RoundUp(kHeaderSize, m_Alignment);
    // The arena mark need not be aligned. With a region at 0x1010 of 0x1000 bytes and alignment
    // 32, the first header goes to 0x1020, the lead is 16, and the usable size is 0xFF0 rounded
    // down to 0xFE0. Sizes that start from m_Size count the lost bytes as used.
    unsigned char* pFirst = (unsigned char*)(((uintptr_t)pRegion + m_Alignment - 1) & ~(uintptr_t)(m_Alignment - 1));
    uint32_t lead = (uint32_t)(pFirst - pRegion);
    m_UsableSize = m_Size > lead ? ((m_Size - lead) & ~(m_Alignment - 1)) : 0;
    m_HeapID = heapID;
    m_IdFill = FillStep{} + (unsigned char)heapID;
    // The upper half of the stamp is the reset epoch and is kept; the lower half gets a new key. A
    // cache made under the old key no longer matches, so GetThreadCache replaces it.
    uint64_t epoch = m_CacheStamp.load(std::memory_order_relaxed) >> 32 << 32;
    m_CacheStamp.store(epoch | s_NextCacheKey.fetch_add(1), std::memory_order_relaxed);
    m_pHeader = reinterpret_cast<Header*>(pFirst);
    // A region that cannot hold one header and some data is treated as empty, which also keeps the
    // subtraction for m_HeaderSpan from wrapping.
    if (m_UsableSize <= m_HeaderSizeWithAlignment)
        m_UsableSize = 0;
    m_HeaderSpan = m_UsableSize != 0 ? m_UsableSize - m_HeaderSizeWithAlignment : 0;
    MakeSingleFreeBlock(1);

    StatusPrintf(SU_Engine, SI_CriticalInfo, "Memory:  Creating Heap %s [%s][Bank %d][ID %d]\n", m_Name,
                 m_AllocatorType == AllocatorType_BestFit ? "BestFit" : "FirstFit", (int)m_Bank, (int)m_HeapID);

    m_BlockAllocators_NumActive = 0;
    memset(m_BlockAllocators_Active, 0, sizeof(m_BlockAllocators_Active));
    memset(m_BlockAllocators_UserData, 0, sizeof(m_BlockAllocators_UserData));
    memset(m_BlockAllocators_ActiveIndex, -1, sizeof(m_BlockAllocators_ActiveIndex));
    UpdatePoolSpan();
}

// Turns the usable region into one free block that has no neighbours. freshRegion is 1 for memory
// just taken from the arena and 0 on a reset, where earlier blocks have left data behind.
void Heap::MakeSingleFreeBlock(int freshRegion)
{
    m_SizeUsed = 0;
    ClearFreeBins();
    m_NextFreeOrder = 1;
    if (m_UsableSize == 0)
    {
        m_Untouched = m_Unfilled = 0;
        return;
    }
    // After a reset this memory may still be marked as free from earlier blocks, so it is made
    // usable before the header is written.
    HostMarkMemoryUsable(m_pHeader, m_UsableSize);
    Header* pHeader = m_pHeader;
    pHeader->m_Padding_Leading = kGuard;
    pHeader->m_PrevHeader = kNoLink;
    pHeader->m_NextHeader = kNoLink;
    pHeader->m_PrevFree = kNoLink;
    pHeader->m_NextFree = kNoLink;
    pHeader->m_InUseAndSize = m_UsableSize - m_HeaderSizeWithAlignment;
    pHeader->m_Padding_Trailing = kGuard;
    // While a block is free its user data word holds its place in the free order; the pointer
    // meaning returns once it is allocated.
    pHeader->m_UserData = NewFreeOrder();
    LinkFree(pHeader, BinOf(pHeader->GetSize()), 1);
    // The block's data is the id byte's in meaning, but nothing is written: blocks fill it, or clear
    // it for a caller, only as they reach it, so a reset costs nothing and pages that no block ever
    // used stay untouched. Arena memory starts as zero bytes, and a given-back region is zero again.
    if (freshRegion)
        m_Untouched = m_HeaderSizeWithAlignment;
    // A reset lowers this mark but not m_Untouched. Bytes past m_Unfilled stand for the ID fill,
    // while m_Untouched still tells how far old data reaches and so how much must be cleared for a
    // caller.
    m_Unfilled = m_HeaderSizeWithAlignment;
    // Only the data is marked free; the header must stay accessible because the chain and the bins
    // are read through it.
    HostMarkMemoryFree(DataOf(pHeader), pHeader->GetSize());
}

// Adds one pool per size class, with its storage taken from this heap as ordinary allocations. A
// pool of 100 blocks of 32 bytes asks for 101 * 32 = 3232 bytes, a stack of 101 pointers, and a
// user data table of 100 pointers.
void Heap::AddBlockAllocator(unsigned int blockSize, unsigned int blockCount)
{
    VX_ASSERT(m_BlockAllocators_NumActive < MAX_BLOCKALLOCATORS, "Too many BlockAllocators already created.");
    VX_ASSERT(blockSize % 8 == 0 && blockSize <= 128, "Invalid blockSize specified for BlockAllocator.");
    VX_ASSERT(m_Alignment % 8 == 0, "BlockAllocators only work on heaps that are 8-byte aligned or greater.");
    VX_ASSERT(blockSize % m_Alignment == 0, "BlockAllocators must be created in a multiple of the Heap's alignment.");
    // A size of no class, or a pool beyond the table, would write outside it.
    if (m_BlockAllocators_NumActive >= MAX_BLOCKALLOCATORS || blockSize == 0 || blockSize % 8 != 0 || blockSize > 128)
        return;
    BlockAllocator* pPool = &m_BlockAllocators_Available[blockSize / 8 - 1];
    // Initialising the class's pool again would lose the blocks it has out: the first one stays.
    VX_ASSERT(m_BlockAllocators_ActiveIndex[blockSize / 8 - 1] < 0,
              "Heap %s already has a BlockAllocator of %u bytes; the first one is kept.", m_Name, blockSize);
    for (int i = 0; i < m_BlockAllocators_NumActive; ++i)
        if (m_BlockAllocators_Active[i] == pPool)
            return;
    int index = m_BlockAllocators_NumActive;
    pPool->Initialize(blockSize, blockCount, m_Alignment);
    pPool->AllocBlockData(&Heap::HeapBlockAllocatorAlloc, this);
    MarkPoolFree(pPool);
    m_BlockAllocators_Active[index] = pPool;
    // At least one entry is requested, so a pool of zero blocks does not ask for an empty table.
    void** pUserData = static_cast<void**>(Alloc(sizeof(void*) * (blockCount != 0 ? blockCount : 1)));
    if (pUserData != nullptr)
        memset(pUserData, 0, sizeof(void*) * blockCount);
    // May be null when the heap is full: the pool still serves blocks, but SetOwnedAllocUserData
    // then returns 0 for them.
    m_BlockAllocators_UserData[index] = pUserData;
    m_BlockAllocators_NumActive = index + 1;
    m_BlockAllocators_ActiveIndex[blockSize / 8 - 1] = (int8_t)index;
    // Comes last because it reads the active list, the index table and the user data pointer set
    // just above.
    UpdatePoolSpan();
}

// Called whenever a pool gains or loses its region.
void Heap::UpdatePoolSpan()
{
    // Everything is rebuilt from the active list, so a pool that lost its region disappears from
    // the lookups without a removal step.
    m_PoolMap.Clear();
    memset(m_PoolRanges, 0, sizeof(m_PoolRanges));
    memset(m_ClassRanges, 0, sizeof(m_ClassRanges));
    for (int i = 0; i < m_BlockAllocators_NumActive; ++i)
    {
        const BlockAllocator* pPool = m_BlockAllocators_Active[i];
        PoolRange& range = m_PoolRanges[i];
        range.m_BlockSize = pPool->GetBlockSize();
        range.m_SizeClass = pPool->GetBlockSize() / 8 - 1;
        range.m_PoolIndex = (uint32_t)i;
        range.m_AlignmentBits = m_Alignment - 1;
        range.m_Reciprocal = pPool->GetBlockSizeReciprocal();
        range.m_pUserData = m_BlockAllocators_UserData[i];
        // The same bounds as the pool's own range check: block 0 is not in it, nor is a pool that
        // holds no data or got only part of it.
        uintptr_t start = (uintptr_t)pPool->GetBlockData() + pPool->GetBlockSize();
        // A skipped pool keeps a start and size of zero and is not entered in the map, so no
        // address resolves to it.
        if (pPool->GetBlockData() == nullptr || !pPool->IsInRange((const void*)start))
            continue;
        range.m_Start = start;
        // GetBlockCount leaves out the reserved block 0, as the start does. For 100 blocks of 32
        // bytes at 0x8000 the range starts at 0x8020, is 0xC80 bytes long and ends at 0x8CA0.
        range.m_Size = (uintptr_t)pPool->GetBlockSize() * pPool->GetBlockCount();
        // The quick free reads the user data of a direct range's blocks without further tests.
        int direct = range.m_pUserData != nullptr && range.m_Reciprocal != 0 && range.m_SizeClass < MAX_BLOCKALLOCATORS;
        // Entries are shifted by one so that index 0 stays an all-zero range; the map gives that
        // index to pools that are not direct.
        if (direct)
            m_ClassRanges[range.m_SizeClass + 1] = range;
        m_PoolMap.Set(i, start, range.m_Size, direct ? (uint8_t)(range.m_SizeClass + 1) : 0);
    }
    m_PoolMap.Rebuild();
    // Requests of up to 128 bytes, by eighths: the pool that serves each after rounding.
    m_SizeClassOf[0] = MAX_BLOCKALLOCATORS;
    for (uint32_t n = 1; n <= MAX_BLOCKALLOCATORS; ++n)
    {
        // With alignment 32, 8 bytes (n = 1) round to 32 and use class 3, and 40 bytes (n = 5)
        // round to 64 and use class 7. With alignment 256 each size rounds past 128, and the size
        // test must come first in the condition because the class would lie beyond the index
        // table.
        uint32_t rounded = RoundUp(n * 8, m_Alignment);
        uint32_t sizeClass = (rounded + 7) / 8 - 1;
        m_SizeClassOf[n] = rounded <= kMaxPooledSize && m_BlockAllocators_ActiveIndex[sizeClass] >= 0 ? (uint8_t)sizeClass : (uint8_t)MAX_BLOCKALLOCATORS;
    }
}

// The pool passes the heap back as pAllocData, which is how its storage comes out of the heap that
// owns it.
void* Heap::HeapBlockAllocatorAlloc(unsigned long size, void* pAllocData)
{
    return static_cast<Heap*>(pAllocData)->Alloc(size);
}

void Heap::HeapBlockAllocatorFree(void* pMemory, void* pAllocData)
{
    static_cast<Heap*>(pAllocData)->Free(pMemory);
}

// The path that bypasses the thread caches: pool first, then the general bins. Both output
// pointers may be null. The reported size is what the block can hold, which may exceed the
// request, and the pool index is -1 unless a pool served it.
void* Heap::AllocSized(unsigned long size, unsigned int* pActualSize, int* pPoolIndex)
{
    if (pPoolIndex != nullptr)
        *pPoolIndex = -1;
    if (m_IsHost)
    {
        // malloc(0) may return null, which callers would take for exhaustion, so one byte is
        // requested instead.
        void* pHostBlock = malloc(size != 0 ? size : 1);
        if (pActualSize != nullptr)
            *pActualSize = pHostBlock != nullptr ? (unsigned int)malloc_usable_size(pHostBlock) : 0;
        return pHostBlock;
    }
    auto allocGeneral = [&] {
        GeneralBlock block = AllocGeneral(size);
        if (pActualSize != nullptr)
            *pActualSize = block.m_Size;
        return block.m_pMemory;
    };
    // The subtraction is unsigned: size 0 wraps to the largest value and takes the general path,
    // while 1 to 128 pass.
    if (size - 1 < kMaxPooledSize)
    {
        // The lock stays held from the pool's answer to the free list's.
        MemoryScopeLock lock(m_Lock);
        uint32_t rounded = RoundUp((uint32_t)size, m_Alignment);
        // Rounding can push a small request over the limit, for example 100 bytes at alignment
        // 256, and its class would lie outside the pool table.
        if (rounded <= kMaxPooledSize)
        {
            // A pool block comes back as it was left: neither cleared nor counted.
            uint32_t sizeClass = (rounded + 7) / 8 - 1;
            BlockAllocator& pool = m_BlockAllocators_Available[sizeClass];
            // A class without a pool needs no test of its own: its BlockAllocator has a block
            // count of 1 and no free slot, so it returns null just as a used-up pool does.
            void* pBlock = pool.AllocBlock();
            if (pBlock != nullptr)
            {
                HostMarkMemoryUsable(pBlock, pool.GetBlockSize());
                if (pActualSize != nullptr)
                    *pActualSize = pool.GetBlockSize();
                if (pPoolIndex != nullptr)
                    *pPoolIndex = m_BlockAllocators_ActiveIndex[sizeClass];
                return pBlock;
            }
        }
        return allocGeneral();
    }
    return allocGeneral();
}

HEAP_FILL_DEFINITIONS((Heap::GeneralBlock Heap::AllocGeneral(unsigned long size)), (return AllocGeneralWithStep<kStep>(size);))

// The newest block that fits. pBin: the bin it was found in.
Heap::Header* Heap::FindFirstFit(uint32_t size, uint32_t* pBin) const
{
    uint32_t bin = BinOf(size);
    Header* pFound = nullptr;
    // Every block of the request's exact bin and of later bins fits: each bin's first is its newest.
    for (uint32_t full = NextFullBin(bin >= kExactBins ? bin + 1 : bin); full < kFreeBins; full = NextFullBin(full + 1))
    {
        Header* pFirst = HeaderAtLink(m_FreeBins[full]);
        if (pFound == nullptr || pFirst->m_UserData > pFound->m_UserData)
        {
            pFound = pFirst;
            *pBin = full;
        }
    }
    // A bin past the exact ones mixes sizes, so its blocks must be tested one by one. The search
    // above skipped it and looked only at later bins.
    if (bin >= kExactBins)
    {
        // The list runs from newest to oldest, so the first block that fits is the newest in this
        // bin. Say the later bins offered order 40: with orders 70 (too small) and 50 (fits) here,
        // 50 wins; with 70 (too small) and 30, the walk stops at 30 and 40 is returned.
        for (uint32_t at = m_FreeBins[bin]; at != kNoLink;)
        {
            Header* pAt = HeaderAtLink(at);
            if (pFound != nullptr && pAt->m_UserData < pFound->m_UserData)
                break;
            if (pAt->GetSize() >= size)
            {
                *pBin = bin;
                return pAt;
            }
            at = pAt->m_NextFree;
        }
    }
    return pFound;
}

// Cuts the part a block does not need into a free block of its own. The caller corrects m_SizeUsed
// and must read the size again, because a small excess stays in the block.
void Heap::TruncateExcessMemory(Header* pHeader, uint32_t sizeNeeded)
{
    HEAP_CHECK(pHeader->GetSize() >= sizeNeeded, "Header too small to be truncated");
    // The excess must exceed a header area, or the tail would have no data. With a 32-byte area,
    // cutting 256 to 192 leaves a tail with 32 data bytes, while cutting to 224 leaves only 32 in
    // all, so the block stays at 256.
    if (pHeader->GetSize() < sizeNeeded || pHeader->GetSize() - sizeNeeded <= m_HeaderSizeWithAlignment)
        return;
    Header* pTail = SplitBlock(pHeader, pHeader->GetSize(), sizeNeeded, FreeLinks(kNoLink, kNoLink), kNoUserData);
    pHeader->SetSize(sizeNeeded);
    // The tail's header has just been written, so both marks must lie beyond it. Otherwise a later
    // allocation could take those bytes for untouched zeros.
    Touch(reinterpret_cast<unsigned char*>(pTail) + m_HeaderSizeWithAlignment);
    AddToFreeList(pTail, pTail->GetSize());
}

// The tail of the last split leaves its block's place for the bin of its own size, where it belongs.
void Heap::FilePendingTail()
{
    // Callers make sure that a tail is pending; there is no test for kNoLink here.
    Header* pTail = HeaderAtLink(m_PendingTail);
    uint32_t bin = m_PendingBin;
    m_PendingTail = kNoLink;
    uint32_t tailBin = BinOf(pTail->GetSize());
    // If the tail still belongs in this bin and sorts correctly between its neighbours, it can
    // stay, which saves the unlink and relink.
    if (tailBin == bin && BelongsBetween(pTail->GetSize(), pTail->m_PrevFree, pTail->m_NextFree, bin))
        return;
    RemoveFromBin(pTail, bin);
    LinkFree(pTail, tailBin, 1);
}

// The same for a block that does not go first: after the last block that comes before it.
void Heap::LinkFreeInOrder(Header* pHeader, uint32_t bin)
{
    int sizeOrdered = IsSizeOrderedBin(bin);
    // Relies on the bin holding at least one block that sorts before pHeader: the first entry is
    // read without a test and is not replaced as the head.
    Header* pPrevious = HeaderAtLink(m_FreeBins[bin]);
    while (pPrevious->m_NextFree != kNoLink && !ComesBefore(pHeader, HeaderAtLink(pPrevious->m_NextFree), sizeOrdered))
        pPrevious = HeaderAtLink(pPrevious->m_NextFree);
    uint32_t offset = OffsetOf(pHeader);
    uint32_t next = pPrevious->m_NextFree;
    pHeader->m_PrevFree = OffsetOf(pPrevious);
    pHeader->m_NextFree = next;
    if (next != kNoLink)
        HeaderAtLink(next)->m_PrevFree = offset;
    pPrevious->m_NextFree = offset;
}

void Heap::ClearFreeBins()
{
    // Bytes of 0xFF give each bin the link 0xFFFFFFFF, the end-of-list value, and the zeroed map
    // agrees that no bin holds a block.
    memset(m_FreeBins, 0xFF, sizeof(m_FreeBins));
    memset(m_FreeBinMap, 0, sizeof(m_FreeBinMap));
    m_FreeBinWords = 0;
    m_PendingTail = kNoLink;
    m_FitHintLow = 0;
    m_FitHintSpan = 0;
    // kFreeBins is one past the last bin, so the hint names no bin.
    m_FitHintBin = kFreeBins;
}

// The free order's count is about to wrap: the free blocks are numbered again from 1 in the order
// they had, and the bins built again.
void Heap::RenumberFreeOrder()
{
    if (m_PendingTail != kNoLink)
        FilePendingTail();
    uint32_t list = kNoLink;
    uint32_t count = 0;
    for (uint32_t bin = NextFullBin(0); bin < kFreeBins; bin = NextFullBin(bin + 1))
    {
        for (uint32_t at = m_FreeBins[bin]; at != kNoLink;)
        {
            Header* pAt = HeaderAtLink(at);
            // Read first, because the same link is then reused to chain the blocks of all bins
            // into one list.
            uint32_t next = pAt->m_NextFree;
            pAt->m_NextFree = list;
            list = at;
            ++count;
            at = next;
        }
    }
    ClearFreeBins();
    list = SortByFreeOrder(list, count);
    // The list is oldest first and each block goes to its bin with the next number, so relative
    // age survives. Blocks with orders 7, 900 and 4000 become 1, 2 and 3, and the next block freed
    // gets 4.
    m_NextFreeOrder = 1;
    while (list != kNoLink)
    {
        Header* pAt = HeaderAtLink(list);
        // LinkFree rewrites m_NextFree, so the rest of the list has to be picked up before it
        // runs.
        list = pAt->m_NextFree;
        pAt->m_UserData = m_NextFreeOrder++;
        LinkFree(pAt, BinOf(pAt->GetSize()), 1);
    }
}

// Sorts `count` blocks linked through their next free links, oldest first (a merge sort: no
// memory beyond the links, and a depth of at most 31).
uint32_t Heap::SortByFreeOrder(uint32_t list, uint32_t count)
{
    if (count < 2)
        return list;
    // Finds the last block of the first half and cuts the list there: of 5 blocks the first 2 go
    // to one half and 3 to the other. The count must match the list's length, as the walk does not
    // look for its end.
    uint32_t lastOfFirst = list;
    for (uint32_t i = 1; i < count / 2; ++i)
        lastOfFirst = HeaderAtLink(lastOfFirst)->m_NextFree;
    uint32_t second = HeaderAtLink(lastOfFirst)->m_NextFree;
    HeaderAtLink(lastOfFirst)->m_NextFree = kNoLink;
    uint32_t first = SortByFreeOrder(list, count / 2);
    second = SortByFreeOrder(second, count - count / 2);
    uint32_t merged = kNoLink;
    // Points at the link that receives the next block, first the result itself and then the last
    // taken block's m_NextFree, so the empty list needs no special case.
    uint32_t* pTail = &merged;
    while (first != kNoLink && second != kNoLink)
    {
        // A reference to whichever head is older, so storing through it below advances that half
        // and leaves the other alone.
        uint32_t& taken = HeaderAtLink(first)->m_UserData <= HeaderAtLink(second)->m_UserData ? first : second;
        *pTail = taken;
        pTail = &HeaderAtLink(taken)->m_NextFree;
        taken = *pTail;
    }
    *pTail = first != kNoLink ? first : second;
    return merged;
}

// Moves the counter forward only. Lowering it could give new blocks numbers below those of blocks
// already free, and their order would be wrong.
void Heap::SetFreeOrderNearWrapForTest(uint32_t remaining)
{
    MemoryScopeLock lock(m_Lock);
    if (m_NextFreeOrder < kNoLink - remaining)
        m_NextFreeOrder = kNoLink - remaining;
}

void Heap::MarkPoolFree(BlockAllocator* pPool)
{
    // The extra block is the reserved one at the start of the data, which is not handed out and
    // stays marked free.
    if (pPool->GetBlockData() != nullptr)
        HostMarkMemoryFree(pPool->GetBlockData(), (size_t)pPool->GetBlockSize() * (pPool->GetBlockCount() + 1));
}

// Tells how many leading bytes of a range lie below the given mark. With a mark of 1000, a range
// of 200 bytes starting at 900 has 100, one starting at 100 has all 200, and one starting at 1000
// has none.
uint32_t Heap::TouchedBytes(unsigned char* pData, uint32_t size, uint32_t untouched) const
{
    uint32_t start = (uint32_t)(pData - reinterpret_cast<unsigned char*>(m_pHeader));
    if (start >= untouched)
        return 0;
    return untouched - start < size ? untouched - start : size;
}

// Raises both marks to the end of a written area. Neither goes down here, so calls may come in any
// order of address.
void Heap::Touch(unsigned char* pEnd)
{
    uint32_t end = (uint32_t)(pEnd - reinterpret_cast<unsigned char*>(m_pHeader));
    if (end > m_Untouched)
        m_Untouched = end;
    if (end > m_Unfilled)
        m_Unfilled = end;
}

// Free memory is poisoned in the sanitizer build: the copy reads it as the heap's owner may.
__attribute__((no_sanitize("address"))) int Heap::ReadBytes(const void* pMemory, uint32_t size, void* pOut)
{
    // The size is tested against the region first, so that the subtraction at the end cannot wrap;
    // that last test then makes the whole read fit, not just its first byte.
    if (m_IsHost || size > m_UsableSize || !IsInRange(pMemory) || (uintptr_t)pMemory - (uintptr_t)m_pHeader > m_UsableSize - size)
        return 0;
    MemoryScopeLock lock(m_Lock);
    const unsigned char* pFrom = static_cast<const unsigned char*>(pMemory);
    unsigned char* pTo = static_cast<unsigned char*>(pOut);
    uint32_t start = (uint32_t)(pFrom - reinterpret_cast<const unsigned char*>(m_pHeader));
    // Bytes past m_Unfilled were not filled in memory, so the ID byte is supplied for them. With
    // the mark at 0x100, a read of 16 bytes from offset 0xF8 copies 8 and supplies 8.
    uint32_t written = start < m_Unfilled ? (m_Unfilled - start < size ? m_Unfilled - start : size) : 0;
    // Copied by hand because AddressSanitizer also checks memcpy calls, and the attribute on this
    // function would not exempt those.
    for (uint32_t i = 0; i < written; ++i)
        pTo[i] = pFrom[i];
    for (uint32_t i = written; i < size; ++i)
        pTo[i] = (unsigned char)m_HeapID;
    return 1;
}

Heap::Header* Heap::GetNextHeader(Header* pHeader) const
{
    // Finds the neighbour from the block's size and not from its link, which lets Validate check
    // one against the other.
    uintptr_t next = (uintptr_t)DataOf(pHeader) + pHeader->GetSize();
    if (next - (uintptr_t)m_pHeader >= m_UsableSize)
        return nullptr;
    return reinterpret_cast<Header*>(next);
}

// What a magazine keeps of its pool: its range while the pool has its user-data table and an
// exact reciprocal, which the quick paths use without a test.
const Heap::PoolRange* Heap::CacheRangeOf(int poolIndex) const
{
    const PoolRange& range = m_PoolRanges[poolIndex];
    return range.m_pUserData != nullptr && range.m_Reciprocal != 0 ? &range : nullptr;
}

// Returns this thread's cache for the heap, made or renewed as needed, or null if the thread
// cannot have one; callers then use the pool under the lock. Stamp 0x200000005 means key 5 in
// epoch 2: a cache stamped 0x100000005 belongs to the same heap but predates a reset, so it is
// emptied and kept.
Heap::ThreadCache* Heap::GetThreadCache()
{
    uint64_t stamp = m_CacheStamp.load(std::memory_order_relaxed);
    ThreadCache* pCache = t_ThreadCaches.m_pSlots[CacheKeyOf(stamp) % kCacheSlots];
    // Heaps whose keys share a remainder compete for one slot, so a cache found there may belong
    // to another heap and its key has to be compared.
    if (pCache == nullptr || CacheKeyOf(pCache->m_Stamp.load(std::memory_order_relaxed)) != CacheKeyOf(stamp))
        pCache = MakeThreadCache();
    // Reset emptied the pools under the cache: the blocks it holds are free there already.
    if (pCache != nullptr && pCache->m_Stamp.load(std::memory_order_relaxed) != stamp)
    {
        for (ThreadCache::Magazine& magazine : pCache->m_Magazines)
        {
            magazine.Clear();
            magazine.m_pRange = nullptr;   // Reset made the pools' user-data tables anew
        }
        pCache->m_Stamp.store(stamp, std::memory_order_relaxed);
    }
    // A cache made or renewed for the current heap serves the quick paths from now on.
    if (pCache != nullptr && t_ThreadCaches.m_pCurrentHeap == this)
        t_ThreadCaches.m_pCurrent = pCache;
    return pCache;
}

Heap::ThreadCache* Heap::MakeThreadCache()
{
    uint32_t key = CacheKeyOf(m_CacheStamp.load(std::memory_order_relaxed));
    // Key 0 means that Create has not run, as on a host heap. A closed thread has already run its
    // exit flush.
    if (key == 0 || t_ThreadCaches.m_Closed)
        return nullptr;
    ThreadCache*& slot = t_ThreadCaches.m_pSlots[key % kCacheSlots];
    ThreadCache* pCache = slot;
    if (pCache != nullptr)
    {
        // Another heap's cache had the slot: its blocks go home and the record is reused.
        FlushThreadCache(pCache);
    }
    else
    {
        pCache = NewCacheRecord();
        if (pCache == nullptr)
            return nullptr;
        // Only a thread that takes a record needs the exit flush, so it is armed here.
        t_ThreadCacheExit.m_Armed = 1;
    }
    pCache->m_pPrevious = nullptr;
    // Cleared here as well because FlushThreadCache returns early for a record whose heap was
    // detached and leaves the old block pointers in it.
    for (ThreadCache::Magazine& magazine : pCache->m_Magazines)
    {
        magazine.Clear();
        magazine.m_pRange = nullptr;
    }
    // Taken only after the previous heap's cache was flushed under that heap's own lock, so this
    // function does not hold two heap locks at once.
    MemoryScopeLock lock(m_Lock);
    pCache->m_pHeap.store(this, std::memory_order_relaxed);
    pCache->m_Stamp.store(m_CacheStamp.load(std::memory_order_relaxed), std::memory_order_relaxed);
    pCache->m_pNext = m_pThreadCaches;
    if (m_pThreadCaches != nullptr)
        m_pThreadCaches->m_pPrevious = pCache;
    m_pThreadCaches = pCache;
    slot = pCache;
    return pCache;
}

// Gives the cache's blocks back to their pools and takes it off the heap's list.
void Heap::FlushThreadCache(ThreadCache* pCache)
{
    // Null once DetachThreadCaches has run: the blocks no longer have a pool to go to and the
    // record is on no list.
    Heap* pHeap = pCache->m_pHeap.load(std::memory_order_relaxed);
    if (pHeap == nullptr)
        return;
    MemoryScopeLock lock(pHeap->m_Lock);
    pHeap->ReturnCacheLocked(pCache);
    if (pCache->m_pPrevious != nullptr)
        pCache->m_pPrevious->m_pNext = pCache->m_pNext;
    else
        pHeap->m_pThreadCaches = pCache->m_pNext;
    if (pCache->m_pNext != nullptr)
        pCache->m_pNext->m_pPrevious = pCache->m_pPrevious;
    pCache->m_pHeap.store(nullptr, std::memory_order_relaxed);
}

void Heap::ReturnCacheLocked(ThreadCache* pCache)
{
    // With an older stamp, Reset has already made these blocks free in the rebuilt pools.
    // Returning them again would push them onto a free stack that does not expect them, so they
    // are just dropped.
    if (pCache->m_Stamp.load(std::memory_order_relaxed) == m_CacheStamp.load(std::memory_order_relaxed))
    {
        for (int i = 0; i < MAX_BLOCKALLOCATORS; ++i)
        {
            ThreadCache::Magazine& magazine = pCache->m_Magazines[i];
            while (void* pBlock = magazine.Take())
                m_BlockAllocators_Available[i].FreeBlock(pBlock);
        }
    }
    for (ThreadCache::Magazine& magazine : pCache->m_Magazines)
        magazine.Clear();
}

void Heap::FlushThreadCaches()
{
    // Done first, so that the quick paths of this thread no longer reach a record that is about to
    // be handed back.
    t_ThreadCaches.m_pCurrent = &s_NoCache;
    for (ThreadCache*& pCache : t_ThreadCaches.m_pSlots)
    {
        if (pCache == nullptr)
            continue;
        // The flush needs the record's list links, and DeleteCacheRecord overwrites m_pNext, so
        // this order matters.
        FlushThreadCache(pCache);
        DeleteCacheRecord(pCache);
        pCache = nullptr;
    }
}

// A heap that goes away leaves its caches empty and unattached; their threads reuse or free them.
void Heap::DetachThreadCaches()
{
    MemoryScopeLock lock(m_Lock);
    // The owning threads still have these records in their slots. The null heap tells a later
    // flush not to touch a heap that may be gone.
    for (ThreadCache* pCache = m_pThreadCaches; pCache != nullptr; pCache = pCache->m_pNext)
        pCache->m_pHeap.store(nullptr, std::memory_order_relaxed);
    m_pThreadCaches = nullptr;
}

// Expects an empty magazine, since it fills from index 0 and sets the count outright. Takes up to
// kCacheBatch blocks in one locking and returns how many it got, which is 0 when the pool is used
// up.
uint32_t Heap::RefillCache(ThreadCache* pCache, uint32_t sizeClass)
{
    ThreadCache::Magazine& magazine = pCache->m_Magazines[sizeClass];
    BlockAllocator& pool = m_BlockAllocators_Available[sizeClass];
    uint32_t count = 0;
    MemoryScopeLock lock(m_Lock);
    while (count < kCacheBatch)
    {
        void* pBlock = pool.AllocBlock();
        if (pBlock == nullptr)
            break;
        magazine.m_pBlocks[count++] = pBlock;
    }
    magazine.m_Count.store(count, std::memory_order_relaxed);
    return count;
}

// A full magazine gives its oldest half back and keeps the blocks freed last, which are warm.
uint32_t Heap::DrainCache(ThreadCache* pCache, uint32_t sizeClass)
{
    // Relies on a full magazine: the first kCacheBatch entries are returned without being tested.
    // The caller gets the new count back and continues with it.
    ThreadCache::Magazine& magazine = pCache->m_Magazines[sizeClass];
    BlockAllocator& pool = m_BlockAllocators_Available[sizeClass];
    {
        MemoryScopeLock lock(m_Lock);
        for (uint32_t n = 0; n < kCacheBatch; ++n)
            pool.FreeBlock(magazine.m_pBlocks[n]);
    }
    // The entries that stay move down to index 0, so the oldest remain at the front for the next
    // drain. This no longer needs the lock, because the magazine belongs to the calling thread.
    memmove(&magazine.m_pBlocks[0], &magazine.m_pBlocks[kCacheBatch], sizeof(void*) * (kCacheBlocks - kCacheBatch));
    magazine.m_Count.store(kCacheBlocks - kCacheBatch, std::memory_order_relaxed);
    return kCacheBlocks - kCacheBatch;
}

// Unlike AllocSized, this needs both output pointers to be valid, as it writes them without a
// test.
void* Heap::AllocCached(unsigned long size, unsigned int* pActualSize, int* pPoolIndex)
{
    if (size != 0 && size <= kMaxPooledSize && !m_IsHost)
    {
        // With alignment 32, a request of 20 bytes rounds to 32 and gives (32 + 7) / 8 - 1 = 3. A
        // large alignment can give a class past the table, which the next line turns into -1.
        uint32_t sizeClass = (RoundUp((uint32_t)size, m_Alignment) + 7) / 8 - 1;
        int poolIndex = sizeClass < MAX_BLOCKALLOCATORS ? m_BlockAllocators_ActiveIndex[sizeClass] : -1;
        ThreadCache* pCache = poolIndex >= 0 ? GetThreadCache() : nullptr;
        if (pCache != nullptr)
        {
            ThreadCache::Magazine& magazine = pCache->m_Magazines[sizeClass];
            magazine.m_pRange = CacheRangeOf(poolIndex);
            void* pBlock = magazine.Take();
            if (pBlock == nullptr && RefillCache(pCache, sizeClass) != 0)
                pBlock = magazine.Take();
            if (pBlock != nullptr)
            {
                // A pool block comes back as it was left: neither cleared nor counted.
                uint32_t blockSize = (sizeClass + 1) * 8;
                HostMarkMemoryUsable(pBlock, blockSize);
                *pActualSize = blockSize;
                *pPoolIndex = poolIndex;
                return pBlock;
            }
        }
    }
    // Covers zero and large sizes, host heaps, classes without a pool, threads without a cache,
    // and a pool with nothing left to refill from.
    return AllocSized(size, pActualSize, pPoolIndex);
}

void Heap::FreeToCacheSlow(void* pMemory, BlockAllocator* pPool, void** ppUserData)
{
    uint32_t blockSize = pPool->GetBlockSize();
    ThreadCache* pCache = GetThreadCache();
    HostMarkMemoryFree(pMemory, blockSize);
    // Without a cache the block goes straight to its pool, which needs the lock because its free
    // stack is shared.
    if (pCache == nullptr)
    {
        MemoryScopeLock lock(m_Lock);
        pPool->FreeBlock(pMemory);
        return;
    }
    uint32_t sizeClass = blockSize / 8 - 1;
    ThreadCache::Magazine& magazine = pCache->m_Magazines[sizeClass];
    magazine.m_pRange = CacheRangeOf(m_BlockAllocators_ActiveIndex[sizeClass]);
    void* pLast = magazine.m_pLast.load(std::memory_order_relaxed);
    uint32_t count = 0;
    // The count is read only if the last-block slot is occupied, because only then must an array
    // entry take that block. A full array is drained first to make the room.
    if (ThreadCache::Magazine::IsBlock(pLast) && (count = magazine.m_Count.load(std::memory_order_relaxed)) == kCacheBlocks)
        count = DrainCache(pCache, sizeClass);
    magazine.PutLast(pMemory, magazine.m_pRange != nullptr ? ppUserData : nullptr, pLast, count);
}

uint32_t Heap::CountCachedLocked(uint32_t sizeClass) const
{
    uint64_t stamp = m_CacheStamp.load(std::memory_order_relaxed);
    uint32_t count = 0;
    // The caller holds the lock, which keeps the list steady. Caches with an older stamp are left
    // out, since their blocks already went back at the reset.
    for (const ThreadCache* pCache = m_pThreadCaches; pCache != nullptr; pCache = pCache->m_pNext)
        if (pCache->m_Stamp.load(std::memory_order_relaxed) == stamp)
            count += pCache->m_Magazines[sizeClass].Held();
    return count;
}

unsigned int Heap::GetCachedBlockCount(unsigned int blockSize)
{
    if (blockSize == 0 || blockSize % 8 != 0 || blockSize > kMaxPooledSize)
        return 0;
    ReleaseHeldBlocks();
    MemoryScopeLock lock(m_Lock);
    return CountCachedLocked(blockSize / 8 - 1);
}

void Heap::FreeWithUserData(void* pMemory, void** ppUserData)
{
    // Cleared before any early return, so the caller reads null for a null pointer, a foreign
    // address and a host block alike.
    if (ppUserData != nullptr)
        *ppUserData = nullptr;
    if (pMemory == nullptr)
        return;
    if (m_IsHost)
    {
        free(pMemory);
        return;
    }
    MemoryScopeLock lock(m_Lock);
    VX_ASSERT(IsInRange(pMemory), "Free called on the wrong heap");
    if (!IsInRange(pMemory))
        return;
    pMemory = RoundDownToAlignment(pMemory);
    int index = 0;
    BlockAllocator* pPool = FindPool(pMemory, &index);
    if (pPool != nullptr)
    {
        // Read before the block goes back, while its entry still belongs to this allocation.
        if (ppUserData != nullptr && m_BlockAllocators_UserData[index] != nullptr)
            *ppUserData = m_BlockAllocators_UserData[index][pPool->GetBlockIndex(pMemory)];
#if defined(QM_HOST_ASAN)
        if (m_HoldsFreedBlocks)
            return HoldPoolBlock(pMemory, pPool->GetBlockSize(), HeldWay_Pool);
#endif
        pPool->FreeBlock(pMemory);
        HostMarkMemoryFree(pMemory, pPool->GetBlockSize());
        return;
    }
    void* pUserData = FreeGeneralLocked(GetHeader(pMemory));
    if (ppUserData != nullptr)
        *ppUserData = pUserData;
}

HEAP_FILL_DEFINITIONS((void* Heap::FreeGeneralWithUserData(void* pMemory)), (return FreeGeneralWithStep<kStep>(pMemory);))

#if defined(QM_HOST_ASAN)
int Heap::IsHeldLocked(const void* pMemory) const
{
    // The held blocks form a ring that starts at the oldest, m_HeldFirst, and wraps at
    // kHeldBlocks.
    for (uint32_t n = 0; n < m_HeldCount; ++n)
        if (m_Held[(m_HeldFirst + n) % kHeldBlocks].m_pMemory == pMemory)
            return 1;
    return 0;
}

// Puts a freed pool block aside, marked as free memory, so that AddressSanitizer reports a late
// access to it instead of the block being reused at once.
void Heap::HoldPoolBlock(void* pMemory, uint32_t blockSize, int way)
{
    MemoryScopeLock lock(m_Lock);
    // A block that is still held has been freed already, so finding it here means a second free.
    // It must not enter the ring twice or it would be released twice.
    if (IsHeldLocked(pMemory))
    {
        HEAP_CHECK(FALSE, "Memory block not allocated.");
        return;
    }
    HostMarkMemoryFree(pMemory, blockSize);
    HoldBlockLocked(pMemory, blockSize, way);
}

void Heap::HoldBlockLocked(void* pMemory, uint32_t size, int way)
{
    if (m_HeldCount == kHeldBlocks)
        ReleaseOldestHeldLocked();
    // The next place after the newest, wrapped: in a ring of 8 with the oldest at 6 and 3 held,
    // the new block goes to (6 + 3) % 8 = 1.
    m_Held[(m_HeldFirst + m_HeldCount) % kHeldBlocks] = HeldBlock{pMemory, size, way};
    ++m_HeldCount;
    m_HeldBytes += size;
    // A small heap keeps most of its room for its owner.
    while (m_HeldCount != 0 && m_HeldBytes > m_UsableSize / 16)
        ReleaseOldestHeldLocked();
}

void Heap::ReleaseOldestHeldLocked()
{
    HeldBlock held = m_Held[m_HeldFirst];
    // The entry leaves the ring and the totals before the block is released, so the counts agree
    // on each of the return paths below.
    m_HeldFirst = (m_HeldFirst + 1) % kHeldBlocks;
    --m_HeldCount;
    m_HeldBytes -= held.m_Size;
    if (held.m_Way == HeldWay_Pool)
    {
        BlockAllocator* pPool = FindPool(held.m_pMemory, nullptr);
        if (pPool != nullptr)
            pPool->FreeBlock(held.m_pMemory);
        return;
    }
    if (held.m_Way == HeldWay_Cache)
    {
        // Pools may have been added since: the block's range is found anew.
        const PoolRange* pRange = FindPoolRange(held.m_pMemory);
        if (pRange == nullptr)
            return;
        void** ppUserData = pRange->m_pUserData != nullptr && pRange->m_Reciprocal != 0 ? &CachedBlockUserData(pRange, held.m_pMemory) : nullptr;
        FreeRangeBlockToCacheNow(held.m_pMemory, pRange, pRange->m_SizeClass, ppUserData);
        return;
    }
    Header* pHeader = GetHeader(held.m_pMemory);
    // The block may have been damaged while it was held. It is then left where it is, since
    // putting it in a bin would spread the damage.
    if (!IsIntactBlock(pHeader) || !pHeader->IsInUse())
        return;
    uint32_t size = pHeader->GetSize();
    // A held general block stays counted as used, header area included, until this point.
    m_SizeUsed -= m_HeaderSizeWithAlignment + size;
    AddToFreeList(pHeader, size);
}

// Called before sizes, counts and walks are taken, so that blocks the program has already freed do
// not show up as used.
void Heap::ReleaseHeldBlocks()
{
    if (m_IsHost)
        return;
    MemoryScopeLock lock(m_Lock);
    while (m_HeldCount != 0)
        ReleaseOldestHeldLocked();
}
#endif

// The host's blocks, and addresses that are no intact block in use of this heap: each gets its
// report under the lock.
void* Heap::FreeGeneralUnfilled(void* pMemory)
{
    if (m_IsHost)
    {
        free(pMemory);
        return nullptr;
    }
    MemoryScopeLock lock(m_Lock);
    HEAP_CHECK(IsInRange(pMemory), "Free called on the wrong heap");
    if (!IsInRange(pMemory))
        return nullptr;
    return FreeGeneralLocked(GetHeader(RoundDownToAlignment(pMemory)), 0);
}

void* Heap::Realloc(void* pMemory, unsigned long size)
{
    // A size of 0 becomes 1 because realloc with 0 may free the block and return null.
    if (m_IsHost)
        return realloc(pMemory, size != 0 ? size : 1);
    MemoryScopeLock lock(m_Lock);
    if (pMemory == nullptr)
        return Alloc(size);
    VX_ASSERT(IsInRange(pMemory), "Realloc called on heap %s, but the existing memory doesn't belong here", m_Name);
    // The size limit keeps the rounding below from overflowing. The old block is left untouched
    // when null is returned.
    if (!IsInRange(pMemory) || size > 0x7FFFFFFFul - m_Alignment)
        return nullptr;
    pMemory = RoundDownToAlignment(pMemory);
    uint32_t newSize = RoundUp((uint32_t)size, m_Alignment);

    BlockAllocator* pPool = FindPool(pMemory, nullptr);
    if (pPool != nullptr)
    {
        uint32_t oldSize = pPool->GetBlockSize();
        if (oldSize == newSize)
            return pMemory;
        void* pNew = nullptr;
        // A pool block cannot change size in place, so even shrinking moves it: to the pool of the
        // new class if one has a free block, otherwise through Alloc. If both fail, the old block
        // stays valid and null is returned.
        if (newSize != 0 && newSize <= kMaxPooledSize)
        {
            BlockAllocator& newPool = m_BlockAllocators_Available[(newSize + 7) / 8 - 1];
            pNew = newPool.AllocBlock();
            if (pNew != nullptr)
                HostMarkMemoryUsable(pNew, newPool.GetBlockSize());
        }
        if (pNew == nullptr)
            pNew = Alloc(size);
        if (pNew != nullptr)
        {
            memcpy(pNew, pMemory, oldSize < newSize ? oldSize : newSize);
            pPool->FreeBlock(pMemory);
            HostMarkMemoryFree(pMemory, oldSize);
        }
        return pNew;
    }

    Header* pHeader = GetHeader(pMemory);
    int intact = IsIntactBlock(pHeader) && pHeader->IsInUse();
    VX_ASSERT(intact, "Invalid memory block passed to Realloc");
    if (!intact)
        return nullptr;
    uint32_t oldSize = pHeader->GetSize();
    if (oldSize == newSize)
        return pMemory;
    if (newSize < oldSize)
    {
        // The whole old size is taken off and the real new size added back, since the cut may not
        // happen. With a 32-byte header area, 256 to 128 changes the total by -288 + 160 = -128,
        // while 256 to 224 leaves it unchanged.
        m_SizeUsed -= m_HeaderSizeWithAlignment + oldSize;
        TruncateExcessMemory(pHeader, newSize);
        m_SizeUsed += m_HeaderSizeWithAlignment + pHeader->GetSize();
        return pMemory;
    }
    Header* pNext = HeaderAt(pHeader->m_NextHeader);
    uint32_t total = oldSize;
    // The neighbour's header area counts too, because it becomes data. A block of 96 bytes before
    // a free one of 128 can reach 96 + 32 + 128 = 256.
    if (pNext != nullptr && !pNext->IsInUse())
        total += m_HeaderSizeWithAlignment + pNext->GetSize();
    // The old size is smaller than the new one here, so this holds only if a free neighbour was
    // added; pNext is therefore not null below.
    if (total >= newSize)
    {
        m_SizeUsed -= m_HeaderSizeWithAlignment + oldSize;
        // The neighbour must leave its bin while its header is intact, since that header is about
        // to become part of this block's data.
        RemoveFromFreeList(pNext);
        HostMarkMemoryUsable(pNext, m_HeaderSizeWithAlignment + pNext->GetSize());
        pHeader->SetSize(total);
        pHeader->m_NextHeader = pNext->m_NextHeader;
        // The block after the absorbed one still points back to it and has to point to the grown
        // block instead.
        Header* pAfter = HeaderAt(pNext->m_NextHeader);
        if (pAfter != nullptr)
            pAfter->m_PrevHeader = OffsetOf(pHeader);
        // Saved before the cut, which raises both marks past the new tail's header. With the
        // raised marks, bytes not yet written would look written: they would be cleared needlessly
        // and the slack would miss its fill.
        uint32_t untouched = m_Untouched;
        uint32_t unfilled = m_Unfilled;
        TruncateExcessMemory(pHeader, newSize);
        unsigned char* pGrown = static_cast<unsigned char*>(pMemory) + oldSize;
        // Growth is handed out as zeros. Only bytes below the old mark can hold data, as those
        // beyond it are still zero from the arena.
        memset(pGrown, 0, TouchedBytes(pGrown, newSize - oldSize, untouched));
        // A tail too small to split off keeps the fill it stood for.
        unsigned char* pSlack = static_cast<unsigned char*>(pMemory) + newSize;
        uint32_t slack = pHeader->GetSize() - newSize;
        uint32_t slackFilled = TouchedBytes(pSlack, slack, unfilled);
        memset(pSlack + slackFilled, (unsigned char)m_HeapID, slack - slackFilled);
        Touch(static_cast<unsigned char*>(pMemory) + pHeader->GetSize());
        m_SizeUsed += m_HeaderSizeWithAlignment + pHeader->GetSize();
        return pMemory;
    }
    // No room in place: the data moves to a new block. Alloc takes the lock again while it is held
    // here, so the lock must be re-entrant.
    void* pNew = Alloc(size);
    if (pNew != nullptr)
    {
        memcpy(pNew, pMemory, oldSize < newSize ? oldSize : newSize);
        Free(pMemory);
    }
    return pNew;
}

// Frees the pools' storage, reports the blocks still in use, lays the region out as one free block
// and gives each pool its storage again. Pointers into the heap from before the call are no longer
// valid.
void Heap::Reset()
{
    if (m_IsHost)
        return;
    ReleaseHeldBlocks();
    MemoryScopeLock lock(m_Lock);
    for (int i = m_BlockAllocators_NumActive - 1; i >= 0; --i)
    {
        Free(m_BlockAllocators_UserData[i]);
        m_BlockAllocators_UserData[i] = nullptr;
        // Blocks in threads' caches are free.
        BlockAllocator* pPool = m_BlockAllocators_Active[i];
        // Blocks in thread caches have left the pool but are free to the program, so they are
        // subtracted. This relies on the stamp not having been raised yet, as the count looks only
        // at caches with the current one.
        int allocated = (int)(pPool->GetAllocCount() - CountCachedLocked(pPool->GetBlockSize() / 8 - 1));
        VX_ASSERT(allocated == 0,
                  "Heap '%s' being reset but %d blocks are still allocated in the BlockAllocators.\nFrom this point on the game will be unstable.\nCheck the output window for specific information.",
                  m_Name, allocated);
        m_BlockAllocators_Active[i]->FreeBlockData(&Heap::HeapBlockAllocatorFree, this);
        // Repeated for each pool because the next round frees memory by address, and a pool
        // without its region must not be found then.
        UpdatePoolSpan();
    }
    // The pools' tables just freed are held: the walk below would count them.
    ReleaseHeldBlocks();

    StatusPrintf(SU_Engine, SI_CriticalInfo, "   Existing Blocks:\n");
    int count = 0;
    for (Header* pHeader = m_UsableSize != 0 ? m_pHeader : nullptr; pHeader != nullptr; pHeader = HeaderAt(pHeader->m_NextHeader))
    {
        if (!pHeader->IsInUse())
            continue;
        // The report reads user data as an AllocSig, so a block in use on a heap that is reset
        // should carry such a record or null.
        const MemoryManager::AllocSig* pSig = static_cast<const MemoryManager::AllocSig*>(DecodeUserData(pHeader->m_UserData));
        if (pSig != nullptr)
            StatusPrintf(SU_Engine, SI_CriticalInfo, "      File: %s, Line: %d, Address: 0x%08lx, Size: %d\n",
                         pSig->m_pFile != nullptr ? pSig->m_pFile : "", pSig->m_Line, (unsigned long)(uintptr_t)DataOf(pHeader),
                         (int)pHeader->GetSize());
        else
            StatusPrintf(SU_Engine, SI_CriticalInfo, "      Address: 0x%08lx, Size: %d\n",
                         (unsigned long)(uintptr_t)DataOf(pHeader), (int)pHeader->GetSize());
        ++count;
    }
    StatusPrintf(SU_Engine, SI_CriticalInfo, "   Existing Block Count: %d\n", count);
    int memoryInUse = count != 0;
    VX_ASSERT(FALSE == memoryInUse,
              "Heap '%s' being reset %d blocks are is still allocated.\nFrom this point on the game will be unstable.\nCheck the output window for specific information.",
              m_Name, count);

    MakeSingleFreeBlock(0);
    // Every cache now holds blocks of the old pools; their threads drop them on next use.
    m_CacheStamp.store(m_CacheStamp.load(std::memory_order_relaxed) + ((uint64_t)1 << 32), std::memory_order_relaxed);
    // Block size and count survive FreeBlockData, so only the storage and the user data tables are
    // requested again, in the order AddBlockAllocator used.
    for (int i = 0; i < m_BlockAllocators_NumActive; ++i)
    {
        BlockAllocator* pPool = m_BlockAllocators_Active[i];
        pPool->AllocBlockData(&Heap::HeapBlockAllocatorAlloc, this);
        MarkPoolFree(pPool);
        unsigned int blocks = pPool->GetBlockCount();
        void** pUserData = static_cast<void**>(Alloc(sizeof(void*) * (blocks != 0 ? blocks : 1)));
        if (pUserData != nullptr)
            memset(pUserData, 0, sizeof(void*) * blocks);
        m_BlockAllocators_UserData[i] = pUserData;
    }
    UpdatePoolSpan();
}

void* Heap::GetAllocUserData(void* pMemory)
{
    if (m_IsHost)
        return nullptr;
    MemoryScopeLock lock(m_Lock);
    VX_ASSERT(IsInRange(pMemory), "GetAllocUserData() called on the wrong heap");
    if (!IsInRange(pMemory))
        return nullptr;
    pMemory = RoundDownToAlignment(pMemory);
    int index = 0;
    BlockAllocator* pPool = FindPool(pMemory, &index);
    if (pPool != nullptr)
    {
        void** pUserData = m_BlockAllocators_UserData[index];
        return pUserData != nullptr ? pUserData[pPool->GetBlockIndex(pMemory)] : nullptr;
    }
    // A free block's word holds its place in the free order.
    Header* pHeader = GetHeader(pMemory);
    return pHeader->IsInUse() ? DecodeUserData(pHeader->m_UserData) : nullptr;
}

int Heap::SetAllocUserData(void* pMemory, void* pUserData)
{
    if (m_IsHost)
        return 0;
    MemoryScopeLock lock(m_Lock);
    return SetOwnedAllocUserData(pMemory, pUserData);
}

// Only the block's owner writes its entry or header word, so the owner needs no lock; the chain's
// links that neighbours rewrite are other words of the header.
int Heap::SetOwnedAllocUserData(void* pMemory, void* pUserData, int poolIndex)
{
    if (m_IsHost)
        return 0;
    HEAP_CHECK(IsInRange(pMemory), "SetAllocUserData() called on the wrong heap");
    if (!IsInRange(pMemory))
        return 0;
    pMemory = RoundDownToAlignment(pMemory);
    // A caller that knows the active pool index passes it and saves the lookup. kUnknownPool asks
    // for the lookup, and any other negative index goes straight to the header.
    int index = poolIndex;
    BlockAllocator* pPool = nullptr;
    if (poolIndex == kUnknownPool)
        pPool = FindPool(pMemory, &index);
    else if (poolIndex >= 0)
        pPool = m_BlockAllocators_Active[poolIndex];
    if (pPool != nullptr)
    {
        void** pTable = m_BlockAllocators_UserData[index];
        if (pTable == nullptr)
            return 0;
        pTable[pPool->GetBlockIndex(pMemory)] = pUserData;
        return 1;
    }
    // A free block's word is its free order number. Writing user data over it would break the
    // order of its bin.
    if (!GetHeader(pMemory)->IsInUse())
        return 0;
    uint32_t encoded = 0;
    int representable = EncodeUserData(pUserData, &encoded);
    HEAP_CHECK(representable, "SetAllocUserData() cannot keep user data this far from the arenas");
    if (!representable)
        return 0;
    GetHeader(pMemory)->m_UserData = encoded;
    return 1;
}

unsigned int Heap::GetAllocSize(void* pMemory)
{
    if (m_IsHost)
        return (unsigned int)malloc_usable_size(pMemory);
    MemoryScopeLock lock(m_Lock);
    VX_ASSERT(IsInRange(pMemory), "GetAllocSize() called on the wrong heap");
    if (!IsInRange(pMemory))
        return 0;
    pMemory = RoundDownToAlignment(pMemory);
    BlockAllocator* pPool = FindPool(pMemory, nullptr);
    if (pPool != nullptr)
        return pPool->GetBlockSize();
    // This is the block's capacity after rounding and may include a tail too small to split off,
    // so it can exceed the requested size.
    return GetHeader(pMemory)->GetSize();
}

// Returns 1 if chain, bins and totals agree and 0 at the first mismatch. An empty heap and a host
// heap have nothing to check and pass.
int Heap::Validate()
{
    if (m_IsHost || m_UsableSize == 0)
        return 1;
    ReleaseHeldBlocks();
    MemoryScopeLock lock(m_Lock);
    // Walks are bounded by the most blocks the region can hold, so a damaged link cannot loop.
    const uint32_t maxBlocks = m_UsableSize / m_HeaderSizeWithAlignment + 1;
    uint32_t visited = 0;
    uint32_t freeBlocks = 0;
    Header* pPrevious = nullptr;
    for (Header* pHeader = m_pHeader; pHeader != nullptr; pHeader = GetNextHeader(pHeader))
    {
        if (++visited > maxBlocks || !ValidateAccessIntegrity(pHeader))
            return 0;
        // The walk itself goes by sizes, so a wrong size and a wrong link both show up here as a
        // disagreement.
        if (HeaderAt(pHeader->m_PrevHeader) != pPrevious || HeaderAt(pHeader->m_NextHeader) != GetNextHeader(pHeader))
            return 0;
        if (pHeader->GetSize() > m_UsableSize)
            return 0;
        freeBlocks += !pHeader->IsInUse();
        pPrevious = pHeader;
    }

    uint32_t freeTotal = 0;
    if (!ValidateFreeBins(freeBlocks, &freeTotal))
        return 0;

    uint32_t usedTotal = 0;
    for (Header* pHeader = m_pHeader; pHeader != nullptr; pHeader = HeaderAt(pHeader->m_NextHeader))
        if (pHeader->IsInUse())
            usedTotal += m_HeaderSizeWithAlignment + pHeader->GetSize();
    // The lead and rounding loss, the used blocks and the free ones must add up to the region:
    // 0x20 + 0x120 + 0xEC0 = 0x1000. The used sum must also match the running total.
    return (m_Size - m_UsableSize) + usedTotal + freeTotal == m_Size && usedTotal == m_SizeUsed;
}

// Each free block of the chain is in the bin of its size once, in the bin's order, with no free
// neighbour; a bin's bit is set when it holds a block. pFreeTotal: their header areas and data.
int Heap::ValidateFreeBins(uint32_t freeBlocks, uint32_t* pFreeTotal)
{
    // A pending tail may still sit in the bin of the block it was cut from, which the checks below
    // would report as damage.
    if (m_PendingTail != kNoLink)
        FilePendingTail();
    uint32_t visited = 0;
    uint32_t total = 0;
    for (uint32_t bin = 0; bin < kFreeBins; ++bin)
    {
        // One bit per bin in 64-bit words: bin 70 is bit 6 of word 1.
        int full = (int)((m_FreeBinMap[bin / 64] >> (bin % 64)) & 1);
        if (full != (m_FreeBins[bin] != kNoLink))
            return 0;
        int sizeOrdered = IsSizeOrderedBin(bin);
        uint32_t previous = kNoLink;
        for (uint32_t at = m_FreeBins[bin]; at != kNoLink;)
        {
            // A damaged link may point anywhere: only a block of the chain is read.
            if (++visited > freeBlocks || !IsBlockLink(at))
                return 0;
            Header* pAt = HeaderAtLink(at);
            if (!ValidateAccessIntegrity(pAt) || pAt->IsInUse() || pAt->m_PrevFree != previous || BinOf(pAt->GetSize()) != bin ||
                pAt->m_UserData >= m_NextFreeOrder || !IsBlockLink(pAt->m_PrevHeader) || !IsBlockLink(pAt->m_NextHeader))
                return 0;
            if (previous != kNoLink && !ComesBefore(HeaderAtLink(previous), pAt, sizeOrdered))
                return 0;
            Header* pBefore = HeaderAt(pAt->m_PrevHeader);
            Header* pAfter = HeaderAt(pAt->m_NextHeader);
            if ((pBefore != nullptr && !pBefore->IsInUse()) || (pAfter != nullptr && !pAfter->IsInUse()))
                return 0;
            total += m_HeaderSizeWithAlignment + pAt->GetSize();
            previous = at;
            at = pAt->m_NextFree;
        }
    }
    *pFreeTotal = total;
    // A smaller count means that a free block of the chain is in no bin. A larger one was already
    // rejected in the loop.
    return visited == freeBlocks;
}

unsigned int Heap::GetSize()
{
    MemoryScopeLock lock(m_Lock);
    return m_Size;
}

unsigned int Heap::GetSizeUsed()
{
    ReleaseHeldBlocks();
    MemoryScopeLock lock(m_Lock);
    // Counts header areas and the bytes lost to alignment, so that GetSizeUsed and GetSizeFree add
    // up to GetSize.
    return m_SizeUsed + (m_Size - m_UsableSize);
}

unsigned int Heap::GetSizeFree()
{
    ReleaseHeldBlocks();
    MemoryScopeLock lock(m_Lock);
    // Includes the header areas of free blocks, so even one undivided free block cannot serve a
    // request of this size.
    return m_UsableSize - m_SizeUsed;
}

unsigned int Heap::GetSizeHeader()
{
    MemoryScopeLock lock(m_Lock);
    return m_HeaderSizeWithAlignment;
}

void Heap::GetStats(Stats* pStats)
{
    ReleaseHeldBlocks();
    MemoryScopeLock lock(m_Lock);
    pStats->m_SizeUsed = 0;
    pStats->m_SizeFree = 0;
    pStats->m_NumUsedBlocks = 0;
    pStats->m_NumFreeBlocks = 0;
    pStats->m_SizeLargestFreeBlock = 0;
    for (Header* pHeader = m_UsableSize != 0 ? m_pHeader : nullptr; pHeader != nullptr; pHeader = HeaderAt(pHeader->m_NextHeader))
    {
        if (pHeader->IsInUse())
        {
            // Data bytes only. These totals leave out the header areas and so come out lower than
            // GetSizeUsed and GetSizeFree.
            pStats->m_SizeUsed += pHeader->GetSize();
            ++pStats->m_NumUsedBlocks;
        }
        else
        {
            pStats->m_SizeFree += pHeader->GetSize();
            ++pStats->m_NumFreeBlocks;
            if (pHeader->GetSize() > pStats->m_SizeLargestFreeBlock)
                pStats->m_SizeLargestFreeBlock = pHeader->GetSize();
        }
    }
    pStats->m_BlockAllocators_Count = 0;
    for (int i = 0; i < MAX_BLOCKALLOCATORS; ++i)
    {
        uint32_t blockSize = (uint32_t)(i + 1) * 8;
        // Sizes that are no multiple of the alignment cannot have a pool and get no entry: with
        // alignment 32 only 32, 64, 96 and 128 are listed.
        if (blockSize % m_Alignment != 0)
            continue;
        BlockAllocatorStats& entry = pStats->m_BlockAllocators[pStats->m_BlockAllocators_Count++];
        entry.m_BlockSize = blockSize;
        entry.m_BlockOverflowCount = 0;
        // Counts general blocks in use of exactly this size. It cannot tell a request that
        // overflowed a used-up pool from one whose class has no pool.
        for (Header* pHeader = m_UsableSize != 0 ? m_pHeader : nullptr; pHeader != nullptr; pHeader = HeaderAt(pHeader->m_NextHeader))
            if (pHeader->IsInUse() && pHeader->GetSize() == blockSize)
                ++entry.m_BlockOverflowCount;
        BlockAllocator& pool = m_BlockAllocators_Available[i];
        if (pool.GetBlockCount() != 0)
        {
            VX_ASSERT(pool.GetBlockSize() == blockSize, "BlockSizes don't match:  %d != %d", (int)pool.GetBlockSize(), (int)blockSize);
            entry.m_BlockCount = pool.GetBlockCount();
            // Blocks waiting in thread caches are free to the program, so they are not reported as
            // allocated.
            entry.m_BlockAllocCount = pool.GetAllocCount() - CountCachedLocked((uint32_t)i);
        }
        else
        {
            entry.m_BlockCount = 0;
            entry.m_BlockAllocCount = 0;
        }
    }
}
