#include "Engine/Cameras/Camera.h"
#include "Engine/Cameras/CameraBehavior.h"
#include "Engine/Cameras/CameraModifier.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Physics/CollisionLayer.h"
#include "Engine/Physics/HavokWorldScopedWriteLock.h"
#include "Host/Havok/Collide/GroupFilter.h"
#include "Host/Havok/Collide/Shape.h"
#include "Host/Havok/Dynamics/RigidBody.h"
#include "Host/Havok/Dynamics/World.h"
#include "Tests/Engine/Physics/PhysicsTestSupport.h"

#include <gtest/gtest.h>

#include <math.h>
#include <vector>

namespace
{
// Places the camera at x = 100 looking along +x with a 60-degree view, then runs the base tick.
class PlacingBehavior : public CameraBehavior
{
public:
    void Tick(float deltaSeconds) override
    {
        m_pCamera->SetPosition(Vector(100.0f, 0.0f, 0.0f));
        m_pCamera->SetOrientation(Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f));
        m_pCamera->SetFOV(Math::DegreesToRadians(60.0f));
        CameraBehavior::Tick(deltaSeconds);
    }
};

// Moves the camera up by 10 and notes its turn.
class LiftModifier : public CameraModifier
{
public:
    explicit LiftModifier(std::vector<int>* pOrder, int id) : m_pOrder(pOrder), m_Id(id) {}
    void Update(float, Camera* pCamera) override
    {
        Vector position;
        pCamera->GetPosition(&position);
        pCamera->SetPosition(Vector(position.GetX(), position.GetY() + 10.0f, position.GetZ()));
        m_pOrder->push_back(m_Id);
    }
    void Stop() override {}

    std::vector<int>* m_pOrder;
    int               m_Id;
};

float X(const Camera& camera)
{
    Vector position;
    camera.GetPosition(&position);
    return position.GetX();
}
} // namespace

TEST(CameraBehaviorTest, TheSwitchBlendRunsFromTheSnapshotAtItsOwnPace)
{
    const float kTick = 1.0f / 30.0f;
    struct Case
    {
        CameraBlendType type;
        float           rate;
        int             ticks;
        float           tick;
        float           factor;   // expected blend factor after the ticks
        const char*     what;
    } kCases[] = {
        {BlendType_None, 0.3f, 1, kTick, 1.0f, "no blend shows the new view at once"},
        {BlendType_Linear, 2.0f, 1, 0.25f, 0.5f, "linear at 2 a second is half way after a quarter second"},
        {BlendType_Linear, 0.0f, 10, kTick, 0.0f, "linear at rate 0 stays on the snapshot"},
        {BlendType_Filtered, 0.3f, 1, kTick, 1.0f / 9.0f, "filtered over 0.3 s moves a ninth in the first tick"},
        {NumBlendTypes, 0.3f, 1, kTick, 1.0f, "the count blends like none"},
    };
    for (const Case& c : kCases)
    {
        Camera camera;   // at the origin looking along +z, 90 degrees
        PlacingBehavior behavior;
        ASSERT_EQ(1, behavior.Initialize(&camera));
        EXPECT_EQ(1, behavior.SwitchOn(1, c.type, c.rate));
        for (int i = 0; i < c.ticks; ++i)
            behavior.Tick(c.tick);
        EXPECT_NEAR(c.factor, behavior.GetLastBlendAmount(), 1e-5f) << c.what;
        EXPECT_NEAR(100.0f * c.factor, X(camera), 1e-3f) << c.what;
        float fov = 0.0f;
        camera.GetFOV(&fov);
        EXPECT_NEAR(Math::DegreesToRadians(90.0f - 30.0f * c.factor), fov, 1e-4f) << c.what;
        Matrix last;
        behavior.GetLastCalculatedCamera(&last);
        EXPECT_EQ(camera.GetWorldMatrix(), last) << c.what;
    }
}

TEST(CameraBehaviorTest, AFilteredBlendEndsOnceItIsAllButThere)
{
    Camera          camera;
    PlacingBehavior behavior;
    behavior.Initialize(&camera);
    behavior.SwitchOn(1, BlendType_Filtered, 0.3f);
    int ticks = 0;
    while (behavior.GetLastBlendAmount() < 1.0f && ticks < 1000)
    {
        behavior.Tick(1.0f / 30.0f);
        ++ticks;
    }
    EXPECT_LT(ticks, 1000);
    EXPECT_FLOAT_EQ(100.0f, X(camera));
    // Done: the next tick is the behaviour's own view, unblended.
    behavior.Tick(1.0f / 30.0f);
    EXPECT_EQ(1.0f, behavior.GetLastBlendAmount());
}

TEST(CameraBehaviorTest, ModifiersRunInOrderBeforeTheBlendAndAreListedOnce)
{
    std::vector<int> order;
    LiftModifier     first(&order, 1), second(&order, 2), absent(&order, 3);
    Camera           camera;
    PlacingBehavior  behavior;
    behavior.Initialize(&camera);
    behavior.AddModifier(&first);
    behavior.AddModifier(&second);
    behavior.AddModifier(&first);
    behavior.RemoveModifier(&absent);
    EXPECT_EQ(2, behavior.GetNumModifiers());

    behavior.SwitchOn(1, BlendType_Linear, 2.0f);
    behavior.Tick(0.25f);
    EXPECT_EQ((std::vector<int>{1, 2}), order);
    // The lift of 20 is mixed in with the factor like the rest of the view.
    Vector position;
    camera.GetPosition(&position);
    EXPECT_NEAR(10.0f, position.GetY(), 1e-4f);

    behavior.RemoveModifier(&first);
    order.clear();
    behavior.Tick(0.25f);
    EXPECT_EQ((std::vector<int>{2}), order);
}

TEST(CameraBehaviorTest, WithoutACameraNothingIsReadOrWritten)
{
    PlacingBehavior behavior;
    EXPECT_EQ(0, behavior.Initialize(nullptr));
    float  fov = 7.0f;
    Matrix m = Math::IdentityMatrix;
    behavior.GetCameraParameters(&fov, &m);
    EXPECT_EQ(7.0f, fov);
    EXPECT_EQ(1, behavior.SwitchOn(1, BlendType_Filtered, 0.0f));
}

TEST(CameraBehaviorTest, AWarpCarriesTheBlendSourceWithThePlayer)
{
    Camera          camera;
    PlacingBehavior behavior;
    behavior.Initialize(&camera);
    behavior.SwitchOn(1, BlendType_Linear, 2.0f);
    Matrix from = Math::IdentityMatrix, to = Math::IdentityMatrix;
    to.SetTranslation(Vector(0.0f, 0.0f, 50.0f));
    behavior.WarpCamera(from, to);
    behavior.Tick(0.25f);
    Vector position;
    camera.GetPosition(&position);
    // Half way from the moved snapshot (0, 0, 50) to the behaviour's view (100, 0, 0).
    EXPECT_NEAR(50.0f, position.GetX(), 1e-3f);
    EXPECT_NEAR(25.0f, position.GetZ(), 1e-3f);
}

namespace
{
// Places the camera at a given view that keeps a given entity in sight, as the behaviours that
// follow a character do.
class ViewBehavior : public CameraBehavior
{
public:
    void Tick(float deltaSeconds) override
    {
        m_pCamera->SetPosition(m_Own);
        m_pCamera->SetOrientation(Vector(0.0f, 0.0f, 1.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f, 0.0f));
        CameraBehavior::Tick(deltaSeconds);
    }
    EntityHandle* GetFocalEntity() override { return m_pFocal; }

    Vector        m_Own = Vector(0.0f, 0.0f, 0.0f, 1.0f);
    EntityHandle* m_pFocal = nullptr;
};

// A fixed block like the level's overhang: x 0..200, y 100..200, z -100..100.
class CameraBlendGeometryTest : public physicstest::PhysicsWorldFixture
{
protected:
    void TearDown() override
    {
        for (physicstest::PhysicsTestEntity* pEntity : m_Entities)
            physicstest::PhysicsTestEntity::Destroy(pEntity);
        physicstest::PhysicsWorldFixture::TearDown();
    }
    void Block(float z)
    {
        m_Entities.push_back(physicstest::PhysicsTestEntity::Create("Overhang", physicstest::Translation(100.0f, 150.0f, z)));
        HavokWorldScopedWriteLock lock;
        hkpBoxShape*              pShape = new hkpBoxShape(hkVector4(100.0f, 50.0f, 100.0f));
        hkpRigidBodyCinfo         info;
        info.m_shape = pShape;
        info.m_mass = 0.0f;
        info.m_motionType = hkpMotion::MOTION_FIXED;
        info.m_position.set(100.0f, 150.0f, z);
        info.m_collisionFilterInfo = hkpGroupFilter::calcFilterInfo(CollisionLayer_EnvironmentFixed);
        hkpRigidBody* pBody = new hkpRigidBody(info);
        pBody->addProperty(EntityHandleProperty, m_Entities.back()->m_pHandle);
        lock.GetWorld()->addEntity(pBody);
        pBody->removeReference();
        pShape->removeReference();
    }
    EntityHandle* Focal(float x, float y)
    {
        m_Entities.push_back(physicstest::PhysicsTestEntity::Create("Climber", physicstest::Translation(x, y, 0.0f)));
        return m_Entities.back()->m_pHandle;
    }

    std::vector<physicstest::PhysicsTestEntity*> m_Entities;
};

// How far p lies outside the block at z (0 inside it).
float OutsideBlock(const Vector& p, float z)
{
    float dx = fmaxf(fabsf(p.GetX() - 100.0f) - 100.0f, 0.0f);
    float dy = fmaxf(fabsf(p.GetY() - 150.0f) - 50.0f, 0.0f);
    float dz = fmaxf(fabsf(p.GetZ() - z) - 100.0f, 0.0f);
    return sqrtf(dx * dx + dy * dy + dz * dz);
}
} // namespace

// From a view under the block to one beside it the straight way runs through the block's corner
// (its middle is 30 units inside). The blended view stays clear of it by the blend's sphere on every
// tick, and the blend still ends on the behaviour's own view. Swept from a focal entity that sees
// both views, the view slides along the block's faces round the corner without a jump; without such
// an entity the sweep starts from the behaviour's own view.
TEST_F(CameraBlendGeometryTest, ABlendedViewGoesRoundASolidBetweenTheTwoViews)
{
    const float kTick = 1.0f / 30.0f;
    const Vector kOld(90.0f, 40.0f, 0.0f, 1.0f), kOwn(-30.0f, 220.0f, 0.0f, 1.0f);
    struct Case
    {
        float       blockZ;
        int         focal;      // 0 none, 1 one that sees both views, 2 one the block hides the own view
                                // from, 3 one whose middle lies inside the block
        int         straight;   // the path is the straight blend
        int         smooth;     // no jump: no tick moves further than four straight blend steps
        const char* what;
    } kCases[] = {
        {0.0f, 1, 0, 1, "a focal entity seeing both views: round the corner"},
        {0.0f, 0, 0, 0, "no focal entity: swept from the own view"},
        {0.0f, 2, 0, 0, "the focal entity does not see the own view: swept from the own view"},
        {0.0f, 3, 0, 0, "the focal entity's middle is in the block: swept from the own view"},
        {1000.0f, 1, 1, 1, "nothing in the way: the straight blend"},
    };
    for (const Case& c : kCases)
    {
        Block(c.blockZ);
        Camera       camera;
        ViewBehavior behavior;
        ASSERT_EQ(1, behavior.Initialize(&camera));
        behavior.m_Own = kOwn;
        const float kFocals[][2] = {{0.0f, 0.0f}, {-30.0f, 40.0f}, {90.0f, 0.0f}, {50.0f, 120.0f}};
        behavior.m_pFocal = c.focal > 0 ? Focal(kFocals[c.focal][0], kFocals[c.focal][1]) : nullptr;
        camera.SetPosition(kOld);
        behavior.SwitchOn(1, BlendType_Linear, 1.0f);
        const float straightStep = Math::Magnitude(kOwn - kOld) * kTick;
        Vector      last = kOld;
        float       nearest = 1e9f, longest = 0.0f;
        for (int i = 1; i <= 31; ++i)
        {
            behavior.Tick(kTick);
            Vector at;
            camera.GetPosition(&at);
            nearest = fminf(nearest, OutsideBlock(at, c.blockZ));
            longest = fmaxf(longest, Math::Magnitude(at - last));
            last = at;
            if (c.straight && i < 30)
            {
                Vector expected = kOld + (kOwn - kOld) * (kTick * i);
                EXPECT_NEAR(0.0f, Math::Magnitude(at - expected), 1e-2f) << c.what << ", tick " << i;
            }
        }
        EXPECT_GE(nearest, CameraBehavior::GetBlendClearance() - 0.05f) << c.what;
        EXPECT_GE(behavior.GetLastBlendAmount(), 1.0f) << c.what;
        EXPECT_NEAR(0.0f, Math::Magnitude(last - kOwn), 1e-3f) << c.what;
        if (c.smooth)
            EXPECT_LE(longest, 4.0f * straightStep) << c.what;
        behavior.UnInitialize();
        TearDown();
        m_Entities.clear();
        SetUp();
    }
}
