/*
 * Pins down the behaviour of ContainerHashTable: sizing, growth, lookup, removal, enumeration,
 * heap use and misuse reports, together with the two classes that turn a hash into a bucket index.
 * Most table tests use keys that are their own hash, so the chain a key lands in is simply key
 * modulo capacity and the expected order can be worked out by hand. Enumeration runs through one
 * cursor kept inside the table, which EnumReset puts back to the start and which add, remove and
 * clear must leave usable. Values and keys live in pooled nodes, so several tests compare
 * addresses or heaps rather than contents.
 */
#include "Engine/Containers/ContainerHashTable.h"

#include "Tests/Engine/Containers/ContainerTestSupport.h"

#include <algorithm>
#include <map>
#include <stdio.h>

namespace
{
// Keys are their own hash, so bucket placement is chosen by the test.
class IdentityHash
{
public:
    static unsigned int Hash(unsigned int key) { return key; }
    // Returns 1 for equal keys and 0 otherwise, which is the opposite sense to strcmp.
    static int          Compare(unsigned int key1, unsigned int key2) { return key1 == key2 ? 1 : 0; }
};

typedef ContainerHashTable<unsigned int, int, IdentityHash> IdentityTable;

// Lists the keys in enumeration order. It resets the table's only cursor, so the result starts
// from the first entry, and any enumeration already under way is lost.
std::vector<unsigned int> EnumKeys(IdentityTable& table)
{
    std::vector<unsigned int> keys;
    table.EnumReset();
    unsigned int key;
    // The value output may be null when only the keys are wanted.
    while (table.EnumNext(&key, nullptr))
        keys.push_back(key);
    return keys;
}
} // namespace

// One set of Init arguments with the bucket growth step and node pool sizes they must lead to.
struct TableInitCase
{
    int capacity, growByCapacity;
    int expectedGrowBy, expectedPoolCapacity, expectedPoolGrowBy;
};

TEST(ContainerHashTableTest, InitSizesTheBucketsAndThePool)
{
    // A negative step becomes half the capacity, rounded down but at least 1: 33 gives 16, 3 gives
    // 1. A step of zero or more is kept. In these rows the pool starts with 32 nodes once the
    // capacity is above 32, otherwise with 16, and its own step follows the bucket step in the
    // same way.
    const TableInitCase cases[] = {
        {1, -1, 1, 16, 16},   {3, -1, 1, 16, 16},   {16, -1, 8, 16, 16},   {33, -1, 16, 32, 16},
        {32, 32, 32, 16, 16}, {33, 33, 33, 32, 32}, {100, 0, 0, 32, 16},   {64, -1, 32, 32, 16},
    };
    for (const TableInitCase& c : cases)
    {
        IdentityTable table(c.capacity, c.growByCapacity, 1.0f);
        EXPECT_EQ(c.capacity, table.GetCapacity());
        EXPECT_EQ(c.expectedGrowBy, table.GetGrowByCapacity()) << c.capacity << " " << c.growByCapacity;
        EXPECT_EQ(c.expectedPoolCapacity, table.GetNodePool().GetCapacity()) << c.capacity;
        EXPECT_EQ(c.expectedPoolGrowBy, table.GetNodePool().GetGrowByCapacity()) << c.growByCapacity;
        EXPECT_EQ(2147483647, table.GetNodePool().GetCapacityLimit());
        // Without a growth step the load limit given is replaced by the largest float, so the load
        // test can never ask for growth.
        EXPECT_EQ(c.expectedGrowBy > 0 ? 1.0f : 3.4028235e38f, table.GetMaximumLoad());
    }
}

// The load is tested before the new entry is counted, and must exceed the limit. At the
// seventeenth add it is 16 / 16 = 1.0, which is allowed; at the eighteenth it is 17 / 16, so the
// table grows by 16 buckets first.
TEST(ContainerHashTableTest, SixteenBucketsGrowAtTheEighteenthAdd)
{
    IdentityTable table(16, 16, 1.0f);
    for (unsigned int key = 0; key < 17; ++key)
        table.Add(key * 7, (int)key);
    EXPECT_EQ(16, table.GetCapacity());
    EXPECT_EQ(17, table.GetSize());
    table.Add(1000, 17);
    EXPECT_EQ(32, table.GetCapacity());
    EXPECT_EQ(18, table.GetSize());
    // Growth gives keys new buckets, so each earlier key is looked up again: 21 moves from bucket
    // 5 of 16 to bucket 21 of 32.
    for (unsigned int key = 0; key < 17; ++key)
    {
        int value = -1;
        EXPECT_TRUE(table.Get(key * 7, &value));
        EXPECT_EQ((int)key, value);
    }
}

// Add checks the load before it knows whether the key is present. The second add sees 1 / 2 = 0.5,
// which is not above the limit, while the replacement sees 2 / 2 = 1.0 and grows the table
// although the size stays at 2.
TEST(ContainerHashTableTest, ReplacingAValueStillRunsTheLoadTest)
{
    IdentityTable table(2, 2, 0.5f);
    table.Add(0, 10);
    table.Add(4, 40);
    EXPECT_EQ(2, table.GetCapacity());
    table.Add(0, 11);
    EXPECT_EQ(4, table.GetCapacity());
    EXPECT_EQ(2, table.GetSize());
    int value = 0;
    EXPECT_TRUE(table.Get(0, &value));
    EXPECT_EQ(11, value);
}

// The limit of 0.1 has no effect when the step is 0: the 200 entries share four chains of 50 each.
TEST(ContainerHashTableTest, TableWithoutGrowthKeepsItsBuckets)
{
    IdentityTable table(4, 0, 0.1f);
    for (unsigned int key = 0; key < 200; ++key)
        table.Add(key, (int)key);
    EXPECT_EQ(4, table.GetCapacity());
    EXPECT_EQ(200, table.GetSize());
    EXPECT_TRUE(table.Exists(199));
}

// Keys 5 and 1 both fall into bucket 1 of 4. A new entry goes to the head of its chain, so 1 comes
// before 5, and bucket 2 follows.
TEST(ContainerHashTableTest, EnumerationGoesByBucketThenNewestFirst)
{
    IdentityTable table(4, 4, 1.0f);
    table.Add(5, 0);
    table.Add(1, 0);
    table.Add(2, 0);
    EXPECT_EQ((std::vector<unsigned int>{1, 5, 2}), EnumKeys(table));
}

// Each old chain is walked from its head and every node is pushed onto the head of its new chain.
// Keys 0 and 4 stay together in bucket 0 of 4, so 4, 0 turns into 0, 4. Code must not rely on
// enumeration order across an add that may grow the table.
TEST(ContainerHashTableTest, GrowthReversesEachOldChain)
{
    IdentityTable table(2, 2, 0.5f);
    table.Add(0, 0);
    table.Add(4, 0);
    EXPECT_EQ((std::vector<unsigned int>{4, 0}), EnumKeys(table));
    table.Add(1, 0);
    EXPECT_EQ(4, table.GetCapacity());
    EXPECT_EQ((std::vector<unsigned int>{0, 4, 1}), EnumKeys(table));
}

// Growth relinks the nodes instead of copying them, and the pool adds blocks without moving old
// ones, so a pointer to a key or value holds until its entry is removed.
TEST(ContainerHashTableTest, AddressesSurviveGrowth)
{
    IdentityTable table(2, 2, 1.0f);
    int* pValue = nullptr;
    // This form of Add takes no value; it hands back the address of the entry's value for the
    // caller to fill.
    table.Add(3, &pValue);
    *pValue = 33;
    for (unsigned int key = 10; key < 60; ++key)
        table.Add(key, (int)key);
    EXPECT_GT(table.GetCapacity(), 2);
    int* pFound = nullptr;
    unsigned int* pKey = nullptr;
    EXPECT_TRUE(table.GetAsPointer(3, &pKey, &pFound));
    EXPECT_EQ(pValue, pFound);
    EXPECT_EQ(3u, *pKey);
    EXPECT_EQ(33, *pFound);
}

// The outputs differ on a miss. Remove leaves both untouched, Get sets the key to 0 but leaves the
// value, and GetAsPointer sets both pointers to null. Callers should therefore go by the returned
// bool.
TEST(ContainerHashTableTest, AbsentKeys)
{
    IdentityTable table(8, 8, 1.0f);
    table.Add(1, 10);
    unsigned int key = 77;
    int value = 99;
    EXPECT_FALSE(table.Remove(5, &key, &value));
    EXPECT_EQ(77u, key);
    EXPECT_EQ(99, value);
    EXPECT_FALSE(table.Get(5, &key, &value));
    EXPECT_EQ(0u, key);
    EXPECT_EQ(99, value);
    int* pValue = &value;
    unsigned int* pKey = &key;
    EXPECT_FALSE(table.GetAsPointer(5, &pKey, &pValue));
    EXPECT_EQ(nullptr, pKey);
    EXPECT_EQ(nullptr, pValue);
    EXPECT_FALSE(table.Exists(5));
    EXPECT_TRUE(table.Remove(1, &key, &value));
    EXPECT_EQ(1u, key);
    EXPECT_EQ(10, value);
    EXPECT_EQ(0, table.GetSize());
}

// An entry added by address is not cleared. The node freed by removing key 1 serves key 2 and
// still holds 123, so the caller has to write the value before reading it. Adding key 2 again
// finds the same entry and changes neither size nor address.
TEST(ContainerHashTableTest, ReusedNodeKeepsItsOldValueForTheSecondAdd)
{
    IdentityTable table(8, 8, 1.0f);
    table.Add(1, 123);
    table.Remove(1, nullptr, nullptr);
    int* pValue = nullptr;
    table.Add(2, &pValue);
    EXPECT_EQ(123, *pValue);
    int* pAgain = nullptr;
    table.Add(2, &pAgain);
    EXPECT_EQ(pValue, pAgain);
    EXPECT_EQ(1, table.GetSize());
}

TEST(ContainerHashTableTest, EnumerationEnds)
{
    IdentityTable table(4, 4, 1.0f);
    unsigned int key = 0;
    EXPECT_FALSE(table.EnumNext(&key, nullptr));
    table.EnumReset();
    table.Add(2, 20);
    // The enumeration above has already run to its end on the empty table, so it has to be
    // restarted to see the entry.
    table.EnumReset();
    int* pValue = nullptr;
    EXPECT_TRUE(table.EnumNextAsPointer(&key, &pValue));
    EXPECT_EQ(2u, key);
    EXPECT_EQ(20, *pValue);
    EXPECT_FALSE(table.EnumNext(nullptr, nullptr));
    // Key 3 belongs to bucket 3, behind the bucket 2 just visited, and still does not revive the
    // finished cursor.
    table.Add(3, 30); // after the cursor's run: still over until EnumReset
    EXPECT_FALSE(table.EnumNext(nullptr, nullptr));
    EXPECT_EQ((std::vector<unsigned int>{2, 3}), EnumKeys(table));
}

// Init leaves the cursor at the start, and the first bucket is looked for only when EnumNext is
// called, so an entry added in between is found without EnumReset.
TEST(ContainerHashTableTest, EnumerationStartsRightAfterInit)
{
    IdentityTable table(4, 4, 1.0f);
    table.Add(1, 0);
    unsigned int key = 0;
    EXPECT_TRUE(table.EnumNext(&key, nullptr));
    EXPECT_EQ(1u, key);
}

// Clear drops the entries but keeps the four buckets. Seven of the eight entries were still to
// come, and their nodes must not be reached through the old cursor.
TEST(ContainerHashTableTest, ClearEndsTheEnumeration)
{
    IdentityTable table(4, 0, 1.0f);
    for (unsigned int key = 0; key < 8; ++key)
        table.Add(key, 0);
    table.EnumReset();
    table.EnumNext(nullptr, nullptr);
    table.Clear();
    EXPECT_EQ(0, table.GetSize());
    EXPECT_EQ(4, table.GetCapacity());
    EXPECT_FALSE(table.EnumNext(nullptr, nullptr));
    EXPECT_FALSE(table.Exists(3));
    table.Add(3, 0);
    EXPECT_EQ((std::vector<unsigned int>{3}), EnumKeys(table));
}

// Removing the entry just returned, or the one under the cursor, never skips or repeats an entry.
TEST(ContainerHashTableTest, RemovingDuringEnumerationVisitsEveryEntryOnce)
{
    struct Case
    {
        int  capacity;
        int  count;
        bool removeNext; // remove the entry under the cursor as well
    };
    // The rows cover long chains, mostly empty buckets, one single chain, and removal in pairs.
    // The step is 0, so no growth reorders the chains.
    const Case cases[] = {{4, 40, false}, {16, 5, false}, {1, 9, false}, {3, 30, true}};
    for (const Case& c : cases)
    {
        ContainerHashTable<unsigned int, int, StandardHash<unsigned int>> table(c.capacity, 0, 1.0f);
        for (int i = 0; i < c.count; ++i)
            table.Add((unsigned int)i, i);
        std::map<unsigned int, int> visits;
        table.EnumReset();
        unsigned int key;
        int value;
        while (table.EnumNext(&key, &value))
        {
            ++visits[key];
            // This works because the cursor has moved past an entry by the time EnumNext returns
            // it; a cursor still resting on it would follow a freed node.
            EXPECT_TRUE(table.Remove(key, nullptr, nullptr));
            if (c.removeNext && key % 2 == 0)
            {
                // The next entry in enumeration order, whatever it is, gets removed too and counted once.
                unsigned int nextKey;
                if (table.EnumNext(&nextKey, nullptr))
                {
                    ++visits[nextKey];
                    EXPECT_TRUE(table.Remove(nextKey, nullptr, nullptr));
                }
            }
        }
        // An empty table, one map entry per key and a count of 1 for each together rule out both
        // skipped and repeated entries.
        EXPECT_EQ(0, table.GetSize());
        EXPECT_EQ((size_t)c.count, visits.size());
        for (auto& visit : visits)
            EXPECT_EQ(1, visit.second) << visit.first;
    }
}

// The cursor sits on an entry that is removed without being returned: it moves on to the next.
TEST(ContainerHashTableTest, RemovingTheEntryUnderTheCursorMovesItOn)
{
    IdentityTable table(1, 0, 1.0f);
    table.Add(1, 0);
    table.Add(2, 0);
    table.Add(3, 0); // chain 3, 2, 1
    unsigned int key = 0;
    table.EnumReset();
    EXPECT_TRUE(table.EnumNext(&key, nullptr));
    EXPECT_EQ(3u, key);
    // After 3 was returned the cursor rests on 2. Removing 2 has to push the cursor on to 1, or
    // the next call would read a freed node.
    table.Remove(2, nullptr, nullptr);
    EXPECT_TRUE(table.EnumNext(&key, nullptr));
    EXPECT_EQ(1u, key);
    EXPECT_FALSE(table.EnumNext(&key, nullptr));
}

// The table keeps the caller's pointer, not a copy of the text, so the buffer must outlive the
// entry. When an equal key is added again, the value is replaced but the first pointer stays as
// the key.
TEST(ContainerHashTableTest, StringKeysAreThePointersGiven)
{
    ContainerHashTable<const char*, int, NoCaseHash<const char*>> table(8, 8, 1.0f);
    char first[] = "Player";
    char second[] = "PLAYER";
    table.Add(first, 1);
    table.Add(second, 2);
    EXPECT_EQ(1, table.GetSize());
    const char* pStoredKey = nullptr;
    int value = 0;
    EXPECT_TRUE(table.Get("player", &pStoredKey, &value));
    EXPECT_EQ(first, pStoredKey);
    EXPECT_EQ(2, value);

    // With the case-sensitive hash the same two names are different keys.
    ContainerHashTable<const char*, int, StandardHash<const char*>> exact(8, 8, 1.0f);
    exact.Add(first, 1);
    exact.Add(second, 2);
    EXPECT_EQ(2, exact.GetSize());
}

TEST(ContainerHashTableTest, PointerKeys)
{
    ContainerHashTable<void*, float, PointerHash<void*>> table(16, 16, 1.0f);
    int objects[40];
    for (int i = 0; i < 40; ++i)
        table.Add(&objects[i], (float)i);
    for (int i = 0; i < 40; ++i)
    {
        float value = -1.0f;
        EXPECT_TRUE(table.Get(&objects[i], &value));
        EXPECT_EQ((float)i, value);
    }
    // The address just past the array may be formed but was never added, so it must not be found.
    EXPECT_FALSE(table.Exists(&objects[0] + 40));
}

TEST(ContainerHashTableTest, NodesAndBucketsStayInTheInitHeap)
{
    IdentityTable table;
    {
        AllocationScope scope("Debug");
        table.Init(16, 16, 1.0f);
    }
    // The growth happens under another current heap and still has to use the heap that was current
    // at Init. Seventeen adds leave the 16 buckets alone, so here it is the pool that grows.
    AllocationScope scope("Engine");
    for (unsigned int key = 0; key < 17; ++key)
        table.Add(key, 0);
    // The seventeenth node is the first item of the pool's second block.
    unsigned int* pKey = nullptr;
    int* pValue = nullptr;
    ASSERT_TRUE(table.GetAsPointer(16, &pKey, &pValue));
    EXPECT_STREQ("Debug", HeapNameOf(pKey));
    EXPECT_EQ(32, table.GetNodePool().GetCapacity());
    EXPECT_EQ(MemoryManager::Instance()->GetHeap("Debug")->GetHeapID(), table.GetHeapID());
}

// A call on a table before Init reports the problem and returns false or does nothing. The message
// and the name of the reporting function are both checked.
TEST(ContainerHashTableTest, MisuseIsReportedAndHarmless)
{
    ContainerAssertCapture capture;
    IdentityTable table;
    EXPECT_EQ(0, table.GetSize());
    EXPECT_EQ("Table is uninitialized", capture.Last());
    table.Add(1, 1);
    EXPECT_EQ("Add", capture.reports.back().function);
    int value = 0;
    EXPECT_FALSE(table.Get(1, &value));
    EXPECT_FALSE(table.Exists(1));
    EXPECT_FALSE(table.Remove(1, nullptr, nullptr));
    EXPECT_FALSE(table.EnumNext(nullptr, nullptr));
    EXPECT_EQ("EnumNext", capture.reports.back().function);
    table.Clear();
    table.EnumReset();

    // A refused capacity leaves the table uninitialized, so the Init below it succeeds.
    table.Init(0, 1, 1.0f);
    EXPECT_EQ("Table capacity (0) must be > 0", capture.Last());
    EXPECT_EQ(0, table.GetCapacity());

    table.Init(4, 4, 1.0f);
    table.Add(1, 1);
    // Key 1 is present, yet the lookup fails, because a missing output pointer is rejected.
    EXPECT_FALSE(table.Get(1, nullptr));
    EXPECT_EQ("pReturnedValue must be non-NULL", capture.Last());
    EXPECT_FALSE(table.GetAsPointer(1, nullptr));
    EXPECT_EQ("pReturnedValue == NULL. pReturnedValue must be non-NULL", capture.Last());
    // Grow takes the new total capacity, not an increment, and it must be larger than the present
    // one.
    table.Grow(4);
    EXPECT_EQ("Table capacity (4) must be > previous capacity (4)", capture.Last());
    EXPECT_EQ(4, table.GetCapacity());
}

// The second Init releases the old buckets; the pool keeps old nodes until UnInit.
TEST(ContainerHashTableTest, SecondInitStartsAfresh)
{
    // Declared first so that it is destroyed last, after the table's destructor has run.
    NetAllocationCheck check;
    ContainerAssertCapture capture;
    IdentityTable table(4, 4, 1.0f);
    table.Add(1, 1);
    table.Init(8, 0, 1.0f);
    EXPECT_TRUE(capture.Saw("Table is already initialized."));
    EXPECT_TRUE(capture.Saw("Pool is already initialized."));
    EXPECT_EQ(0, table.GetSize());
    EXPECT_EQ(8, table.GetCapacity());
    EXPECT_FALSE(table.Exists(1));
    table.Add(1, 2);
    EXPECT_TRUE(table.Exists(1));
    // UnInit may be repeated, and the table can be initialized again afterwards.
    table.UnInit();
    table.UnInit();
    table.Init(2, 2, 1.0f);
    EXPECT_EQ(0, table.GetSize());
}

// Whatever arithmetic Of uses, it must equal hash % count for every pair, including counts at and
// around 2^31 and the largest 32-bit count.
TEST(ContainerHashTableTest, BucketIndexIsTheRemainder)
{
    const unsigned int counts[] = {1, 2, 3, 7, 16, 33, 1000, 2048, 100352, 65537, 2147483647u, 0x80000000u, 4294967295u};
    const unsigned int hashes[] = {0, 1, 2, 15, 16, 17, 0x6783, 0x0FFFFF19, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu};
    // The generator relies on unsigned wrap-around and a fixed seed, so each run tests the same
    // values. It is not restarted between counts, so each count gets a different stretch of the
    // sequence.
    uint32_t state = 1;
    for (unsigned int count : counts)
    {
        HashBucketIndex index;
        index.SetCount(count);
        for (unsigned int hash : hashes)
            EXPECT_EQ(hash % count, index.Of(hash)) << hash << " mod " << count;
        for (int i = 0; i < 10000; ++i)
        {
            state = state * 1664525u + 1013904223u;
            ASSERT_EQ(state % count, index.Of(state)) << state << " mod " << count;
        }
    }
}

// Unlike the remainder, this index promises no particular bucket, only one below the count and a
// good spread.
TEST(ContainerHashTableTest, SpreadBucketsStayInRangeAndScatterSharedEndings)
{
    const unsigned int counts[] = {1, 2, 3, 64, 1000, 2048, 65537};
    uint32_t state = 7;
    for (unsigned int count : counts)
    {
        SpreadBucketIndex index;
        index.SetCount(count);
        for (int i = 0; i < 10000; ++i)
        {
            state = state * 1664525u + 1013904223u;
            ASSERT_LT(index.Of(state), count) << state << " in " << count;
        }
    }

    // Names that differ early and end alike: the remainder of a text hash sees mostly their endings.
    const char* kParts[] = {"Player", "Enemy", "Door", "Camera", "Trigger", "Sound", "Effect", "Anim"};
    const char* kEvents[] = {"Spawn", "Hit", "Open", "Close", "Enter", "Leave", "Play", "Stop"};
    HashBucketIndex remainder;
    SpreadBucketIndex spread;
    remainder.SetCount(2048);
    spread.SetCount(2048);
    std::vector<bool> usedByRemainder(2048), usedBySpread(2048);
    char name[64];
    for (int i = 0; i < 2000; ++i)
    {
        // The three parts make each of the 2000 names distinct: i = 100 gives Trigger_Enter_1, and
        // the last number reaches 31.
        snprintf(name, sizeof(name), "%s_%s_%d", kParts[i % 8], kEvents[(i / 8) % 8], i / 64);
        unsigned int hash = StandardHash<const char*>::Hash(name);
        usedByRemainder[remainder.Of(hash)] = true;
        usedBySpread[spread.Of(hash)] = true;
    }
    int remainderBuckets = (int)std::count(usedByRemainder.begin(), usedByRemainder.end(), true);
    int spreadBuckets = (int)std::count(usedBySpread.begin(), usedBySpread.end(), true);
    EXPECT_LT(remainderBuckets, 1000);
    // Random draws would fill about 2048 * (1 - e^(-2000/2048)), or roughly 1277 buckets, so 1200
    // leaves some room.
    EXPECT_GT(spreadBuckets, 1200);   // about what 2000 random draws from 2048 reach
}

TEST(ContainerHashTableTest, MatchingLookupTestsOnlyEntriesOfTheHash)
{
    // Both keys hash to 1, so they share a bucket and the test decides between them.
    IdentityTable table(4, 0, 1.0f);
    // Hashes 1, 5 and 9 differ but all leave remainder 1 with four buckets, so they form one
    // chain: 9, 5, 1.
    table.Add(1, 10);
    table.Add(5, 50);
    table.Add(9, 90);
    int calls = 0;
    int* pValue = nullptr;
    auto isFifty = [&calls](unsigned int, const int& value) {
        ++calls;
        return value == 50;
    };
    // The first argument is a hash, not a key. An entry's stored hash is compared first, and the
    // test is called only on a match.
    EXPECT_TRUE(table.GetAsPointerMatching(5, isFifty, &pValue));
    ASSERT_NE(nullptr, pValue);
    EXPECT_EQ(50, *pValue);
    EXPECT_EQ(1, calls);   // 9 and 1 share the bucket but not the hash

    calls = 0;
    // Hash 13 leads to the same chain but equals none of its hashes, so the test is never called
    // and the output is set to null.
    EXPECT_FALSE(table.GetAsPointerMatching(13, isFifty, &pValue));
    EXPECT_EQ(nullptr, pValue);
    EXPECT_EQ(0, calls);

    auto isAny = [](unsigned int, const int&) { return true; };
    // Bucket 2 is empty, so even a test that accepts everything finds nothing.
    EXPECT_FALSE(table.GetAsPointerMatching(2, isAny, &pValue));
}
