/*
 * Exercises the Perlin and screen shakes first on their own and then through the main camera
 * entity that holds them as modifiers. The first tests call Update on a shake with a bare camera,
 * which the shake displaces, and follow its decay, end and restart. The fixture then builds the
 * entity around a camera it owns, and its tests drive behaviour switches, ticks and pauses to see
 * which behaviour is current and whether shake time passes. The fly-cam test also changes a
 * setting and a pause state that outlive the fixture, so it restores both on exit.
 */
#include "Engine/Cameras/Camera.h"
#include "Engine/Cameras/CameraBehavior.h"
#include "Engine/Cameras/CameraBehaviorEntity.h"
#include "Engine/Cameras/CameraModifier.h"
#include "Engine/Cameras/PerlinCameraShake.h"
#include "Engine/Cameras/ScreenCameraShake.h"
#include "Engine/Data/RegistryBool.h"
#include "Engine/Entities/EntityTypeChannel.h"
#include "Engine/Entities/EntityID.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Math/VXMath.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <utility>
#include <vector>

namespace
{
// Returns 0 as soon as x, y or z of one of the four matrix rows is NaN or infinite, the trace that
// a division by a zero shake time would leave; w is not looked at.
int CameraIsFinite(const Camera& camera)
{
    const Matrix& m = camera.GetWorldMatrix();
    for (int r = 0; r < 4; ++r)
    {
        Vector row;
        m.GetRow((unsigned int)r, &row);
        if (!isfinite(row.GetX()) || !isfinite(row.GetY()) || !isfinite(row.GetZ()))
            return 0;
    }
    return 1;
}

Vector ShakePosition(const Camera& camera)
{
    Vector p;
    camera.GetPosition(&p);
    return p;
}
} // namespace

TEST(CameraShakeTest, TheDecayRunsFromOneToZeroAndAShakeOfNoLengthHasNone)
{
    const struct
    {
        // Halfway through, the decay is still 0.75, which is 1 - 0.5 * 0.5, so the fade is slow at
        // first and steep at the end. A time of 0 must give 0 without dividing by it.
        float timer, time, expected;
    } kCases[] = {{0.0f, 1.0f, 1.0f}, {0.5f, 1.0f, 0.75f}, {1.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {3.0f, 0.0f, 0.0f}};
    for (const auto& c : kCases)
        EXPECT_FLOAT_EQ(c.expected, CameraShakeDecay(c.timer, c.time)) << c.timer << "/" << c.time;
}

// Both shakes end on the tick after their timer reaches the time, with nothing left of the shake.
TEST(CameraShakeTest, BothShakesFadeOutAndStop)
{
    for (int kind = 0; kind < 2; ++kind)
    {
        Camera            camera;
        PerlinCameraShake perlin;
        ScreenCameraShake screen;
        CameraModifier*   pShake = kind == 0 ? static_cast<CameraModifier*>(&perlin) : &screen;
        if (kind == 0)
            perlin.Shake(Vector(0.1f, 0.1f, 0.1f), Vector(5.0f, 5.0f, 5.0f), 3.0f, 0.5f);
        else
            screen.Shake(Vector(5.0f, 5.0f, 5.0f), Vector(1.0f, 1.0f, 1.0f), 1000.0f, 0.5f);
        int   ticks = 0, moved = 0;
        float last = 0.0f;
        while ((kind == 0 ? perlin.IsShaking() : screen.IsShaking()) && ticks < 100)
        {
            // The shake is applied on top of the pose the camera has, so the camera returns to the
            // origin before each tick. The distance from the origin is then this tick's
            // displacement alone, not a sum over ticks.
            camera.SetPosition(Vector(0.0f, 0.0f, 0.0f, 1.0f));
            camera.SetOrientation(Vector(0.0f, 0.0f, 1.0f), Vector(0.0f, 1.0f, 0.0f));
            pShake->Update(0.1f, &camera);
            last = Math::Magnitude(ShakePosition(camera));
            moved |= last > 0.001f;
            ++ticks;
        }
        EXPECT_EQ(6, ticks) << kind << ": five ticks to reach the time, one more to show it";
        EXPECT_EQ(1, moved) << kind;
        EXPECT_NEAR(0.0f, last, 1e-4f) << kind << ": the last shaken tick has a decay of 0";
    }
}

TEST(CameraShakeTest, AShakeOfNoLengthLeavesAValidCameraAndEnds)
{
    Camera            camera;
    PerlinCameraShake perlin;
    ScreenCameraShake screen;
    perlin.Shake(Vector(1.0f, 1.0f, 1.0f), Vector(1.0f, 1.0f, 1.0f), 1.0f, 0.0f);
    screen.Shake(Vector(1.0f, 1.0f, 1.0f), Vector(1.0f, 1.0f, 1.0f), 0.0f, 0.0f);
    perlin.Update(1.0f / 30.0f, &camera);
    screen.Update(1.0f / 30.0f, &camera);
    EXPECT_EQ(1, CameraIsFinite(camera));
    EXPECT_EQ(0, perlin.IsShaking());
    EXPECT_EQ(0, screen.IsShaking());
}

// Restarting a Perlin shake keeps the noise phase; the screen shake's phase restarts only after a
// shake has ended.
TEST(CameraShakeTest, RestartsKeepThePhase)
{
    Camera            camera;
    PerlinCameraShake perlin;
    perlin.Shake(Vector(0.1f, 0.1f, 0.1f), Vector(1.0f, 1.0f, 1.0f), 2.0f, 1.0f);
    perlin.Update(0.1f, &camera);
    perlin.Update(0.1f, &camera);
    float phase = perlin.GetNoiseTimer();
    EXPECT_GT(phase, 0.0f);
    perlin.Shake(Vector(0.1f, 0.1f, 0.1f), Vector(1.0f, 1.0f, 1.0f), 2.0f, 1.0f);
    EXPECT_FLOAT_EQ(phase, perlin.GetNoiseTimer());

    ScreenCameraShake screen;
    screen.Shake(Vector(1.0f, 1.0f, 1.0f), Vector(1.0f, 1.0f, 1.0f), 100.0f, 1.0f);
    screen.Update(0.1f, &camera);
    float running = screen.GetTimer().GetX();
    // The phase runs at about 30 units a second here, so a tick of 0.1 s brings it to about 3.
    EXPECT_NEAR(0.1f * 30.000002f, running, 1e-4f);
    // The restart shortens the time to 0.1 s: the first of the two updates below reaches it and
    // the second ends the shake, which is when the phase returns to 0.
    screen.Shake(Vector(1.0f, 1.0f, 1.0f), Vector(1.0f, 1.0f, 1.0f), 100.0f, 0.1f);
    EXPECT_FLOAT_EQ(running, screen.GetTimer().GetX());
    screen.Update(0.1f, &camera);
    screen.Update(0.1f, &camera);
    EXPECT_EQ(0, screen.IsShaking());
    EXPECT_FLOAT_EQ(0.0f, screen.GetTimer().GetX());
}

namespace
{
// The main camera with its behaviours, made as the game root makes it.
class MainCameraTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Registration comes before the entity is made, and the entity is initialized before it
        // joins the scene. TearDown deletes the entity while the camera it points to still exists
        // as a member of the fixture.
        CameraBehaviorEntity::Register();
        CameraBehaviorEntityDesc desc;
        desc.m_EntityID = EntityID::Create();
        snprintf(desc.m_Name, sizeof(desc.m_Name), "MainCamera");
        desc.m_pCamera = &m_Camera;
        m_pMain = new CameraBehaviorEntity;
        m_pMain->Initialize(&desc);
        SceneAsset::AddEntity(m_pMain);
        m_Camera.SetFarClipPlane(1000.0f);
    }
    void TearDown() override
    {
        m_pMain->UnInitialize();
        SceneAsset::RemoveEntity(m_pMain);
        delete m_pMain;
    }
    // The casts are unchecked and rely on the order of the modifiers: slot 0 is the Perlin shake
    // and slot 1 the screen shake. A change of that order must be made here too.
    PerlinCameraShake* Perlin() { return static_cast<PerlinCameraShake*>(m_pMain->GetCameraModifier(0)); }
    ScreenCameraShake* Screen() { return static_cast<ScreenCameraShake*>(m_pMain->GetCameraModifier(1)); }

    Camera                m_Camera;
    CameraBehaviorEntity* m_pMain = nullptr;
};
} // namespace

// The fly and editor cameras are never shaken: a shake started under them waits, its timer stopped,
// and plays in full once a shaken behaviour is current.
TEST_F(MainCameraTest, AShakeWaitsUnderTheFlyCamera)
{
    ASSERT_EQ(CameraType_Fly, m_pMain->GetCurrentBehavior());
    m_pMain->DoPerlinShake(Vector(0.1f, 0.1f, 0.1f), Vector(1.0f, 1.0f, 1.0f), 1.0f, 0.5f);
    m_pMain->DoScreenShake(Vector(10.0f, 10.0f, 10.0f), Vector(1.0f, 1.0f, 1.0f), 0.5f);
    // The 1000 is the far clip distance set in SetUp: the amplitude of 10 over that distance gives
    // a pitch of about 0.01 radians.
    EXPECT_FLOAT_EQ(atanf(0.0f) + tanf(10.0f / 1000.0f), Screen()->GetShakeAnglePitch());
    // Ten ticks make 1 s, twice the shake time, so a running timer would have ended both shakes by
    // now.
    for (int i = 0; i < 10; ++i)
        m_pMain->Tick(0.1f);
    EXPECT_EQ(1, Perlin()->IsShaking());
    EXPECT_FLOAT_EQ(0.0f, Perlin()->GetShakeTimer());
    EXPECT_FLOAT_EQ(0.0f, Screen()->GetShakeTimer());
    m_pMain->SetCurrentBehavior(CameraType_Editor);
    m_pMain->Tick(0.1f);
    EXPECT_FLOAT_EQ(0.0f, Perlin()->GetShakeTimer());
    m_pMain->SetCurrentBehavior(CameraType_Region);
    m_pMain->Tick(0.1f);
    EXPECT_FLOAT_EQ(0.1f, Perlin()->GetShakeTimer());
    EXPECT_FLOAT_EQ(0.1f, Screen()->GetShakeTimer());
    m_pMain->Reset();
    EXPECT_EQ(0, Perlin()->IsShaking());
    EXPECT_EQ(0, Screen()->IsShaking());
}

// Switching: the same type again keeps the previous one; restores go back and forth; a forced switch
// leaves the fly camera as the previous one.
TEST_F(MainCameraTest, SwitchRestoreAndForce)
{
    struct Step
    {
        int  op;   // 0 set, 1 restore, 2 force
        int  type;
        int  current, previous;
    };
    // The steps share one entity, so each row starts from the state the row before it left. In the
    // sixth, Region is current when Follow3D is forced, yet the previous one becomes Fly and not
    // Region; the restore after it therefore goes to Fly.
    const Step kSteps[] = {
        {0, CameraType_Follow3D, CameraType_Follow3D, CameraType_Fly},
        {0, CameraType_Region, CameraType_Region, CameraType_Follow3D},
        {0, CameraType_Region, CameraType_Region, CameraType_Follow3D},
        {1, 0, CameraType_Follow3D, CameraType_Region},
        {1, 0, CameraType_Region, CameraType_Follow3D},
        {2, CameraType_Follow3D, CameraType_Follow3D, CameraType_Fly},
        {1, 0, CameraType_Fly, CameraType_Follow3D},
    };
    for (const Step& s : kSteps)
    {
        if (s.op == 0)
            m_pMain->SetCurrentBehavior(s.type);
        else if (s.op == 1)
            m_pMain->RestorePreviousBehavior();
        else
            m_pMain->ForceSetCurrentBehavior(s.type);
        EXPECT_EQ(s.current, m_pMain->GetCurrentBehavior());
        EXPECT_EQ(s.previous, m_pMain->GetPreviousBehavior());
    }
}

// A shake reaches the main camera through the calls the camera actions use.
TEST_F(MainCameraTest, TheMainCameraInstallsTheShakeCalls)
{
    ASSERT_NE(nullptr, m_pMain->GetCameraModifier(0));
    for (int type = 0; type < CameraType_TotalCameras; ++type)
    {
        CameraBehavior* pBehavior = m_pMain->GetBehavior((CameraType)type);
        if (pBehavior == nullptr)
            continue;
        // The fly and editor behaviours carry no modifiers, which is why a shake's timer stands
        // still under them; the other existing behaviours have both shakes.
        int shaken = type != CameraType_Fly && type != CameraType_Editor;
        EXPECT_EQ(shaken ? 2 : 0, pBehavior->GetNumModifiers()) << type;
    }
}

namespace
{
// Bound by section and key to the setting the main camera reads, so assigning it turns the cheat
// on or off for the entity under test.
RegistryBool s_MainCameraTestFlyCam("Cheats", "Enable_FlyCam", false);

struct MainCameraChanges
{
    void OnChanged(int oldType, int newType) { changes.push_back({oldType, newType}); }
    std::vector<std::pair<int, int>> changes;
};

// Whatever the test's checks found, the next test starts with the cheat off and the scene running.
struct FlyCamCheatOff
{
    ~FlyCamCheatOff()
    {
        s_MainCameraTestFlyCam = false;
        // The second argument tells a game pause, 0, from a menu pause, 1, and the two are
        // released separately.
        SceneManager::Instance()->Pause(0, 0, 0);
        SceneManager::Instance()->Pause(0, 1, 0);
    }
};
} // namespace

// The fly-cam cheat: on, every tick outside a cut gives the view to the fly camera, which takes it
// where it stands; off, the next tick hands it back. Right after the start chose the fly camera, with
// the cheat off, each tick switches to the fly camera again. A menu pause stops the switch; a game
// pause does not.
TEST_F(MainCameraTest, TheFlyCamCheatTakesTheViewAndGivesItBack)
{
    EventSystem::Channel* pChannel = TEntityTypeChannel<CameraBehaviorEntityChannel>::Instance()->GetChannel();
    MainCameraChanges     recorder;
    FlyCamCheatOff        cheatOff;
    pChannel->AddHandler("CameraBehaviorChanged", &recorder, &MainCameraChanges::OnChanged);
    SceneManager* pScene = SceneManager::Instance();

    m_pMain->Tick(0.1f);
    m_pMain->Tick(0.1f);
    // 0 is the fly camera, current since SetUp: each of the two ticks reports a switch from fly to
    // fly.
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 0}, {0, 0}}), recorder.changes);

    m_pMain->SetCurrentBehavior(CameraType_Region);
    recorder.changes.clear();
    const Vector at(30.0f, 20.0f, -70.0f, 1.0f);
    m_Camera.SetPosition(at);
    m_Camera.SetOrientation(Vector(0.6f, 0.0f, 0.8f, 0.0f), Vector(0.0f, 1.0f, 0.0f, 0.0f));
    s_MainCameraTestFlyCam = true;
    // The first tick switches and the second must not switch again: one event is recorded, and
    // Region stays the previous behaviour, which the way back needs.
    m_pMain->Tick(0.1f);
    m_pMain->Tick(0.1f);
    EXPECT_EQ(CameraType_Fly, m_pMain->GetCurrentBehavior());
    EXPECT_EQ(CameraType_Region, m_pMain->GetPreviousBehavior());
    EXPECT_EQ((std::vector<std::pair<int, int>>{{CameraType_Region, CameraType_Fly}}), recorder.changes);
    Vector now, look;
    m_Camera.GetPosition(&now);
    m_Camera.GetDirection(&look);
    EXPECT_TRUE(now.IsApproximatelyEqualTo(at, 1e-3f)) << "the fly camera starts from the view it found";
    EXPECT_TRUE(look.IsApproximatelyEqualTo(Vector(0.6f, 0.0f, 0.8f, 0.0f), 1e-4f));

    s_MainCameraTestFlyCam = false;
    m_pMain->Tick(0.1f);
    EXPECT_EQ(CameraType_Region, m_pMain->GetCurrentBehavior());
    EXPECT_EQ(CameraType_Fly, m_pMain->GetPreviousBehavior());

    // A cut is never interrupted.
    s_MainCameraTestFlyCam = true;
    m_pMain->SetCurrentBehavior(CameraType_Cut);
    m_pMain->GetInputs();
    EXPECT_EQ(CameraType_Cut, m_pMain->GetCurrentBehavior());
    m_pMain->SetCurrentBehavior(CameraType_Region);

    // The menu case has to come first: it leaves Region in place, while the game pause ends under
    // the fly camera.
    const struct
    {
        int fromUI;
        int current;
    } kPauses[] = {{1, CameraType_Region}, {0, CameraType_Fly}};
    for (const auto& p : kPauses)
    {
        pScene->Pause(1, p.fromUI, 0);
        m_pMain->PauseTick(0.1f);
        pScene->Pause(0, p.fromUI, 0);
        EXPECT_EQ(p.current, m_pMain->GetCurrentBehavior()) << "pause from the menu: " << p.fromUI;
    }
    s_MainCameraTestFlyCam = false;
    m_pMain->Tick(0.1f);
    EXPECT_EQ(CameraType_Region, m_pMain->GetCurrentBehavior());
    // The channel was given the recorder's address, so the handler goes before this local does.
    pChannel->RemoveHandler("CameraBehaviorChanged", &recorder, &MainCameraChanges::OnChanged);
}
