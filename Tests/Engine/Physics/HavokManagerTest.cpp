/*
 * Runs HavokManager and its helpers against a live physics world: layer filter, world border,
 * contact dispatch, shapes and phantoms built from volumes, system cloning and overlap collectors.
 * The fixture creates the world through the manager singleton before each of its tests and takes
 * it down afterwards, while the error handler, memory and pose drawing tests do without it.
 * Simulation tests step the world directly; bodies that cross the border are noted during the step
 * and dealt with in FinishPhysics. Assertion reports land in an AssertCapture, so a test can
 * demand an exact number of them, including none.
 */
#include "Engine/Core/Core.h"
#include "Engine/Core/Profiler.h"
#include "Engine/DevTools/DebugGraphics.h"
#include "Host/Havok/Animation/hkaSkeleton.h"
#include "Engine/Data/RegistryFloat.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Math/Volume.h"
#include "Engine/Physics/ClosestEntityPointCollector.h"
#include "Engine/Physics/CollisionLayer.h"
#include "Engine/Physics/EntityBodyPairCollector.h"
#include "Engine/Physics/HavokErrorHandler.h"
#include "Engine/Physics/HavokManager.h"
#include "Engine/Physics/HavokWorldScopedWriteLock.h"
#include "Engine/Physics/PhantomHierarchyPairCollector.h"
#include "Engine/Physics/VXHavokMemory.h"
#include "Host/Havok/Animation/ChunkCache.h"
#include "Host/Havok/Collide/GroupFilter.h"
#include "Host/Havok/Collide/Shape.h"
#include "Host/Havok/Dynamics/Constraint.h"
#include "Host/Havok/Dynamics/Phantom.h"
#include "Host/Havok/Dynamics/PhysicsSystem.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Physics/PhysicsTestSupport.h"

#include <gtest/gtest.h>

#include <math.h>

#include <vector>

namespace
{
const float kStep = 0.033333335f;

class HavokManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The size must be set before InitWorld, which lays out the broad phase from it: 10000
        // gives the limits of -5000 and 5000 that the tests rely on.
        physicstest::SetPhysicsWorldSize(10000.0f);
        m_pManager = HavokManager::Instance();
        m_pManager->InitWorld();
        m_pWorld = m_pManager->GetWorld();
    }
    void TearDown() override
    {
        // The manager outlives the test, so the callbacks are cleared here; otherwise the next
        // test's contacts would still reach the recording functions.
        m_pManager->SetCollisionDispatch(nullptr, nullptr);
        m_pManager->UnInitWorld();
    }

    hkpRigidBody* AddBox(const hkVector4& centre, float half, hkpMotion::MotionType motion, CollisionLayer layer,
                         EntityHandle* pOwner)
    {
        return physicstest::AddWorldBox(centre, half, motion, layer, pOwner);
    }

    // Being a member, it is constructed before SetUp runs, so an expected count of zero also
    // covers the creation of the world.
    AssertCapture m_Capture;
    HavokManager* m_pManager;
    // Fetched once in SetUp and not refreshed. A test that stops and restarts the world has to ask
    // the manager for the current one.
    hkpWorld*     m_pWorld;
};

TEST_F(HavokManagerTest, WorldStartsWithGravityFilterAndBorder)
{
    ASSERT_NE(nullptr, m_pWorld);
    // Index 1 is y, the vertical axis. The comparison is exact, so it pins this rounded float and
    // not plain -981, which a float can also hold.
    EXPECT_EQ(-981.00006f, m_pWorld->getGravity()(1));
    hkVector4 mn, mx;
    m_pWorld->getBroadPhaseWorldAabb(mn, mx);
    EXPECT_EQ(5000.0f, mx(0));
    EXPECT_EQ(-5000.0f, mn(2));
    EXPECT_EQ(m_pManager->GetBorder(), m_pWorld->getBroadPhaseBorder());
    EXPECT_EQ(m_pManager->GetCollisionFilter(), m_pWorld->getCollisionFilter());
    ASSERT_NE(nullptr, m_pManager->GetChunkCache());
    ASSERT_EQ(1, m_pManager->GetChunkCache()->getCinfo().m_numberOfCachePools);
    EXPECT_EQ(10240, m_pManager->GetChunkCache()->getCinfo().m_cachePools[0].m_chunkSize);

    const hkpGroupFilter* pFilter = m_pManager->GetCollisionFilter();
    struct Case
    {
        CollisionLayer m_A, m_B;
        bool           m_Collide;
    };
    // Each row gives one pair of layers and whether they may collide. The pairs are tested in the
    // order written, not mirrored.
    const Case kCases[] = {
        {CollisionLayer_CharacterProxy, CollisionLayer_EnvironmentFixed, true},
        {CollisionLayer_CharacterProxy, CollisionLayer_EnvironmentMovable, true},
        {CollisionLayer_CharacterProxy, CollisionLayer_Trigger, true},
        {CollisionLayer_CharacterProxy, CollisionLayer_CharacterProxy, true},
        {CollisionLayer_CharacterProxy, CollisionLayer_EnvironmentDebris, false},
        {CollisionLayer_Trigger, CollisionLayer_Trigger, false},
        {CollisionLayer_Foliage, CollisionLayer_Foliage, false},
        {CollisionLayer_UserRaycast, CollisionLayer_Trigger, false},
        {CollisionLayer_UserRaycast, CollisionLayer_EnvironmentRaycast, true},
        {CollisionLayer_EnvironmentRaycast, CollisionLayer_EnvironmentFixed, true},
        {CollisionLayer_CameraOnly, CollisionLayer_CameraProxy, true},
        {CollisionLayer_NontraversableCheck, CollisionLayer_Foliage, true},
    };
    // The filter compares packed filter infos rather than bare layer numbers, so both layers go
    // through calcFilterInfo first.
    for (const Case& c : kCases)
        EXPECT_EQ(c.m_Collide, pFilter->isCollisionEnabled(hkpGroupFilter::calcFilterInfo(c.m_A),
                                                            hkpGroupFilter::calcFilterInfo(c.m_B)))
            << c.m_A << " " << c.m_B;

    // A second start keeps the world; a stop without a world, and the lock without one, do nothing.
    m_pManager->InitWorld();
    EXPECT_EQ(m_pWorld, m_pManager->GetWorld());
    m_pManager->UnInitWorld();
    m_pManager->UnInitWorld();
    {
        HavokWorldScopedWriteLock lock;
        EXPECT_EQ(nullptr, lock.GetWorld());
    }
    // FinishPhysics has no world to work on here and must still return quietly; the report count
    // at the end of the test confirms that nothing asserted.
    m_pManager->FinishPhysics();
    // This also gives TearDown a world to stop. The fixture's m_pWorld still holds the pointer
    // from before the restart and is not used again.
    m_pManager->InitWorld();
    EXPECT_NE(nullptr, m_pManager->GetWorld());
    EXPECT_EQ(0u, m_Capture.GetCount());
}

TEST_F(HavokManagerTest, UserRayLayersRewriteOneRow)
{
    const hkpGroupFilter* pFilter = m_pManager->GetCollisionFilter();
    auto userRayMeets = [&](CollisionLayer layer) { return pFilter->isLayerPairEnabled(CollisionLayer_UserRaycast, layer); };

    // The lock is held for the whole test because each SetUserRaycastLayers call edits the filter
    // that the world is using.
    HavokWorldScopedWriteLock lock;
    // Right after creation an empty list equals the stored one: the creation-time row stays.
    m_pManager->SetUserRaycastLayers("");
    EXPECT_FALSE(userRayMeets(CollisionLayer_Trigger));
    EXPECT_TRUE(userRayMeets(CollisionLayer_EnvironmentFixed));

    // The odd capitals show that the keyword for all layers is matched without regard to case.
    m_pManager->SetUserRaycastLayers("aLl");
    // The loop starts at 1, so layer 0 is left out of what the keyword is held to.
    for (int layer = 1; layer < CollisionLayer_NumLayers; ++layer)
        EXPECT_TRUE(userRayMeets((CollisionLayer)layer)) << layer;

    m_pManager->SetUserRaycastLayers("");
    for (int layer = 1; layer < CollisionLayer_NumLayers; ++layer)
        EXPECT_FALSE(userRayMeets((CollisionLayer)layer)) << layer;

    // Names are separated by commas. A layer that is not named, such as the movable one, stays
    // off.
    m_pManager->SetUserRaycastLayers("EnvironmentFixed,Trigger");
    EXPECT_TRUE(userRayMeets(CollisionLayer_EnvironmentFixed));
    EXPECT_TRUE(userRayMeets(CollisionLayer_Trigger));
    EXPECT_FALSE(userRayMeets(CollisionLayer_EnvironmentMovable));
}

TEST_F(HavokManagerTest, UserRaysSkipLayersTheListLeavesOut)
{
    // Bodies and phantoms store the address of their handle, so the test compares addresses to
    // tell what a ray hit.
    EntityHandle trigger(EntityID::Create()), wall(EntityID::Create());
    {
        HavokWorldScopedWriteLock lock;
        Volume                    volume;
        volume.SetShape(ShapeType_Box);
        volume.SetDimensions(Vector(100.0f, 100.0f, 100.0f));
        Matrix at = Math::IdentityMatrix;
        // The trigger is 100 deep around z = 200 and so fills 150 to 250; the wall, with half size
        // 50 around z = 500, fills 450 to 550. A ray along z therefore reaches the trigger first
        // unless its layer is filtered out.
        at.SetTranslation(Vector(0.0f, 0.0f, 200.0f));
        hkpShapePhantom* pPhantom = HavokManager::GetPhantomFromVolume(
            &volume, &at, &trigger, hkpGroupFilter::calcFilterInfo(CollisionLayer_Trigger));
        lock.GetWorld()->addPhantom(pPhantom);
        // The world holds its own reference after addPhantom, so the creator's is given back at
        // once.
        pPhantom->removeReference();
    }
    AddBox(hkVector4(0.0f, 0.0f, 500.0f), 50.0f, hkpMotion::MOTION_FIXED, CollisionLayer_EnvironmentFixed, &wall);

    // Sets the layer list and casts one ray from the origin to z = 1000 under the same lock, then
    // returns the owner of the closest hit, or null if the ray met nothing.
    auto castFirst = [&](const char* pLayers) -> EntityHandle* {
        HavokWorldScopedWriteLock lock;
        m_pManager->SetUserRaycastLayers(pLayers);
        hkpWorldRayCastInput input;
        input.m_from.set(0.0f, 0.0f, 0.0f);
        input.m_to.set(0.0f, 0.0f, 1000.0f);
        input.m_filterInfo = hkpGroupFilter::calcFilterInfo(CollisionLayer_UserRaycast);
        hkpWorldRayCastOutput output;
        lock.GetWorld()->castRay(input, output);
        if (!output.hasHit())
            return nullptr;
        // The hit only names a collidable. Its world object carries the owner as an untyped
        // property pointer, hence the cast.
        return static_cast<EntityHandle*>(hkGetWorldObject(output.m_rootCollidable)->getProperty(EntityHandleProperty).getPtr());
    };
    EXPECT_EQ(&wall, castFirst("EnvironmentFixed"));
    EXPECT_EQ(&trigger, castFirst("All"));
    EXPECT_EQ(nullptr, castFirst("CameraOnly"));
}

TEST_F(HavokManagerTest, TwelveEscapingBodiesAreFrozenTenAtAFlush)
{
    // Sized once and never grown, because each body keeps a pointer to its element and a
    // reallocation would leave those pointers dangling.
    std::vector<EntityHandle> owners(12, EntityHandle(EntityID::Create()));
    std::vector<hkpRigidBody*> bodies;
    for (int i = 0; i < 12; ++i)
    {
        // The boxes are 20 wide and 30 apart, so they do not touch. Their undersides start at
        // -4990; at 3000 per second one step of 1/30 carries them about 100 down, past the limit
        // at -5000.
        hkpRigidBody* pBody = AddBox(hkVector4(i * 30.0f, -4980.0f, 0.0f), 10.0f, hkpMotion::MOTION_DYNAMIC,
                                     CollisionLayer_EnvironmentDebris, &owners[i]);
        HavokWorldScopedWriteLock lock;
        pBody->setLinearVelocity(hkVector4(0.0f, -3000.0f, 0.0f));
        bodies.push_back(pBody);
    }
    // Counts the bodies that have become fixed, which is how a frozen body shows.
    auto frozen = [&]() {
        int n = 0;
        for (hkpRigidBody* pBody : bodies)
            n += pBody->isFixed() ? 1 : 0;
        return n;
    };
    m_pWorld->stepDeltaTime(kStep);
    // Twelve bodies cross in this step but the border notes only ten of them; they wait in its
    // list until FinishPhysics.
    EXPECT_EQ(10, m_pManager->GetBorder()->GetNumOutOfBounds());
    m_pManager->FinishPhysics();
    EXPECT_EQ(10, frozen());
    ASSERT_EQ(10u, m_Capture.GetCount());
    EXPECT_EQ("Entity () left broad phase border", m_Capture.GetReports()[0].message);
    // The condition text is the literal 0 because the report is raised unconditionally, not from a
    // failed test of some value.
    EXPECT_EQ("0", m_Capture.GetReports()[0].condition);

    // The other two are still out, still moving, and heard of again at the next step.
    m_pWorld->stepDeltaTime(kStep);
    m_pManager->FinishPhysics();
    EXPECT_EQ(12, frozen());
    // The capture is not reset between the flushes, so this is 10 + 2, one report for each body.
    EXPECT_EQ(12u, m_Capture.GetCount());
    // Freezing stops a body but does not take it out of the world.
    for (hkpRigidBody* pBody : bodies)
        EXPECT_EQ(m_pWorld, pBody->getWorld());
}

TEST_F(HavokManagerTest, BodiesRemovedBeforeTheFlushAreLetGo)
{
    hkpRigidBody* pBody = AddBox(hkVector4(0.0f, -4980.0f, 0.0f), 10.0f, hkpMotion::MOTION_DYNAMIC,
                                 CollisionLayer_EnvironmentDebris, nullptr);
    {
        HavokWorldScopedWriteLock lock;
        pBody->setLinearVelocity(hkVector4(0.0f, -3000.0f, 0.0f));
    }
    m_pWorld->stepDeltaTime(kStep);
    {
        HavokWorldScopedWriteLock lock;
        lock.GetWorld()->removeEntity(pBody);   // the world's reference was the last but the border's
    }
    // The border's reference has kept the removed body alive until now. The flush must drop it
    // without freezing or reporting the body, since it no longer belongs to a world. pBody should
    // not be used after this line.
    m_pManager->FinishPhysics();
    EXPECT_EQ(0, m_pManager->GetBorder()->GetNumOutOfBounds());
    EXPECT_EQ(0u, m_Capture.GetCount());
}

// One call of a contact callback, seen from the owner that received it. m_Detected is false for an
// added contact and true for a confirmed one.
struct ContactRecord
{
    EntityHandle* m_pSelf;
    EntityHandle* m_pOther;
    bool          m_Detected;
};
// The callbacks are plain functions without a context argument, so their results go into
// file-level state that the test has to clear itself.
std::vector<ContactRecord> s_Contacts;
// The owner whose contacts RecordTest turns down. Null means nobody, which holds only as long as
// the listener passes no null pSelf, as that would compare equal.
EntityHandle*              s_pRejecter = nullptr;

// The record is stored before the decision, so a rejected contact still appears as added; what
// must be absent is its confirmed record.
void RecordTest(EntityHandle* pSelf, EntityHandle* pOther, hkpContactPointAddedEvent* pEvent)
{
    s_Contacts.push_back(ContactRecord{pSelf, pOther, false});
    if (pSelf == s_pRejecter)
        pEvent->m_status = HK_CONTACT_POINT_REJECT;
}

void RecordDetected(EntityHandle* pSelf, EntityHandle* pOther, hkpContactPointConfirmedEvent* pEvent)
{
    s_Contacts.push_back(ContactRecord{pSelf, pOther, true});
}

TEST_F(HavokManagerTest, ListenerHandsContactsToBothOwnersAndHonoursRejects)
{
    s_Contacts.clear();
    s_pRejecter = nullptr;
    m_pManager->SetCollisionDispatch(RecordTest, RecordDetected);
    EntityHandle floor(EntityID::Create()), box(EntityID::Create()), stranger(EntityID::Create());
    // The floor's centre is at -500 with half size 500, so its top is at y = 0. The box starts
    // with its underside at 10, drops and comes to rest with its centre near 50.
    AddBox(hkVector4(0.0f, -500.0f, 0.0f), 500.0f, hkpMotion::MOTION_FIXED, CollisionLayer_EnvironmentFixed, &floor);
    hkpRigidBody* pBox = AddBox(hkVector4(0.0f, 60.0f, 0.0f), 50.0f, hkpMotion::MOTION_DYNAMIC,
                                CollisionLayer_EnvironmentMovable, &box);
    for (int i = 0; i < 30; ++i)
        m_pWorld->stepDeltaTime(kStep);
    // This has to be an ASSERT, as the lines below index into the list. Four is one added and one
    // confirmed contact, each told to both owners.
    ASSERT_GE(s_Contacts.size(), 4u);
    // Added to A then B, then confirmed to A then B; A is whichever the kit names first.
    EXPECT_FALSE(s_Contacts[0].m_Detected);
    EXPECT_EQ(s_Contacts[0].m_pSelf, s_Contacts[1].m_pOther);
    EXPECT_EQ(s_Contacts[0].m_pOther, s_Contacts[1].m_pSelf);
    EXPECT_TRUE(s_Contacts[2].m_Detected);
    EXPECT_TRUE((s_Contacts[0].m_pSelf == &floor && s_Contacts[0].m_pOther == &box) ||
                (s_Contacts[0].m_pSelf == &box && s_Contacts[0].m_pOther == &floor));
    EXPECT_NEAR(50.1f, pBox->getPosition()(1), 1.0f);

    // A box that rejects its contacts sinks through the floor; an ownerless body reports nothing.
    s_Contacts.clear();
    s_pRejecter = &stranger;
    // At x = 300, 0 and -300 the three boxes, each 100 wide, stay clear of each other while all
    // stand above the floor, which reaches from -500 to 500.
    hkpRigidBody* pSinker = AddBox(hkVector4(300.0f, 60.0f, 0.0f), 50.0f, hkpMotion::MOTION_DYNAMIC,
                                   CollisionLayer_EnvironmentMovable, &stranger);
    hkpRigidBody* pOwnerless = AddBox(hkVector4(-300.0f, 60.0f, 0.0f), 50.0f, hkpMotion::MOTION_DYNAMIC,
                                      CollisionLayer_EnvironmentMovable, nullptr);
    for (int i = 0; i < 30; ++i)
        m_pWorld->stepDeltaTime(kStep);
    // The centre started at 60 and would have stopped near 50 had the contacts been accepted;
    // below 0 it is past the floor's surface.
    EXPECT_LT(pSinker->getPosition()(1), 0.0f);
    EXPECT_NEAR(50.1f, pOwnerless->getPosition()(1), 1.0f);
    // The first box still rests on the floor and may add records of its own, so only those
    // involving the rejecter are barred from being confirmed.
    for (const ContactRecord& record : s_Contacts)
    {
        EXPECT_NE(nullptr, record.m_pSelf);
        EXPECT_NE(nullptr, record.m_pOther);
        if (record.m_pSelf == &stranger || record.m_pOther == &stranger)
        {
            EXPECT_FALSE(record.m_Detected);
        }
    }
}

TEST_F(HavokManagerTest, ShapesAndPhantomsFromVolumes)
{
    Volume volume;
    volume.SetShape(ShapeType_Capsule);
    // For a capsule, y is the distance between the centres of its round ends and x is its
    // diameter: 100 puts the vertices at 50 and -50, and 20 gives a radius of 10.
    volume.SetDimensions(Vector(20.0f, 100.0f, 20.0f));
    hkpShape* pShape = HavokManager::GetShapeFromVolume(&volume);
    ASSERT_EQ(HK_SHAPE_CAPSULE, pShape->getType());
    hkpCapsuleShape* pCapsule = static_cast<hkpCapsuleShape*>(pShape);
    EXPECT_EQ(50.0f, pCapsule->getVertex(0)(1));
    EXPECT_EQ(-50.0f, pCapsule->getVertex(1)(1));
    EXPECT_EQ(10.0f, pCapsule->getRadius());
    hkTransform identity;
    identity.setIdentity();
    hkVector4 mn, mx;
    pShape->getAabb(identity, 0.0f, mn, mx);
    EXPECT_NEAR(60.0f, mx(1), 1e-3f);   // the whole height is d.y + d.x
    // GetShapeFromVolume hands the caller a reference, which each check here gives back when it is
    // done.
    pShape->removeReference();

    volume.SetShape(ShapeType_Box);
    // Dimensions are full sizes while the box shape stores halves: 10, 20, 30 become 5, 10, 15.
    // The convex radius is not taken off the half extents.
    volume.SetDimensions(Vector(10.0f, 20.0f, 30.0f));
    hkpBoxShape* pBox = static_cast<hkpBoxShape*>(HavokManager::GetShapeFromVolume(&volume));
    ASSERT_EQ(HK_SHAPE_BOX, pBox->getType());
    EXPECT_EQ(5.0f, pBox->getHalfExtents()(0));
    EXPECT_EQ(15.0f, pBox->getHalfExtents()(2));
    EXPECT_EQ(0.05f, pBox->getRadius());
    pBox->removeReference();

    // The box dimensions are still set, so the radius of 5 shows that a sphere uses only x; y
    // would give 10 and z 15.
    volume.SetShape(ShapeType_Sphere);
    hkpSphereShape* pSphere = static_cast<hkpSphereShape*>(HavokManager::GetShapeFromVolume(&volume));
    EXPECT_EQ(5.0f, pSphere->getRadius());
    pSphere->removeReference();

    // Kinds by shape; a null matrix places the phantom at the origin; the owner is a property.
    EntityHandle owner(EntityID::Create());
    // Pairs a shape with whether its phantom should be a hkpSimpleShapePhantom or some other kind
    // of shape phantom.
    struct KindCase
    {
        ShapeType m_Shape;
        bool      m_Simple;
    };
    const KindCase kKinds[] = {{ShapeType_Cube, false}, {ShapeType_Box, false}, {ShapeType_Cylinder, false},
                               {ShapeType_Sphere, true}, {ShapeType_Capsule, true}};
    for (const KindCase& k : kKinds)
    {
        volume.SetShape(k.m_Shape);
        hkpShapePhantom* pPhantom = HavokManager::GetPhantomFromVolume(&volume, nullptr, &owner, 77u);
        ASSERT_NE(nullptr, pPhantom);
        // The function returns the common base type, so only a dynamic_cast reveals which kind was
        // made.
        EXPECT_EQ(k.m_Simple, dynamic_cast<hkpSimpleShapePhantom*>(pPhantom) != nullptr) << k.m_Shape;
        EXPECT_EQ(77u, pPhantom->getCollisionFilterInfo());
        EXPECT_EQ(&owner, pPhantom->getProperty(EntityHandleProperty).getPtr());
        EXPECT_EQ(0.0f, pPhantom->getTransform().getTranslation()(1));
        EXPECT_EQ(1.0f, pPhantom->getTransform().getRotation().getColumn(0)(0));
        // A count of 1 means the phantom is the sole holder of the shape: the function let go of
        // its own reference after building the phantom.
        EXPECT_EQ(1, pPhantom->getShape()->getReferenceCount());
        pPhantom->removeReference();
    }

    // A shape value with no matching case. The shape function answers with a quiet null; the
    // phantom function also returns null but raises one report.
    volume.SetShape((ShapeType)7);
    EXPECT_EQ(nullptr, HavokManager::GetShapeFromVolume(&volume));
    EXPECT_EQ(0u, m_Capture.GetCount());
    EXPECT_EQ(nullptr, HavokManager::GetPhantomFromVolume(&volume, nullptr, &owner, 0u));
    ASSERT_EQ(1u, m_Capture.GetCount());
    EXPECT_EQ("Failed to create ShapePhantom.", m_Capture.GetReports()[0].message);
    // The condition is the source text of the asserted expression, so renaming that variable in
    // the manager changes this string.
    EXPECT_EQ("pPhantom", m_Capture.GetReports()[0].condition);
}

// Pushes its body up every step; clones onto the bodies it is given.
struct LiftAction : public hkpAction
{
    LiftAction(hkpEntity* pBody, hkpPhantom* pPhantom) : m_pBody(pBody), m_pPhantom(pPhantom) {}
    void applyAction(const hkStepInfo& stepInfo) override {}
    void getEntities(std::vector<hkpEntity*>& out) override { out.push_back(m_pBody); }
    void getPhantoms(std::vector<hkpPhantom*>& out) override { out.push_back(m_pPhantom); }
    hkpAction* clone(const std::vector<hkpEntity*>& entities, const std::vector<hkpPhantom*>& phantoms) const override
    {
        // Takes the first entry of each list, so it relies on receiving one body and one phantom,
        // matching what getEntities and getPhantoms hand out.
        return new LiftAction(entities[0], phantoms[0]);
    }
    hkpEntity*  m_pBody;
    hkpPhantom* m_pPhantom;
};

TEST_F(HavokManagerTest, ClonedSystemsGetTheirOwnBodiesJoinedAlike)
{
    hkpPhysicsSystem* pSystem = new hkpPhysicsSystem();
    pSystem->setName("door");
    pSystem->setUserData(42);
    // One shape serves all three bodies and the phantom. The creator's reference is dropped only
    // after the last of them has been built.
    hkpBoxShape* pShape = new hkpBoxShape(hkVector4(10.0f, 10.0f, 10.0f));
    for (int i = 0; i < 3; ++i)
    {
        hkpRigidBodyCinfo info;
        info.m_shape = pShape;
        info.m_position.set(i * 100.0f, 0.0f, 0.0f);
        hkpRigidBody* pBody = new hkpRigidBody(info);
        pSystem->addRigidBody(pBody);
        pBody->removeReference();
    }
    hkTransform identity;
    identity.setIdentity();
    hkpSimpleShapePhantom* pPhantom = new hkpSimpleShapePhantom(pShape, identity, 5u);
    pSystem->addPhantom(pPhantom);
    pPhantom->removeReference();
    pShape->removeReference();

    const std::vector<hkpRigidBody*>& oldBodies = pSystem->getRigidBodies();
    hkpBallAndSocketConstraintData*   pData = new hkpBallAndSocketConstraintData();
    // This joint links bodies 1 and 2 and the next constraint holds body 0, so the checks pass
    // only if each old body is mapped to its own counterpart.
    hkpConstraintInstance*            pJoint = new hkpConstraintInstance(oldBodies[1], oldBodies[2], pData);
    pSystem->addConstraint(pJoint);
    pJoint->removeReference();
    // The null partner ties body 0 to the world instead of to another body. The clone has to carry
    // the null over rather than look it up among the bodies.
    hkpConstraintInstance* pAnchor = new hkpConstraintInstance(oldBodies[0], nullptr, pData);
    pSystem->addConstraint(pAnchor);
    pAnchor->removeReference();
    pData->removeReference();
    LiftAction* pAction = new LiftAction(oldBodies[0], pPhantom);
    pSystem->addAction(pAction);
    pAction->removeReference();
    // A null entry must keep its place in the clone, so that the actions of both systems match
    // index by index.
    pSystem->addAction(nullptr);

    // The clone comes back with a reference owned by the caller, separate from the one on the
    // source system.
    hkpPhysicsSystem* pClone = HavokManager::ClonePhysicsSystem(pSystem);
    EXPECT_STREQ("door", pClone->getName());
    EXPECT_EQ(42u, pClone->getUserData());
    const std::vector<hkpRigidBody*>& newBodies = pClone->getRigidBodies();
    ASSERT_EQ(3u, newBodies.size());
    for (int i = 0; i < 3; ++i)
    {
        // Different pointers at the same places, x = 0, 100 and 200, show real copies instead of
        // shared bodies.
        EXPECT_NE(oldBodies[i], newBodies[i]);
        EXPECT_NEAR(i * 100.0f, newBodies[i]->getPosition()(0), 1e-3f);
    }
    ASSERT_EQ(1u, pClone->getPhantoms().size());
    EXPECT_NE(pPhantom, pClone->getPhantoms()[0]);
    EXPECT_EQ(5u, pClone->getPhantoms()[0]->getCollisionFilterInfo());
    ASSERT_EQ(2u, pClone->getConstraints().size());
    EXPECT_EQ(newBodies[1], pClone->getConstraints()[0]->getEntityA());
    EXPECT_EQ(newBodies[2], pClone->getConstraints()[0]->getEntityB());
    // Both systems point to the same constraint data, so changing it through one would affect the
    // other.
    EXPECT_EQ(pData, pClone->getConstraints()[0]->getData());   // instances only
    EXPECT_EQ(newBodies[0], pClone->getConstraints()[1]->getEntityA());
    EXPECT_EQ(nullptr, pClone->getConstraints()[1]->getEntityB());
    ASSERT_EQ(2u, pClone->getActions().size());
    LiftAction* pNewAction = static_cast<LiftAction*>(pClone->getActions()[0]);
    EXPECT_EQ(newBodies[0], pNewAction->m_pBody);
    EXPECT_EQ(pClone->getPhantoms()[0], pNewAction->m_pPhantom);
    EXPECT_EQ(nullptr, pClone->getActions()[1]);

    {
        HavokWorldScopedWriteLock lock;
        // The clone goes in with its null action, which the world must tolerate. Only the three
        // bodies count as entities; the phantom does not.
        lock.GetWorld()->addPhysicsSystem(pClone);
        EXPECT_EQ(3, lock.GetWorld()->getNumEntities());
        lock.GetWorld()->removePhysicsSystem(pClone);
        EXPECT_EQ(0, lock.GetWorld()->getNumEntities());
    }
    pClone->removeReference();
    pSystem->removeReference();

    // This system lives on the stack and is not released by reference; its clone is allocated and
    // must be.
    hkpPhysicsSystem  empty;
    hkpPhysicsSystem* pEmptyClone = HavokManager::ClonePhysicsSystem(&empty);
    EXPECT_TRUE(pEmptyClone->getRigidBodies().empty());
    pEmptyClone->removeReference();
}

TEST_F(HavokManagerTest, CollectorsNameEachOtherEntityOnce)
{
    EntityHandle self(EntityID::Create()), other(EntityID::Create());
    // The query volume reaches from -30 to 30, so it overlaps all four boxes. Two share one owner,
    // one belongs to the searcher and one has no owner, which leaves a single entity to report.
    AddBox(hkVector4(0.0f, 0.0f, 0.0f), 10.0f, hkpMotion::MOTION_FIXED, CollisionLayer_EnvironmentFixed, &other);
    AddBox(hkVector4(15.0f, 0.0f, 0.0f), 10.0f, hkpMotion::MOTION_FIXED, CollisionLayer_EnvironmentFixed, &other);
    AddBox(hkVector4(-15.0f, 0.0f, 0.0f), 10.0f, hkpMotion::MOTION_FIXED, CollisionLayer_EnvironmentFixed, &self);
    AddBox(hkVector4(0.0f, 15.0f, 0.0f), 10.0f, hkpMotion::MOTION_FIXED, CollisionLayer_EnvironmentFixed, nullptr);

    HavokWorldScopedWriteLock lock;
    Volume                    volume;
    volume.SetShape(ShapeType_Box);
    volume.SetDimensions(Vector(60.0f, 60.0f, 60.0f));
    hkpShapePhantom* pPhantom = HavokManager::GetPhantomFromVolume(
        &volume, nullptr, &self, hkpGroupFilter::calcFilterInfo(CollisionLayer_SearchPhantoms));
    lock.GetWorld()->addPhantom(pPhantom);

    EntityBodyPairCollector pairs(&self);
    pPhantom->getPenetrations(pairs);
    ASSERT_EQ(1, pairs.m_Found.GetSize());
    EXPECT_EQ(&other, pairs.m_Found[0]);

    PhantomHierarchyPairCollector hierarchy(&self);
    // The penetration callback does not say which phantom is asking, so the caller names it
    // beforehand; the collector copies it into m_MyShape beside each find.
    hierarchy.m_pCurrentPhantom = pPhantom;
    pPhantom->getPenetrations(hierarchy);
    ASSERT_EQ(1, hierarchy.m_Found.GetSize());
    EXPECT_EQ(pPhantom, hierarchy.m_MyShape[0]);
    // This collector keeps the world object found, not the handle, so the owner is read from its
    // property.
    EXPECT_EQ(&other, hierarchy.m_FoundObj[0]->getProperty(EntityHandleProperty).getPtr());

    ClosestEntityPointCollector points(&self);
    pPhantom->getClosestPoints(points);
    ASSERT_EQ(1, points.m_Found.GetSize());
    EXPECT_EQ(&other, points.m_Found[0].m_pEntityHandle);
    // A negative distance means that the shapes overlap.
    EXPECT_LT(points.m_Found[0].m_Distance, 0.0f);
    // Here the creator's reference was kept through the queries, so it is released only after the
    // phantom has left the world.
    lock.GetWorld()->removePhantom(pPhantom);
    pPhantom->removeReference();
}

TEST(HavokMessageTest, ReportsAreDroppedTheRestAsserts)
{
    AssertCapture      capture;
    // Reference counted, so it is allocated and ends with removeReference instead of delete.
    HavokErrorHandler* pHandler = new HavokErrorHandler();
    pHandler->message(hkError::MESSAGE_REPORT, 0x10, "just so you know", "kit.cpp", 3);
    EXPECT_EQ(0u, capture.GetCount());
    // The percent sign must come through untouched. Were the text itself used as a format string,
    // "% o" would be read as a conversion.
    pHandler->message(hkError::MESSAGE_WARNING, 0x11, "100% odd", "kit.cpp", 4);
    ASSERT_EQ(1u, capture.GetCount());
    // The parts are file(line), the id as eight hex digits, the severity and the text, closed by a
    // newline.
    EXPECT_EQ("kit.cpp(4): [0x00000011] Warning : 100% odd\n", capture.GetReports()[0].message);
    EXPECT_EQ("HavokError", capture.GetReports()[0].function);
    EXPECT_EQ("0", capture.GetReports()[0].condition);

    pHandler->setEnabled(0x12, false);
    pHandler->message(hkError::MESSAGE_ERROR, 0x12, "silenced", "kit.cpp", 5);
    // A section opened under a disabled id also silences what is raised inside it, even a message
    // whose own id was not disabled. The count therefore stays at 1.
    pHandler->sectionBegin(0x12, "section");
    pHandler->message(hkError::MESSAGE_ASSERT, -1, "silenced by its section", "kit.cpp", 6);
    pHandler->sectionEnd();
    EXPECT_EQ(1u, capture.GetCount());
    pHandler->removeReference();
}

TEST(HavokMemoryTest, BatchesAreCountedWhileTheProfilerRuns)
{
    AssertCapture capture;
    // The counters have to be created before the one below is looked up by its path.
    CreateHavokMemoryCounters();
    ProfilerCounter* pFreeCount = ProfilerCounter_Scope("Havok\\ChunkBatch_FreeCount").GetCounter();
    VXHavokMemory*   pMemory = new VXHavokMemory();
    void*            blocks[3];

    // The profiler switch is global, so its value is saved and put back for the tests that follow.
    bool wasEnabled = g_Profiler_Enabled;
    for (bool enabled : {true, false})
    {
        g_Profiler_Enabled = enabled;
        pMemory->allocateChunkBatch(blocks, 3, 64);
        for (void* pBlock : blocks)
            ASSERT_NE(nullptr, pBlock);
        // The counter accumulates, so the test compares it before and after. A batch of three adds
        // 3, one for each block, and adds nothing while the profiler is off.
        float before = pFreeCount->GetValue();
        pMemory->deallocateChunkBatch(blocks, 3, 64);
        EXPECT_EQ(enabled ? 3.0f : 0.0f, pFreeCount->GetValue() - before);
    }
    g_Profiler_Enabled = wasEnabled;

    // This request is not served: the result is null and one report is raised.
    EXPECT_EQ(nullptr, pMemory->allocateRuntimeBlock(128, HK_MEMORY_CLASS_BASE));
    ASSERT_EQ(1u, capture.GetCount());
    EXPECT_EQ("Havok runtime allocator not implemented!", capture.GetReports()[0].message);
    pMemory->removeReference();
}
}  // namespace

TEST(HavokDrawPoseTest, BonesJoinTheirParentsAndAxesScaleWithTheClampedLength)
{
    DebugGraphics  graphics;
    DebugGraphics* pPrevious = Core::GetDebugGraphics();
    Core::SetDebugGraphics(&graphics);

    hkaSkeleton skeleton;
    skeleton.m_numBones = 3;
    // A parent of -1 marks the root; the others form a chain, each hanging from the one before.
    skeleton.m_parentIndices = {-1, 0, 1};
    hkQsTransform bones[3];
    // The distances to the parents are 0.01 and 50. Clamped to between 0.1 and 10 and multiplied
    // by the size of 2, they give axes of 0.2 and 20; the root, having no parent, uses a factor of
    // 1.
    const float   kX[3] = {0.0f, 0.01f, 50.01f};
    for (int i = 0; i < 3; ++i)
    {
        bones[i].setIdentity();
        bones[i].m_translation.set(kX[i], 0.0f, 0.0f);
    }
    hkQsTransform worldFromModel;
    worldFromModel.setIdentity();
    // Bones are given in model space, so this shift puts them at x = 100, 100.01 and 150.01 in the
    // drawing.
    worldFromModel.m_translation.set(100.0f, 0.0f, 0.0f);
    const float kSize = 2.0f;
    HavokManager::DrawPose(bones, &skeleton, worldFromModel, 0xFF123456, kSize);

    // Root: three axes; each other bone: its line to the parent, then three axes.
    const DebugGraphics::Graphics& drawn = graphics.GetCurrentGraphics();
    ASSERT_EQ(2 * (3 + 4 + 4), drawn.m_CurrentVertexIndex);
    // first is the index of the line's starting vertex, and axis is the coordinate along which its
    // length is measured.
    struct Line { int first; unsigned int color; float fromX, length; int axis; };
    // Each line takes two vertices. The root's axes start at 0, 2 and 4; bone 1 has its parent
    // line at 6 and axes from 8; bone 2 has its parent line at 14 and axes from 16.
    const Line kLines[] = {
        {0, 0xFFFF0000, 100.0f, kSize * 1.0f, 0},     {2, 0xFF00FF00, 100.0f, kSize * 1.0f, 1},
        {6, 0xFF123456, 100.01f, 0.01f, 0},           {8, 0xFFFF0000, 100.01f, kSize * 0.1f, 0},
        {12, 0xFF0000FF, 100.01f, kSize * 0.1f, 2},   {14, 0xFF123456, 150.01f, 50.0f, 0},
        {16, 0xFFFF0000, 150.01f, kSize * 10.0f, 0},  {20, 0xFF0000FF, 150.01f, kSize * 10.0f, 2},
    };
    for (const Line& line : kLines)
    {
        const DebugGraphicsVertex* p = &drawn.m_pVertices[line.first];
        EXPECT_EQ(line.color, p[0].color) << line.first;
        EXPECT_NEAR(line.fromX, p[0].position[0], 1e-3f) << line.first;
        // The parent lines start at the bone and run back towards the parent, so the difference is
        // negative and needs the absolute value.
        float d = fabsf(p[1].position[line.axis] - p[0].position[line.axis]);
        EXPECT_NEAR(line.length, d, 1e-3f) << line.first;
    }
    Core::SetDebugGraphics(pPrevious);
}
