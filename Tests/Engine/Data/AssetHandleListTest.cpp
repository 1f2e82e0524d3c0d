/*
 * Tests a list that looks handles up by name and type in the engine's current database and stores
 * pointers to them. The fixture puts its own database in that place, creates two handles and holds
 * one reference on the first. Adding, copying and clearing must leave that reference count at 1,
 * because the list does not own what it holds.
 */
#include "Tests/Engine/Data/AssetTestSupport.h"

#include "Engine/Data/AssetHandleList.h"
#include "Engine/Core/Core.h"
#include "Engine/Data/Database.h"

using namespace assettest;

namespace
{
// The list asks the engine's database; this one is made the engine's for the test.
class AssetHandleListTest : public AssetTypesFixture
{
protected:
    void SetUp() override
    {
        AssetTypesFixture::SetUp();
        m_pPrevious = Core::GetDatabase();
        // Add finds its handles through Core, so the swap has to precede any use of a list.
        // TearDown puts the old database back before m_Database is destroyed with the fixture.
        Core::SetDatabase(&m_Database);
        m_pRock = m_Database.GetAssetHandle("rock", AssetA::Type.Id, 0);
        m_pTree = m_Database.GetAssetHandle("Tree", AssetB::Type.Id, 0);
        m_pRock->IncrementRefCount();
    }
    void TearDown() override
    {
        Core::SetDatabase(m_pPrevious);
        AssetTypesFixture::TearDown();
    }

    Database     m_Database;
    Database*    m_pPrevious = nullptr;
    AssetHandle* m_pRock = nullptr;
    AssetHandle* m_pTree = nullptr;
};
} // namespace

TEST_F(AssetHandleListTest, AddsKnownHandlesAndDuplicatesButNothingUnknown)
{
    AssetHandleList list;
    list.Add("Unknown", AssetA::Type.Id, 0);
    EXPECT_EQ(0, list.GetSize());
    EXPECT_EQ(0, m_Database.DoesHandleExist("Unknown", AssetA::Type.Id)) << "no handle is made outside a request log";

    list.Add("ROCK", AssetA::Type.Id, 1);
    list.Add("Tree", AssetB::Type.Id, 1);
    list.Add("rock", AssetA::Type.Id, 1);
    ASSERT_EQ(3, list.GetSize());
    EXPECT_EQ(m_pRock, list.Get(0));
    EXPECT_EQ(m_pRock, list.Get(2));
    // The rock handle is in the list at 0 and 2; the search gives the first.
    EXPECT_EQ(0, list.GetIndex(m_pRock));
    EXPECT_EQ(1, list.GetIndex(m_pTree));
    EXPECT_EQ(-1, list.GetIndex(nullptr));
    EXPECT_EQ(1u, m_pRock->GetRefCount()) << "the list borrows";
}

TEST_F(AssetHandleListTest, ContainsIgnoresCaseInNamesButNotInTypes)
{
    AssetHandleList list;
    // A value no search would produce, which shows that a miss also writes the index.
    int index = -7;
    EXPECT_EQ(0, list.Contains("rock", AssetA::Type.Id, index));
    EXPECT_EQ(0, index);

    list.Add("rock", AssetA::Type.Id, 1);
    list.Add("Tree", AssetB::Type.Id, 1);
    EXPECT_EQ(1, list.Contains("TREE", AssetB::Type.Id, index));
    EXPECT_EQ(1, index);
    EXPECT_EQ(0, list.Contains("rock", AssetB::Type.Id, index));
    // A miss leaves the index at the list's size, 2 here and 0 for the empty list above. Name and
    // type must match in the same entry: "rock" exists, but not as the second type.
    EXPECT_EQ(2, index);
    EXPECT_EQ(1, list.Contains("Rock", AssetA::Type.Id));
}

// Sizes past the first growth, by half the size (25 grows by 12, 2 by 1).
TEST_F(AssetHandleListTest, GrowsPastItsSizeAndCopiesWithoutReports)
{
    struct GrowCase
    {
        int size, adds;
    };
    // 25 grows to 37, enough for 26 entries, while 40 need a second growth to 55. 2 grows to 3 and
    // then to 4, so the smallest step is covered as well.
    const GrowCase cases[] = {{25, 26}, {25, 40}, {2, 3}, {2, 4}};
    for (const GrowCase& c : cases)
    {
        AssetHandleList list(c.size);
        for (int i = 0; i < c.adds; ++i)
            list.Add("rock", AssetA::Type.Id, 1);
        EXPECT_EQ(c.adds, list.GetSize());
        // Starts smaller than any of the sources, so Copy has to make the room itself.
        AssetHandleList copy(1);
        XMLTesting::AssertLog asserts;
        copy.Copy(list);
        EXPECT_EQ(c.adds, copy.GetSize());
        EXPECT_EQ(0, asserts.Count());
        copy.Clear();
        // The assignment still copies the entries, but reports that Copy should be used.
        copy = list;
        EXPECT_EQ(1, asserts.Has("Operator= is deprecated.  Use Copy() instead."));
        EXPECT_EQ(c.adds, copy.GetSize());
    }
    EXPECT_EQ(1u, m_pRock->GetRefCount());
}
