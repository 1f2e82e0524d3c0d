#include "Engine/Memory/Heap.h"

#include "Host/HostMemoryCheck.h"
#include "Host/WiiSDK/OS.h"
#include "Tests/Engine/Memory/MemoryTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <random>
#include <string.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
const unsigned kHeader = 32;

// A test's heap gives its region back to the arena as it goes, so the tests of a long run do not
// use up the arena between them.
struct UnloadHeap
{
    void operator()(Heap* pHeap) const
    {
        pHeap->Unload();
        delete pHeap;
    }
};
typedef std::unique_ptr<Heap, UnloadHeap> HeapPtr;

HeapPtr MakeHeap(unsigned long size, AllocatorType type = AllocatorType_FirstFit, char id = 5, unsigned int bank = 2)
{
    HeapPtr pHeap(new Heap);
    pHeap->Create("Test", bank, size, 32, type, id);
    // These tests follow the heap's own order of reuse.
    pHeap->SetHoldsFreedBlocks(0);
    return pHeap;
}

Heap::Stats StatsOf(Heap& heap)
{
    Heap::Stats stats;
    heap.Lock();
    heap.GetStats(&stats);
    heap.Unlock();
    return stats;
}

int AllBytesAre(const void* pMemory, size_t size, unsigned char value)
{
    const unsigned char* p = static_cast<const unsigned char*>(pMemory);
    for (size_t i = 0; i < size; ++i)
        if (p[i] != value)
            return 0;
    return 1;
}
} // namespace

// What a reader sees of a heap's data, through the heap's own read path: the id byte over a fresh
// heap and over one reset after use, where neither wrote it, and zero in a block handed out there.
TEST(HeapTest, CreateMakesOneFreeBlockFilledWithTheId)
{
    struct Case
    {
        AllocatorType type;
        unsigned int  bank;
        int           pools;
        char          id;
    };
    const Case cases[] = {{AllocatorType_FirstFit, 2, 0, 3}, {AllocatorType_BestFit, 2, 0, 4},
                          {AllocatorType_FirstFit, 1, 1, 6}, {AllocatorType_BestFit, 2, 1, 12}};
    const unsigned long kSize = 256 * 1024;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " bank " << c.bank << " pools " << c.pools);
        HeapPtr pHeap = MakeHeap(kSize, c.type, c.id, c.bank);
        Heap::Stats stats = StatsOf(*pHeap);
        EXPECT_EQ(1u, stats.m_NumFreeBlocks);
        EXPECT_EQ(0u, stats.m_NumUsedBlocks);
        EXPECT_EQ(kSize - kHeader, stats.m_SizeLargestFreeBlock);
        EXPECT_EQ(kSize, pHeap->GetSizeUsed() + pHeap->GetSizeFree());
        EXPECT_EQ(1, pHeap->Validate());
        const unsigned char* pData = reinterpret_cast<const unsigned char*>(pHeap->GetRangeStart()) + kHeader;
        const uint32_t dataSize = (uint32_t)(kSize - kHeader);
        std::vector<unsigned char> seen(dataSize);
        ASSERT_EQ(1, pHeap->ReadBytes(pData, dataSize, seen.data()));
        EXPECT_TRUE(AllBytesAre(seen.data(), dataSize, (unsigned char)c.id));

        // Used all over, then reset with nothing live: the data reads as the id byte again.
        if (c.pools)
        {
            pHeap->AddBlockAllocator(32, 16);
            pHeap->AddBlockAllocator(64, 16);
        }
        std::vector<void*> blocks;
        for (unsigned long size : {40ul, 5000ul, 24ul, 60000ul, 300ul, 100000ul})
        {
            void* pBlock = pHeap->Alloc(size);
            ASSERT_NE(nullptr, pBlock);
            memset(pBlock, 0x77, size);
            blocks.push_back(pBlock);
        }
        for (size_t i = 0; i < blocks.size(); i += 2)
            pHeap->Free(blocks[i]);
        for (size_t i = 1; i < blocks.size(); i += 2)
            pHeap->Free(blocks[i]);
        testing::internal::CaptureStdout();
        pHeap->Reset();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(1, pHeap->Validate());
        // The pools take their tables again from the reset heap's front.
        unsigned char* pAfter = static_cast<unsigned char*>(pHeap->Alloc(200000));
        ASSERT_NE(nullptr, pAfter);
        EXPECT_TRUE(AllBytesAre(pAfter, 200000, 0));
        uint32_t before = (uint32_t)(pAfter - pData);
        std::fill(seen.begin(), seen.end(), 0);
        ASSERT_EQ(1, pHeap->ReadBytes(pData, dataSize, seen.data()));
        EXPECT_TRUE(AllBytesAre(seen.data() + before, 200000, 0));
        // Past the block and the free block's header: the id byte, where the old blocks' bytes lie.
        uint32_t tail = before + 200000 + kHeader;
        EXPECT_TRUE(AllBytesAre(seen.data() + tail, dataSize - tail, (unsigned char)c.id));
        pHeap->Free(pAfter);
        ASSERT_EQ(1, pHeap->ReadBytes(pData, dataSize, seen.data()));
        EXPECT_TRUE(AllBytesAre(seen.data() + before, dataSize - before, (unsigned char)c.id));
        EXPECT_EQ(1, pHeap->Validate());
    }
    // A range that leaves the region is refused.
    HeapPtr pHeap = MakeHeap(4096, AllocatorType_FirstFit, 3);
    unsigned char byte = 0;
    EXPECT_EQ(0, pHeap->ReadBytes(reinterpret_cast<const void*>(pHeap->GetRangeStart() + 4090), 16, &byte));
    EXPECT_EQ(0, pHeap->ReadBytes(reinterpret_cast<const void*>(pHeap->GetRangeStart() - 1), 1, &byte));
}

TEST(HeapTest, RequestsGoToTheirPoolOrTheFreeList)
{
    HeapPtr pHeap = MakeHeap(64 * 1024);
    pHeap->AddBlockAllocator(32, 8);
    pHeap->AddBlockAllocator(64, 8);
    pHeap->AddBlockAllocator(96, 8);
    pHeap->AddBlockAllocator(128, 8);
    struct Case
    {
        unsigned long request;
        int           pooled;
        unsigned int  size;
    };
    const Case cases[] = {{1, 1, 32}, {32, 1, 32}, {33, 1, 64}, {100, 1, 128}, {128, 1, 128}, {129, 0, 160}, {0, 0, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.request);
        unsigned int usedBefore = StatsOf(*pHeap).m_NumUsedBlocks;
        void* pMemory = pHeap->Alloc(c.request);
        ASSERT_NE(nullptr, pMemory);
        EXPECT_EQ(c.size, pHeap->GetAllocSize(pMemory));
        EXPECT_EQ(c.pooled ? usedBefore : usedBefore + 1, StatsOf(*pHeap).m_NumUsedBlocks);
    }
    EXPECT_EQ(1, pHeap->Validate());
}

TEST(HeapTest, ASplitNeedsARemainderLargerThanAHeaderArea)
{
    struct Case
    {
        unsigned freeBlock;
        unsigned request;
        bool     splits;
    };
    const Case cases[] = {{96, 64, false}, {160, 64, true}, {128, 64, true}, {64, 64, false}, {96, 32, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.freeBlock << " for " << c.request);
        HeapPtr pHeap = MakeHeap(8192, AllocatorType_BestFit);
        // Shape a free block of the wanted size, kept apart from the rest by a block in use.
        void* pHole = pHeap->Alloc(c.freeBlock);
        void* pFence = pHeap->Alloc(200);
        ASSERT_NE(nullptr, pFence);
        pHeap->Free(pHole);
        unsigned int freeBefore = StatsOf(*pHeap).m_NumFreeBlocks;

        void* pMemory = pHeap->Alloc(c.request);
        EXPECT_EQ(pHole, pMemory);
        unsigned int expectedSize = c.splits ? c.request : c.freeBlock;
        EXPECT_EQ(expectedSize, pHeap->GetAllocSize(pMemory));
        EXPECT_TRUE(AllBytesAre(pMemory, expectedSize, 0));
        Heap::Stats stats = StatsOf(*pHeap);
        EXPECT_EQ(c.splits ? freeBefore : freeBefore - 1, stats.m_NumFreeBlocks);
        EXPECT_EQ(1, pHeap->Validate());
    }
}

TEST(HeapTest, NeighboursMergeWhenFreed)
{
    struct Case
    {
        const char* name;
        int         order[3];   // blocks A, B, C freed in this order; D stays as a fence
    };
    const Case cases[] = {{"forward", {0, 1, 2}}, {"backward", {2, 1, 0}}, {"middle last", {0, 2, 1}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        HeapPtr pHeap = MakeHeap(8192);
        void* pBlocks[4];
        for (int i = 0; i < 4; ++i)
            pBlocks[i] = pHeap->Alloc(256);
        for (int i = 0; i < 3; ++i)
        {
            pHeap->Free(pBlocks[c.order[i]]);
            EXPECT_EQ(1, pHeap->Validate());
        }
        Heap::Stats stats = StatsOf(*pHeap);
        EXPECT_EQ(2u, stats.m_NumFreeBlocks);   // the merged three and the tail after the fence
        EXPECT_EQ(pBlocks[0], pHeap->Alloc(3 * 256 + 2 * kHeader));
    }
}

TEST(HeapTest, TwoAdjacentFreesGiveTheSumPlusOneHeader)
{
    HeapPtr pHeap = MakeHeap(8192);
    void* pA = pHeap->Alloc(64);
    void* pB = pHeap->Alloc(96);
    pHeap->Alloc(32);
    pHeap->Free(pA);
    pHeap->Free(pB);
    EXPECT_EQ(1, pHeap->Validate());
    void* pMerged = pHeap->Alloc(64 + 96 + kHeader);
    EXPECT_EQ(pA, pMerged);
    EXPECT_EQ(64u + 96u + kHeader, pHeap->GetAllocSize(pMerged));
}

TEST(HeapTest, BestFitTakesTheClosestFirstFitTheFirst)
{
    struct Case
    {
        AllocatorType type;
        int           takesSmall;
    };
    const Case cases[] = {{AllocatorType_BestFit, 1}, {AllocatorType_FirstFit, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        HeapPtr pHeap = MakeHeap(8192, c.type);
        void* pSmall = pHeap->Alloc(64);
        pHeap->Alloc(32);
        void* pLarge = pHeap->Alloc(96);
        pHeap->Alloc(32);
        pHeap->Free(pSmall);
        pHeap->Free(pLarge);   // newest first: the 96-byte block heads the free list
        EXPECT_EQ(c.takesSmall ? pSmall : pLarge, pHeap->Alloc(64));
    }
}

// A second pool of one size class is reported and the first stays, with the blocks it has out.
TEST(HeapTest, ASecondPoolOfOneSizeClassIsReportedAndTheFirstKept)
{
    HeapPtr pHeap = MakeHeap(64 * 1024);
    pHeap->AddBlockAllocator(32, 4);
    void* pPooled = pHeap->Alloc(32);
    ASSERT_NE(nullptr, pPooled);
    unsigned int used = pHeap->GetSizeUsed();
    {
        AssertLog log;
        pHeap->AddBlockAllocator(32, 16);
        EXPECT_EQ(1, AssertLog::Count());
        EXPECT_EQ(1, AssertLog::Count("already has a BlockAllocator of 32 bytes"));
    }
    EXPECT_EQ(used, pHeap->GetSizeUsed());
    EXPECT_EQ(32u, pHeap->GetAllocSize(pPooled));
    pHeap->Free(pPooled);
    EXPECT_EQ(pPooled, pHeap->Alloc(32));
    EXPECT_EQ(1, pHeap->Validate());
}

TEST(HeapTest, FreedDataReadsAsTheHeapIdAndPoolBlocksKeepTheirBytes)
{
    const char ids[] = {0, 1, 7};
    for (char id : ids)
    {
        SCOPED_TRACE((int)id);
        HeapPtr pHeap = MakeHeap(16384, AllocatorType_FirstFit, id);
        pHeap->AddBlockAllocator(32, 4);
        void* pGeneral = pHeap->Alloc(256);
        void* pFence = pHeap->Alloc(256);
        void* pPooled = pHeap->Alloc(32);
        memset(pGeneral, 0xAB, 256);
        memset(pPooled, 0xCD, 32);
        pHeap->Free(pGeneral);
        pHeap->Free(pPooled);
        HostMarkMemoryUsable(pGeneral, 256);   // reading freed memory on purpose
        HostMarkMemoryUsable(pPooled, 32);
        EXPECT_TRUE(AllBytesAre(pGeneral, 256, (unsigned char)id));
        EXPECT_TRUE(AllBytesAre(pPooled, 32, 0xCD));
        // Handed out again: a general block is cleared, a pool block is not.
        EXPECT_EQ(pGeneral, pHeap->Alloc(256));
        EXPECT_TRUE(AllBytesAre(pGeneral, 256, 0));
        EXPECT_EQ(pPooled, pHeap->Alloc(32));
        EXPECT_TRUE(AllBytesAre(pPooled, 32, 0xCD));
        (void)pFence;
    }
}

// Blocks of every size class the fills tell apart, in heaps of several alignments: a freed block
// reads as the id byte to its last byte, a block handed out again reads as zero to its last byte,
// and the next block's header and data are untouched by either fill.
// Both ways a general block goes: the heap's own calls, and the memory manager's pair, which
// fills before the lock.
TEST(HeapTest, FillsCoverEveryByteOfTheBlockAndNoMore)
{
    const unsigned alignments[] = {4, 8, 16, 32, 64};
    const unsigned sizes[] = {4, 8, 24, 32, 36, 48, 64, 68, 96, 128, 132, 160, 224, 256, 260, 384, 512, 516, 1024, 2048};
    for (int managerPair = 0; managerPair < 2; ++managerPair)
    {
        for (unsigned alignment : alignments)
        {
            HeapPtr pHeap(new Heap);
            pHeap->Create("Fills", 2, 64 * 1024, alignment, AllocatorType_BestFit, 6);
            pHeap->SetHoldsFreedBlocks(0);
            auto alloc = [&](unsigned size) {
                return static_cast<unsigned char*>(managerPair ? pHeap->AllocGeneral(size).m_pMemory : pHeap->Alloc(size));
            };
            auto free = [&](void* pMemory) {
                if (managerPair)
                    pHeap->FreeGeneralWithUserData(pMemory);
                else
                    pHeap->Free(pMemory);
            };
            for (unsigned size : sizes)
            {
                if (size % alignment != 0)
                    continue;
                SCOPED_TRACE(testing::Message() << "manager's pair " << managerPair << ", alignment " << alignment << ", size " << size);
                unsigned char* pBlock = alloc(size);
                unsigned char* pFence = alloc(size);
                ASSERT_NE(nullptr, pBlock);
                ASSERT_NE(nullptr, pFence);
                unsigned int fenceSize = pHeap->GetAllocSize(pFence);
                memset(pBlock, 0xAB, size);
                memset(pFence, 0xEE, fenceSize);
                free(pBlock);
                HostMarkMemoryUsable(pBlock, size);   // reading freed memory on purpose
                EXPECT_TRUE(AllBytesAre(pBlock, size, 6));
                ASSERT_EQ(pBlock, alloc(size));
                EXPECT_TRUE(AllBytesAre(pBlock, size, 0));
                EXPECT_TRUE(AllBytesAre(pFence, fenceSize, 0xEE));
                EXPECT_EQ(1, pHeap->Validate());
                free(pBlock);
                free(pFence);
            }
            pHeap->Unload();
        }
    }
}

// The manager's free looks at its block once before the lock: an address that is no intact block
// in use of the heap gets the report the full free gives, no user data, and no change.
TEST(HeapTest, BadGeneralFreesAreReportedAndGiveNoUserData)
{
    enum Damage
    {
        Damage_FreedTwice,
        Damage_OtherHeap,
        Damage_LeadingGuard,
        Damage_TrailingGuard,
        Damage_FreeLink,
        Damage_SizePastTheRegion,
        Damage_InsideTheFirstHeader,
        Damage_OutsideEveryHeap
    };
    struct Case
    {
        const char* name;
        Damage      damage;
        const char* message;
    };
    const Case cases[] = {
        {"freed twice", Damage_FreedTwice, "Memory block not allocated."},
        {"another heap's block", Damage_OtherHeap, "Free called on the wrong heap"},
        {"leading guard overwritten", Damage_LeadingGuard, "Invalid memory block passed to Free"},
        {"trailing guard overwritten", Damage_TrailingGuard, "Invalid memory block passed to Free"},
        {"a free link in a block in use", Damage_FreeLink, "Invalid memory block passed to Free"},
        {"a size that reaches past the region", Damage_SizePastTheRegion, "Invalid memory block passed to Free"},
        {"an address whose header would lie before the region", Damage_InsideTheFirstHeader, "Invalid memory block passed to Free"},
        {"an address of no heap", Damage_OutsideEveryHeap, "Free called on the wrong heap"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AssertLog log;
        HeapPtr pHeap = MakeHeap(8192, AllocatorType_BestFit);
        HeapPtr pOther = MakeHeap(8192, AllocatorType_BestFit);
        char* pBlock = static_cast<char*>(pHeap->AllocGeneral(200).m_pMemory);
        char* pFence = static_cast<char*>(pHeap->AllocGeneral(200).m_pMemory);
        ASSERT_NE(nullptr, pFence);
        ASSERT_EQ(1, pHeap->SetGeneralUserData(pBlock, pFence));
        memset(pBlock, 0xAB, 200);
        memset(pFence, 0xEE, 200);
        uint32_t* pWords = reinterpret_cast<uint32_t*>(pBlock - kHeader);
        uint32_t saved[8];
        memcpy(saved, pWords, sizeof(saved));
        Heap* pFrom = pHeap.get();
        void* pAddress = pBlock;
        static char s_NoHeap[64];
        switch (c.damage)
        {
        case Damage_FreedTwice:
        {
            EXPECT_EQ(pFence, pHeap->FreeGeneralWithUserData(pBlock));
            break;
        }
        case Damage_OtherHeap: pFrom = pOther.get(); break;
        case Damage_LeadingGuard: pWords[0] = 0; break;
        case Damage_TrailingGuard: pWords[7] = 0; break;
        case Damage_FreeLink: pWords[3] = 0; break;
        case Damage_SizePastTheRegion: pWords[5] = 0x80000000u | (1u << 20); break;
        case Damage_InsideTheFirstHeader: pAddress = (void*)(pHeap->GetRangeStart() + 8); break;
        case Damage_OutsideEveryHeap: pAddress = s_NoHeap; break;
        }
        uint32_t damaged[8];
        memcpy(damaged, pWords, sizeof(damaged));
        EXPECT_EQ(nullptr, pFrom->FreeGeneralWithUserData(pAddress));
        EXPECT_EQ(1, AssertLog::Count(c.message));
        EXPECT_EQ(1, AssertLog::Count());
        EXPECT_EQ(0, memcmp(damaged, pWords, sizeof(damaged)));
        EXPECT_TRUE(AllBytesAre(pFence, 200, 0xEE));
        if (c.damage != Damage_FreedTwice)
        {
            EXPECT_TRUE(AllBytesAre(pBlock, 200, 0xAB));
            memcpy(pWords, saved, sizeof(saved));
        }
        EXPECT_EQ(1, pHeap->Validate());
        EXPECT_EQ(1, pOther->Validate());
    }
}

// A size word that reaches past the region (its guards intact) would make a reallocation cut or copy
// beyond the heap: the block is refused as damaged.
TEST(HeapTest, AReallocOfABlockWhoseSizeReachesPastTheRegionIsRefused)
{
    AssertLog log;
    HeapPtr pHeap = MakeHeap(8192, AllocatorType_BestFit);
    char* pBlock = static_cast<char*>(pHeap->Alloc(200));
    pHeap->Alloc(64);
    uint32_t* pSizeWord = reinterpret_cast<uint32_t*>(pBlock - kHeader) + 5;
    uint32_t saved = *pSizeWord;
    *pSizeWord = 0x80000000u | (1u << 20);
    EXPECT_EQ(nullptr, pHeap->Realloc(pBlock, 100));
    EXPECT_EQ(nullptr, pHeap->Realloc(pBlock, 300));
    EXPECT_EQ(2, AssertLog::Count("Invalid memory block passed to Realloc"));
    *pSizeWord = saved;
    EXPECT_EQ(1, pHeap->Validate());
}

// The host's heap holds no region: the manager's pair hands out nothing and gives the C library's
// blocks back to it.
TEST(HeapTest, TheHostHeapsGeneralPairServesNothingAndFreesTheCLibrarysBlocks)
{
    Heap host;
    host.CreateHost("Host", 9);
    Heap::GeneralBlock block = host.AllocGeneral(200);
    EXPECT_EQ(nullptr, block.m_pMemory);
    EXPECT_EQ(0u, block.m_Size);
    EXPECT_EQ(nullptr, host.FreeGeneralWithUserData(malloc(200)));
}

TEST(HeapTest, UsedAndFreeAlwaysAddUpToTheSize)
{
    HeapPtr pHeap = MakeHeap(32768);
    pHeap->AddBlockAllocator(64, 16);
    void* pBlocks[20];
    for (int i = 0; i < 20; ++i)
    {
        pBlocks[i] = pHeap->Alloc((unsigned long)(i * 37) % 700);
        EXPECT_EQ(32768u, pHeap->GetSizeUsed() + pHeap->GetSizeFree());
    }
    for (int i = 0; i < 20; i += 2)
    {
        pHeap->Free(pBlocks[i]);
        EXPECT_EQ(32768u, pHeap->GetSizeUsed() + pHeap->GetSizeFree());
    }
    EXPECT_EQ(1, pHeap->Validate());
}

TEST(HeapTest, ReallocInPlaceAndMoved)
{
    struct Case
    {
        const char*   name;
        unsigned long first;
        bool          nextFree;   // the block after it is free
        unsigned long second;
        bool          samePlace;
    };
    const Case cases[] = {
        {"same rounded size", 200, false, 210, true},
        {"shrink", 512, false, 64 * 3, true},
        {"grow into a free neighbour", 256, true, 400, true},
        {"grow past an used neighbour", 256, false, 400, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        HeapPtr pHeap = MakeHeap(16384, AllocatorType_FirstFit, 2);
        void* pMemory = pHeap->Alloc(c.first);
        void* pNeighbour = pHeap->Alloc(512);
        pHeap->Alloc(32);
        memset(pMemory, 0x5A, c.first);
        if (c.nextFree)
            pHeap->Free(pNeighbour);
        void* pNew = pHeap->Realloc(pMemory, c.second);
        ASSERT_NE(nullptr, pNew);
        EXPECT_EQ(c.samePlace, pNew == pMemory);
        unsigned long kept = c.first < c.second ? c.first : c.second;
        EXPECT_TRUE(AllBytesAre(pNew, kept, 0x5A));
        if (c.second > c.first)
        {
            EXPECT_TRUE(AllBytesAre(static_cast<char*>(pNew) + c.first, (c.second + 31) / 32 * 32 - c.first, 0));
        }
        EXPECT_EQ(1, pHeap->Validate());
        EXPECT_EQ(16384u, pHeap->GetSizeUsed() + pHeap->GetSizeFree());
    }
}

namespace
{
// Pages of [pStart, pStart + size) that hold memory (the arena maps zero pages on first touch).
size_t ResidentPages(const void* pStart, size_t size)
{
    const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    uintptr_t first = (uintptr_t)pStart & ~(uintptr_t)(page - 1);
    size_t count = ((uintptr_t)pStart + size - first + page - 1) / page;
    std::vector<unsigned char> residency(count);
    if (mincore((void*)first, count * page, residency.data()) != 0)
        return ~(size_t)0;
    size_t resident = 0;
    for (unsigned char r : residency)
        resident += r & 1;
    return resident;
}
} // namespace

TEST(HeapTest, MemoryNoBlockReachedStaysUntouched)
{
    const unsigned long kSize = 4ul << 20;
    HeapPtr pHeap = MakeHeap(kSize, AllocatorType_BestFit, 9);
    char* pFirst = static_cast<char*>(pHeap->Alloc(64 * 1024));
    ASSERT_NE(nullptr, pFirst);
    EXPECT_TRUE(AllBytesAre(pFirst, 64 * 1024, 0));
    // Past the first block and the header after it, nothing has been written.
    char* pTail = pFirst + 64 * 1024 + 2 * kHeader;
    EXPECT_EQ(0u, ResidentPages(pTail + 4096, kSize - 128 * 1024));

    // Freed data reads as the id byte, also where the block had never been written.
    pHeap->Free(pFirst);
    HostMarkMemoryUsable(pFirst, 64 * 1024);
    EXPECT_TRUE(AllBytesAre(pFirst, 64 * 1024, 9));
    // Handed out again, over written and unwritten memory alike: all zero.
    char* pBig = static_cast<char*>(pHeap->Alloc(256 * 1024));
    EXPECT_EQ(pFirst, pBig);
    EXPECT_TRUE(AllBytesAre(pBig, 256 * 1024, 0));
    // Grown in place into the untouched tail: the added bytes are zero, the kept ones stay.
    memset(pBig, 0x5A, 256 * 1024);
    EXPECT_EQ(pBig, pHeap->Realloc(pBig, 512 * 1024));
    EXPECT_TRUE(AllBytesAre(pBig, 256 * 1024, 0x5A));
    EXPECT_TRUE(AllBytesAre(pBig + 256 * 1024, 256 * 1024, 0));
    EXPECT_EQ(1, pHeap->Validate());

    // A reset writes nothing: what blocks reached reads as the id byte, and the rest stays untouched.
    AssertLog log;
    testing::internal::CaptureStdout();
    pHeap->Reset();
    testing::internal::GetCapturedStdout();
    std::vector<unsigned char> seen(512 * 1024);
    ASSERT_EQ(1, pHeap->ReadBytes(pBig, 512 * 1024, seen.data()));
    EXPECT_TRUE(AllBytesAre(seen.data(), seen.size(), 9));
    EXPECT_EQ(0u, ResidentPages(pBig + 1024 * 1024, kSize - 2 * 1024 * 1024));
    EXPECT_EQ(pBig, pHeap->Alloc(1024 * 1024));
    EXPECT_TRUE(AllBytesAre(pBig, 1024 * 1024, 0));
    EXPECT_EQ(1, pHeap->Validate());
}


// A heap made where an earlier one was given back (tools and tests drop their managers) gets the
// arena as fresh as the first did: zero bytes, untouched pages.
TEST(HeapTest, AHeapMadeWhereAnotherWasGivenBackStartsAsFreshMemory)
{
    const unsigned long kSize = 1ul << 20;
    char* pFirst = nullptr;
    {
        HeapPtr pHeap = MakeHeap(kSize, AllocatorType_BestFit, 9);
        pFirst = static_cast<char*>(pHeap->Alloc(kSize / 2));
        ASSERT_NE(nullptr, pFirst);
        memset(pFirst, 0x77, kSize / 2);
        pHeap->Free(pFirst);
        pHeap->Unload();
    }
    HeapPtr pHeap = MakeHeap(kSize, AllocatorType_BestFit, 9);
    char* pAgain = static_cast<char*>(pHeap->Alloc(64 * 1024));
    ASSERT_EQ(pFirst, pAgain) << "the region given back is carved again";
    EXPECT_TRUE(AllBytesAre(pAgain, 64 * 1024, 0));
    char* pTail = pAgain + 64 * 1024 + 2 * kHeader;
    EXPECT_EQ(0u, ResidentPages(pTail + 4096, kSize / 2 - 128 * 1024));
}
TEST(HeapTest, ReallocSlackTooSmallToSplitKeepsTheIdByte)
{
    // The next block is the untouched tail; growing leaves a remainder of one header area, which
    // stays in the block and keeps the fill of the free memory it was.
    HeapPtr pHeap = MakeHeap(4096, AllocatorType_FirstFit, 6);
    char* pBlock = static_cast<char*>(pHeap->Alloc(256));
    unsigned int rest = pHeap->GetSizeFree() - kHeader;   // data of the free tail
    unsigned int grown = 256 + kHeader + rest - kHeader;  // leaves exactly one header area
    EXPECT_EQ(pBlock, pHeap->Realloc(pBlock, grown));
    EXPECT_EQ(grown + kHeader, pHeap->GetAllocSize(pBlock));
    EXPECT_TRUE(AllBytesAre(pBlock + 256, grown - 256, 0));
    EXPECT_TRUE(AllBytesAre(pBlock + grown, kHeader, 6));
    EXPECT_EQ(1, pHeap->Validate());
}

TEST(HeapTest, OwnerSetsUserDataWhileAnotherThreadUsesThePool)
{
    HeapPtr pHeap = MakeHeap(64 * 1024);
    pHeap->AddBlockAllocator(32, 64);
    void* pOwned = pHeap->Alloc(32);
    std::atomic<int> stop{0};
    std::thread churn([&] {
        while (!stop.load())
        {
            void* pBlocks[8];
            for (void*& pBlock : pBlocks)
                pBlock = pHeap->Alloc(32);
            for (void* pBlock : pBlocks)
                pHeap->Free(pBlock);
        }
    });
    int tags[2];
    for (int i = 0; i < 20000; ++i)
    {
        int* pTag = &tags[i & 1];
        EXPECT_EQ(1, pHeap->SetOwnedAllocUserData(pOwned, pTag, (i & 2) ? 0 : Heap::kUnknownPool));
    }
    stop = 1;
    churn.join();
    EXPECT_EQ(&tags[1], pHeap->GetAllocUserData(pOwned));
    pHeap->Free(pOwned);
    EXPECT_EQ(1, pHeap->Validate());
}

TEST(HeapTest, ReallocOfPoolBlocks)
{
    HeapPtr pHeap = MakeHeap(16384);
    pHeap->AddBlockAllocator(32, 4);
    pHeap->AddBlockAllocator(64, 4);
    Heap::Stats before = StatsOf(*pHeap);
    void* pSmall = pHeap->Alloc(20);
    memset(pSmall, 0x11, 32);
    EXPECT_EQ(pSmall, pHeap->Realloc(pSmall, 30));
    void* pMid = pHeap->Realloc(pSmall, 50);
    EXPECT_EQ(64u, pHeap->GetAllocSize(pMid));
    EXPECT_TRUE(AllBytesAre(pMid, 32, 0x11));
    void* pLarge = pHeap->Realloc(pMid, 1000);
    EXPECT_EQ(1024u, pHeap->GetAllocSize(pLarge));
    EXPECT_TRUE(AllBytesAre(pLarge, 32, 0x11));
    Heap::Stats stats = StatsOf(*pHeap);
    for (int i = 0; i < stats.m_BlockAllocators_Count; ++i)
        EXPECT_EQ(before.m_BlockAllocators[i].m_BlockAllocCount, stats.m_BlockAllocators[i].m_BlockAllocCount);
}

TEST(HeapTest, FailedReallocLeavesTheBlockUntouched)
{
    HeapPtr pHeap = MakeHeap(2048);
    void* pMemory = pHeap->Alloc(512);
    memset(pMemory, 0x77, 512);
    void* pMarker = pHeap->Alloc(512);
    pHeap->SetAllocUserData(pMemory, pMarker);
    EXPECT_EQ(nullptr, pHeap->Realloc(pMemory, 4096));
    EXPECT_TRUE(AllBytesAre(pMemory, 512, 0x77));
    EXPECT_EQ(pMarker, pHeap->GetAllocUserData(pMemory));
    EXPECT_EQ(nullptr, pHeap->Alloc(1u << 31));
    EXPECT_EQ(1, pHeap->Validate());
}

TEST(HeapTest, UserDataOfGeneralAndPoolBlocks)
{
    HeapPtr pHeap = MakeHeap(16384);
    pHeap->AddBlockAllocator(32, 4);
    void* pGeneral = pHeap->Alloc(300);
    void* pPooled = pHeap->Alloc(8);
    // User data lives near the arenas (signature records); the headers keep it in 32 bits.
    char* a = static_cast<char*>(pHeap->Alloc(1000));
    char* b = a + 500;
    EXPECT_EQ(nullptr, pHeap->GetAllocUserData(pGeneral));
    EXPECT_EQ(1, pHeap->SetAllocUserData(pGeneral, a));
    EXPECT_EQ(1, pHeap->SetAllocUserData(pPooled, b));
    EXPECT_EQ(a, pHeap->GetAllocUserData(static_cast<char*>(pGeneral) + 7));   // inside the first unit
    EXPECT_EQ(b, pHeap->GetAllocUserData(pPooled));
    pHeap->Free(pGeneral);
    pHeap->Free(pPooled);
    void* pAgain = pHeap->Alloc(300);
    EXPECT_EQ(nullptr, pHeap->GetAllocUserData(pAgain));
    // A pool entry keeps pointing at what it held.
    EXPECT_EQ(b, pHeap->GetAllocUserData(pHeap->Alloc(8)));

    AssertLog log;
    int onTheStack = 0;
    EXPECT_EQ(0, pHeap->SetAllocUserData(pAgain, &onTheStack));
    EXPECT_EQ(1, AssertLog::Count());
    EXPECT_EQ(nullptr, pHeap->GetAllocUserData(pAgain));
}

// Pool blocks are told from general blocks by the span of all pool regions first; a general block
// that lies between two pool regions, and the pools rebuilt by a reset, must still be told apart.
TEST(HeapTest, GeneralBlockBetweenPoolRegionsIsNotAPoolBlock)
{
    HeapPtr pHeap = MakeHeap(32768);
    pHeap->AddBlockAllocator(32, 8);
    char* pBetween = static_cast<char*>(pHeap->Alloc(224));
    pHeap->AddBlockAllocator(64, 8);
    char* pSmall = static_cast<char*>(pHeap->Alloc(32));
    char* pLarger = static_cast<char*>(pHeap->Alloc(64));
    ASSERT_TRUE(pBetween != nullptr && pSmall != nullptr && pLarger != nullptr);
    EXPECT_LT(pSmall, pBetween);
    EXPECT_GT(pLarger, pBetween);
    char* pUserData = static_cast<char*>(pHeap->Alloc(1000));

    EXPECT_EQ(224u, pHeap->GetAllocSize(pBetween));
    EXPECT_EQ(32u, pHeap->GetAllocSize(pSmall));
    EXPECT_EQ(64u, pHeap->GetAllocSize(pLarger + 63));
    EXPECT_EQ(1, pHeap->SetAllocUserData(pBetween, pUserData));
    EXPECT_EQ(1, pHeap->SetAllocUserData(pLarger, pUserData + 8));
    EXPECT_EQ(pUserData, pHeap->GetAllocUserData(pBetween));
    EXPECT_EQ(pUserData + 8, pHeap->GetAllocUserData(pLarger));
    unsigned int used = pHeap->GetSizeUsed();
    pHeap->Free(pBetween);
    EXPECT_EQ(used - 32 - 224, pHeap->GetSizeUsed());   // a general block leaves the count
    pHeap->Free(pLarger);
    EXPECT_EQ(used - 32 - 224, pHeap->GetSizeUsed());   // a pool block never was in it
    EXPECT_EQ(pLarger, pHeap->Alloc(64));
    EXPECT_TRUE(pHeap->Validate());

    {
        AssertLog log;
        pHeap->Reset();
    }
    char* pPooled = static_cast<char*>(pHeap->Alloc(64));
    char* pGeneral = static_cast<char*>(pHeap->Alloc(224));
    EXPECT_EQ(64u, pHeap->GetAllocSize(pPooled));
    EXPECT_EQ(224u, pHeap->GetAllocSize(pGeneral));
    pHeap->Free(pPooled);
    pHeap->Free(pGeneral);
    EXPECT_EQ(pPooled, pHeap->Alloc(64));
    EXPECT_TRUE(pHeap->Validate());
}

TEST(HeapTest, ZeroByteRequestIsServedFromTheFreeList)
{
    HeapPtr pHeap = MakeHeap(4096);
    pHeap->AddBlockAllocator(32, 4);
    unsigned int usedBefore = StatsOf(*pHeap).m_NumUsedBlocks;
    void* pMemory = pHeap->Alloc(0);
    ASSERT_NE(nullptr, pMemory);
    EXPECT_EQ(0u, pHeap->GetAllocSize(pMemory));
    EXPECT_EQ(usedBefore + 1, StatsOf(*pHeap).m_NumUsedBlocks);
    pHeap->Free(pMemory);
    EXPECT_EQ(1, pHeap->Validate());
}

TEST(HeapTest, BadFreesAreReportedAndChangeNothing)
{
    AssertLog log;
    HeapPtr pHeap = MakeHeap(8192);
    HeapPtr pOther = MakeHeap(8192);
    void* pMemory = pHeap->Alloc(128 + 32);
    pHeap->Alloc(64);
    pHeap->Free(pMemory);
    pHeap->Free(pMemory);
    EXPECT_EQ(1, AssertLog::Count("Memory block not allocated."));

    pOther->Free(pHeap->Alloc(64));
    EXPECT_EQ(1, AssertLog::Count("Free called on the wrong heap"));

    void* pVictim = pHeap->Alloc(256);
    memset(static_cast<char*>(pVictim) - kHeader, 0, 4);   // an overwrite hits the leading guard
    EXPECT_EQ(0, pHeap->Validate());
    pHeap->Free(pVictim);
    EXPECT_EQ(1, AssertLog::Count("Invalid memory block passed to Free"));
    EXPECT_EQ(1, pOther->Validate());
}

TEST(HeapTest, ResetReportsLiveBlocksAndRestoresTheFreshLayout)
{
    AssertLog log;
    HeapPtr pHeap = MakeHeap(32768, AllocatorType_BestFit);
    pHeap->AddBlockAllocator(32, 8);
    pHeap->AddBlockAllocator(64, 8);
    Heap::Stats fresh = StatsOf(*pHeap);
    void* pFirstGeneral = pHeap->Alloc(500);
    pHeap->Alloc(700);
    pHeap->Alloc(16);
    pHeap->Alloc(16);
    pHeap->Alloc(60);

    testing::internal::CaptureStdout();
    pHeap->Reset();
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, output.find("   Existing Block Count: 2\n"));
    EXPECT_EQ(1, AssertLog::Count("Heap 'Test' being reset but 2 blocks are still allocated in the BlockAllocators."));
    EXPECT_EQ(1, AssertLog::Count("Heap 'Test' being reset but 1 blocks are still allocated in the BlockAllocators."));
    EXPECT_EQ(1, AssertLog::Count("Heap 'Test' being reset 2 blocks are is still allocated."));

    Heap::Stats after = StatsOf(*pHeap);
    EXPECT_EQ(fresh.m_NumUsedBlocks, after.m_NumUsedBlocks);
    EXPECT_EQ(fresh.m_SizeLargestFreeBlock, after.m_SizeLargestFreeBlock);
    EXPECT_EQ(fresh.m_BlockAllocators[0].m_BlockAllocCount, after.m_BlockAllocators[0].m_BlockAllocCount);
    EXPECT_EQ(1, pHeap->Validate());
    EXPECT_EQ(pFirstGeneral, pHeap->Alloc(500));
}

TEST(HeapTest, StatsListTheAlignedSizeClasses)
{
    HeapPtr pHeap = MakeHeap(32768);
    pHeap->AddBlockAllocator(32, 8);
    pHeap->AddBlockAllocator(128, 2);
    Heap::Stats before = StatsOf(*pHeap);   // the pools' own tables took some blocks
    pHeap->Alloc(32);
    pHeap->Alloc(128);
    pHeap->Alloc(128);
    pHeap->Alloc(128);   // the pool of two is spent: a general block of the same size
    Heap::Stats stats = StatsOf(*pHeap);
    ASSERT_EQ(4, stats.m_BlockAllocators_Count);
    const unsigned sizes[] = {32, 64, 96, 128};
    const unsigned counts[] = {8, 0, 0, 2};
    const unsigned out[] = {1, 0, 0, 2};
    const unsigned overflow[] = {0, 0, 0, 1};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(sizes[i], stats.m_BlockAllocators[i].m_BlockSize);
        EXPECT_EQ(counts[i], stats.m_BlockAllocators[i].m_BlockCount);
        EXPECT_EQ(out[i], stats.m_BlockAllocators[i].m_BlockAllocCount - before.m_BlockAllocators[i].m_BlockAllocCount);
        EXPECT_EQ(overflow[i], stats.m_BlockAllocators[i].m_BlockOverflowCount - before.m_BlockAllocators[i].m_BlockOverflowCount);
    }
}

TEST(HeapTest, PoolLimitsAreChecked)
{
    AssertLog log;
    HeapPtr pHeap = MakeHeap(8192);
    pHeap->AddBlockAllocator(136, 2);
    pHeap->AddBlockAllocator(48, 2);
    EXPECT_EQ(1, AssertLog::Count("Invalid blockSize specified for BlockAllocator."));
    EXPECT_EQ(2, AssertLog::Count("BlockAllocators must be created in a multiple of the Heap's alignment."));
    EXPECT_EQ(1, pHeap->Validate());
}

TEST(HeapTest, BankOneHeapTooLargeMovesToBankTwo)
{
    size_t mem1Left = (size_t)((char*)OSGetMEM1ArenaHi() - (char*)OSGetMEM1ArenaLo());
    testing::internal::CaptureStdout();
    HeapPtr pHeap = MakeHeap(mem1Left + 4096, AllocatorType_FirstFit, 5, 1);
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(2u, pHeap->GetBank());
    EXPECT_NE(std::string::npos, output.find("Heap Test has to default to Bank 2, needs an extra: 4096 Bytes\n"));
}

TEST(HeapTest, HeapLargerThanTheArenaStaysEmpty)
{
    AssertLog log;
    void* pLoBefore = OSGetMEM2ArenaLo();
    HeapPtr pHeap = MakeHeap(0x40000000ul);
    EXPECT_EQ(1, AssertLog::Count("Heap Test cannot be allocated, requested size: 1073741824"));
    EXPECT_EQ(pLoBefore, OSGetMEM2ArenaLo());
    EXPECT_EQ(nullptr, pHeap->Alloc(16));
    EXPECT_EQ(1, pHeap->Validate());
}

#if defined(QM_HOST_ASAN)
TEST(HeapTest, FreeMemoryIsMarkedForTheSanitizer)
{
    HeapPtr pHeap = MakeHeap(16384);
    pHeap->AddBlockAllocator(64, 4);
    char* pGeneral = static_cast<char*>(pHeap->Alloc(1000));
    char* pPooled = static_cast<char*>(pHeap->Alloc(64));
    EXPECT_FALSE(__asan_region_is_poisoned(pGeneral, 1000));
    EXPECT_FALSE(__asan_region_is_poisoned(pPooled, 64));
    EXPECT_TRUE(__asan_address_is_poisoned(pGeneral + 1024 + kHeader));   // the free tail
    pHeap->Free(pGeneral);
    pHeap->Free(pPooled);
    EXPECT_TRUE(__asan_address_is_poisoned(pGeneral));
    EXPECT_TRUE(__asan_address_is_poisoned(pGeneral + 999));
    EXPECT_TRUE(__asan_address_is_poisoned(pPooled));
    EXPECT_FALSE(__asan_address_is_poisoned(pGeneral - kHeader));   // headers stay readable
    char* pGrown = static_cast<char*>(pHeap->Alloc(200));
    EXPECT_EQ(pGeneral, pGrown);
    EXPECT_FALSE(__asan_region_is_poisoned(pGrown, 200));
    EXPECT_EQ(pGrown, pHeap->Realloc(pGrown, 2000));   // grown in place over the freed tail
    EXPECT_FALSE(__asan_region_is_poisoned(pGrown, 2000));
    EXPECT_EQ(1, pHeap->Validate());
}
#endif

namespace
{
// The heap's choices written the plain way: the blocks in physical order and one free list, newest
// first, searched from its head. The heap must hand out the same addresses.
class ReferenceHeap
{
public:
    ReferenceHeap(uintptr_t first, uint32_t usable, uint32_t alignment, AllocatorType type)
        : m_Alignment(alignment), m_Header((32 + alignment - 1) & ~(alignment - 1)), m_Type(type)
    {
        m_Blocks[first] = Block{usable - m_Header, true};
        m_FreeList.push_back(first);
    }

    uintptr_t Alloc(uint32_t request)
    {
        uint32_t size = RoundUp(request);
        std::list<uintptr_t>::iterator found = m_FreeList.end();
        for (std::list<uintptr_t>::iterator it = m_FreeList.begin(); it != m_FreeList.end(); ++it)
        {
            uint32_t blockSize = m_Blocks[*it].size;
            if (blockSize < size || (found != m_FreeList.end() && blockSize >= m_Blocks[*found].size))
                continue;
            found = it;
            if (m_Type == AllocatorType_FirstFit || blockSize == size)
                break;
        }
        if (found == m_FreeList.end())
            return 0;
        uintptr_t header = *found;
        m_FreeList.erase(found);
        m_Blocks[header].free = false;
        Truncate(header, size);
        return header + m_Header;
    }

    void Free(uintptr_t data)
    {
        uintptr_t header = data - m_Header;
        m_Blocks[header].free = true;
        AddToFreeList(header);
    }

    // 0 when the block must move and nothing fits; the old block then stays.
    uintptr_t Realloc(uintptr_t data, uint32_t request)
    {
        uintptr_t header = data - m_Header;
        uint32_t size = RoundUp(request);
        uint32_t old = m_Blocks[header].size;
        if (size <= old)
        {
            Truncate(header, size);
            return data;
        }
        std::map<uintptr_t, Block>::iterator next = m_Blocks.find(header + m_Header + old);
        if (next != m_Blocks.end() && next->second.free && old + m_Header + next->second.size >= size)
        {
            m_Blocks[header].size = old + m_Header + next->second.size;
            m_FreeList.remove(next->first);
            m_Blocks.erase(next);
            Truncate(header, size);
            return data;
        }
        uintptr_t moved = Alloc(request);
        if (moved != 0)
            Free(data);
        return moved;
    }

    uint32_t FreeBlocks() const { return (uint32_t)m_FreeList.size(); }
    uint32_t LargestFree() const
    {
        uint32_t largest = 0;
        for (uintptr_t header : m_FreeList)
            largest = std::max(largest, m_Blocks.at(header).size);
        return largest;
    }

private:
    struct Block
    {
        uint32_t size;
        bool     free;
    };

    uint32_t RoundUp(uint32_t size) const { return (size + m_Alignment - 1) & ~(m_Alignment - 1); }

    void Truncate(uintptr_t header, uint32_t size)
    {
        uint32_t remaining = m_Blocks[header].size - size;
        if (remaining <= m_Header)
            return;
        m_Blocks[header].size = size;
        uintptr_t tail = header + m_Header + size;
        m_Blocks[tail] = Block{remaining - m_Header, true};
        AddToFreeList(tail);
    }

    void AddToFreeList(uintptr_t header)
    {
        if (m_FreeList.empty())
        {
            m_FreeList.push_back(header);
            return;
        }
        std::map<uintptr_t, Block>::iterator at = m_Blocks.find(header);
        if (at != m_Blocks.begin() && std::prev(at)->second.free)
        {
            // The block before takes it in and keeps its place on the list.
            std::map<uintptr_t, Block>::iterator before = std::prev(at);
            before->second.size += m_Header + at->second.size;
            m_Blocks.erase(at);
            at = before;
        }
        else
        {
            m_FreeList.push_front(header);
        }
        std::map<uintptr_t, Block>::iterator next = std::next(at);
        if (next != m_Blocks.end() && next->second.free)
        {
            at->second.size += m_Header + next->second.size;
            m_FreeList.remove(next->first);
            m_Blocks.erase(next);
        }
    }

    uint32_t                   m_Alignment;
    uint32_t                   m_Header;
    AllocatorType              m_Type;
    std::map<uintptr_t, Block> m_Blocks;
    std::list<uintptr_t>       m_FreeList;
};
} // namespace

// Random churn of sizes from a few bytes to tens of kilobytes (small and large bins), with frees
// that merge on either side and reallocations that shrink, grow in place or move: every address
// matches the plain free-list walk, and so do the free blocks the statistics count. A count of
// frees before the free order wraps makes the heap renumber its free blocks along the way.
TEST(HeapTest, ChoicesMatchAWalkOfTheFreeList)
{
    struct Case
    {
        AllocatorType type;
        unsigned int  alignment;
        uint32_t      wrapEvery;   // 0: never
        bool          pairs;       // now and then a block freed at once, or after one other step
    };
    const Case cases[] = {
        {AllocatorType_BestFit, 32, 0, false},  {AllocatorType_FirstFit, 32, 0, false}, {AllocatorType_BestFit, 8, 0, false},
        {AllocatorType_FirstFit, 64, 0, false}, {AllocatorType_BestFit, 32, 37, false}, {AllocatorType_FirstFit, 32, 37, false},
        {AllocatorType_BestFit, 32, 0, true},   {AllocatorType_FirstFit, 32, 0, true},  {AllocatorType_BestFit, 8, 37, true},
    };
    const unsigned long kSize = 1ul << 20;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", alignment " << c.alignment << ", wrap " << c.wrapEvery
                                        << ", pairs " << c.pairs);
        uintptr_t low = (uintptr_t)OSGetMEM2ArenaLo();
        HeapPtr pHeap(new Heap);
        pHeap->Create("Test", 2, kSize, c.alignment, c.type, 4);
        pHeap->SetHoldsFreedBlocks(0);
        uintptr_t first = (low + c.alignment - 1) & ~(uintptr_t)(c.alignment - 1);
        ReferenceHeap reference(first, (uint32_t)(kSize - (first - low)) & ~(c.alignment - 1), c.alignment, c.type);

        std::mt19937 random(7);
        const int kSlots = 48;
        uintptr_t live[kSlots] = {};
        // Both heaps free the block, and the slot that held it is empty again.
        auto freeBoth = [&](uintptr_t block, uintptr_t* pSlot) {
            reference.Free(block);
            pHeap->Free((void*)block);
            if (pSlot != nullptr)
                *pSlot = 0;
        };
        for (int step = 0; step < 4000; ++step)
        {
            if (c.wrapEvery != 0 && step % 500 == 0)
                pHeap->SetFreeOrderNearWrapForTest(c.wrapEvery);
            int slot = (int)(random() % kSlots);
            // Log-uniform sizes from 1 byte to 64 KB, and now and then a zero-byte request.
            uint32_t request = random() % 16 == 0 ? 0 : (uint32_t)(1u << (random() % 16)) + (uint32_t)(random() % 1024);
            if (live[slot] == 0)
            {
                uintptr_t expected = reference.Alloc(request);
                uintptr_t actual = (uintptr_t)pHeap->Alloc(request);
                ASSERT_EQ(expected, actual) << "step " << step << ", alloc " << request;
                live[slot] = actual;
                // A block freed before anything else changes the list merges with what its split left.
                int pair = c.pairs ? (int)(random() % 4) : 0;
                if (pair == 1 && actual != 0)
                {
                    freeBoth(actual, &live[slot]);
                }
                else if (pair == 2)
                {
                    // One other step first: an allocation that may take the split's tail.
                    uint32_t other = (uint32_t)(random() % 600);
                    uintptr_t otherExpected = reference.Alloc(other);
                    uintptr_t otherActual = (uintptr_t)pHeap->Alloc(other);
                    ASSERT_EQ(otherExpected, otherActual) << "step " << step << ", alloc between " << other;
                    if (actual != 0)
                        freeBoth(actual, &live[slot]);
                    if (otherActual != 0)
                        freeBoth(otherActual, nullptr);
                }
                else if (pair == 3 && actual != 0)
                {
                    // The block grows into the tail or gives some of itself to it.
                    uint32_t resized = (uint32_t)(random() % 2048);
                    uintptr_t resizedExpected = reference.Realloc(actual, resized);
                    uintptr_t resizedActual = (uintptr_t)pHeap->Realloc((void*)actual, resized);
                    ASSERT_EQ(resizedExpected, resizedActual) << "step " << step << ", realloc at once " << resized;
                    if (resizedActual != 0)
                        live[slot] = resizedActual;
                }
            }
            else if (random() % 4 == 0)
            {
                uintptr_t expected = reference.Realloc(live[slot], request);
                uintptr_t actual = (uintptr_t)pHeap->Realloc((void*)live[slot], request);
                ASSERT_EQ(expected, actual) << "step " << step << ", realloc " << request;
                if (actual != 0)
                    live[slot] = actual;
            }
            else
            {
                freeBoth(live[slot], &live[slot]);
            }
            if (step % 64 == 0)
            {
                ASSERT_EQ(1, pHeap->Validate()) << "step " << step;
                Heap::Stats stats = StatsOf(*pHeap);
                EXPECT_EQ(reference.FreeBlocks(), stats.m_NumFreeBlocks);
                EXPECT_EQ(reference.LargestFree(), stats.m_SizeLargestFreeBlock);
            }
        }
        for (uintptr_t block : live)
            if (block != 0)
                pHeap->Free((void*)block);
        Heap::Stats stats = StatsOf(*pHeap);
        EXPECT_EQ(1u, stats.m_NumFreeBlocks);
        EXPECT_EQ(1, pHeap->Validate());
    }
}

// Holes of given sizes, kept apart by blocks in use, freed in a given order: the block a request
// gets, as the newest-first free list decides between equal fits. A block freed next to a free
// one before it merges into that one and keeps its place on the list.
TEST(HeapTest, BinnedChoicesKeepTheFreeListOrder)
{
    struct Case
    {
        const char*           name;
        AllocatorType         type;
        std::vector<unsigned> sizes;   // blocks made in this order, the last one before the free tail
        std::vector<int>      frees;   // the blocks freed, in order
        unsigned              request;
        int                   expected;   // the block handed out
    };
    const Case cases[] = {
        {"best fit takes the smallest that fits", AllocatorType_BestFit, {256, 32, 160, 32, 512, 32}, {0, 2, 4}, 150, 2},
        {"best fit: of equal sizes the newest", AllocatorType_BestFit, {160, 32, 160, 32}, {0, 2}, 160, 2},
        {"best fit: of equal sizes the newest, freed the other way", AllocatorType_BestFit, {160, 32, 160, 32}, {2, 0}, 160, 0},
        {"best fit among large blocks", AllocatorType_BestFit, {12000, 32, 10240, 32, 11008, 32}, {0, 2, 4}, 10300, 4},
        {"best fit: of equal large sizes the newest", AllocatorType_BestFit, {10240, 32, 10240, 32}, {2, 0}, 10000, 0},
        {"a merged block keeps its predecessor's place", AllocatorType_BestFit, {160, 96, 32, 288, 32}, {0, 3, 1}, 288, 3},
        {"a merged block keeps its predecessor's place, freed the other way", AllocatorType_BestFit,
         {160, 96, 32, 288, 32}, {3, 0, 1}, 288, 0},
        {"a merged large block keeps its predecessor's place", AllocatorType_BestFit, {8992, 992, 32, 10016, 32}, {0, 3, 1}, 10016, 3},
        {"first fit takes the newest that fits", AllocatorType_FirstFit, {160, 32, 512, 32, 256, 32}, {0, 2, 4}, 200, 4},
        {"first fit passes a newer block too small", AllocatorType_FirstFit, {160, 32, 512, 32, 256, 32}, {4, 2, 0}, 200, 2},
        {"first fit among large blocks", AllocatorType_FirstFit, {20000, 32, 9000, 32}, {0, 2}, 8500, 2},
        {"first fit passes a newer large block too small", AllocatorType_FirstFit, {9000, 32, 8500, 32, 20000, 32}, {4, 0, 2}, 8600, 0},
        {"first fit: a merged block keeps its place", AllocatorType_FirstFit, {160, 96, 32, 288, 32}, {0, 3, 1}, 288, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        HeapPtr pHeap = MakeHeap(256 * 1024, c.type);
        std::vector<void*> blocks;
        for (unsigned size : c.sizes)
            blocks.push_back(pHeap->Alloc(size));
        for (int index : c.frees)
            pHeap->Free(blocks[index]);
        ASSERT_EQ(1, pHeap->Validate());
        EXPECT_EQ(blocks[c.expected], pHeap->Alloc(c.request));
        EXPECT_EQ(1, pHeap->Validate());
    }
}

// A search leaves the sizes it answered as a hint for the next allocation. The hint must give way
// to every better fit that appears later and must not outlive its bin: holes kept apart by blocks
// in use, some freed before and some after pairs (an allocation freed at once) that set the hint.
TEST(HeapTest, AFitHintGivesWayToEveryBetterFit)
{
    struct Case
    {
        const char*           name;
        std::vector<unsigned> sizes;         // blocks made in this order, before the free tail
        std::vector<int>      freesBefore;   // freed before the pairs
        std::vector<unsigned> pairs;         // each allocated and freed at once
        std::vector<int>      freesAfter;    // freed after the pairs
        std::vector<unsigned> takes;         // allocated and kept
        int                   expected;      // the block the last take gets; -1: none made (the tail's)
    };
    const Case cases[] = {
        {"a hole freed in the request's bin", {192, 32}, {}, {160}, {0}, {160}, 0},
        {"a hole freed between the request's bin and the hint's", {512, 32}, {}, {160, 256}, {0}, {300}, 0},
        {"a hole freed after the hint's own bin", {256, 32, 512, 32}, {0}, {160}, {2}, {160}, 0},
        {"the hint's bin emptied by an exact take", {256, 32}, {0}, {}, {}, {224, 224}, -1},
        {"the hint's bin emptied by a take of the hole split before", {288, 32}, {0}, {160}, {}, {256, 256}, -1},
        {"a smaller size finds a nearer hole than the hint", {224, 32}, {0}, {256, 160, 192}, {}, {160}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        HeapPtr pHeap = MakeHeap(64 * 1024, AllocatorType_BestFit);
        std::vector<void*> blocks;
        for (unsigned size : c.sizes)
            blocks.push_back(pHeap->Alloc(size));
        for (int index : c.freesBefore)
            pHeap->Free(blocks[index]);
        for (unsigned size : c.pairs)
        {
            void* pMemory = pHeap->Alloc(size);
            ASSERT_NE(nullptr, pMemory);
            pHeap->Free(pMemory);
        }
        for (int index : c.freesAfter)
            pHeap->Free(blocks[index]);
        ASSERT_EQ(1, pHeap->Validate());
        void* pLast = nullptr;
        for (unsigned size : c.takes)
            pLast = pHeap->Alloc(size);
        ASSERT_NE(nullptr, pLast);
        if (c.expected >= 0)
            EXPECT_EQ(blocks[c.expected], pLast);
        else
            EXPECT_EQ(blocks.end(), std::find(blocks.begin(), blocks.end(), pLast));
        EXPECT_EQ(1, pHeap->Validate());
    }
}

// A free block's links are read by the search; damage to them is found by Validate without
// reading outside the heap.
TEST(HeapTest, ValidateFindsDamagedFreeLinks)
{
    struct Case
    {
        const char* name;
        int         word;     // of the free block's header: 3 the previous free block, 4 the next
        int         target;   // 0: past the region, 1: inside a block's data, 2: the block itself
    };
    const Case cases[] = {{"next past the region", 4, 0}, {"next into data", 4, 1}, {"next to itself", 4, 2},
                          {"previous into data", 3, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        HeapPtr pHeap = MakeHeap(65536, AllocatorType_BestFit);
        char* pFirst = static_cast<char*>(pHeap->Alloc(512));
        void* pHole = pHeap->Alloc(256);
        pHeap->Alloc(32);
        pHeap->Free(pHole);
        ASSERT_EQ(1, pHeap->Validate());
        uint32_t base = (uint32_t)(uintptr_t)(pFirst - kHeader);
        uint32_t* pWords = reinterpret_cast<uint32_t*>(static_cast<char*>(pHole) - kHeader);
        const uint32_t targets[] = {0x7FFFFFE0u, (uint32_t)(uintptr_t)(pFirst + 64) - base,
                                    (uint32_t)(uintptr_t)pWords - base};
        pWords[c.word] = targets[c.target];
        EXPECT_EQ(0, pHeap->Validate());
    }
}

TEST(HeapTest, AFreedBlockHasNoUserData)
{
    HeapPtr pHeap = MakeHeap(16384);
    void* pGeneral = pHeap->Alloc(300);
    void* pFence = pHeap->Alloc(300);
    char* pRecord = static_cast<char*>(pHeap->Alloc(1000));
    EXPECT_EQ(1, pHeap->SetAllocUserData(pGeneral, pRecord));
    pHeap->Free(pGeneral);
    EXPECT_EQ(nullptr, pHeap->GetAllocUserData(pGeneral));
    EXPECT_EQ(0, pHeap->SetAllocUserData(pGeneral, pRecord));
    EXPECT_EQ(pGeneral, pHeap->Alloc(300));
    EXPECT_EQ(nullptr, pHeap->GetAllocUserData(pGeneral));
    EXPECT_EQ(1, pHeap->Validate());
    (void)pFence;
}

// In the sanitizer build a freed block is held back, poisoned, before it can be handed out again,
// so a use after free is reported rather than read from the block's next owner. The held blocks
// count as free in the figures and are given back when a request finds no room.
TEST(HeapTest, TheSanitizerBuildHoldsFreedBlocksBackPoisoned)
{
#if !defined(QM_HOST_ASAN)
    GTEST_SKIP() << "only the sanitizer build holds freed blocks";
#else
    struct HoldCase
    {
        unsigned long size;
        int           managerPair;   // the memory manager's general pair, or the heap's own calls
    };
    const HoldCase kCases[] = {{32, 0}, {256, 0}, {256, 1}, {4000, 0}};
    HeapPtr pHeap(new Heap);
    pHeap->Create("Held", 2, 256 * 1024, 32, AllocatorType_FirstFit, 3);
    pHeap->AddBlockAllocator(32, 16);
    const unsigned int usedBefore = pHeap->GetSizeUsed();
    for (const HoldCase& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << c.size << (c.managerPair ? " through the manager's pair" : ""));
        auto alloc = [&] { return c.managerPair ? pHeap->AllocGeneral(c.size).m_pMemory : pHeap->Alloc(c.size); };
        auto free = [&](void* pMemory) {
            if (c.managerPair)
                pHeap->FreeGeneralWithUserData(pMemory);
            else
                pHeap->Free(pMemory);
        };
        void* pFreed = alloc();
        ASSERT_NE(nullptr, pFreed);
        free(pFreed);
        EXPECT_TRUE(__asan_address_is_poisoned(pFreed));
        void* pNext = alloc();
        EXPECT_NE(pFreed, pNext);
        EXPECT_TRUE(__asan_address_is_poisoned(pFreed));
        free(pNext);
        EXPECT_EQ(usedBefore, pHeap->GetSizeUsed());
        EXPECT_EQ(1, pHeap->Validate());
    }

    // A second free of a held block is reported and changes nothing.
    {
        AssertLog log;
        void* pBlock = pHeap->Alloc(256);
        pHeap->Free(pBlock);
        pHeap->Free(pBlock);
        EXPECT_EQ(1, AssertLog::Count());
        EXPECT_EQ(1, pHeap->Validate());
    }

    // Held blocks never make a request fail that the free heap could serve.
    std::vector<void*> blocks;
    while (void* pBlock = pHeap->Alloc(2000))
        blocks.push_back(pBlock);
    for (void* pBlock : blocks)
        pHeap->Free(pBlock);
    EXPECT_NE(nullptr, pHeap->Alloc(200 * 1024));
#endif
}
