/*
 * Reads heap tables through ReadMemoryRegistry and checks what it hands to a visitor. CollectHeaps
 * turns the stream of callbacks into a list with one entry per heap, which the tests then inspect.
 * OnDisc points the host's disc at a folder for the length of a test, so it has to be constructed
 * before the read.
 */
#include "Engine/Memory/MemoryRegistry.h"
#include "Host/WiiSDK/DVDHost.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{
struct HeapEntry
{
    std::string                 name;
    std::map<std::string, long> numbers;
    std::map<std::string, std::string> texts;
};

class CollectHeaps : public MemoryRegistryVisitor
{
public:
    void OnHeap(const char* pHeapName) override { heaps.push_back({pHeapName, {}, {}}); }
    void OnValue(const char* pValueName, long number, const char* pText) override
    {
        // The text pointer decides which map gets the value. Both branches write to the newest
        // heap, so OnHeap has to come before the first OnValue.
        if (pText != nullptr)
            heaps.back().texts[pValueName] = pText;
        else
            heaps.back().numbers[pValueName] = number;
    }
    std::vector<HeapEntry> heaps;
};

// The destructor resets the root even when an ASSERT leaves the test early.
struct OnDisc
{
    explicit OnDisc(const char* pRoot) { DVDHostSetRoot(pRoot); }
    ~OnDisc() { DVDHostSetRoot(nullptr); }
};
} // namespace

TEST(MemoryRegistryTest, TheDiscListsEveryHeapTheProgramAsksFor)
{
    OnDisc       disc(QM_DISC_DIR);
    CollectHeaps collect;
    ASSERT_EQ(13, ReadMemoryRegistry("Memory.registry", "Wii", &collect));
    const char* kNames[] = {"Overflow", "Lua", "Havok", "Effects", "HBM", "FMOD", "Controller",
                            "UI", "UI_SWF", "LevelShared", "SectorA", "SectorB", "Resident"};
    for (int i = 0; i < 13; ++i)
    {
        EXPECT_EQ(kNames[i], collect.heaps[i].name);
        EXPECT_GT(collect.heaps[i].numbers["Size"], 0) << kNames[i];
        EXPECT_EQ(32, collect.heaps[i].numbers["Alignment"]) << kNames[i];
        // operator[] inserts 0 for a key that was never reported, so a missing "Bank" fails the
        // check below.
        long bank = collect.heaps[i].numbers["Bank"];
        EXPECT_TRUE(bank == 1 || bank == 2) << kNames[i];
        EXPECT_EQ(1u, collect.heaps[i].texts.count("AllocatorType")) << kNames[i];
    }
    EXPECT_EQ(0x800000, collect.heaps[0].numbers["Size"]);
    EXPECT_EQ("BestFit", collect.heaps[0].texts["AllocatorType"]);
    EXPECT_EQ(4000, collect.heaps[1].numbers["BlockAllocator32"]);

    // The heaps fit the arenas beside "Engine" (7 MiB of MEM1) and "Debug" (61 MiB of MEM2).
    long mem1 = 0x700000, mem2 = 0x3D00000;
    // at() throws on a missing key instead of counting it as 0.
    for (const HeapEntry& heap : collect.heaps)
        (heap.numbers.at("Bank") == 1 ? mem1 : mem2) += heap.numbers.at("Size");
    EXPECT_LE(mem1, 24l << 20);
    EXPECT_LE(mem2, 128l << 20);
}

TEST(MemoryRegistryTest, AMissingPlatformOrFileIsReported)
{
    OnDisc        disc((std::string(QM_SOURCE_DIR) + "/Tests/Fixtures/Registry").c_str());
    AssertCapture capture;
    CollectHeaps  collect;
    EXPECT_EQ(-1, ReadMemoryRegistry("Settings.registry", "Wii", &collect));
    EXPECT_EQ(-1, ReadMemoryRegistry("Missing.registry", "Wii", &collect));
    EXPECT_TRUE(collect.heaps.empty());
    std::vector<CapturedAssert> reports = capture.GetReports();
    // The count is asserted first because the next lines index the vector.
    ASSERT_EQ(2u, reports.size());
    EXPECT_EQ("Could not find heaps in Memory.registry for this platform", reports[0].message);
    EXPECT_EQ("unable to open file 'Missing.registry'", reports[1].message);
}
