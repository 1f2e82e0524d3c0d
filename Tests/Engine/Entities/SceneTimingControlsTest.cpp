/*
 * Drives the scene's developer timing controls with simulated remote input and checks the pause
 * state, time scale and entity ticks that follow. Each Press feeds one input frame and then ticks
 * the scene, so consecutive presses are consecutive frames. A recording entity added at set-up
 * writes to the shared journal, where its tick and pause lines show which kind of frame ran.
 */
#include "Tests/Engine/Entities/SceneTestSupport.h"

#include "Engine/Core/Core.h"
#include "Engine/Input/KeyMappings.h"
#include "Host/WiiSDK/DVDHost.h"
#include "Tests/Engine/Input/InputTestFixture.h"

using namespace scenetest;

namespace
{
// The developer timing controls read from a live remote bound by the engine's binding file.
class SceneTimingControlsTest : public InputTest
{
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        Core::SetInputManager(m_pManager);
        // The disc root points at the disc data just long enough to read the binding file.
        DVDHostSetRoot(QM_DISC_DIR);
        ASSERT_EQ(1, KeyMappings::Instance()->LoadFromFile("KeyBind_Core.bxml"));
        DVDHostSetRoot(nullptr);
        IdleFrames(1);
        Journal().clear();
        SceneManager::Instance()->SetTimeScale(1.0f);
        m_pEntity = new RecordingEntity;
        RecordingEntityDesc desc;
        desc.m_EntityID = EntityID::Create();
        strcpy(desc.m_Name, "timed");
        m_pEntity->Initialize(&desc);
        SceneManager::Instance()->AddEntity(SceneAsset::AddEntity(m_pEntity));
    }
    void TearDown() override
    {
        // Released chord: the controls let go of the pause and the scale.
        Press(0);
        SceneManager* pScene = SceneManager::Instance();
        // The handle is looked up while the entity is still registered with SceneAsset, so this
        // comes before SceneAsset::RemoveEntity and the delete.
        pScene->RemoveEntity(SceneAsset::GetEntityHandle(m_pEntity->GetEntityID()));
        m_pEntity->UnInitialize();
        SceneAsset::RemoveEntity(m_pEntity);
        delete m_pEntity;
        EXPECT_EQ(0, pScene->AreTimingControlsActive());
        EXPECT_EQ(0, pScene->IsPaused());
        Core::SetInputManager(nullptr);
        InputTest::TearDown();
    }
    // One frame with these buttons held (pressed this frame when they were up), then the scene's tick.
    void Press(uint32_t buttons)
    {
        // Buttons down now but up last frame count as pressed, the reverse as released: going from
        // the chord to chord plus right triggers right alone.
        uint32_t trig = buttons & ~m_Held;
        Frame(Sample(buttons, trig, m_Held & ~buttons));
        m_Held = buttons;
        SceneManager::Instance()->Tick(m_Now += 1.0f / 30.0f, 0.1f);
    }

    // The journal's lines that begin with the prefix.
    static size_t Count(const char* pPrefix)
    {
        size_t count = 0;
        for (const std::string& line : Journal())
            count += line.compare(0, strlen(pPrefix), pPrefix) == 0 ? 1 : 0;
        return count;
    }

    RecordingEntity* m_pEntity = nullptr;
    uint32_t         m_Held = 0;
    float            m_Now = 10.0f;
};

const uint32_t kChord = KPAD_BUTTON_1 | KPAD_BUTTON_2;
} // namespace

TEST_F(SceneTimingControlsTest, FastForwardTakesEffectTheFrameAfterItIsHeldAndEndsTheFrameAfterRelease)
{
    SceneManager* pScene = SceneManager::Instance();
    Press(kChord | KPAD_BUTTON_RIGHT);
    EXPECT_EQ(1, pScene->AreTimingControlsActive());
    EXPECT_EQ(1.0f, pScene->GetTimeScale()) << "the scale is chosen before the controls are read";
    Press(kChord | KPAD_BUTTON_RIGHT);
    EXPECT_EQ(4.0f, pScene->GetTimeScale());
    // The first of these two frames still has the old scale, because the release is read after the
    // scale is chosen; the second picks the normal one.
    Press(kChord);
    Press(kChord);
    EXPECT_EQ(1.0f, pScene->GetTimeScale()) << "back to the setting on the frame after the release";
}

TEST_F(SceneTimingControlsTest, DownPausesAndStepsTheSameFrameThenUpResumes)
{
    SceneManager* pScene = SceneManager::Instance();
    Press(kChord);
    Journal().clear();
    Press(kChord | KPAD_BUTTON_DOWN);
    EXPECT_EQ(1, pScene->IsPaused());
    EXPECT_EQ(1, pScene->IsStepPaused());
    EXPECT_EQ(1u, Count("tick")) << "the stepped frame ticks";
    // The single step ends with its physics, so the next frame is an ordinary paused one and gives
    // the pause line.
    pScene->FinishPhysics();
    Journal().clear();
    Press(kChord);
    EXPECT_EQ(1u, Count("pause"));
    Press(kChord | KPAD_BUTTON_UP);
    EXPECT_EQ(0, pScene->IsPaused());
}
