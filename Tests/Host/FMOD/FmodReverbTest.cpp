// The sound kit's reverb on the loopback device: a channel that sends to a reverb instance leaves a
// tail after its sound has ended; one that does not send leaves silence.
#include "Tests/Engine/Audio/SoundTestKit.h"

#include "Host/FMOD/Fmod.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Renders the next stretch of stereo output and returns its root mean square level. Each call
// moves the device on by that many frames, so the order and length of calls decide which part of
// the sound is measured.
float Rms(FMOD::System* pSystem, int frames)
{
    std::vector<float> mix((size_t)frames * 2);
    pSystem->Host_Render(mix.data(), frames);
    double sum = 0.0;
    for (float s : mix)
        sum += (double)s * s;
    return (float)std::sqrt(sum / (double)mix.size());
}
} // namespace

TEST(FmodReverbTest, ASendToAReverbInstanceLeavesATailAfterTheSoundEnds)
{
    // Levels are in hundredths of a decibel, so 0 is full and -10000 is 100 dB down. Turning down
    // either the instance or the send must be enough to remove the tail.
    const struct
    {
        int  instanceRoom; // the instance's own level
        int  sendRoom;     // the channel's send level
        bool tail;
    } kCases[] = {{0, 0, true}, {0, -10000, false}, {-10000, 0, false}};
    for (const auto& c : kCases)
    {
        FMOD::System::Host_UseLoopback(SoundTest::kRate);
        // Each case has its own system, so no tail can leak from one case into the next.
        FMOD::System* pSystem = nullptr;
        ASSERT_EQ(FMOD::System_Create(&pSystem), FMOD_OK);
        ASSERT_EQ(pSystem->init(8, 0, nullptr), FMOD_OK);
        FMOD_REVERB_PROPERTIES props = {};
        props.Instance = 0;
        props.Room = c.instanceRoom;
        props.DecayTime = 2.0f;
        props.Reflections = 0;
        props.ReflectionsDelay = 0.01f;
        props.Reverb = 0;
        props.ReverbDelay = 0.02f;
        props.EnvDiffusion = 1.0f;
        ASSERT_EQ(pSystem->setReverbProperties(&props), FMOD_OK);

        std::vector<unsigned char> wav = SoundTest::MakeWav(0.1f, 0.5f);
        FMOD_CREATESOUNDEXINFO     exinfo = {};
        exinfo.cbsize = 108;
        exinfo.length = (unsigned int)wav.size();
        FMOD::Sound* pSound = nullptr;
        ASSERT_EQ(pSystem->createSound(reinterpret_cast<const char*>(wav.data()), FMOD_LOWMEM | FMOD_OPENMEMORY | FMOD_SOFTWARE,
                                       &exinfo, &pSound),
                  FMOD_OK);
        FMOD::Sound* pSub = nullptr;
        ASSERT_EQ(pSound->getSubSound(0, &pSub), FMOD_OK);
        FMOD::Channel* pChannel = nullptr;
        // Started paused so that loop mode and reverb send are in place before the first sample is
        // heard.
        ASSERT_EQ(pSystem->playSound(FMOD_CHANNEL_FREE, pSub, true, &pChannel), FMOD_OK);
        // Without looping the sound ends, and whatever is heard later can only be the reverb.
        pChannel->setMode(FMOD_2D | FMOD_LOOP_OFF);
        FMOD_REVERB_CHANNELPROPERTIES send = {};
        send.Room = c.sendRoom;
        send.Flags = FMOD_REVERB_CHANNELFLAGS_INSTANCE0;
        ASSERT_EQ(pChannel->setReverbProperties(&send), FMOD_OK);
        pChannel->setPaused(false);
        pSystem->update();
        // The three renders cover 0 to 0.1, 0.1 to 0.3 and 0.3 to 0.5 seconds. Only the last is
        // taken as the tail, well after the sound.
        float during = Rms(pSystem, SoundTest::kRate / 10);
        Rms(pSystem, SoundTest::kRate / 5); // the sound has ended
        pSystem->update();
        float tail = Rms(pSystem, SoundTest::kRate / 5);
        // Holds in the cases without a tail too, which shows that their silence is not a sound
        // that failed to play.
        EXPECT_GT(during, 0.05f);
        if (c.tail)
            EXPECT_GT(tail, 0.002f) << c.instanceRoom << " " << c.sendRoom;
        else
            EXPECT_LT(tail, 0.0005f) << c.instanceRoom << " " << c.sendRoom;
        // Released from the inside out: the sub-sound before the sound that holds it, and the
        // system last.
        pSub->release();
        pSound->release();
        pSystem->release();
        FMOD::System::Host_UseLoopback(0);
    }
}
