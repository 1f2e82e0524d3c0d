// The visibility search over 10,000 static boxes with 4 occluding walls, beside the brute-force
// answer for the same boxes and camera (every box against the frustum and the walls), in one run.
#include "Bench/ThroughputRatio.h"
#include "Tests/Engine/Render/VisibilityScene.h"

#include "Engine/Core/Thread.h"
#include "Engine/Render/RenderableSearch.h"

#include <benchmark/benchmark.h>
#include <stdio.h>

namespace
{
// Times one scene two ways and prints the ratio of the two rates. Main builds the scene and the
// search on its own stack, registers the scene with the search, and hands both to the benchmark
// functions through these two pointers, which must be set before the benchmarks run. Both
// functions count what they are given with the same kind of sink, so their "visible" counters can
// be compared directly.
VisibilityScene*  s_pScene = nullptr;
RenderableSearch* s_pSearch = nullptr;

class Counter : public RenderableSearchResult
{
public:
    void ProcessResult(Renderable*, int) override { ++m_Count; }
    int  m_Count = 0;
};

void BM_RenderableSearch(benchmark::State& state)
{
    Counter counter;
    for (auto _ : state)
    {
        // Cleared on each pass, so that after the loop the counter holds the result of one search
        // and not the sum over the iterations.
        counter.m_Count = 0;
        s_pSearch->Process(&s_pScene->m_Camera, &counter, 0);
        benchmark::DoNotOptimize(counter.m_Count);
    }
    state.counters["visible"] = counter.m_Count;
    state.SetItemsProcessed(state.iterations());
}

void BM_BruteForce(benchmark::State& state)
{
    Counter counter;
    for (auto _ : state)
    {
        counter.m_Count = 0;
        s_pScene->BruteForce(&s_pScene->m_Camera, &counter);
        benchmark::DoNotOptimize(counter.m_Count);
    }
    state.counters["visible"] = counter.m_Count;
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_RenderableSearch)->Repetitions(5)->ReportAggregatesOnly(false);
BENCHMARK(BM_BruteForce)->Repetitions(5)->ReportAggregatesOnly(false);
} // namespace

int main(int argc, char** argv)
{
    Thread::SetMainThreadId(Thread::GetCurrentThreadId());
    VisibilityScene  scene;
    RenderableSearch search;
    scene.Register(&search);
    s_pScene = &scene;
    s_pSearch = &search;
    Counter counter;
    int     visible = scene.BruteForce(&scene.m_Camera, &counter);
    printf("visible: %d of %d boxes (%.1f%%)\n", visible, (int)scene.m_Boxes.size(),
           100.0 * visible / (double)scene.m_Boxes.size());

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The key carries the repetition count set at registration. If that changes and this string
    // does not, operator[] yields 0 and the "no result" branch is printed.
    double engine = reporter.itemsPerSecond["BM_RenderableSearch/repeats:5_median"];
    double peer = reporter.itemsPerSecond["BM_BruteForce/repeats:5_median"];
    if (engine > 0 && peer > 0)
        printf("speed ratio visibility search / brute force = %.2f (searches a second: %.0f / %.0f)\n", engine / peer,
               engine, peer);
    else
        printf("no result for BM_RenderableSearch or BM_BruteForce\n");
    s_pScene = nullptr;
    s_pSearch = nullptr;
    return 0;
}
