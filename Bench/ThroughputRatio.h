// Keeps each benchmark's median throughput, in bytes or in items a second, so a program can print
// engine/peer ratios from the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> bytesPerSecond;
    std::map<std::string, double> itemsPerSecond;

    void ReportRuns(const std::vector<Run>& reports) override
    {
        for (const Run& run : reports)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && !run.error_occurred)
            {
                benchmark::UserCounters::const_iterator found = run.counters.find("bytes_per_second");
                if (found != run.counters.end())
                    bytesPerSecond[run.benchmark_name()] = found->second;
                found = run.counters.find("items_per_second");
                if (found != run.counters.end())
                    itemsPerSecond[run.benchmark_name()] = found->second;
            }
        ConsoleReporter::ReportRuns(reports);
    }
};
