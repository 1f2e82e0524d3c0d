// The fight, aiming and climb views in a physics world with walls: each follows a character the
// test places, told apart from other entities by the cameras' character answers of the test.
#include "Engine/Cameras/AimingCamera.h"
#include "Engine/Cameras/Camera.h"
#include "Engine/Cameras/CameraCharacterQueries.h"
#include "Engine/Cameras/ClimbCamera.h"
#include "Engine/Cameras/CombatCamera.h"
#include "Engine/Cameras/CombatCamera2.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Physics/CollisionLayer.h"
#include "Engine/Physics/HavokWorldScopedWriteLock.h"
#include "Engine/Render/ModelEntity.h"
#include "Host/Havok/Collide/GroupFilter.h"
#include "Host/Havok/Collide/Shape.h"
#include "Host/Havok/Dynamics/RigidBody.h"
#include "Host/Havok/Dynamics/World.h"
#include "Tests/Engine/Physics/PhysicsTestSupport.h"

#include <gtest/gtest.h>

#include <math.h>
#include <vector>

using namespace physicstest;

namespace
{
const float kViewTick = 1.0f / 30.0f;

// What the cameras ask of the test's characters.
struct FakeCharacters
{
    Entity*       pCharacter = nullptr;
    EntityHandle* pTarget = nullptr;
    const char*   pState = "Locomotion";
};
FakeCharacters s_Fake;

int FakeIsCharacter(Entity* pEntity)
{
    return pEntity == s_Fake.pCharacter || (s_Fake.pTarget != nullptr && pEntity == s_Fake.pTarget->GetEntity());
}
int         FakeIsHuman(Entity* pEntity) { return pEntity == s_Fake.pCharacter; }
int         FakeIsFalling(Entity*) { return 0; }
const char* FakeState(Entity*) { return s_Fake.pState; }
float       FakeStateTime(Entity*) { return 1.0f; }
EntityHandle* FakeTarget(Entity* pEntity) { return pEntity == s_Fake.pCharacter ? s_Fake.pTarget : nullptr; }
const CameraCharacterQueries kFakeQueries = {&FakeIsCharacter, &FakeIsHuman, &FakeIsFalling,
                                             &FakeState,       &FakeStateTime, &FakeTarget};

// A climb object of a given size that moves or stands still, without a model of its own.
class FakeClimbObject : public ModelEntity
{
public:
    FakeClimbObject() { m_EntityID = EntityID::Create(); }   // a scene asset binds entities by their id
    const Matrix* GetWorldMatrix() override { return &m_Matrix; }
    float         GetBoundingBox(Vector* pCenter, Vector* pHalf) override
    {
        *pCenter = Vector(0.0f, 0.0f, 0.0f);
        *pHalf = m_Half;
        return Math::Magnitude(m_Half);
    }
    void GetLinearVelocity(Vector* pOut) override { *pOut = m_Velocity; }

    Matrix m_Matrix = Math::IdentityMatrix;
    Vector m_Half = Vector(10.0f, 100.0f, 10.0f);
    Vector m_Velocity = Vector(0.0f, 0.0f, 0.0f, 0.0f);
};

// A character at the origin looking along +z, an enemy the test may place, walls on demand.
class FightAimClimbCameraTest : public PhysicsWorldFixture
{
protected:
    void SetUp() override
    {
        PhysicsWorldFixture::SetUp();
        m_pPreviousQueries = CameraCharacter::GetQueries();
        CameraCharacter::SetQueries(&kFakeQueries);
        m_pMe = PhysicsTestEntity::Create("Me", Translation(0.0f, 0.0f, 0.0f));
        m_pEnemy = PhysicsTestEntity::Create("Enemy", Translation(0.0f, 0.0f, 30.0f));
        s_Fake = FakeCharacters();
        s_Fake.pCharacter = m_pMe;
        m_Camera.SetPosition(Vector(0.0f, 10.0f, -40.0f, 1.0f));
        m_Camera.SetOrientation(Vector(0.0f, 0.0f, 1.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f, 0.0f));
    }
    void TearDown() override
    {
        PhysicsTestEntity::Destroy(m_pMe);
        PhysicsTestEntity::Destroy(m_pEnemy);
        for (PhysicsTestEntity* pWall : m_Walls)
            PhysicsTestEntity::Destroy(pWall);
        CameraCharacter::SetQueries(m_pPreviousQueries);
        s_Fake = FakeCharacters();
        PhysicsWorldFixture::TearDown();
    }
    void Wall(float x, float y, float z, float hx, float hy, float hz)
    {
        m_Walls.push_back(PhysicsTestEntity::Create("Wall", Translation(x, y, z)));
        HavokWorldScopedWriteLock lock;
        hkpBoxShape*              pShape = new hkpBoxShape(hkVector4(hx, hy, hz));
        hkpRigidBodyCinfo         info;
        info.m_shape = pShape;
        info.m_mass = 0.0f;
        info.m_motionType = hkpMotion::MOTION_FIXED;
        info.m_position.set(x, y, z);
        info.m_collisionFilterInfo = hkpGroupFilter::calcFilterInfo(CollisionLayer_EnvironmentFixed);
        hkpRigidBody* pBody = new hkpRigidBody(info);
        pBody->addProperty(EntityHandleProperty, m_Walls.back()->m_pHandle);
        lock.GetWorld()->addEntity(pBody);
        pBody->removeReference();
        pShape->removeReference();
    }
    void Target() { s_Fake.pTarget = m_pEnemy->m_pHandle; }
    template <class Behavior> void Tick(Behavior& behavior, int ticks)
    {
        for (int i = 0; i < ticks; ++i)
            behavior.Tick(kViewTick);
    }
    Vector CameraPosition() const
    {
        Vector p;
        m_Camera.GetPosition(&p);
        return p;
    }

    Camera                          m_Camera;
    PhysicsTestEntity*              m_pMe = nullptr;
    PhysicsTestEntity*              m_pEnemy = nullptr;
    std::vector<PhysicsTestEntity*> m_Walls;
    const CameraCharacterQueries*   m_pPreviousQueries = nullptr;
};
} // namespace

// The fight starts on the side of the fight the camera is on, held at the starting angle for the
// first 0.75 s.
TEST_F(FightAimClimbCameraTest, TheCombatPanStartsOnTheCamerasSideAndHolds)
{
    Target();
    float starts[2] = {0.0f, 0.0f};
    const float sides[2] = {-40.0f, 40.0f};
    for (int i = 0; i < 2; ++i)
    {
        CombatCamera combat;
        combat.Initialize(&m_Camera);
        combat.SetCharacterEntity(m_pMe->m_pHandle);
        m_Camera.SetPosition(Vector(sides[i], 10.0f, -20.0f, 1.0f));
        combat.SwitchOn(1, BlendType_None, 0.0f);
        starts[i] = combat.GetCurrentStartAngle();
        EXPECT_NEAR(Math::DegreesToRadians(15.0f), fabsf(starts[i]), 1e-5f);
        Tick(combat, 20);   // two thirds of a second
        EXPECT_NEAR(starts[i], combat.GetLastPanAngle(), 1e-4f) << "held through the first 0.75 s";
        combat.UnInitialize();
    }
    EXPECT_LT(starts[0] * starts[1], 0.0f) << "the two sides start on opposite angles";
}

// Without a targeted enemy the combat view stays where it is; an enemy far out of range for over
// 1.5 s is marked, and a close one clears the mark.
TEST_F(FightAimClimbCameraTest, TheCombatViewNeedsAnEnemyAndMarksOneOutOfRange)
{
    CombatCamera combat;
    combat.Initialize(&m_Camera);
    combat.SetCharacterEntity(m_pMe->m_pHandle);
    combat.SwitchOn(1, BlendType_None, 0.0f);
    const Vector before = CameraPosition();
    Tick(combat, 10);
    EXPECT_TRUE(CameraPosition().IsApproximatelyEqualTo(before, 1e-4f));

    Target();
    m_pEnemy->m_Matrix = Translation(0.0f, 0.0f, 200.0f);
    combat.SwitchOn(1, BlendType_None, 0.0f);
    Tick(combat, 30);
    EXPECT_NE(-1.0f, combat.GetLongRangeTime());
    m_pEnemy->m_Matrix = Translation(0.0f, 0.0f, 20.0f);
    Tick(combat, 2);
    EXPECT_EQ(-1.0f, combat.GetLongRangeTime());
    combat.UnInitialize();
}

// On a vertical wall (the character's up level) the combat camera goes to the wall place, out along
// the character's up; on the ground it stays near the ground.
TEST_F(FightAimClimbCameraTest, OnAWallTheCombatCameraSitsOutAlongTheCharactersUp)
{
    Target();
    Matrix onWall = Math::IdentityMatrix;
    onWall.Set(Vector(0.0f, 0.0f, 0.0f, 1.0f), Vector(0.0f, 1.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, -1.0f, 0.0f));
    m_pMe->m_Matrix = onWall;
    m_pEnemy->m_Matrix = Translation(0.0f, 30.0f, 0.0f);
    CombatCamera combat;
    combat.Initialize(&m_Camera);
    combat.SetCharacterEntity(m_pMe->m_pHandle);
    combat.SwitchOn(1, BlendType_None, 0.0f);
    Tick(combat, 150);
    Vector p = CameraPosition();
    EXPECT_LT(p.GetZ(), -40.0f) << "out along the character's up (-z)";
    combat.UnInitialize();
}

// The second fight view's pivot share: the midpoint when the enemy is near, next to the character
// when it is far, rising steeply between.
TEST_F(FightAimClimbCameraTest, TheSecondCombatPivotShareFollowsTheEnemysDistance)
{
    struct Case { float t; float share; float tolerance; };
    const Case kCases[] = {{0.0f, 0.0f, 1e-6f}, {0.1f, 0.60f, 0.02f}, {0.5f, 0.88f, 0.02f}, {1.0f, 0.99957f, 1e-3f}};
    for (const Case& c : kCases)
        EXPECT_NEAR(c.share, CombatCamera2::PivotShare(c.t), c.tolerance) << "t = " << c.t;
}

// Without an enemy the second fight view frames a point ahead of the character; a new character
// forgets the explicit enemy.
TEST_F(FightAimClimbCameraTest, TheSecondCombatViewLooksAheadWithoutAnEnemy)
{
    CombatCamera2 combat;
    combat.Initialize(&m_Camera);
    combat.SetCharacterEntity(m_pMe->m_pHandle);
    combat.SetEnemyEntity(m_pEnemy->m_pHandle);
    combat.SetCharacterEntity(m_pMe->m_pHandle);
    EXPECT_EQ(nullptr, combat.GetEnemyEntity());
    combat.SwitchOn(1, BlendType_None, 0.0f);
    Tick(combat, 90);
    Vector p = CameraPosition(), look;
    m_Camera.GetDirection(&look);
    EXPECT_LT(p.GetZ(), 0.0f) << "behind the character";
    EXPECT_GT(look.GetZ(), 0.5f) << "looking ahead of it";
    combat.UnInitialize();
}

// The aim's heading stops at the yaw limit and the integrated heading stops with it, so turning
// back answers at once; a wall between character and camera puts the camera 4 in front of it.
TEST_F(FightAimClimbCameraTest, TheAimStopsAtItsLimitsAndKeepsInFrontOfWalls)
{
    AimingCamera aiming;
    aiming.Initialize(&m_Camera);
    aiming.SetModelEntity(m_pMe->m_pHandle);
    aiming.SwitchOn(1, BlendType_None, 0.0f);
    EXPECT_NEAR(0.45f, aiming.GetEntryCircleRadius(), 1e-6f) << "no pointer: the corner's radius";
    aiming.SetLookValues(1.0f, 0.0f);
    Tick(aiming, 120);
    EXPECT_NEAR(-0.4f * Math::PI, aiming.GetHeading(), 1e-4f);
    aiming.SetLookValues(-1.0f, 0.0f);
    Tick(aiming, 1);
    EXPECT_GT(aiming.GetHeading(), -0.4f * Math::PI);

    AimingCamera blocked;
    blocked.Initialize(&m_Camera);
    blocked.SetModelEntity(m_pMe->m_pHandle);
    Wall(0.0f, 0.0f, -10.0f, 50.0f, 50.0f, 1.0f);
    blocked.SwitchOn(1, BlendType_None, 0.0f);
    Tick(blocked, 1);
    EXPECT_NEAR(-9.0f + 4.0f, blocked.GetCurrentTargetPosition().GetZ(), 0.1f);
    aiming.UnInitialize();
    blocked.UnInitialize();
}

// The climb camera round a still post 200 high: at its bottom the follow distance takes the bottom
// factor, from |DesiredVerticalOffset| up it is plain, and the camera never goes under the lowest
// height above the bottom.
TEST_F(FightAimClimbCameraTest, TheClimbCameraKeepsItsDistanceAndHeightRoundThePost)
{
    FakeClimbObject* pPost = new FakeClimbObject;
    EntityHandle*    pPostHandle = SceneAsset::AddEntity(pPost);
    ClimbCamera      climb;
    climb.Initialize(&m_Camera);
    climb.SetCharacterEntity(m_pMe->m_pHandle);
    climb.SetClimbObject(pPostHandle);
    const Vector up(-1.0f, 0.0f, 0.0f, 0.0f);   // on the post's -x face
    struct Case { float height; float distance; float cameraHeight; };
    // Defaults: follow 40, bottom factor 4, offset -10, lowest 10 above the bottom at -100.
    const Case kCases[] = {{-100.0f, 160.0f, -90.0f}, {-95.0f, 100.0f, -90.0f}, {-50.0f, 40.0f, -60.0f},
                           {-130.0f, 160.0f, -90.0f}};
    for (const Case& c : kCases)
    {
        Vector at = climb.CalculatePosition(Vector(-10.0f, c.height, 0.0f, 1.0f), up, kViewTick);
        EXPECT_NEAR(-10.0f - c.distance, at.GetX(), 0.01f) << "height " << c.height;
        EXPECT_NEAR(c.cameraHeight, at.GetY(), 0.01f) << "height " << c.height;
    }
    climb.UnInitialize();
    SceneAsset::RemoveEntity(pPost);
    delete pPost;
}

// Without a climb object the camera waits one unit along its last direction from the character.
TEST_F(FightAimClimbCameraTest, WithoutAClimbObjectTheClimbCameraWaitsBesideTheCharacter)
{
    ClimbCamera climb;
    climb.Initialize(&m_Camera);
    climb.SetCharacterEntity(m_pMe->m_pHandle);
    climb.SwitchOn(1, BlendType_None, 0.0f);
    Vector alone = climb.CalculatePosition(Vector(5.0f, 0.0f, 0.0f, 1.0f), Vector(0.0f, 1.0f, 0.0f, 0.0f), kViewTick);
    EXPECT_NEAR(5.0f, alone.GetX(), 1e-4f);
    EXPECT_NEAR(1.0f, alone.GetZ(), 1e-4f);
    climb.UnInitialize();
}
