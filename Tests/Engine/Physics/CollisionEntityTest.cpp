/*
 * Checks a CollisionEntity against a live Havok world: entities are built from a descriptor, the
 * world is stepped or an event is made by hand, and the result is read back through the physics
 * component, the entity's matrix and the collision events. The fixture makes the world and hooks a
 * listener to the type's event channel; the listener fills a static record list, which stays empty
 * until the event system is flushed. Entities made through the fixture belong to its list, so a
 * test that deletes one must also drop it from there.
 */
#include "Engine/Data/XMLBuilder.h"
#include "Engine/Data/XMLReader.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/EntityTypeRegistrar.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Events/EventSystem.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Physics/CollisionEntity.h"
#include "Engine/Physics/HavokManager.h"
#include "Engine/Physics/HavokWorldScopedWriteLock.h"
#include "Engine/Physics/PhysicsComponent.h"
#include "Host/Havok/Collide/Collidable.h"
#include "Host/Havok/Collide/GroupFilter.h"
#include "Host/Havok/Collide/Shape.h"
#include "Host/Havok/Dynamics/Phantom.h"
#include "Host/Havok/Dynamics/RigidBody.h"
#include "Host/Havok/Dynamics/World.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Data/XMLTestSupport.h"
#include "Tests/Engine/Physics/PhysicsTestSupport.h"
#include "Tools/bxml/TextXML.h"

#include <gtest/gtest.h>

#include <vector>

using DebugTesting::AssertCapture;

namespace
{
// In seconds: the 90 steps of the falling crate make 3 s, the 10 steps of the contact test a third
// of a second.
const float kStep = 1.0f / 30.0f;

// Names one body of the world as the component's part kIndex.
class OneBodyComponent : public PhysicsComponent
{
public:
    // The null check keeps a null query from matching a component whose m_pBody is still null and
    // so returning its index.
    int  GetWorldObjectIndex(hkpWorldObject* pObject) override { return pObject != nullptr && pObject == m_pBody ? m_Index : -1; }
    void GetPhysicsMatrix(Matrix* pOut) override { *pOut = Math::IdentityMatrix; }
    void SnapRootToMatrix(const Matrix&) override {}
    void InitializePhysics() override {}

    // Set by the test as a plain pointer; no reference is taken or released here.
    hkpWorldObject* m_pBody = nullptr;
    // -1 is also the answer for a foreign body, so a component left at this default names no part.
    int             m_Index = -1;
};

// Supplies its own component, so contacts can be tested with a descriptor that has neither a
// volume nor a physics asset.
class ContactEntity : public CollisionEntity
{
public:
    PhysicsComponent* GetPhysicsComponent() override { return m_HasComponent ? &m_Component : nullptr; }

    OneBodyComponent m_Component;
    // Set to 0, the entity reports no component, although a body carrying its handle may still be
    // in the world.
    int              m_HasComponent = 1;
};

// One listener call as the tests need it; the first vector and the float after the distance are
// not kept.
struct CollisionRecord
{
    EntityHandle* pSelf;
    EntityHandle* pOther;
    Vector        normal;
    float         distance;
    int           myIndex;
    int           otherIndex;
};

// The list is static, so it outlives the fixture and is shared by the tests of this process; SetUp
// clears it for that reason.
std::vector<CollisionRecord>& Records()
{
    static std::vector<CollisionRecord> s_Records;
    return s_Records;
}

struct CollisionListener
{
    void OnCollisionDetected(EntityHandle* pSelf, EntityHandle* pOther, Vector, Vector normal, float distance, float,
                             int myIndex, int otherIndex)
    {
        Records().push_back({pSelf, pOther, normal, distance, myIndex, otherIndex});
    }
};

class CollisionEntityTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The size is set before InitWorld, so it is in place when the world is made.
        physicstest::SetPhysicsWorldSize(10000.0f);
        HavokManager::Instance()->InitWorld();
        // The registrar is global and keeps the type from one test to the next, so only the first
        // test to run registers it.
        if (!g_EntityTypeRegistrar.IsRegistered(CollisionEntity::Type.Name))
            CollisionEntity::Register();
        Records().clear();
        Channel()->AddHandler("OnCollisionDetected", &m_Listener, &CollisionListener::OnCollisionDetected);
    }
    void TearDown() override
    {
        // Entities go before the world does, because their bodies and phantoms live in it.
        for (CollisionEntity* pEntity : m_Entities)
        {
            pEntity->UnInitialize();
            SceneAsset::RemoveEntity(pEntity);
            delete pEntity;
        }
        // Delivers what the test left queued while the handler is still attached, so that no event
        // waits for the next test.
        EventSystem::Instance()->Flush();
        // The channel outlives the fixture while m_Listener is a member of it, so the handler must
        // be taken off here.
        Channel()->RemoveHandler("OnCollisionDetected", &m_Listener, &CollisionListener::OnCollisionDetected);
        HavokManager::Instance()->UnInitWorld();
    }
    static EventSystem::Channel* Channel()
    {
        return TEntityTypeChannel<CollisionEntityChannel>::Instance()->GetChannel();
    }

    // The entity is listed in SceneAsset between Initialize and PostInitialize, so a lookup by ID
    // can find it from then on. A fresh ID is written into the caller's descriptor each time,
    // which lets one descriptor serve for several entities. The fixture deletes the result unless
    // the test does so and removes its entry.
    template <class T>
    T* Make(CollisionEntityDesc* pDesc)
    {
        T* pEntity = new T;
        pDesc->m_EntityID = EntityID::Create();
        pEntity->Initialize(pDesc);
        SceneAsset::AddEntity(pEntity);
        pEntity->PostInitialize(pDesc);
        m_Entities.push_back(pEntity);
        return pEntity;
    }
    static EntityHandle* HandleOf(Entity* pEntity) { return SceneAsset::GetEntityHandle(pEntity->GetEntityID()); }

    // The layer is EnvironmentMovable whatever the motion type, so a fixed and a dynamic box made
    // here share one layer.
    hkpRigidBody* AddBox(const hkVector4& centre, float half, hkpMotion::MotionType motion, EntityHandle* pOwner)
    {
        return physicstest::AddWorldBox(centre, half, motion, CollisionLayer_EnvironmentMovable, pOwner);
    }

    // Entities that TearDown still has to uninitialise and delete.
    std::vector<CollisionEntity*> m_Entities;
    CollisionListener             m_Listener;
};
} // namespace

TEST_F(CollisionEntityTest, AVolumeGivesAPhantomInTheWorldThatTheEntityFollows)
{
    CollisionEntityDesc desc;
    desc.m_UseVolume = 1;
    desc.m_Volume.SetShape(ShapeType_Box);
    desc.m_Volume.SetDimensions(Vector(200.0f, 20.0f, 200.0f));
    desc.m_CollisionLayer = CollisionLayer_EnvironmentFixed;
    desc.m_TraversableType = TraversableType_Wall;
    desc.m_CharacterDamage = 5.0f;
    desc.m_WorldMatrix.SetTranslation(Vector(10.0f, 50.0f, -30.0f));
    CollisionEntity* pEntity = Make<CollisionEntity>(&desc);

    ASSERT_NE(nullptr, pEntity->GetPhysicsComponent());
    hkpWorldObject* pPhantom = pEntity->GetPhysicsComponent()->GetRootWorldObject();
    ASSERT_NE(nullptr, pPhantom);
    EXPECT_EQ(HavokManager::Instance()->GetWorld(), pPhantom->getWorld());
    EXPECT_EQ(HandleOf(pEntity), pPhantom->getProperty(EntityHandleProperty).getPtr());
    // The whole filter value is compared, not just its layer as for the crate in the asset test.
    EXPECT_EQ(hkpGroupFilter::calcFilterInfo(CollisionLayer_EnvironmentFixed), pPhantom->getCollisionFilterInfo());
    EXPECT_EQ(TraversableType_Wall, pEntity->GetTraversableType());
    EXPECT_EQ(5.0f, pEntity->GetCharacterDamage());

    // A matrix set from outside gives way to the phantom's at the update.
    Matrix elsewhere = Math::IdentityMatrix;
    elsewhere.SetTranslation(Vector(999.0f, 0.0f, 0.0f));
    pEntity->SetProposedWorldMatrix(&elsewhere);
    // Puts the phantom at the descriptor's place. The proposed matrix says X = 999, so reading 10
    // after the update shows that the phantom's matrix won.
    pEntity->GetPhysicsComponent()->SnapRootToMatrix(desc.m_WorldMatrix);
    pEntity->Update();
    Vector at;
    pEntity->GetWorldMatrix()->GetTranslation(&at);
    // Centimetres pass through the kit's metres and back.
    EXPECT_NEAR(10.0f, at.GetX(), 1e-4f);
    EXPECT_NEAR(50.0f, at.GetY(), 1e-4f);

    pEntity->UnInitialize();
    EXPECT_EQ(nullptr, pEntity->GetPhysicsComponent());
    // This test makes a single phantom, so zero means that UnInitialize took it out of the world.
    EXPECT_EQ(0, HavokManager::Instance()->GetWorld()->getNumPhantoms());
    SceneAsset::RemoveEntity(pEntity);
    delete pEntity;
    // Without this TearDown would uninitialise and delete the entity a second time.
    m_Entities.clear();
}

// Disabling an entity takes its bodies out of the world and enabling puts them back, once each.
TEST_F(CollisionEntityTest, EnableAddsAndRemovesThePhysicsSystem)
{
    physicstest::LoadedPhysics crateAsset(physicstest::Write(physicstest::OneBox("Crate", 20.0f, hkpMotion::MOTION_DYNAMIC, 10.0f)),
                                          "Crate");
    ASSERT_TRUE(crateAsset.loaded);
    CollisionEntityDesc desc;
    desc.m_pPhysicsHandle = &crateAsset.handle;
    desc.m_CollisionLayer = CollisionLayer_EnvironmentMovable;
    CollisionEntity* pCrate = Make<CollisionEntity>(&desc);
    // Taken once, before the first disable: the same body must survive being out of the world and
    // come back.
    hkpWorldObject*  pBody = pCrate->GetPhysicsComponent()->GetRootWorldObject();
    ASSERT_NE(nullptr, pBody);
    hkpWorld* pWorld = HavokManager::Instance()->GetWorld();
    // The repeated 0 and 1 rows check that a second disable or enable changes nothing; the last
    // two rows go round once more.
    const struct
    {
        int  enable;
        bool inWorld;
    } kSteps[] = {{0, false}, {0, false}, {1, true}, {1, true}, {0, false}, {1, true}};
    for (const auto& step : kSteps)
    {
        pCrate->Enable(step.enable);
        EXPECT_EQ(step.inWorld ? pWorld : nullptr, pBody->getWorld()) << step.enable;
        EXPECT_EQ(step.enable != 0, pCrate->IsEnabled() != 0);
    }
}

TEST_F(CollisionEntityTest, APhysicsAssetGivesBodiesInTheWorldThatTheEntityFollows)
{
    physicstest::LoadedPhysics floorAsset(physicstest::Write(physicstest::OneBox("Floor", 500.0f, hkpMotion::MOTION_FIXED, 0.0f)),
                                          "Floor");
    physicstest::LoadedPhysics crateAsset(physicstest::Write(physicstest::OneBox("Crate", 20.0f, hkpMotion::MOTION_DYNAMIC, 10.0f)),
                                          "Crate");
    ASSERT_TRUE(floorAsset.loaded && crateAsset.loaded);

    CollisionEntityDesc floorDesc;
    floorDesc.m_pPhysicsHandle = &floorAsset.handle;
    floorDesc.m_CollisionLayer = CollisionLayer_EnvironmentFixed;
    // The box reaches 500 each way from its centre, so a centre at Y = -500 puts the floor's top
    // at Y = 0.
    floorDesc.m_WorldMatrix = physicstest::Translation(0.0f, -500.0f, 0.0f);
    CollisionEntity* pFloor = Make<CollisionEntity>(&floorDesc);

    CollisionEntityDesc crateDesc;
    crateDesc.m_pPhysicsHandle = &crateAsset.handle;
    crateDesc.m_CollisionLayer = CollisionLayer_EnvironmentMovable;
    // The crate reaches 20 each way, so its underside starts at 180 above the floor.
    crateDesc.m_WorldMatrix = physicstest::Translation(30.0f, 200.0f, -40.0f);
    CollisionEntity* pCrate = Make<CollisionEntity>(&crateDesc);

    for (CollisionEntity* pEntity : {pFloor, pCrate})
    {
        PhysicsComponent* pComponent = pEntity->GetPhysicsComponent();
        ASSERT_NE(nullptr, pComponent);
        hkpWorldObject* pBody = pComponent->GetRootWorldObject();
        ASSERT_NE(nullptr, pBody);
        EXPECT_EQ(HavokManager::Instance()->GetWorld(), pBody->getWorld());
        EXPECT_EQ(HandleOf(pEntity), pBody->getProperty(EntityHandleProperty).getPtr());
    }
    // Only the layer is read out of the filter value, which leaves its other bits open.
    EXPECT_EQ(CollisionLayer_EnvironmentMovable,
              hkpGroupFilter::getLayerFromFilterInfo(pCrate->GetPhysicsComponent()->GetRootWorldObject()->getCollisionFilterInfo()));

    // The crate falls onto the floor and rests there; the entity follows its body at each update.
    for (int i = 0; i < 90; ++i)
    {
        // The step comes first, so each Update copies the pose that the body has just reached.
        HavokManager::Instance()->GetWorld()->stepDeltaTime(kStep);
        pFloor->Update();
        pCrate->Update();
    }
    Vector at;
    pCrate->GetWorldMatrix()->GetTranslation(&at);
    // At rest the centre is the floor's top plus the crate's half size, 0 + 20; the tolerance
    // leaves room for how the contact settles.
    EXPECT_NEAR(20.0f, at.GetY(), 1.5f);
    EXPECT_NEAR(30.0f, at.GetX(), 1.0f);
    EXPECT_NEAR(-40.0f, at.GetZ(), 1.0f);
    pFloor->GetWorldMatrix()->GetTranslation(&at);
    // A fixed body does not move, so the comparison is exact.
    EXPECT_EQ(-500.0f, at.GetY());

    pCrate->UnInitialize();
    EXPECT_EQ(nullptr, pCrate->GetPhysicsComponent());
    // The one left is the floor's body.
    EXPECT_EQ(1, HavokManager::Instance()->GetWorld()->getNumEntities());
    SceneAsset::RemoveEntity(pCrate);
    delete pCrate;
    // Correct only because the crate was made last; TearDown still handles the floor.
    m_Entities.pop_back();
}

TEST_F(CollisionEntityTest, WithoutVolumeOrAssetThereIsNoComponentAndTheEntityMovesAsItIsTold)
{
    CollisionEntityDesc desc;
    CollisionEntity*    pEntity = Make<CollisionEntity>(&desc);
    EXPECT_EQ(nullptr, pEntity->GetPhysicsComponent());
    Matrix there = Math::IdentityMatrix;
    there.SetTranslation(Vector(1.0f, 2.0f, 3.0f));
    pEntity->SetProposedWorldMatrix(&there);
    Vector at;
    pEntity->GetWorldMatrix()->GetTranslation(&at);
    // The proposed matrix waits for Update: until then the entity is still at the descriptor's
    // origin.
    EXPECT_EQ(0.0f, at.GetX());
    pEntity->Update();
    pEntity->GetWorldMatrix()->GetTranslation(&at);
    EXPECT_EQ(3.0f, at.GetZ());
}

TEST_F(CollisionEntityTest, AContactIsQueuedOnEachEntityWithItsOwnHandleFirst)
{
    CollisionEntityDesc desc;
    ContactEntity*      pFloor = Make<ContactEntity>(&desc);
    ContactEntity*      pBox = Make<ContactEntity>(&desc);
    // Top of the floor at -500 + 500 = 0. The two part indices, 3 here and 7 for the box, differ
    // so that a swap of the sides would show.
    pFloor->m_Component.m_pBody = AddBox(hkVector4(0.0f, -500.0f, 0.0f), 500.0f, hkpMotion::MOTION_FIXED, HandleOf(pFloor));
    pFloor->m_Component.m_Index = 3;
    // Underside at 30 - 20 = 10, so the box has a short fall before it touches.
    pBox->m_Component.m_pBody = AddBox(hkVector4(0.0f, 30.0f, 0.0f), 20.0f, hkpMotion::MOTION_DYNAMIC, HandleOf(pBox));
    pBox->m_Component.m_Index = 7;
    for (int i = 0; i < 10; ++i)
        HavokManager::Instance()->GetWorld()->stepDeltaTime(kStep);
    // Queued: nothing is heard before the frame's flush.
    EXPECT_TRUE(Records().empty());
    EventSystem::Instance()->Flush();

    // One contact must be heard from both sides, so the records are sorted by whose handle comes
    // first.
    int floorHeard = 0, boxHeard = 0;
    for (const CollisionRecord& r : Records())
    {
        if (r.pSelf == HandleOf(pFloor))
        {
            ++floorHeard;
            EXPECT_EQ(HandleOf(pBox), r.pOther);
            EXPECT_EQ(3, r.myIndex);
            EXPECT_EQ(7, r.otherIndex);
        }
        else
        {
            ++boxHeard;
            EXPECT_EQ(HandleOf(pBox), r.pSelf);
            EXPECT_EQ(HandleOf(pFloor), r.pOther);
            EXPECT_EQ(7, r.myIndex);
            EXPECT_EQ(3, r.otherIndex);
        }
        // The fourth component of the separating normal carries the distance, so the two must
        // agree.
        EXPECT_EQ(r.distance, r.normal.GetW());
    }
    // The number of contacts is left to the engine. This check keeps the equality below from
    // passing with zero on both sides.
    EXPECT_GT(floorHeard, 0);
    EXPECT_EQ(floorHeard, boxHeard);
}

TEST_F(CollisionEntityTest, OnlyManifoldContactsAreReportedAndAnOtherWithoutComponentIsMinusOne)
{
    CollisionEntityDesc desc;
    ContactEntity*      pMine = Make<ContactEntity>(&desc);
    ContactEntity*      pOther = Make<ContactEntity>(&desc);
    // The other entity now has no component to ask for an index, which must give -1 rather than
    // fail.
    pOther->m_HasComponent = 0;
    // The boxes are 500 apart and the world is not stepped, so the hand-made events are the sole
    // source of records.
    hkpRigidBody* pMyBody = AddBox(hkVector4(0.0f, 0.0f, 0.0f), 10.0f, hkpMotion::MOTION_FIXED, HandleOf(pMine));
    hkpRigidBody* pOtherBody = AddBox(hkVector4(0.0f, 500.0f, 0.0f), 10.0f, hkpMotion::MOTION_FIXED, HandleOf(pOther));
    pMine->m_Component.m_pBody = pMyBody;
    pMine->m_Component.m_Index = 2;
    hkContactPoint point;
    point.setPosition(hkVector4(0.0f, 10.0f, 0.0f));
    // The fourth value is the distance; -0.5 means that the surfaces overlap by that much.
    point.setSeparatingNormal(hkVector4(0.0f, 1.0f, 0.0f, -0.5f));

    struct TypeCase
    {
        hkpContactPointConfirmedEvent::Type type;
        size_t                              records;
    };
    // The manifold case stands last because its record is read after the loop, and each round
    // clears the list first.
    const TypeCase kCases[] = {{hkpContactPointConfirmedEvent::TYPE_TOI, 0},
                               {hkpContactPointConfirmedEvent::TYPE_EXPAND_MANIFOLD, 0},
                               {hkpContactPointConfirmedEvent::TYPE_MANIFOLD, 1}};
    for (const TypeCase& c : kCases)
    {
        Records().clear();
        // Our body second: the other side is then the first.
        hkpContactPointConfirmedEvent event(c.type, pOtherBody->getCollidable(), pMyBody->getCollidable(), &point, 12.0f);
        pMine->FireCollisionDetectedEvent(HandleOf(pOther), &event);
        EventSystem::Instance()->Flush();
        // Stops the test on a mismatch, so the reads of Records()[0] below have an element to look
        // at.
        ASSERT_EQ(c.records, Records().size()) << c.type;
    }
    EXPECT_EQ(2, Records()[0].myIndex);
    EXPECT_EQ(-1, Records()[0].otherIndex);
    EXPECT_EQ(-0.5f, Records()[0].distance);
}

TEST_F(CollisionEntityTest, LevelDataNamesTheVolumeLayerAndSurface)
{
    struct PopulateCase
    {
        const char* text;
        int         useVolume;
        ShapeType   shape;
        // The X dimension.
        float       width;
        CollisionLayer  layer;
        TraversableType surface;
        float           damage;
        // How many debug asserts Populate must raise for this text.
        size_t          asserts;
        // Expected return value; the default lets just the refused volume name it.
        int             populated = 1;
    };
    const PopulateCase kCases[] = {
        {"<_Object:bool name=\"UseVolume\" type=\"System.Boolean\">true</_Object:bool>"
         "<_Object name=\"Volume\" type=\"VX.Data.Common.Volume\">"
         "<_Object name=\"Shape\" type=\"System.Enum\"><Value>Capsule</Value></_Object>"
         "<_Object:vector name=\"Dimensions\" type=\"Microsoft.DirectX.Vector3\">20 100 20 0</_Object:vector></_Object>"
         "<_Object name=\"CollisionLayer\" type=\"System.Enum\"><Value>Trigger</Value></_Object>"
         "<_Object name=\"TraversableType\" type=\"System.Enum\"><Value>Ceiling</Value></_Object>"
         "<_Object:float name=\"CharacterDamage\" type=\"System.Single\">2.5</_Object:float>",
         1, ShapeType_Capsule, 20.0f, CollisionLayer_Trigger, TraversableType_Ceiling, 2.5f, 0},
        // Required names missing: each asserts, then its conversion asserts and falls back.
        {"", 0, ShapeType_Box, 0.0f, CollisionLayer_EnvironmentFixed, TraversableType_Ground, 0.0f, 4},
        // A volume of no usable size is refused: no volume, so no collision at all.
        {"<_Object:bool name=\"UseVolume\" type=\"System.Boolean\">true</_Object:bool>"
         "<_Object name=\"Volume\" type=\"VX.Data.Common.Volume\">"
         "<_Object:vector name=\"Dimensions\" type=\"Microsoft.DirectX.Vector3\">-20 100 20 0</_Object:vector></_Object>"
         "<_Object name=\"CollisionLayer\" type=\"System.Enum\"><Value>Trigger</Value></_Object>"
         "<_Object name=\"TraversableType\" type=\"System.Enum\"><Value>Wall</Value></_Object>",
         0, ShapeType_Box, -20.0f, CollisionLayer_Trigger, TraversableType_Wall, 0.0f, 0, 0},
    };
    for (const PopulateCase& c : kCases)
    {
        // Wraps each case in the same element and adds the same base class data, so the cases
        // differ only in the collision fields.
        std::string text = "<_Object name=\"Element\" type=\"VX.Data.Level.CollisionEntityData\">" + std::string(c.text) +
                           "<_Object name=\"BaseClass\" type=\"VX.Data.Level.EntityData\">"
                           "<_Object:entity name=\"Data\" type=\"System.Byte[]\">"
                           "6f1c2a10-0001-4c6e-9d00-000000000042 1 10 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 0 Wall"
                           "</_Object:entity></_Object></_Object>";
        // The text goes through the binary form before it is read, since the reader loads binary
        // XML.
        XMLBuilder  builder;
        std::string error;
        ASSERT_TRUE(TextXML::Parse("<?xml version=\"1.0\"?>\n" + text + "\n", "collision", &builder, &error)) << error;
        XMLTesting::ByteOutputStream out;
        ASSERT_TRUE(builder.WriteBinaryXML(&out, ICompression::COMPLEVEL_NONE));
        XMLTesting::ByteInputStream in(out.m_Bytes);
        XMLReader                   reader;
        ASSERT_TRUE(reader.LoadFromBXML(&in));
        reader.SetCurrentTag(reader.GetRootTag());
        // Starts after parsing and loading, and anew for each case, so the count covers Populate
        // alone.
        AssertCapture       capture;
        CollisionEntityDesc desc;
        EXPECT_EQ(c.populated, desc.Populate(&reader)) << c.text;
        // Populate must leave the reader on the tag where it found it.
        EXPECT_EQ(reader.GetRootTag(), reader.GetCurrentTag());
        EXPECT_EQ(c.asserts, capture.GetCount()) << c.text;
        // In the refused case the text says true but 0 is expected, while the width of -20, the
        // layer and the surface are still filled in.
        EXPECT_EQ(c.useVolume, desc.m_UseVolume);
        EXPECT_EQ(c.shape, desc.m_Volume.GetShape());
        EXPECT_EQ(c.width, desc.m_Volume.GetDimensions().GetX());
        EXPECT_EQ(c.layer, desc.m_CollisionLayer);
        EXPECT_EQ(c.surface, desc.m_TraversableType);
        EXPECT_EQ(c.damage, desc.m_CharacterDamage);
        EXPECT_EQ(nullptr, desc.m_pPhysicsHandle);
        if (c.asserts == 4)
        {
            // Each missing name gives two reports, first for the absence and then for the failed
            // conversion, so the absences are at 0 and 2.
            std::vector<DebugTesting::CapturedAssert> reports = capture.GetReports();
            EXPECT_EQ("An entity has no collision layer, the level must be reexported", reports[0].message);
            EXPECT_EQ("pCollisionLayer", reports[0].condition);
            EXPECT_EQ("An entity has no traversable type layer, the level must be reexported", reports[2].message);
            EXPECT_EQ("pTraversableType", reports[2].condition);
        }
    }
}
