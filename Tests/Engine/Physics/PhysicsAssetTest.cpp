/*
 * Checks that packages naming the same physics content, in whatever case, share one
 * reference-counted copy, and that a load under RUNTIME_PACKAGE_ID swaps that copy for the holders
 * that already exist. The tests write packfiles from descriptions, load them through LoadedPhysics
 * and read the result back through the asset's root container. The reference counts belong to
 * names, not to assets, so the tests follow them through nested scopes: leaving a block destroys
 * the inner holder and the count falls. Loads that must fail report an assert, which AssertCapture
 * collects for comparison.
 */
#include "Engine/Physics/PhysicsAsset.h"
#include "Host/Havok/Dynamics/PhysicsData.h"
#include "Host/Havok/Serialize/hkRootLevelContainer.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Physics/PhysicsTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace physicstest;
using DebugTesting::AssertCapture;

namespace
{
// Walks from the root container to the first body of the first system without checking a step, so
// the asset must be loaded and hold at least one body. The name tells which version of the content
// the asset is bound to now.
const char* FirstBodyName(const PhysicsAsset& asset)
{
    hkpPhysicsData* pData = static_cast<hkpPhysicsData*>(asset.GetRootContainer()->findObjectByType("hkpPhysicsData"));
    return pData->getPhysicsSystems()[0]->getRigidBodies()[0]->getName();
}
} // namespace

TEST(PhysicsAssetTest, TheTypeIsPhysics)
{
    EXPECT_EQ(AssetTypeFromName("physics"), PhysicsAsset::Type.Id);
    // The id is the name's ASCII bytes with the first letter highest: 70 68 79 73 69 63 73 spell
    // "physics", and a zero fills the eighth byte.
    EXPECT_EQ(0x7068797369637300LL, PhysicsAsset::Type.Id);
}

TEST(PhysicsAssetTest, PackagesShareOneLoadByNameWithoutCase)
{
    Bytes notAPackfile = {1, 2, 3};
    {
        LoadedPhysics first(Write(Door()), "Crate", 1);
        ASSERT_TRUE(first.loaded);
        EXPECT_EQ(1, PhysicsAsset::GetCachedRefCount("CRATE"));
        {
            // The second package's copy reads nothing: the shared content is already there.
            LoadedPhysics second(notAPackfile, "cRATE", 2);
            ASSERT_TRUE(second.loaded);
            EXPECT_EQ(2, PhysicsAsset::GetCachedRefCount("crate"));
            EXPECT_EQ(first.asset.GetRootContainer(), second.asset.GetRootContainer());
        }
        EXPECT_EQ(1, PhysicsAsset::GetCachedRefCount("Crate"));
        EXPECT_STREQ("Door", FirstBodyName(first.asset));
    }
    EXPECT_EQ(0, PhysicsAsset::GetCachedRefCount("Crate"));
}

TEST(PhysicsAssetTest, AFileThatDoesNotLoadIsNeitherCachedNorBound)
{
    // The capture has to be alive before the next line, because the load runs, and reports, inside
    // the constructor.
    AssertCapture capture;
    LoadedPhysics bad({'Q', 'M', 'P', 'H', 0, 0, 0, 1}, "Broken");
    EXPECT_FALSE(bad.loaded);
    EXPECT_FALSE(bad.handle.IsAssetLoaded());
    EXPECT_EQ(nullptr, bad.asset.GetRootContainer());
    EXPECT_EQ(0, PhysicsAsset::GetCachedRefCount("Broken"));
    ASSERT_EQ(1u, capture.GetCount());
    EXPECT_EQ("Could not load rig for Broken", capture.GetReports()[0].message);
    EXPECT_EQ("HK_NULL != container.pRootContainer", capture.GetReports()[0].condition);
}

TEST(PhysicsAssetTest, ALiveReloadGivesEveryHolderTheNewContent)
{
    hkPackfile::Description renamed = Door();
    renamed.bodies[0].name = "Gate";
    LoadedPhysics first(Write(Door()), "Gate");
    ASSERT_TRUE(first.loaded);
    {
        // Unlike an ordinary second package, this one has its bytes read and takes over the name.
        // It is a holder as well, so the count is 2.
        LoadedPhysics pushed(Write(renamed), "GATE", RUNTIME_PACKAGE_ID);
        ASSERT_TRUE(pushed.loaded);
        EXPECT_EQ(2, PhysicsAsset::GetCachedRefCount("Gate"));
        EXPECT_STREQ("Gate", FirstBodyName(first.asset));
        EXPECT_EQ(first.asset.GetRootContainer(), pushed.asset.GetRootContainer());

        // A push that does not load leaves everybody the content they had.
        AssertCapture capture;
        LoadedPhysics broken({0, 1, 2}, "Gate", RUNTIME_PACKAGE_ID);
        EXPECT_FALSE(broken.loaded);
        EXPECT_EQ(1u, capture.GetCount());
        EXPECT_STREQ("Gate", FirstBodyName(first.asset));
    }
    // The content that was pushed outlives the holder that brought it, and the failed push leaves
    // no reference behind.
    EXPECT_EQ(1, PhysicsAsset::GetCachedRefCount("Gate"));
    EXPECT_STREQ("Gate", FirstBodyName(first.asset));
}

// Components made from each content keep pointers into it until they rebuild: however many reloads
// come while the name is held, every content they were made from is still there to read.
TEST(PhysicsAssetTest, ContentReplacedByManyReloadsLivesWhileTheNameIsHeld)
{
    LoadedPhysics first(Write(Door()), "Hatch");
    ASSERT_TRUE(first.loaded);
    // Pairs the body name expected in each content with a raw pointer to its data. The pointers
    // hold no reference; only the name held by the first asset keeps them readable.
    std::vector<std::pair<std::string, hkpPhysicsData*>> kept;
    kept.emplace_back("Door", static_cast<hkpPhysicsData*>(first.asset.GetRootContainer()->findObjectByType("hkpPhysicsData")));
    for (int reload = 0; reload < 7; ++reload)
    {
        hkPackfile::Description renamed = Door();
        renamed.bodies[0].name = "Hatch" + std::to_string(reload);
        LoadedPhysics pushed(Write(renamed), "Hatch", RUNTIME_PACKAGE_ID);
        ASSERT_TRUE(pushed.loaded) << reload;
        EXPECT_EQ(renamed.bodies[0].name, FirstBodyName(first.asset));
        kept.emplace_back(renamed.bodies[0].name,
                          static_cast<hkpPhysicsData*>(first.asset.GetRootContainer()->findObjectByType("hkpPhysicsData")));
    }
    // Eight contents are read back: the original door and the seven that replaced it.
    for (const auto& k : kept)
        EXPECT_EQ(k.first, k.second->getPhysicsSystems()[0]->getRigidBodies()[0]->getName());
    EXPECT_EQ(1, PhysicsAsset::GetCachedRefCount("Hatch"));
}
