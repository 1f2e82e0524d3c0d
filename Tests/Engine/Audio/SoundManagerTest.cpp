/*
 * Drives a SoundManager on a loopback device and checks both what the manager reports and the
 * level of the mix it produces. A test plays a wave made in memory, renders audio with Render to
 * let sound time pass, and calls Tick or PauseTick to let game time pass; the two clocks are
 * independent, so fades move with ticks and samples are consumed by renders. Streamed waves add a
 * decoder thread, so those tests wait on a state or a filled queue before they judge the result.
 * The tests share process-wide state through Core's sound manager, the SceneManager instance and
 * the profiler switch, and put it back when they end.
 */
#include "Engine/Audio/SoundManager.h"

#include "Engine/Cameras/Camera.h"
#include "Engine/Data/DatabaseAsyncLoader.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Render/IViewport.h"
#include "Engine/IO/BoundedInputStream.h"
#include "Tests/Engine/Audio/SoundTestKit.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Entities/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

using namespace SoundTest;

namespace
{
// Matches a part of the message, so a test can name the telling words of an assert without
// repeating its full text, and it doesn't matter which report in the capture holds them.
bool HasAssert(const AssertCapture& capture, const std::string& text)
{
    for (const CapturedAssert& a : capture.GetReports())
        if (a.message.find(text) != std::string::npos)
            return true;
    return false;
}

// A loop count of 0 repeats until the sound is stopped, so a test can render and tick as long as
// it likes without the wave ending under it.
SoundParams Looping(float volume = 1.0f)
{
    SoundParams p;
    p.loopCount = 0;
    p.volume = volume;
    return p;
}
}

TEST(SoundManagerTest, HandleWidthFollowsThePoolSize)
{
    struct WidthCase { unsigned int channels, indexBits; };
    // The index takes the fewest bits that can number the whole pool: 100 channels need 7 bits
    // because 64 is too few, 129 spill over the 128 that 7 bits can hold, and a single channel
    // needs none.
    const WidthCase kCases[] = {{128, 7}, {100, 7}, {129, 8}, {1, 0}};
    for (const WidthCase& c : kCases)
    {
        LoopbackManager m(c.channels);
        EXPECT_EQ(c.indexBits, m->GetNumChannelIndexBits()) << c.channels;
    }
}

TEST(SoundManagerTest, PoolOf128HandsOutDistinctHandlesAndRefusesTheNext)
{
    LoopbackManager m;
    LoadedWave      wave("Loop", MakeRecord(MakeWav(0.1f), 0));
    ASSERT_EQ(1, wave.loaded);
    SoundParams params = Looping();
    std::vector<unsigned int> handles;
    for (int i = 0; i < 128; ++i)
    {
        unsigned int h = m->PlaySound(&wave.handle, &params);
        ASSERT_NE(0u, h);
        handles.push_back(h);
    }
    for (size_t i = 0; i < handles.size(); ++i)
        for (size_t j = i + 1; j < handles.size(); ++j)
            ASSERT_NE(handles[i], handles[j]);
    // With 128 looping sounds none can end by itself, so the pool is full and the refusal shows as
    // handle 0. The loop after it makes sure that the refused call took no channel from a playing
    // sound.
    EXPECT_EQ(0u, m->PlaySound(&wave.handle, &params));
    for (unsigned int h : handles)
        EXPECT_TRUE(m->IsSoundPlaying(h));

    // The freed slot comes back with the next use count; the old handle names nothing.
    unsigned int old = handles[5];
    m->StopSound(old);
    unsigned int again = m->PlaySound(&wave.handle, &params);
    // With 7 index bits the low part of a handle (mask 127) is the channel and the rest is its use
    // count. Slot 5 was the only free one, so the new handle must have the same index and a count
    // one higher.
    EXPECT_EQ(old & 127u, again & 127u);
    EXPECT_EQ((old >> 7) + 1, again >> 7);
    EXPECT_FALSE(m->IsSoundPlaying(old));
    EXPECT_TRUE(m->IsSoundPlaying(again));
    EXPECT_FALSE(m->IsSoundPlaying(0));
    // A stale handle must not reach the sound that now owns the slot: the set is dropped and the
    // get answers 0 instead of the new sound's volume of 1.
    m->SetSoundVolume(old, 0.25f);
    EXPECT_EQ(0.0f, m->GetSoundVolume(old));
}

TEST(SoundManagerTest, PlayedWaveReachesTheMixAtItsVolume)
{
    LoopbackManager m;
    LoadedWave      wave("Tone", MakeRecord(MakeWav(1.0f, 0.5f), 0));
    SoundParams     params = Looping(1.0f);
    unsigned int    h = m->PlaySound(&wave.handle, &params);
    ASSERT_NE(0u, h);
    // Render measures the second half of what it renders. Here that is 2400 frames, or 50 whole
    // periods of the 1 kHz tone at 48 kHz, so the RMS doesn't depend on where in a period it
    // starts.
    float full = m.Render(4800);
    // A mono sine of amplitude 0.5 has an RMS of 0.354; panned to the centre of a stereo mix, each side
    // carries 0.596 of it.
    EXPECT_NEAR(0.354f * 0.596f, full, 0.005f);
    m->SetSoundVolume(h, 0.5f);
    // This first render is thrown away, which gives the mixer time to settle on the new volume;
    // the ratio is taken from the next one. Other tests use the same pair of renders after a
    // change.
    m.Render(4800);
    EXPECT_NEAR(0.5f, m.Render(4800) / full, 0.02f);
    m->StopSound(h);
    m.Render(4800);
    EXPECT_LT(m.Render(4800), 0.001f);
}

TEST(SoundManagerTest, MixGroupFactorsMultiplyUpToTheRoot)
{
    LoopbackManager m;
    LoadedWave      wave("Shot", MakeRecord(MakeWav(1.0f), 0));
    LoadedWave      loose("Loose", MakeRecord(MakeWav(1.0f), 0));
    EntityID        root = EntityID::Create(), child = EntityID::Create();
    m->AddSoundMixGroup(root, "SFX");
    m->AddSoundMixGroup(child, "Guns");
    // The chain is wave, child, root. The wave is assigned to the child only, so the root can
    // affect it only by way of this link.
    m->SetParentSoundMixGroup(child, root);
    m->AddSoundMixGroupAsset(&wave.handle, child);
    // A negative argument leaves that parameter as it is, here the reverb, and a duration of 0
    // applies the change at once without a tick.
    m->BlendSoundMixGroupParams(child, 0.5f, -1.0f, 0.0f);
    m->BlendSoundMixGroupParams(root, 0.8f, -1.0f, 0.0f);
    // The name differs in case from the \"SFX\" the group was added with and must still find it.
    // The product is then 0.5 (child) * 0.8 (root) * 0.5 (this volume) = 0.2.
    m->SetMixGroupVolume("sfx", 0.5f);

    float volume = 0.0f, reverb = 0.0f;
    EXPECT_TRUE(m->GetSoundModifiers(&wave.handle, &volume, &reverb));
    EXPECT_FLOAT_EQ(0.2f, volume);
    // A wave without a group answers false but still writes neutral modifiers, volume 1 and reverb
    // 0, over the values left from the call before.
    EXPECT_FALSE(m->GetSoundModifiers(&loose.handle, &volume, &reverb));
    EXPECT_FLOAT_EQ(1.0f, volume);
    EXPECT_FLOAT_EQ(0.0f, reverb);

    SoundParams  params = Looping(1.0f);
    unsigned int hGroup = m->PlaySound(&wave.handle, &params);
    EXPECT_FLOAT_EQ(0.2f, m->GetSoundVolume(hGroup));
    // The call volume is what the caller asked for, without the group factors; GetSoundVolume
    // includes them. Fades are checked against the call volume for that reason.
    EXPECT_FLOAT_EQ(1.0f, m->GetCallVolume(hGroup));
    float grouped = m.Render(4800);
    m->StopSound(hGroup);
    unsigned int hLoose = m->PlaySound(&loose.handle, &params);
    m.Render(4800);
    float plain = m.Render(4800);
    EXPECT_NEAR(0.2f, grouped / plain, 0.01f);
    m->StopSound(hLoose);

    // The options' volume reaches sounds already playing.
    hGroup = m->PlaySound(&wave.handle, &params);
    m->SetSoundMixGroupVolume("SFX", 1.0f);
    // Only the root's own volume factor went from 0.5 to 1, so the product becomes 0.5 * 0.8 * 1.0
    // = 0.4 for a sound started before the change.
    EXPECT_FLOAT_EQ(0.4f, m->GetSoundVolume(hGroup));

    // Removing the middle group makes the root the parent of nothing and drops the asset's group.
    m->RemoveSoundMixGroup(child);
    EXPECT_EQ(nullptr, m->FindSoundMixGroup(child));
    EXPECT_FALSE(m->GetSoundModifiers(&wave.handle, &volume, &reverb));
}

TEST(SoundManagerTest, BlendMovesTheGroupVolumeEachTick)
{
    LoopbackManager m;
    EntityID        id = EntityID::Create();
    m->AddSoundMixGroup(id, "MUSIC");
    // Going from 1 to 0 in 2 seconds is half a unit per second, so each tick of 0.5 s takes 0.25
    // off.
    m->BlendSoundMixGroupParams(id, 0.0f, -1.0f, 2.0f);
    const float kExpected[] = {0.75f, 0.5f, 0.25f, 0.0f};
    for (float expected : kExpected)
    {
        m->ProcessBlending(0.5f);
        EXPECT_NEAR(expected, m->FindSoundMixGroup(id)->m_Volume, 1e-6f);
    }
    // The group still counts as blending on the tick that reaches the target. One more tick
    // retires it, and that tick must not push the volume below 0.
    EXPECT_EQ(1, m->GetNumBlendingGroups());
    m->ProcessBlending(0.5f);
    EXPECT_EQ(0.0f, m->FindSoundMixGroup(id)->m_Volume);
    EXPECT_EQ(0, m->GetNumBlendingGroups());

    // The mirror case of a one-sided blend: the volume is the negative argument now and has to
    // stay at the 0 the earlier blend left.
    m->BlendSoundMixGroupParams(id, -1.0f, 0.5f, 0.0f);
    EXPECT_EQ(0.5f, m->FindSoundMixGroup(id)->m_Reverb);
    EXPECT_EQ(0.0f, m->FindSoundMixGroup(id)->m_Volume);
}

TEST(SoundManagerTest, ThreeDSoundFallsOffBetweenItsRadii)
{
    LoopbackManager m;
    LoadedWave      wave("Hum", MakeRecord(MakeWav(1.0f), WavAssetHeader::Flag_3D));
    SoundParams     params = Looping(1.0f);
    params.radius = 10.0f;
    params.outerRadius = 100.0f;
    // At distance 5 the sound is inside its inner radius of 10, so this level is the unattenuated
    // reference for the cases below.
    params.pos.Set(0.0f, 0.0f, -5.0f);
    unsigned int h = m->PlaySound(&wave.handle, &params);
    ASSERT_NE(0u, h);
    float near = m.Render(4800);
    ASSERT_GT(near, 0.1f);
    struct DistanceCase { float distance, factor; };
    // The falloff is linear between the radii: at 55 it is 1 - (55 - 10) / (100 - 10) = 0.5. At
    // the inner radius it is still full, and past the outer one it is silent.
    const DistanceCase kCases[] = {{10.0f, 1.0f}, {55.0f, 0.5f}, {150.0f, 0.0f}};
    for (const DistanceCase& c : kCases)
    {
        // The sound moves along one axis only, so its direction from the listener stays the same
        // and the ratio to the near level shows distance alone, not panning.
        Vector pos(0.0f, 0.0f, -c.distance);
        m->SetSoundPos(h, &pos);
        m.Render(4800);
        EXPECT_NEAR(c.factor, m.Render(4800) / near, 0.02f) << c.distance;
    }
}

TEST(SoundManagerTest, RolloffWithoutSlopeIsAStep)
{
    LoopbackManager m;
    LoadedWave      wave("Hum", MakeRecord(MakeWav(1.0f), WavAssetHeader::Flag_3D));
    struct RadiiCase { float radius, outer, distance, factor; };
    // Equal radii leave no span to divide by, so the factor jumps from 1 to 0 at 20. With an outer
    // radius of 10 inside an inner one of 50, a distance of 30 is still at full level: the inner
    // radius wins.
    const RadiiCase kCases[] = {{10, 100, 10, 1.0f},  {10, 100, 55, 0.5f}, {10, 100, 100, 0.0f},
                                {20, 20, 19.9f, 1.0f}, {20, 20, 20.1f, 0.0f}, {50, 10, 30, 1.0f},
                                {50, 10, 60, 0.0f}};
    for (const RadiiCase& c : kCases)
    {
        SoundParams params = Looping(1.0f);
        params.radius = c.radius;
        params.outerRadius = c.outer;
        unsigned int h = m->PlaySound(&wave.handle, &params);
        // The rolloff callback is given an FMOD channel and a distance, so the test takes the FMOD
        // channel behind the handle and calls it directly, without placing the sound or rendering.
        SoundManager::Channel* pChannel = m->HandleToChannel(h);
        ASSERT_NE(nullptr, pChannel);
        EXPECT_FLOAT_EQ(c.factor, SoundManager::FModRolloffCallback(pChannel->wavData.pFModChannel, c.distance))
            << c.radius << " " << c.outer << " " << c.distance;
        m->StopSound(h);
    }
}

TEST(SoundManagerTest, FadeOutOverOneSecondStopsTheSound)
{
    LoopbackManager m;
    LoadedWave      wave("Tone", MakeRecord(MakeWav(1.0f), 0));
    SoundParams     params = Looping(1.0f);
    unsigned int    h = m->PlaySound(&wave.handle, &params);
    float           full = m.Render(4800);
    m->FadeOut(h, 0.0f, 1.0f);
    const float kCallVolumes[] = {0.75f, 0.5f, 0.25f, 0.0f};
    for (float expected : kCallVolumes)
    {
        // One second down from 1 gives 0.25 a tick. Halfway through, the rendered level is
        // compared as well, to show that the fade reaches the mixer and not just the stored
        // volume.
        m->Tick(0.25f);
        EXPECT_NEAR(expected, m->GetCallVolume(h), 1e-6f);
        if (expected == 0.5f)
        {
            m.Render(4800);
            EXPECT_NEAR(0.5f, m.Render(4800) / full, 0.02f);
        }
    }
    // The fourth tick brings the volume to 0 but keeps the sound; the stop comes on the tick
    // after. Code that waits for a faded sound to end has to allow for that extra tick.
    EXPECT_TRUE(m->IsSoundPlaying(h));
    m->Tick(0.25f);
    EXPECT_FALSE(m->IsSoundPlaying(h));
}

TEST(SoundManagerTest, FadesReachTheirTargets)
{
    LoopbackManager m;
    LoadedWave      wave("Tone", MakeRecord(MakeWav(1.0f), 0));
    SoundParams     params = Looping(0.0f);
    unsigned int    h = m->PlaySound(&wave.handle, &params);
    m->FadeIn(h, 1.0f, 0.0f); // no duration: one unit per second
    m->Tick(0.5f);
    EXPECT_NEAR(0.5f, m->GetCallVolume(h), 1e-6f);
    m->Tick(0.5f);
    EXPECT_FLOAT_EQ(1.0f, m->GetCallVolume(h));
    m->FadeOut(h, 0.5f, 0.0f); // no duration: done on the next tick, sound kept
    m->Tick(1.0f / 60.0f);
    EXPECT_FLOAT_EQ(0.5f, m->GetCallVolume(h));
    EXPECT_TRUE(m->IsSoundPlaying(h));

    // A fade-out waits while its sound is paused.
    m->FadeOut(h, 0.0f, 1.0f);
    m->PauseSound(h, 0.0f);
    m->Tick(0.25f);
    // The quarter second that passed while paused must not count towards the fade, so the call
    // volume is still where the previous fade left it.
    EXPECT_FLOAT_EQ(0.5f, m->GetCallVolume(h));
}

TEST(SoundManagerTest, DelayedFadeInStartsAfterItsDelay)
{
    LoopbackManager m;
    LoadedWave      wave("Amb", MakeRecord(MakeWav(1.0f), 0));
    m->DelayedFadeIn(&wave.handle, 1.0f, 0, 0.5f, 5.0f);
    m->DelayedFadeIn(&wave.handle, 1.0f, 0, 0.5f, 3.0f); // replaces the first
    // Five ticks of 0.5 s and one of 0.25 s make 2.75 s, just short of the 3 s delay. The next
    // 0.25 s completes it, long before the replaced delay of 5 s would have run out.
    for (int i = 0; i < 5; ++i)
        m->Tick(0.5f);
    m->Tick(0.25f);
    EXPECT_EQ(0u, m->FindFirstActiveSound(&wave.handle));
    // The fade-in starts on the tick the delay runs out and advances in that same tick.
    m->Tick(0.25f);
    // DelayedFadeIn is not asked for a handle here, as no sound exists until the delay is over;
    // the sound is looked up by its wave instead.
    unsigned int h = m->FindFirstActiveSound(&wave.handle);
    ASSERT_NE(0u, h);
    // The fade lasts 0.5 s and the starting tick already moves it by 0.25 s, which is half of the
    // way to 1.
    EXPECT_NEAR(0.5f, m->GetCallVolume(h), 1e-5f);
}

TEST(SoundManagerTest, GlobalPauseCountsItsDepth)
{
    LoopbackManager m;
    LoadedWave      wave("Tone", MakeRecord(MakeWav(1.0f), 0));
    SoundParams     params = Looping(1.0f);
    unsigned int    h = m->PlaySound(&wave.handle, &params);
    float           full = m.Render(4800);
    // Clears the record of controller calls so that the count below covers the three pauses and
    // nothing from setting up.
    FMOD_Host_ClearControllerCalls();

    for (int i = 0; i < 3; ++i)
        m->PauseAllSounds(1, 0.0f, 0);
    EXPECT_EQ(3, m->GetPauseCount());
    EXPECT_EQ(1, m->GetNoNewSounds());
    // Each pause calls all four controllers even when a pause is already in force: 3 * 4 = 12
    // calls, and the last one, index 11, goes to remote 3.
    ASSERT_EQ(12, FMOD_Host_GetControllerCallCount());
    EXPECT_EQ(3, FMOD_Host_GetControllerCall(11).remote);
    EXPECT_EQ(1u, FMOD_Host_GetControllerCall(11).value);
    m.Render(4800);
    EXPECT_LT(m.Render(4800), 0.001f);

    m->PauseAllSounds(0, 0.0f, 0);
    m->PauseAllSounds(0, 0.0f, 0);
    EXPECT_EQ(1, m->GetPauseCount());
    // Two resumes against three pauses leave a depth of 1, so the sound has to stay paused until
    // the last resume.
    ASSERT_NE(nullptr, m->GetPausedSound(h));
    EXPECT_EQ(SoundManager::Paused, m->GetPausedSound(h)->m_PauseState);
    m->PauseTick(0.1f); // a paused scene's tick leaves the depth alone
    EXPECT_EQ(1, m->GetPauseCount());

    m->PauseAllSounds(0, 0.0f, 0);
    EXPECT_EQ(0, m->GetPauseCount());
    EXPECT_EQ(15.0f, m->GetUnpausedTimer());
    // The resume call only brings the depth to 0; it is the following tick that lets the channel
    // go and removes its paused entry. PauseTick is enough for that.
    m->PauseTick(0.1f);
    EXPECT_EQ(nullptr, m->GetPausedSound(h));
    m.Render(4800);
    EXPECT_NEAR(1.0f, m.Render(4800) / full, 0.02f);

    // The normal tick unwinds whatever depth is left.
    for (int i = 0; i < 3; ++i)
        m->PauseAllSounds(1, 0.0f, 0);
    m->Tick(0.1f);
    EXPECT_EQ(0, m->GetPauseCount());
    EXPECT_EQ(0, m->GetNoNewSounds());

    // A pause that lets new sounds in leaves them audible.
    m->StopSound(h);
    // The last argument is what differs from the pauses above: with 1 new sounds are let in, with
    // 0 GetNoNewSounds turned to 1.
    m->PauseAllSounds(1, 0.0f, 1);
    unsigned int fresh = m->PlaySound(&wave.handle, &params);
    m.Render(4800);
    EXPECT_NEAR(1.0f, m.Render(4800) / full, 0.02f);
    EXPECT_TRUE(m->IsSoundPlaying(fresh));
}

TEST(SoundManagerTest, PauseDuringAResumeEndsAtFullVolume)
{
    LoopbackManager m;
    LoadedWave      wave("Tone", MakeRecord(MakeWav(1.0f), 0));
    // A base volume other than 1 shows at the end whether the pause factor was taken out again or
    // got stored in the sound's own volume.
    SoundParams     params = Looping(0.8f);
    unsigned int    h = m->PlaySound(&wave.handle, &params);
    m->PauseSound(h, 1.0f);
    m->Tick(0.1f);
    EXPECT_EQ(SoundManager::Paused, m->GetPausedSound(h)->m_PauseState);
    m->UnpauseSound(h, 1.0f);
    // Half of a one-second resume leaves the pause factor at 0.5, so the next pause starts in the
    // middle of a fade and not from either end.
    m->Tick(0.5f);
    m->PauseSound(h, 2.0f); // from factor 0.5 down, half a unit per second
    // Falling from 0.5 at half a unit per second takes one second, which is exactly these four
    // ticks.
    for (int i = 0; i < 4; ++i)
        m->Tick(0.25f);
    ASSERT_NE(nullptr, m->GetPausedSound(h));
    EXPECT_EQ(SoundManager::Paused, m->GetPausedSound(h)->m_PauseState);
    m->UnpauseSound(h, 0.5f);
    // The paused entry vanishes once the resume is complete. The bound of four ticks keeps the
    // test from hanging if it doesn't.
    for (int i = 0; i < 4 && m->GetPausedSound(h) != nullptr; ++i)
        m->Tick(0.25f);
    EXPECT_EQ(nullptr, m->GetPausedSound(h));
    // The factor must be back at 1 by now; had the interrupted 0.5 stuck, this would read 0.4.
    EXPECT_FLOAT_EQ(0.8f, m->GetSoundVolume(h));
}

TEST(SoundManagerTest, SoftLoopsPlayTheirCountThenCallBackOnce)
{
    LoopbackManager m;
    LoadedWave      wave("Blip", MakeRecord(MakeWav(0.02f), 0));
    // A callback here is a lambda without captures, so it can only report through a static. The
    // static outlives the test body and is therefore set again on each run.
    static int      s_Calls;
    s_Calls = 0;
    SoundParams params;
    params.loopCount = 3;
    // Adding the parameter instead of counting up checks two things with one number: that the
    // callback ran once and that it was given callbackParam.
    params.callbackFn = [](unsigned int, unsigned long param) { s_Calls += (int)param; };
    params.callbackParam = 1;
    unsigned int h = m->PlaySound(&wave.handle, &params);
    int frames = 0;
    while (m->IsSoundPlaying(h) && frames < 100)
    {
        m.Frame(0.01f);
        ++frames;
    }
    EXPECT_FALSE(m->IsSoundPlaying(h));
    EXPECT_EQ(1, s_Calls);
    EXPECT_GE(frames, 6); // three plays of 20 ms in frames of 10 ms
}

TEST(SoundManagerTest, LoopCountZeroRepeatsUntilStopped)
{
    LoopbackManager m;
    LoadedWave      wave("Blip", MakeRecord(MakeWav(0.02f), 0));
    SoundParams     params = Looping(1.0f);
    unsigned int    h = m->PlaySound(&wave.handle, &params);
    // Ten frames of 10 ms cover five passes of the 20 ms wave, so the sound has wrapped several
    // times before it is checked.
    for (int i = 0; i < 10; ++i)
        m.Frame(0.01f);
    EXPECT_TRUE(m->IsSoundPlaying(h));
    EXPECT_GT(m.Render(960), 0.1f);
}

TEST(SoundManagerTest, ReverbAlternatesBetweenTwoInstances)
{
    LoopbackManager m;
    ReverbParams    defaults;
    // The defaults leave instance 0 current. Different settings are written to the other instance
    // before it becomes the current one, so the one in use keeps its values.
    m->SetCurrentReverb(defaults);
    EXPECT_EQ(0u, m->GetCurrentReverbIndex());
    ReverbParams cave;
    cave.decayTime = 40.0f; // clamped to 20
    cave.room = -500;
    m->SetCurrentReverb(cave);
    EXPECT_EQ(1u, m->GetCurrentReverbIndex());
    EXPECT_EQ(20.0f, m->GetReverbParams(1).decayTime);
    FMOD_REVERB_PROPERTIES written;
    // Instance selects which reverb is read, so it has to be set before the call; the remaining
    // fields are filled in by it.
    written.Instance = 1;
    ASSERT_EQ(FMOD_OK, m->GetEventSystem()->getReverbProperties(&written));
    EXPECT_EQ(-500, written.Room);
    EXPECT_EQ(0x33Fu, written.Flags);
    m->SetCurrentReverb(defaults); // the other instance already holds these: switch only
    EXPECT_EQ(0u, m->GetCurrentReverbIndex());

    FMOD_REVERB_CHANNELPROPERTIES send;
    SoundManager::PrepareFModReverbChannelProperties(1, 0.5f, &send);
    // The send level becomes a Room value: 1.0 gives 0 and 0.5 gives -5000, half of the way to
    // FMOD's floor of -10000.
    EXPECT_EQ(-5000, send.Room);
    EXPECT_EQ(7u | 16u, send.Flags);
    SoundManager::PrepareFModReverbChannelProperties(5, 1.0f, &send);
    // Index 5 adds no further bit to the flags, where index 1 added 16.
    EXPECT_EQ(0, send.Room);
    EXPECT_EQ(7u, send.Flags);
}

// The scene ticks the manager, paused or not, late in its order, and the listener follows viewport 0's camera.
TEST(SoundManagerTest, TheSceneTicksItAndTheListenerFollowsTheMainCamera)
{
    LoopbackManager m;
    EXPECT_STREQ("SoundManager", m->GetName());
    const int wanted = EntityState_CanTick | EntityState_CanPauseTick;
    EXPECT_EQ(wanted, m->GetState() & wanted);
    EXPECT_FLOAT_EQ(1000.0f, m->GetTickOrder());

    m->WorkerTick(0.1f); // no viewport yet: the listener stays put
    EXPECT_FLOAT_EQ(0.0f, m->GetListenerPosition().GetX());

    SceneManager* pScene = SceneManager::Instance();
    // The scene manager is one shared instance, so the test first makes sure that no other test
    // left a viewport behind; viewport 0 must be the one added here.
    ASSERT_EQ(0u, pScene->GetNumViewports());
    IViewport* pView = pScene->AddIViewport("MainViewport");
    ASSERT_NE(nullptr, pView);
    Matrix place;
    place.SetIdentity();
    place.SetRow(3, Vector(12.0f, -3.0f, 40.0f, 1.0f));
    pView->GetCamera()->SetWorldMatrix(&place);
    const struct
    {
        bool paused;
    } kTicks[] = {{false}, {true}};
    for (const auto& t : kTicks)
    {
        // Sends the listener back to the origin before each tick. Without this the second pass
        // would succeed on the position left by the first, even if PauseTick did nothing.
        m->UpdateListener(&Math::IdentityMatrix);
        if (t.paused)
            m->PauseTick(0.1f);
        else
            m->Tick(0.1f);
        EXPECT_FLOAT_EQ(12.0f, m->GetListenerPosition().GetX()) << t.paused;
        EXPECT_FLOAT_EQ(40.0f, m->GetListenerPosition().GetZ()) << t.paused;
    }
    pScene->Uninitialize();
}

// The camera entity of a level comes into the scene after the manager, at the same tick order; the
// manager then ticks after it, so the listener stands where the camera stands in the same frame.
TEST(SoundManagerTest, TheListenerStandsAtTheCameraOfTheSameFrameWhenTheCameraIsAddedAfterTheManager)
{
    LoopbackManager m;
    SceneManager*   pScene = SceneManager::Instance();
    IViewport*      pView = pScene->AddIViewport("MainViewport");
    ASSERT_NE(nullptr, pView);
    EntityHandle* pOwn = SceneAsset::AddEntity(&m.Get());
    pScene->AddEntity(pOwn);

    scenetest::RecordingEntity*    pCamera = new scenetest::RecordingEntity;
    scenetest::RecordingEntityDesc desc;
    desc.m_EntityID = EntityID::Create();
    strcpy(desc.m_Name, "MainCamera");
    desc.m_AddNameToLookup = 1;
    pCamera->Initialize(&desc);
    float x = 0.0f;
    // Moves the camera on each of its ticks, so a listener that is one frame behind would be off
    // by exactly 10. The lambda holds x by reference, so x has to outlive the last scene tick.
    pCamera->m_OnTick = [&x, pView]() {
        x += 10.0f;
        Matrix place;
        place.SetIdentity();
        place.SetRow(3, Vector(x, 200.0f, -5.0f, 1.0f));
        pView->GetCamera()->SetWorldMatrix(&place);
    };
    EntityHandle* pCameraHandle = SceneAsset::AddEntity(pCamera);
    pScene->AddEntity(pCameraHandle);

    // The first frame finds the camera after the manager; every later one hears from this frame's view.
    for (int frame = 0; frame < 4; ++frame)
    {
        pScene->Tick(1.0f + 0.1f * (float)frame, 0.1f);
        if (frame > 0)
            EXPECT_FLOAT_EQ(x, m->GetListenerPosition().GetX()) << frame;
    }
    // Both began at the same tick order; the manager has to end up strictly later, otherwise the
    // order of adding would decide who ticks first.
    EXPECT_GT(m->GetTickOrder(), pCamera->GetTickOrder());

    pScene->RemoveEntity(pCameraHandle);
    pScene->RemoveEntity(pOwn);
    // Gives the scene a tick to deal with the removals while both entities still exist; only then
    // is the camera uninitialised and deleted. The manager is just taken out, since
    // LoopbackManager owns it.
    pScene->Tick(2.0f, 0.1f);
    pCamera->UnInitialize();
    SceneAsset::RemoveEntity(pCamera);
    delete pCamera;
    SceneAsset::RemoveEntity(&m.Get());
    pScene->Uninitialize();
}

TEST(SoundManagerTest, AManagerWithoutSystemPlaysNothing)
{
    // Initialize is not called, so there is no sound system behind this manager. The calls must
    // still return, and the pause depth must still balance to 0.
    SoundManager m;
    LoadedWave   wave("Tone", MakeRecord(MakeWav(0.1f), 0));
    EXPECT_EQ(0u, m.PlaySound(&wave.handle, nullptr));
    m.PauseAllSounds(1, 0.0f, 0);
    m.PauseAllSounds(0, 0.0f, 0);
    m.WorkerTick(0.1f);
    EXPECT_EQ(0, m.GetPauseCount());
}

// ---------------------------------------------------------------------------------------------------
// Streams: records inside a package file on disk, read back by offset.

TEST(SoundManagerTest, StreamLoadsThenPlaysFromThePackageFile)
{
    LoopbackManager m;
    StreamedWave    music("Music", MakeWav(1.0f), 0);
    WavAssetData*   pData = music.wave->asset.GetWavData();
    ASSERT_NE(nullptr, pData);
    EXPECT_TRUE(pData->IsStreaming());
    // The sound data begins after the 100-byte prefix of the package file and the record's header
    // of four 32-bit fields: 100 + 16 = 116. The offset counts from the start of the file, not of
    // the record.
    EXPECT_EQ(116u, pData->m_streamFileOffset);
    EXPECT_STREQ(music.file.Path().c_str(), pData->m_pStreamFilename);

    SoundParams  params = Looping(1.0f);
    unsigned int h = m->PlaySound(&music.wave->handle, &params);
    ASSERT_NE(0u, h);
    // PlaySound returns before the file is open: the handle is valid and the stream slot is
    // already taken, but the sound can't be heard until a later tick finds the stream ready.
    EXPECT_TRUE(m->IsLoading(h));
    EXPECT_EQ(5u, m->GetNumFreeStreams());
    EXPECT_TRUE(m.TickUntil([&]() { return !m->IsLoading(h); }));
    m.Render(4800);
    EXPECT_GT(m.Render(4800), 0.1f);
    m->StopSound(h);
    EXPECT_EQ(6u, m->GetNumFreeStreams());
}

TEST(SoundManagerTest, SeventhStreamIsRefused)
{
    LoopbackManager m;
    AssertCapture   capture;
    StreamedWave    music("Music", MakeWav(0.5f), 0);
    SoundParams     params = Looping(1.0f);
    for (int i = 0; i < 6; ++i)
        ASSERT_NE(0u, m->PlaySound(&music.wave->handle, &params));
    // Taken before the refused call, because a refusal for lack of a stream must not cost a
    // channel either.
    unsigned int freeChannels = m->GetNumFreeChannels();
    EXPECT_EQ(0u, m->PlaySound(&music.wave->handle, &params));
    EXPECT_TRUE(HasAssert(capture, "all 6 streaming channels are currently in use"));
    EXPECT_EQ(freeChannels, m->GetNumFreeChannels());
    EXPECT_EQ(0u, m->GetNumFreeStreams());
}

TEST(SoundManagerTest, StreamStoppedInItsEndCallbackIsAbandonedThenFreed)
{
    LoopbackManager m;
    StreamedWave    blip("Blip", MakeWav(0.02f), 0);
    static unsigned int s_FreeInCallback;
    static int          s_PlayingInCallback;
    // Values the callback can't produce: it writes 0 or 1 to one and at most 6 to the other. The
    // loop below also uses the -1 to see that the callback hasn't run yet.
    s_FreeInCallback = 99;
    s_PlayingInCallback = -1;
    SoundParams params;
    params.callbackFn = [](unsigned int handle, unsigned long) {
        // The callback has no access to the test's locals, so it finds the manager through Core,
        // where LoopbackManager registered it.
        SoundManager* pManager = Core::GetSoundManager();
        pManager->StopSound(handle);
        s_PlayingInCallback = pManager->IsSoundPlaying(handle) ? 1 : 0;
        s_FreeInCallback = pManager->GetNumFreeStreams();
    };
    unsigned int h = m->PlaySound(&blip.wave->handle, &params);
    ASSERT_NE(0u, h);
    for (int i = 0; i < 5000 && s_PlayingInCallback < 0; ++i) // ten seconds and more: ends at the callback
    {
        m.Frame(0.01f);
        usleep(2000); // the decoder thread opens and feeds the stream meanwhile
    }
    EXPECT_EQ(0, s_PlayingInCallback);
    EXPECT_EQ(5u, s_FreeInCallback); // the slot outlives the callback
    EXPECT_EQ(6u, m->GetNumFreeStreams()); // and the same tick's flush frees it
}

TEST(SoundManagerTest, StreamThatFailsToOpenFreesItsChannelAndSlot)
{
    LoopbackManager m;
    // These bytes have no RIFF header. The play call can't know that yet and hands out a handle;
    // the failure comes from opening the stream, and a later tick must give back both channel and
    // slot.
    std::vector<unsigned char> garbage(400, 0x5A);
    StreamedWave    broken("Broken", garbage, 0);
    SoundParams     params = Looping(1.0f);
    unsigned int    h = m->PlaySound(&broken.wave->handle, &params);
    ASSERT_NE(0u, h);
    EXPECT_TRUE(m.TickUntil([&]() { return !m->IsSoundPlaying(h); }));
    EXPECT_EQ(6u, m->GetNumFreeStreams());
    EXPECT_EQ(128u, m->GetNumFreeChannels());
    EXPECT_EQ(0, m->GetNumLoadingStreams());
}

namespace
{
// Needs a handle whose sound is still alive and streamed, as no pointer on the way is checked. The
// result belongs to that sound and must not be used once the sound has ended.
FMOD::Sound* StreamOf(LoopbackManager& m, unsigned int handle)
{
    return m->HandleToChannel(handle)->pHeadChannelStream->pFModStream;
}

// Waits, without a tick, until the decoder thread has filled the stream's queue (or queued its end).
// A device's mixer plays in real time and the decoder keeps a lead on it; here the test is the mixer,
// so it waits for the lead rather than guessing how long a loaded machine takes to give it.
bool QueueFilled(FMOD::Sound* pStream)
{
    unsigned int percent = 0;
    for (int i = 0; i < 20000; ++i) // 20 s at most
    {
        pStream->getOpenState(nullptr, &percent, nullptr);
        if (percent == 100)
            return true;
        usleep(1000);
    }
    return false;
}

// Renders audio in steps of the given length, each once the decoder has filled the queue again, and
// answers the quietest step.
float QuietestStep(LoopbackManager& m, FMOD::Sound* pStream, float seconds, float step = 0.05f)
{
    // Starts above any real level so that the first step replaces it.
    float quietest = 1.0e9f;
    for (float t = 0.0f; t < seconds; t += step)
    {
        if (!QueueFilled(pStream))
        {
            ADD_FAILURE() << "the decoder never filled the queue again, at " << t << " s";
            // A level of 0 also fails the callers that expect the sound to be audible, besides the
            // failure recorded here.
            return 0.0f;
        }
        float level = m.Render((int)(step * (float)kRate));
        quietest = level < quietest ? level : quietest;
    }
    return quietest;
}
}

TEST(SoundManagerTest, AStreamOpensOnTheDecoderThreadWithoutATick)
{
    LoopbackManager m;
    StreamedWave    music("Music", MakeWav(1.0f), 0);
    SoundParams     params = Looping(1.0f);
    unsigned int    h = m->PlaySound(&music.wave->handle, &params);
    ASSERT_NE(0u, h);
    FMOD::Sound*   pStream = m->HandleToChannel(h)->pHeadChannelStream->pFModStream;
    FMOD_OPENSTATE state = FMOD_OPENSTATE_LOADING;
    // Polls the stream itself and doesn't tick the manager, so whatever gets it out of the loading
    // state must be the decoder thread.
    for (int i = 0; i < 20000 && state == FMOD_OPENSTATE_LOADING; ++i) // 20 s at most
    {
        pStream->getOpenState(&state, nullptr, nullptr);
        usleep(1000);
    }
    EXPECT_EQ(FMOD_OPENSTATE_READY, state);
    EXPECT_TRUE(m->IsLoading(h)); // the manager learns of it on its next tick
    // With a limit of 1, TickUntil ticks once and then asks again, so a single tick has to be
    // enough.
    EXPECT_TRUE(m.TickUntil([&]() { return !m->IsLoading(h); }, 1));
    m->StopSound(h);
}

TEST(SoundManagerTest, AStreamPlaysOnWhileTheMainThreadStalls)
{
    LoopbackManager m;
    StreamedWave    music("Music", MakeWav(3.0f), 0);
    SoundParams     params;
    unsigned int    h = m->PlaySound(&music.wave->handle, &params);
    ASSERT_TRUE(m.TickUntil([&]() { return !m->IsLoading(h); }));
    FMOD::Sound* pStream = StreamOf(m, h);
    // Two and a half seconds of audio, far more than the queue holds, without a single tick.
    EXPECT_GT(QuietestStep(m, pStream, 2.5f), 0.1f);
    // The handle is still good after 2.5 of the 3 seconds. The further 0.7 s then brings the total
    // to 3.2 s, past the end of the wave.
    EXPECT_TRUE(m->IsSoundPlaying(h));
    // Past its end the stream falls silent and the next tick ends the sound.
    QuietestStep(m, pStream, 0.7f);
    EXPECT_LT(m.Render(2400), 0.001f);
    EXPECT_TRUE(m.TickUntil([&]() { return !m->IsSoundPlaying(h); }, 5));
}

TEST(SoundManagerTest, StreamedLoopsArePlayedByTheDecoder)
{
    struct LoopCase { int loopCount; bool endsBy2s; };
    // Ten passes last 3 s and two last 0.6 s, against about 2 s rendered in each case; 0 has no
    // end. The first check covers about 0.55 s, so it crosses the seam at 0.3 s while even the
    // two-pass sound is still playing.
    const LoopCase kCases[] = {{0, false}, {10, false}, {2, true}};
    for (const LoopCase& c : kCases)
    {
        LoopbackManager m;
        StreamedWave    blip("Blip", MakeWav(0.3f), 0);
        static int      s_Calls;
        s_Calls = 0;
        SoundParams params;
        params.loopCount = c.loopCount;
        params.callbackFn = [](unsigned int, unsigned long) { ++s_Calls; };
        unsigned int h = m->PlaySound(&blip.wave->handle, &params);
        ASSERT_TRUE(m.TickUntil([&]() { return !m->IsLoading(h); }));
        FMOD::Sound* pStream = StreamOf(m, h);
        // 0.3 s a pass: ten passes outlast the two seconds rendered, two are over long before.
        EXPECT_GT(QuietestStep(m, pStream, 0.55f), 0.1f) << c.loopCount;
        for (int i = 0; i < 30; ++i)
        {
            // Once the sound has ended its stream may be gone, so the queue is only asked about
            // while the handle is playing. The rendering and ticking go on either way, 2400 frames
            // being the 0.05 s of the tick.
            if (m->IsSoundPlaying(h))
                EXPECT_TRUE(QueueFilled(pStream)) << c.loopCount;
            m.Render(2400);
            m->Tick(0.05f);
        }
        EXPECT_EQ(!c.endsBy2s, m->IsSoundPlaying(h)) << c.loopCount;
        EXPECT_EQ(c.endsBy2s ? 1 : 0, s_Calls) << c.loopCount;
    }
}

TEST(SoundManagerTest, AStreamThatRunsDryReportsStarvingAndPlaysOn)
{
    LoopbackManager m;
    StreamedWave    music("Music", MakeWav(3.0f), 0);
    SoundParams     params;
    unsigned int    h = m->PlaySound(&music.wave->handle, &params);
    ASSERT_TRUE(m.TickUntil([&]() { return !m->IsLoading(h); }));
    FMOD::Sound* pStream = StreamOf(m, h);
    // A whole second at once outruns the queue: the source runs dry inside the render.
    m.Render(kRate);
    bool starving = false;
    // The flag isn't set by the render itself but when the decoder next looks at the source, so it
    // has to be polled for.
    for (int i = 0; i < 20000 && !starving; ++i) // until the decoder's next round, 20 s at most
    {
        pStream->getOpenState(nullptr, nullptr, &starving);
        usleep(1000);
    }
    EXPECT_TRUE(starving);
    // Each step waits for a full queue first, so this measures the stream after it has recovered,
    // and the flag must then be clear again.
    EXPECT_GT(QuietestStep(m, pStream, 0.5f), 0.1f);
    pStream->getOpenState(nullptr, nullptr, &starving);
    EXPECT_FALSE(starving);
}

TEST(SoundManagerTest, ShutdownWithAStreamRunningLeavesNothingBehind)
{
    // The wave outlives the manager, as assets outlive the sound system at engine shut-down.
    std::unique_ptr<StreamedWave> music;
    {
        LoopbackManager m;
        music.reset(new StreamedWave("Music", MakeWav(2.0f), 0));
        SoundParams  params = Looping(1.0f);
        unsigned int playing = m->PlaySound(&music->wave->handle, &params);
        ASSERT_TRUE(m.TickUntil([&]() { return !m->IsLoading(playing); }));
        // The second play is not waited for, so the manager shuts down with one stream playing and
        // another that no tick has yet seen open.
        EXPECT_NE(0u, m->PlaySound(&music->wave->handle, &params)); // a second one still opening
        m.Render(2400);
    }
    // Frees the wave after the manager. Nothing is compared at this point: the check is that both
    // teardowns, in this order, complete.
    music.reset();
}

TEST(SoundManagerTest, PrimedStreamPlaysAtOnce)
{
    LoopbackManager m;
    StreamedWave    voice("Voice", MakeWav(0.5f), WavAssetHeader::Flag_Prime);
    WavAssetData*   pData = voice.wave->asset.GetWavData();
    ASSERT_NE(nullptr, pData);
    EXPECT_EQ(1, pData->m_SyncPrime);
    // Bound before the play call. No tick follows that call, so the FMOD channel must exist by the
    // time PlaySound returns.
    voice.wave->asset.Bind();
    unsigned int h = m->PlaySound(&voice.wave->handle, nullptr);
    ASSERT_NE(0u, h);
    EXPECT_FALSE(m->IsLoading(h));
    EXPECT_NE(nullptr, m->HandleToChannel(h)->wavData.pFModChannel);
}

#include "Engine/Core/Profiler.h"

namespace
{
std::string SoundCounterText(const char* pName)
{
    const char* pText = nullptr;
    ProfilerCounter* pCounter = ProfilerCounter::GetCounter(pName);
    if (pCounter == nullptr || !pCounter->GetValue(&pText) || pText == nullptr)
        return "<none>";
    return pText;
}

bool SoundHasTimer(const char* pName)
{
    // The enumeration keeps its place between calls and this function may leave it halfway when it
    // finds the name, so each search has to start with a reset.
    ProfilerTimer::EnumReset();
    while (ProfilerTimer* pTimer = ProfilerTimer::EnumNext())
        if (strcmp(pTimer->GetName(), pName) == 0)
            return true;
    return false;
}
} // namespace

// While profiling, the manager's tick names the wave of each active stream slot, oldest first, times
// its tick and its plays, and counts the sound kit's allocations a frame.
TEST(SoundManagerTest, ProfilerSeesStreamsTimersAndTheKitsAllocations)
{
    // The switch is global; the old value is put back after the inner block, when the manager and
    // its streams are gone.
    const bool wasEnabled = g_Profiler_Enabled;
    g_Profiler_Enabled = true;
    {
        LoopbackManager m;
        StreamedWave    music("Music", MakeWav(1.0f), 0);
        StreamedWave    rain("Rain", MakeWav(1.0f), 0);
        SoundParams     params = Looping(1.0f);
        unsigned int    first = m->PlaySound(&music.wave->handle, &params);
        unsigned int    second = m->PlaySound(&rain.wave->handle, &params);
        ASSERT_NE(0u, first);
        ASSERT_NE(0u, second);
        EXPECT_TRUE(m.TickUntil([&]() { return !m->IsLoading(first) && !m->IsLoading(second); }));
        EXPECT_EQ("Music", SoundCounterText("Audio\\Streams\\Stream_00"));
        EXPECT_EQ("Rain", SoundCounterText("Audio\\Streams\\Stream_01"));
        for (const char* pEmpty : {"Audio\\Streams\\Stream_02", "Audio\\Streams\\Stream_03", "Audio\\Streams\\Stream_04",
                                   "Audio\\Streams\\Stream_05"})
            EXPECT_EQ("", SoundCounterText(pEmpty)) << pEmpty;
        int slots = 0;
        EXPECT_TRUE(ProfilerCounter::GetCounter("Audio\\ActiveStreamCount")->GetValue(&slots));
        // Reads 6 with only two streams playing: the value is the number of stream slots, not of
        // the sounds in them.
        EXPECT_EQ(6, slots);
        m->StopSound(first);
        // A condition that doesn't come true, with a limit of 1, makes exactly one tick. That tick
        // rewrites the slot names, and Rain moves up into the place Music left.
        m.TickUntil([]() { return false; }, 1);
        EXPECT_EQ("Rain", SoundCounterText("Audio\\Streams\\Stream_00"));
        EXPECT_EQ("", SoundCounterText("Audio\\Streams\\Stream_01"));
        m->StopSound(second);
        EXPECT_TRUE(SoundHasTimer("SoundManager\\Tick"));
        EXPECT_TRUE(SoundHasTimer("SoundManager\\PlaySound"));
        // The kit's counters start each frame from 0; opening the streams allocated through the hooks.
        for (const char* pName : {"FMOD\\MallocCount", "FMOD\\ReallocCount", "FMOD\\FreeCount"})
        {
            ProfilerCounter* pCounter = ProfilerCounter::GetCounter(pName);
            EXPECT_TRUE(pCounter->GetFrameReset()) << pName;
        }
        // Starts at -1 so that a counter which writes no value fails the check as well.
        int mallocs = -1;
        ProfilerCounter::GetCounter("FMOD\\MallocCount")->GetValue(&mallocs);
        EXPECT_GT(mallocs, 0);
    }
    g_Profiler_Enabled = wasEnabled;
}
