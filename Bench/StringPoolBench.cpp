// Interning names as the event system and the registry do: a few thousand distinct names, each asked
// for many times, against the standard library's set of strings. Names arrive as they do from data,
// C strings in a loaded string table, and both sides get the very same pointers: that pair gives the
// ratio. A second peer row starts from ready-made std::string keys, the set at its best.
#include "Engine/Core/StringPool.h"
#include "Engine/Core/Thread.h"
#include "ThroughputRatio.h"

#include <benchmark/benchmark.h>

#include <stdio.h>

#include <random>
#include <string>
#include <unordered_set>
#include <vector>

namespace
{
const int kNames = 100000;
const int kDistinct = 2000;

struct NameStream
{
    std::vector<char>        table;     // the distinct names back to back, as a data file's string table
    std::vector<const char*> names;     // kNames pointers into the table, with skewed repeats
    std::vector<std::string> prebuilt;  // the same names as std::string, for the set's best case
};

const NameStream& Names()
{
    static NameStream s_Names = [] {
        const char* kParts[] = {"Player", "Enemy", "Door", "Camera", "Trigger", "Sound", "Effect", "Anim"};
        const char* kEvents[] = {"Spawn", "Hit", "Open", "Close", "Enter", "Leave", "Play", "Stop"};
        NameStream stream;
        std::vector<size_t> offsets;
        char name[64];
        for (int i = 0; i < kDistinct; ++i)
        {
            int length = snprintf(name, sizeof(name), "%s_%s_%d", kParts[i % 8], kEvents[(i / 8) % 8], i / 64);
            offsets.push_back(stream.table.size());
            stream.table.insert(stream.table.end(), name, name + length + 1);
        }
        // A few names are asked for very often.
        std::mt19937 random(12345);
        std::geometric_distribution<int> pick(0.002);
        stream.names.reserve(kNames);
        stream.prebuilt.reserve(kNames);
        for (int i = 0; i < kNames; ++i)
        {
            const char* pName = &stream.table[offsets[pick(random) % kDistinct]];
            stream.names.push_back(pName);
            stream.prebuilt.push_back(pName);
        }
        return stream;
    }();
    return s_Names;
}

void StringPool_FromCString(benchmark::State& state)
{
    const std::vector<const char*>& names = Names().names;
    std::vector<StringRef*> refs(names.size());
    for (auto _ : state)
    {
        StringPool pool(2048, 256);
        for (size_t i = 0; i < names.size(); ++i)
            refs[i] = pool.AllocString(names[i]);
        benchmark::DoNotOptimize(refs.data());
        state.PauseTiming();
        for (StringRef* pRef : refs)
            pool.FreeString(pRef);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * names.size());
}

template <typename NAME>
void InternIntoSet(benchmark::State& state, const std::vector<NAME>& names)
{
    std::vector<const std::string*> refs(names.size());
    for (auto _ : state)
    {
        std::unordered_set<std::string> set;
        for (size_t i = 0; i < names.size(); ++i)
            refs[i] = &*set.insert(names[i]).first;
        benchmark::DoNotOptimize(refs.data());
        state.PauseTiming();
        set.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * names.size());
}

// The set's interface takes std::string: given a C string it builds one for every lookup.
void UnorderedSet_FromCString(benchmark::State& state)
{
    InternIntoSet(state, Names().names);
}

// Not like for like: the keys were built before the clock started.
void UnorderedSet_FromPrebuiltString(benchmark::State& state)
{
    InternIntoSet(state, Names().prebuilt);
}

BENCHMARK(StringPool_FromCString)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(UnorderedSet_FromCString)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(UnorderedSet_FromPrebuiltString)->Unit(benchmark::kMicrosecond)->Repetitions(5);

// Time per name of the pool over time per name of the set, from the medians.
void PrintTimeRatio(RatioReporter& reporter, const char* pPeer, const char* pComment)
{
    double engine = reporter.itemsPerSecond["StringPool_FromCString/repeats:5_median"];
    double peer = reporter.itemsPerSecond[std::string(pPeer) + "/repeats:5_median"];
    if (engine > 0 && peer > 0)
        printf("time ratio StringPool_FromCString / %s = %.3f%s\n", pPeer, peer / engine, pComment);
    else
        printf("no result for StringPool_FromCString or %s\n", pPeer);
}
} // namespace

int main(int argc, char** argv)
{
    Thread::SetMainThreadId(Thread::GetCurrentThreadId());
    benchmark::Initialize(&argc, argv);
    Names();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintTimeRatio(reporter, "UnorderedSet_FromCString", " (like for like, goal <= 1.0)");
    PrintTimeRatio(reporter, "UnorderedSet_FromPrebuiltString", " (keys built beforehand)");
    return 0;
}
