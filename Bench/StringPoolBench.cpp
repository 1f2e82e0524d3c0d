// Interning names as the event system and the registry do: a few thousand distinct names, each
// asked for many times, against the standard library's set of strings.
#include "Engine/StringPool.h"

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

const std::vector<std::string>& Names()
{
    static std::vector<std::string> s_Names = [] {
        const char* kParts[] = {"Player", "Enemy", "Door", "Camera", "Trigger", "Sound", "Effect", "Anim"};
        const char* kEvents[] = {"Spawn", "Hit", "Open", "Close", "Enter", "Leave", "Play", "Stop"};
        std::vector<std::string> distinct;
        char name[64];
        for (int i = 0; i < kDistinct; ++i)
        {
            snprintf(name, sizeof(name), "%s_%s_%d", kParts[i % 8], kEvents[(i / 8) % 8], i / 64);
            distinct.push_back(name);
        }
        // Skewed repeats: a few names are asked for very often.
        std::mt19937 random(12345);
        std::geometric_distribution<int> pick(0.002);
        std::vector<std::string> names;
        names.reserve(kNames);
        for (int i = 0; i < kNames; ++i)
            names.push_back(distinct[pick(random) % kDistinct]);
        return names;
    }();
    return s_Names;
}

void BM_StringPool_Intern(benchmark::State& state)
{
    const std::vector<std::string>& names = Names();
    std::vector<StringRef*> refs(names.size());
    for (auto _ : state)
    {
        StringPool pool(2048, 256);
        for (size_t i = 0; i < names.size(); ++i)
            refs[i] = pool.AllocString(names[i].c_str());
        benchmark::DoNotOptimize(refs.data());
        state.PauseTiming();
        for (StringRef* pRef : refs)
            pool.FreeString(pRef);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * names.size());
}
BENCHMARK(BM_StringPool_Intern)->Unit(benchmark::kMicrosecond);

void InternIntoSet(benchmark::State& state, bool fromCString)
{
    const std::vector<std::string>& names = Names();
    std::vector<const std::string*> refs(names.size());
    for (auto _ : state)
    {
        std::unordered_set<std::string> set;
        for (size_t i = 0; i < names.size(); ++i)
            refs[i] = fromCString ? &*set.insert(names[i].c_str()).first : &*set.insert(names[i]).first;
        benchmark::DoNotOptimize(refs.data());
        state.PauseTiming();
        set.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * names.size());
}

// The peer at its best: the names are already std::string, so nothing is built for a lookup.
void BM_UnorderedSet_Intern_FromString(benchmark::State& state)
{
    InternIntoSet(state, false);
}
BENCHMARK(BM_UnorderedSet_Intern_FromString)->Unit(benchmark::kMicrosecond);

// The peer given what the pool is given: a C string, so every lookup builds a std::string.
void BM_UnorderedSet_Intern_FromCString(benchmark::State& state)
{
    InternIntoSet(state, true);
}
BENCHMARK(BM_UnorderedSet_Intern_FromCString)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
