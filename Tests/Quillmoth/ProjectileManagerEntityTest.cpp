// Projectiles fly their three ways from fixed pools: the oldest shot is taken over when a pool is full,
// a line passes through its shooter, an arc falls under gravity, and level data is read and checked.
#include "Quillmoth/Level/ProjectileManagerEntity.h"

#include "Engine/Data/XMLBuilder.h"
#include "Engine/Data/XMLReader.h"
#include "Engine/Physics/CollisionLayer.h"
#include "Engine/IO/ICompression.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Data/XMLTestSupport.h"
#include "Tests/Engine/Entities/VolumeSceneFixture.h"
#include "Tools/bxml/TextXML.h"

#include <string.h>

#include <string>

namespace
{
// Fires shots from a ProjectileManagerEntity in a small physics scene and steps them by hand, to
// pin where they fly, what ends them and how a pool reuses its records. A test builds types with
// ProjectileShotType, hands them to Manager, launches through Fire or FireProjectile, then calls
// Frame to pass time. The order of the types given to Manager is the pool index that
// GetProjectileByAge and GetNumActive take. The last test flies nothing and checks how types are
// read from level data. At 1000 cm/s one step covers 33.3 cm, which is behind the frame counts
// used here.
const float kProjectileTestStep = 1.0f / 30.0f;

// The limits are set wide so that they end no shot by accident: the longest flight here is 30
// frames, or 1 second and about 1000 cm, against 10 seconds and 100000 cm. A test that wants a
// limit to act lowers that one field afterwards. pName must fit m_Name with its terminator, since
// strcpy checks no length.
ProjectileTypeDesc ProjectileShotType(const char* pName, ProjectileSimulationType kind, int instances)
{
    ProjectileTypeDesc type;
    strcpy(type.m_Name, pName);
    type.m_NumInstances = instances;
    type.m_SimulationType = kind;
    type.m_CollisionVolume.SetShape(ShapeType_Sphere);
    type.m_CollisionVolume.SetDimensions(Vector(4.0f, 4.0f, 4.0f));
    type.m_HitRadius = 4.0f;
    type.m_BaseDamage = 2.0f;
    type.m_BaseMuzzleVelocity = 1000.0f;
    type.m_MaxLifetime = 10.0f;
    type.m_MaxTravelDistance = 100000.0f;
    type.m_TimeScale = 1.0f;
    type.m_Mass = 1.0f;
    return type;
}

class ProjectileManagerEntityTest : public VolumeSceneFixture
{
protected:
    // PostInitialize has to follow Place, with the same description, before anything is fired. An
    // empty pool is allowed: a type with 0 instances still takes up its index.
    ProjectileManagerEntity* Manager(std::initializer_list<ProjectileTypeDesc> types)
    {
        ProjectileManagerEntityDesc desc;
        for (const ProjectileTypeDesc& type : types)
            desc.m_ProjectileTypes.Add(type);
        ProjectileManagerEntity* pManager = Place(new ProjectileManagerEntity, &desc, "Projectiles");
        pManager->PostInitialize(&desc);
        return pManager;
    }
    // Launches from (x, y, 0) along +x. The result is 1 when a free record was used and 0
    // otherwise, and 0 covers both a shot that took over a flying record and one that was not
    // fired at all; GetNumActive or the record itself tells them apart.
    int Fire(ProjectileManagerEntity* pManager, const char* pType, float x, EntityHandle* pShooter = nullptr,
             float y = 0.0f)
    {
        Vector position(x, y, 0.0f, 1.0f), look(1.0f, 0.0f, 0.0f, 0.0f), up(0.0f, 1.0f, 0.0f, 0.0f);
        return pManager->FireProjectile(pType, &position, &look, &up, pShooter);
    }
    void Frame(ProjectileManagerEntity* pManager)
    {
        // The manager runs first, so its update works from the positions the previous step left,
        // and the world then moves the bodies. The write lock is taken only for the step and is
        // released when the function returns.
        pManager->OnPreTickPhysics(kProjectileTestStep);
        HavokWorldScopedWriteLock lock;
        lock.GetWorld()->stepDeltaTime(kProjectileTestStep);
    }
    static Vector PositionOf(Projectile* pProjectile)
    {
        Vector position;
        position = pProjectile->m_pRigidBody->getPosition();
        return position;
    }
};
} // namespace

// After 30 steps of 1/30 second the shot has gone 1000 * 1 = 1000 cm forward and fallen 981 * 1 *
// 1 / 2 = 490.5 cm from its height of 2000. The tolerance of 0.5 demands the exact curve: adding
// gravity to the speed before each step would give a fall of 506.85.
TEST_F(ProjectileManagerEntityTest, AnArcFiredLevelAtOneThousandHasDropped490Point5AfterOneSecond)
{
    ProjectileManagerEntity* pManager = Manager({ProjectileShotType("Spurt", ProjectileSimulationType_Parabolic, 1)});
    ASSERT_EQ(1, Fire(pManager, "Spurt", 0.0f, nullptr, 2000.0f));
    for (int i = 0; i < 30; ++i)
        Frame(pManager);
    Projectile* pShot = pManager->GetProjectileByAge(0, 0);
    ASSERT_TRUE(pShot->IsActive());
    Vector at = PositionOf(pShot);
    EXPECT_NEAR(1000.0f, at.GetX(), 0.5f);
    EXPECT_NEAR(2000.0f - 490.5f, at.GetY(), 0.5f);
    EXPECT_NEAR(0.0f, at.GetZ(), 0.01f);
}

TEST_F(ProjectileManagerEntityTest, AFullPoolTakesOverTheShotFiredFirstAndAnEmptyPoolFiresNothing)
{
    // Opened before the manager is built, so the count of 0 checked further down also covers
    // building the pools, the takeovers and the shot at the empty pool.
    DebugTesting::AssertCapture capture;
    ProjectileManagerEntity* pManager = Manager({ProjectileShotType("Web", ProjectileSimulationType_Linear, 3),
                                                 ProjectileShotType("One", ProjectileSimulationType_Linear, 1),
                                                 ProjectileShotType("None", ProjectileSimulationType_Linear, 0)});
    EXPECT_EQ(1, Fire(pManager, "Web", 0.0f, nullptr, 1000.0f));
    // Age 0 is the shot fired last, which here is also the only one. The pointer is kept to
    // recognise the record once the pool has come round to it.
    Projectile* pFirst = pManager->GetProjectileByAge(0, 0);
    EXPECT_EQ(1, Fire(pManager, "web", 0.0f, nullptr, 2000.0f)) << "names are found in any letter case";
    EXPECT_EQ(1, Fire(pManager, "WEB", 0.0f, nullptr, 3000.0f));
    Frame(pManager);
    // The pool of three is full, so this launch reuses the record first fired from height 1000 and
    // returns 0 although a shot does leave. That record becomes the newest and is found at age 0
    // again, now with the launch height 4000, while the active count stays at 3.
    EXPECT_EQ(0, Fire(pManager, "Web", 0.0f, nullptr, 4000.0f));
    EXPECT_EQ(pFirst, pManager->GetProjectileByAge(0, 0)) << "the oldest record is the one fired again";
    EXPECT_FLOAT_EQ(4000.0f, pFirst->m_LaunchPoint.GetY());
    EXPECT_EQ(3, pManager->GetNumActive(0));
    // Every body still leads to its own record after the pool was reordered.
    for (int age = 0; age < 3; ++age)
    {
        Projectile* pShot = pManager->GetProjectileByAge(0, age);
        // The body carries its record's address as a property, the way back from a body to its
        // shot. Reordering must therefore keep each record paired with its body; moving one
        // without the other would make a body name another's shot.
        EXPECT_EQ(pShot, pShot->m_pRigidBody->getProperty(ProjectileProperty).getPtr());
    }

    // With a single instance the second launch replaces the first, so the results are 1 and then 0
    // with one shot active. The pool without instances also gives 0 and raises no assert; just the
    // unknown name does.
    EXPECT_EQ(1, Fire(pManager, "One", 0.0f));
    EXPECT_EQ(0, Fire(pManager, "One", 0.0f));
    EXPECT_EQ(1, pManager->GetNumActive(1));
    EXPECT_EQ(0, Fire(pManager, "None", 0.0f));
    EXPECT_EQ(0u, capture.GetCount());
    EXPECT_EQ(0, Fire(pManager, "Nothing", 0.0f));
    EXPECT_EQ(1u, capture.GetCount()) << "an unknown type asserts";
}

// A lifetime of 0 does not stop the launch: the shot is active after Fire and ends within the
// first Frame.
TEST_F(ProjectileManagerEntityTest, AShotWithoutLifetimeEndsAtItsFirstUpdateAfterItsRay)
{
    ProjectileTypeDesc type = ProjectileShotType("Blink", ProjectileSimulationType_Linear, 1);
    type.m_MaxLifetime = 0.0f;
    ProjectileManagerEntity* pManager = Manager({type});
    TestCharacterEntity*     pTarget = Character("target", 40.0f, 0);
    (void)pTarget;
    ASSERT_EQ(1, Fire(pManager, "Blink", 0.0f));
    Projectile* pShot = pManager->GetProjectileByAge(0, 0);
    EXPECT_TRUE(pShot->IsActive());
    Frame(pManager);
    EXPECT_FALSE(pShot->IsActive());
    // The record keeps its body after the end, ready to be fired again, but the body must have
    // left the world so that nothing can touch it.
    EXPECT_EQ(nullptr, pShot->m_pRigidBody->getWorld());
}

TEST_F(ProjectileManagerEntityTest, ALineFliesThroughItsShooterAndEndsOnAnyoneElse)
{
    struct Case
    {
        const char* pWho;
        bool        shooterIsTarget;
        bool        ended;
    };
    // The second case passes no shooter at all, so the character in the way is a stranger to the
    // shot.
    const Case kCases[] = {{"its shooter", true, false}, {"another", false, true}};
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.pWho);
        ProjectileManagerEntity* pManager = Manager({ProjectileShotType("Web", ProjectileSimulationType_Linear, 1)});
        TestCharacterEntity*     pTarget = Character("target", 100.0f, 0);
        EntityHandle*            pShooter = c.shooterIsTarget ? HandleOf(pTarget) : nullptr;
        ASSERT_EQ(1, Fire(pManager, "Web", 0.0f, pShooter));
        Projectile* pShot = pManager->GetProjectileByAge(0, 0);
        // Six frames carry the shot 6 * 33.3 = 200 cm, well beyond the character at 100 and beyond
        // the 150 checked below.
        for (int i = 0; i < 6; ++i)
            Frame(pManager);
        EXPECT_EQ(c.ended, !pShot->IsActive());
        if (!c.ended)
            EXPECT_GT(PositionOf(pShot).GetX(), 150.0f) << "it flew on past the shooter's box";
        // The framework sets the scene up once per test, so each case rebuilds it by hand. The
        // last SetUp is matched by the framework's own TearDown. Pointers into the scene do not
        // outlive this call, which is why they are fetched inside the loop.
        TearDown();
        SetUp();
    }
}

TEST_F(ProjectileManagerEntityTest, AFreeBodyEndsOnWhatItTouchesButNotOnItsShooter)
{
    struct Case
    {
        const char* pWho;
        bool        shooterIsTarget;
        bool        ended;
    };
    const Case kCases[] = {{"its shooter", true, false}, {"another", false, true}};
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.pWho);
        ProjectileManagerEntity* pManager = Manager({ProjectileShotType("Ball", ProjectileSimulationType_Simulated, 1)});
        TestCharacterEntity*     pTarget = Character("target", 0.0f, 0);
        EntityHandle*            pShooter = c.shooterIsTarget ? HandleOf(pTarget) : nullptr;
        // The shot starts 80 cm above the character and is aimed straight down. The up vector is
        // turned to +x because the usual +y would lie on the same line as the look direction.
        Vector                   position(0.0f, 80.0f, 0.0f, 1.0f), look(0.0f, -1.0f, 0.0f, 0.0f), up(1.0f, 0.0f, 0.0f, 0.0f);
        ASSERT_EQ(1, pManager->FireProjectile("Ball", &position, &look, &up, pShooter));
        Projectile* pShot = pManager->GetProjectileByAge(0, 0);
        // The character's origin is reached in the third frame (80 / 33.3 = 2.4); eight frames
        // leave room for the contact to be reported and handled.
        for (int i = 0; i < 8; ++i)
            Frame(pManager);
        EXPECT_EQ(c.ended, !pShot->IsActive()) << "its shooter's contacts are refused, another's end it";
        TearDown();
        SetUp();
    }
}

TEST_F(ProjectileManagerEntityTest, AShotEndsAtItsRangeAndItsOwnerIsForgottenWhenUnloaded)
{
    ProjectileTypeDesc type = ProjectileShotType("Short", ProjectileSimulationType_Linear, 1);
    type.m_MaxTravelDistance = 110.0f;
    ProjectileManagerEntity* pManager = Manager({type});
    ASSERT_EQ(1, Fire(pManager, "Short", 0.0f, nullptr, 3000.0f));
    Projectile* pShot = pManager->GetProjectileByAge(0, 0);
    // Three frames make 100 cm, under the range of 110. The fourth brings the total to 133.3 and
    // ends the shot.
    for (int i = 0; i < 3; ++i)
        Frame(pManager);
    EXPECT_TRUE(pShot->IsActive()) << "110 cm takes four frames at 1000 cm/s";
    Frame(pManager);
    EXPECT_FALSE(pShot->IsActive());

    DebugTesting::AssertCapture capture;
    EntityHandle                gone(EntityID::Create());
    // The owner is set by hand on a shot that has already ended: unloading has to clear the
    // pointer in idle records too, or a record would keep the address of a handle that is gone.
    pShot->m_pOwner = &gone;
    pManager->OnPackageUnloaded(0);
    EXPECT_EQ(nullptr, pShot->m_pOwner);
}

TEST_F(ProjectileManagerEntityTest, LevelDataNamesThreeTypesAndAHostileTypeIsRefusedWithALine)
{
    DebugTesting::AssertCapture capture;
    // Builds the text of one projectile type. Speed, lifetime and volume are the same for all
    // three, so the types differ just in name, instance count and kind.
    auto typeText = [](const char* pObject, const char* pName, const char* pInstances, const char* pKind) {
        return std::string("<_Object name=\"") + pObject + "\" type=\"VX.Data.Level.ProjectileTypeData\">" +
               "<_Object:int name=\"NumInstances\" type=\"System.Int32\">" + pInstances + "</_Object:int>" +
               "<_Object:string name=\"Name\" type=\"System.String\">" + pName + "</_Object:string>" +
               "<_Object:float name=\"BaseMuzzleVelocity\" type=\"System.Single\">800</_Object:float>" +
               "<_Object:float name=\"MaxLifetime\" type=\"System.Single\">2.5</_Object:float>" +
               "<_Object name=\"SimulationType\" type=\"System.Enum\"><Value>" + pKind + "</Value></_Object>" +
               "<_Object name=\"CollisionVolume\" type=\"VX.Data.Common.Volume\">"
               "<_Object:vector3c name=\"Dimensions\" type=\"Microsoft.DirectX.Vector3\">6 5 8</_Object:vector3c>"
               "</_Object></_Object>";
    };
    std::string text =
        "<_Object name=\"Element\" type=\"VX.Data.Level.ProjectileManagerEntityData\">" +
        typeText("WebShotProjectileType", "WebShot", "5", "Linear") +
        typeText("TB1_RangedShotProjectileType", "RangedShotWithAVeryLongNameIndeedPastTheField", "2", "Simulated") +
        typeText("HRN_BloodSpurtProjectileType", "BloodSpurt", "2000000000", "Parabolic") +
        "<_Object name=\"BaseClass\" type=\"VX.Data.Level.EntityData\">"
        "<_Object:entity name=\"Data\" type=\"System.Byte[]\">6f1c2a10-0009-4c6e-9d00-000000000002 1 5 "
        "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 1 Projectiles</_Object:entity></_Object></_Object>";
    // The text is turned into binary XML and read back from those bytes, so Populate gets its data
    // through the binary reader rather than from the builder.
    XMLBuilder  builder;
    std::string error;
    ASSERT_TRUE(TextXML::Parse(text, "Projectiles", &builder, &error)) << error;
    XMLTesting::ByteOutputStream out;
    ASSERT_TRUE(builder.WriteBinaryXML(&out, ICompression::COMPLEVEL_NONE));
    XMLTesting::ByteInputStream in(out.m_Bytes);
    XMLReader                   reader;
    ASSERT_TRUE(reader.LoadFromBXML(&in));
    reader.SetCurrentTag(reader.GetRootTag());
    ProjectileManagerEntityDesc desc;
    ASSERT_EQ(1, desc.Populate(&reader));
    ASSERT_EQ(3, desc.m_ProjectileTypes.GetSize());
    const ProjectileTypeDesc& web = desc.m_ProjectileTypes[0];
    EXPECT_STREQ("WebShot", web.m_Name);
    EXPECT_EQ(5, web.m_NumInstances);
    EXPECT_EQ(ProjectileSimulationType_Linear, web.m_SimulationType);
    EXPECT_FLOAT_EQ(800.0f, web.m_BaseMuzzleVelocity);
    EXPECT_FLOAT_EQ(2.5f, web.m_MaxLifetime);
    EXPECT_FLOAT_EQ(5.0f, web.m_HitRadius) << "the volume's smallest side";
    // The name in the data has 45 characters and is cut to 31, leaving room for the terminator.
    EXPECT_EQ(31u, strlen(desc.m_ProjectileTypes[1].m_Name));
    EXPECT_EQ(ProjectileSimulationType_Simulated, desc.m_ProjectileTypes[1].m_SimulationType);
    EXPECT_EQ(ProjectileSimulationType_Parabolic, desc.m_ProjectileTypes[2].m_SimulationType);
    // The count of 2000000000 becomes 0 and is not lowered to the cap. The type stays in the list,
    // so the indices of the others do not shift, and Populate still returns 1.
    EXPECT_EQ(0, desc.m_ProjectileTypes[2].m_NumInstances) << "a pool beyond the cap is refused";
    EXPECT_EQ(0u, capture.GetCount());

    struct Case
    {
        const char* pKind;
        int         asserts;
    };
    // Kinds are matched by exact letter case, unlike the type names given to FireProjectile.
    // Anything else asserts once and falls back to Linear, so the returned value alone does not
    // reveal a misspelt kind.
    const Case kKinds[] = {{"Linear", 0}, {"linear", 1}, {"Arc", 1}};
    for (const Case& c : kKinds)
    {
        DebugTesting::AssertCapture kinds;
        EXPECT_EQ(ProjectileSimulationType_Linear, ProjectileSimulationTypeFromString(c.pKind));
        EXPECT_EQ((unsigned)c.asserts, kinds.GetCount()) << c.pKind;
    }
}
