// Immediate sends of (EntityHandle*, float) on a channel three levels deep beside a std::function
// loop and boost.signals2, and a frame's queue of 300 events delivered by Flush.
#include "Engine/Events/EventSystem.h"
#include "ThroughputRatio.h"

#include <benchmark/benchmark.h>
#include <boost/signals2.hpp>

#include <chrono>
#include <functional>
#include <mutex>
#include <stdio.h>
#include <vector>

namespace
{
// Times event delivery through the event system and through common alternatives, with the same
// Sink handlers at the end of every path. The immediate benchmarks bind one or more sinks before
// timing and send one event an iteration; the queued ones defer 300 events to a single sink and
// then deliver them. ChannelTree owns the channels and the sinks bound to them, so its lifetime
// brackets a run. main runs the benchmarks and prints the engine's time over its peer's for chosen
// pairs, found by benchmark name.
struct Sink
{
    void OnMoved(EntityHandle* pHandle, float distance)
    {
        m_Total += distance;
        m_pLast = pHandle;
    }
    void OnTouched(EntityHandle* pHandle) { m_pLast = pHandle; ++m_Count; }

    float         m_Total = 0.0f;
    EntityHandle* m_pLast = nullptr;
    int           m_Count = 0;
};

// A made-up address that must not be dereferenced; the sinks just store it.
EntityHandle* const kHandle = reinterpret_cast<EntityHandle*>(0x1000);

// Root declares the events; a middle type channel; the entity channel holds the handlers.
struct ChannelTree
{
    // The sinks are created at their final number here, because AddHandler below is given the
    // address of each element and a later resize would move them.
    explicit ChannelTree(int handlers) : m_Sinks(handlers)
    {
        EventSystem* pSystem = EventSystem::Instance();
        // Parents are registered first, since each child names its parent's channel.
        m_pRoot = pSystem->RegisterChannel("BenchEntityChannel", nullptr);
        m_pMid = pSystem->RegisterChannel("BenchTypeChannel", m_pRoot);
        m_pLeaf = pSystem->RegisterChannel("BenchTypeChannel_1", m_pMid);
        m_pRoot->RegisterEvent<EntityHandle*, float>("Moved");
        m_pRoot->RegisterEvent<EntityHandle*>("Touched");
        for (Sink& sink : m_Sinks)
        {
            m_pLeaf->AddHandler("Moved", &sink, &Sink::OnMoved);
            m_pLeaf->AddHandler("Touched", &sink, &Sink::OnTouched);
        }
    }
    ~ChannelTree()
    {
        // Children are unregistered before their parents. The Flush runs while m_Sinks still
        // exists, as members are destroyed after this body, and the next benchmark can then
        // register the same names again.
        EventSystem* pSystem = EventSystem::Instance();
        pSystem->UnregisterChannel(m_pLeaf);
        pSystem->UnregisterChannel(m_pMid);
        pSystem->UnregisterChannel(m_pRoot);
        pSystem->Flush();
    }

    std::vector<Sink>     m_Sinks;
    EventSystem::Channel* m_pRoot;
    EventSystem::Channel* m_pMid;
    EventSystem::Channel* m_pLeaf;
};

void BM_EventSystemSend(benchmark::State& state)
{
    ChannelTree tree((int)state.range(0));
    float       distance = 0.0f;
    for (auto _ : state)
    {
        tree.m_pLeaf->Send("Moved", kHandle, distance);
        distance += 1.0f;
    }
    benchmark::DoNotOptimize(tree.m_Sinks[0].m_Total);
    // One item is one send, whatever the number of handlers, so the time for 16 handlers covers 16
    // calls.
    state.SetItemsProcessed(state.iterations());
}

void BM_StdFunctionLoop(benchmark::State& state)
{
    // Sized once: the closures below hold references to the elements.
    std::vector<Sink> sinks((size_t)state.range(0));
    std::vector<std::function<void(EntityHandle*, float)>> handlers;
    for (Sink& sink : sinks)
        handlers.push_back([&sink](EntityHandle* pHandle, float distance) { sink.OnMoved(pHandle, distance); });
    float distance = 0.0f;
    for (auto _ : state)
    {
        for (auto& handler : handlers)
            handler(kHandle, distance);
        distance += 1.0f;
    }
    benchmark::DoNotOptimize(sinks[0].m_Total);
    state.SetItemsProcessed(state.iterations());
}

void BM_Signals2(benchmark::State& state)
{
    std::vector<Sink> sinks((size_t)state.range(0));
    // The signal keeps its default mutex type, so its locking is part of the measured time.
    boost::signals2::signal<void(EntityHandle*, float)> signal;
    for (Sink& sink : sinks)
        signal.connect([&sink](EntityHandle* pHandle, float distance) { sink.OnMoved(pHandle, distance); });
    float distance = 0.0f;
    for (auto _ : state)
    {
        signal(kHandle, distance);
        distance += 1.0f;
    }
    benchmark::DoNotOptimize(sinks[0].m_Total);
    state.SetItemsProcessed(state.iterations());
}

const int kQueuedEvents = 300;

void BM_EventSystemQueueThenFlush(benchmark::State& state)
{
    ChannelTree tree(1);
    for (auto _ : state)
    {
        for (int i = 0; i < kQueuedEvents; ++i)
            tree.m_pLeaf->Queue("Touched", kHandle);
        EventSystem::Instance()->Flush();
    }
    benchmark::DoNotOptimize(tree.m_Sinks[0].m_Count);
    // Items are events, not frames, so the rate covers queueing one event and delivering it.
    state.SetItemsProcessed(state.iterations() * kQueuedEvents);
}

// Only the Flush is timed; the queueing before it is left out by hand.
void BM_EventSystemFlushOf300(benchmark::State& state)
{
    ChannelTree tree(1);
    for (auto _ : state)
    {
        for (int i = 0; i < kQueuedEvents; ++i)
            tree.m_pLeaf->Queue("Touched", kHandle);
        // The clock starts once the queue is full, and the measured span is reported by hand. This
        // works together with UseManualTime at the registration; without it the library would use
        // its own timing, queueing included.
        auto start = std::chrono::steady_clock::now();
        EventSystem::Instance()->Flush();
        auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    benchmark::DoNotOptimize(tree.m_Sinks[0].m_Count);
    state.SetItemsProcessed(state.iterations() * kQueuedEvents);
}

// The usual hand-made deferred queue: closures under a mutex, swapped out and run once a frame.
void BM_MutexFunctionQueueThenRun(benchmark::State& state)
{
    Sink                               sink;
    std::mutex                         mutex;
    std::vector<std::function<void()>> pending, running;
    // Both vectors get room for a whole frame and the swap passes that room back and forth, so
    // they do not grow inside the timed loop.
    pending.reserve(kQueuedEvents);
    running.reserve(kQueuedEvents);
    for (auto _ : state)
    {
        for (int i = 0; i < kQueuedEvents; ++i)
        {
            // Locked once per event, as separate producers would have to, not once around the
            // loop.
            std::lock_guard<std::mutex> lock(mutex);
            pending.emplace_back([&sink] { sink.OnTouched(kHandle); });
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            // The lock covers just the swap; the closures run after it is released, so a running
            // call could queue another without deadlock.
            running.swap(pending);
        }
        for (auto& call : running)
            call();
        // Must be empty before the next swap hands it back as pending, or this frame's calls would
        // run again. clear keeps the capacity.
        running.clear();
    }
    benchmark::DoNotOptimize(sink.m_Count);
    state.SetItemsProcessed(state.iterations() * kQueuedEvents);
}
} // namespace

// The arguments are handler counts and end up in the names, such as BM_EventSystemSend/4, which
// main's pairs must match.
BENCHMARK(BM_EventSystemSend)->Arg(1)->Arg(4)->Arg(16);
BENCHMARK(BM_Signals2)->Arg(1)->Arg(4)->Arg(16);
BENCHMARK(BM_StdFunctionLoop)->Arg(1)->Arg(4)->Arg(16);
BENCHMARK(BM_EventSystemQueueThenFlush);
BENCHMARK(BM_EventSystemFlushOf300)->UseManualTime();
BENCHMARK(BM_MutexFunctionQueueThenRun);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const char* const kPairs[][2] = {
        {"BM_EventSystemSend/1", "BM_Signals2/1"},           {"BM_EventSystemSend/4", "BM_Signals2/4"},
        {"BM_EventSystemSend/16", "BM_Signals2/16"},         {"BM_EventSystemSend/1", "BM_StdFunctionLoop/1"},
        {"BM_EventSystemSend/4", "BM_StdFunctionLoop/4"},    {"BM_EventSystemSend/16", "BM_StdFunctionLoop/16"},
        {"BM_EventSystemQueueThenFlush", "BM_MutexFunctionQueueThenRun"}};
    for (const auto& pair : kPairs)
    {
        // A ratio of times, so below 1 the engine is faster: 30 ns against 20 ns prints 1.5. A
        // pair without two positive times, for instance after filtering, prints no result.
        double engine = reporter.MedianRealTime(pair[0]), peer = reporter.MedianRealTime(pair[1]);
        if (engine > 0.0 && peer > 0.0)
            printf("ratio %s / %s = %.3f in time\n", pair[0], pair[1], engine / peer);
        else
            printf("no result for %s or %s\n", pair[0], pair[1]);
    }
    benchmark::Shutdown();
    return 0;
}
