/*
 * Checks the conversions between layers or traversable types and their names, the table of layer
 * pairs that do not collide, and the matching of a layer against a text list. Bad names are run
 * under an assert capture, so both the fallback value and the report can be seen. The expected
 * pairs are built from written rows plus two loops, and the rows pass through the name conversion,
 * so a wrong layer name also upsets the pair test.
 */
#include "Engine/Physics/CollisionLayer.h"
#include "Engine/Physics/TraversableType.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

namespace
{
TEST(CollisionLayerTest, NamesConvertBothWays)
{
    AssertCapture capture;
    char          buffer[32];
    for (int layer = CollisionLayer_EnvironmentFixed; layer < CollisionLayer_NumLayers; ++layer)
        EXPECT_EQ(layer, CollisionLayerFromString(CollisionLayerToString((CollisionLayer)layer, buffer, sizeof(buffer))));
    // The enumerator is Foliage but its text is EnvironmentFoliage, which is why plain "Foliage"
    // is among the bad names below.
    EXPECT_STREQ("EnvironmentFoliage", CollisionLayerToString(CollisionLayer_Foliage, buffer, sizeof(buffer)));
    // Nothing has been reported so far, so the count of 4 further down belongs to the bad names
    // alone.
    EXPECT_EQ(0u, capture.GetCount());

    struct BadName
    {
        const char* m_pName;
    };
    // Wrong case, a trailing space, the enumerator's short name and an empty string: a name has to
    // match exactly.
    const BadName kBad[] = {{"environmentfixed"}, {"EnvironmentFixed "}, {"Foliage"}, {""}};
    // The fallback is itself a real layer, so only the assert tells a bad name from
    // "EnvironmentFixed".
    for (const BadName& bad : kBad)
        EXPECT_EQ(CollisionLayer_EnvironmentFixed, CollisionLayerFromString(bad.m_pName)) << bad.m_pName;
    ASSERT_EQ(4u, capture.GetCount());
    EXPECT_EQ("No matching enum found for environmentfixed", capture.GetReports()[0].message);
    EXPECT_EQ("FALSE", capture.GetReports()[0].condition);

    for (int layer : {0, 18})
    {
        // Filled beforehand to show that a failed conversion empties the buffer instead of leaving
        // old text in it.
        strcpy(buffer, "stale");
        EXPECT_STREQ("", CollisionLayerToString((CollisionLayer)layer, buffer, sizeof(buffer)));
    }
    // 18 is tried last, so its report is at the back.
    EXPECT_EQ("No matching string found for 18", capture.GetReports().back().message);
}

TEST(CollisionLayerTest, TraversableTypesTakeSingleNamesOnly)
{
    AssertCapture capture;
    EXPECT_EQ(TraversableType_None, TraversableTypeFromString("None"));
    EXPECT_EQ(TraversableType_Ceiling, TraversableTypeFromString("Ceiling"));
    EXPECT_EQ(TraversableType_AIOnly, TraversableTypeFromString("AIOnly"));
    EXPECT_EQ(0u, capture.GetCount());
    // The text is looked up whole and not split at the comma; it falls back to Ground although
    // Wall is named too.
    EXPECT_EQ(TraversableType_Ground, TraversableTypeFromString("Ground,Wall"));
    ASSERT_EQ(1u, capture.GetCount());
    EXPECT_EQ("No traversable type enum for Ground,Wall", capture.GetReports()[0].message);
}

// The pairs as each layer lists them; the table must be symmetric and hold 68 pairs.
TEST(CollisionLayerTest, DisabledPairsMatchEveryLayersRow)
{
    // The first name in a row is the layer, the rest are those it does not collide with; a layer
    // named again, as in the Trigger row, is off against itself. Unused places are null and end
    // the row, but the EnvironmentRaycast row fills all 16, so the reading loop needs its bound as
    // well.
    const char* const kRows[][16] = {
        {"EnvironmentFixed", "Trigger", "CharacterRagdoll", "EnvironmentFoliage", "CameraOnly", "AnimatedHierarchy", "Aux1"},
        {"EnvironmentMovable", "Trigger", "CharacterRagdoll", "EnvironmentRaycast", "CameraOnly", "NontraversableCheck"},
        {"EnvironmentDebris", "Trigger", "CharacterProxy", "EnvironmentRaycast", "Projectiles", "CameraProxy", "CameraOnly",
         "AnimatedHierarchy", "NontraversableCheck", "Aux1", "Aux2"},
        {"Trigger", "EnvironmentFixed", "EnvironmentMovable", "EnvironmentDebris", "Trigger", "CharacterRagdoll",
         "EnvironmentRaycast", "EnvironmentFoliage", "UserRaycast", "Projectiles", "CameraOnly", "NontraversableCheck"},
        {"CharacterRagdoll", "EnvironmentFixed", "EnvironmentMovable", "Trigger", "EnvironmentRaycast", "CameraProxy",
         "CameraOnly", "AnimatedHierarchy", "NontraversableCheck", "Aux1", "Aux2"},
        {"CharacterProxy", "EnvironmentDebris", "EnvironmentRaycast", "CameraOnly", "NontraversableCheck"},
        {"EnvironmentRaycast", "EnvironmentMovable", "EnvironmentDebris", "Trigger", "CharacterRagdoll", "CharacterProxy",
         "EnvironmentRaycast", "EnvironmentFoliage", "SearchPhantoms", "Projectiles", "CameraProxy", "CameraOnly",
         "AnimatedHierarchy", "NontraversableCheck", "Aux1", "Aux2"},
        {"EnvironmentFoliage", "EnvironmentFixed", "Trigger", "EnvironmentRaycast", "EnvironmentFoliage", "CameraOnly"},
        {"UserRaycast", "Trigger", "CameraOnly"},
        {"SearchPhantoms", "EnvironmentRaycast", "Projectiles", "CameraProxy", "CameraOnly", "NontraversableCheck"},
        {"Projectiles", "EnvironmentDebris", "Trigger", "EnvironmentRaycast", "SearchPhantoms", "CameraOnly",
         "NontraversableCheck"},
        {"CameraProxy", "EnvironmentDebris", "CharacterRagdoll", "EnvironmentRaycast", "SearchPhantoms",
         "NontraversableCheck"},
        {"AnimatedHierarchy", "EnvironmentFixed", "EnvironmentDebris", "CharacterRagdoll", "EnvironmentRaycast",
         "CameraOnly", "NontraversableCheck"},
        {"Aux1", "EnvironmentFixed", "EnvironmentDebris", "CharacterRagdoll", "EnvironmentRaycast", "CameraOnly",
         "NontraversableCheck", "Aux2"},
        {"Aux2", "EnvironmentDebris", "CharacterRagdoll", "EnvironmentRaycast", "CameraOnly", "NontraversableCheck", "Aux1"},
    };
    std::set<std::pair<int, int>> fromRows;
    // Puts the smaller number first, so (4, 1) and (1, 4) become the same entry and a pair listed
    // in both layers' rows counts once.
    auto key = [](int a, int b) { return a < b ? std::make_pair(a, b) : std::make_pair(b, a); };
    for (const auto& row : kRows)
    {
        int layer = CollisionLayerFromString(row[0]);
        for (int i = 1; i < 16 && row[i] != nullptr; ++i)
            fromRows.insert(key(layer, CollisionLayerFromString(row[i])));
    }
    // "Every layer except ..." rows.
    for (int layer = 1; layer < CollisionLayer_NumLayers; ++layer)
    {
        if (layer != CollisionLayer_CameraProxy && layer != CollisionLayer_CameraOnly)
            fromRows.insert(key(CollisionLayer_CameraOnly, layer));
        // NontraversableCheck is not excluded here, so its pair with itself goes in. Its pair with
        // CameraOnly comes from both conditions and is kept once.
        if (layer != CollisionLayer_EnvironmentFixed && layer != CollisionLayer_Foliage &&
            layer != CollisionLayer_UserRaycast)
            fromRows.insert(key(CollisionLayer_NontraversableCheck, layer));
    }

    int                       count = 0;
    const CollisionLayerPair* pPairs = GetDisabledCollisionLayerPairs(&count);
    std::set<std::pair<int, int>> fromTable;
    for (int i = 0; i < count; ++i)
        fromTable.insert(key(pPairs[i].m_A, pPairs[i].m_B));
    EXPECT_EQ(68, count);
    // Together with the count above, this shows that the table repeats no pair, not even the other
    // way round.
    EXPECT_EQ(68u, fromTable.size());
    EXPECT_EQ(fromRows, fromTable);
}

TEST(CollisionLayerTest, LayerListsMatchNamesAsSubstrings)
{
    struct Case
    {
        const char*    m_pList;
        CollisionLayer m_Layer;
        int            m_Included;
    };
    // The layer's name is sought inside the list, not the reverse: "Env" does not include
    // EnvironmentFixed, while names run together without a separator do match. A null list
    // includes the layer, an empty one does not, and "All" is taken in any case.
    const Case kCases[] = {
        {nullptr, CollisionLayer_Trigger, 1},
        {"All", CollisionLayer_CameraOnly, 1},
        {"aLL", CollisionLayer_Aux2, 1},
        {"Env", CollisionLayer_EnvironmentFixed, 0},
        {"EnvironmentFixedEnvironmentMovable", CollisionLayer_EnvironmentFixed, 1},
        {"EnvironmentFixedEnvironmentMovable", CollisionLayer_EnvironmentMovable, 1},
        {"EnvironmentFixed,EnvironmentMovable", CollisionLayer_Trigger, 0},
        {"", CollisionLayer_EnvironmentFixed, 0},
    };
    // A null list is replaced in the message, because a null char pointer must not be streamed.
    for (const Case& c : kCases)
        EXPECT_EQ(c.m_Included, LayerListIncludes(c.m_pList, c.m_Layer)) << (c.m_pList ? c.m_pList : "(null)");
}
}  // namespace
