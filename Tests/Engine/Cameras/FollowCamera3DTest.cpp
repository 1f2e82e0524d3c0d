#include "Engine/Cameras/Camera.h"
#include "Engine/Cameras/FollowCamera3D.h"
#include "Engine/Core/Core.h"
#include "Engine/Input/InputManager.h"
#include "Engine/Input/KeyMappings.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Physics/CollisionLayer.h"
#include "Engine/Physics/HavokWorldScopedWriteLock.h"
#include "Host/Havok/Collide/GroupFilter.h"
#include "Host/Havok/Collide/Shape.h"
#include "Host/Havok/Dynamics/RigidBody.h"
#include "Host/Havok/Dynamics/World.h"
#include "Host/WiiSDK/DVDHost.h"
#include "Host/WiiSDK/KPADHost.h"
#include "Host/WiiSDK/WPADHost.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Input/InputClock.h"
#include "Tests/Engine/Physics/PhysicsTestSupport.h"

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

using namespace physicstest;

namespace
{
const float kFollowTick = 1.0f / 30.0f;

// A follow camera behind an entity standing at the origin looking along +z, in a world of walls.
class FollowCamera3DTest : public PhysicsWorldFixture
{
protected:
    void SetUp() override
    {
        PhysicsWorldFixture::SetUp();
        m_pFocus = PhysicsTestEntity::Create("Focus", Translation(0.0f, 0.0f, 0.0f));
        m_Follow.Initialize(&m_Camera);
        m_Follow.SetModelEntity(m_pFocus->m_pHandle);
        m_Follow.SwitchOn(1, BlendType_None, 0.0f);
    }
    void TearDown() override
    {
        m_Follow.UnInitialize();
        PhysicsTestEntity::Destroy(m_pFocus);
        for (PhysicsTestEntity* pWall : m_Walls)
            PhysicsTestEntity::Destroy(pWall);
        PhysicsWorldFixture::TearDown();
    }
    // A fixed box of level geometry.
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
    void Tick(int ticks)
    {
        for (int i = 0; i < ticks; ++i)
            m_Follow.Tick(kFollowTick);
    }
    Vector CameraPosition() const
    {
        Vector p;
        m_Camera.GetPosition(&p);
        return p;
    }
    Vector BasePosition() const
    {
        Vector p;
        m_Follow.GetCurrentBaseMatrix().GetTranslation(&p);
        return p;
    }

    Camera                          m_Camera;
    FollowCamera3D                  m_Follow;
    PhysicsTestEntity*              m_pFocus = nullptr;
    std::vector<PhysicsTestEntity*> m_Walls;
};
} // namespace

// In the open the camera settles at the built-in offset behind the entity and looks at its look point.
TEST_F(FollowCamera3DTest, InTheOpenTheCameraKeepsItsOffset)
{
    Tick(30);
    Vector p = CameraPosition();
    EXPECT_NEAR(0.0f, p.GetX(), 0.01f);
    EXPECT_NEAR(10.0f, p.GetY(), 0.01f);
    EXPECT_NEAR(-26.0f, p.GetZ(), 0.01f);
    EXPECT_EQ(FollowCamera3D::State_Roam, m_Follow.GetState());
    Vector look;
    m_Camera.GetDirection(&look);
    EXPECT_GT(look.GetZ(), 0.9f);
    EXPECT_LT(look.GetY(), 0.0f);
}

// A wall across the view behind the entity: the camera goes to a candidate with a clear line to it,
// on the entity's side of the wall.
TEST_F(FollowCamera3DTest, AWallBehindSendsTheCameraToAClearCandidate)
{
    Wall(0.0f, 0.0f, -15.0f, 6.0f, 60.0f, 1.0f);
    Tick(60);
    Vector p = CameraPosition();
    EXPECT_EQ(0, m_Follow.HasCollision(Vector(0.0f, 0.0f, 0.0f, 1.0f), p)) << p.GetX() << " " << p.GetZ();
    EXPECT_GT(p.GetZ(), -14.0f);
}

// Walls all around leave no clear candidate: the plain offset is taken, the camera is pushed out of
// the wall it lands in and its picture stays valid.
TEST_F(FollowCamera3DTest, WithEveryCandidateBlockedThePlainOffsetIsUsed)
{
    Wall(0.0f, 0.0f, -8.0f, 60.0f, 60.0f, 1.0f);
    Wall(0.0f, 0.0f, 8.0f, 60.0f, 60.0f, 1.0f);
    Wall(-8.0f, 0.0f, 0.0f, 1.0f, 60.0f, 60.0f);
    Wall(8.0f, 0.0f, 0.0f, 1.0f, 60.0f, 60.0f);
    Wall(0.0f, 8.0f, 0.0f, 60.0f, 1.0f, 60.0f);
    Matrix points[8];
    m_Follow.CalculatePoints(&m_Follow.GetLastStateDesc(), points, 8);
    Matrix chosen;
    FollowCamera3D::StateDesc desc = m_Follow.GetLastStateDesc();
    m_Follow.CalculateCollision(&chosen, &desc);
    EXPECT_TRUE(chosen == points[0]);
    Tick(10);
    Vector p = CameraPosition();
    EXPECT_TRUE(p.GetX() == p.GetX() && p.GetY() == p.GetY() && p.GetZ() == p.GetZ());
}

// The base trails the entity inside a box of one unit: a jump far ahead is leashed to MaxDeadSpace
// past that box, and the next tick, closer than MinDeadSpace, snaps onto it.
TEST_F(FollowCamera3DTest, TheLeashPullsTheBaseAndTheSnapTakesItHome)
{
    Tick(5);
    m_pFocus->m_Matrix = Translation(0.0f, 0.0f, 50.0f);
    Tick(1);
    EXPECT_NEAR(2.5f, Math::Magnitude(BasePosition() - Vector(0.0f, 0.0f, 50.0f, 1.0f)), 0.01f);
    Tick(1);
    EXPECT_NEAR(1.0f, Math::Magnitude(BasePosition() - Vector(0.0f, 0.0f, 50.0f, 1.0f)), 0.01f);
}

// A camera move shorter than the continuous-collision threshold leaves the camera where it was; a
// move into a wall stops a sphere radius short of it.
TEST_F(FollowCamera3DTest, ContinuousCollisionStepsStopAtWalls)
{
    Wall(0.0f, 0.0f, 20.0f, 50.0f, 50.0f, 1.0f);
    Vector start(0.0f, 0.0f, 0.0f, 1.0f), out;
    EXPECT_EQ(0, m_Follow.RunContinuousCollision(&out, start, Vector(0.001f, 0.0f, 0.0f, 1.0f)));
    EXPECT_FLOAT_EQ(0.0f, out.GetX());
    EXPECT_EQ(1, m_Follow.RunContinuousCollision(&out, start, Vector(0.0f, 0.0f, 30.0f, 1.0f)));
    EXPECT_NEAR(14.0f, out.GetZ(), 0.2f) << "the wall's face at 19, minus the radius 5";
}

namespace
{
// The same camera with a live remote and nunchuk bound by the engine's binding file, so the
// camera-correct action reaches it as it does in the game.
class FollowCamera3DCorrectTest : public FollowCamera3DTest
{
protected:
    void SetUp() override
    {
        FollowCamera3DTest::SetUp();
        WPADHostReset();
        KPADHostReset();
        m_pInput = new InputManager;
        Core::SetInputManager(m_pInput);
        {
            AssertCapture earlier;
            m_pInput->Tick(0.0f);
        }
        DVDHostSetRoot(QM_DISC_DIR);
        ASSERT_EQ(1, KeyMappings::Instance()->LoadFromFile("KeyBind_Core.bxml"));
        DVDHostSetRoot(nullptr);
    }
    void TearDown() override
    {
        Core::SetInputManager(nullptr);
        delete m_pInput;
        WPADHostReset();
        KPADHostReset();
        FollowCamera3DTest::TearDown();
    }
    // One tick of the input and the camera with these remote buttons held (pressed when they were up).
    void Frame(uint32_t buttons)
    {
        KPADStatus sample;
        memset(&sample, 0, sizeof(sample));
        sample.hold = buttons;
        sample.trig = buttons & ~m_Held;
        sample.release = m_Held & ~buttons;
        sample.acc = {0.0f, -1.0f, 0.0f};
        sample.acc_value = 1.0f;
        m_Held = buttons;
        m_Clock.Advance(kFollowTick);
        KPADHostQueueRead(WPAD_CHAN0, &sample, 1);
        m_pInput->Tick(kFollowTick);
        m_Follow.Tick(kFollowTick);
    }

    InputClock    m_Clock{100.0f};
    InputManager* m_pInput = nullptr;
    uint32_t      m_Held = 0;
};
} // namespace

// The entity turns to +x where it stands: the base does not turn while it is in place, so the camera
// stays behind the old heading until the correct action swings it, within the correct time, behind
// the new one; then the camera roams again.
TEST_F(FollowCamera3DCorrectTest, TheCorrectActionRecentresBehindTheEntity)
{
    for (int i = 0; i < 30; ++i)
        Frame(0);
    Matrix turned(Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f));
    turned.SetTranslation(Vector(0.0f, 0.0f, 0.0f, 1.0f));
    m_pFocus->m_Matrix = turned;
    for (int i = 0; i < 30; ++i)
        Frame(0);
    Vector before = CameraPosition();
    EXPECT_NEAR(-26.0f, before.GetZ(), 0.5f);
    EXPECT_NEAR(0.0f, before.GetX(), 0.5f);
    EXPECT_EQ(FollowCamera3D::State_Roam, m_Follow.GetState());

    Frame(KPAD_BUTTON_C);
    EXPECT_EQ(FollowCamera3D::State_Transition, m_Follow.GetState());
    for (int i = 0; i < 15; ++i)
        Frame(0);
    Vector after = CameraPosition();
    EXPECT_NEAR(-26.0f, after.GetX(), 0.5f);
    EXPECT_NEAR(10.0f, after.GetY(), 0.5f);
    EXPECT_NEAR(0.0f, after.GetZ(), 0.5f);
    EXPECT_EQ(FollowCamera3D::State_Roam, m_Follow.GetState());
}

TEST(FollowCamera3DStaticsTest, TheLookFilterModifierFadesWithTheTurnAndTheDistance)
{
    const struct
    {
        Vector a, b;
        float  distance, expected;
    } kCases[] = {
        {Vector(0, 0, 1), Vector(0, 0, 1), 1.0f, 1.0f},      // the same look: full speed
        {Vector(0, 0, 1), Vector(1, 0, 0), 1.0f, 0.75f},     // a quarter turn
        {Vector(0, 0, 1), Vector(0, 0, -1), 1.0f, 0.0f},     // nearly opposite: no turn at all
        {Vector(0, 0, 1), Vector(0, 0, 1), 0.25f, 0.25f},    // near the desired place
        {Vector(0, 0, 1), Vector(0, 0, 1), 4.0f, 1.0f},      // far: clamped to 1
    };
    for (const auto& c : kCases)
    {
        EXPECT_FLOAT_EQ(c.expected, FollowCamera3D::CalculateLookFilterModifier(c.a, c.b, c.distance));
        EXPECT_FLOAT_EQ(c.expected, FollowCamera3D::CalculateLookFilterModifier(c.b, c.a, c.distance));
    }
}

