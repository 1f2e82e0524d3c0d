// One game frame of sound with 64 playing 3D channels under fades: the sound manager's tick plus the
// mix of that frame on the loopback device, beside the same mix driven by OpenAL Soft directly (a
// plain loop setting each source's gain and position). Both mix 1/60 s at 48 kHz per iteration.
#include "Bench/ThroughputRatio.h"
#include "Engine/Core/Thread.h"
#include "Tests/Engine/Audio/SoundTestKit.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <cmath>
#include <cstdio>

namespace
{
// Times one frame of 64 channels in two ways and prints engine time over peer time. Sound_Engine
// goes through PlaySound, the fades and WorkerTick, then renders from the manager's device;
// Sound_Peer keeps the volumes in arrays and works out fade and distance gain itself. Both use the
// same 8 by 8 grid of positions and renew their fades on the same frames, so the two sides carry
// like work.
const int   kChannels = 64;
// 48000 / 60 gives 800 samples a channel; the mix buffers hold twice that, for stereo.
const int   kFrameSamples = SoundTest::kRate / 60;
const float kFrameSeconds = 1.0f / 60.0f;

void Sound_Engine(benchmark::State& state)
{
    SoundTest::LoopbackManager m(128, 6);
    SoundTest::LoadedWave      wave("Hum", SoundTest::MakeRecord(SoundTest::MakeWav(1.0f), 2));
    std::vector<unsigned int>  handles;
    for (int i = 0; i < kChannels; ++i)
    {
        SoundParams p;
        p.loopCount = 0;
        // Channel i stands in column i % 8 and row i / 8, five units apart: channel 10 is at (10,
        // 0, -5).
        p.pos.Set((float)(i % 8) * 5.0f, 0.0f, -(float)(i / 8) * 5.0f);
        handles.push_back(m->PlaySound(&wave.handle, &p));
    }
    int playing = 0;
    for (unsigned int h : handles)
        playing += h != 0 ? 1 : 0;
    // Fewer channels would make the engine look faster than it is, so a zero handle ends the run
    // with an error and not a time.
    if (playing != kChannels || !m->GetSystem()->Host_IsLoopback())
    {
        state.SkipWithError("the manager does not play 64 channels on the loopback device");
        return;
    }
    std::vector<float> mix((size_t)kFrameSamples * 2);
    int                frame = 0;
    double             rendered = 0.0;
    for (auto _ : state)
    {
        // Every channel is always under a fade: half fade down, half fade up, renewed each second.
        if (frame % 60 == 0)
            for (int i = 0; i < kChannels; ++i)
            {
                // The parity flips every 60 frames: channel 0 fades down at frame 0 and up at
                // frame 60, channel 1 the other way round.
                if ((i + frame / 60) % 2 == 0)
                    m->FadeOut(handles[(size_t)i], 0.2f, 1.0f);
                else
                    m->FadeIn(handles[(size_t)i], 1.0f, 1.0f);
            }
        // The tick comes before the render, so the samples mixed include this frame's fade step.
        m->WorkerTick(kFrameSeconds);
        rendered += m->GetSystem()->Host_Render(mix.data(), kFrameSamples);
        benchmark::DoNotOptimize(mix.data());
        ++frame;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["frames"] = rendered / (double)state.iterations();
}

void Sound_Peer(benchmark::State& state)
{
    auto openLoopback = (LPALCLOOPBACKOPENDEVICESOFT)alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT");
    auto render = (LPALCRENDERSAMPLESSOFT)alcGetProcAddress(nullptr, "alcRenderSamplesSOFT");
    ALCdevice* pDevice = openLoopback(nullptr);
    // Stereo floats match the layout of the mix buffer. HRTF is turned off so that a machine's own
    // setting cannot change the cost of the mix.
    ALCint     attrs[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                          ALC_FREQUENCY, SoundTest::kRate, ALC_HRTF_SOFT, ALC_FALSE, 0};
    ALCcontext* pContext = alcCreateContext(pDevice, attrs);
    alcMakeContextCurrent(pContext);
    // The loop below folds distance into each source's gain; OpenAL's own model would attenuate a
    // second time.
    alDistanceModel(AL_NONE);
    std::vector<unsigned char> wav = SoundTest::MakeWav(1.0f);
    ALuint buffer;
    alGenBuffers(1, &buffer);
    // Skips the 44-byte WAV header, leaving the samples.
    alBufferData(buffer, AL_FORMAT_MONO16, wav.data() + 44, (ALsizei)(wav.size() - 44), SoundTest::kRate);
    ALuint sources[kChannels];
    float  volume[kChannels], delta[kChannels], target[kChannels];
    alGenSources(kChannels, sources);
    for (int i = 0; i < kChannels; ++i)
    {
        alSourcei(sources[i], AL_BUFFER, (ALint)buffer);
        alSourcei(sources[i], AL_LOOPING, AL_TRUE);
        alSource3f(sources[i], AL_POSITION, (float)(i % 8) * 5.0f, 0.0f, -(float)(i / 8) * 5.0f);
        alSourcePlay(sources[i]);
        volume[i] = 1.0f;
    }
    std::vector<float> mix((size_t)kFrameSamples * 2);
    int                frame = 0;
    for (auto _ : state)
    {
        if (frame % 60 == 0)
            for (int i = 0; i < kChannels; ++i)
            {
                target[i] = (i + frame / 60) % 2 == 0 ? 0.2f : 1.0f;
                // The whole change over a one-second fade, of which each frame adds a sixtieth:
                // from 1.0 to 0.2 is -0.8, about -0.0133 a frame.
                delta[i] = target[i] - volume[i];
            }
        for (int i = 0; i < kChannels; ++i)
        {
            volume[i] += delta[i] * kFrameSeconds;
            // Stops at the target from either side, so rounding cannot carry the volume past it. A
            // zero delta, as channel 1 has in the first second, passes neither test.
            if ((delta[i] < 0.0f && volume[i] < target[i]) || (delta[i] > 0.0f && volume[i] > target[i]))
                volume[i] = target[i];
            float x = (float)(i % 8) * 5.0f, z = -(float)(i / 8) * 5.0f;
            float d = std::sqrt(x * x + z * z);
            // Full gain up to 10 units, silence from 100, a straight line between. Channel 63 is
            // about 49.5 away and gets 1 - 39.5 / 90, about 0.56.
            float rolloff = d <= 10.0f ? 1.0f : d >= 100.0f ? 0.0f : 1.0f - (d - 10.0f) / 90.0f;
            alSourcef(sources[i], AL_GAIN, volume[i] * rolloff);
            alSource3f(sources[i], AL_POSITION, x, 0.0f, z);
        }
        render(pDevice, mix.data(), kFrameSamples);
        benchmark::DoNotOptimize(mix.data());
        ++frame;
    }
    state.SetItemsProcessed(state.iterations());
    // Sources go first, because OpenAL refuses to delete a buffer that is still attached to one.
    alDeleteSources(kChannels, sources);
    alDeleteBuffers(1, &buffer);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(pContext);
    alcCloseDevice(pDevice);
}

// Repetitions and UseRealTime add "repeats:5" and "real_time" to the reported name, which main
// spells out, so the two must change together.
BENCHMARK(Sound_Engine)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(Sound_Peer)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
}

int main(int argc, char** argv)
{
    Thread::SetMainThreadId(Thread::GetCurrentThreadId());
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double engine = reporter.MedianRealTime("Sound_Engine/repeats:5/real_time");
    double peer = reporter.MedianRealTime("Sound_Peer/repeats:5/real_time");
    if (engine > 0 && peer > 0)
        printf("ratio Sound_Engine / Sound_Peer (time per frame) = %.3f (goal <= 1.2)\n", engine / peer);
    else
        printf("no result for Sound_Engine or Sound_Peer\n");
    return 0;
}
