// The free camera in a physics world with a wall across its way: what its inputs do to the view,
// with the tunings used when none is current and with a tuning entity that is.
#include "Engine/Cameras/Camera.h"
#include "Engine/Cameras/FlyCamera.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Physics/CollisionLayer.h"
#include "Engine/Data/Registry.h"
#include "Engine/Data/RegistryHandle.h"
#include "Engine/UI/UILabelEntity.h"
#include "Tests/Engine/UI/IconTestSupport.h"
#include "Tests/Engine/Physics/PhysicsTestSupport.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

namespace
{
const float kFlyTick = 1.0f / 30.0f;

// The camera at (0, 10, -40) looking along +z, a wall 100 across at z = 100, the fly camera on.
class FlyCameraTest : public physicstest::PhysicsWorldFixture
{
protected:
    void SetUp() override
    {
        PhysicsWorldFixture::SetUp();
        physicstest::AddWorldBox(hkVector4(0.0f, 10.0f, 100.0f), 50.0f, hkpMotion::MOTION_FIXED,
                                 CollisionLayer_EnvironmentFixed, nullptr);
        Place(Vector(0.0f, 0.0f, 1.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f, 0.0f));
        m_Fly.Initialize(&m_Camera);
        // The test plays the key maps: nothing reads the remote over what it sets.
        m_Fly.IgnoreInputs(1);
        m_Fly.SwitchOn(1, BlendType_None, 0.0f);
    }
    void TearDown() override
    {
        m_Fly.UnInitialize();
        if (m_pTuning != nullptr)
        {
            m_pTuning->UnInitialize();
            SceneAsset::RemoveEntity(m_pTuning);
            delete m_pTuning;
        }
        PhysicsWorldFixture::TearDown();
    }
    void Place(const Vector& look, const Vector& up)
    {
        m_Camera.SetPosition(Vector(0.0f, 10.0f, -40.0f, 1.0f));
        m_Camera.SetOrientation(look, up);
    }
    void Tick(float seconds)
    {
        for (int i = 0; i < (int)(seconds * 30.0f + 0.5f); ++i)
            m_Fly.Tick(kFlyTick);
    }
    Vector Position() const
    {
        Vector p;
        m_Camera.GetPosition(&p);
        return p;
    }
    Vector Direction() const
    {
        Vector d;
        m_Camera.GetDirection(&d);
        return d;
    }
    float Fov() const
    {
        float fov = 0.0f;
        m_Camera.GetFOV(&fov);
        return fov;
    }
    void UseTuning(const FlyCameraTuningEntityDesc& desc)
    {
        FlyCameraTuningEntityDesc own = desc;
        own.m_EntityID = EntityID::Create();
        m_pTuning = new FlyCameraTuningEntity;
        m_pTuning->Initialize(&own);
        m_Fly.SwitchTuningEntity(SceneAsset::AddEntity(m_pTuning));
    }

    Camera                 m_Camera;
    FlyCamera              m_Fly;
    FlyCameraTuningEntity* m_pTuning = nullptr;
};
} // namespace

// Full stick flies at the horizontal speed along the levelled view, straight through the wall (the
// free camera has no collision), and keeps its height; the raise action climbs at its own speed and
// wins over the lower one. Each case flies 2 s and settles 2 s more.
TEST_F(FlyCameraTest, TheStickFliesAtItsSpeedThroughWallsAndTheActionsClimb)
{
    const struct
    {
        const char* pWhat;
        float       x, z;
        int         up, down;
        Vector      moved;
    } kCases[] = {
        {"forward", 0.0f, 1.0f, 0, 0, Vector(0.0f, 0.0f, 400.0f)},
        {"half back", 0.0f, -0.5f, 0, 0, Vector(0.0f, 0.0f, -200.0f)},
        {"sideways", 1.0f, 0.0f, 0, 0, Vector(400.0f, 0.0f, 0.0f)},
        {"raise", 0.0f, 0.0f, 1, 0, Vector(0.0f, 400.0f, 0.0f)},
        {"lower", 0.0f, 0.0f, 0, 1, Vector(0.0f, -400.0f, 0.0f)},
        {"raise and lower", 0.0f, 0.0f, 1, 1, Vector(0.0f, 400.0f, 0.0f)},
    };
    for (const auto& c : kCases)
    {
        Place(Vector(0.0f, 0.0f, 1.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f, 0.0f));
        m_Fly.SwitchOn(1, BlendType_None, 0.0f);
        const Vector start = Position();
        m_Fly.SetInputs(c.x, c.z, 0.0f, 0.0f);
        m_Fly.SetActions(c.up, c.down, 0, 0);
        Tick(2.0f);
        m_Fly.SetInputs(0.0f, 0.0f, 0.0f, 0.0f);
        m_Fly.SetActions(0, 0, 0, 0);
        Tick(2.0f);
        const Vector moved = Position() - start;
        EXPECT_NEAR(c.moved.GetX(), moved.GetX(), 0.5f) << c.pWhat;
        EXPECT_NEAR(c.moved.GetY(), moved.GetY(), 0.5f) << c.pWhat;
        EXPECT_NEAR(c.moved.GetZ(), moved.GetZ(), 0.5f) << c.pWhat;
        EXPECT_NEAR(1.0f, Direction().GetZ(), 1e-4f) << c.pWhat << ": moving never turns the view";
    }
}

// Switching on takes over the view as it stands: with no input the camera stays where it was,
// looking where it looked.
TEST_F(FlyCameraTest, SwitchingOnKeepsTheViewItFinds)
{
    const Vector kLooks[] = {Vector(0.6f, -0.3f, 0.74f, 0.0f), Vector(-0.5f, 0.5f, -0.7f, 0.0f),
                             Vector(0.0f, 0.0f, -1.0f, 0.0f)};
    for (const Vector& raw : kLooks)
    {
        Vector look, right, up;
        Math::Normalize(&look, raw);
        Math::CrossProduct(&right, Vector(0.0f, 1.0f, 0.0f, 0.0f), look);
        Math::Normalize(&right, right);
        Math::CrossProduct(&up, look, right);
        Place(look, up);
        m_Fly.SwitchOn(1, BlendType_None, 0.0f);
        m_Fly.SetInputs(0.0f, 0.0f, 0.0f, 0.0f);
        Tick(1.0f);
        EXPECT_TRUE(Position().IsApproximatelyEqualTo(Vector(0.0f, 10.0f, -40.0f, 1.0f), 1e-3f));
        EXPECT_TRUE(Direction().IsApproximatelyEqualTo(look, 1e-4f))
            << Direction().GetX() << ", " << Direction().GetY() << ", " << Direction().GetZ();
    }
}

// The look turns at the rate of the turn map (its two points equal by default: the lower rate), and
// pitch stops just short of straight up or down, the integrated pitch with it, so that the view
// never lies along world Y and turning back answers at once.
TEST_F(FlyCameraTest, TheLookTurnsAtItsRateAndPitchStopsShortOfThePoles)
{
    m_Fly.SetInputs(0.0f, 0.0f, -1.0f, 0.0f);
    Tick(1.0f);
    EXPECT_NEAR(0.75f, m_Fly.GetHeading(), 1e-3f);
    EXPECT_NEAR(0.75f, atan2f(Direction().GetX(), Direction().GetZ()), 1e-2f);
    EXPECT_NEAR(0.0f, Direction().GetY(), 1e-4f);

    const float kLimit = 0.499f * Math::PI;
    for (float sign : {1.0f, -1.0f})
    {
        m_Fly.SetInputs(0.0f, 0.0f, 0.0f, sign);
        Tick(10.0f);
        EXPECT_FLOAT_EQ(sign * kLimit, m_Fly.GetPitch());
        const float y = Direction().GetY();
        EXPECT_NEAR(-sign * sinf(kLimit), y, 1e-4f) << "pitch +1 looks down";
        EXPECT_LT(fabsf(y), 1.0f);
        Vector up;
        m_Camera.GetUp(&up);
        EXPECT_TRUE(isfinite(up.GetX()) && isfinite(up.GetY()) && isfinite(up.GetZ()));
        m_Fly.SetInputs(0.0f, 0.0f, 0.0f, -sign);
        Tick(kFlyTick);
        EXPECT_LT(fabsf(m_Fly.GetPitch()), kLimit) << "turning back leaves the limit on the next tick";
    }
}

// A camera looking straight down has no levelled view: the stick moves it along its up axis.
TEST_F(FlyCameraTest, LookingStraightDownTheStickMovesAlongTheUpAxis)
{
    Place(Vector(0.0f, -1.0f, 0.0f, 0.0f), Vector(1.0f, 0.0f, 0.0f, 0.0f));
    m_Fly.SwitchOn(1, BlendType_None, 0.0f);
    m_Fly.SetInputs(0.0f, 1.0f, 0.0f, 0.0f);
    m_Fly.Tick(kFlyTick);
    const Vector moved = Position() - Vector(0.0f, 10.0f, -40.0f, 1.0f);
    EXPECT_GT(moved.GetX(), 0.5f);
    EXPECT_NEAR(0.0f, moved.GetZ(), 1e-4f);
    EXPECT_NEAR(0.0f, moved.GetY(), 1e-4f);
    EXPECT_TRUE(isfinite(Direction().GetX()) && isfinite(Direction().GetZ()));
}

// Zoom runs at its rate between the two limits; the start's 90 degrees is taken into them at once.
TEST_F(FlyCameraTest, ZoomRunsAtItsRateBetweenItsLimits)
{
    const struct
    {
        int   in, out;
        float seconds, degrees;
    } kSteps[] = {{0, 0, 0.1f, 80.0f}, {1, 0, 1.0f, 60.0f}, {1, 0, 5.0f, 40.0f}, {0, 1, 0.5f, 50.0f},
                  {1, 1, 0.5f, 40.0f}, {0, 1, 10.0f, 80.0f}};
    for (const auto& s : kSteps)
    {
        m_Fly.SetActions(0, 0, s.in, s.out);
        Tick(s.seconds);
        EXPECT_NEAR(s.degrees, Math::RadiansToDegrees(Fov()), 0.05f) << s.in << s.out << " " << s.seconds;
    }
}

// A current tuning entity sets the speeds, the turn map (its points compared with the field of view
// in radians as they stand) and whether the stick moves the camera at all.
TEST_F(FlyCameraTest, ACurrentTuningSetsTheSpeedsTheTurnMapAndTheStick)
{
    const struct
    {
        const char* pWhat;
        int         handleTranslation;
        float       panSpeed, minRotationFOV, maxRotationFOV, minRate, maxRate;
        float       forward, heading;   // after 1 s of full stick and full turn, settled
    } kCases[] = {
        {"slow", 1, 50.0f, 60.0f, 60.0f, 0.75f, 4.63f, 50.0f, 0.75f},
        {"no stick", 0, 200.0f, 60.0f, 60.0f, 0.75f, 4.63f, 0.0f, 0.75f},
        // 80 degrees is 1.396 radians: two thirds of the way from 0.5 to 1.844.
        {"turn map", 1, 200.0f, 0.5f, 1.844f, 1.0f, 4.0f, 200.0f, 3.0f},
    };
    for (const auto& c : kCases)
    {
        FlyCameraTuningEntityDesc desc;
        desc.m_HandleTranslation = c.handleTranslation;
        desc.m_MaxPanSpeedXZ = c.panSpeed;
        desc.m_MinRotationFOV = c.minRotationFOV;
        desc.m_MaxRotationFOV = c.maxRotationFOV;
        desc.m_MinRotationRate = c.minRate;
        desc.m_MaxRotationRate = c.maxRate;
        if (m_pTuning != nullptr)
        {
            m_pTuning->UnInitialize();
            SceneAsset::RemoveEntity(m_pTuning);
            delete m_pTuning;
        }
        UseTuning(desc);
        Place(Vector(0.0f, 0.0f, 1.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f, 0.0f));
        m_Fly.SwitchOn(1, BlendType_None, 0.0f);
        m_Fly.SetInputs(0.0f, 0.0f, 0.0f, 0.0f);
        m_Fly.Tick(kFlyTick);   // the field of view comes into its limits first
        m_Fly.SetInputs(0.0f, 1.0f, 0.0f, 0.0f);
        Tick(1.0f);
        m_Fly.SetInputs(0.0f, 0.0f, -1.0f, 0.0f);
        Tick(1.0f);
        m_Fly.SetInputs(0.0f, 0.0f, 0.0f, 0.0f);
        Tick(2.0f);
        const Vector moved = Position() - Vector(0.0f, 10.0f, -40.0f, 1.0f);
        EXPECT_NEAR(c.forward, sqrtf(moved.GetX() * moved.GetX() + moved.GetZ() * moved.GetZ()), 0.5f) << c.pWhat;
        EXPECT_NEAR(c.heading, m_Fly.GetHeading(), 0.01f) << c.pWhat;
    }
}

// With no remote attached the camera is not read from the key maps: what the inputs held goes on
// moving it, and the reticle is made only where the console font is known.
TEST_F(FlyCameraTest, WithNoRemoteAttachedTheInputsKeepWhatTheyHeld)
{
    m_Fly.IgnoreInputs(0);
    m_Fly.SetInputs(0.0f, 1.0f, 0.0f, 0.0f);
    const Vector before = Position();
    Tick(1.0f);
    EXPECT_GT(Position().GetZ() - before.GetZ(), 100.0f);
    EXPECT_EQ(nullptr, m_Fly.GetReticleLabel());
}

// Where the console font is known the camera makes its reticle, an "o" label, shown while the setting
// "ShowInfo" is on; turned off or on at run time, the label follows within one tick, and it goes with
// the camera.
TEST_F(FlyCameraTest, TheReticleFollowsTheShowInfoSettingWithinATick)
{
    IconTesting::FontDatabase fonts("ReticleFont");
    RegistryHandle*           pShowInfo = Registry::Instance()->GetHandle("Debug", "ShowInfo", 1);
    ASSERT_NE(nullptr, pShowInfo);
    bool kept = true;
    pShowInfo->GetValue(&kept);
    pShowInfo->SetValue(false);
    FlyCamera fly;
    fly.IgnoreInputs(1);
    ASSERT_EQ(1, fly.Initialize(&m_Camera));
    ASSERT_NE(nullptr, fly.GetReticleLabel());
    UILabelEntity* pLabel = static_cast<UILabelEntity*>(fly.GetReticleLabel()->GetEntity());
    ASSERT_NE(nullptr, pLabel);
    // One character: the test font has no "o" and shows its blank.
    EXPECT_EQ(1u, strlen(pLabel->GetTextIcon()->GetText()));
    EXPECT_EQ(0, pLabel->IsEnabled()) << "made hidden while the setting is off";
    const struct
    {
        bool on;
        int  shown;
    } kSteps[] = {{true, 1}, {true, 1}, {false, 0}, {true, 1}};
    for (const auto& step : kSteps)
    {
        pShowInfo->SetValue(step.on);
        fly.Tick(kFlyTick);
        EXPECT_EQ(step.shown, pLabel->IsEnabled()) << step.on;
        EXPECT_EQ(step.shown, fly.IsReticleShown()) << step.on;
    }
    fly.UnInitialize();
    EXPECT_EQ(nullptr, fly.GetReticleLabel());
    pShowInfo->SetValue(kept);
}

// A console font setting left naming a font the database does not hold (another package's, or one
// not loaded yet) is no fault: the camera is made without an assert, with a reticle whose font binds
// once it comes, and it still toggles and flies.
TEST_F(FlyCameraTest, AConsoleFontTheDatabaseLacksMakesTheCameraWithoutAnAssert)
{
    IconTesting::FontDatabase fonts("ReticleFont");
    fonts.m_pFontSetting->SetValue("Mono");
    RegistryHandle* pShowInfo = Registry::Instance()->GetHandle("Debug", "ShowInfo", 1);
    ASSERT_NE(nullptr, pShowInfo);
    bool kept = true;
    pShowInfo->GetValue(&kept);
    pShowInfo->SetValue(true);
    FlyCamera fly;
    fly.IgnoreInputs(1);
    ASSERT_EQ(1, fly.Initialize(&m_Camera));
    ASSERT_NE(nullptr, fly.GetReticleLabel());
    fly.SwitchOn(1, BlendType_None, 0.0f);
    fly.SetInputs(0.0f, 1.0f, 0.0f, 0.0f);
    const Vector before = Position();
    for (int i = 0; i < 30; ++i)
        fly.Tick(kFlyTick);
    EXPECT_EQ(1, fly.IsReticleShown());
    EXPECT_GT(Position().GetZ() - before.GetZ(), 100.0f);
    pShowInfo->SetValue(false);
    fly.Tick(kFlyTick);
    EXPECT_EQ(0, fly.IsReticleShown());
    fly.UnInitialize();
    EXPECT_EQ(nullptr, fly.GetReticleLabel());
    pShowInfo->SetValue(kept);
}
