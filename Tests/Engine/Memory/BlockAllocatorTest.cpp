/*
 * Exercises a pool of equal-sized blocks that takes its memory through callbacks. Initialize()
 * fixes the sizes, AllocBlockData() then fetches a region and a free stack, blocks go out and come
 * back, and FreeBlockData() returns both pieces. Block 0 of the region is reserved, so usable
 * addresses start one block in. The Source counters show when the pool really went to its
 * callbacks.
 */
#include "Engine/Memory/BlockAllocator.h"

#include "Tests/Engine/Memory/MemoryTestSupport.h"

#include <gtest/gtest.h>

#include <stdlib.h>

namespace
{
// Hands the pool plain C-library memory and counts what it takes and gives back.
struct Source
{
    int allocs = 0;
    int frees = 0;
    unsigned long lastSize = 0;
};

void* SourceAlloc(unsigned long size, void* pData)
{
    Source* pSource = static_cast<Source*>(pData);
    ++pSource->allocs;
    pSource->lastSize = size;
    return calloc(1, size);
}

void SourceFree(void* pMemory, void* pData)
{
    ++static_cast<Source*>(pData)->frees;
    free(pMemory);
}

struct PoolFixture : public testing::Test
{
    static constexpr unsigned kBlockSize = 32;
    static constexpr unsigned kBlocks = 4;
    Source         source;
    BlockAllocator pool;
    unsigned char* pRegion = nullptr;

    void SetUp() override
    {
        pool.Initialize(kBlockSize, kBlocks, 32);
        pool.AllocBlockData(&SourceAlloc, &source);
        // The first block handed out is block 1, so the region starts one block size below it.
        // Freeing it at once puts it back on top of the stack, leaving the order and the count as
        // they were.
        pRegion = static_cast<unsigned char*>(pool.AllocBlock()) - kBlockSize;
        pool.FreeBlock(pRegion + kBlockSize);
    }
    void TearDown() override { pool.FreeBlockData(&SourceFree, &source); }
};
} // namespace

TEST(BlockAllocatorTest, NewPoolHandsOutNothingAndOwnsNoAddress)
{
    BlockAllocator pool;
    int dummy = 0;
    EXPECT_EQ(nullptr, pool.AllocBlock());
    EXPECT_EQ(0, pool.IsInRange(&dummy));
    EXPECT_EQ(0, pool.FreeBlock(&dummy));
    EXPECT_EQ(0u, pool.GetBlockCount());
}

TEST(BlockAllocatorTest, ZeroBlocksNeverObtainsMemory)
{
    Source source;
    BlockAllocator pool;
    pool.Initialize(64, 0, 32);
    pool.AllocBlockData(&SourceAlloc, &source);
    EXPECT_EQ(0, source.allocs);
    EXPECT_EQ(nullptr, pool.AllocBlock());
}

TEST_F(PoolFixture, HandsOutExactlyNBlocksInRegionOrderThenNull)
{
    EXPECT_EQ(2, source.allocs);   // region, then the free stack
    // Counting from 1 skips the reserved block: the addresses are 32, 64, 96 and 128 bytes into
    // the region.
    for (unsigned i = 1; i <= kBlocks; ++i)
    {
        EXPECT_EQ(i - 1, pool.GetAllocCount());
        EXPECT_EQ(pRegion + i * kBlockSize, pool.AllocBlock());
    }
    EXPECT_EQ(kBlocks, pool.GetAllocCount());
    EXPECT_EQ(nullptr, pool.AllocBlock());
}

TEST_F(PoolFixture, LastFreedIsNextHandedOut)
{
    void* pA = pool.AllocBlock();
    void* pB = pool.AllocBlock();
    // The free blocks form a stack: pA goes on top and comes straight back off, ahead of the
    // blocks not yet used.
    EXPECT_EQ(1, pool.FreeBlock(pA));
    EXPECT_EQ(pA, pool.AllocBlock());
    EXPECT_EQ(1, pool.FreeBlock(pB));
    EXPECT_EQ(pB, pool.AllocBlock());
}

TEST_F(PoolFixture, RangeAndIndexOfAddresses)
{
    struct Case
    {
        long offset;   // from the region's start
        int  inRange;
        int  index;
    };
    // Four usable blocks and the reserved one span 5 * 32 = 160 bytes. Offset 101 lies in block
    // 101 / 32 = 3, which has index 2 once the reserved block is left out.
    const Case cases[] = {
        {0, 0, -1},                                          // reserved block 0
        {kBlockSize - 1, 0, -1},
        {kBlockSize, 1, 0},                                  // first usable block
        {3 * kBlockSize + 5, 1, 2},                          // inside the third usable block
        {(long)kBlocks * kBlockSize, 1, (int)kBlocks - 1},   // last block
        {(long)(kBlocks + 1) * kBlockSize, 0, -1},           // first address past the region
        {-1, 0, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(c.inRange, pool.IsInRange(pRegion + c.offset));
        EXPECT_EQ(c.index, pool.GetBlockIndex(pRegion + c.offset));
    }
    // The reserved block and the address just past the region are refused with 0, and the unsigned
    // count stays at 0 instead of wrapping.
    EXPECT_EQ(0, pool.FreeBlock(pRegion));
    EXPECT_EQ(0, pool.FreeBlock(pRegion + (kBlocks + 1) * kBlockSize));
    EXPECT_EQ(0u, pool.GetAllocCount());
}

TEST_F(PoolFixture, RebuiltPoolIsFullAgain)
{
    pool.AllocBlock();
    pool.AllocBlock();
    pool.FreeBlockData(&SourceFree, &source);
    EXPECT_EQ(2, source.frees);
    EXPECT_EQ(nullptr, pool.AllocBlock());
    // The sizes from Initialize() outlast the freed memory, so the pool can be filled again
    // without another call to it.
    pool.AllocBlockData(&SourceAlloc, &source);
    EXPECT_EQ(0u, pool.GetAllocCount());
    EXPECT_EQ(kBlocks, pool.GetBlockCount());
    pRegion = static_cast<unsigned char*>(pool.AllocBlock()) - kBlockSize;
    pool.FreeBlock(pRegion + kBlockSize);
}

TEST(BlockAllocatorTest, InitializeWhileInUseIsReported)
{
    AssertLog log;
    Source source;
    BlockAllocator pool;
    pool.Initialize(16, 2, 8);
    pool.AllocBlockData(&SourceAlloc, &source);
    pool.Initialize(16, 2, 8);
    EXPECT_EQ(1, AssertLog::Count("Attempting to Initialize() BlockAllocator that is in use."));
    pool.FreeBlockData(&SourceFree, &source);
}

// The index is found by a multiply in place of the division; it must agree with the division for
// every size class and for sizes and counts where the multiply would not be exact.
TEST(BlockAllocatorTest, BlockIndexMatchesTheDivisionAtEveryOffset)
{
    struct Case
    {
        unsigned long blockSize;
        unsigned int  blocks;
    };
    const Case cases[] = {{8, 70000}, {24, 30000}, {40, 9000}, {96, 20000}, {120, 5000}, {128, 65536},
                          {1000, 3000}, {65536, 512}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.blockSize);
        Source source;
        BlockAllocator pool;
        pool.Initialize(c.blockSize, c.blocks, 8);
        pool.AllocBlockData(&SourceAlloc, &source);
        ASSERT_TRUE(pool.HasBlockData());
        // Index 0 belongs to the first usable block, so offsets are measured from there.
        const unsigned char* pFirst = static_cast<unsigned char*>(pool.GetBlockData()) + c.blockSize;
        int mismatches = 0;
        unsigned long total = (unsigned long)c.blocks * c.blockSize;
        // A step above total / 200000 holds the walk to at most 200000 samples, and offset % 7
        // varies the stride so that they do not keep to one position within a block. For 65536 *
        // 512 bytes the steps run from 168 to 174.
        for (unsigned long offset = 0; offset < total; offset += total / 200000 + offset % 7 + 1)
            if (pool.GetBlockIndex(pFirst + offset) != (int)(offset / c.blockSize))
                ++mismatches;
        // The last byte of each block is where a multiplier rounded up too far would first give
        // the next index.
        for (unsigned int i = 0; i < c.blocks; ++i)
            if (pool.GetBlockIndex(pFirst + (unsigned long)i * c.blockSize + c.blockSize - 1) != (int)i)
                ++mismatches;
        EXPECT_EQ(0, mismatches);
        pool.FreeBlockData(&SourceFree, &source);
    }
}
