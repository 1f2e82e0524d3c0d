/*
 * Drives characters, their tuning values and their collision callbacks against a small physics
 * world. The fixture creates the world, hooks a recorder into the character event channel and owns
 * the entities that its helpers make. Tests then call the listener, the point collector or the
 * character directly with contacts built by hand, and read the result from the recorded events,
 * the proposed matrix or the character's own lists. Tests of tuning and level data need no world
 * and run without the fixture.
 */
#include "Engine/Data/Registry.h"
#include "Engine/Data/RegistryHandle.h"
#include "Engine/Data/XMLBuilder.h"
#include "Engine/Data/XMLReader.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/EntityTypeRegistrar.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Events/EventSystem.h"
#include "Engine/Input/Player.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Physics/CharacterCollisionListener.h"
#include "Engine/Physics/CharacterEntity.h"
#include "Engine/Physics/CharacterTuningEntity.h"
#include "Engine/Physics/CollisionEntity.h"
#include "Engine/Physics/DebugCollision.h"
#include "Engine/Data/RegistryBool.h"
#include "Engine/Physics/HavokManager.h"
#include "Engine/Physics/HavokWorldScopedWriteLock.h"
#include "Host/Havok/Collide/Collidable.h"
#include "Host/Havok/Dynamics/CharacterProxy.h"
#include "Host/Havok/Dynamics/Phantom.h"
#include "Host/Havok/Dynamics/RigidBody.h"
#include "Host/Havok/Dynamics/World.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Data/XMLTestSupport.h"
#include "Tests/Engine/Physics/PhysicsTestSupport.h"
#include "Tools/bxml/TextXML.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

using DebugTesting::AssertCapture;

namespace
{
// A character of known size without a model: a box of 16 x 20 x 16 standing on its origin.
class BoxCharacter : public CharacterEntity
{
public:
    float GetBoundingBox(Vector* pCenter, Vector* pHalf) override
    {
        // A centre at y 10 with a half height of 10 puts the bottom of the box at the origin and
        // its top at 20.
        pCenter->Set(0.0f, 10.0f, 0.0f, 0.0f);
        pHalf->Set(8.0f, 10.0f, 8.0f, 0.0f);
        return 14.9f;
    }
    // Overwrites the proposed pose directly, so a test can start from a known place and read a
    // later push as a plain offset.
    void Propose(float x, float y, float z)
    {
        Matrix m;
        m.SetIdentity();
        m.SetTranslation(Vector(x, y, z, 1.0f));
        m_ProposedWorldMatrix = m;
    }
    const Matrix& Proposed() const { return m_ProposedWorldMatrix; }
};

Vector Translation(const Matrix& m)
{
    Vector v;
    m.GetTranslation(&v);
    return v;
}

// Receives the channel's events and keeps the parts the tests compare. The handler signatures have
// to match what the channel sends, which is why unused parameters stay in the lists without names.
// Records pile up until a test clears them.
struct CharacterEvents
{
    struct Record
    {
        EntityHandle* pMe;
        EntityHandle* pOther;
        Vector        normal;
    };
    void OnCharacter(EntityHandle* pMe, EntityHandle* pOther, Vector, Vector normal, float, int, int)
    {
        characters.push_back({pMe, pOther, normal});
    }
    void OnModel(EntityHandle* pMe, EntityHandle* pOther, Vector, Vector normal, float, float, int, int)
    {
        models.push_back({pMe, pOther, normal});
    }
    void OnProjectile(EntityHandle* pMe, Projectile* pProjectile, Vector, Vector, float, float)
    {
        projectiles.push_back(pProjectile);
        (void)pMe;
    }
    std::vector<Record>      characters;
    std::vector<Record>      models;
    std::vector<Projectile*> projectiles;
};

// GoogleTest builds a new fixture object for each test, so the entity list and the recorded events
// start empty. The event channel and the Havok manager are shared instances, so what SetUp does to
// them is undone in TearDown.
class CharacterEntityTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        physicstest::SetPhysicsWorldSize(10000.0f);
        HavokManager::Instance()->InitWorld();
        // TearDown does not undo type registrations, so a type is registered only if an earlier
        // test has not done it already.
        if (!g_EntityTypeRegistrar.IsRegistered(CharacterEntity::Type.Name))
            CharacterEntity::Register();
        if (!g_EntityTypeRegistrar.IsRegistered(CollisionEntity::Type.Name))
            CollisionEntity::Register();
        EventSystem::Channel* pChannel = TEntityTypeChannel<CharacterEntityChannel>::Instance()->GetChannel();
        // The channel is given the address of a fixture member. TearDown has to remove each
        // handler with the same name, object and method, or the channel would go on calling into a
        // destroyed fixture.
        pChannel->AddHandler("OnCharacterCollisionDetected", &m_Events, &CharacterEvents::OnCharacter);
        pChannel->AddHandler("OnModelCollisionDetected", &m_Events, &CharacterEvents::OnModel);
        pChannel->AddHandler("OnProjectileCollisionDetected", &m_Events, &CharacterEvents::OnProjectile);
    }
    void TearDown() override
    {
        // Entities go before the world does, because the characters have proxies in it. Each one
        // is uninitialized and taken out of the scene before its memory is freed.
        for (Entity* pEntity : m_Entities)
        {
            pEntity->UnInitialize();
            SceneAsset::RemoveEntity(pEntity);
            delete pEntity;
        }
        EventSystem::Instance()->Flush();
        EventSystem::Channel* pChannel = TEntityTypeChannel<CharacterEntityChannel>::Instance()->GetChannel();
        pChannel->RemoveHandler("OnCharacterCollisionDetected", &m_Events, &CharacterEvents::OnCharacter);
        pChannel->RemoveHandler("OnModelCollisionDetected", &m_Events, &CharacterEvents::OnModel);
        pChannel->RemoveHandler("OnProjectileCollisionDetected", &m_Events, &CharacterEvents::OnProjectile);
        HavokManager::Instance()->UnInitWorld();
    }

    // An AI character active from the start (no activation distance), with a sphere proxy of radius
    // 8 resting on its origin. Its missing state machine, scripts and tuning only assert.
    BoxCharacter* MakeCharacter(float x, float y, float z, int human = 0)
    {
        CharacterEntityDesc desc;
        // A fresh ID for each entity lets HandleOf find exactly this one in the scene.
        desc.m_EntityID = EntityID::Create();
        desc.m_WorldMatrix.SetIdentity();
        desc.m_WorldMatrix.SetTranslation(Vector(x, y, z, 1.0f));
        desc.m_Mass = 10.0f;
        desc.m_PlayerIsHuman = (unsigned char)human;
        // A sphere 16 across, raised by 8, spans y 0 to 16, so its lowest point is the character's
        // origin.
        desc.m_ProxyOffset.Set(0.0f, 8.0f, 0.0f, 0.0f);
        desc.m_ProxyVolume.SetShape(ShapeType_Sphere);
        desc.m_ProxyVolume.SetDimensions(Vector(16.0f, 16.0f, 16.0f, 0.0f));
        // Holds back the expected asserts until the function returns. It is declared before the
        // entity is made so that it covers construction and both initialize steps.
        AssertCapture capture;
        BoxCharacter* pCharacter = new BoxCharacter;
        pCharacter->Initialize(&desc);
        // The entity joins the scene between the two initialize steps, and both steps get the same
        // descriptor.
        SceneAsset::AddEntity(pCharacter);
        pCharacter->PostInitialize(&desc);
        // From here the fixture owns the entity and TearDown deletes it, so a test must not delete
        // it itself.
        m_Entities.push_back(pCharacter);
        return pCharacter;
    }
    // A collision entity of a surface kind and damage, without bodies of its own.
    CollisionEntity* MakeSurface(TraversableType kind, float damage)
    {
        CollisionEntityDesc desc;
        desc.m_EntityID = EntityID::Create();
        // With the volume off, tests add a world box of their own and attach this entity's handle
        // to it, which lets them choose the body's place and motion type.
        desc.m_UseVolume = 0;
        desc.m_TraversableType = kind;
        desc.m_CharacterDamage = damage;
        desc.m_WorldMatrix.SetIdentity();
        AssertCapture    capture;
        CollisionEntity* pEntity = new CollisionEntity;
        pEntity->Initialize(&desc);
        SceneAsset::AddEntity(pEntity);
        pEntity->PostInitialize(&desc);
        m_Entities.push_back(pEntity);
        return pEntity;
    }
    // Looks the handle up by ID, so the entity has to be in the scene already. Tests compare the
    // returned pointers directly.
    static EntityHandle* HandleOf(Entity* pEntity) { return SceneAsset::GetEntityHandle(pEntity->GetEntityID()); }

    std::vector<Entity*> m_Entities;
    CharacterEvents      m_Events;
};

// Builds a contact as a collision query would report it, with the normal straight up and no
// separation. The body goes in as body B, through which the collector finds the owner of the
// surface. The position is free and need not lie on the body.
hkpCdPoint PointOn(hkpRigidBody* pBody, float x, float y, float z)
{
    hkpCdPoint point;
    point.m_contact.m_position.set(x, y, z, 0.0f);
    point.m_contact.m_separatingNormal.set(0.0f, 1.0f, 0.0f, 0.0f);
    point.m_cdBodyB = hkpCdBody(pBody->getCollidable());
    return point;
}

// The projectile callbacks are plain function pointers and can't carry state. These globals supply
// the owner they answer with and keep what they were told.
EntityHandle* s_ProjectileOwner = nullptr;
Projectile*   s_HitProjectile = nullptr;
EntityHandle* s_HitCharacter = nullptr;
EntityHandle* ProjectileOwner(Projectile*)
{
    return s_ProjectileOwner;
}
void ProjectileHit(Projectile* pProjectile, EntityHandle* pCharacter, const hkVector4&, const hkVector4&)
{
    s_HitProjectile = pProjectile;
    s_HitCharacter = pCharacter;
}
} // namespace

TEST(CharacterTuning, TheDifficultyPicksTheTuningObjectAndAnEmptyOneIsNotReplacedByTheNormalOne)
{
    CharacterEntityDesc desc;
    desc.m_TuningObject = EntityID::Create();
    desc.m_TuningObjectEasy = EntityID::Create();
    desc.m_TuningObjectDifficulty4 = EntityID::Create();
    // The expected ID is a pointer into the descriptor, so each row compares against the field
    // itself, including the two fields that were never filled.
    struct Case
    {
        int             mode;
        const EntityID* pExpected;
    };
    const Case kCases[] = {{CharacterEntity::DifficultyMode_Normal, &desc.m_TuningObject},
                           {CharacterEntity::DifficultyMode_Easy, &desc.m_TuningObjectEasy},
                           {CharacterEntity::DifficultyMode_Vextra, &desc.m_TuningObjectVextra},
                           {CharacterEntity::DifficultyMode_Difficulty3, &desc.m_TuningObjectDifficulty3},
                           {CharacterEntity::DifficultyMode_Difficulty4, &desc.m_TuningObjectDifficulty4}};
    for (const Case& c : kCases)
        EXPECT_TRUE(CharacterEntity::SelectTuningObjectID(&desc, c.mode) == *c.pExpected) << c.mode;
    // Vextra and Difficulty3 were left empty: such a character takes its default tuning object.
    EXPECT_TRUE(CharacterEntity::SelectTuningObjectID(&desc, CharacterEntity::DifficultyMode_Vextra).IsEmpty());
}

TEST(CharacterTuning, ValuesLiveUnderTheEntitysOwnPathAndDefaultTuningsIsNotPublished)
{
    CharacterTuningEntity first;
    CharacterTuningEntity second("WolfSpiderTuning");
    // The ID ends the registry path, so two tuning entities never share values even when their
    // names match. The name given to the constructor replaces the default "CharacterTuning"
    // prefix.
    EXPECT_NE(first.GetTuningID(), second.GetTuningID());
    EXPECT_EQ("CharacterTunings\\CharacterTuning_" + std::to_string(first.GetTuningID()), first.GetRegistryPath());
    EXPECT_EQ("CharacterTunings\\WolfSpiderTuning_" + std::to_string(second.GetTuningID()), second.GetRegistryPath());

    CharacterTuningEntityDesc desc;
    desc.m_EntityID = EntityID::Create();
    desc.m_BaseSpeed = 140.0f;
    desc.m_ImmuneToDamage = 1;
    strcpy(desc.m_TAR_WebShot_Animtree, "WebShot");
    desc.m_DefaultTunings = 1;
    // Initialize publishes the descriptor's values; the getters below read them back by name, with
    // one getter for each value type.
    first.Initialize(&desc);
    EXPECT_EQ(140.0f, first.GetTuningVarFloat("BaseSpeed"));
    EXPECT_EQ(1, first.GetTuningVarBool("ImmuneToDamage"));
    EXPECT_STREQ("WebShot", first.GetTuningVarString("TAR_WebShot_Animtree"));
    // The flag is still available from the entity itself, although the registry has no handle for
    // it.
    EXPECT_EQ(1, first.GetDefaultTunings());
    EXPECT_EQ(nullptr, Registry::Instance()->GetHandle(first.GetRegistryPath(), "DefaultTunings", 0));
    // The other entity's values are its own: never set, its value has no type yet and the read says so.
    {
        AssertCapture capture;
        EXPECT_EQ(0.0f, second.GetTuningVarFloat("BaseSpeed"));
        EXPECT_EQ(1u, capture.GetCount());
    }
    {
        // A name that was never published behaves the same way on an initialized entity: the read
        // gives 0 and reports once.
        AssertCapture capture;
        EXPECT_EQ(0.0f, first.GetTuningVarFloat("NoSuchValue"));
        EXPECT_EQ(1u, capture.GetCount());
    }
    // Only the first entity was initialized, so only it is uninitialized here.
    first.UnInitialize();
}

TEST(CharacterLevelData, KeysAreReadAndUnusableProxyNumbersAreRefused)
{
    // One row holds the XML keys to insert, the expected return value of Populate and the fields
    // expected afterwards.
    struct Case
    {
        const char* keys;
        int         populated;
        int         human;
        float       mass;
        float       proxyWidth;
        float       activation;
    };
    // This fragment is left open on purpose: each user appends the four numbers and the closing
    // tags of the vector and of the volume.
    const std::string kProxy = "<_Object name=\"ProxyVolume\" type=\"VX.Data.Common.Volume\">"
                               "<_Object name=\"Shape\" type=\"System.Enum\"><Value>Sphere</Value></_Object>"
                               "<_Object:vector name=\"Dimensions\" type=\"Microsoft.DirectX.Vector3\">";
    const std::string kGood = kProxy + "40 40 40 0</_Object:vector></_Object>";
    const std::string kNegative = kProxy + "-40 40 40 0</_Object:vector></_Object>";
    const std::string kHuman = "<_Object name=\"PlayerType\" type=\"System.Enum\"><Value>Human</Value></_Object>";
    const std::string kMass = "<_Object:float name=\"Mass\" type=\"System.Single\">20</_Object:float>";
    const std::string kNaNMass = "<_Object:float name=\"Mass\" type=\"System.Single\">nan</_Object:float>";
    const std::string kActivation =
        "<_Object:float name=\"ActivationDistance\" type=\"System.Single\">500</_Object:float>";
    const std::string kGoodKeys = kHuman + kMass + kGood + kActivation;
    const std::string kNegativeKeys = kMass + kNegative;
    const std::string kNaNKeys = kNaNMass + kGood;
    // The rows keep bare pointers into the strings above, so those strings have to be named locals
    // that live as long as the table. The refused rows also show that good numbers are dropped
    // with the bad one: the negative size comes with a mass of 20 and the bad mass with a width of
    // 40, yet both are expected as 0.
    const Case        kCases[] = {
        {kGoodKeys.c_str(), 1, 1, 20.0f, 40.0f, 500.0f},
        // Defaults: an AI of no mass (moved as if it weighed 1).
        {"", 1, 0, 0.0f, 0.0f, 0.0f},
        // A negative size or a number that is not finite would reach the kit's shape: all refused.
        {kNegativeKeys.c_str(), 0, 0, 0.0f, 0.0f, 0.0f},
        {kNaNKeys.c_str(), 0, 0, 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : kCases)
    {
        // The keys under test go into the outermost object. The model data and the entity data are
        // nested inside it as base classes, so Populate has to work through all three levels.
        std::string text = "<_Object name=\"Element\" type=\"VX.Data.Level.CharacterEntityData\">" + std::string(c.keys) +
                           "<_Object name=\"BaseClass\" type=\"VX.Data.Level.ModelEntityData\">"
                           "<_Object name=\"CameraFacing\" type=\"System.Enum\"><Value>None</Value></_Object>"
                           "<_Object name=\"CollisionLayer\" type=\"System.Enum\"><Value>CharacterProxy</Value></_Object>"
                           "<_Object name=\"RenderType\" type=\"System.Enum\"><Value>Dynamic</Value></_Object>"
                           "<_Object name=\"TraversableType\" type=\"System.Enum\"><Value>None</Value></_Object>"
                           "<_Object name=\"BaseClass\" type=\"VX.Data.Level.EntityData\">"
                           "<_Object:entity name=\"Data\" type=\"System.Byte[]\">"
                           "6f1c2a10-0050-4c6e-9d00-000000000042 1 10 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 1 Hero"
                           "</_Object:entity></_Object></_Object></_Object>";
        XMLBuilder  builder;
        std::string error;
        // The reader loads binary XML, so the text is parsed into a builder, written to bytes in
        // memory and loaded from them. Each step is asserted, because the later ones make no sense
        // without it.
        ASSERT_TRUE(TextXML::Parse("<?xml version=\"1.0\"?>\n" + text + "\n", "character", &builder, &error)) << error;
        XMLTesting::ByteOutputStream out;
        ASSERT_TRUE(builder.WriteBinaryXML(&out, ICompression::COMPLEVEL_NONE));
        XMLTesting::ByteInputStream in(out.m_Bytes);
        XMLReader                   reader;
        ASSERT_TRUE(reader.LoadFromBXML(&in));
        reader.SetCurrentTag(reader.GetRootTag());
        // Capturing starts after loading, so it covers only the descriptor and Populate.
        AssertCapture       capture;
        CharacterEntityDesc desc;
        EXPECT_EQ(c.populated, desc.Populate(&reader)) << c.keys;
        // Populate has to put the reader back on the tag where it started, also when it refuses
        // the data.
        EXPECT_EQ(reader.GetRootTag(), reader.GetCurrentTag());
        EXPECT_EQ(c.human, (int)desc.m_PlayerIsHuman) << c.keys;
        EXPECT_EQ(c.mass, desc.m_Mass) << c.keys;
        EXPECT_EQ(c.proxyWidth, desc.m_ProxyVolume.GetDimensions().GetX()) << c.keys;
        EXPECT_EQ(c.activation, desc.m_ActivationDistance) << c.keys;
        // No row sets this key, so 1 is the default, and a refusal leaves it alone.
        EXPECT_EQ(1, desc.m_AllowTargeting);
    }
}

TEST_F(CharacterEntityTest, TheProxyCollectorKeepsOnlyPointsOfOwnedObjectsTheCharacterMayTouch)
{
    BoxCharacter*    pMe = MakeCharacter(0.0f, 0.0f, 0.0f);
    CollisionEntity* pRock = MakeSurface(TraversableType_Ground, 0.0f);
    CollisionEntity* pGhost = MakeSurface(TraversableType_Ground, 0.0f);
    CollisionEntity* pThorns = MakeSurface(TraversableType_Ground, -3.0f);
    // Switches off contact with the ghost only. The rock has the same surface kind and body type,
    // so the handle alone tells them apart.
    pMe->DisableCollision(HandleOf(pGhost));
    hkpRigidBody* pRockBody = physicstest::AddWorldBox(hkVector4(0, -50, 0), 10.0f, hkpMotion::MOTION_FIXED,
                                                       CollisionLayer_EnvironmentFixed, HandleOf(pRock));
    hkpRigidBody* pGhostBody = physicstest::AddWorldBox(hkVector4(50, -50, 0), 10.0f, hkpMotion::MOTION_FIXED,
                                                        CollisionLayer_EnvironmentFixed, HandleOf(pGhost));
    hkpRigidBody* pThornBody = physicstest::AddWorldBox(hkVector4(-50, -50, 0), 10.0f, hkpMotion::MOTION_FIXED,
                                                        CollisionLayer_EnvironmentFixed, HandleOf(pThorns));
    hkpRigidBody* pLoose = physicstest::AddWorldBox(hkVector4(0, -50, 50), 10.0f, hkpMotion::MOTION_FIXED,
                                                    CollisionLayer_EnvironmentFixed, nullptr);
    hkpRigidBody* pOwnBody = physicstest::AddWorldBox(hkVector4(0, -50, -50), 10.0f, hkpMotion::MOTION_FIXED,
                                                      CollisionLayer_EnvironmentFixed, HandleOf(pMe));

    // The collector works for one character and compares the owner of each point with it.
    ProxyPointCollector collector(HandleOf(pMe));
    collector.addCdPoint(PointOn(pRockBody, 0, 0, 0));
    collector.addCdPoint(PointOn(pGhostBody, 0, 0, 0));
    collector.addCdPoint(PointOn(pLoose, 0, 0, 0));
    collector.addCdPoint(PointOn(pOwnBody, 0, 0, 0));
    // Of four points only the rock's stays: the ghost is disabled, the loose body has no owner and
    // the last body belongs to the character itself.
    EXPECT_EQ(1, collector.getNumHits());
    EXPECT_EQ(0.0f, pMe->GetCurrentSurfaceDamage());
    // A point on a surface that hurts from every side is kept and records its damage.
    collector.addCdPoint(PointOn(pThornBody, 5, 12, 0));
    // The damage of -3 is recorded as 3. The point lies at height 12, above the character's
    // origin, where a positive damage would not count.
    EXPECT_EQ(2, collector.getNumHits());
    EXPECT_EQ(3.0f, pMe->GetCurrentSurfaceDamage());
    EXPECT_EQ(12.0f, pMe->GetCurrentSurfaceDamagePos().GetY());
}

TEST_F(CharacterEntityTest, SurfaceDamageCountsFromBelowUnlessItHurtsFromEverySide)
{
    BoxCharacter* pMe = MakeCharacter(0.0f, 0.0f, 0.0f);
    struct Case
    {
        float damage;
        float x, y;
        float expected;
    };
    // The second row is 10 aside and 5 down, a distance of 11.18, so its downward share is 5 /
    // 11.18 = 0.45 and misses 0.8. Straight below the share is 1.
    const Case kCases[] = {{5.0f, 0.0f, -10.0f, 5.0f},  // straight below
                           {5.0f, 10.0f, -5.0f, 0.0f},  // beside: shallower than the 0.8 cone
                           {-5.0f, 10.0f, -5.0f, 5.0f}, // negative hurts from anywhere, by its size
                           {0.0f, 0.0f, -10.0f, 0.0f}};
    for (const Case& c : kCases)
    {
        CollisionEntity* pSurface = MakeSurface(TraversableType_Ground, c.damage);
        // The character is shared by all rows, so the last row's damage has to be cleared or a row
        // that expects 0 would fail.
        pMe->SetCurrentSurfaceDamage(0.0f);
        pMe->CheckForSurfaceDamage(HandleOf(pSurface), Vector(c.x, c.y, 0.0f, 0.0f));
        EXPECT_EQ(c.expected, pMe->GetCurrentSurfaceDamage()) << c.damage << " at " << c.x << "," << c.y;
    }
}

TEST_F(CharacterEntityTest, ProxyOnProxyContactsListTheOtherOnceAndPushApartInTheCharactersPlane)
{
    BoxCharacter* pMe = MakeCharacter(0.0f, 0.0f, 0.0f);
    BoxCharacter* pOther = MakeCharacter(20.0f, 0.0f, 0.0f);
    CharacterCollisionListener listener;
    struct Case
    {
        float  nx, ny, nz;
        Vector moved;
    };
    // Each contact pushes by the normal's length within the character's own plane; a normal along the
    // character's up pushes it backward instead.
    const Case kCases[] = {{-2.0f, 1.0f, 0.0f, Vector(-2.2360680f, 0.0f, 0.0f, 0.0f)},
                           {0.0f, 3.0f, 0.0f, Vector(0.0f, 0.0f, -3.0f, 0.0f)}};
    for (const Case& c : kCases)
    {
        m_Events.characters.clear();
        // Starting each row at the origin makes the proposed translation equal to the sum of the
        // pushes.
        pMe->Propose(0.0f, 0.0f, 0.0f);
        hkContactPoint contact;
        contact.m_position.set(10.0f, 8.0f, 0.0f, 0.0f);
        contact.m_separatingNormal.set(c.nx, c.ny, c.nz, -0.5f);
        listener.characterInteractionCallback(pMe->GetProxy(), pOther->GetProxy(), contact);
        listener.characterInteractionCallback(pMe->GetProxy(), pOther->GetProxy(), contact);
        // The same contact is sent twice and raises an event each time, while the list of touched
        // entities below still holds the other character once.
        ASSERT_EQ(2u, m_Events.characters.size());
        EXPECT_EQ(HandleOf(pMe), m_Events.characters[0].pMe);
        EXPECT_EQ(HandleOf(pOther), m_Events.characters[0].pOther);
        EXPECT_EQ(1, pMe->GetCollidedEntityCount());
        const Vector at = Translation(pMe->Proposed());
        // Two contacts push twice: 2 * 2.236 = 4.472 along -x in the first row and 2 * 3 = 6 along
        // -z in the second.
        EXPECT_NEAR(2.0f * c.moved.GetX(), at.GetX(), 1e-3f);
        EXPECT_NEAR(2.0f * c.moved.GetZ(), at.GetZ(), 1e-3f);
        EXPECT_NEAR(0.0f, at.GetY(), 1e-4f);
        CharacterCollisionData data;
        pMe->GetCollidedEntity(&data, 0);
        EXPECT_EQ(HandleOf(pOther), data.pCollidedWith);
        EXPECT_EQ(c.ny, data.contactPoint.GetY());
        {
            AssertCapture capture;
            pMe->OnPreTickPhysics(0.0f);   // a new step forgets the contacts
        }
        EXPECT_EQ(0, pMe->GetCollidedEntityCount());
    }
    AssertCapture capture;
    CharacterCollisionData data;
    data.pCollidedWith = nullptr;
    // The list is empty by now, so index 3 is out of range: the call reports once and the handle
    // stays null.
    pMe->GetCollidedEntity(&data, 3);
    EXPECT_EQ(1u, capture.GetCount());
    EXPECT_EQ(nullptr, data.pCollidedWith);
}

TEST_F(CharacterEntityTest, BodiesTellTheCharacterAndProjectilesAreNeitherPushedNorHitByTheirShooter)
{
    BoxCharacter*    pMe = MakeCharacter(0.0f, 0.0f, 0.0f);
    BoxCharacter*    pShooter = MakeCharacter(200.0f, 0.0f, 0.0f);
    CollisionEntity* pCrate = MakeSurface(TraversableType_Ground, 0.0f);
    hkpRigidBody*    pCrateBody = physicstest::AddWorldBox(hkVector4(0, 0, 40), 5.0f, hkpMotion::MOTION_DYNAMIC,
                                                           CollisionLayer_EnvironmentMovable, HandleOf(pCrate));
    hkpRigidBody*    pDart = physicstest::AddWorldBox(hkVector4(0, 0, -40), 1.0f, hkpMotion::MOTION_DYNAMIC,
                                                      CollisionLayer_EnvironmentMovable, nullptr);
    // Only an address is needed here, as a distinct value that is not null. It does not point at a
    // real projectile, so neither callback may look inside it.
    Projectile* pProjectile = reinterpret_cast<Projectile*>(&s_ProjectileOwner);
    // This property is what marks the dart as a projectile. The crate has none and is handled as
    // an ordinary model.
    pDart->addProperty(ProjectileProperty, hkpPropertyValue((void*)pProjectile));
    const CharacterProjectileCalls calls = {ProjectileOwner, ProjectileHit};
    SetCharacterProjectileCalls(&calls);

    CharacterCollisionListener           listener;
    hkpCharacterObjectInteractionEvent   input = {};
    hkpCharacterObjectInteractionResult  output;
    input.m_normal.set(0.0f, 0.0f, -1.0f, 0.1f);
    input.m_body = pCrateBody;
    output.m_objectImpulse.set(1.0f, 2.0f, 3.0f, 0.0f);
    listener.objectInteractionCallback(pMe->GetProxy(), input, output);
    ASSERT_EQ(1u, m_Events.models.size());
    EXPECT_EQ(HandleOf(pCrate), m_Events.models[0].pOther);
    EXPECT_EQ(3.0f, output.m_objectImpulse(2));   // bodies are pushed as the proxy decided

    struct Case
    {
        EntityHandle* pShooter;
        size_t        projectileEvents;
        EntityHandle* pHit;
    };
    // The first dart belongs to someone else and hits; the second belongs to the character itself,
    // so there is no event and no hit. The impulse is zeroed for both.
    const Case kCases[] = {{HandleOf(pShooter), 1, HandleOf(pMe)}, {HandleOf(pMe), 0, nullptr}};
    for (const Case& c : kCases)
    {
        m_Events.projectiles.clear();
        s_ProjectileOwner = c.pShooter;
        s_HitCharacter = nullptr;
        input.m_body = pDart;
        // Filled again for each row, because the previous call zeroed it and the checks below
        // would otherwise prove nothing.
        output.m_objectImpulse.set(1.0f, 2.0f, 3.0f, 0.0f);
        listener.objectInteractionCallback(pMe->GetProxy(), input, output);
        EXPECT_EQ(0.0f, output.m_objectImpulse(0));
        EXPECT_EQ(0.0f, output.m_objectImpulse(2));
        EXPECT_EQ(c.projectileEvents, m_Events.projectiles.size());
        EXPECT_EQ(c.pHit, s_HitCharacter);
        if (c.projectileEvents == 1)
            EXPECT_EQ(pProjectile, m_Events.projectiles[0]);
    }
    // Still the one event from the crate: a projectile does not raise a model event as well.
    EXPECT_EQ(1u, m_Events.models.size());
    // The calls are global, so they are taken out again before the next test runs.
    SetCharacterProjectileCalls(nullptr);
}

TEST_F(CharacterEntityTest, TargetingTakesTheNearestTheBestAlignedAndCyclesAroundByAngle)
{
    BoxCharacter* pMe = MakeCharacter(0.0f, 0.0f, 0.0f);
    BoxCharacter* pLeftNear = MakeCharacter(-50.0f, 0.0f, 100.0f);
    BoxCharacter* pLeftFar = MakeCharacter(-80.0f, 0.0f, 300.0f);
    BoxCharacter* pRight = MakeCharacter(60.0f, 0.0f, 100.0f);
    BoxCharacter* pShy = MakeCharacter(0.0f, 0.0f, 120.0f);
    pShy->SetAllowTargeting(0);
    // Alignment and distance are entered by hand and need not fit the positions above: the shy
    // character stands 120 away but is listed at 10.
    struct Entry
    {
        BoxCharacter* pCharacter;
        int           left;
        float         dot;
        float         distance;
    };
    const Entry kEntries[] = {{pLeftNear, 1, 0.85f, 100.0f},
                              {pLeftFar, 1, 0.95f, 300.0f},
                              {pRight, 0, 0.80f, 100.0f},
                              {pShy, 0, 0.99f, 10.0f}};
    for (const Entry& e : kEntries)
    {
        // Every enemy goes into the table for its side and into the table of all enemies, with the
        // same data.
        EnemyListData data = {e.dot, e.distance};
        (e.left ? pMe->GetLeftEnemies() : pMe->GetRightEnemies())->Add(HandleOf(e.pCharacter), data);
        pMe->GetAllEnemies()->Add(HandleOf(e.pCharacter), data);
    }
    // The shy one is nearest and best aligned but may not be targeted; the two at 100 tie and the
    // first met keeps the place.
    EntityHandle* pNearest = pMe->FindNearestEnemy(1, 1, 1);
    // Which of the two is met first depends on the order of the table, so either is accepted.
    EXPECT_TRUE(pNearest == HandleOf(pLeftNear) || pNearest == HandleOf(pRight));
    EXPECT_EQ(pNearest, pMe->GetTargetedEnemy());
    // Picks by alignment: 0.95 wins over 0.85 and 0.80, and the 0.99 of the shy one is skipped.
    // Unlike the search for the nearest, a successful pick leaves the current target as it was, as
    // the next line checks.
    EXPECT_EQ(HandleOf(pLeftFar), pMe->FindTargetedEnemy(0, 1, 1));
    EXPECT_EQ(pNearest, pMe->GetTargetedEnemy());
    // Human enemies only: none of these AI characters qualifies, and the target goes too.
    EXPECT_EQ(nullptr, pMe->FindTargetedEnemy(1, 1, 0));
    // Finding nobody does change the target: it is cleared.
    EXPECT_EQ(nullptr, pMe->GetTargetedEnemy());

    // From the right enemy, looking left: first the left side from the top, the nearest dot below 1.
    pMe->SetTargetedEnemy(HandleOf(pRight));
    EXPECT_EQ(HandleOf(pLeftFar), pMe->GetNextTargetedEnemy(1, 1, 1));
    // The same call goes one step further, from 0.95 down to 0.85, because the call before it
    // stored its pick as the new target.
    EXPECT_EQ(HandleOf(pLeftNear), pMe->GetNextTargetedEnemy(1, 1, 1));
    // A target in neither table starts again from the nearest.
    pMe->ClearTargetedEnemy();
    // Only the side tables are emptied. The table of all enemies stays filled, so the search for
    // the nearest can still find the same one.
    pMe->GetLeftEnemies()->Clear();
    pMe->GetRightEnemies()->Clear();
    pMe->SetTargetedEnemy(HandleOf(pLeftFar));
    EXPECT_EQ(pNearest, pMe->GetNextTargetedEnemy(0, 1, 1));
}

TEST_F(CharacterEntityTest, AFallingCharacterComesDownOntoTheFloorTurningUpright)
{
    CollisionEntity* pFloor = MakeSurface(TraversableType_Ground, 0.0f);
    // A half size of 100 around y -100 puts the top of the floor at y 0.
    physicstest::AddWorldBox(hkVector4(0, -100, 0), 100.0f, hkpMotion::MOTION_FIXED, CollisionLayer_EnvironmentFixed,
                             HandleOf(pFloor));
    BoxCharacter* pMe = MakeCharacter(0.0f, 60.0f, 0.0f);
    // Upside down, as after letting go of a ceiling.
    Matrix flipped;
    flipped.SetIdentity();
    // Turning up and look around together is a half turn about x, so the matrix remains a proper
    // rotation and is not mirrored.
    flipped.SetUp(Vector(0.0f, -1.0f, 0.0f, 0.0f));
    flipped.SetLook(Vector(0.0f, 0.0f, -1.0f, 0.0f));
    flipped.SetTranslation(Vector(0.0f, 60.0f, 0.0f, 1.0f));
    pMe->Reset(&flipped, 0);
    pMe->SetFalling(1);
    AssertCapture capture;
    float         lastY = 60.0f;
    // Thirty steps of 1/30 make one second, enough to fall 60 units and turn upright. Each frame
    // runs the physics step before Update.
    for (int frame = 0; frame < 30; ++frame)
    {
        pMe->OnPreTickPhysics(1.0f / 30.0f);
        pMe->Update();
        const float y = Translation(pMe->Proposed()).GetY();
        EXPECT_LE(y, lastY + 1e-3f) << frame;   // gravity only ever carries it down
        lastY = y;
    }
    // The proxy rests on the floor (its keep distance above it) and the body has turned upright.
    EXPECT_NEAR(0.0f, lastY, 0.5f);
    // The fall is straight down, so x has to stay exactly 0.
    EXPECT_EQ(0.0f, Translation(pMe->Proposed()).GetX());
    Vector up;
    pMe->Proposed().GetUp(&up);
    // An up component above 0.99 means a tilt of less than about 8 degrees.
    EXPECT_GT(up.GetY(), 0.99f);
    // A zero frame time moves nothing and leaves no broken numbers behind.
    pMe->OnPreTickPhysics(0.0f);
    EXPECT_TRUE(isfinite(Translation(pMe->Proposed()).GetY()));
    EXPECT_NEAR(0.0f, Translation(pMe->Proposed()).GetY(), 0.5f);
}

TEST_F(CharacterEntityTest, ANontraversableOverlapPushesOutByTheLargestAndTheMostNegativeSeparation)
{
    BoxCharacter*    pMe = MakeCharacter(0.0f, 0.0f, 0.0f);
    CollisionEntity* pThorn = MakeSurface(TraversableType_None, 0.0f);
    // Its box (16 x 20 x 16 around the proxy offset) reaches 8 past the origin: a blocker 5 in.
    physicstest::AddWorldBox(hkVector4(13 - 5, 8, 0), 5.0f, hkpMotion::MOTION_FIXED, CollisionLayer_EnvironmentFixed,
                             HandleOf(pThorn));
    // The blocker spans x 3 to 13 at the height of the proxy offset, so it overlaps the +x side of
    // the character's box from 3 to 8.
    Matrix here;
    here.SetIdentity();
    here.SetTranslation(Vector(0.0f, 0.0f, 0.0f, 1.0f));
    Matrix out;
    EXPECT_EQ(1, pMe->HandleNontraversable(&out, here));
    // The way out is towards -x, away from the blocker. The blocker is centred on z, so z should
    // hardly change.
    EXPECT_LT(Translation(out).GetX(), -1.0f);
    EXPECT_NEAR(0.0f, Translation(out).GetZ(), 0.1f);
}

TEST_F(CharacterEntityTest, CharacterContactsLeaveGreenAndBlueMarkers)
{
    BoxCharacter*    pMe = MakeCharacter(0.0f, 0.0f, 0.0f);
    BoxCharacter*    pOther = MakeCharacter(20.0f, 0.0f, 0.0f);
    CollisionEntity* pCrate = MakeSurface(TraversableType_Ground, 0.0f);
    hkpRigidBody*    pCrateBody = physicstest::AddWorldBox(hkVector4(0, 0, 40), 5.0f, hkpMotion::MOTION_DYNAMIC,
                                                           CollisionLayer_EnvironmentMovable, HandleOf(pCrate));
    DebugCollision* pMarkers = DebugCollision::Instance();
    // The function returns a reference to a shared switch. It is off again at the end so that
    // other tests add no markers.
    DebugCollision::RenderContactPoints() = true;
    // The markers belong to a shared instance and may include some from before, so the new ones
    // are counted and indexed from here.
    const int before = pMarkers->GetNumMarkers();
    CharacterCollisionListener listener;
    hkContactPoint             contact;
    contact.m_position.set(10.0f, 8.0f, 0.0f, 0.0f);
    contact.m_separatingNormal.set(-1.0f, 0.0f, 0.0f, 0.0f);
    listener.characterInteractionCallback(pMe->GetProxy(), pOther->GetProxy(), contact);
    hkpCharacterObjectInteractionEvent  input = {};
    hkpCharacterObjectInteractionResult output;
    input.m_body = pCrateBody;
    listener.objectInteractionCallback(pMe->GetProxy(), input, output);
    // Each callback leaves one marker, in call order: the character contact first, then the crate.
    ASSERT_EQ(before + 2, pMarkers->GetNumMarkers());
    // The top byte is opacity, then red, green and blue, so this is opaque green and the marker
    // after it opaque blue.
    EXPECT_EQ(0xFF00FF00u, pMarkers->GetMarker(before).color);
    EXPECT_EQ(10.0f, pMarkers->GetMarker(before).mark.GetX());
    EXPECT_EQ(0xFF0000FFu, pMarkers->GetMarker(before + 1).color);
    pMarkers->Tick(2.0f);
    DebugCollision::RenderContactPoints() = false;
}
