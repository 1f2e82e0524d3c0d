#include "Engine/Cameras/Camera.h"
#include "Engine/Cameras/CameraBehavior.h"
#include "Engine/Cameras/CameraModifier.h"
#include "Engine/Math/VXMath.h"

#include <gtest/gtest.h>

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
