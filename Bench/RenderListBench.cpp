// A frame's render events: inserted into the stage lists, sorted and replayed, beside the same
// records in std::vector with std::sort.
#include "Engine/Render/Renderable.h"
#include "Engine/Render/Renderer.h"
#include "Engine/Core/Thread.h"
#include "ThroughputRatio.h"

#include <benchmark/benchmark.h>

#include <stdio.h>

#include <algorithm>
#include <vector>

namespace
{
// Compares the renderer's stage lists with plain sorted vectors on one fixed set of 2000 events.
// FrameEvents generates the set once, and both benchmarks go through the same frame with it: empty
// the lists, insert all events, then draw the stages in the order of kDrawOrder. Drawing ends in a
// virtual call that only bumps a counter, so the time measured is mostly that of the lists. The
// ratio printed by main is one of throughput, so above 1 the engine is faster.
const int kEventsPerFrame = 2000;

// Counts its draws so the replay cannot be optimised away.
class CountingRenderable : public Renderable
{
public:
    // Ignores its argument, which lets both sides pass a null material.
    void PerformRenderEvent(AssetHandle*) override { ++m_Draws; }
    unsigned int m_Draws = 0;
};

// The frame's events as parallel arrays: event i has stages[i] and depths[i], and draws
// renderables[i & 255].
struct FrameEvents
{
    std::vector<Renderer::RenderStage> stages;
    std::vector<float>                 depths;
    std::vector<CountingRenderable>    renderables;

    // The 256 renderables must stay a power of two that matches the mask 255 used by both
    // benchmarks.
    FrameEvents() : renderables(256)
    {
        // Mostly opaque geometry, some transparency and overlays, as a level frame has.
        const Renderer::RenderStage kMix[] = {
            Renderer::RenderStage_Opaque,       Renderer::RenderStage_Opaque, Renderer::RenderStage_Opaque,
            Renderer::RenderStage_Opaque,       Renderer::RenderStage_Opaque, Renderer::RenderStage_Opaque,
            Renderer::RenderStage_Transparency, Renderer::RenderStage_Transparency,
            Renderer::RenderStage_ShadowReceiver, Renderer::RenderStage_Custom1, Renderer::RenderStage_UI,
            Renderer::RenderStage_Scaleform,    Renderer::RenderStage_Custom3};
        // A fixed seed gives the same events in every run.
        uint32_t state = 2024u;
        for (int i = 0; i < kEventsPerFrame; ++i)
        {
            // A linear congruential step that relies on unsigned wrap-around at 32 bits. Its low
            // bits repeat after short periods, so the picks below shift them away.
            state = state * 1664525u + 1013904223u;
            stages.push_back(kMix[(state >> 8) % (sizeof(kMix) / sizeof(kMix[0]))]);
            // Depths run from -100 to 4899.95 in steps of 0.05; a remainder of 2000, for example,
            // gives 0.
            depths.push_back((float)((state >> 12) % 100000) * 0.05f - 100.0f);
        }
    }
};

// Built on the first call, which both benchmarks make ahead of their timed loops.
FrameEvents& Events()
{
    static FrameEvents s_Events;
    return s_Events;
}

// Has to name each stage used in kMix, or that stage's events would be inserted and not drawn.
// Stages that get no events, such as Bink, are visited empty on both sides.
const Renderer::RenderStage kDrawOrder[] = {
    Renderer::RenderStage_Custom1, Renderer::RenderStage_Opaque,   Renderer::RenderStage_Custom2,
    Renderer::RenderStage_ShadowReceiver, Renderer::RenderStage_Transparency, Renderer::RenderStage_Custom3,
    Renderer::RenderStage_Custom4, Renderer::RenderStage_Bink,     Renderer::RenderStage_Scaleform,
    Renderer::RenderStage_UI,      Renderer::RenderStage_Custom5};

void RenderList_Engine(benchmark::State& state)
{
    FrameEvents& events = Events();
    Renderer     renderer;
    for (auto _ : state)
    {
        // Without this the previous iteration's events would still be listed and the work would
        // grow with each frame.
        renderer.ClearRenderLists();
        for (int i = 0; i < kEventsPerFrame; ++i)
            renderer.Insert(events.stages[i],
                            Renderer::RenderEventDesc(&events.renderables[i & 255], nullptr, events.depths[i]));
        for (Renderer::RenderStage stage : kDrawOrder)
            renderer.DrawStage(stage);
    }
    benchmark::DoNotOptimize(events.renderables[0].m_Draws);
    state.SetItemsProcessed(state.iterations() * kEventsPerFrame);
}

void RenderList_Peer(benchmark::State& state)
{
    FrameEvents& events = Events();
    // Kept outside the loop: clear leaves the capacity in place, so frames after the first insert
    // without allocating.
    std::vector<Renderer::RenderEventDesc> lists[Renderer::RenderStage_Count];
    for (auto _ : state)
    {
        for (std::vector<Renderer::RenderEventDesc>& list : lists)
            list.clear();
        for (int i = 0; i < kEventsPerFrame; ++i)
            lists[events.stages[i]].emplace_back(&events.renderables[i & 255], nullptr, events.depths[i]);
        for (Renderer::RenderStage stage : kDrawOrder)
        {
            std::vector<Renderer::RenderEventDesc>& list = lists[stage];
            // Plain depth order: the stages' thousandth-wide ties are no strict weak order for std::sort.
            if (stage == Renderer::RenderStage_Transparency)
                std::sort(list.begin(), list.end(), [](const Renderer::RenderEventDesc& a, const Renderer::RenderEventDesc& b) {
                    // Transparency goes from the largest depth to the smallest, the other stages
                    // the opposite way.
                    return a.depth > b.depth;
                });
            else
                std::sort(list.begin(), list.end(), [](const Renderer::RenderEventDesc& a, const Renderer::RenderEventDesc& b) {
                    return a.depth < b.depth;
                });
            for (const Renderer::RenderEventDesc& desc : list)
                desc.pRenderable->PerformRenderEvent(desc.pMaterial);
        }
    }
    benchmark::DoNotOptimize(events.renderables[0].m_Draws);
    state.SetItemsProcessed(state.iterations() * kEventsPerFrame);
}

BENCHMARK(RenderList_Engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(RenderList_Peer)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    Thread::SetMainThreadId(Thread::GetCurrentThreadId());
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A name that was not run, as under a benchmark filter, yields 0 here, and the check below
    // then skips the ratio.
    double engine = reporter.itemsPerSecond["RenderList_Engine"];
    double peer = reporter.itemsPerSecond["RenderList_Peer"];
    if (engine > 0 && peer > 0)
        printf("ratio RenderList_Engine / RenderList_Peer = %.3f (events a second, %d events a frame)\n",
               engine / peer, kEventsPerFrame);
    return 0;
}
