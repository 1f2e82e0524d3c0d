// Trigger volumes: 200 (and 1,000) trigger components over a field crossed by 50 moving characters,
// 300 frames, each frame the characters' bodies moved and every trigger's Tick; beside the same
// overlaps found by a brute-force loop over the triggers' and characters' boxes, with the same
// entered/exited bookkeeping.
//
// The phantoms learn their neighbours from the broad phase as the bodies move, so moving them is
// timed too. The same moves in the same world without triggers are timed on their own: what the
// triggers add to a frame is the difference, and that is what the brute-force loop is set beside.
#include "Engine/Core/Debug.h"
#include "Engine/Core/Thread.h"
#include "Engine/Data/RegistryFloat.h"
#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/TriggerComponent.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Physics/CollisionLayer.h"
#include "Engine/Physics/HavokManager.h"
#include "Engine/Physics/HavokWorldScopedWriteLock.h"
#include "Host/Havok/Collide/GroupFilter.h"
#include "Host/Havok/Collide/Shape.h"
#include "Host/Havok/Dynamics/RigidBody.h"
#include "Host/Havok/Dynamics/World.h"
#include "ThroughputRatio.h"

#include <benchmark/benchmark.h>

#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
const int   kCharacters = 50;
const int   kFrames = 300;
const float kTriggerHalf = 100.0f;   // 2 m boxes
const float kCharacterHalf = 20.0f;
const float kConvexRadius = 0.05f;   // of the trigger volumes' boxes and of hkpBoxShape's default
const float kSpacing = 300.0f;

RegistryFloat s_WorldSize("Game", "PhysicsWorldSize", 100000.0f);

// A bound entity that has no channel: the triggers' callbacks run, no event is queued, and its bodies'
// contacts are let pass as a character's would be (the base class asserts that it was not given them).
class BenchEntity : public Entity
{
public:
    unsigned int GetEntityType() override { return 1; }
    int          IsTypeOf(unsigned int) override { return 0; }
    void         FireCollisionTestEvent(EntityHandle*, hkpContactPointAddedEvent*) override {}
    void         FireCollisionDetectedEvent(EntityHandle*, hkpContactPointConfirmedEvent*) override {}
};

struct Field
{
    int                 side;     // triggers on a side × side grid, centred on the origin
    std::vector<float>  triggerX, triggerZ;
    // Each character runs round its own circle; its place in a frame is a function of the frame.
    std::vector<float>  centreX, centreZ, radius, phase, speed;

    explicit Field(int triggers)
    {
        side = (int)ceilf(sqrtf((float)triggers));
        for (int i = 0; i < triggers; ++i)
        {
            triggerX.push_back(((i % side) - side * 0.5f) * kSpacing);
            triggerZ.push_back(((i / side) - side * 0.5f) * kSpacing);
        }
        unsigned int seed = 12345;
        auto next = [&seed]() {
            seed = seed * 1103515245u + 12345u;
            return (float)((seed >> 8) & 0xFFFF) / 65535.0f;
        };
        float extent = side * kSpacing * 0.5f;
        for (int c = 0; c < kCharacters; ++c)
        {
            centreX.push_back((next() * 2.0f - 1.0f) * extent * 0.7f);
            centreZ.push_back((next() * 2.0f - 1.0f) * extent * 0.7f);
            radius.push_back(200.0f + next() * extent * 0.3f);
            phase.push_back(next() * 6.2831853f);
            speed.push_back(0.02f + next() * 0.03f);
        }
    }
    void Place(int character, int frame, float* pX, float* pZ) const
    {
        float angle = phase[character] + speed[character] * frame;
        *pX = centreX[character] + radius[character] * cosf(angle);
        *pZ = centreZ[character] + radius[character] * sinf(angle);
    }
};

int s_Entered = 0;
int s_Exited = 0;

void CountEntered(TriggerComponent*, EntityHandle*, void*)
{
    ++s_Entered;
}

void CountExited(TriggerComponent*, EntityHandle*, void*)
{
    ++s_Exited;
}

// The field's characters as keyframed bodies in a fresh world, each with an entity handle.
struct CharacterBodies
{
    std::vector<std::unique_ptr<BenchEntity>>  characters;
    std::vector<std::unique_ptr<EntityHandle>> handles;
    std::vector<hkpRigidBody*>                 bodies;

    explicit CharacterBodies(const Field& field)
    {
        HavokManager::Instance()->InitWorld();
        for (int c = 0; c < kCharacters; ++c)
        {
            characters.emplace_back(new BenchEntity);
            handles.emplace_back(new EntityHandle(EntityID::Create()));
            handles.back()->m_pEntity = characters.back().get();
            HavokWorldScopedWriteLock lock;
            hkpBoxShape*      pShape = new hkpBoxShape(hkVector4(kCharacterHalf, kCharacterHalf, kCharacterHalf), kConvexRadius);
            hkpRigidBodyCinfo info;
            info.m_shape = pShape;
            info.m_mass = 10.0f;
            info.m_motionType = hkpMotion::MOTION_KEYFRAMED;
            float x, z;
            field.Place(c, 0, &x, &z);
            info.m_position = hkVector4(x, 0.0f, z);
            info.m_collisionFilterInfo = hkpGroupFilter::calcFilterInfo(CollisionLayer_CharacterProxy);
            hkpRigidBody* pBody = new hkpRigidBody(info);
            pShape->removeReference();
            pBody->addProperty(EntityHandleProperty, handles.back().get());
            lock.GetWorld()->addEntity(pBody);
            bodies.push_back(pBody);
        }
    }
    ~CharacterBodies()
    {
        {
            HavokWorldScopedWriteLock lock;
            for (hkpRigidBody* pBody : bodies)
            {
                lock.GetWorld()->removeEntity(pBody);
                pBody->removeReference();
            }
        }
        HavokManager::Instance()->UnInitWorld();
    }
    // A few steps, as a level that has been running: what stays put has settled in the broad phase.
    void Settle()
    {
        HavokWorldScopedWriteLock lock;
        for (int i = 0; i < 3; ++i)
            lock.GetWorld()->stepDeltaTime(1.0f / 60.0f);
    }
    void Move(const std::vector<float>& x, const std::vector<float>& z)
    {
        HavokWorldScopedWriteLock lock;
        for (int c = 0; c < kCharacters; ++c)
            bodies[c]->setPosition(hkVector4(x[c], 0.0f, z[c]));
    }
};

// Moves the bodies, then ticks the triggers (none for the world's own share).
void RunFrames(benchmark::State& state, const Field& field, CharacterBodies& world,
               std::vector<std::unique_ptr<TriggerComponent>>& components)
{
    std::vector<float> x(kCharacters), z(kCharacters);
    for (auto _ : state)
    {
        for (int frame = 0; frame < kFrames; ++frame)
        {
            state.PauseTiming();
            for (int c = 0; c < kCharacters; ++c)
                field.Place(c, frame, &x[c], &z[c]);
            state.ResumeTiming();
            world.Move(x, z);
            for (std::unique_ptr<TriggerComponent>& pComponent : components)
                pComponent->Tick(1.0f / 30.0f);
        }
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void Trigger_Engine(benchmark::State& state)
{
    const int       triggers = (int)state.range(0);
    Field           field(triggers);
    CharacterBodies world(field);
    std::vector<std::unique_ptr<TriggerComponent>> components;
    for (int t = 0; t < triggers; ++t)
    {
        Trigger trigger;
        Volume  volume;
        volume.SetDimensions(Vector(2.0f * kTriggerHalf, 2.0f * kTriggerHalf, 2.0f * kTriggerHalf));
        trigger.SetVolume(volume);
        Matrix at(Math::IdentityMatrix);
        at.SetTranslation(Vector(field.triggerX[t], 0.0f, field.triggerZ[t], 1.0f));
        components.emplace_back(new TriggerComponent);
        components.back()->Initialize(trigger, at, nullptr);
        components.back()->SetCallbacks(&CountEntered, &CountExited, nullptr);
    }
    world.Settle();

    s_Entered = s_Exited = 0;
    RunFrames(state, field, world, components);
    state.counters["entered"] = s_Entered;
    state.counters["exited"] = s_Exited;

    for (std::unique_ptr<TriggerComponent>& pComponent : components)
        pComponent->UnInitialize();
}

// The same bodies and moves with no trigger in the world.
void Trigger_WorldAlone(benchmark::State& state)
{
    Field           field((int)state.range(0));
    CharacterBodies world(field);
    world.Settle();
    std::vector<std::unique_ptr<TriggerComponent>> none;
    RunFrames(state, field, world, none);
}

// The same field in plain loops: every trigger's box against every character's, the set kept per
// trigger in a small vector as the component keeps it.
void Trigger_BruteForce(benchmark::State& state)
{
    const int triggers = (int)state.range(0);
    Field     field(triggers);
    std::vector<std::vector<int>> inside(triggers);
    std::vector<int>              current;
    std::vector<float>            x(kCharacters), z(kCharacters);
    s_Entered = s_Exited = 0;
    // The physics boxes carry a shell of their convex radius outside their half extents.
    const float reach = kTriggerHalf + kCharacterHalf + 2.0f * kConvexRadius;
    for (auto _ : state)
    {
        for (int frame = 0; frame < kFrames; ++frame)
        {
            state.PauseTiming();
            for (int c = 0; c < kCharacters; ++c)
                field.Place(c, frame, &x[c], &z[c]);
            state.ResumeTiming();
            for (int t = 0; t < triggers; ++t)
            {
                current.clear();
                const float tx = field.triggerX[t], tz = field.triggerZ[t];
                for (int c = 0; c < kCharacters; ++c)
                    if (fabsf(x[c] - tx) <= reach && fabsf(z[c] - tz) <= reach)
                        current.push_back(c);
                std::vector<int>& set = inside[t];
                for (int c : current)
                    if (std::find(set.begin(), set.end(), c) == set.end())
                    {
                        set.push_back(c);
                        ++s_Entered;
                    }
                for (size_t i = 0; i < set.size();)
                {
                    if (std::find(current.begin(), current.end(), set[i]) == current.end())
                    {
                        set[i] = set.back();
                        set.pop_back();
                        ++s_Exited;
                    }
                    else
                    {
                        ++i;
                    }
                }
            }
        }
        benchmark::DoNotOptimize(inside.data());
    }
    state.counters["entered"] = s_Entered;
    state.counters["exited"] = s_Exited;
    state.SetItemsProcessed(state.iterations() * kFrames);
}

BENCHMARK(Trigger_Engine)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(Trigger_WorldAlone)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(Trigger_BruteForce)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(10);

int LargeOverflowHeap(HeapDesc* pHeaps, int maxHeaps)
{
    if (maxHeaps < 1)
        return 0;
    pHeaps[0].Clear("Overflow");
    pHeaps[0].m_Bank = 2;
    pHeaps[0].m_Size = 0x3C00000;
    pHeaps[0].m_Alignment = 32;
    pHeaps[0].m_AllocatorType = AllocatorType_BestFit;
    return 1;
}

AssertAction SkipRepeats(const AssertReport&)
{
    return AssertAction_Skip;
}
} // namespace

int main(int argc, char** argv)
{
    Thread::SetMainThreadId(Thread::GetCurrentThreadId());
    SetAssertCaptureHook(SkipRepeats);
    MemoryManager::SetHeapTableReader(LargeOverflowHeap);
    MemoryManager::Instance()->Initialize();
    AllocationScope hostScope(MemoryManager::Instance()->GetHostHeap());
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (int triggers : {200, 1000})
    {
        std::string suffix = "/" + std::to_string(triggers) + "/iterations:10";
        double engine = reporter.MedianRealTime("Trigger_Engine" + suffix);
        double world = reporter.MedianRealTime("Trigger_WorldAlone" + suffix);
        double peer = reporter.MedianRealTime("Trigger_BruteForce" + suffix);
        if (engine > 0 && peer > 0)
            printf("ratio (Trigger_Engine - Trigger_WorldAlone) / Trigger_BruteForce /%d = %.3f (what %d triggers add "
                   "to a frame of %d moving characters; goal <= 2 at 200, < 1 at 1000; with the bodies' own moves "
                   "%.3f)\n",
                   triggers, (engine - world) / peer, triggers, kCharacters, engine / peer);
    }
    return 0;
}
