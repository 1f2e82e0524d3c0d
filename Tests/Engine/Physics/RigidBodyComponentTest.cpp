/*
 * Builds rigid body and phantom components from packfiles or volumes and checks their layers,
 * placement, velocities, reports and reloads against a real physics world. The usual path is to
 * load an asset, place an entity, initialize a component with both, add it to the world where the
 * test needs that, and uninitialize it before the test ends. The fixture owns the world and the
 * one placed entity, which the components refer to, so components have to be finished with before
 * TearDown runs. Expected failures are read from AssertCapture, whose scope decides which reports
 * are counted.
 */
#include "Engine/Math/VXMath.h"
#include "Engine/Math/Volume.h"
#include "Engine/Physics/HavokWorldScopedWriteLock.h"
#include "Engine/Physics/RigidBodyComponent.h"
#include "Engine/Physics/ShapePhantomComponent.h"
#include "Host/Havok/Dynamics/Phantom.h"
#include "Host/Havok/Dynamics/PhysicsSystem.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Physics/PhysicsTestSupport.h"

#include <gtest/gtest.h>

#include <math.h>

using namespace physicstest;
using DebugTesting::AssertCapture;

namespace
{
// A thirtieth of a second, so 30 steps simulate one second.
const float kStep = 0.033333335f;

// Adds one entity to the world fixture. A test that places none leaves the pointer null, and
// TearDown then has only the world to take down.
class RigidBodyComponentTest : public PhysicsWorldFixture
{
protected:
    void TearDown() override
    {
        // The entity goes while the physics world still exists; the base class removes the world
        // afterwards.
        if (m_pEntity != nullptr)
            PhysicsTestEntity::Destroy(m_pEntity);
        PhysicsWorldFixture::TearDown();
    }
    // Call this once per test: TearDown destroys only the entity placed last.
    PhysicsTestEntity* Place(const Matrix& at)
    {
        m_pEntity = PhysicsTestEntity::Create("Prop", at);
        return m_pEntity;
    }

    PhysicsTestEntity* m_pEntity = nullptr;
};

// The filter info packs the layer with other data, so it has to be extracted before it can be
// compared with a CollisionLayer.
int LayerOf(const hkpWorldObject* pObject)
{
    return hkpGroupFilter::getLayerFromFilterInfo(pObject->getCollisionFilterInfo());
}

// Compares three rows of four values and names the row and column of each mismatch. A tolerance of
// 0 demands equal values.
void ExpectMatrixNear(const Matrix& expected, const Matrix& actual, float tolerance)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(expected.matrix[r][c], actual.matrix[r][c], tolerance) << r << "," << c;
}
} // namespace

TEST_F(RigidBodyComponentTest, AHingedDoorAnchorsToTheWorld)
{
    LoadedPhysics door(Write(Door()), "Door");
    ASSERT_TRUE(door.loaded);
    Place(Translation(300.0f, 0.0f, 0.0f));
    RigidBodyComponent component;
    component.Initialize(&door.handle, CollisionLayer_EnvironmentMovable, m_pEntity);
    component.AddPhysicsSystemToWorld();

    hkpPhysicsSystem* pSystem = component.GetSystem();
    // The packfile describes one body, and its constraint has -1 in place of a second one. The
    // component fills that end with a fixed anchor of its own, appended after the door.
    ASSERT_EQ(2u, pSystem->getRigidBodies().size());
    hkpRigidBody* pDoor = pSystem->getRigidBodies()[0];
    hkpRigidBody* pAnchor = pSystem->getRigidBodies()[1];
    EXPECT_TRUE(pAnchor->isFixed());
    EXPECT_EQ(pAnchor, pSystem->getConstraints()[0]->getEntityB());
    EXPECT_EQ(pDoor, pSystem->getConstraints()[0]->getEntityA());
    EXPECT_EQ(m_pEntity->m_pHandle, pAnchor->getProperty(EntityHandleProperty).getPtr());
    EXPECT_EQ(m_pEntity->m_pHandle, pDoor->getProperty(EntityHandleProperty).getPtr());
    // The massless anchor takes the whole door onto the fixed layer.
    EXPECT_EQ(CollisionLayer_EnvironmentFixed, component.GetCollisionLayer());
    EXPECT_EQ(CollisionLayer_EnvironmentFixed, LayerOf(pDoor));
    // The door came before its anchor: it keeps the quality of the layer it was given.
    EXPECT_EQ(HK_COLLIDABLE_QUALITY_MOVING, pDoor->getQualityType());
    EXPECT_EQ(HK_COLLIDABLE_QUALITY_FIXED, pAnchor->getQualityType());
    EXPECT_EQ(World(), pDoor->getWorld());
    EXPECT_EQ(20.0f, component.GetMass());

    // The result is the entity's matrix, not the body's: the door's centre is at (300, 100, 0) in
    // the world, while the matrix expected here stands at (300, 0, 0).
    Matrix physics;
    component.GetPhysicsMatrix(&physics);
    ExpectMatrixNear(m_pEntity->m_Matrix, physics, 1e-3f);

    // Pushed, the door swings about its edge and does not fall.
    {
        // The write lock covers only the change to the body and is released at the end of the
        // block, before the world is stepped.
        HavokWorldScopedWriteLock lock;
        pDoor->setLinearVelocity(hkVector4(0.0f, 0.0f, 100.0f));
    }
    for (int i = 0; i < 30; ++i)
        World()->stepDeltaTime(kStep);
    hkVector4 centre = pDoor->getPosition();
    EXPECT_NEAR(100.0f, centre(1), 2.0f);
    // The hinged edge lies at x = 300 - 50 = 250 and z = 0. The centre is half the door's width
    // from it, so a swing may change x and z but has to keep this distance at 50.
    float fromHinge = sqrtf((centre(0) - 250.0f) * (centre(0) - 250.0f) + centre(2) * centre(2));
    EXPECT_NEAR(50.0f, fromHinge, 1.0f);
    EXPECT_GT(centre(2), 5.0f) << "it swung";

    // Removal takes the bodies out of the world while the component still holds them, so pDoor can
    // be read on the next line. Uninitialize then gives up the system and the root.
    component.RemovePhysicsSystemFromWorld();
    EXPECT_EQ(nullptr, pDoor->getWorld());
    component.Uninitialize();
    EXPECT_EQ(nullptr, component.GetSystem());
    EXPECT_EQ(nullptr, component.GetRootWorldObject());
}

TEST_F(RigidBodyComponentTest, OnlyFoliageAndCameraOnlyKeepTheirLayerOverAMasslessBody)
{
    struct Case
    {
        CollisionLayer given, expected;
    };
    // The hinge gives the door a massless anchor, so every case here meets the rule that moves a
    // system to the fixed layer. The first three give way to it and the last two do not.
    const Case cases[] = {
        {CollisionLayer_EnvironmentMovable, CollisionLayer_EnvironmentFixed},
        {CollisionLayer_EnvironmentDebris, CollisionLayer_EnvironmentFixed},
        {CollisionLayer_CharacterRagdoll, CollisionLayer_EnvironmentFixed},
        {CollisionLayer_Foliage, CollisionLayer_Foliage},
        {CollisionLayer_CameraOnly, CollisionLayer_CameraOnly},
    };
    LoadedPhysics door(Write(Door()), "Door");
    Place(Translation(0.0f, 0.0f, 0.0f));
    for (const Case& c : cases)
    {
        RigidBodyComponent component;
        component.Initialize(&door.handle, c.given, m_pEntity);
        EXPECT_EQ(c.expected, component.GetCollisionLayer()) << c.given;
        for (hkpRigidBody* pBody : component.GetSystem()->getRigidBodies())
            EXPECT_EQ(c.expected, LayerOf(pBody)) << c.given;
        component.Uninitialize();
    }
}

TEST_F(RigidBodyComponentTest, AMasslessBodyPutsTheWholeSystemOnTheFixedLayer)
{
    // A dynamic body, then a fixed one: the first keeps the quality of the layer given, every body
    // ends on the fixed layer.
    hkPackfile::Description d;
    unsigned int            box = AddBox(d, 10.0f, 10.0f, 10.0f);
    AddBody(d, "Lid", box, 5.0f, hkVector4(0.0f, 50.0f, 0.0f));
    AddBody(d, "Base", box, 0.0f, hkVector4(0.0f, 0.0f, 0.0f), hkpMotion::MOTION_FIXED);
    AddBody(d, "Handle", box, 1.0f, hkVector4(0.0f, 80.0f, 0.0f));
    d.systems.push_back({"Chest", {0, 1, 2}, {}, {}});
    d.hasPhysicsData = 1;
    d.physicsData = {0};
    LoadedPhysics chest(Write(d), "Chest");
    Place(Translation(0.0f, 0.0f, 0.0f));
    RigidBodyComponent component;
    component.Initialize(&chest.handle, CollisionLayer_EnvironmentDebris, m_pEntity);
    const std::vector<hkpRigidBody*>& bodies = component.GetSystem()->getRigidBodies();
    EXPECT_EQ(CollisionLayer_EnvironmentFixed, component.GetCollisionLayer());
    for (hkpRigidBody* pBody : bodies)
        EXPECT_EQ(CollisionLayer_EnvironmentFixed, LayerOf(pBody)) << pBody->getName();
    EXPECT_EQ(HK_COLLIDABLE_QUALITY_MOVING, bodies[0]->getQualityType());
    EXPECT_EQ(HK_COLLIDABLE_QUALITY_FIXED, bodies[1]->getQualityType());
    // Handle has a mass of 1 and is free to move, but it comes after Base has switched the layer,
    // so its quality is taken from the fixed layer.
    EXPECT_EQ(HK_COLLIDABLE_QUALITY_FIXED, bodies[2]->getQualityType());
    component.Uninitialize();
}

TEST_F(RigidBodyComponentTest, TheEntityLandsExactlyOnASnapMatrix)
{
    // The root body stands away from the asset's origin, turned: the offset is not the identity.
    hkPackfile::Description d;
    unsigned int            box = AddBox(d, 10.0f, 10.0f, 10.0f);
    AddBody(d, "Crate", box, 5.0f, hkVector4(30.0f, 40.0f, -20.0f));
    // A turn of 45 degrees about y: the sine and cosine of 22.5 degrees are 0.3827 and 0.9239.
    d.bodies[0].rotation = hkQuaternion(0.0f, 0.38268343f, 0.0f, 0.92387953f);
    d.systems.push_back({"Crate", {0}, {}, {}});
    d.hasPhysicsData = 1;
    d.physicsData = {0};
    LoadedPhysics crate(Write(d), "Crate");
    Matrix        at;
    Math::RotationY(&at, 0.5f);
    at.SetTranslation(Vector(100.0f, 0.0f, 50.0f));
    Place(at);
    RigidBodyComponent component;
    component.Initialize(&crate.handle, CollisionLayer_EnvironmentMovable, m_pEntity);
    Matrix physics;
    // The component has to take the body's own offset and turn back out to arrive at the entity's
    // matrix. Returning the body's transform as it is would fail here.
    component.GetPhysicsMatrix(&physics);
    ExpectMatrixNear(at, physics, 1e-3f);
    // The body stands where the asset put it, relative to the entity.
    hkVector4 body = static_cast<hkpRigidBody*>(component.GetRootWorldObject())->getPosition();
    Vector    expected;
    Math::Transform(&expected, Vector(30.0f, 40.0f, -20.0f), at);
    EXPECT_NEAR(expected.GetX(), body(0), 1e-3f);
    EXPECT_NEAR(expected.GetZ(), body(2), 1e-3f);

    // The earlier turns of body and entity are both about y, so they commute. This one is about x
    // and does not commute with the body's turn, so applying the offset in the wrong order would
    // show.
    Matrix target;
    Math::RotationX(&target, -1.2f);
    target.SetTranslation(Vector(-400.0f, 75.0f, 12.5f));
    component.SnapRootToMatrix(target);
    component.GetPhysicsMatrix(&physics);
    ExpectMatrixNear(target, physics, 1e-3f);
    component.Uninitialize();
}

TEST_F(RigidBodyComponentTest, PartsAreFoundByObjectAndByNameWithoutCase)
{
    LoadedPhysics door(Write(Door()), "Door");
    Place(Translation(0.0f, 0.0f, 0.0f));
    RigidBodyComponent component;
    component.Initialize(&door.handle, CollisionLayer_EnvironmentMovable, m_pEntity);
    hkpRigidBody* pAnchor = component.GetSystem()->getRigidBodies()[1];
    // Indices follow the order of the system's bodies, and the anchor made for the hinge counts as
    // one of them.
    EXPECT_EQ(1, component.GetWorldObjectIndex(pAnchor));
    EXPECT_EQ(0, component.GetWorldObjectIndex("dOOr"));
    EXPECT_EQ(-1, component.GetWorldObjectIndex("Window"));
    // A matching body name is not enough for a bone index: the door's packfile has no skeleton or
    // mapper, so the answer is -1.
    EXPECT_EQ(-1, component.GetMappedBoneIndex("Door"));

    hkTransform       identity;
    identity.setIdentity();
    hkpSphereShape*   pShape = new hkpSphereShape(5.0f);
    hkpShapePhantom*  pStranger = new hkpSimpleShapePhantom(pShape, identity);
    hkpRigidBodyCinfo info;
    info.m_shape = pShape;
    hkpRigidBody* pOtherBody = new hkpRigidBody(info);
    {
        AssertCapture capture;
        // A body from elsewhere is simply not found and nothing is reported. A phantom is no rigid
        // body at all, so the same call also raises an assert. The count of 0 checked between the
        // two calls tells the cases apart.
        EXPECT_EQ(-1, component.GetWorldObjectIndex(pOtherBody));
        EXPECT_EQ(0u, capture.GetCount());
        EXPECT_EQ(-1, component.GetWorldObjectIndex(pStranger));
        ASSERT_EQ(1u, capture.GetCount());
        EXPECT_EQ("No skeleton loaded", capture.GetReports()[0].message);
        EXPECT_EQ("pRigidBody", capture.GetReports()[0].condition);
    }
    // The test owns the reference each new object started with and gives all three back here.
    pOtherBody->removeReference();
    pStranger->removeReference();
    pShape->removeReference();
    component.Uninitialize();
}

TEST_F(RigidBodyComponentTest, VelocitiesGoToTheRootBody)
{
    LoadedPhysics door(Write(Door()), "Door");
    Place(Translation(0.0f, 0.0f, 0.0f));
    // Both components build from the same asset. No velocity is set on b directly, so what it
    // reports after CopyVelocity came from a.
    RigidBodyComponent a, b;
    a.Initialize(&door.handle, CollisionLayer_EnvironmentMovable, m_pEntity);
    b.Initialize(&door.handle, CollisionLayer_EnvironmentMovable, m_pEntity);
    a.SetLinearVelocity(Vector(10.0f, 0.0f, 0.0f));
    a.SetAngularVelocity(Vector(0.0f, 1.0f, 0.0f));
    b.CopyVelocity(&a);
    Vector v;
    b.GetLinearVelocity(&v);
    EXPECT_NEAR(10.0f, v.GetX(), 1e-4f);
    EXPECT_NEAR(1.0f, static_cast<hkpRigidBody*>(b.GetRootWorldObject())->getAngularVelocity()(1), 1e-5f);
    b.ApplyForce(Vector(0.0f, 0.0f, 200.0f), 0.5f);   // an impulse of 100 on a mass of 20
    b.GetLinearVelocity(&v);
    EXPECT_NEAR(5.0f, v.GetZ(), 1e-3f);

    // A component whose root is no body copies nothing.
    ShapePhantomComponent phantom;
    Volume                volume;
    volume.SetShape(ShapeType_Sphere);
    volume.SetDimensions(Vector(10.0f, 10.0f, 10.0f));
    phantom.Initialize(&volume, &m_pEntity->m_Matrix, CollisionLayer_Trigger, m_pEntity);
    {
        AssertCapture capture;
        a.CopyVelocity(&phantom);
        ASSERT_EQ(1u, capture.GetCount());
        EXPECT_EQ("pOtherRigidBody", capture.GetReports()[0].condition);
        // The refused copy has to leave the velocity a already had, rather than clear it.
        a.GetLinearVelocity(&v);
        EXPECT_NEAR(10.0f, v.GetX(), 1e-4f);
    }
    phantom.Uninitialize();
    a.Uninitialize();
    b.Uninitialize();
}

TEST_F(RigidBodyComponentTest, MissingContentBuildsNothing)
{
    hkPackfile::Description noSystems = Door();
    // The system is still described in the packfile, but the physics data no longer lists it. In
    // noData the physics data itself is absent, which gives the other message.
    noSystems.physicsData.clear();
    hkPackfile::Description noData = Door();
    noData.hasPhysicsData = 0;
    noData.physicsData.clear();
    struct Case
    {
        hkPackfile::Description description;
        const char*             message;
        const char*             condition;
    };
    const Case cases[] = {
        {noData, "Could not find physics data in Empty", "physics"},
        {noSystems, "No physics system in Empty", "psys.size( ) > 0"},
    };
    Place(Translation(0.0f, 0.0f, 0.0f));
    for (const Case& c : cases)
    {
        LoadedPhysics      empty(Write(c.description), "Empty");
        // The capture starts after the asset has loaded, so the one report counted below comes
        // from the component.
        AssertCapture      capture;
        RigidBodyComponent component;
        component.Initialize(&empty.handle, CollisionLayer_EnvironmentMovable, m_pEntity);
        // Adding a component that built nothing is allowed and does not add to the reports: the
        // two calls together leave exactly one.
        component.AddPhysicsSystemToWorld();
        EXPECT_EQ(nullptr, component.GetSystem());
        EXPECT_EQ(nullptr, component.GetRootWorldObject());
        ASSERT_EQ(1u, capture.GetCount()) << c.message;
        EXPECT_EQ(c.message, capture.GetReports()[0].message);
        EXPECT_EQ(c.condition, capture.GetReports()[0].condition);
        Matrix physics;
        // With no root body to ask, the component answers with the entity's matrix, unchanged to
        // the last bit of each value compared.
        component.GetPhysicsMatrix(&physics);
        ExpectMatrixNear(m_pEntity->m_Matrix, physics, 0.0f);
        component.Uninitialize();
    }

    // A system without bodies has no root: the entity stays where it is.
    hkPackfile::Description noBodies = Door();
    noBodies.systems[0].bodies.clear();
    // The constraint refers to the body just taken out of the system, so it goes too.
    noBodies.systems[0].constraints.clear();
    LoadedPhysics      empty(Write(noBodies), "Empty");
    AssertCapture      capture;
    RigidBodyComponent component;
    component.Initialize(&empty.handle, CollisionLayer_EnvironmentMovable, m_pEntity);
    EXPECT_EQ(nullptr, component.GetRootWorldObject());
    ASSERT_EQ(1u, capture.GetCount());
    EXPECT_EQ("Unable to find root rigid body for model", capture.GetReports()[0].message);
    // The reported condition is a literal 0: this assert fires whenever it is reached, instead of
    // testing a value.
    EXPECT_EQ("0", capture.GetReports()[0].condition);
    // These calls only have to get through without a root. The capture is still alive, but reports
    // made from here on are not checked.
    component.AddPhysicsSystemToWorld();
    component.Uninitialize();
}

TEST_F(RigidBodyComponentTest, AReloadRebuildsOnTheComponentsOwnLayer)
{
    hkPackfile::Description d = Door();
    // Without the hinge there is no anchor to build, which leaves the door as a single body that
    // can move.
    d.constraints.clear();
    d.systems[0].constraints.clear();
    LoadedPhysics door(Write(d), "Door");
    Place(Translation(0.0f, 0.0f, 0.0f));
    RigidBodyComponent component;
    component.Initialize(&door.handle, CollisionLayer_Foliage, m_pEntity);
    component.AddPhysicsSystemToWorld();
    hkpWorldObject* pBefore = component.GetRootWorldObject();

    AssetHandle other;
    // The component compares the reloaded handle with its own and keeps its bodies when they
    // differ.
    component.OnPostAssetReloaded(&other);
    EXPECT_EQ(pBefore, component.GetRootWorldObject()) << "another asset's reload changes nothing";

    // The test does not add the system again, so the rebuild itself has to return it to the world,
    // on the layer Initialize was given.
    component.OnPostAssetReloaded(&door.handle);
    ASSERT_NE(nullptr, component.GetRootWorldObject());
    EXPECT_EQ(World(), component.GetRootWorldObject()->getWorld());
    EXPECT_EQ(CollisionLayer_Foliage, LayerOf(component.GetRootWorldObject()));
    component.Uninitialize();
}

TEST_F(RigidBodyComponentTest, AVolumePhantomFollowsItsMatrix)
{
    Place(Translation(0.0f, 0.0f, 0.0f));
    Volume volume;
    volume.SetShape(ShapeType_Box);
    volume.SetDimensions(Vector(20.0f, 20.0f, 20.0f));
    // The phantom starts away from the entity, which stands at the origin, so the matrix read back
    // below cannot have come from the entity.
    Matrix at = Translation(10.0f, 20.0f, 30.0f);
    ShapePhantomComponent component;
    component.Initialize(&volume, &at, CollisionLayer_Trigger, m_pEntity);
    ASSERT_NE(nullptr, component.GetRootWorldObject());
    EXPECT_EQ(nullptr, component.GetSystem());
    EXPECT_EQ(CollisionLayer_Trigger, LayerOf(component.GetRootWorldObject()));
    EXPECT_EQ(m_pEntity->m_pHandle, component.GetRootWorldObject()->getProperty(EntityHandleProperty).getPtr());
    component.AddPhysicsSystemToWorld();
    // A second add has to be harmless: the world still counts one phantom.
    component.AddPhysicsSystemToWorld();
    EXPECT_EQ(1, World()->getNumPhantoms());
    Matrix physics;
    component.GetPhysicsMatrix(&physics);
    ExpectMatrixNear(at, physics, 1e-4f);
    Matrix moved;
    Math::RotationZ(&moved, 0.7f);
    moved.SetTranslation(Vector(-5.0f, 0.0f, 5.0f));
    component.SnapRootToMatrix(moved);
    component.GetPhysicsMatrix(&physics);
    ExpectMatrixNear(moved, physics, 1e-4f);
    {
        AssertCapture capture;
        // A phantom has no velocity to set and takes no force. The two calls are reported once
        // each, and the mass reads as 0.
        component.SetLinearVelocity(Vector(1.0f, 0.0f, 0.0f));
        component.ApplyForce(Vector(1.0f, 0.0f, 0.0f), 1.0f);
        ASSERT_EQ(2u, capture.GetCount());
        EXPECT_EQ("This function should be implemented in the derived class", capture.GetReports()[1].message);
        EXPECT_EQ(0.0f, component.GetMass());
    }
    // No removal comes first, so Uninitialize has to take the phantom out of the world itself
    // before letting it go.
    component.Uninitialize();
    EXPECT_EQ(0, World()->getNumPhantoms());
    EXPECT_EQ(nullptr, component.GetRootWorldObject());
}
