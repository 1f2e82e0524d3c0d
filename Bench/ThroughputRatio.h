// Keeps each benchmark's throughput (bytes or items a second) and real time per iteration, by the
// name the run reports (a repeated case adds "_median" and the other aggregates), so a program can
// print engine/peer ratios from the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <string.h>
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

// The CPU and real time per iteration of each case, in the case's own time unit, and its user
// counters, by function name: for ratios of thread CPU time from one run.
class CpuTimeReporter : public benchmark::ConsoleReporter
{
public:
    // Colours only on a terminal, as the library's own reporter does.
    CpuTimeReporter() : ConsoleReporter(isatty(1) ? OO_Defaults : OO_Tabular) {}

    std::map<std::string, double> cpuMilliseconds, realMilliseconds;
    std::map<std::string, std::map<std::string, double>> counters;

    void ReportRuns(const std::vector<Run>& reports) override
    {
        for (const Run& run : reports)
            if (!run.error_occurred && run.iterations > 0 && TakesRatioFigure(run, run.run_name.function_name, &m_HasMedian))
            {
                cpuMilliseconds[run.run_name.function_name] = run.GetAdjustedCPUTime();
                realMilliseconds[run.run_name.function_name] = run.GetAdjustedRealTime();
                for (const auto& counter : run.counters)
                    counters[run.run_name.function_name][counter.first] = counter.second;
            }
        ConsoleReporter::ReportRuns(reports);
    }

    // A user counter of a case by function name; 0 when absent.
    double Counter(const std::string& function, const std::string& counter) const
    {
        auto run = counters.find(function);
        if (run == counters.end())
            return 0.0;
        auto found = run->second.find(counter);
        return found != run->second.end() ? found->second : 0.0;
    }

private:
    std::set<std::string> m_HasMedian;
};

// A name RatioReporter keeps an aggregate under ("X_median", "X_mean", ...), beside the case's own
// name X, which holds its median: a loop over the reporter's maps that prints ratios skips these.
inline bool IsAggregateName(const std::string& name)
{
    for (const char* pSuffix : {"_mean", "_median", "_stddev", "_cv"})
    {
        size_t length = strlen(pSuffix);
        if (name.size() > length && name.compare(name.size() - length, length, pSuffix) == 0)
            return true;
    }
    return false;
}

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
        auto run = counters.find(CaseName(counters, name));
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
            found = realTime.find(CaseName(realTime, name));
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
    // A name without the minimum time its code set: a brief run shortens that time, and with it the
    // name the library reports ("X/min_time:0.010" for "X/min_time:2.000").
    static std::string WithoutMinTime(const std::string& name)
    {
        size_t at = name.find("/min_time:");
        if (at == std::string::npos)
            return name;
        size_t end = name.find('/', at + 1);
        return name.substr(0, at) + (end != std::string::npos ? name.substr(end) : "");
    }

    // The case of that name in the map, or the one that differs from it only in its minimum time.
    template <class Map>
    static std::string CaseName(const Map& map, const std::string& name)
    {
        if (map.count(name) != 0 || name.find("/min_time:") == std::string::npos)
            return name;
        const std::string wanted = WithoutMinTime(name);
        for (const auto& entry : map)
            if (!IsAggregateName(entry.first) && WithoutMinTime(entry.first) == wanted)
                return entry.first;
        return name;
    }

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
// timed on this thread's own CPU clock unless another clock is given, and the median of the rounds'
// ratios (engine over peer) becomes the run's counter "ratio". Load that other programs put on the
// machine falls on both sides alike. Work a side leaves to other threads (a GL rasterizer's) is seen
// only on a wall clock such as CLOCK_MONOTONIC.
template <class EngineFrame, class PeerFrame>
void InterleavedRatio(benchmark::State& state, int framesPerRound, EngineFrame engineFrame, PeerFrame peerFrame,
                      clockid_t clock = CLOCK_THREAD_CPUTIME_ID)
{
    auto clockSeconds = [clock] {
        timespec t;
        clock_gettime(clock, &t);
        return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
    };
    std::vector<double> ratios;
    for (auto _ : state)
    {
        double start = clockSeconds();
        for (int f = 0; f < framesPerRound; ++f)
            engineFrame();
        double middle = clockSeconds();
        for (int f = 0; f < framesPerRound; ++f)
            peerFrame();
        double end = clockSeconds();
        if (end > middle && middle > start)
            ratios.push_back((middle - start) / (end - middle));
    }
    if (!ratios.empty())
    {
        std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
        state.counters["ratio"] = ratios[ratios.size() / 2];
    }
}
