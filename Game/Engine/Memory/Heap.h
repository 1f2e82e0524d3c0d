// One contiguous region taken from a memory arena, handed out as blocks behind 32-byte headers,
// with small-block pools in front of a best-fit or first-fit free list.
#pragma once

#include "Engine/Memory/AddressRangeMap.h"
#include "Engine/Memory/BlockAllocator.h"
#include "Engine/Memory/MemoryLock.h"

#include "Host/HostMemoryCheck.h"

#include <atomic>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

// The general pair's two calls fill blocks: each is built for processors with 32-byte stores and
// for the others, and the program picks one as it loads. Not under the thread sanitizer, whose
// checks cannot run that early.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define HEAP_WIDE_STORES 1
#else
#define HEAP_WIDE_STORES 0
#endif

// Declares, and defines, such a function once per fill width the build chooses between; a
// definition's body sees the width as kStep. Both take their parts in parentheses.
#define HEAP_FILL_UNWRAP(...) __VA_ARGS__
#if HEAP_WIDE_STORES
#define HEAP_FILL_VERSIONS(declaration)                                   \
    __attribute__((target("avx2"))) HEAP_FILL_UNWRAP declaration;         \
    __attribute__((target("default"))) HEAP_FILL_UNWRAP declaration
#define HEAP_FILL_DEFINITIONS(declaration, body)                                                       \
    __attribute__((target("avx2"))) HEAP_FILL_UNWRAP declaration                                       \
    {                                                                                                  \
        constexpr uint32_t kStep = 32;                                                                 \
        HEAP_FILL_UNWRAP body                                                                          \
    }                                                                                                  \
    __attribute__((target("default"))) HEAP_FILL_UNWRAP declaration                                    \
    {                                                                                                  \
        constexpr uint32_t kStep = 16;                                                                 \
        HEAP_FILL_UNWRAP body                                                                          \
    }
#else
#define HEAP_FILL_VERSIONS(declaration) HEAP_FILL_UNWRAP declaration
#define HEAP_FILL_DEFINITIONS(declaration, body)                                                       \
    HEAP_FILL_UNWRAP declaration                                                                       \
    {                                                                                                  \
        constexpr uint32_t kStep = 16;                                                                 \
        HEAP_FILL_UNWRAP body                                                                          \
    }
#endif

enum AllocatorType
{
    AllocatorType_BestFit = 0,
    AllocatorType_FirstFit = 1
};

class Heap
{
public:
    enum
    {
        MAX_BLOCKALLOCATORS = 16,
        MAX_NAME = 64
    };

    struct BlockAllocatorStats
    {
        uint32_t m_BlockSize;
        uint32_t m_BlockCount;
        uint32_t m_BlockAllocCount;
        uint32_t m_BlockOverflowCount;
    };

    struct Stats
    {
        uint32_t            m_SizeUsed;
        uint32_t            m_SizeFree;
        uint32_t            m_NumUsedBlocks;
        uint32_t            m_NumFreeBlocks;
        uint32_t            m_SizeLargestFreeBlock;
        int32_t             m_BlockAllocators_Count;
        BlockAllocatorStats m_BlockAllocators[MAX_BLOCKALLOCATORS];
    };

    Heap();
    ~Heap();

    void Create(const char* pName, unsigned int bank, unsigned long size, unsigned int alignment,
                AllocatorType allocatorType, char heapID);
    // Gives the heap's region back to its bank when nothing was carved after it.
    void Unload();
    void AddBlockAllocator(unsigned int blockSize, unsigned int blockCount);

    void* Alloc(unsigned long size) { return AllocSized(size, nullptr, nullptr); }
    void* Realloc(void* pMemory, unsigned long size);
    void  Free(void* pMemory) { FreeWithUserData(pMemory, nullptr); }
    void  Reset();
    // The sanitizer build holds each freed block back, poisoned, for a while before the heap may
    // hand it out again, so that a use after free reads memory the sanitizer knows is free rather
    // than the block's next owner. Figures, checks and a request that finds no room give the held
    // blocks back first. Nothing in other builds.
#if defined(QM_HOST_ASAN)
    void ReleaseHeldBlocks();
    // Tests of the heap's own order of reuse turn holding off for their heap.
    void SetHoldsFreedBlocks(int holds)
    {
        ReleaseHeldBlocks();
        m_HoldsFreedBlocks = holds;
    }
#else
    void ReleaseHeldBlocks() {}
    void SetHoldsFreedBlocks(int) {}
#endif

    // The memory manager's paths: the block's size and pool known from the allocation, its user
    // data read in the same locked step that frees it, and user data set by the block's owner
    // without the lock (pool index -1: a general block; kUnknownPool: look it up).
    enum { kUnknownPool = -2 };
    void* AllocSized(unsigned long size, unsigned int* pActualSize, int* pPoolIndex);
    void  FreeWithUserData(void* pMemory, void** ppUserData);
    // The same for an address that no pool of this heap holds (the caller asked FindPoolRange):
    // the block's user data comes back as the result, null when the block was refused.
    HEAP_FILL_VERSIONS((void* FreeGeneralWithUserData(void* pMemory)));
    int   SetOwnedAllocUserData(void* pMemory, void* pUserData, int poolIndex = kUnknownPool);
    // A header keeps its user data in 32 bits: the signed distance from a fixed point between the
    // two arenas, where the manager's signature records live. Fixed by the first heap made, before
    // any block can carry user data.
    static inline std::atomic<intptr_t> s_UserDataBase{0};

    // A request past the pools' sizes, from the free list alone (the manager's general path). The
    // block and its size come back in registers, so the caller keeps no slot for the size.
    struct GeneralBlock
    {
        void*    m_pMemory;   // null when no free block fits
        uint32_t m_Size;      // 0 with a null block
    };
    HEAP_FILL_VERSIONS((GeneralBlock AllocGeneral(unsigned long size)));
    // The general pair with fills kStep bytes a store, in line (HeapInline.h): the memory
    // manager's general path builds them into its own, chosen for the processor as these are.
    template <uint32_t kStep> __attribute__((always_inline)) inline GeneralBlock AllocGeneralWithStep(unsigned long size);
    template <uint32_t kStep> __attribute__((always_inline)) inline void* FreeGeneralWithStep(void* pMemory);
    // The user data of a general block the caller owns, as AllocGeneral handed it out.
    int SetGeneralUserData(void* pMemory, void* pUserData)
    {
        intptr_t distance = (intptr_t)pUserData - s_UserDataBase.load(std::memory_order_relaxed);
        if (__builtin_expect(pUserData == nullptr || distance <= INT32_MIN || distance > INT32_MAX, 0))
            return SetOwnedAllocUserData(pMemory, pUserData, -1);
        GetHeader(pMemory)->m_UserData = (uint32_t)(int32_t)distance;
        return 1;
    }

    // The same through the calling thread's cache of free pool blocks, which it takes and gives
    // back without the heap's lock; other sizes, and a thread that has no cache, go to AllocSized.
    void* AllocCached(unsigned long size, unsigned int* pActualSize, int* pPoolIndex);
    struct PoolRange;
    // The cache's quick part alone: the block's size with a block for a request of size bytes and
    // its user-data entry; 0 when the cache cannot serve at once (AllocCached can) or the pool
    // keeps no user data.
    inline uint32_t TakeCachedBlock(unsigned long size, void** ppBlock, void*** pppUserData);
    // The same for the block in the freed-last slot of the size's magazine only: what most
    // allocations take, with the fewest values to hold.
    inline uint32_t TakeLastCachedBlock(unsigned long size, void** ppBlock, void*** pppUserData);
    // The size of the blocks TakeCachedBlock hands out for a request of size bytes.
    uint32_t CachedBlockSize(unsigned long size) const { return ((uint32_t)m_SizeClassOf[(size + 7) >> 3] + 1) * 8; }
    // For a block of one of this heap's pools: 1 with its pool index and user data, read without
    // the lock (the caller owns the block); 0 for a general block.
    inline int FindPoolBlock(void* pMemory, int* pPoolIndex, void** ppUserData) const;

    // What a free needs of one active pool, in one place: its usable blocks, the reciprocal that
    // turns an offset into a block index, and its user-data table.
    struct alignas(64) PoolRange
    {
        uintptr_t m_Start;   // the first usable block
        uintptr_t m_Size;    // bytes of usable blocks; 0 while the pool holds no data
        uint64_t  m_Reciprocal;
        void**    m_pUserData;
        uint32_t  m_BlockSize;
        uint32_t  m_SizeClass;
        uint32_t  m_PoolIndex;
        uint32_t  m_AlignmentBits;   // the heap's alignment less one, beside the rest of what a free reads
    };
    // The pool range that holds the address (one table read), or null for a general block. The
    // granule's first candidate is tested with a branch, so the range's fields are read as soon as
    // the granule is: most granules lie in one pool.
    const PoolRange* FindPoolRange(const void* pMemory) const
    {
        uintptr_t address = (uintptr_t)pMemory;
        int first = 0;
        int second = 0;
        int found = m_PoolMap.Candidates(address, &first, &second);
        if (found > 0)
        {
            if (first != 0 && address - m_PoolRanges[first - 1].m_Start < m_PoolRanges[first - 1].m_Size)
                return &m_PoolRanges[first - 1];
            if (second != 0 && address - m_PoolRanges[second - 1].m_Start < m_PoolRanges[second - 1].m_Size)
                return &m_PoolRanges[second - 1];
            return nullptr;
        }
        if (found == 0)
            return nullptr;
        int index = m_PoolMap.Find(address);
        return index >= 0 ? &m_PoolRanges[index] : nullptr;
    }
    // The same for most pool blocks, with one table read and one compare: the block's range and
    // its size class, which the table gives at once, so the block's way into the cache waits for
    // no other read. Null where the range keeps no user data or has no exact reciprocal (its
    // blocks' user data is CachedBlockUserData), or where the granule holds more than one range
    // (FindPoolRange answers).
    const PoolRange* FindDirectPoolRange(const void* pMemory, uintptr_t* pSizeClass) const
    {
        uintptr_t classPlusOne = m_PoolMap.FindDirect((uintptr_t)pMemory);
        if (classPlusOne == 0)
            return nullptr;
        const PoolRange* pRange = &m_ClassRanges[classPlusOne];
        if ((uint64_t)((uintptr_t)pMemory - pRange->m_Start) >= pRange->m_Size)
            return nullptr;
        *pSizeClass = classPlusOne - 1;
        return pRange;
    }
    // The direct range of the pool of blocks of blockSize bytes (a multiple of 8) that holds the
    // address, or null: a block whose record gives its size is placed without the granule table.
    const PoolRange* FindDirectPoolRangeOfSize(const void* pMemory, uint32_t blockSize, uintptr_t* pSizeClass) const
    {
        uintptr_t classPlusOne = blockSize >> 3;
        if (classPlusOne - 1 >= MAX_BLOCKALLOCATORS)
            return nullptr;
        const PoolRange* pRange = &m_ClassRanges[classPlusOne];
        if ((uint64_t)((uintptr_t)pMemory - pRange->m_Start) >= pRange->m_Size)
            return nullptr;
        *pSizeClass = classPlusOne - 1;
        return pRange;
    }
    // The user-data entry of a block that TakeCachedBlock or FindDirectPoolRange placed: its range
    // has an exact reciprocal.
    static void*& CachedBlockUserData(const PoolRange* pRange, const void* pMemory)
    {
        uint64_t offset = (uint64_t)((uintptr_t)pMemory - pRange->m_Start);
        return pRange->m_pUserData[(offset * pRange->m_Reciprocal) >> 40];
    }
    static uint32_t BlockIndexOf(const PoolRange* pRange, const void* pMemory)
    {
        uint64_t offset = (uint64_t)((uintptr_t)pMemory - pRange->m_Start);
        return pRange->m_Reciprocal != 0 ? (uint32_t)((offset * pRange->m_Reciprocal) >> 40) : (uint32_t)(offset / pRange->m_BlockSize);
    }
    // The user data of a block the range holds, and the block's start.
    void* PoolBlockUserData(const PoolRange* pRange, void* pMemory) const
    {
        return pRange->m_pUserData != nullptr ? pRange->m_pUserData[BlockIndexOf(pRange, pMemory)] : nullptr;
    }
    static void* PoolBlockStart(const PoolRange* pRange, const void* pMemory)
    {
        return (void*)((uintptr_t)pMemory & ~(uintptr_t)pRange->m_AlignmentBits);
    }
    // Puts a block of the range in the calling thread's cache (the range's size class and the
    // block's user-data entry given: a direct range's).
    inline void FreeRangeBlockToCache(void* pMemory, const PoolRange* pRange, uintptr_t sizeClass, void** ppUserData);
    __attribute__((always_inline)) inline void FreeRangeBlockToCacheNow(void* pMemory, const PoolRange* pRange, uintptr_t sizeClass, void** ppUserData);
    void FreeRangeBlockToCache(void* pMemory, const PoolRange* pRange)
    {
        void** ppUserData = pRange->m_pUserData != nullptr && pRange->m_Reciprocal != 0 ? &CachedBlockUserData(pRange, pMemory) : nullptr;
        FreeRangeBlockToCache(pMemory, pRange, pRange->m_SizeClass, ppUserData);
    }
    // The user data of a pool block the caller owns, by the pool index AllocSized gave.
    inline int  SetPoolUserData(void* pMemory, int poolIndex, void* pUserData);
    // Gives every cached block of the calling thread back to its heap: at the end of a thread.
    static void FlushThreadCaches();
    // Blocks of a size class that sit in threads' caches: free for the pool, counted as allocated
    // by the block allocator itself.
    unsigned int GetCachedBlockCount(unsigned int blockSize);

    void*        GetAllocUserData(void* pMemory);
    int          SetAllocUserData(void* pMemory, void* pUserData);
    unsigned int GetAllocSize(void* pMemory);
    int          Validate();
    // Brings the count that orders free blocks to `remaining` short of its wrap, so a test reaches
    // the renumbering without billions of frees.
    void         SetFreeOrderNearWrapForTest(uint32_t remaining);

    unsigned int GetSize();
    unsigned int GetSizeUsed();
    unsigned int GetSizeFree();
    unsigned int GetSizeHeader();
    void         GetStats(Stats* pStats);

    const char*   GetName() const { return m_Name; }
    char          GetHeapID() const { return m_HeapID; }
    AllocatorType GetAllocatorType() const { return m_AllocatorType; }
    unsigned int  GetBank() const { return m_Bank; }
    unsigned int  GetAlignment() const { return m_Alignment; }
    int           IsCreated() const { return m_pHeader != nullptr || m_IsHost; }
    void          Lock() { m_Lock.Acquire(); }
    void          Unlock() { m_Lock.Release(); }

    uintptr_t GetRangeStart() const { return (uintptr_t)m_pHeader; }
    uint32_t  GetRangeSize() const { return m_UsableSize; }

    // A debugging aid, as nothing else reads free memory: the region's bytes as if Create and Reset had filled them.
    int ReadBytes(const void* pMemory, uint32_t size, void* pOut);

    int IsInRange(const void* pMemory) const
    {
        return (uintptr_t)pMemory >= (uintptr_t)m_pHeader && (uintptr_t)pMemory < (uintptr_t)m_pHeader + m_UsableSize;
    }

    // The heap that stands for the C library: blocks of threads outside the engine and of libraries
    // that the engine calls under its scope. It owns no region and keeps no headers or user data.
    void CreateHost(const char* pName, char heapID);
    int  IsHost() const { return m_IsHost; }

    // What a block's data and a merged header area are filled with, as 32 bytes.
    typedef unsigned char FillStep __attribute__((vector_size(32), aligned(1), may_alias));

    static void* HeapBlockAllocatorAlloc(unsigned long size, void* pAllocData);
    static void  HeapBlockAllocatorFree(void* pMemory, void* pAllocData);

    // A thread's free blocks of one heap's pools, by size class, taken and given back in batches.
    // A magazine fills 256 bytes, so a size class finds its own with one shift.
    enum { kCacheBlocks = 28, kCacheBatch = 16, kCacheSlots = 32 };
    // A line of its own: one thread's counts never share a line with another's.
    struct alignas(64) ThreadCache
    {
        // The block freed last waits apart from the stack, with its user-data entry: the next
        // allocation of the class takes it without the count and records it without working out
        // where its entry is. Written by the owner only; read by the heap's statistics.
        // The quick take leaves the block's address negated in m_pLast, which then holds no block
        // (a block's address is positive): the block's free finds it there, and its user-data entry
        // still in m_ppLastUserData, and puts it back without working out where either belongs.
        struct Magazine
        {
            std::atomic<uint32_t> m_Count;   // blocks on the stack
            const PoolRange*      m_pRange;  // the pool of the size class, as CacheRangeOf gives it
            std::atomic<void*>    m_pLast;   // null, or TakenMark once taken
            void**                m_ppLastUserData;   // null where the pool keeps no user data
            void*                 m_pBlocks[kCacheBlocks];

            static void* TakenMark(const void* pBlock) { return (void*)(0 - (uintptr_t)pBlock); }
            static int   IsBlock(const void* pLast) { return (intptr_t)pLast > 0; }
            uint32_t Held() const
            {
                return m_Count.load(std::memory_order_relaxed) + IsBlock(m_pLast.load(std::memory_order_relaxed));
            }
            void Clear()
            {
                m_Count.store(0, std::memory_order_relaxed);
                m_pLast.store(nullptr, std::memory_order_relaxed);
            }
            // The next block to hand out (the last freed first), or null.
            void* Take()
            {
                void* pBlock = m_pLast.load(std::memory_order_relaxed);
                if (IsBlock(pBlock))
                {
                    m_pLast.store(nullptr, std::memory_order_relaxed);
                    return pBlock;
                }
                uint32_t count = m_Count.load(std::memory_order_relaxed);
                if (count == 0)
                    return nullptr;
                m_Count.store(count - 1, std::memory_order_relaxed);
                return m_pBlocks[count - 1];
            }
            // The block becomes the one freed last; the one before it (pLast, as read) goes on the
            // stack at count, which has room for it.
            void PutLast(void* pMemory, void** ppUserData, void* pLast, uint32_t count)
            {
                if (IsBlock(pLast))
                {
                    m_pBlocks[count] = pLast;
                    m_Count.store(count + 1, std::memory_order_relaxed);
                }
                m_pLast.store(pMemory, std::memory_order_relaxed);
                m_ppLastUserData = ppUserData;
            }
        };

        std::atomic<Heap*>    m_pHeap;   // null once the heap is gone
        std::atomic<uint64_t> m_Stamp;   // the heap's stamp when the cache was filled
        ThreadCache*          m_pNext;   // the heap's list of caches
        ThreadCache*          m_pPrevious;
        // By size class; the last stays empty, for the sizes that no pool serves.
        Magazine              m_Magazines[MAX_BLOCKALLOCATORS + 1];
    };
    // Holds no block and matches no heap that has pools (a made heap's stamp is never 0): the
    // current cache of a thread whose current heap has no ready cache, so the quick paths never
    // test for null.
    static inline ThreadCache s_NoCache;
    // A thread's caches, by heap key, and the cache of the heap its scopes selected (the heap's
    // stamp tells whether it is still that heap's). Plain data, so it outlives every destructor
    // of the thread.
    struct ThreadCacheTable
    {
        ThreadCache* m_pSlots[kCacheSlots];
        int          m_Closed;   // the thread is ending: no new caches
        ThreadCache* m_pCurrent;
        const Heap*  m_pCurrentHeap;
    };
    static inline thread_local ThreadCacheTable t_ThreadCaches = {{}, 0, &s_NoCache, nullptr};
    // The memory manager names the calling thread's current heap (null: none) whenever it changes.
    static void SelectCurrentCache(const Heap* pHeap)
    {
        ThreadCache* pCache = pHeap != nullptr ? pHeap->ReadyThreadCache() : nullptr;
        t_ThreadCaches.m_pCurrent = pCache != nullptr ? pCache : &s_NoCache;
        t_ThreadCaches.m_pCurrentHeap = pHeap;
    }
    // The magazine of the calling thread's cache of this heap whose quick take handed out the block
    // of blockSize bytes last, or null (FreeRangeBlockToCache puts the block back): the block is one
    // of this heap's pools, and PutBackTaken returns it without finding its range.
    inline ThreadCache::Magazine* TakenLastMagazine(const void* pMemory, uint32_t blockSize) const;
    static inline void PutBackTaken(ThreadCache::Magazine* pMagazine, void* pMemory, uint32_t blockSize);

private:
    // The calling thread's cache of this heap when it is ready for use, else null.
    ThreadCache* ReadyThreadCache() const
    {
        static_assert(sizeof(ThreadCache::Magazine) == 256, "a magazine fills 256 bytes");
        uint64_t stamp = m_CacheStamp.load(std::memory_order_relaxed);
        ThreadCache* pCache = t_ThreadCaches.m_pSlots[CacheKeyOf(stamp) % kCacheSlots];
        if (pCache == nullptr || pCache->m_Stamp.load(std::memory_order_relaxed) != stamp)
            return nullptr;
        return pCache;
    }
    int IsCacheOf(const ThreadCache* pCache) const
    {
        return pCache->m_Stamp.load(std::memory_order_relaxed) == m_CacheStamp.load(std::memory_order_relaxed);
    }
    inline ThreadCache::Magazine* CurrentMagazine(uintptr_t sizeClass) const;
    static inline uint32_t HandOutCachedBlock(void* pBlock, void** ppUserData, uintptr_t sizeClass, void** ppBlock,
                                              void*** pppUserData);

    // Links are 32-bit offsets from the first header, so the header stays 32 bytes on a 64-bit host.
    struct Header
    {
        uint32_t m_Padding_Leading;
        uint32_t m_PrevHeader;
        uint32_t m_NextHeader;
        uint32_t m_PrevFree;
        uint32_t m_NextFree;
        uint32_t m_InUseAndSize;
        uint32_t m_UserData;
        uint32_t m_Padding_Trailing;

        uint32_t GetSize() const { return m_InUseAndSize & 0x7FFFFFFFu; }
        int      IsInUse() const { return (m_InUseAndSize >> 31) != 0; }
        void     SetSize(uint32_t size) { m_InUseAndSize = (m_InUseAndSize & 0x80000000u) | size; }
        void     SetInUse(int inUse) { m_InUseAndSize = (m_InUseAndSize & 0x7FFFFFFFu) | (inUse ? 0x80000000u : 0); }
    };
    static_assert(sizeof(Header) == 32, "the block header is eight 32-bit words");

    Heap(const Heap&) = delete;
    Heap& operator=(const Heap&) = delete;

    Header*  HeaderAt(uint32_t offset) const
    {
        return offset == kNoLink ? nullptr : reinterpret_cast<Header*>(reinterpret_cast<unsigned char*>(m_pHeader) + offset);
    }
    // A link known to be set.
    Header*  HeaderAtLink(uint32_t offset) const
    {
        return reinterpret_cast<Header*>(reinterpret_cast<unsigned char*>(m_pHeader) + offset);
    }
    // The link to a block.
    uint32_t OffsetOf(const Header* pHeader) const
    {
        return (uint32_t)(reinterpret_cast<const unsigned char*>(pHeader) - reinterpret_cast<const unsigned char*>(m_pHeader));
    }
    unsigned char* DataOf(Header* pHeader) const { return reinterpret_cast<unsigned char*>(pHeader) + m_HeaderSizeWithAlignment; }

    // The hot helpers are inline: each allocation and free runs them once or twice.
    __attribute__((always_inline)) inline void* AllocFromFreeList(uint32_t size, uint32_t* pClearSize, uint32_t* pUsedSize);
    __attribute__((always_inline)) inline void* FreeGeneralLocked(Header* pHeader, int filled = 0);
    __attribute__((noinline)) void* FreeGeneralUnfilled(void* pMemory);
    __attribute__((always_inline)) inline void AddToFreeList(Header* pHeader, uint32_t size);
    inline void RemoveFromFreeList(Header* pHeader);
    inline void RemoveFromBin(Header* pHeader, uint32_t bin);
    inline void RelinkFreePlace(const Header* pHeader, uint32_t bin, uint32_t fromBefore, uint32_t fromAfter);
    inline void RelinkFreeLinks(uint32_t previous, uint32_t next, uint32_t bin, uint32_t fromBefore, uint32_t fromAfter);
    void    TruncateExcessMemory(Header* pHeader, uint32_t sizeNeeded);
    inline Header* SplitBlock(Header* pHeader, uint32_t size, uint32_t sizeNeeded, uint64_t freeLinks, uint32_t userData);
    // A header's two free links as one word: the previous in its low half, the next in its high.
    static uint64_t FreeLinksOf(const Header* pHeader)
    {
        uint64_t links;
        memcpy(&links, &pHeader->m_PrevFree, sizeof(links));
        return links;
    }
    static void SetFreeLinks(Header* pHeader, uint64_t links) { memcpy(&pHeader->m_PrevFree, &links, sizeof(links)); }
    static uint64_t FreeLinks(uint32_t previous, uint32_t next) { return (uint64_t)next << 32 | previous; }
    // The free list, kept in bins by size: see m_FreeBins.
    uint32_t BinOf(uint32_t size) const
    {
        uint32_t units = size >> m_AlignmentShift;
        if (units < kExactBins)
            return units;
        uint32_t doubling = 31 - (uint32_t)__builtin_clz(units);
        return kExactBins + (doubling - kFirstRangeDoubling) * kBinsPerDoubling + ((units >> (doubling - 3)) & (kBinsPerDoubling - 1));
    }
    int      IsSizeOrderedBin(uint32_t bin) const { return m_AllocatorType == AllocatorType_BestFit && bin >= kExactBins; }
    int      ComesBefore(const Header* pFirst, const Header* pSecond, int sizeOrdered) const
    {
        if (sizeOrdered && pFirst->GetSize() != pSecond->GetSize())
            return pFirst->GetSize() < pSecond->GetSize();
        return pFirst->m_UserData > pSecond->m_UserData;
    }
    inline uint32_t NextFullBin(uint32_t bin) const;
    inline int      FindFullBin(uint32_t bin, uint32_t* pFound) const;
    inline Header*  FindBestFit(uint32_t size, uint32_t* pBin);
    inline void     SetFitHint(uint32_t start, uint32_t found);
    Header*  FindFirstFit(uint32_t size, uint32_t* pBin) const;
    inline void LinkFree(Header* pHeader, uint32_t bin, int newest);
    void     LinkFreeInOrder(Header* pHeader, uint32_t bin);
    inline int  BelongsBetween(uint32_t size, uint32_t previous, uint32_t next, uint32_t bin) const;
    inline void TakeFreePlace(Header* pOld, Header* pNew, uint32_t bin);
    void     FilePendingTail();
    __attribute__((always_inline)) inline int MergeWithPendingTail(Header* pHeader, uint32_t size);
    uint32_t NewFreeOrder()
    {
        if (m_NextFreeOrder == kNoLink)
            RenumberFreeOrder();
        return m_NextFreeOrder++;
    }
    void     RenumberFreeOrder();
    uint32_t SortByFreeOrder(uint32_t list, uint32_t count);
    void     ClearFreeBins();
    int      ValidateFreeBins(uint32_t freeBlocks, uint32_t* pFreeTotal);
    // A link that may name a block: kNoLink, or an aligned offset that leaves room for a header.
    int      IsBlockLink(uint32_t offset) const
    {
        return offset == kNoLink || (offset <= m_UsableSize - m_HeaderSizeWithAlignment && (offset & (m_Alignment - 1)) == 0);
    }
    template <uint32_t kStep = 16> __attribute__((always_inline)) inline void FillFreedData(Header* pHeader);
    inline void InvalidateHeader(Header* pHeader);
    uint32_t TouchedBytes(unsigned char* pData, uint32_t size, uint32_t untouched) const;
    void    Touch(unsigned char* pEnd);
    Header* GetHeader(void* pMemory) const { return reinterpret_cast<Header*>(static_cast<unsigned char*>(pMemory) - m_HeaderSizeWithAlignment); }
    Header* GetNextHeader(Header* pHeader) const;
    void*   RoundDownToAlignment(void* pMemory) const { return (void*)((uintptr_t)pMemory & ~(uintptr_t)(m_Alignment - 1)); }
    int     ValidateAccessIntegrity(const Header* pHeader) const;
    inline int IsIntactBlock(const Header* pHeader) const;
    void    MakeSingleFreeBlock(int freshRegion);
    void    MarkPoolFree(BlockAllocator* pPool);
    void    UpdatePoolSpan();
    BlockAllocator* FindPool(const void* pMemory, int* pActiveIndex) const
    {
        int index = m_PoolMap.Find((uintptr_t)pMemory);
        if (index < 0)
            return nullptr;
        if (pActiveIndex != nullptr)
            *pActiveIndex = index;
        return m_BlockAllocators_Active[index];
    }
    void            FreeToCacheSlow(void* pMemory, BlockAllocator* pPool, void** ppUserData);
    const PoolRange* CacheRangeOf(int poolIndex) const;
    ThreadCache*    GetThreadCache();
    ThreadCache*    MakeThreadCache();
    uint32_t        RefillCache(ThreadCache* pCache, uint32_t sizeClass);
    uint32_t        DrainCache(ThreadCache* pCache, uint32_t sizeClass);
    void            ReturnCacheLocked(ThreadCache* pCache);
    void            DetachThreadCaches();
    uint32_t        CountCachedLocked(uint32_t sizeClass) const;
    static void     FlushThreadCache(ThreadCache* pCache);

#if defined(QM_HOST_ASAN)
    // At most kHeldBlocks blocks and a sixteenth of the region are held at once (see ReleaseHeldBlocks).
    enum { kHeldBlocks = 256 };
    struct HeldBlock
    {
        void*    m_pMemory;
        uint32_t m_Size;
        int      m_Way;   // where the block goes once released: the way its free took
    };
    enum { HeldWay_General = 0, HeldWay_Pool = 1, HeldWay_Cache = 2 };
    // A held general block keeps its in-use bit and takes this user-data word, so a second free
    // of it is told apart from a free of a live block.
    static const uint32_t kHeldUserData = 0x80000001u;
    void HoldPoolBlock(void* pMemory, uint32_t blockSize, int way);
    void HoldBlockLocked(void* pMemory, uint32_t size, int way);
    void ReleaseOldestHeldLocked();
    int  IsHeldLocked(const void* pMemory) const;
    HeldBlock m_Held[kHeldBlocks];
    uint32_t  m_HeldFirst = 0;
    uint32_t  m_HeldCount = 0;
    uint32_t  m_HeldBytes = 0;
    int       m_HoldsFreedBlocks = 1;
#endif
    static const uint32_t kGuard = 0xDEADDEADu;
    static const uint32_t kNoLink = 0xFFFFFFFFu;
    // One bin per data size below kExactBins alignment units, then eight per doubling of the size
    // (the largest size, 2^31 bytes of 1-byte units, falls in the last).
    static const uint32_t kExactBins = 256;
    static const uint32_t kFirstRangeDoubling = 8;
    static const uint32_t kBinsPerDoubling = 8;
    static const uint32_t kFreeBins = 448;

    // Threads on other processors wait on the lock's line, read the fields after it on every
    // allocation and free (some outside the lock), and take the lines that the locked section
    // writes: each group has lines of its own, so the section's writes never take the others away.
    alignas(64) MemoryLock m_Lock;
    alignas(64) uint32_t m_Size;
    uint32_t        m_UsableSize;
    uint32_t        m_Alignment;
    AllocatorType   m_AllocatorType;
    uint32_t        m_Bank;
    uint32_t        m_HeaderSizeWithAlignment;
    uint32_t        m_HeaderSpan;   // offsets below it leave a header room in the region (0: no region)
    uint32_t        m_LargestRequest;   // the most a general request may ask: its rounded size fits the size word
    Header*         m_pHeader;
    unsigned char*  m_pRegion;   // where the heap was carved from its bank's arena
    uint32_t        m_AlignmentShift;
    char            m_HeapID;
    int             m_IsHost;
    alignas(32) FillStep m_IdFill;   // the id byte, as a fill step
    // The free list, by size: each bin's first block (kNoLink when empty), linked through the
    // free links, and a bit per bin that holds a block. A free block's user-data word holds its
    // place in the order the single free list had (blocks pushed at its head later hold larger
    // numbers; a block merged into its predecessor takes the predecessor's). A bin runs in that
    // order, newest first; a best-fit heap's bins of several sizes run by size, then newest
    // first. So a bin's first block that fits is the one a walk of the single list would take.
    alignas(64) uint64_t m_FreeBinMap[kFreeBins / 64];
    uint32_t        m_FreeBinWords;   // a bit per word of the map that is not 0
    uint32_t        m_NextFreeOrder;
    uint32_t        m_SizeUsed;
    // Offsets from the first header. Past m_Unfilled the bytes lie in the last free block and stand
    // for its id-byte fill, whatever they hold (ReadBytes shows them so); past m_Untouched they were
    // never written since the heap took its region and are zero. A reset moves only the first back.
    uint32_t        m_Untouched;
    uint32_t        m_Unfilled;
    // The tail of the last split, while it holds its block's place in the block's bin (kNoLink
    // when none does), that bin, and the block's size before the split.
    uint32_t        m_PendingTail;
    uint32_t        m_PendingBin;
    uint32_t        m_PendingSize;
    // A rounded size from m_FitHintLow to m_FitHintLow + m_FitHintSpan - 1 has its best fit first in
    // bin m_FitHintBin (span 0: no hint). The bins before it that those sizes name are empty: a
    // block linked into one of them, or the hint's bin emptying, drops it.
    uint32_t        m_FitHintLow;
    uint32_t        m_FitHintSpan;
    uint32_t        m_FitHintBin;
    uint32_t        m_FreeBins[kFreeBins];
    char            m_Name[MAX_NAME];
    BlockAllocator  m_BlockAllocators_Available[MAX_BLOCKALLOCATORS];
    int32_t         m_BlockAllocators_NumActive;
    BlockAllocator* m_BlockAllocators_Active[MAX_BLOCKALLOCATORS];
    void**          m_BlockAllocators_UserData[MAX_BLOCKALLOCATORS];
    // Host additions for the hot paths: each size class's index in the active table (-1 when it has
    // no pool), and the span of all pool regions, so a general block is told apart without a search.
    int8_t          m_BlockAllocators_ActiveIndex[MAX_BLOCKALLOCATORS];
    // The usable blocks of each active pool, by active index; and the size class of a request of
    // 8 * n bytes after rounding to the alignment, by n (MAX_BLOCKALLOCATORS: no pool serves it).
    AddressRangeMap<MAX_BLOCKALLOCATORS, 512> m_PoolMap;
    PoolRange       m_PoolRanges[MAX_BLOCKALLOCATORS];   // by active index
    PoolRange       m_ClassRanges[MAX_BLOCKALLOCATORS + 1];   // the direct ones again, by size class + 1
    uint8_t         m_SizeClassOf[MAX_BLOCKALLOCATORS + 1];
    // Threads' caches of free pool blocks: every cache of this heap (under m_Lock), and the stamp
    // that a ready cache bears: in its low half the key that finds this heap's cache in a thread
    // (unique for the life of the program), in its high half the epoch that Reset raises so that
    // caches holding blocks of the old pools drop them. One compare tells a cache is ready.
    ThreadCache*          m_pThreadCaches;
    std::atomic<uint64_t> m_CacheStamp;
    static uint32_t CacheKeyOf(uint64_t stamp) { return (uint32_t)stamp; }
};

// The size class's magazine in the calling thread's cache, null when that cache is not this
// heap's. The magazine's place is worked out before the check, so the two loads overlap.
__attribute__((always_inline)) inline Heap::ThreadCache::Magazine* Heap::CurrentMagazine(uintptr_t sizeClass) const
{
    ThreadCache* pCache = t_ThreadCaches.m_pCurrent;
    ThreadCache::Magazine* pMagazine = &pCache->m_Magazines[sizeClass];
    return IsCacheOf(pCache) ? pMagazine : nullptr;
}

// A block the cache hands out comes back as it was left: neither cleared nor counted. Its size
// follows from the class, without a read of the range.
__attribute__((always_inline)) inline uint32_t Heap::HandOutCachedBlock(void* pBlock, void** ppUserData, uintptr_t sizeClass,
                                                                        void** ppBlock, void*** pppUserData)
{
    uint32_t blockSize = ((uint32_t)sizeClass + 1) * 8;
    HostMarkMemoryUsable(pBlock, blockSize);
    *ppBlock = pBlock;
    *pppUserData = ppUserData;
    return blockSize;
}

uint32_t Heap::TakeLastCachedBlock(unsigned long size, void** ppBlock, void*** pppUserData)
{
    uintptr_t sizeClass = m_SizeClassOf[(size + 7) >> 3];
    ThreadCache::Magazine* pMagazine = CurrentMagazine(sizeClass);
    if (pMagazine == nullptr)
        return 0;
    void* pBlock = pMagazine->m_pLast.load(std::memory_order_relaxed);
    void** ppUserData = pMagazine->m_ppLastUserData;
    if (!ThreadCache::Magazine::IsBlock(pBlock) || ppUserData == nullptr)
        return 0;
    pMagazine->m_pLast.store(ThreadCache::Magazine::TakenMark(pBlock), std::memory_order_relaxed);
    return HandOutCachedBlock(pBlock, ppUserData, sizeClass, ppBlock, pppUserData);
}

uint32_t Heap::TakeCachedBlock(unsigned long size, void** ppBlock, void*** pppUserData)
{
    if (size - 1 >= MAX_BLOCKALLOCATORS * 8)
        return 0;
    if (uint32_t blockSize = TakeLastCachedBlock(size, ppBlock, pppUserData))
        return blockSize;
    // The same look-ups again, which the compiler shares with the take above.
    uintptr_t sizeClass = m_SizeClassOf[(size + 7) >> 3];
    ThreadCache::Magazine* pMagazine = CurrentMagazine(sizeClass);
    if (pMagazine == nullptr)
        return 0;
    const PoolRange* pRange = pMagazine->m_pRange;
    uint32_t count = pMagazine->m_Count.load(std::memory_order_relaxed);
    // A block waiting in the freed-last slot without its entry goes back the slow way first.
    if (ThreadCache::Magazine::IsBlock(pMagazine->m_pLast.load(std::memory_order_relaxed)) || pRange == nullptr || count == 0)
        return 0;
    void* pBlock = pMagazine->m_pBlocks[count - 1];
    pMagazine->m_Count.store(count - 1, std::memory_order_relaxed);
    void** ppUserData = &CachedBlockUserData(pRange, pBlock);
    pMagazine->m_pLast.store(ThreadCache::Magazine::TakenMark(pBlock), std::memory_order_relaxed);
    pMagazine->m_ppLastUserData = ppUserData;
    return HandOutCachedBlock(pBlock, ppUserData, sizeClass, ppBlock, pppUserData);
}

int Heap::FindPoolBlock(void* pMemory, int* pPoolIndex, void** ppUserData) const
{
    pMemory = RoundDownToAlignment(pMemory);
    const PoolRange* pRange = FindPoolRange(pMemory);
    if (pRange == nullptr)
        return 0;
    *ppUserData = PoolBlockUserData(pRange, pMemory);
    *pPoolIndex = (int)pRange->m_PoolIndex;
    return 1;
}

void Heap::FreeRangeBlockToCache(void* pMemory, const PoolRange* pRange, uintptr_t sizeClass, void** ppUserData)
{
#if defined(QM_HOST_ASAN)
    if (m_HoldsFreedBlocks)
        return HoldPoolBlock(pMemory, pRange->m_BlockSize, HeldWay_Cache);
#endif
    FreeRangeBlockToCacheNow(pMemory, pRange, sizeClass, ppUserData);
}

void Heap::FreeRangeBlockToCacheNow(void* pMemory, const PoolRange* pRange, uintptr_t sizeClass, void** ppUserData)
{
    ThreadCache* pCache = t_ThreadCaches.m_pCurrent;
    if (IsCacheOf(pCache))
    {
        ThreadCache::Magazine* pMagazine = &pCache->m_Magazines[sizeClass];
        void* pLast = pMagazine->m_pLast.load(std::memory_order_relaxed);
        uint32_t count = 0;
        if (!ThreadCache::Magazine::IsBlock(pLast) || (count = pMagazine->m_Count.load(std::memory_order_relaxed)) < kCacheBlocks)
        {
            HostMarkMemoryFree(pMemory, pRange->m_BlockSize);
            pMagazine->PutLast(pMemory, ppUserData, pLast, count);
            return;
        }
    }
    FreeToCacheSlow(pMemory, m_BlockAllocators_Active[pRange->m_PoolIndex], ppUserData);
}

Heap::ThreadCache::Magazine* Heap::TakenLastMagazine(const void* pMemory, uint32_t blockSize) const
{
    // A general block's size names no magazine with blocks: the same test as
    // FindDirectPoolRangeOfSize's, so a general block's free makes it once.
    uintptr_t sizeClass = (blockSize >> 3) - 1;
    if (sizeClass >= MAX_BLOCKALLOCATORS)
        return nullptr;
    ThreadCache* pCache = t_ThreadCaches.m_pCurrent;
    ThreadCache::Magazine* pMagazine = &pCache->m_Magazines[sizeClass];
#if defined(QM_HOST_ASAN)
    // Every free goes by the held blocks.
    if (m_HoldsFreedBlocks)
        return nullptr;
#endif
    // A mark outlives a cache's renewal only in a cache that no longer passes IsCacheOf: renewal
    // clears the magazines.
    if (!IsCacheOf(pCache) ||
        pMagazine->m_pLast.load(std::memory_order_relaxed) != ThreadCache::Magazine::TakenMark(pMemory))
        return nullptr;
    return pMagazine;
}

void Heap::PutBackTaken(ThreadCache::Magazine* pMagazine, void* pMemory, uint32_t blockSize)
{
    HostMarkMemoryFree(pMemory, blockSize);
    pMagazine->m_pLast.store(pMemory, std::memory_order_relaxed);
}

int Heap::SetPoolUserData(void* pMemory, int poolIndex, void* pUserData)
{
    const PoolRange* pRange = &m_PoolRanges[poolIndex];
    if (pRange->m_pUserData == nullptr)
        return 0;
    pRange->m_pUserData[BlockIndexOf(pRange, pMemory)] = pUserData;
    return 1;
}
