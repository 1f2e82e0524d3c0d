/*
 * Checks ContainerPool, which constructs items in blocks and then lends them out one by one. Each
 * test calls Init with a first capacity, a growth step and a capacity limit, drives Alloc and
 * Free, and compares pointers, counts and capacity. Tests that provoke a failed check create a
 * ContainerAssertCapture before the pool; it answers every report with Continue, so what the pool
 * does after the report is checked too.
 */
#include "Engine/Containers/ContainerPool.h"

#include "Tests/Engine/Containers/ContainerTestSupport.h"

namespace
{
// Counts its constructions and destructions, which the pool runs once per block, never per Alloc.
struct Tracked
{
    Tracked() : value(-1) { ++s_Constructed; }
    ~Tracked() { ++s_Destroyed; }
    int value;
    static inline int s_Constructed = 0;
    static inline int s_Destroyed = 0;
};
} // namespace

struct PoolStepCase
{
    int capacity, growByCapacity, expectedStep;
};

TEST(ContainerPoolTest, GrowthStep)
{
    // A step of -1 asks for half the capacity, rounded down but at least 1: 5 gives 2, and 1 gives
    // 1 rather than 0. Other steps are kept as given, including 0, which makes a pool that can't
    // grow.
    const PoolStepCase cases[] = {{10, -1, 5}, {1, -1, 1}, {3, -1, 1}, {5, -1, 2}, {1536, -1, 768}, {16, 0, 0}, {4, 7, 7}};
    for (const PoolStepCase& c : cases)
    {
        ContainerPool<int> pool;
        pool.Init(c.capacity, c.growByCapacity, 100000);
        EXPECT_EQ(c.expectedStep, pool.GetGrowByCapacity()) << c.capacity;
        EXPECT_EQ(c.capacity, pool.GetCapacity());
    }
}

TEST(ContainerPoolTest, FreshPoolHandsOutStorageOrderThenAppendsABlock)
{
    ContainerPool<int> pool;
    pool.Init(4, 3, 100);
    std::vector<int*> items;
    for (int i = 0; i < 4; ++i)
        items.push_back(pool.Alloc());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(items[0] + i, items[i]);
    EXPECT_EQ(items[0], pool.GetAlloc(0));
    EXPECT_EQ(4, pool.GetCapacity());
    // All four items are out, so this call appends a block of three, 4 + 3 = 7. Storage positions
    // run on across blocks, which makes the new block's first item position 4.
    int* pFifth = pool.Alloc();
    EXPECT_EQ(7, pool.GetCapacity());
    EXPECT_EQ(pool.GetAlloc(4), pFifth);
    EXPECT_EQ(pool.Alloc(), pFifth + 1);
}

// Freed items come back last in, first out, even when the free entries live in another block's array.
TEST(ContainerPoolTest, FreeListIsLastInFirstOutAcrossBlocks)
{
    ContainerPool<int> pool;
    // Two items per block and a step of two, so six Allocs fill three blocks.
    pool.Init(2, 2, 100);
    int* pItems[6];
    for (int*& pItem : pItems)
        pItem = pool.Alloc();
    // a in the first block, b in the third; the free entries they land in belong to the third block
    pool.Free(pItems[0]);
    // The order of the frees is 0, 5, 2, so the Allocs below must give back 2, 5, 0.
    pool.Free(pItems[5]);
    pool.Free(pItems[2]);
    EXPECT_EQ(3, pool.GetAllocCount());
    EXPECT_EQ(pItems[2], pool.Alloc());
    EXPECT_EQ(pItems[5], pool.Alloc());
    EXPECT_EQ(pItems[0], pool.Alloc());
    EXPECT_EQ(6, pool.GetCapacity());

    // Freeing down past a block boundary moves the free block back, and Alloc forward again.
    for (int i = 0; i < 6; ++i)
        pool.Free(pItems[i]);
    for (int i = 5; i >= 0; --i)
        EXPECT_EQ(pItems[i], pool.Alloc());
    EXPECT_EQ(6, pool.GetCapacity());
}

TEST(ContainerPoolTest, AllocAndFreeNeitherConstructNorClear)
{
    Tracked::s_Constructed = 0;
    Tracked::s_Destroyed = 0;
    {
        ContainerPool<Tracked> pool;
        // Init constructs the three items of the first block at once, before any of them is handed
        // out.
        pool.Init(3, 2, 100);
        EXPECT_EQ(3, Tracked::s_Constructed);
        Tracked* pItem = pool.Alloc();
        pItem->value = 42;
        pool.Free(pItem);
        // The item just freed comes back with its old value, so a caller must set up the fields
        // itself after Alloc.
        EXPECT_EQ(42, pool.Alloc()->value);
        for (int i = 0; i < 3; ++i)
            pool.Alloc();
        // One item was already out, so the third Alloc of the loop is the fourth item and adds a
        // block of two: 3 + 2 = 5 constructions.
        EXPECT_EQ(5, Tracked::s_Constructed);
        EXPECT_EQ(0, Tracked::s_Destroyed);
    }
    // Every item of every block, out or free.
    EXPECT_EQ(5, Tracked::s_Destroyed);
}

TEST(ContainerPoolTest, GetAllocFollowsStorageOrder)
{
    ContainerAssertCapture capture;
    ContainerPool<int> pool;
    pool.Init(4, 2, 100);
    int* pItems[6];
    for (int*& pItem : pItems)
        pItem = pool.Alloc();
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(pItems[i], pool.GetAlloc(i));
    EXPECT_EQ(0, capture.Count());
    // Six items are out and the capacity is six, so position 6 has no storage behind it and the
    // result is null as well as a report.
    EXPECT_EQ(nullptr, pool.GetAlloc(6));
    ASSERT_EQ(1, capture.Count());
    EXPECT_EQ("Index out of range (6 - [0, 5])", capture.Last());
    EXPECT_EQ("index >= 0 && index < m_AllocCount", capture.reports[0].condition);
    EXPECT_EQ(nullptr, pool.GetAlloc(-1));
}

TEST(ContainerPoolTest, GetAllocCountsOnlyItemsOut)
{
    ContainerAssertCapture capture;
    ContainerPool<int> pool;
    pool.Init(4, 2, 100);
    int* pA = pool.Alloc();
    int* pB = pool.Alloc();
    pool.Free(pA);
    // One item is out, so index 0 passes the check, yet it names the first storage position, whose
    // item has just been freed. GetAlloc therefore can't be used to walk the items still out once
    // something was freed out of order.
    EXPECT_EQ(pA, pool.GetAlloc(0));
    EXPECT_EQ(0, capture.Count());
    EXPECT_EQ(pB, pool.GetAlloc(1)); // past the check, the item at that storage position
    EXPECT_EQ("Index out of range (1 - [0, 0])", capture.Last());
}

TEST(ContainerPoolTest, GrowsInItsInitHeap)
{
    ContainerPool<int> pool;
    {
        // The scope covers only Init. The third Alloc below has to grow while "Engine" is the
        // current scope, and its block must still come from "Debug", the heap the pool took at
        // Init.
        AllocationScope scope("Debug");
        pool.Init(2, 2, 100);
    }
    AllocationScope scope("Engine");
    pool.Alloc();
    pool.Alloc();
    int* pGrown = pool.Alloc();
    EXPECT_STREQ("Debug", HeapNameOf(pGrown));
    EXPECT_STREQ("Debug", HeapNameOf(pool.GetAlloc(0)));
    EXPECT_EQ(MemoryManager::Instance()->GetHeap("Debug")->GetHeapID(), pool.GetHeapID());
}

TEST(ContainerPoolTest, LimitAndFixedSize)
{
    ContainerAssertCapture capture;
    ContainerPool<int> pool;
    pool.Init(2, 3, 4);
    pool.Alloc();
    pool.Alloc();
    // Growing from 2 by 3 gives 5, over the limit of 4. The limit is only reported: the block is
    // still added and the item returned.
    EXPECT_NE(nullptr, pool.Alloc());
    EXPECT_EQ("Pool growth (3) must be > 0 and new capacity (5) must be <= capacity limit (4)", capture.Last());
    EXPECT_EQ(5, pool.GetCapacity());

    ContainerPool<int> fixed;
    fixed.Init(1, 0, 10);
    fixed.Alloc();
    // With a step of 0 there is nothing to add, so here the report goes with a null result and the
    // count stays at 1.
    EXPECT_EQ(nullptr, fixed.Alloc());
    EXPECT_EQ("Pool growth (0) must be > 0 and new capacity (1) must be <= capacity limit (10)", capture.Last());
    EXPECT_EQ(1, fixed.GetAllocCount());
}

TEST(ContainerPoolTest, MisuseIsReportedAndHarmless)
{
    ContainerAssertCapture capture;
    ContainerPool<int> pool;
    // No Init has run yet. Alloc and GetAlloc must answer null, and Free and a repeated UnInit
    // must return without touching storage.
    EXPECT_EQ(nullptr, pool.Alloc());
    EXPECT_EQ("Pool is uninitialized", capture.Last());
    int dummy = 0;
    pool.Free(&dummy);
    EXPECT_EQ(nullptr, pool.GetAlloc(0));
    pool.UnInit();
    pool.UnInit();

    pool.Init(0, 1, 10);
    EXPECT_EQ("Pool capacity (0) must be > 0 and <= capacity limit (10)", capture.Last());
    EXPECT_EQ(0, pool.GetCapacity());

    // The refused Init above left the capacity at 0, so the pool can still be set up here.
    pool.Init(2, 1, 10);
    // Nothing is out, so Free turns the foreign pointer away before it can enter the free list,
    // and the count doesn't drop below 0.
    pool.Free(&dummy);
    EXPECT_EQ("Pool has no items to free", capture.Last());
    EXPECT_EQ(0, pool.GetAllocCount());
}

// Items of the first Init stay valid until UnInit and are released then.
TEST(ContainerPoolTest, SecondInitKeepsHeldItemsAlive)
{
    // Declared first, so it is destroyed last and compares the byte count after the pool and the
    // captured reports have released theirs.
    NetAllocationCheck check;
    ContainerAssertCapture capture;
    ContainerPool<int> pool;
    pool.Init(2, 2, 100);
    int* pHeld = pool.Alloc();
    pool.Alloc();
    pool.Alloc();
    *pHeld = 17;
    // The second Init reports but goes ahead: capacity and count start over with the new block,
    // while pHeld still points into the old storage.
    pool.Init(3, 1, 100);
    EXPECT_EQ("Pool is already initialized.", capture.Last());
    EXPECT_EQ(3, pool.GetCapacity());
    EXPECT_EQ(0, pool.GetAllocCount());
    EXPECT_EQ(17, *pHeld);
    pool.UnInit();
    // UnInit leaves the pool ready for another Init. This last block is left to the pool's
    // destructor, which the allocation check covers too.
    pool.Init(1, 1, 100);
    EXPECT_NE(nullptr, pool.Alloc());
}
