// Frame pacing: the engine's frame lock (one sleep to a short margin, then poll) beside
// std::this_thread::sleep_until, both holding 30 and 60 frames per second for 300 frames.
// Reports the mean and spread of the frame period and the CPU time spent per frame.
#include "Bench/ThroughputRatio.h"
#include "Engine/Framework/Engine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <stdio.h>
#include <string>
#include <thread>
#include <vector>

namespace
{
// At 30 frames per second one run of this length takes about 10 seconds, at 60 about 5, which is
// why the cases are registered for a single iteration.
const int kFrames = 300;

// Process time, not thread time, so work on any thread counts. A thread asleep adds nothing while
// one that polls adds all its time, which is the difference the benchmark looks for.
double CpuSeconds()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// Periods, cpu and target are in seconds and the counters in milliseconds. The periods must not be
// empty, since their count is a divisor.
void Report(benchmark::State& state, const std::vector<double>& periods, double cpu, double target)
{
    double sum = 0.0;
    for (double p : periods)
        sum += p;
    // The spread is the standard deviation over all the periods, divided by n and not n - 1. With
    // a target of 1/60 s and a mean of 17.0 ms, mean_error_ms is about 0.333; a positive error
    // means frames ran long.
    double mean = sum / periods.size();
    double var = 0.0;
    for (double p : periods)
        var += (p - mean) * (p - mean);
    state.counters["mean_ms"] = mean * 1e3;
    state.counters["spread_ms"] = std::sqrt(var / periods.size()) * 1e3;
    state.counters["mean_error_ms"] = (mean - target) * 1e3;
    state.counters["cpu_ms_per_frame"] = cpu / periods.size() * 1e3;
}

void BM_EngineFrameLock(benchmark::State& state)
{
    float fps = (float)state.range(0);
    // The lock is a global that stays set after the case ends, so each case sets its own rate
    // before it makes an engine.
    g_FPSLock = fps;
    for (auto _ : state)
    {
        Engine engine;
        std::vector<double> periods;
        double cpu0 = CpuSeconds();
        for (int i = 0; i < kFrames; ++i)
        {
            engine.UpdateFrameTiming();
            periods.push_back(engine.GetUnclampedDeltaSeconds());
        }
        Report(state, periods, CpuSeconds() - cpu0, 1.0 / fps);
    }
}

void BM_SleepUntil(benchmark::State& state)
{
    double fps = (double)state.range(0);
    // The cast drops the fraction of a clock tick: with a nanosecond clock 1/60 s becomes 16666666
    // ns.
    auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(1.0 / fps));
    for (auto _ : state)
    {
        std::vector<double> periods;
        double cpu0 = CpuSeconds();
        auto last = std::chrono::steady_clock::now();
        auto next = last + period;
        for (int i = 0; i < kFrames; ++i)
        {
            std::this_thread::sleep_until(next);
            auto now = std::chrono::steady_clock::now();
            periods.push_back(std::chrono::duration<double>(now - last).count());
            last = now;
            // The next deadline counts from the actual wake and not from the last deadline, so
            // lateness is not made up. Waking 0.1 ms late every time at 60 frames per second gives
            // a mean near 16.77 ms.
            next = now + period;
        }
        Report(state, periods, CpuSeconds() - cpu0, 1.0 / fps);
    }
}
} // namespace

// The argument and the fixed iteration count become part of the run's name, and main builds the
// same names to find the counters. Change one and the other must follow.
BENCHMARK(BM_EngineFrameLock)->Arg(30)->Arg(60)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SleepUntil)->Arg(30)->Arg(60)->Iterations(1)->Unit(benchmark::kMillisecond);
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (int fps : {30, 60})
    {
        std::string engine = "BM_EngineFrameLock/" + std::to_string(fps) + "/iterations:1";
        std::string peer = "BM_SleepUntil/" + std::to_string(fps) + "/iterations:1";
        double engineCpu = reporter.Counter(engine, "cpu_ms_per_frame"), peerCpu = reporter.Counter(peer, "cpu_ms_per_frame");
        // Both CPU figures must be above zero, which also keeps the division below from a zero
        // divisor.
        if (engineCpu > 0 && peerCpu > 0)
            printf("%d fps: CPU per frame frame lock %.4f ms / sleep_until %.4f ms = ratio %.2f (goal <= 2); mean error "
                   "%.3f ms / %.3f ms, spread %.3f ms / %.3f ms\n",
                   fps, engineCpu, peerCpu, engineCpu / peerCpu, reporter.Counter(engine, "mean_error_ms"),
                   reporter.Counter(peer, "mean_error_ms"), reporter.Counter(engine, "spread_ms"), reporter.Counter(peer, "spread_ms"));
        else
            printf("%d fps: no result for %s or %s\n", fps, engine.c_str(), peer.c_str());
    }
    return 0;
}
