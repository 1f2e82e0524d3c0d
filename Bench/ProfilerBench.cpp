// The profiler's instruments beside the plain code they stand for: a counter bump beside a relaxed
// std::atomic increment, and a nested pair of timer scopes beside the same pair timed with
// steady_clock into local totals. Ratios are engine time / peer time from one run.
#include "Engine/Core/Profiler.h"
#include "Engine/Core/Thread.h"
#include "ThroughputRatio.h"

#include <benchmark/benchmark.h>

#include <stdio.h>

#include <atomic>
#include <chrono>
#include <string>

namespace
{
// The counter is looked up by name once, before the loop, so only the increment is measured.
void ProfilerCounter_Increment(benchmark::State& state)
{
    ProfilerCounter* pCounter = ProfilerCounter::GetCounter("Bench\\Bumps");
    pCounter->SetDefaultValue(0);
    for (auto _ : state)
        pCounter->IncrementValue();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ProfilerCounter_Increment)->Repetitions(5)->ReportAggregatesOnly(true);

void StdAtomic_Increment(benchmark::State& state)
{
    // Static, so it lives in shared memory as a global counter would. Relaxed order asks for
    // atomicity alone, the least an atomic increment can cost.
    static std::atomic<int> s_Value{0};
    for (auto _ : state)
        s_Value.fetch_add(1, std::memory_order_relaxed);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(StdAtomic_Increment)->Repetitions(5)->ReportAggregatesOnly(true);

void ProfilerTimer_NestedScopes(benchmark::State& state)
{
    // Switched on just around the loop, so that the profiler is not left running for the
    // benchmarks that follow.
    Profiler::Instance()->Enable(true);
    for (auto _ : state)
    {
        // Locals are destroyed in reverse order, so inner closes before outer and lies wholly
        // within it. Swapping the two declarations would swap the nesting.
        ProfilerTimer_Scope outer("BenchOuter");
        ProfilerTimer_Scope inner("Inner");
    }
    Profiler::Instance()->Enable(false);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ProfilerTimer_NestedScopes)->Repetitions(5)->ReportAggregatesOnly(true);

void ProfilerTimer_OneScope(benchmark::State& state)
{
    Profiler::Instance()->Enable(true);
    for (auto _ : state)
    {
        ProfilerTimer_Scope scope("BenchOne");
        // The same body as EmptyLoop, so that the difference between the two times is the cost of
        // the scope alone.
        benchmark::ClobberMemory();
    }
    Profiler::Instance()->Enable(false);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ProfilerTimer_OneScope)->Repetitions(5)->ReportAggregatesOnly(true);

// Four clock readings per iteration, two for each timer. The inner timer is closed first, which
// keeps it inside the outer one as in ProfilerTimer_NestedScopes.
void SteadyClock_NestedTimers(benchmark::State& state)
{
    typedef std::chrono::steady_clock Clock;
    double outerTotal = 0.0, innerTotal = 0.0;
    for (auto _ : state)
    {
        Clock::time_point outerBegin = Clock::now();
        Clock::time_point innerBegin = Clock::now();
        innerTotal += std::chrono::duration<double>(Clock::now() - innerBegin).count();
        outerTotal += std::chrono::duration<double>(Clock::now() - outerBegin).count();
    }
    // Uses both totals, so neither the sums nor the work behind them can be optimized away.
    benchmark::DoNotOptimize(outerTotal + innerTotal);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SteadyClock_NestedTimers)->Repetitions(5)->ReportAggregatesOnly(true);

// The baseline: the cost of the benchmark loop itself, which main subtracts from the single
// scope's time.
void EmptyLoop(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::ClobberMemory();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(EmptyLoop)->Repetitions(5)->ReportAggregatesOnly(true);

// Takes the plain function names and adds "/repeats:5", so it finds only benchmarks registered
// with five repetitions. The times print as nanoseconds because no registration here sets another
// unit.
void PrintRatio(RatioReporter& reporter, const char* pEngine, const char* pPeer)
{
    double engine = reporter.MedianRealTime(std::string(pEngine) + "/repeats:5");
    double peer = reporter.MedianRealTime(std::string(pPeer) + "/repeats:5");
    if (engine > 0 && peer > 0)
        printf("time ratio %s / %s = %.3f (%.1f ns vs %.1f ns)\n", pEngine, pPeer, engine / peer, engine, peer);
    else
        printf("no result for %s or %s\n", pEngine, pPeer);
}
}  // namespace

int main(int argc, char** argv)
{
    Thread::SetMainThreadId(Thread::GetCurrentThreadId());
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter, "ProfilerCounter_Increment", "StdAtomic_Increment");
    PrintRatio(reporter, "ProfilerTimer_NestedScopes", "SteadyClock_NestedTimers");
    // The second ratio sets the same scopes against a loop that does no timing, so it shows their
    // whole cost and not just the part above plain clock calls.
    PrintRatio(reporter, "ProfilerTimer_NestedScopes", "EmptyLoop");
    double scope = reporter.MedianRealTime("ProfilerTimer_OneScope/repeats:5");
    double empty = reporter.MedianRealTime("EmptyLoop/repeats:5");
    // A difference, not a ratio: a scope at 60 ns beside an empty loop at 1 ns would print 59 ns
    // per scope.
    if (scope > 0 && empty > 0)
        printf("timer scope overhead: %.1f ns per scope (%.1f ns beside an empty loop of %.1f ns)\n", scope - empty,
               scope, empty);
    return 0;
}
