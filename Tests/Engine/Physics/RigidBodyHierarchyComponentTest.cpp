/*
 * Checks how RigidBodyHierarchyComponent turns a ragdoll asset into keyframed bodies and drives
 * them from an animation pose. Tests describe a chain of bones, load it as an asset, initialize a
 * component on a placed entity and read the outcome from the Havok bodies and their filter info.
 * UpdatePose has to prime once before a later call gives the bodies velocities, and those
 * velocities move nothing until the test steps the world. A component is uninitialized within its
 * test, before the loaded ragdoll goes out of scope and before the fixture destroys the entities.
 */
#include "Engine/Math/VXMath.h"
#include "Engine/Physics/RigidBodyHierarchyComponent.h"
#include "Host/Havok/Animation/hkaPose.h"
#include "Host/Havok/Animation/hkaRagdollInstance.h"
#include "Host/Havok/Dynamics/PhysicsSystem.h"
#include "Host/Havok/Serialize/hkRootLevelContainer.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Physics/PhysicsTestSupport.h"

#include <gtest/gtest.h>

#include <math.h>

using namespace physicstest;
using DebugTesting::AssertCapture;

namespace
{
// One frame at 30 Hz. UpdatePose and stepDeltaTime must get the same value: a velocity worked out
// to cover a distance in one step lands on the target only if the world advances by that same
// time.
const float kStep = 0.033333335f;

// Keeps the entities a test places, so they outlive the components that use them and are destroyed
// even when an ASSERT leaves the test body early.
class RigidBodyHierarchyComponentTest : public PhysicsWorldFixture
{
protected:
    void TearDown() override
    {
        // The entities go first, while what the base fixture set up still exists.
        for (PhysicsTestEntity* pEntity : m_Entities)
            PhysicsTestEntity::Destroy(pEntity);
        PhysicsWorldFixture::TearDown();
    }
    PhysicsTestEntity* Place(const char* pName, const Matrix& at)
    {
        m_Entities.push_back(PhysicsTestEntity::Create(pName, at));
        return m_Entities.back();
    }

    std::vector<PhysicsTestEntity*> m_Entities;
};

hkVector4 PositionOf(RigidBodyHierarchyComponent& c, int i)
{
    return c.GetSystem()->getRigidBodies()[i]->getPosition();
}
} // namespace

TEST_F(RigidBodyHierarchyComponentTest, BodiesCollideWithinARagdollOnlyUpToThirtyAndNeverWithTheirParent)
{
    struct Case
    {
        int  bones;
        bool selfCollides;
    };
    // The two sizes sit on either side of the limit: with 30 bodies, limbs that are not neighbours
    // collide; with 31, no two limbs of the ragdoll do.
    const Case cases[] = {{30, true}, {31, false}};
    // Only asked about pairs of filter infos, so the answers come from the bits stored in the
    // bodies and no contact has to be simulated.
    hkpGroupFilter allLayers;
    for (const Case& c : cases)
    {
        LoadedPhysics      ragdoll(Write(Ragdoll(c.bones)), "Spider");
        PhysicsTestEntity* pEntity = Place("Spider", Translation(0.0f, 0.0f, 0.0f));
        RigidBodyHierarchyComponent component;
        component.Initialize(&ragdoll.handle, CollisionLayer_CharacterRagdoll, pEntity);
        const std::vector<hkpRigidBody*>& bodies = component.GetSystem()->getRigidBodies();
        ASSERT_EQ((size_t)c.bones, bodies.size());
        for (int i = 0; i < c.bones; ++i)
        {
            EXPECT_EQ(hkpMotion::MOTION_KEYFRAMED, bodies[i]->getMotionType());
            EXPECT_EQ(HK_COLLIDABLE_QUALITY_CRITICAL, bodies[i]->getQualityType());
            // Despite its name, GetRagdollLayer is matched here against the system group in the
            // filter info, not against a collision layer.
            EXPECT_EQ(component.GetRagdollLayer(), hkpGroupFilter::getSystemGroupFromFilterInfo(bodies[i]->getCollisionFilterInfo()));
            // j stays below i, so each pair is asked about once and no body is tested against
            // itself.
            for (int j = 0; j < i; ++j)
            {
                // In the chain, body i hangs from body i - 1. Of 30 bodies, body 5 must collide
                // with 0 to 3 but not with its parent 4; of 31, it must collide with none of them.
                bool expected = c.selfCollides && j != i - 1;
                EXPECT_EQ(expected, allLayers.isCollisionEnabled(bodies[i]->getCollisionFilterInfo(),
                                                                 bodies[j]->getCollisionFilterInfo()))
                    << c.bones << " bodies: " << i << " and " << j;
            }
        }
        component.Uninitialize();
    }
}

TEST_F(RigidBodyHierarchyComponentTest, EachCharacterGetsItsOwnSystemGroup)
{
    // With 31 bones the limbs of one character do not collide with each other. Limb 3 of A must
    // still collide with limb 3 of B, which can only work if the two characters have different
    // system groups.
    LoadedPhysics               ragdoll(Write(Ragdoll(31)), "Scorpion");
    RigidBodyHierarchyComponent a, b;
    a.Initialize(&ragdoll.handle, CollisionLayer_CharacterRagdoll, Place("A", Translation(0.0f, 0.0f, 0.0f)));
    b.Initialize(&ragdoll.handle, CollisionLayer_CharacterRagdoll, Place("B", Translation(0.0f, 0.0f, 100.0f)));
    EXPECT_NE(a.GetRagdollLayer(), b.GetRagdollLayer());
    hkpGroupFilter allLayers;
    hkUint32       limbA = a.GetSystem()->getRigidBodies()[3]->getCollisionFilterInfo();
    hkUint32       limbB = b.GetSystem()->getRigidBodies()[3]->getCollisionFilterInfo();
    EXPECT_TRUE(allLayers.isCollisionEnabled(limbA, limbB));
    EXPECT_FALSE(allLayers.isCollisionEnabled(limbA, a.GetSystem()->getRigidBodies()[7]->getCollisionFilterInfo()));

    // A layer change keeps the groups and the joints' rule.
    a.ChangeCollisionLayer(CollisionLayer_AnimatedHierarchy);
    // Read from the body again, because limbA is a copy of the bits from before the layer change.
    hkUint32 changed = a.GetSystem()->getRigidBodies()[3]->getCollisionFilterInfo();
    EXPECT_EQ(CollisionLayer_AnimatedHierarchy, hkpGroupFilter::getLayerFromFilterInfo(changed));
    EXPECT_EQ(a.GetRagdollLayer(), hkpGroupFilter::getSystemGroupFromFilterInfo(changed));
    a.Uninitialize();
    b.Uninitialize();
}

TEST_F(RigidBodyHierarchyComponentTest, TheHierarchyFollowsAPoseAfterPrimingOnce)
{
    LoadedPhysics      ragdoll(Write(Ragdoll(3)), "Crab");
    PhysicsTestEntity* pEntity = Place("Crab", Translation(100.0f, 0.0f, 0.0f));
    RigidBodyHierarchyComponent component;
    component.Initialize(&ragdoll.handle, CollisionLayer_CharacterRagdoll, pEntity);
    component.AddPhysicsSystemToWorld();
    EXPECT_EQ(0, component.IsPrimed());
    // The root stands on the owner, the limbs where the asset puts them from the root.
    EXPECT_NEAR(100.0f, PositionOf(component, 0)(0), 1e-3f);
    // The bones lie 20 apart along x, so limb 2 stands at 100 + 2 × 20 = 140.
    EXPECT_NEAR(140.0f, PositionOf(component, 2)(0), 1e-3f);

    AnimationPose pose(ragdoll);
    // Bone 1 keeps its own offset of 20 along x. Added up down the chain, the local offsets put
    // the bones at (0, 50, 0), (20, 50, 0) and (20, 50, 20) in model space.
    pose.pPose->setBoneLocalSpace(0, At(0.0f, 50.0f, 0.0f));
    pose.pPose->setBoneLocalSpace(2, At(0.0f, 0.0f, 20.0f));
    hkQsTransform worldFromModel = At(100.0f, 0.0f, 0.0f);

    // The first update only primes: nothing is set moving.
    component.UpdatePose(kStep, pose.pPose, worldFromModel, 0);
    EXPECT_EQ(1, component.IsPrimed());
    // The step would expose any velocity the update had left. The root stays at y 0 although the
    // pose puts it at 50, so priming neither placed it nor drove it.
    World()->stepDeltaTime(kStep);
    EXPECT_NEAR(100.0f, PositionOf(component, 0)(0), 1e-3f);
    EXPECT_NEAR(0.0f, PositionOf(component, 0)(1), 1e-3f);

    // Then every update carries each limb to its bone within the step.
    for (int frame = 0; frame < 3; ++frame)
    {
        component.UpdatePose(kStep, pose.pPose, worldFromModel, 0);
        World()->stepDeltaTime(kStep);
    }
    // The model space positions of the pose, shifted by the 100 along x of worldFromModel.
    const float expected[3][3] = {{100.0f, 50.0f, 0.0f}, {120.0f, 50.0f, 0.0f}, {120.0f, 50.0f, 20.0f}};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(expected[i][k], PositionOf(component, i)(k), 0.05f) << i << " " << k;

    // The pose moves on: the limbs follow it, pushed by velocity.
    worldFromModel = At(130.0f, 0.0f, 0.0f);
    component.UpdatePose(kStep, pose.pPose, worldFromModel, 0);
    // The frame jumps from x 100 to 130, and the limb has one step to cover the 30 units: 30 /
    // 0.0333 is 900 units per second. After the step, bone 1 is at 130 + 20 = 150.
    EXPECT_NEAR(30.0f / kStep, component.GetSystem()->getRigidBodies()[1]->getLinearVelocity()(0), 1.0f);
    World()->stepDeltaTime(kStep);
    EXPECT_NEAR(150.0f, PositionOf(component, 1)(0), 0.05f);

    // A snapping update puts the limbs in place at rest.
    component.UpdatePose(kStep, pose.pPose, At(0.0f, 0.0f, 500.0f), 1);
    // No world step comes between the update and these checks, so the update itself must have
    // placed the bodies: the root at z 500 and limb 2 at 500 + 20. A velocity left over would
    // carry them off at the next step.
    EXPECT_NEAR(500.0f, PositionOf(component, 0)(2), 1e-3f);
    EXPECT_NEAR(520.0f, PositionOf(component, 2)(2), 1e-3f);
    EXPECT_EQ(0.0f, component.GetSystem()->getRigidBodies()[2]->getLinearVelocity()(2));
    component.Uninitialize();
}

TEST_F(RigidBodyHierarchyComponentTest, HierarchyPoseDrawsTheAnimationThenTheMappedPoseAndTheBodies)
{
    LoadedPhysics      ragdoll(Write(Ragdoll(3)), "Crab");
    PhysicsTestEntity* pEntity = Place("Crab", Translation(0.0f, 0.0f, 0.0f));
    RigidBodyHierarchyComponent component;
    component.Initialize(&ragdoll.handle, CollisionLayer_CharacterRagdoll, pEntity);
    component.AddPhysicsSystemToWorld();
    AnimationPose pose(ragdoll);
    {
        // With the setting at another value nothing is drawn, but the update still primes the
        // component.
        DrawnLines off("Entity\\PhysicsComponent\\RigidBodyHierarchy", "Not the setting");
        component.UpdatePose(kStep, pose.pPose, At(0.0f, 0.0f, 0.0f), 0);
        EXPECT_EQ(0, off.Count());
    }
    // A chain of three bones draws three axes each and two lines to the parents: 11 lines a pose.
    component.Snap();
    DrawnLines lines("Entity\\PhysicsComponent\\RigidBodyHierarchy", "HierarchyPose");
    ASSERT_NE(nullptr, lines.pHandle);
    // Snap has undone the priming from the block above, so this update primes again and draws one
    // pose. Without the Snap it would already draw all three.
    component.UpdatePose(kStep, pose.pPose, At(0.0f, 0.0f, 0.0f), 0);
    EXPECT_EQ(11, lines.Count()) << "priming draws only the animation";
    component.UpdatePose(kStep, pose.pPose, At(0.0f, 0.0f, 0.0f), 0);
    ASSERT_EQ(11 + 33, lines.Count()) << "then the animation, the mapped pose and the bodies";
    // Line 3 of each pose joins bone 1 to its parent, in the pose's colour.
    EXPECT_EQ(0xFFFF0000u, lines.ColorOf(11 + 3));
    EXPECT_EQ(0xFF0000FFu, lines.ColorOf(22 + 3));
    EXPECT_EQ(0xFF00FF00u, lines.ColorOf(33 + 3));
    component.Uninitialize();
}

// The world is never stepped here. Velocities are read straight after UpdatePose, so a zero comes
// from the component and not from the simulation.
TEST_F(RigidBodyHierarchyComponentTest, SnapAndSuddenTurnsPrimeAgainWithoutMovingAnything)
{
    LoadedPhysics      ragdoll(Write(Ragdoll(2)), "Ant");
    PhysicsTestEntity* pEntity = Place("Ant", Translation(0.0f, 0.0f, 0.0f));
    RigidBodyHierarchyComponent component;
    component.Initialize(&ragdoll.handle, CollisionLayer_CharacterRagdoll, pEntity);
    component.AddPhysicsSystemToWorld();
    AnimationPose pose(ragdoll);
    component.UpdatePose(kStep, pose.pPose, At(0.0f, 0.0f, 0.0f), 0);
    component.UpdatePose(kStep, pose.pPose, At(0.0f, 60.0f, 0.0f), 0);
    // Rising 60 in one step takes 1800 units per second. The bodies still carry that velocity when
    // the Snap case starts, so the zeros checked there show that it was cleared.
    EXPECT_GT(component.GetSystem()->getRigidBodies()[0]->getLinearVelocity()(1), 100.0f);

    struct Case
    {
        const char*   what;
        bool          snap;
        hkQsTransform worldFromModel;
    };
    // A quaternion holds half the angle: sin 25° = 0.4226 and cos 25° = 0.9063 make the turn of 50
    // degrees, sin 20° and cos 20° the one of 40. The limit for a sudden turn lies between the
    // two.
    hkQsTransform turned = At(0.0f, 0.0f, 0.0f);
    turned.m_rotation = hkQuaternion(0.0f, 0.42261826f, 0.0f, 0.90630779f);   // 50 degrees about y
    hkQsTransform slightly = At(0.0f, 0.0f, 0.0f);
    slightly.m_rotation = hkQuaternion(0.0f, 0.34202015f, 0.0f, 0.93969262f); // 40 degrees
    const Case cases[] = {
        {"Snap()", true, At(0.0f, 90.0f, 0.0f)},
        {"a turn of 50 degrees", false, turned},
    };
    for (const Case& c : cases)
    {
        if (c.snap)
            component.Snap();
        // Snap drops the primed state at once. A turn is noticed only inside UpdatePose, so before
        // that call the component still counts as primed.
        EXPECT_EQ(!c.snap, component.IsPrimed() != 0) << c.what;
        component.UpdatePose(kStep, pose.pPose, c.worldFromModel, 0);
        EXPECT_EQ(1, component.IsPrimed()) << c.what;
        for (hkpRigidBody* pBody : component.GetSystem()->getRigidBodies())
        {
            // The y components are the telling ones: the Snap case asks for a rise along y, the
            // other for a turn about y. Had the update driven the bodies, one of these would not
            // be zero.
            EXPECT_EQ(0.0f, pBody->getLinearVelocity()(1)) << c.what;
            EXPECT_EQ(0.0f, pBody->getAngularVelocity()(1)) << c.what;
        }
        // Goes back to the unturned frame, so that what follows, the 50 degree case or the 40
        // degree update, is again measured from no rotation.
        component.UpdatePose(kStep, pose.pPose, At(0.0f, 0.0f, 0.0f), 0);
    }
    // Forty degrees is not a sudden turn: the update drives.
    component.UpdatePose(kStep, pose.pPose, slightly, 0);
    EXPECT_NE(0.0f, component.GetSystem()->getRigidBodies()[1]->getAngularVelocity()(1));
    component.Uninitialize();
}

TEST_F(RigidBodyHierarchyComponentTest, LimbsMapToAnimationBonesByName)
{
    LoadedPhysics      ragdoll(Write(Ragdoll(4)), "Beetle");
    PhysicsTestEntity* pEntity = Place("Beetle", Translation(0.0f, 0.0f, 0.0f));
    RigidBodyHierarchyComponent component;
    component.Initialize(&ragdoll.handle, CollisionLayer_CharacterRagdoll, pEntity);
    // Two spellings of one name, "bone2" and "BONE2", both resolve to index 2, while a name the
    // skeleton lacks gives -1.
    EXPECT_EQ(2, component.GetWorldObjectIndex("bone2"));
    EXPECT_EQ(2, component.GetMappedBoneIndex("BONE2"));
    EXPECT_EQ(-1, component.GetMappedBoneIndex("Tail"));
    EXPECT_EQ(3, component.GetWorldObjectIndex(component.GetSystem()->getRigidBodies()[3]));
    EXPECT_EQ(0.0f, component.GetMass()) << "keyframed limbs have no mass of their own";
    component.Uninitialize();
    EXPECT_EQ(nullptr, component.GetRagdollInstance());
    // Uninitialize drops the mapping as well: the bone that was found at 2 now gets the same -1 as
    // an unknown one.
    EXPECT_EQ(-1, component.GetMappedBoneIndex("Bone2"));
}

TEST_F(RigidBodyHierarchyComponentTest, MissingPartsOfTheAssetAreReported)
{
    hkPackfile::Description noMappers = Ragdoll(2);
    noMappers.mappers.clear();
    hkPackfile::Description noRagdoll = Ragdoll(2);
    noRagdoll.ragdolls.clear();
    PhysicsTestEntity* pEntity = Place("Wasp", Translation(0.0f, 0.0f, 0.0f));
    {
        LoadedPhysics               ragdoll(Write(noMappers), "Wasp");
        // Declared after the load, so it counts only what is reported from here on.
        AssertCapture               capture;
        RigidBodyHierarchyComponent component;
        component.Initialize(&ragdoll.handle, CollisionLayer_CharacterRagdoll, pEntity);
        // Each direction of the mapping is reported on its own, high-to-low first. The ASSERT
        // protects the indexing of the two reports below.
        ASSERT_EQ(2u, capture.GetCount());
        EXPECT_EQ("Couldn't load high-to-low skeleton mapping for ragdoll \"Wasp\"", capture.GetReports()[0].message);
        EXPECT_EQ("Couldn't load low-to-high skeleton mapping for ragdoll \"Wasp\"", capture.GetReports()[1].message);
        // It goes on: the limbs stand, but no pose can drive them.
        AnimationPose pose(ragdoll);
        component.UpdatePose(kStep, pose.pPose, At(0.0f, 0.0f, 0.0f), 0);
        component.UpdatePose(kStep, pose.pPose, At(0.0f, 10.0f, 0.0f), 0);
        // A working mapping would make the second update lift the body 10 in one step, at 300
        // units per second. Zero shows that the pose did not reach it.
        EXPECT_EQ(0.0f, component.GetSystem()->getRigidBodies()[0]->getLinearVelocity()(1));
        component.Uninitialize();
    }
    {
        LoadedPhysics               ragdoll(Write(noRagdoll), "Wasp");
        AssertCapture               capture;
        RigidBodyHierarchyComponent component;
        component.Initialize(&ragdoll.handle, CollisionLayer_CharacterRagdoll, pEntity);
        // Unlike missing mappers, a missing ragdoll raises no report. The component is left
        // without a system or a root, so callers have to check for null, and Uninitialize is still
        // called on it in that state.
        EXPECT_EQ(0u, capture.GetCount());
        EXPECT_EQ(nullptr, component.GetSystem());
        EXPECT_EQ(nullptr, component.GetRootWorldObject());
        component.Uninitialize();
    }
}
