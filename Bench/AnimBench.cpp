// Sampling and blending clips: 30 skeletons of 75 bones, each mixing 4 clips a frame through the
// animation kit, beside a plain loop that interpolates the same keys (kept as raw floats) into
// hkQsTransform arrays and mixes them with the same weights.
#include "Bench/BenchBrief.h"
#include "Host/Havok/Animation/hkQsTransformOps.h"
#include "Host/Havok/Animation/hkaAnimatedSkeleton.h"
#include "Bench/ThroughputRatio.h"

#include <benchmark/benchmark.h>

#include <math.h>
#include <stdio.h>
#include <time.h>

#include <algorithm>

#include <memory>
#include <vector>

namespace
{
// Both sides are measured over one lazily built scene holding the same four clips twice: as engine
// animations and as raw floats. Each frame advances the clip times by kStep, samples four clips
// per skeleton and overwrites that skeleton's slice of the shared pose array. The engine's times
// live in its animation controls and carry on from one benchmark to the next, while the plain
// loop's live in a PeerClock that starts afresh in each run. The combined benchmark runs the two
// in turns and yields the ratio that main looks up by name.
const int   kBones = 75;
const int   kClips = 4;
const int   kFrames = 31;
const float kDuration = 1.0f;
const int   kSkeletons = 30;
// These sum to 2, not 1, so a mix has to divide by the total: the clips end up counting for 0.5,
// 0.25, 0.125 and 0.125.
const float kWeights[kClips] = {1.0f, 0.5f, 0.25f, 0.25f};
const float kStep = 1.0f / 60.0f;

// Keys of one clip as plain floats: per frame, per bone, translation xyz then rotation xyzw.
struct RawClip
{
    // Seven floats per bone, bones packed within a frame: frame 1, bone 2 starts at (75 + 2) * 7 =
    // 539.
    std::vector<float> keys;
    const float*       Key(int frame, int bone) const { return &keys[((size_t)frame * kBones + bone) * 7]; }
};

struct Scene
{
    Scene()
    {
        skeleton.setNumBones(kBones);
        for (int b = 0; b < kBones; ++b)
        {
            snprintf(skeleton.m_bones[b].m_name, sizeof(skeleton.m_bones[b].m_name), "Bone%02d", b);
            // The bones form one long chain; bone 0 gets -1 and so has no parent.
            skeleton.m_parentIndices[b] = (short)(b - 1);
        }
        uint32_t state = 1234u;
        auto     next = [&state]() {
            // A fixed seed gives the same keys in each run. The top 24 bits over 2^24 fit a float
            // exactly, so the result stays below 1.
            state = state * 1664525u + 1013904223u;
            return (float)(state >> 8) / 16777216.0f;
        };
        for (int c = 0; c < kClips; ++c)
        {
            raw[c].keys.resize((size_t)kFrames * kBones * 7);
            std::unique_ptr<hkaAnimation> pAnimation(new hkaAnimation);
            pAnimation->m_duration = kDuration;
            pAnimation->m_numFrames = kFrames;
            hkQsTransform identity;
            identity.setIdentity();
            for (int b = 0; b < kBones; ++b)
                pAnimation->addTrack(hkaAnimation::DYNAMIC_TRANSLATION | hkaAnimation::DYNAMIC_ROTATION, identity);
            for (int f = 0; f < kFrames; ++f)
                for (int b = 0; b < kBones; ++b)
                {
                    float* k = &raw[c].keys[((size_t)f * kBones + b) * 7];
                    k[0] = next(), k[1] = next(), k[2] = next();
                    // The half angle stays under 1.5 radians, so any two keys have a dot product
                    // of cos(difference) above 0.07: they lie on the same side and can be blended
                    // without passing near zero length.
                    float angle = next() * 3.0f, half = angle * 0.5f;
                    k[3] = 0.0f, k[4] = sinf(half), k[5] = 0.0f, k[6] = cosf(half);
                    const hkaAnimation::Track& track = pAnimation->m_tracks[b];
                    for (int i = 0; i < 3; ++i)
                        pAnimation->m_floats[track.m_translationOffset + 3 * f + i] = k[i];
                    // The engine side stores rotations as 16-bit integers, 1.0 becoming 32767,
                    // while the raw copy keeps the float. The two poses therefore agree closely
                    // but not bit for bit.
                    for (int i = 0; i < 4; ++i)
                        pAnimation->m_rotations[track.m_rotationOffset + 4 * f + i] = (short)lrintf(k[3 + i] * 32767.0f);
                }
            // The binding holds a plain pointer. Moving the unique_ptr into the vector below
            // leaves the animation where it is, so the pointer stays good for the life of the
            // scene.
            binding[c].m_animation = pAnimation.get();
            for (int b = 0; b < kBones; ++b)
                binding[c].m_transformTrackToBoneIndices.push_back((short)b);
            animations.push_back(std::move(pAnimation));
        }
        for (int s = 0; s < kSkeletons; ++s)
        {
            hkaAnimatedSkeleton* pAnimated = new hkaAnimatedSkeleton(&skeleton);
            for (int c = 0; c < kClips; ++c)
            {
                hkaDefaultAnimationControl* pControl = new hkaDefaultAnimationControl(&binding[c]);
                pControl->setWeight(kWeights[c]);
                // Skeletons and clips start at different phases so that they don't all read the
                // same keys. PeerClock repeats this formula and must change with it.
                pControl->setLocalTime(0.037f * s + 0.11f * c);
                pAnimated->addAnimationControl(pControl);
                // Drops the creator's reference; from here the animated skeleton keeps the control
                // alive.
                pControl->removeReference();
            }
            animated.push_back(pAnimated);
            times.push_back(0.037f * s);
        }
        poses.resize((size_t)kSkeletons * kBones);
    }
    ~Scene()
    {
        // Released in the destructor's body, while the skeleton, bindings and animations they
        // point to still exist as members.
        for (hkaAnimatedSkeleton* p : animated)
            p->removeReference();
    }

    hkaSkeleton                                skeleton;
    RawClip                                    raw[kClips];
    std::vector<std::unique_ptr<hkaAnimation>> animations;
    hkaAnimationBinding                        binding[kClips];
    std::vector<hkaAnimatedSkeleton*>          animated;
    std::vector<float>                         times;
    std::vector<hkQsTransform>                 poses;
};

Scene& TheScene()
{
    // Built on the first call, which the benchmarks make ahead of their timed loops, so the set-up
    // isn't measured.
    static Scene s_Scene;
    return s_Scene;
}

void EngineFrame(Scene& scene)
{
    for (int s = 0; s < kSkeletons; ++s)
    {
        // Time moves before sampling, the order PeerFrame keeps too, so both sides sample at the
        // advanced time.
        scene.animated[s]->stepDeltaTime(kStep);
        scene.animated[s]->sampleAndCombineAnimations(&scene.poses[(size_t)s * kBones], nullptr);
    }
    benchmark::DoNotOptimize(scene.poses.data());
}

void Anim_Engine(benchmark::State& state)
{
    Scene& scene = TheScene();
    for (auto _ : state)
        EngineFrame(scene);
    state.SetItemsProcessed(state.iterations() * kSkeletons);
}

// Interpolates the raw keys of every clip at its time and mixes them: linear translation, normalised
// shortest-path rotation, weights accumulated and divided out.
struct PeerClock
{
    PeerClock()
    {
        // The start times match those given to the engine's controls, up to 0.037 * 29 + 0.11 * 3
        // = 1.403 s.
        for (int s = 0; s < kSkeletons; ++s)
            for (int c = 0; c < kClips; ++c)
                clipTimes[s][c] = 0.037f * s + 0.11f * c;
    }
    float clipTimes[kSkeletons][kClips];
};

void PeerFrame(Scene& scene, PeerClock& clock)
{
    float(&clipTimes)[kSkeletons][kClips] = clock.clipTimes;
    for (int s = 0; s < kSkeletons; ++s)
    {
        int   frame[kClips];
        float delta[kClips];
        for (int c = 0; c < kClips; ++c)
        {
            float t = clipTimes[s][c] + kStep;
            // One subtraction is enough: times start below 2 and a step is far shorter than the
            // clip, so 1.403 + 0.017 wraps to about 0.42.
            if (t >= kDuration)
                t -= kDuration;
            clipTimes[s][c] = t;
            // 31 keys make 30 intervals: t = 0.51 gives position 15.3, hence frame 15 and delta
            // 0.3.
            float position = t / kDuration * (kFrames - 1);
            frame[c] = (int)position;
            // Keeps frame + 1 within the last key, 30. A position of exactly 30 would become frame
            // 29 with delta 1, the same pose.
            if (frame[c] > kFrames - 2)
                frame[c] = kFrames - 2;
            delta[c] = position - (float)frame[c];
        }
        hkQsTransform* pPose = &scene.poses[(size_t)s * kBones];
        for (int b = 0; b < kBones; ++b)
        {
            float tr[3] = {0, 0, 0}, q[4] = {0, 0, 0, 0}, total = 0.0f;
            for (int c = 0; c < kClips; ++c)
            {
                const float* a = scene.raw[c].Key(frame[c], b);
                const float* n = scene.raw[c].Key(frame[c] + 1, b);
                float        d = delta[c], w = kWeights[c];
                float        sample[7];
                for (int i = 0; i < 3; ++i)
                    sample[i] = a[i] + (n[i] - a[i]) * d;
                float dot = a[3] * n[3] + a[4] * n[4] + a[5] * n[5] + a[6] * n[6];
                // q and -q are the same rotation, so a negative dot flips the second key's share
                // to take the shorter way round.
                float dn = dot < 0.0f ? -d : d;
                float length = 0.0f;
                for (int i = 3; i < 7; ++i)
                {
                    sample[i] = a[i] * (1.0f - d) + n[i] * dn;
                    length += sample[i] * sample[i];
                }
                float inverse = 1.0f / sqrtf(length);
                // Each clip's rotation is turned to the side of the sum so far, or opposite signs
                // would cancel. For the first clip the sum is zero, the dot is 0 and the sign
                // stays +1.
                float sign = (q[0] * sample[3] + q[1] * sample[4] + q[2] * sample[5] + q[3] * sample[6]) < 0.0f ? -1.0f : 1.0f;
                for (int i = 0; i < 3; ++i)
                    tr[i] += sample[i] * w;
                for (int i = 0; i < 4; ++i)
                    q[i] += sample[3 + i] * inverse * w * sign;
                total += w;
            }
            // Rescaling to unit length also removes the total weight, so the rotation isn't
            // divided by it as the translation is.
            float qLength = 1.0f / sqrtf(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
            pPose[b].m_translation.set(tr[0] / total, tr[1] / total, tr[2] / total, 0.0f);
            pPose[b].m_rotation.m_vec.set(q[0] * qLength, q[1] * qLength, q[2] * qLength, q[3] * qLength);
            pPose[b].m_scale.set(1.0f, 1.0f, 1.0f, 0.0f);
        }
    }
    benchmark::DoNotOptimize(scene.poses.data());
}

void Anim_Peer(benchmark::State& state)
{
    Scene&    scene = TheScene();
    PeerClock clock;
    for (auto _ : state)
        PeerFrame(scene, clock);
    state.SetItemsProcessed(state.iterations() * kSkeletons);
}

void Anim_EngineOverPeer(benchmark::State& state)
{
    Scene&    scene = TheScene();
    PeerClock clock;
    // The engine goes first because the ratio is read as engine over peer. Both write the same
    // poses, which neither reads back.
    InterleavedRatio(state, 8, [&] { EngineFrame(scene); }, [&] { PeerFrame(scene, clock); });
}

BENCHMARK(Anim_Engine)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(Anim_Peer)->Repetitions(5)->ReportAggregatesOnly(true);
// The minimum time becomes part of the benchmark's name, so the string main looks up has to follow
// a change here.
BENCHMARK(Anim_EngineOverPeer)->MinTime(BenchMinTime(2.0));
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double ratio = reporter.Counter("Anim_EngineOverPeer/min_time:2.000", "ratio");
    // A run filtered to other benchmarks leaves no ratio to print, so a figure counts as present
    // when it is above zero.
    if (ratio > 0)
        printf("ratio Anim_Engine / Anim_Peer time = %.3f (goal <= 1.5; median of interleaved rounds)\n", ratio);
    else
        printf("no result for Anim_EngineOverPeer\n");
    return 0;
}
