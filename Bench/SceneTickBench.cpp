// A frame of the scene: 1k, 10k and 50k entities with mixed tick intervals and tick orders, 5% of
// them taken out and the previous frame's 5% put back, then the tick; beside a plain loop of virtual
// Tick calls over a std::vector doing the same removals, additions and interval tests. A second pair
// ticks without any change to the set.
#include "Engine/Core/Thread.h"
#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Events/EventSystem.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/MemoryManager.h"
#include "BenchHeaps.h"
#include "ThroughputRatio.h"

#include <benchmark/benchmark.h>

#include <stdio.h>

#include <algorithm>
#include <vector>

// The peer's classes have external linkage, as the engine's entity has: a class the compiler can see
// every override of would have its Tick called directly and inlined, and the loop would make no
// virtual call at all (the build also turns off guessing the target for this program).
namespace SceneTickPeer
{
struct PlainBaseFields
{
    void* m_pVtable;
    float m_TickOrder, m_Interval, m_Last;
    int   m_Enabled;
};

// Shaped like the engine's entity: the fields the tick reads first, then the rest of the base (name,
// identifier, channel), then the derived class's own data, so both loops reach the same bytes.
class PlainBase
{
public:
    virtual ~PlainBase() {}
    virtual void Tick(float delta) = 0;
    float        m_TickOrder = 0.0f;
    float        m_Interval = 0.0f;
    float        m_Last = 0.0f;
    int          m_Enabled = 1;
    char         m_Rest[sizeof(Entity) - sizeof(PlainBaseFields)];
};

class PlainEntity : public PlainBase
{
public:
    void  Tick(float delta) override { m_Sum += delta; }
    float m_Sum = 0.0f;
};

} // namespace SceneTickPeer

namespace
{
const float kFrame = 1.0f / 30.0f;

// What each entity is given: an interval of 0 (most), a tenth or half a second, and a tick order.
struct Mix
{
    std::vector<float> intervals;
    std::vector<float> orders;
    explicit Mix(int count)
    {
        uint32_t state = 77u;
        for (int i = 0; i < count; ++i)
        {
            state = state * 1664525u + 1013904223u;
            unsigned int pick = (state >> 8) % 10;
            intervals.push_back(pick < 7 ? 0.0f : pick < 9 ? 0.1f : 0.5f);
            orders.push_back((float)((state >> 16) % 16) * 100.0f);
        }
    }
};

class BenchEntity : public Entity
{
public:
    unsigned int GetEntityType() override { return 0; }
    int          IsTypeOf(unsigned int) override { return 0; }
    void         Tick(float delta) override { m_Sum += delta; }
    float        m_Sum = 0.0f;
};
static_assert(sizeof(BenchEntity) == sizeof(SceneTickPeer::PlainEntity), "both loops reach objects of the same size");
static_assert(sizeof(Entity) == sizeof(SceneTickPeer::PlainBase), "both bases are as large");

using SceneTickPeer::PlainBase;
using SceneTickPeer::PlainEntity;

// The entities that leave in frame f: every twentieth, shifted by the frame.
bool LeavesIn(int index, int frame)
{
    return (index + frame) % 20 == 0;
}

void SceneTick_Engine(benchmark::State& state)
{
    const int    count = (int)state.range(0);
    const bool   churn = state.range(1) != 0;
    Mix          mix(count);
    SceneManager* pScene = SceneManager::Instance();
    std::vector<BenchEntity*>  entities;
    std::vector<EntityHandle*> handles;
    for (int i = 0; i < count; ++i)
    {
        BenchEntity* pEntity = new BenchEntity;
        EntityDesc   desc;
        desc.m_EntityID = EntityID::Create();
        desc.m_TickOrder = mix.orders[i];
        pEntity->Initialize(&desc);
        pEntity->SetCanTick(1);
        pEntity->SetTickInterval(mix.intervals[i]);
        EntityHandle* pHandle = SceneAsset::AddEntity(pEntity);
        pScene->AddEntity(pHandle);
        entities.push_back(pEntity);
        handles.push_back(pHandle);
    }
    float now = 1.0f;
    int   frame = 0;
    for (auto _ : state)
    {
        if (churn)
        {
            for (int i = 0; i < count; ++i)
                if (frame > 0 && LeavesIn(i, frame - 1))
                    pScene->AddEntity(handles[i]);
            for (int i = 0; i < count; ++i)
                if (LeavesIn(i, frame))
                    pScene->RemoveEntity(handles[i]);
        }
        pScene->Tick(now, 0.1f);
        now += kFrame;
        ++frame;
    }
    for (int i = 0; i < count; ++i)
    {
        pScene->RemoveEntity(handles[i]);
        entities[i]->UnInitialize();
        SceneAsset::RemoveEntity(entities[i]);
        delete entities[i];
    }
    // The entities' channels go at the flush, their handles with the registry's flush.
    EventSystem::Instance()->Flush();
    SceneAsset::FlushEntityHandles();
    state.SetItemsProcessed(state.iterations() * count);
}

void SceneTick_Peer(benchmark::State& state)
{
    const int  count = (int)state.range(0);
    const bool churn = state.range(1) != 0;
    Mix        mix(count);
    std::vector<PlainEntity*> entities;
    std::vector<PlainBase*>   list;
    auto byOrder = [](const PlainBase* a, const PlainBase* b) { return a->m_TickOrder < b->m_TickOrder; };
    auto insertByOrder = [&list, &byOrder](PlainBase* pEntity) {
        list.insert(std::upper_bound(list.begin(), list.end(), pEntity, byOrder), pEntity);
    };
    std::vector<PlainBase*> joining;
    joining.reserve((size_t)count);
    for (int i = 0; i < count; ++i)
    {
        PlainEntity* pEntity = new PlainEntity;
        pEntity->m_TickOrder = mix.orders[i];
        pEntity->m_Interval = mix.intervals[i];
        entities.push_back(pEntity);
        insertByOrder(pEntity);
    }
    float now = 1.0f;
    int   frame = 0;
    for (auto _ : state)
    {
        if (churn)
        {
            // Linear per frame, as a plain program would churn: the returning ones sorted and
            // merged in after their equals, the leaving ones marked and dropped in one pass.
            joining.clear();
            for (int i = 0; i < count; ++i)
                if (frame > 0 && LeavesIn(i, frame - 1))
                    joining.push_back(entities[i]);
            std::stable_sort(joining.begin(), joining.end(), byOrder);
            size_t middle = list.size();
            list.insert(list.end(), joining.begin(), joining.end());
            std::inplace_merge(list.begin(), list.begin() + (std::ptrdiff_t)middle, list.end(), byOrder);
            for (int i = 0; i < count; ++i)
                if (LeavesIn(i, frame))
                    entities[i]->m_Enabled = 0;
            list.erase(std::remove_if(list.begin(), list.end(), [](const PlainBase* p) { return p->m_Enabled == 0; }), list.end());
            for (int i = 0; i < count; ++i)
                if (LeavesIn(i, frame))
                    entities[i]->m_Enabled = 1;
        }
        for (PlainBase* pEntity : list)
        {
            float elapsed = now - pEntity->m_Last;
            if (!pEntity->m_Enabled || elapsed < pEntity->m_Interval)
                continue;
            pEntity->m_Last = now;
            pEntity->Tick(elapsed < 0.1f ? elapsed : 0.1f);
        }
        now += kFrame;
        ++frame;
    }
    for (PlainEntity* pEntity : entities)
        delete pEntity;
    state.SetItemsProcessed(state.iterations() * count);
}

// Each size's engine case beside its peer's, so both see the machine in the same state.
void RegisterCases()
{
    for (int churn : {1, 0})
        for (int count : {1000, 10000, 50000})
        {
            benchmark::RegisterBenchmark("SceneTick_Engine", SceneTick_Engine)->Args({count, churn})->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark("SceneTick_Peer", SceneTick_Peer)->Args({count, churn})->Unit(benchmark::kMicrosecond);
        }
}

// The median of a repeated case (--benchmark_repetitions), else its single run.
double ItemsPerSecond(RatioReporter& reporter, const std::string& name)
{
    std::map<std::string, double>::const_iterator found = reporter.itemsPerSecond.find(name + "_median");
    if (found == reporter.itemsPerSecond.end())
        found = reporter.itemsPerSecond.find(name);
    return found != reporter.itemsPerSecond.end() ? found->second : 0.0;
}
} // namespace

int main(int argc, char** argv)
{
    Thread::SetMainThreadId(Thread::GetCurrentThreadId());
    SetAssertCaptureHook(SkipRepeats);
    MemoryManager::SetHeapTableReader(LargeOverflowHeap);
    MemoryManager::Instance()->Initialize();
    // The entities themselves and the peer live in the C library's heap, as a desktop program's would.
    AllocationScope hostScope(MemoryManager::Instance()->GetHostHeap());
    RegisterCases();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (int churn : {1, 0})
        for (int count : {1000, 10000, 50000})
        {
            std::string suffix = "/" + std::to_string(count) + "/" + std::to_string(churn);
            double engine = ItemsPerSecond(reporter, "SceneTick_Engine" + suffix);
            double peer = ItemsPerSecond(reporter, "SceneTick_Peer" + suffix);
            if (engine > 0 && peer > 0)
                printf("ratio SceneTick_Peer / SceneTick_Engine%s = %.3f (time per entity, engine over the plain "
                       "loop; %s; goal at most 1.5)\n",
                       suffix.c_str(), peer / engine, churn ? "5% out and back each frame" : "no change to the set");
        }
    return 0;
}
