// The cut camera as the camera entity's commands and the main camera drive it.
#include "Engine/Cameras/Camera.h"
#include "Engine/Cameras/CameraBehaviorEntity.h"
#include "Engine/Cameras/CameraEntity.h"
#include "Engine/Cameras/CutCamera.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/MarkerEntity.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Math/VXMath.h"
#include "Tests/Engine/Animation/AnimTestSupport.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <utility>
#include <vector>

using namespace animtest;

namespace
{
// Thirty of these ticks make one second, so the tick counts in the tests read as time: 29 ticks
// are about 0.97 s, 32 about 1.07 s.
const float kTick = 1.0f / 30.0f;

// A camera clip of the given length: "Transform" from the origin to x = speed x seconds, "FOV" 1.
Bytes CameraClip(float seconds, float speed)
{
    KeyframeWriter writer;
    // Each key is the time, three position values and a rotation that stays the identity (0, 0, 0,
    // 1). With seconds 1 and speed 30 the last key puts the camera at x = 30.
    writer.Transform("Transform", {{0.0f, 0, 0, 0, 0, 0, 0, 1}, {seconds, speed * seconds, 0, 0, 0, 0, 0, 1}});
    writer.Float("FOV", {{0.0f, 1.0f}, {seconds, 1.0f}});
    return writer.File();
}

// Keeps the changes in the order they arrive, so one comparison of the whole list checks their
// number, their order and both types of each.
struct ChangeRecorder
{
    void OnChanged(int oldType, int newType) { changes.push_back({oldType, newType}); }
    std::vector<std::pair<int, int>> changes;
};

// The channel belongs to the entity type, not to the fixture's main camera, so a handler added
// here has to be removed again by the test that added it.
EventSystem::Channel* MainChannel()
{
    return TEntityTypeChannel<CameraBehaviorEntityChannel>::Instance()->GetChannel();
}

// The tests drive the main camera and read the result from m_Camera, so they see the view that
// comes out of the whole chain. A cut is set up through a camera entity's channel or directly on
// m_pCut, and ends with the main camera back on the editor view.
class CutCameraTest : public testing::Test
{
protected:
    void SetUp() override
    {
        CameraEntity::Register();
        CameraBehaviorEntity::Register();
        CameraBehaviorEntityDesc desc;
        desc.m_EntityID = EntityID::Create();
        snprintf(desc.m_Name, sizeof(desc.m_Name), "MainCamera");
        // The main camera keeps working on this fixture member, which outlives it because TearDown
        // deletes the main camera first.
        desc.m_pCamera = &m_Camera;
        m_pMain = new CameraBehaviorEntity;
        m_pMain->Initialize(&desc);
        SceneAsset::AddEntity(m_pMain);
        // Borrowed from the main camera and not deleted by the fixture. The cast holds only while
        // the behavior under CameraType_Cut is a CutCamera.
        m_pCut = static_cast<CutCamera*>(m_pMain->GetBehavior(CameraType_Cut));
        // The view the cut hands back to.
        m_pMain->SetCurrentBehavior(CameraType_Editor);
    }

    void TearDown() override
    {
        // The entities go before the main camera. For each one the order matters: the lookup entry
        // is found through the scene asset's handle, so it is removed while the entity is still in
        // the asset, and the delete comes last.
        for (Entity* pEntity : m_Entities)
        {
            // Markers from AddFocus get no name and no lookup entry; only AddCameraEntity makes
            // one.
            if (pEntity->GetName()[0] != '\0')
                SceneManager::Instance()->RemoveEntityFromLookup(SceneAsset::GetEntityHandle(pEntity->GetEntityID()));
            pEntity->UnInitialize();
            SceneAsset::RemoveEntity(pEntity);
            delete pEntity;
        }
        m_pMain->UnInitialize();
        SceneAsset::RemoveEntity(m_pMain);
        delete m_pMain;
        // The next test creates its own main camera, so no instance may be left registered here.
        EXPECT_EQ(nullptr, CameraBehaviorEntity::GetInstance());
    }

    // A camera entity named "Overlook" at (0, 300, -900) looking along +z, unless the caller changed the desc.
    EntityHandle* AddCameraEntity(CameraEntityDesc* pDesc)
    {
        // Writes into the caller's desc: the id is replaced on every call, and an empty name is
        // filled in. A desc used for a second entity would therefore carry the name of the first.
        pDesc->m_EntityID = EntityID::Create();
        if (pDesc->m_Name[0] == '\0')
            snprintf(pDesc->m_Name, sizeof(pDesc->m_Name), "Overlook");
        CameraEntity* pEntity = new CameraEntity;
        pEntity->Initialize(pDesc);
        EntityHandle* pHandle = SceneAsset::AddEntity(pEntity);
        // Makes the entity findable by name, which the tests that call SetCutParams with
        // "Overlook" depend on.
        SceneManager::Instance()->AddEntityToLookup(pHandle);
        // From here TearDown owns the entity; a test must not delete it.
        m_Entities.push_back(pEntity);
        return pHandle;
    }

    // Returns the handle a test passes to SetModelEntity as the focus. The marker is freed by
    // TearDown like the camera entities.
    EntityHandle* AddFocus(const Vector& position)
    {
        EntityDesc desc;
        desc.m_EntityID = EntityID::Create();
        desc.m_WorldMatrix = Math::IdentityMatrix;
        desc.m_WorldMatrix.SetTranslation(position);
        MarkerEntity* pMarker = new MarkerEntity;
        pMarker->Initialize(&desc);
        pMarker->Update();
        m_Entities.push_back(pMarker);
        return SceneAsset::AddEntity(pMarker);
    }

    // Replaces the whole matrix, so the rotation becomes the identity and an earlier placement in
    // the desc is lost.
    static void Place(CameraEntityDesc* pDesc, const Vector& position)
    {
        pDesc->m_WorldMatrix = Math::IdentityMatrix;
        pDesc->m_WorldMatrix.SetTranslation(position);
    }

    // The seconds are the length of each tick, not the total: Tick(15) advances 15 x 1/30 = 0.5 s.
    void Tick(int ticks, float seconds = kTick)
    {
        for (int i = 0; i < ticks; ++i)
            m_pMain->Tick(seconds);
    }

    Vector Position() const
    {
        Vector position;
        m_Camera.GetPosition(&position);
        return position;
    }

    Camera                m_Camera;
    CameraBehaviorEntity* m_pMain = nullptr;
    CutCamera*            m_pCut = nullptr;
    // Raw pointers that TearDown uninitializes, removes from the scene asset and deletes.
    std::vector<Entity*>  m_Entities;
};
} // namespace

TEST_F(CutCameraTest, SwitchesKeepThePreviousTypeAndAnnounceEveryChange)
{
    ChangeRecorder recorder;
    MainChannel()->AddHandler("CameraBehaviorChanged", &recorder, &ChangeRecorder::OnChanged);

    m_pMain->SetCurrentBehavior(CameraType_Cut);
    EXPECT_EQ(CameraType_Editor, m_pMain->GetPreviousBehavior());
    // Restoring swaps the current and the previous type, which is why a second restore returns to
    // the cut instead of staying on the editor camera.
    m_pMain->RestorePreviousBehavior();
    EXPECT_EQ(CameraType_Editor, m_pMain->GetCurrentBehavior());
    m_pMain->RestorePreviousBehavior();
    EXPECT_EQ(CameraType_Cut, m_pMain->GetCurrentBehavior());
    // The same type again restarts it and keeps the previous one.
    m_pMain->SetCurrentBehavior(CameraType_Cut);
    EXPECT_EQ(CameraType_Editor, m_pMain->GetPreviousBehavior());
    // A forced switch leaves the fly camera to go back to.
    m_pMain->ForceSetCurrentBehavior(CameraType_Editor);
    EXPECT_EQ(CameraType_Fly, m_pMain->GetPreviousBehavior());
    m_pMain->RestorePreviousBehavior();
    EXPECT_EQ(CameraType_Fly, m_pMain->GetCurrentBehavior());
    {
        // A type outside the range raises one assert and returns 0. The capture lives only in this
        // block, so it counts nothing from the switches before it.
        AssertCapture capture;
        EXPECT_EQ(0, m_pMain->SetCurrentBehavior(CameraType_TotalCameras));
        EXPECT_EQ(1u, capture.GetCount());
    }
    EXPECT_EQ(CameraType_Fly, m_pMain->GetCurrentBehavior());

    // 8 is the editor camera, 3 the cut and 0 the fly camera. In order: set the cut, restore,
    // restore, the cut again (3 to 3), the forced switch, restore. The refused type adds no entry,
    // and the switch in SetUp came before the handler was added.
    const std::vector<std::pair<int, int>> expected = {{8, 3}, {3, 8}, {8, 3}, {3, 3}, {3, 8}, {8, 0}};
    EXPECT_EQ(expected, recorder.changes);
    // The recorder is a local, so the channel must not keep a pointer to it past the end of the
    // test.
    MainChannel()->RemoveHandler("CameraBehaviorChanged", &recorder, &ChangeRecorder::OnChanged);
}

TEST_F(CutCameraTest, StartCommandsCutToTheCameraEntityForAsLongAsTheyAsk)
{
    const struct
    {
        const char* command;
        // Both counts run from the start of the cut. They leave a tick or two round the nominal
        // end, so rounding in the summed tick times cannot decide the result.
        int         ticksStillCut;   // the cut is still current after this many ticks
        int         ticksBack;       // and has handed the view back after this many
    } kCases[] = {
        {"Start", 0, 1},                        // ends after its first tick
        {"StartBlended", 29, 32},               // a fixed view holds for a second
        {"StartBlendedWithDuration", 59, 62},   // two seconds, as asked
    };
    CameraEntityDesc desc;
    Place(&desc, Vector(0.0f, 300.0f, -900.0f));
    EntityHandle* pHandle = AddCameraEntity(&desc);
    EventSystem::Channel* pChannel = pHandle->GetEntity()->GetChannel();
    for (const auto& c : kCases)
    {
        m_pMain->SetCurrentBehavior(CameraType_Editor);
        // Starting each case from the origin makes the position checks below prove that this cut
        // moved the camera, not the one before it.
        m_Camera.SetPosition(Vector(0.0f, 0.0f, 0.0f));
        // Tells the commands apart by length: "Start" ends at index 5 and "StartBlended" at index
        // 12. Index 12 is read only for names that are longer than five characters. Each command
        // takes its own argument list, and only the last begins with a duration.
        if (c.command[5] == '\0')
            EXPECT_EQ(1, pChannel->Send(c.command, pHandle, 1));
        else if (c.command[12] == '\0')
            EXPECT_EQ(1, pChannel->Send(c.command, pHandle, 1, (int)BlendType_None, 0.3f));
        else
            EXPECT_EQ(1, pChannel->Send(c.command, pHandle, 2.0f, 1, (int)BlendType_None, 0.3f));
        EXPECT_EQ(CameraType_Cut, m_pMain->GetCurrentBehavior()) << c.command;
        EXPECT_EQ(BlendType_None, m_pCut->GetBlendOutType()) << c.command;
        Tick(c.ticksStillCut);
        EXPECT_EQ(CameraType_Cut, m_pMain->GetCurrentBehavior()) << c.command;
        // Only the remainder is run: for "StartBlended" 29 ticks have passed, and 3 more make the
        // 32.
        Tick(c.ticksBack - c.ticksStillCut);
        EXPECT_EQ(CameraType_Editor, m_pMain->GetCurrentBehavior()) << c.command;
        // The editor camera keeps the view the cut left.
        EXPECT_NEAR(300.0f, Position().GetY(), 1e-3f) << c.command;
        EXPECT_NEAR(-900.0f, Position().GetZ(), 1e-3f) << c.command;
    }
}

TEST_F(CutCameraTest, APathCutRunsItsClipsInTurnAndHoldsTheLastUntilStopped)
{
    // The clips move in opposite directions, x from 0 to 30 and from 0 to -30, so the sign of x
    // tells which one is playing.
    LoadedAnim first(CameraClip(1.0f, 30.0f), "CutPathA");
    LoadedAnim second(CameraClip(1.0f, -30.0f), "CutPathB");
    ASSERT_TRUE(first.loaded && second.loaded);
    CameraEntityDesc desc;
    Place(&desc, Vector(0.0f, 0.0f, 50.0f));
    desc.m_SplineType = SplineType_Anim;
    desc.m_AnimHandleList.Add(&first.handle);
    desc.m_AnimHandleList.Add(&second.handle);
    EntityHandle* pHandle = AddCameraEntity(&desc);
    CameraEntity* pEntity = static_cast<CameraEntity*>(pHandle->GetEntity());

    pHandle->GetEntity()->GetChannel()->Send("StartBlendedWithDuration", pHandle, -1.0f, 1, (int)BlendType_None, 0.3f);
    Tick(15);
    // After 15 ticks the view is 14 ticks into the clip: 14 / 30 s x 30 = 14. The tolerance of 0.5
    // excludes 15.
    EXPECT_NEAR(14.0f, Position().GetX(), 0.5f) << "half way along the first clip";
    EXPECT_NEAR(50.0f, Position().GetZ(), 1e-3f) << "carried by the camera entity's placement";
    Tick(30);
    EXPECT_EQ(1, pEntity->GetCurrentAnimIndex()) << "the second clip takes the time left over";
    // 45 ticks in all show the path 44 ticks in, about 1.47 s. The first clip uses 1 s, and the
    // remaining 0.47 s at -30 per second gives -14.
    EXPECT_NEAR(-14.0f, Position().GetX(), 0.5f);
    // This brings the total to 135 ticks or 4.5 s, well past the 2 s of both clips.
    Tick(90);
    EXPECT_EQ(CameraType_Cut, m_pMain->GetCurrentBehavior()) << "a cut of duration -1 never ends by itself";
    EXPECT_NEAR(-30.0f, Position().GetX(), 1e-3f) << "the last frame holds";

    pHandle->GetEntity()->GetChannel()->Send("Stop", pHandle);
    EXPECT_EQ(CameraType_Editor, m_pMain->GetCurrentBehavior());

    // Started with a blend, a path cut lasts as long as its clips.
    pHandle->GetEntity()->GetChannel()->Send("StartBlended", pHandle, 1, (int)BlendType_None, 0.3f);
    EXPECT_EQ(0, pEntity->GetCurrentAnimIndex()) << "a new cut starts from the first clip";
    // The clips last 2 s together: 55 ticks are 1.83 s, so the cut still runs, and the 8 after
    // them reach 2.1 s.
    Tick(55);
    EXPECT_EQ(CameraType_Cut, m_pMain->GetCurrentBehavior());
    Tick(8);
    EXPECT_EQ(CameraType_Editor, m_pMain->GetCurrentBehavior());
}

TEST_F(CutCameraTest, EndCameraCutEndsOnlyTheCutOfThatCameraEntity)
{
    CameraEntityDesc desc;
    Place(&desc, Vector(0.0f, 300.0f, -900.0f));
    EntityHandle* pHandle = AddCameraEntity(&desc);
    // The parameters are set before the switch, and the name is resolved at once: the handle is
    // there on the next line.
    m_pCut->SetCutParams("Overlook", -1.0f, 1, BlendType_Linear, 4.0f);
    EXPECT_EQ(pHandle, m_pCut->GetCameraHandle());
    m_pMain->SetCurrentBehavior(CameraType_Cut);
    Tick(3);

    MainChannel()->Send("EndCameraCut", "Lookout");
    EXPECT_EQ(CameraType_Cut, m_pMain->GetCurrentBehavior());
    // The name is matched without regard to case, while the different name above leaves the cut
    // running.
    MainChannel()->Send("EndCameraCut", "OVERLOOK");
    EXPECT_EQ(CameraType_Editor, m_pMain->GetCurrentBehavior());
    CameraBehavior* pEditor = m_pMain->GetBehavior(CameraType_Editor);
    // The blend type and rate given to SetCutParams are for the way out, so they turn up on the
    // behavior that takes over from the cut.
    EXPECT_EQ(BlendType_Linear, pEditor->GetCurrentBlendType()) << "the cut's blend out";
    EXPECT_EQ(4.0f, pEditor->GetCurrentBlendRate());

    // A done from a cut that is no longer current changes nothing.
    MainChannel()->Send("CameraBehaviorDone", (CameraBehavior*)m_pCut, 1, (int)BlendType_None, 0.3f);
    EXPECT_EQ(CameraType_Editor, m_pMain->GetCurrentBehavior());
}

TEST_F(CutCameraTest, WhilePausedTheCutFollowsButNeitherCountsNorEnds)
{
    CameraEntityDesc desc;
    Place(&desc, Vector(10.0f, 20.0f, 30.0f));
    EntityHandle* pHandle = AddCameraEntity(&desc);
    pHandle->GetEntity()->GetChannel()->Send("Start", pHandle, 1);
    // Sixty paused ticks are 2 s, though a cut from "Start" ends after its first normal tick. The
    // height check shows that the camera is still placed meanwhile.
    for (int i = 0; i < 60; ++i)
        m_pMain->PauseTick(kTick);
    EXPECT_EQ(CameraType_Cut, m_pMain->GetCurrentBehavior());
    EXPECT_EQ(0.0f, m_pCut->GetTimeOn());
    EXPECT_NEAR(20.0f, Position().GetY(), 1e-3f);
    Tick(1);
    EXPECT_EQ(CameraType_Editor, m_pMain->GetCurrentBehavior());
}

TEST_F(CutCameraTest, ALookAtCutTurnsToTheFocusAndZoomsByItsDistance)
{
    CameraEntityDesc desc;
    Place(&desc, Vector(0.0f, 0.0f, 0.0f));
    desc.m_LookAtTarget = 1;
    desc.m_MinFOV = Math::DegreesToRadians(30.0f);
    desc.m_MaxFOV = Math::DegreesToRadians(60.0f);
    desc.m_MinFOVDistance = 100.0f;
    desc.m_MaxFOVDistance = 300.0f;
    desc.m_TargetLookOffset = Vector(0.0f, 10.0f, 0.0f);
    EntityHandle* pHandle = AddCameraEntity(&desc);
    EntityHandle* pFocus = AddFocus(Vector(200.0f, 0.0f, 0.0f));

    m_pCut->SetCutParams(pHandle, -1.0f, 1, BlendType_None, 0.3f);
    m_pCut->SetModelEntity(pFocus);
    EXPECT_EQ(pFocus, m_pCut->GetFocalEntity());
    m_pMain->SetCurrentBehavior(CameraType_Cut);
    Tick(1);
    Vector look;
    m_Camera.GetDirection(&look);
    Vector expected;
    // The look offset is added to the focus, so the camera aims at (200, 10, 0), which normalizes
    // to about (0.9988, 0.0499, 0).
    Math::Normalize(&expected, Vector(200.0f, 10.0f, 0.0f));
    EXPECT_NEAR(expected.GetX(), look.GetX(), 1e-4f);
    EXPECT_NEAR(expected.GetY(), look.GetY(), 1e-4f);
    float fov = 0.0f;
    m_Camera.GetFOV(&fov);
    // The focus is 200 away: (200 - 100) / (300 - 100) = 0.5, and 60 - 0.5 x 30 = 45 degrees.
    EXPECT_NEAR(Math::DegreesToRadians(45.0f), fov, 1e-4f) << "half way between the two distances";

    const struct
    {
        float       distance;
        float       degrees;
        const char* what;
    } kCases[] = {{100.0f, 60.0f, "near: widest"}, {300.0f, 30.0f, "far: narrowest"},
                  {0.0f, 60.0f, "nearer than near holds the widest"}, {900.0f, 30.0f, "farther holds the narrowest"}};
    for (const auto& c : kCases)
        EXPECT_NEAR(Math::DegreesToRadians(c.degrees),
                    m_pCut->ComputeFOV(Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 50.0f, c.distance)), 1e-4f)
            << c.what;
}

TEST_F(CutCameraTest, TheFieldOfViewRules)
{
    // In the second case the distance of 300 would give 30 degrees if there were a target. In the
    // last two the distance limits are equal, so there is no range to interpolate over and the
    // result steps from widest to narrowest.
    const struct
    {
        int         lookAt;
        float       minDegrees, maxDegrees, minDistance, maxDistance, distance, degrees;
        const char* what;
    } kCases[] = {
        {1, 50.0f, 50.0f, 100.0f, 300.0f, 200.0f, 50.0f, "equal limits give that view"},
        {0, 30.0f, 60.0f, 100.0f, 300.0f, 300.0f, 60.0f, "without a target the widest"},
        {1, 30.0f, 60.0f, 100.0f, 100.0f, 150.0f, 30.0f, "no distance range: beyond it the narrowest"},
        {1, 30.0f, 60.0f, 100.0f, 100.0f, 50.0f, 60.0f, "no distance range: short of it the widest"},
    };
    // The entities of all cases live until TearDown, so each needs a name of its own in the
    // lookup.
    int n = 0;
    for (const auto& c : kCases)
    {
        CameraEntityDesc desc;
        snprintf(desc.m_Name, sizeof(desc.m_Name), "FieldOfView%d", n++);
        desc.m_LookAtTarget = c.lookAt;
        desc.m_MinFOV = Math::DegreesToRadians(c.minDegrees);
        desc.m_MaxFOV = Math::DegreesToRadians(c.maxDegrees);
        desc.m_MinFOVDistance = c.minDistance;
        desc.m_MaxFOVDistance = c.maxDistance;
        // The cut need not be current: ComputeFOV works from the camera entity set here.
        m_pCut->SetCutParams(AddCameraEntity(&desc), -1.0f, 1, BlendType_None, 0.3f);
        float fov = m_pCut->ComputeFOV(Vector(0.0f, 0.0f, 0.0f), Vector(c.distance, 0, 0));
        EXPECT_NEAR(Math::DegreesToRadians(c.degrees), fov, 1e-4f) << c.what;
    }
}

TEST_F(CutCameraTest, AMissingFocusOrCameraEntityIsReportedAndNothingBreaks)
{
    // Covers the whole test, so the counts add up: one report for the missing focus, then a second
    // for the call with neither entity nor duration.
    AssertCapture    capture;
    CameraEntityDesc desc;
    Place(&desc, Vector(0.0f, 0.0f, -100.0f));
    desc.m_LookAtTarget = 1;
    EntityHandle* pHandle = AddCameraEntity(&desc);
    m_pCut->SetCutParams(pHandle, -1.0f, 1, BlendType_None, 0.3f);
    m_pMain->SetCurrentBehavior(CameraType_Cut);
    Tick(1);
    // Stops the test here on a wrong count, because the next line reads the first report.
    ASSERT_EQ(1u, capture.GetCount());
    EXPECT_NE(std::string::npos, capture.GetReports()[0].message.find("no focal point object"));
    Vector look;
    m_Camera.GetDirection(&look);
    // The camera stands at z = -100, so +z is the direction to the origin.
    EXPECT_NEAR(1.0f, look.GetZ(), 1e-4f) << "turned to the origin";
    float fov = 0.0f;
    m_Camera.GetFOV(&fov);
    EXPECT_GT(fov, 0.0f) << "a camera entity without a field of view keeps the camera's";

    // Neither a camera entity nor a duration.
    m_pCut->SetCutParams((EntityHandle*)nullptr, -1.0f, 1, BlendType_None, 0.3f);
    EXPECT_EQ(2u, capture.GetCount());
    // An unknown name leaves the cut without a camera entity: it keeps the view and ends on time.
    m_pCut->SetCutParams("Nowhere", 0.5f, 1, BlendType_None, 0.3f);
    EXPECT_EQ(nullptr, m_pCut->GetCameraHandle());
    // The cut is already current, so this restarts it with the new parameters and leaves the
    // editor camera as the one to return to.
    m_pMain->SetCurrentBehavior(CameraType_Cut);
    Vector before = Position();
    // 14 ticks are 0.47 s, just short of the 0.5 s duration, and 3 more make 0.57 s.
    Tick(14);
    EXPECT_EQ(CameraType_Cut, m_pMain->GetCurrentBehavior());
    EXPECT_EQ(before.GetZ(), Position().GetZ());
    Tick(3);
    EXPECT_EQ(CameraType_Editor, m_pMain->GetCurrentBehavior());
}

TEST_F(CutCameraTest, BlendOutRestartsTheCurrentBlend)
{
    CameraEntityDesc desc;
    EntityHandle*    pHandle = AddCameraEntity(&desc);
    // No cut has been started: the command acts on the editor camera, which is current, and gives
    // it the new type with its blend amount back at 0.
    pHandle->GetEntity()->GetChannel()->Send("BlendOut", pHandle, (int)BlendType_Linear, 2.0f);
    CameraBehavior* pEditor = m_pMain->GetBehavior(CameraType_Editor);
    EXPECT_EQ(BlendType_Linear, pEditor->GetCurrentBlendType());
    EXPECT_EQ(0.0f, pEditor->GetLastBlendAmount());
}
