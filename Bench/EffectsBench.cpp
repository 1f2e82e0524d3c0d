// A frame of live 2D particles as the effects code runs it: every system's update (retire, move,
// emit, sizes, colours) and its renderer's vertex build (four rotated corners, texture coordinates
// and one colour a particle, written as the graphics processor reads them), beside a plain
// structure-of-arrays loop doing the same integration and writing the same three arrays. Pools hold
// at most 2000 particles, so the larger counts run several systems. The engine's case also counts
// the memory manager's allocations per frame, which must stay at zero.
#include "BenchHeaps.h"
#include "ThroughputRatio.h"
#include "Tools/assetconv/EffectWriter.h"

#include "Engine/Core/Thread.h"
#include "Engine/IO/MemoryInputStream.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Render/Effects/EffectAsset.h"
#include "Engine/Render/Effects/ParticleSystem2DRenderer.h"
#include "Engine/Render/Effects/ParticleSystemElement2D.h"

#include <benchmark/benchmark.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// Measures the engine's particle path against hand-written arrays and prints the ratio of time per
// particle. Both sides use the same time step, build their scene, run 90 untimed frames, and then
// count live particles as items in the timed loop. On the engine side systems and renderers are
// paired by index: a system ticks, then its renderer builds vertices from the particles it has
// left. On the plain side one PlainScene holds the whole count and PlainFrame does the same steps
// loop by loop. main sets up the memory manager before the benchmarks run and afterwards looks up
// both rates by name.
const float kFrame = 1.0f / 60.0f;
const int   kPool = 2000;

// 2000 a second for a second: a pool of 2001 that stays about full.
const char* const kSystem = "frameset F m\nelement 2d\n  frameset F\n  rate 2000 2000\n  life 1 1\n"
                            "  duration -1 -1\n  max 2001\n  volume 100 10 100\n  speed 50 80\n  gravity 0 -100 0\n"
                            "  drag 0.5\n  size 4 6\n  growth 0.2\n  spin -0.05 0.05\n  spindrag 0.1\n"
                            "  color1 1 0.8 0.3\n  color2 1 0.7 0.2\n  color3 0.9 0.4 0.1\n  color4 0.5 0.2 0.1\n";

// systems[i] and renderers[i] belong together. Members are destroyed in reverse order, so the
// renderers go before the systems whose light containers they were given, and the systems before
// the asset whose record they were initialized from.
struct EngineScene
{
    std::unique_ptr<Effects::EffectAsset>                          pAsset;
    std::vector<std::unique_ptr<Effects::ParticleSystemElement2D>> systems;
    std::vector<std::unique_ptr<Effects::ParticleSystem2DRenderer>> renderers;
    Matrix                                                         camera;
};

std::unique_ptr<EngineScene> MakeEngineScene(int live)
{
    std::unique_ptr<EngineScene> pScene(new EngineScene);
    std::string                  error;
    std::string                  bytes = EffectWriter::Write(kSystem, &error);
    MemoryInputStream            stream;
    stream.Initialize((int)bytes.size());
    void* pData = nullptr;
    int   size = 0;
    // The stream was sized to the written effect, so the copy between Lock and Unlock fills it
    // exactly; Load then reads the effect from memory, not from disk.
    stream.Lock(&pData, &size);
    memcpy(pData, bytes.data(), bytes.size());
    stream.Unlock();
    pScene->pAsset.reset(new Effects::EffectAsset);
    pScene->pAsset->Load(&stream);
    Effects::ElementData* pRecord = pScene->pAsset->GetElement(0);
    Vector look(0.2f, -0.3f, 1.0f);
    Math::Normalize(&look, look);
    pScene->camera.Set(Vector(0.0f, 300.0f, -900.0f), look, Vector(0.0f, 1.0f, 0.0f));
    // Splits the count into pools of at most kPool: 1000 gives one pool of 1000, 10000 gives five
    // of 2000 and 50000 gives twenty-five.
    for (int left = live; left > 0; left -= kPool)
    {
        int pool = left < kPool ? left : kPool;
        // The systems share this one record, so the limit is written into it before Initialize,
        // replacing the 2001 of the text. With the registered counts the pools of one scene are
        // equal, so the shared value suits each of them.
        static_cast<Effects::ParticleSystemElementData*>(pRecord)->m_MaxParticles = pool;
        pScene->systems.emplace_back(new Effects::ParticleSystemElement2D);
        pScene->systems.back()->Initialize(pRecord);
        pScene->systems.back()->SetMatrix(&Math::IdentityMatrix);
        pScene->renderers.emplace_back(new Effects::ParticleSystem2DRenderer);
        // The renderer gets the same capacity as its system, since EngineFrame hands it up to that
        // many particles.
        pScene->renderers.back()->Create(pool, pScene->systems.back()->GetLightContainer());
    }
    return pScene;
}

void EngineFrame(EngineScene& scene)
{
    for (size_t i = 0; i < scene.systems.size(); ++i)
    {
        Effects::ParticleSystemElement2D& system = *scene.systems[i];
        // The tick comes first because it retires and emits: the count, the particle array and the
        // bounds read below must describe the same moment.
        system.Tick(kFrame);
        Vector centre = system.GetBoundingCenter(), half = system.GetBoundingHalfExtent();
        scene.renderers[i]->UpdateParticles(system.GetParticleCount(), system.GetParticles(), &scene.camera, centre, half);
    }
}

int EngineLive(const EngineScene& scene)
{
    int live = 0;
    for (const auto& pSystem : scene.systems)
        live += pSystem->GetParticleCount();
    return live;
}

void Effects2D_UpdateAndBuild(benchmark::State& state)
{
    // Declared before the scene, so it is destroyed after it and the scene is both built and torn
    // down inside the scope.
    AllocationScope scope("Overflow");
    // The library may call this function several times while it settles on an iteration count;
    // seeding here starts each call from the same sequence.
    Math::VXRand.seed(5);
    std::unique_ptr<EngineScene> pScene = MakeEngineScene((int)state.range(0));
    // 90 frames of 1/60 s are 1.5 s, longer than the one-second life, so the first particles have
    // already retired and the count is steady before timing.
    for (int i = 0; i < 90; ++i)
        EngineFrame(*pScene);
    MemoryManager*     pManager = MemoryManager::Instance();
    // Taken after the warm-up, so allocations made while building and filling the pools are not
    // charged to the timed frames.
    const unsigned int mallocs = pManager->Counter_GetMallocCount();
    long               frames = 0, particles = 0;
    for (auto _ : state)
    {
        EngineFrame(*pScene);
        particles += EngineLive(*pScene);
        ++frames;
    }
    state.SetItemsProcessed(particles);
    // An average over the timed frames: 30 allocations in 60 frames would show as 0.5, so even a
    // rare allocation leaves a value above zero.
    state.counters["allocs_per_frame"] = frames > 0 ? (double)(pManager->Counter_GetMallocCount() - mallocs) / frames : 0.0;
}

// The same particles as plain arrays, with the same random draws and the same arrays written.
struct PlainScene
{
    // Slots 0 to count - 1 are live and kept without gaps. The arrays are sized to capacity once
    // and are not resized later.
    int                count = 0, capacity = 0;
    // Particles due but not yet emitted, with the fraction carried from frame to frame.
    float              owed = 0.0f;
    std::vector<float> px, py, pz, vx, vy, vz, life, lifeTime, spin, angle, sx, sy;
    std::vector<float> vertices, uvs;
    std::vector<uint32_t> colours;
    Vector             right, up;
};

inline float PlainSwap(float value)
{
    // The bytes go through an integer by memcpy, which avoids an aliasing violation: 1.0f,
    // 0x3F800000, becomes 0x0000803F. The result is for storing, not for arithmetic. Zero is the
    // same in both orders, so the build below writes 0.0f unswapped.
    uint32_t bits;
    memcpy(&bits, &value, 4);
    bits = __builtin_bswap32(bits);
    memcpy(&value, &bits, 4);
    return value;
}

void PlainFrame(PlainScene& s, Random& random)
{
    const float t = kFrame, drag = 0.5f, gravityY = -100.0f, spinDrag = 0.1f, growth = 0.2f;
    // Walks backwards because a retired slot is filled with the last live particle. That particle
    // was already aged in this pass; walking forwards, it would land in a slot just visited and
    // miss its ageing.
    for (int i = s.count - 1; i >= 0; --i)
    {
        s.life[i] -= t;
        if (s.life[i] < 0.0f)
        {
            int last = --s.count;
            s.px[i] = s.px[last], s.py[i] = s.py[last], s.pz[i] = s.pz[last];
            s.vx[i] = s.vx[last], s.vy[i] = s.vy[last], s.vz[i] = s.vz[last];
            s.life[i] = s.life[last], s.lifeTime[i] = s.lifeTime[last], s.spin[i] = s.spin[last];
            s.angle[i] = s.angle[last], s.sx[i] = s.sx[last], s.sy[i] = s.sy[last];
        }
    }
    for (int i = 0; i < s.count; ++i)
    {
        // Position uses the velocity from before this frame's gravity and drag, so the order of
        // these lines is part of the result. Drag takes 0.5/60 of the velocity a frame, which
        // would settle a long fall at -200.
        s.px[i] += s.vx[i] * t, s.py[i] += s.vy[i] * t, s.pz[i] += s.vz[i] * t;
        s.vx[i] += (0.0f - drag * s.vx[i]) * t;
        s.vy[i] += (gravityY - drag * s.vy[i]) * t;
        s.vz[i] += (0.0f - drag * s.vz[i]) * t;
        s.spin[i] -= t * s.spin[i] * spinDrag;
        // The spin is added without the time step, so it is an angle per frame, unlike the
        // velocities, which are per second.
        s.angle[i] += s.spin[i];
        s.sx[i] += t * s.sx[i] * growth, s.sy[i] += t * s.sy[i] * growth;
    }
    s.owed += 2000.0f * t;
    // One system is owed 33.3 particles a frame, so 33 or 34 appear and the rest carries over.
    // When the pool is full the debt stays in owed, and slots freed by later retirements are
    // refilled from it.
    while (s.owed > 1.0f && s.count < s.capacity)
    {
        s.owed -= 1.0f;
        int i = s.count++;
        s.lifeTime[i] = s.life[i] = 1.0f;
        s.px[i] = 100.0f * (random.frand() - 0.5f), s.py[i] = 10.0f * (random.frand() - 0.5f);
        s.pz[i] = 100.0f * (random.frand() - 0.5f);
        // The direction (0.3 cos a, 0.95, 0.3 sin a) has a squared length of 0.09 + 0.9025 =
        // 0.9925, so speed is nearly the true speed. A draw of 0.5 gives speed 65 and an upward
        // velocity of 61.75.
        float a = 6.2831855f * random.frand(), speed = 50.0f + 30.0f * random.frand();
        s.vx[i] = 0.3f * cosf(a) * speed, s.vy[i] = 0.95f * speed, s.vz[i] = 0.3f * sinf(a) * speed;
        s.spin[i] = 0.1f * random.frand() - 0.05f;
        s.angle[i] = 6.2831855f * random.frand();
        s.sx[i] = s.sy[i] = 4.0f + 2.0f * random.frand();
    }
    for (int i = 0; i < s.count; ++i)
    {
        // Turns the camera's right and up axes by the particle's angle within their own plane, so
        // the quad keeps facing the camera. The sizes scale these axes from the centre, which
        // makes the quad twice sx wide and twice sy high.
        float c = cosf(s.angle[i]), n = sinf(s.angle[i]);
        float rx = s.right.vector.x * c + s.up.vector.x * n, ry = s.right.vector.y * c + s.up.vector.y * n,
              rz = s.right.vector.z * c + s.up.vector.z * n;
        float ux = s.up.vector.x * c - s.right.vector.x * n, uy = s.up.vector.y * c - s.right.vector.y * n,
              uz = s.up.vector.z * c - s.right.vector.z * n;
        rx *= s.sx[i], ry *= s.sx[i], rz *= s.sx[i];
        ux *= s.sy[i], uy *= s.sy[i], uz *= s.sy[i];
        float* v = &s.vertices[16 * (size_t)i];
        const float x = s.px[i], y = s.py[i], z = s.pz[i];
        // Corners run up-left, up-right, down-right, down-left, four floats each with a zero as
        // the last. The texture coordinates below follow the same order: (0,0), (1,0), (1,1),
        // (0,1).
        v[0] = PlainSwap(x + ux - rx), v[1] = PlainSwap(y + uy - ry), v[2] = PlainSwap(z + uz - rz), v[3] = 0.0f;
        v[4] = PlainSwap(x + ux + rx), v[5] = PlainSwap(y + uy + ry), v[6] = PlainSwap(z + uz + rz), v[7] = 0.0f;
        v[8] = PlainSwap(x - ux + rx), v[9] = PlainSwap(y - uy + ry), v[10] = PlainSwap(z - uz + rz), v[11] = 0.0f;
        v[12] = PlainSwap(x - ux - rx), v[13] = PlainSwap(y - uy - ry), v[14] = PlainSwap(z - uz - rz), v[15] = 0.0f;
        float* uv = &s.uvs[8 * (size_t)i];
        uv[0] = 0.0f, uv[1] = 0.0f, uv[2] = PlainSwap(1.0f), uv[3] = 0.0f;
        uv[4] = PlainSwap(1.0f), uv[5] = PlainSwap(1.0f), uv[6] = 0.0f, uv[7] = PlainSwap(1.0f);
        // Runs from 0 at birth towards 1 at the end of life, blending straight from the effect's
        // color1 to its color4 while alpha fades to 0. At 0.5, red is 0.75 * 255 = 191 after
        // truncation and alpha is 127.
        float k = 1.0f - s.life[i] / s.lifeTime[i];
        uint8_t r = (uint8_t)(int)((1.0f - 0.5f * k) * 255.0f), g = (uint8_t)(int)((0.8f - 0.6f * k) * 255.0f);
        uint8_t b = (uint8_t)(int)((0.3f - 0.2f * k) * 255.0f), al = (uint8_t)(int)((1.0f - k) * 255.0f);
        s.colours[i] = (uint32_t)r | ((uint32_t)g << 8) | ((uint32_t)b << 16) | ((uint32_t)al << 24);
    }
}

void PlainArrays_UpdateAndBuild(benchmark::State& state)
{
    PlainScene s;
    s.capacity = (int)state.range(0);
    for (std::vector<float>* pArray : {&s.px, &s.py, &s.pz, &s.vx, &s.vy, &s.vz, &s.life, &s.lifeTime, &s.spin,
                                       &s.angle, &s.sx, &s.sy})
        pArray->assign((size_t)s.capacity, 0.0f);
    s.vertices.assign(16 * (size_t)s.capacity, 0.0f);
    s.uvs.assign(8 * (size_t)s.capacity, 0.0f);
    s.colours.assign((size_t)s.capacity, 0u);
    // Fixed axes close to those of the engine scene's camera, which looks along (0.2, -0.3, 1)
    // with y up; they are nearly unit length and perpendicular.
    s.right = Vector(0.98f, 0.0f, -0.2f);
    s.up = Vector(0.06f, 0.95f, 0.29f);
    Random random;
    random.seed(5);
    // The plain loop refills one pool as fast as the engine's systems refill theirs together.
    const int systems = (s.capacity + kPool - 1) / kPool;
    auto      frame = [&] {
        // PlainFrame adds one system's emission itself, so the other systems' shares are added
        // here. For 10000 particles that is 4 shares, making 166.7 a frame in total.
        s.owed += 2000.0f * kFrame * (float)(systems - 1);
        PlainFrame(s, random);
    };
    for (int i = 0; i < 90; ++i)
        frame();
    long particles = 0;
    for (auto _ : state)
    {
        frame();
        particles += s.count;
        // Nothing reads the vertices, so their address is handed to the library to keep the
        // compiler from dropping the build as dead work.
        benchmark::DoNotOptimize(s.vertices.data());
    }
    state.SetItemsProcessed(particles);
}

// The counts become part of the benchmark names, such as Effects2D_UpdateAndBuild/1000. main looks
// results up by those names, so its list must change with these.
BENCHMARK(Effects2D_UpdateAndBuild)->Arg(1000)->Arg(10000)->Arg(50000);
BENCHMARK(PlainArrays_UpdateAndBuild)->Arg(1000)->Arg(10000)->Arg(50000);
} // namespace

int main(int argc, char** argv)
{
    SetAssertCaptureHook(SkipRepeats);
    MemoryManager::SetHeapTableReader(LargeOverflowHeap);
    MemoryManager::Instance()->Initialize();
    Thread::SetMainThreadId(Thread::GetCurrentThreadId());
    // The peer's arrays live in the C library's heap, as a desktop program's would; the engine's
    // systems push their own heap.
    AllocationScope hostScope(MemoryManager::Instance()->GetHostHeap());
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* pCount : {"1000", "10000", "50000"})
    {
        std::string engine = std::string("Effects2D_UpdateAndBuild/") + pCount;
        std::string peer = std::string("PlainArrays_UpdateAndBuild/") + pCount;
        // Rates are particles per second, so plain over engine is the engine's time over the plain
        // time: 40 million against 60 million prints 1.5. A rate that is not above zero leads to
        // the no result line instead of a division.
        double      e = reporter.itemsPerSecond[engine], p = reporter.itemsPerSecond[peer];
        if (e > 0.0 && p > 0.0)
            printf("time per particle ratio %s / %s = %.3f, %.1f allocations a frame\n", engine.c_str(), peer.c_str(),
                   p / e, reporter.Counter(engine, "allocs_per_frame"));
        else
            printf("no result for %s or %s\n", engine.c_str(), peer.c_str());
    }
    return 0;
}
