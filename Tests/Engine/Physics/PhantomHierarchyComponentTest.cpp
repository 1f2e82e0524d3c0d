/*
 * Tests a hierarchy of phantoms that follows an animated pose and tells its owner which entities
 * it touches. A ragdoll is described, written and loaded, then handed to Initialize together with
 * a layer and an owner. UpdatePose moves the phantoms, and OnPreTickPhysics tests them and sends
 * hit events, provided the system has been added to the world. OnHit gathers those events in a
 * shared list that SetUp clears. Each test calls Uninitialize before the component goes out of
 * scope.
 */
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Physics/HavokWorldScopedWriteLock.h"
#include "Engine/Physics/PhantomHierarchyComponent.h"
#include "Host/Havok/Animation/hkaPose.h"
#include "Host/Havok/Dynamics/Phantom.h"
#include "Host/Havok/Dynamics/PhysicsSystem.h"
#include "Host/Havok/Serialize/hkRootLevelContainer.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Physics/PhysicsTestSupport.h"

#include <gtest/gtest.h>

using namespace physicstest;
using DebugTesting::AssertCapture;

namespace
{
const float kStep = 0.033333335f;

// The arguments of one hit event. index is the position of the touching phantom in the system.
struct Hit
{
    EntityHandle* pOwner;
    EntityHandle* pTouched;
    int           index;
    int           extra;
};
// The handler is a plain function with no context, so the hits go to a static list, built on first
// use.
std::vector<Hit>& Hits()
{
    static std::vector<Hit> s_Hits;
    return s_Hits;
}
void OnHit(EntityHandle* pOwner, EntityHandle* pTouched, int index, int extra)
{
    Hits().push_back({pOwner, pTouched, index, extra});
}

class PhantomHierarchyComponentTest : public PhysicsWorldFixture
{
protected:
    void SetUp() override
    {
        PhysicsWorldFixture::SetUp();
        Hits().clear();
    }
    void TearDown() override
    {
        // Entities are made after the base fixture's SetUp, so they are destroyed before its
        // TearDown.
        for (PhysicsTestEntity* pEntity : m_Entities)
            PhysicsTestEntity::Destroy(pEntity);
        PhysicsWorldFixture::TearDown();
    }
    // An owner that hears the hit event, as characters do.
    PhysicsTestEntity* Owner()
    {
        PhysicsTestEntity* pEntity = Place("Tarantula", Translation(0.0f, 0.0f, 0.0f));
        // The event is registered before the handler is added, with the same parameter types that
        // OnHit takes.
        pEntity->GetChannel()->RegisterEvent<EntityHandle*, EntityHandle*, int, int>("OnPhantomHierarchyCollisionDetected");
        pEntity->GetChannel()->AddHandler("OnPhantomHierarchyCollisionDetected", &OnHit);
        return pEntity;
    }
    PhysicsTestEntity* Place(const char* pName, const Matrix& at)
    {
        m_Entities.push_back(PhysicsTestEntity::Create(pName, at));
        return m_Entities.back();
    }
    // Another character's body: a fixed box on the proxy layer, centred at the point.
    PhysicsTestEntity* Target(const char* pName, float x, float y, float z, float half)
    {
        PhysicsTestEntity*        pEntity = Place(pName, Translation(x, y, z));
        HavokWorldScopedWriteLock lock;
        hkpBoxShape*              pShape = new hkpBoxShape(hkVector4(half, half, half), 0.0f);
        hkpRigidBodyCinfo         info;
        info.m_shape = pShape;
        info.m_mass = 0.0f;
        info.m_motionType = hkpMotion::MOTION_FIXED;
        info.m_position.set(x, y, z);
        info.m_collisionFilterInfo = hkpGroupFilter::calcFilterInfo(CollisionLayer_CharacterProxy);
        hkpRigidBody* pBody = new hkpRigidBody(info);
        // A hit is reported by entity, and this property is what leads from the body to its
        // handle.
        pBody->addProperty(EntityHandleProperty, pEntity->m_pHandle);
        lock.GetWorld()->addEntity(pBody);
        pBody->removeReference();
        pShape->removeReference();
        return pEntity;
    }

    std::vector<PhysicsTestEntity*> m_Entities;
};

} // namespace

TEST_F(PhantomHierarchyComponentTest, HotBonesAreTheBodiesNamedWithHB)
{
    hkPackfile::Description d = Ragdoll(4, {1});
    // The body and its bone are renamed alike, so both name lookups below lead to index 3. The
    // marker HB sits inside the name here, not at its end.
    d.bodies[3].name = "LeftClawHB_Tip";
    d.skeletons[0].bones[3].name = "LeftClawHB_Tip";
    LoadedPhysics             ragdoll(Write(d), "Tarantula");
    PhantomHierarchyComponent component;
    component.Initialize(&ragdoll.handle, CollisionLayer_CharacterRagdoll, Owner());
    ASSERT_EQ(4u, component.GetSystem()->getPhantoms().size());
    EXPECT_STREQ("LeftClawHB_Tip", component.GetSystem()->getPhantoms()[3]->getName());
    EXPECT_EQ(1, component.HasHotBones());
    EXPECT_EQ(3, component.GetIterationSteps());
    const int expected[4] = {0, 1, 0, 1};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(expected[i], component.GetHotBoneEnabled(i)) << i;
    component.SetHotBoneEnabled(0, 1);
    EXPECT_EQ(0, component.GetHotBoneEnabled(0)) << "not a hot bone";
    component.SetHotBoneEnabled(3, 0);
    EXPECT_EQ(0, component.GetHotBoneEnabled(3));
    // The index counts hot bones only: bone 1 is at 0 and bone 3 at 1. Switching a bone off does
    // not remove it from the setup.
    EXPECT_EQ(1, component.GetHotBoneSetup().GetArrayIndex(3));
    component.EnableAllHotBones(1);
    EXPECT_EQ(1, component.GetHotBoneEnabled(3));
    // Both lookups ignore case.
    EXPECT_EQ(3, component.GetWorldObjectIndex("leftclawhb_tip"));
    EXPECT_EQ(3, component.GetMappedBoneIndex("LEFTCLAWHB_TIP"));
    for (hkpPhantom* pPhantom : component.GetSystem()->getPhantoms())
        EXPECT_EQ(CollisionLayer_CharacterRagdoll, hkpGroupFilter::getLayerFromFilterInfo(pPhantom->getCollisionFilterInfo()));
    component.Uninitialize();
}

TEST_F(PhantomHierarchyComponentTest, ASweepingHotBoneReportsWhatItPassesThroughOnce)
{
    // Bone 1 swings 30 units along z in one frame; a post stands at a third of the way, where neither
    // the old nor the new place of the bone reaches it.
    LoadedPhysics      ragdoll(Write(Ragdoll(2, {1})), "Tarantula");
    PhysicsTestEntity* pOwner = Owner();
    PhysicsTestEntity* pPost = Target("Post", 20.0f, 0.0f, 10.0f, 1.0f);
    PhantomHierarchyComponent component;
    component.Initialize(&ragdoll.handle, CollisionLayer_CharacterRagdoll, pOwner);
    component.AddPhysicsSystemToWorld();
    AnimationPose pose(ragdoll);
    // This first pose gives the sweep its starting point; the second moves the bone to z = 30
    // while the last frame position stays at 0.
    component.UpdatePose(kStep, pose.pPose, At(0.0f, 0.0f, 0.0f));
    component.UpdatePose(kStep, pose.pPose, At(0.0f, 0.0f, 30.0f));
    EXPECT_EQ(0.0f, component.GetLastFramePositions()[1].GetZ());

    struct Case
    {
        const char* what;
        int         steps;
        int         enabled;
        size_t      hits;
    };
    // The post fills z = 9 to 11. Three steps test the bone at 10, 20 and 30 and the first one
    // hits; a single step tests only 30 and misses.
    const Case cases[] = {
        {"three steps of 10", 3, 1, 1},
        {"one step: only the end", 1, 1, 0},
        {"all hot bones off", 3, 0, 0},
    };
    for (const Case& c : cases)
    {
        Hits().clear();
        component.SetIterationSteps(c.steps);
        component.EnableAllHotBones(c.enabled);
        component.OnPreTickPhysics(kStep);
        ASSERT_EQ(c.hits, Hits().size()) << c.what;
        for (const Hit& hit : Hits())
        {
            EXPECT_EQ(pOwner->m_pHandle, hit.pOwner);
            EXPECT_EQ(pPost->m_pHandle, hit.pTouched);
            EXPECT_EQ(1, hit.index);
            EXPECT_EQ(-1, hit.extra);
        }
        // The sweep ends with the bone where the pose put it.
        hkpShapePhantom* pClaw = static_cast<hkpShapePhantom*>(component.GetSystem()->getPhantoms()[1]);
        EXPECT_NEAR(30.0f, pClaw->getTransform().m_translation(2), 1e-4f) << c.what;
    }
    component.Uninitialize();
}

TEST_F(PhantomHierarchyComponentTest, WithoutHotBonesEveryPhantomTestsWhereItIsAndAnEntityIsToldOnce)
{
    // Both limbs overlap the rock; the report names the first limb that touched it.
    LoadedPhysics      ragdoll(Write(Ragdoll(3)), "Scorpion");
    PhysicsTestEntity* pOwner = Owner();
    // The rock fills x = 22 to 38, between the limbs at 20 and 40; the pebble is at the second
    // limb only. Reporting the rock once leaves two hits, where one per overlap would give three.
    PhysicsTestEntity* pRock = Target("Rock", 30.0f, 0.0f, 0.0f, 8.0f);
    Target("Pebble", 40.0f, 0.0f, 0.0f, 1.0f);
    PhantomHierarchyComponent component;
    component.Initialize(&ragdoll.handle, CollisionLayer_CharacterRagdoll, pOwner);
    EXPECT_EQ(0, component.HasHotBones());
    component.OnPreTickPhysics(kStep);
    EXPECT_TRUE(Hits().empty()) << "not in the world, nothing is tested";
    component.AddPhysicsSystemToWorld();
    component.OnPreTickPhysics(kStep);
    ASSERT_EQ(2u, Hits().size());
    EXPECT_EQ(pRock->m_pHandle, Hits()[0].pTouched);
    EXPECT_EQ(1, Hits()[0].index);
    EXPECT_EQ(2, Hits()[1].index);
    component.RemovePhysicsSystemFromWorld();
    // The targets are bodies, not phantoms, so zero means that the whole hierarchy has left.
    EXPECT_EQ(0, World()->getNumPhantoms());
    component.Uninitialize();
}

TEST_F(PhantomHierarchyComponentTest, PhantomsFollowThePoseAndTheRootFollowsASnap)
{
    LoadedPhysics             ragdoll(Write(Ragdoll(3)), "Mantis");
    PhysicsTestEntity*        pOwner = Place("Mantis", Translation(500.0f, 0.0f, 0.0f));
    PhantomHierarchyComponent component;
    component.Initialize(&ragdoll.handle, CollisionLayer_CharacterRagdoll, pOwner);
    auto phantomAt = [&](int i) { return static_cast<hkpShapePhantom*>(component.GetSystem()->getPhantoms()[i])->getTransform().m_translation; };
    // Initialize already places the phantoms from the owner's transform: 500 plus two bone offsets
    // of 20 gives 540. The last frame positions start from the same place.
    EXPECT_NEAR(540.0f, phantomAt(2)(0), 1e-3f);
    EXPECT_EQ(540.0f, component.GetLastFramePositions()[2].GetX());

    AnimationPose pose(ragdoll);
    // Replaces bone 1's offset along x by one along y. Its child bone 2 keeps its own x offset, so
    // it ends at (20, 20, 100).
    pose.pPose->setBoneLocalSpace(1, At(0.0f, 20.0f, 0.0f));
    // The matrix passed in decides the place in the world; the owner's 500 no longer enters.
    component.UpdatePose(kStep, pose.pPose, At(0.0f, 0.0f, 100.0f));
    EXPECT_NEAR(0.0f, phantomAt(1)(0), 1e-3f);
    EXPECT_NEAR(20.0f, phantomAt(1)(1), 1e-3f);
    EXPECT_NEAR(100.0f, phantomAt(2)(2), 1e-3f);
    EXPECT_NEAR(20.0f, phantomAt(2)(0), 1e-3f);
    // Still the place before this update, since that is where a sweep would begin.
    EXPECT_EQ(540.0f, component.GetLastFramePositions()[2].GetX());

    Matrix target;
    Math::RotationY(&target, 1.0f);
    target.SetTranslation(Vector(1.0f, 2.0f, 3.0f));
    component.SnapRootToMatrix(target);
    Matrix physics;
    component.GetPhysicsMatrix(&physics);
    // Three rows by four columns cover the rotation and the translation.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(target.matrix[r][c], physics.matrix[r][c], 1e-4f);
    component.Uninitialize();
}

TEST_F(PhantomHierarchyComponentTest, HierarchyPoseDrawsTheAnimationAndTheMappedPose)
{
    LoadedPhysics      ragdoll(Write(Ragdoll(3)), "Claws");
    PhysicsTestEntity* pEntity = Place("Claws", Translation(0.0f, 0.0f, 0.0f));
    PhantomHierarchyComponent component;
    component.Initialize(&ragdoll.handle, CollisionLayer_CharacterRagdoll, pEntity);
    AnimationPose pose(ragdoll);
    {
        // A setting other than HierarchyPose draws nothing. The block ends its scope before the
        // next one sets the same path.
        DrawnLines off("Entity\\PhysicsComponent\\PhantomHierarchy", "Not the setting");
        component.UpdatePose(kStep, pose.pPose, At(0.0f, 0.0f, 0.0f));
        EXPECT_EQ(0, off.Count());
    }
    DrawnLines lines("Entity\\PhysicsComponent\\PhantomHierarchy", "HierarchyPose");
    // A null handle would mean the setting was not found, and the counts below would say nothing.
    ASSERT_NE(nullptr, lines.pHandle);
    component.UpdatePose(kStep, pose.pPose, At(0.0f, 0.0f, 0.0f));
    // Three bones: three axes each and two lines to the parents, per pose.
    ASSERT_EQ(22, lines.Count());
    EXPECT_EQ(0xFFFF0000u, lines.ColorOf(3));
    EXPECT_EQ(0xFF0000FFu, lines.ColorOf(11 + 3));
    component.Uninitialize();
}
