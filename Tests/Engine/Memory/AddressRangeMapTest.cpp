#include "Engine/Memory/AddressRangeMap.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
struct Range
{
    uintptr_t start, size;
};

// The slow answer: the first range that holds the address.
int Expected(const Range* pRanges, int count, uintptr_t address)
{
    for (int i = 0; i < count; ++i)
        if (address - pRanges[i].start < pRanges[i].size)
            return i;
    return -1;
}
} // namespace

TEST(AddressRangeMapTest, FindsTheRangeOfEveryAddressLikeASearch)
{
    struct Case
    {
        const char* name;
        Range       ranges[6];
        int         count;
    };
    // Granules of 16 ranges' span / 64: ranges that share a granule, gaps, a range inside one
    // granule, three or more ranges in one granule, and a range that stays empty.
    const Case cases[] = {
        {"two far apart", {{0x10000, 0x100}, {0x90000, 0x4000}}, 2},
        {"adjacent, sharing granules", {{0x1000, 0x123}, {0x1123, 0x777}, {0x189A, 0x2000}}, 3},
        {"many small ones in one granule", {{0x1000, 8}, {0x1010, 8}, {0x1020, 8}, {0x1030, 8}, {0x9000, 0x100}}, 5},
        {"gap then neighbours", {{0x4000, 0x40}, {0x5000, 0x1000}, {0x6000, 0x30}, {0x6030, 0x5000}}, 4},
        {"one empty", {{0x2000, 0}, {0x3000, 0x300}}, 2},
        {"none", {}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<AddressRangeMap<8, 64>> pMap(new AddressRangeMap<8, 64>);
        for (int i = 0; i < c.count; ++i)
            pMap->Set(i, c.ranges[i].start, c.ranges[i].size);
        pMap->Rebuild();
        for (uintptr_t address = 0x0F00; address < 0xB000; address += 1)
            ASSERT_EQ(Expected(c.ranges, c.count, address), pMap->Find(address)) << std::hex << address;
        EXPECT_EQ(-1, pMap->Find(0));
        EXPECT_EQ(-1, pMap->Find(UINTPTR_MAX));
    }
}

TEST(AddressRangeMapTest, RebuildForgetsRangesThatWereEmptied)
{
    AddressRangeMap<4, 16> map;
    map.Set(0, 0x1000, 0x100);
    map.Set(3, 0x2000, 0x100);
    map.Rebuild();
    EXPECT_EQ(3, map.Find(0x20FF));
    map.Set(3, 0, 0);
    map.Rebuild();
    EXPECT_EQ(-1, map.Find(0x20FF));
    EXPECT_EQ(0, map.Find(0x1000));
    map.Clear();
    EXPECT_EQ(-1, map.Find(0x1000));
}

// A direct answer names the only range near the address, never a range beside the one that holds
// it: the caller tests that range's bounds alone.
TEST(AddressRangeMapTest, DirectAnswersNameTheOnlyRangeOfTheGranule)
{
    const Range ranges[] = {{0x1000, 0x123}, {0x1123, 0x777}, {0x2000, 0x3000}, {0x6000, 0x10}, {0x6100, 0x900}};
    const int count = 5;
    AddressRangeMap<8, 64> map;
    for (int i = 0; i < count; ++i)
        map.Set(i, ranges[i].start, ranges[i].size, i != 3 ? (uint8_t)(i + 1) : 0);
    map.Rebuild();
    int directHits = 0;
    for (uintptr_t address = 0x0F00; address < 0x7000; ++address)
    {
        int id = (int)map.FindDirect(address);
        int holder = Expected(ranges, count, address);
        if (id == 0)
            continue;
        ++directHits;
        ASSERT_NE(3, id - 1) << std::hex << address;
        // Inside some range: the direct answer is that range.
        if (holder >= 0)
        {
            ASSERT_EQ(holder, id - 1) << std::hex << address;
        }
    }
    // Most of the large range is answered directly; the shared and the non-direct granules are not.
    EXPECT_GT(directHits, 0x2000);
    EXPECT_EQ(0u, map.FindDirect(0x1123));
    EXPECT_EQ(0u, map.FindDirect(0x6000));
    EXPECT_EQ(0u, map.FindDirect(0x0F00));
    EXPECT_EQ(3u, map.FindDirect(0x3000));
}
