// The sound level entities on the loopback device: the emitter's radius, the group's four ways of
// playing, the voice-line rule, and the mix group's blends and reverb switch.
#include "Tests/Engine/Audio/SoundTestKit.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"

#include <gtest/gtest.h>

#include "Engine/Audio/SoundEmitterEntity.h"
#include "Engine/Audio/SoundGroupEntity.h"
#include "Engine/Audio/SoundMixGroupEntity.h"
#include "Engine/Audio/SoundReverbConfigEntity.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Cameras/Camera.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Render/IViewport.h"
#include "Engine/Events/EventSystem.h"
#include "Engine/Math/Matrix.h"

#include <set>
#include <vector>

using namespace SoundTest;

namespace
{
// An entity made by code with a fresh identifier and a handle, gone with the scope.
template <class T>
struct Live
{
    T* pEntity;

    // The fresh identifier is written into the caller's descriptor before Initialize receives it.
    // Handle() later finds the entity by its identifier, which works while the entity is in the
    // scene.
    explicit Live(EntityDesc* pDesc) : pEntity(new T)
    {
        pDesc->m_EntityID = EntityID::Create();
        pEntity->Initialize(pDesc);
        SceneAsset::AddEntity(pEntity);
        if (pEntity->WantsPostInitialize())
            pEntity->PostInitialize(pDesc);
    }
    // The entity leaves the scene before it is deleted, so that the scene is not left with a
    // pointer to freed memory.
    ~Live()
    {
        pEntity->UnInitialize();
        SceneAsset::RemoveEntity(pEntity);
        delete pEntity;
    }
    T*            operator->() { return pEntity; }
    EntityHandle* Handle() const { return SceneAsset::GetEntityHandle(pEntity->GetEntityID()); }
};

// Viewport 0 of the scene, made for the test when the scene has none: the emitter hears from its camera.
struct MainView
{
    // True when this object added the viewport itself. The destructor then shuts down the scene
    // manager; a viewport that was already there is left alone.
    bool made = false;
    MainView()
    {
        if (SceneManager::Instance()->GetNumViewports() == 0)
            made = SceneManager::Instance()->AddIViewport("MainViewport") != nullptr;
    }
    ~MainView()
    {
        if (made)
            SceneManager::Instance()->Uninitialize();
    }
};

// Puts the camera at (x, 0, 0) without rotation, as row 3 of the matrix holds the position. It
// needs viewport 0, so a MainView must be alive; the manager argument is unused.
void ListenAt(SoundManager&, float x)
{
    Matrix m;
    m.SetIdentity();
    m.SetRow(3, Vector(x, 0.0f, 0.0f, 1.0f));
    SceneManager::Instance()->GetIViewport(0u)->GetCamera()->SetWorldMatrix(&m);
}

struct PlayedListener
{
    int heard = 0;
    void OnPlayed(EntityHandle*) { ++heard; }
};
} // namespace

TEST(SoundEmitterEntityTest, StartsInsideTheOuterRadiusAndStopsBeyondIt)
{
    MainView               view;
    LoopbackManager        m;
    LoadedWave             hum("Hum", MakeRecord(MakeWav(1.0f), WavAssetHeader::Flag_3D));
    SoundEmitterEntityDesc desc;
    desc.pAssetHandle = &hum.handle;
    desc.radius = 0.0f;
    desc.outerRadius = 100.0f;
    Live<SoundEmitterEntity> emitter(&desc);
    EXPECT_FLOAT_EQ(emitter->GetSoundParams().radius, 10.0f); // radius 0 plays with radius 10

    // The order of the steps matters. At exactly 100 the emitter keeps its state: it plays on when
    // coming from 99.9 and stays silent when coming from 100.1. Starting takes a distance below
    // 100, stopping one above it.
    const struct
    {
        float x;
        bool  playing;
    } kSteps[] = {{150.0f, false}, {99.9f, true}, {100.0f, true}, {100.1f, false}, {100.0f, false}, {99.0f, true}};
    for (const auto& step : kSteps)
    {
        ListenAt(m.Get(), step.x);
        emitter->Tick(1.0f / 60.0f);
        EXPECT_EQ(emitter->GetSoundHandle() != 0, step.playing) << step.x;
        EXPECT_EQ(emitter->GetSoundHandle() != 0, m->IsSoundPlaying(emitter->GetSoundHandle()) && step.playing) << step.x;
    }
    // Kept aside because Enable(0) clears the emitter's handle, and the old sound must still be
    // checked.
    unsigned int hSound = emitter->GetSoundHandle();
    emitter->Enable(0);
    EXPECT_EQ(emitter->GetSoundHandle(), 0u);
    EXPECT_FALSE(m->IsSoundPlaying(hSound));
    emitter->Enable(1);
    emitter->Tick(1.0f / 60.0f);
    EXPECT_NE(emitter->GetSoundHandle(), 0u); // the camera is still inside
}

TEST(SoundEmitterEntityTest, AOneShotThatEndedWaitsForTheCameraToLeaveAndReturn)
{
    MainView               view;
    LoopbackManager        m;
    LoadedWave             shot("Shot", MakeRecord(MakeWav(0.05f), 0));
    SoundEmitterEntityDesc desc;
    desc.pAssetHandle = &shot.handle;
    desc.loopCount = 1;
    Live<SoundEmitterEntity> emitter(&desc);
    ListenAt(m.Get(), 5.0f);
    emitter->Tick(0.0f);
    ASSERT_NE(emitter->GetSoundHandle(), 0u);
    // The loop does not call the emitter's Tick, so the handle has to return to 0 through the
    // manager's frames. The limit of 30 keeps a sound that does not end from hanging the test.
    for (int i = 0; i < 30 && emitter->GetSoundHandle() != 0; ++i)
        m.Frame();
    EXPECT_EQ(emitter->GetSoundHandle(), 0u);
    // The emitter still counts as inside after its sound has ended, so the next tick sees no new
    // entry and stays silent.
    EXPECT_EQ(emitter->IsInsideRadius(), 1);
    emitter->Tick(0.0f);
    EXPECT_EQ(emitter->GetSoundHandle(), 0u); // not replayed while the camera stays
    ListenAt(m.Get(), 500.0f);
    // This tick is needed for the emitter to notice that the camera has left; moving it out and
    // back between two ticks would go unseen.
    emitter->Tick(0.0f);
    ListenAt(m.Get(), 5.0f);
    emitter->Tick(0.0f);
    EXPECT_NE(emitter->GetSoundHandle(), 0u);
}

// Pausing an emitter pauses its sound and leaves the entity itself running.
TEST(SoundEmitterEntityTest, PauseReachesOnlyTheSound)
{
    MainView               view;
    LoopbackManager        m;
    LoadedWave             hum("Hum", MakeRecord(MakeWav(1.0f), 0));
    SoundEmitterEntityDesc desc;
    desc.pAssetHandle = &hum.handle;
    desc.loopCount = 0;
    Live<SoundEmitterEntity> emitter(&desc);
    ListenAt(m.Get(), 1.0f);
    emitter->Tick(0.0f);
    unsigned int hSound = emitter->GetSoundHandle();
    ASSERT_NE(0u, hSound);
    EXPECT_GT(m.Render(4800), 0.01f);
    emitter->Pause(1);
    // The level of this block is ignored, since it may still hold the change from sound to
    // silence.
    m.Render(4800);
    EXPECT_LT(m.Render(4800), 0.001f);
    EXPECT_NE(0, emitter->GetState() & EntityState_Running);
    emitter->Pause(0);
    EXPECT_GT(m.Render(4800), 0.01f);
}

class SoundGroupEntityTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SoundGroupEntity::Register();
        // A static outlives each test, so a line left over from an earlier one could hold back the
        // sounds of the next.
        SoundGroupEntity::m_GBrannickLastPlayed = 0;
    }
};

TEST_F(SoundGroupEntityTest, SequentialWrapsRandomReachesEverySoundAndNoRepeatPlaysEachOncePerRound)
{
    LoopbackManager m;
    LoadedWave      a("A", MakeRecord(MakeWav(0.05f), 0));
    LoadedWave      b("B", MakeRecord(MakeWav(0.05f), 0));
    LoadedWave      c("C", MakeRecord(MakeWav(0.05f), 0));
    SoundGroupEntityDesc desc;
    desc.m_SoundHandleList.Add(&a.handle);
    desc.m_SoundHandleList.Add(&b.handle);
    desc.m_SoundHandleList.Add(&c.handle);
    Live<SoundGroupEntity> group(&desc);
    ASSERT_EQ(group->GetSoundAssetCount(), 3);

    for (int expected : {0, 1, 2, 0})
    {
        group->PlaySequential();
        EXPECT_EQ(group->GetLastPlayed(), expected);
    }

    std::set<int> chosen;
    // With even draws the chance of missing a given sound 200 times is (2/3)^200, about 6e-36, so
    // a failure points to a sound that cannot be drawn.
    for (int i = 0; i < 200; ++i)
    {
        group->PlayRandom();
        chosen.insert(group->GetLastPlayed());
        // No frame passes in this loop to end the sounds, and 200 plays would need more than the
        // manager's 128 channels.
        m->StopAllSounds();
    }
    EXPECT_EQ(chosen.size(), 3u) << "every sound of the group can be drawn";

    // -1 means there is no earlier round, so the opening sound of the first round is not compared
    // with the random plays above.
    int last = -1;
    for (int round = 0; round < 20; ++round)
    {
        std::set<int> heard;
        for (int i = 0; i < 3; ++i)
        {
            group->PlayRandomNoRepeat();
            if (i == 0 && last >= 0)
                EXPECT_NE(group->GetLastPlayed(), last) << "a round never opens with the sound heard last";
            heard.insert(group->GetLastPlayed());
            m->StopAllSounds();
        }
        EXPECT_EQ(heard.size(), 3u);
        last = group->GetLastPlayed();
    }
}

TEST_F(SoundGroupEntityTest, PlaySendsPlayedEvenWhenEmptyAndRestartsItsSounds)
{
    LoopbackManager        m;
    SoundGroupEntityDesc   desc;
    Live<SoundGroupEntity> group(&desc);
    PlayedListener         listener;
    group->GetChannel()->AddHandler("Played", &listener, &PlayedListener::OnPlayed);
    group->GetChannel()->Send("Play", group.Handle());
    EventSystem::Instance()->Flush();
    EXPECT_EQ(listener.heard, 1);
    // With an empty list the three calls must return without choosing a sound, so the last played
    // index keeps its starting value of -1.
    group->PlayRandom();
    group->PlayRandomNoRepeat();
    group->PlaySequential();
    EXPECT_EQ(group->GetLastPlayed(), -1);
    // The listener was declared after the group and is destroyed before it, so the channel must
    // let go of it here.
    group->GetChannel()->RemoveHandler("Played", &listener, &PlayedListener::OnPlayed);
}

TEST_F(SoundGroupEntityTest, AVoiceLineWaitsWhileAnotherGroupsLineIsPlaying)
{
    LoopbackManager m;
    LoadedWave      first("EN_BRN_BB_01", MakeRecord(MakeWav(2.0f), 0));
    LoadedWave      second("EN_BRN_BB_02", MakeRecord(MakeWav(2.0f), 0));
    auto            make = [](LoadedWave& wave) {
        SoundGroupEntityDesc* pDesc = new SoundGroupEntityDesc;
        pDesc->m_SoundHandleList.Add(&wave.handle);
        return pDesc;
    };
    SoundGroupEntityDesc*  pOne = make(first);
    SoundGroupEntityDesc*  pTwo = make(second);
    Live<SoundGroupEntity> one(pOne);
    Live<SoundGroupEntity> two(pTwo);
    // The line lasts 2 s and no frame passes before the second group tries, so it is still playing
    // then.
    one->PlayRandomNoRepeat();
    ASSERT_NE(SoundGroupEntity::m_GBrannickLastPlayed, 0u);
    two->PlayRandomNoRepeat();
    // A refused call leaves no trace: no index is recorded and sound 0 is not marked as played, so
    // it can still be drawn later.
    EXPECT_EQ(two->GetLastPlayed(), -1);
    EXPECT_EQ(two->WasPlayed(0), 0);
    m->StopAllSounds();
    two->PlayRandomNoRepeat();
    EXPECT_EQ(two->GetLastPlayed(), 0);
    delete pOne;
    delete pTwo;
}

TEST(SoundMixGroupEntityTest, StartsSilentBlendsOneValueAtATimeAndRefusesAConfigOfAnotherType)
{
    LoopbackManager m;
    SoundMixGroupEntity::Register();
    SoundReverbConfigEntity::Register();
    SoundMixGroupEntityDesc   desc;
    Live<SoundMixGroupEntity> group(&desc);
    SoundManager::SoundMixGroup* pGroup = m->FindSoundMixGroup(group->GetEntityIDRef());
    ASSERT_NE(pGroup, nullptr);
    EXPECT_FLOAT_EQ(pGroup->m_Volume, 0.0f);
    EXPECT_FLOAT_EQ(pGroup->m_Reverb, 0.0f);

    // A time of 0 applies the value at once, without ProcessBlending, and must not touch the
    // volume.
    group->SetReverb(0.8f, 0.0f);
    EXPECT_FLOAT_EQ(pGroup->m_Reverb, 0.8f);
    EXPECT_FLOAT_EQ(pGroup->m_Volume, 0.0f);
    // Going from 0 to 0.5 in 2 s gives 0.5 * 1 / 2 = 0.25 after the first second and 0.5 after the
    // next, while the reverb stays at 0.8.
    group->SetVolume(0.5f, 2.0f);
    m->ProcessBlending(1.0f);
    EXPECT_NEAR(pGroup->m_Volume, 0.25f, 1e-4f);
    m->ProcessBlending(1.0f);
    EXPECT_NEAR(pGroup->m_Volume, 0.5f, 1e-4f);
    EXPECT_FLOAT_EQ(pGroup->m_Reverb, 0.8f);
    // A volume above 1 is cut to 1.
    group->SetVolume(3.0f, 0.0f);
    EXPECT_FLOAT_EQ(pGroup->m_Volume, 1.0f);

    SoundReverbConfigEntityDesc configDesc;
    configDesc.m_DecayTime = 3.0f;
    configDesc.m_Room = -500;
    Live<SoundReverbConfigEntity> config(&configDesc);
    group->SetReverbConfig(config.Handle(), 0.3f, 0.0f);
    const ReverbParams& current = m->GetReverbParams(m->GetCurrentReverbIndex());
    EXPECT_FLOAT_EQ(current.decayTime, 3.0f);
    EXPECT_EQ(current.room, -500);
    EXPECT_FLOAT_EQ(pGroup->m_Reverb, 0.3f);

    SoundGroupEntityDesc   wrongDesc;
    Live<SoundGroupEntity> wrong(&wrongDesc);
    unsigned int           index = m->GetCurrentReverbIndex();
    // Opened after the setup, so the count covers the two refused calls: one assert for the wrong
    // type and a second for the null handle. The wrong type must also leave the current reverb and
    // the group's level as they were.
    AssertCapture          capture;
    group->SetReverbConfig(wrong.Handle(), 0.9f, 0.0f);
    ASSERT_EQ(capture.GetCount(), 1u);
    EXPECT_NE(capture.GetReports()[0].message.find("is not of type SoundReverbConfigEntity"), std::string::npos);
    EXPECT_EQ(m->GetCurrentReverbIndex(), index);
    EXPECT_FLOAT_EQ(pGroup->m_Reverb, 0.3f);
    group->SetReverbConfig(nullptr, 0.9f, 0.0f);
    EXPECT_EQ(capture.GetCount(), 2u);
}
