// Keeps each benchmark's throughput (bytes or items a second) and real time per iteration, by the
// name the run reports (a repeated case adds "_median" and the other aggregates), so a program can
// print engine/peer ratios from the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

// Which runs give a case's figure under --benchmark_repetitions (with or without
// --benchmark_report_aggregates_only): the median of the repetitions once it is reported, a single
// run otherwise; never the mean, spread or variation, whose "times" are statistics.
inline bool TakesRatioFigure(const benchmark::BenchmarkReporter::Run& run, const std::string& key, std::set<std::string>* pHasMedian)
{
    if (run.run_type == benchmark::BenchmarkReporter::Run::RT_Aggregate)
    {
        if (run.aggregate_name != "median")
            return false;
        pHasMedian->insert(key);
        return true;
    }
    return pHasMedian->count(key) == 0;
}

// The CPU and real time per iteration of each case, in the case's own time unit, by function name:
// for ratios of thread CPU time from one run.
class CpuTimeReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> cpuMilliseconds, realMilliseconds;

    void ReportRuns(const std::vector<Run>& reports) override
    {
        for (const Run& run : reports)
            if (!run.error_occurred && run.iterations > 0 && TakesRatioFigure(run, run.run_name.function_name, &m_HasMedian))
            {
                cpuMilliseconds[run.run_name.function_name] = run.GetAdjustedCPUTime();
                realMilliseconds[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        ConsoleReporter::ReportRuns(reports);
    }

private:
    std::set<std::string> m_HasMedian;
};

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    // Colours only on a terminal, as the library's own reporter does.
    RatioReporter() : ConsoleReporter(isatty(1) ? OO_Defaults : OO_Tabular) {}

    std::map<std::string, double> bytesPerSecond;
    std::map<std::string, double> itemsPerSecond;
    std::map<std::string, double> realTime;
    std::map<std::string, std::map<std::string, double>> counters;

    // A user counter of a run by name; 0 when absent.
    double Counter(const std::string& name, const std::string& counter)
    {
        auto run = counters.find(name);
        if (run == counters.end())
            return 0.0;
        auto found = run->second.find(counter);
        return found != run->second.end() ? found->second : 0.0;
    }

    // The median of a repeated case, else its single run; 0 when it did not run.
    double MedianRealTime(const std::string& name)
    {
        std::map<std::string, double>::const_iterator found = realTime.find(name + "_median");
        if (found == realTime.end())
            found = realTime.find(name);
        return found != realTime.end() ? found->second : 0.0;
    }

    void ReportRuns(const std::vector<Run>& reports) override
    {
        for (const Run& run : reports)
        {
            if (run.error_occurred)
                continue;
            // Each aggregate under its own name ("_median", "_mean", ...); the case's own name holds
            // its figure: the median once repeated.
            Keep(run, run.benchmark_name());
            if (run.run_type == Run::RT_Aggregate && TakesRatioFigure(run, run.run_name.str(), &m_HasMedian))
                Keep(run, run.run_name.str());
        }
        ConsoleReporter::ReportRuns(reports);
    }

private:
    void Keep(const Run& run, const std::string& name)
    {
        // A repeated case's single runs give way to its median.
        if (run.run_type == Run::RT_Iteration && m_HasMedian.count(name) != 0)
            return;
        benchmark::UserCounters::const_iterator found = run.counters.find("bytes_per_second");
        if (found != run.counters.end())
            bytesPerSecond[name] = found->second;
        found = run.counters.find("items_per_second");
        if (found != run.counters.end())
            itemsPerSecond[name] = found->second;
        realTime[name] = run.GetAdjustedRealTime();
        for (const auto& counter : run.counters)
            counters[name][counter.first] = counter.second;
    }

    std::set<std::string> m_HasMedian;
};

// The ratio a goal is read from: both sides take turns in short rounds of framesPerRound frames, each
// timed on this thread's own CPU clock, and the median of the rounds' ratios (engine over peer) becomes
// the run's counter "ratio". Load that other programs put on the machine falls on both sides alike.
template <class EngineFrame, class PeerFrame>
void InterleavedRatio(benchmark::State& state, int framesPerRound, EngineFrame engineFrame, PeerFrame peerFrame)
{
    auto threadSeconds = [] {
        timespec t;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
    };
    std::vector<double> ratios;
    for (auto _ : state)
    {
        double start = threadSeconds();
        for (int f = 0; f < framesPerRound; ++f)
            engineFrame();
        double middle = threadSeconds();
        for (int f = 0; f < framesPerRound; ++f)
            peerFrame();
        double end = threadSeconds();
        if (end > middle && middle > start)
            ratios.push_back((middle - start) / (end - middle));
    }
    if (!ratios.empty())
    {
        std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
        state.counters["ratio"] = ratios[ratios.size() / 2];
    }
}
