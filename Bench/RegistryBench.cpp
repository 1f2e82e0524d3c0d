// Registry lookups over 100,000 settings (10,000 key paths of 10 values) beside
// std::unordered_map<std::string, ...> keyed by the joined path, in the same run.
#include "Engine/Core/Debug.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Data/Registry.h"
#include "BenchHeaps.h"
#include "ThroughputRatio.h"

#include <benchmark/benchmark.h>

#include <stdio.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
const int kKeys = 10000;
const int kValuesPerKey = 10;
const int kSettings = kKeys * kValuesPerKey;

struct Setting
{
    std::string key;
    std::string value;
    std::string path;
};

// Names shaped like the game's: a few levels of key path, short value names.
const std::vector<Setting>& Settings()
{
    static std::vector<Setting> s_Settings = [] {
        std::vector<Setting> settings;
        settings.reserve(kSettings);
        char key[64], value[32];
        for (int k = 0; k < kKeys; ++k)
        {
            snprintf(key, sizeof(key), "GameData\\Creature%03d\\Tuning%02d", k / 100, k % 100);
            for (int v = 0; v < kValuesPerKey; ++v)
            {
                snprintf(value, sizeof(value), "Value%d", v);
                settings.push_back({key, value, std::string(key) + "\\" + value});
            }
        }
        return settings;
    }();
    return s_Settings;
}

// One shuffled order of lookups for both sides.
const std::vector<int>& Order()
{
    static std::vector<int> s_Order = [] {
        std::vector<int> order(kSettings);
        for (int i = 0; i < kSettings; ++i)
            order[i] = i;
        std::shuffle(order.begin(), order.end(), std::mt19937(12345));
        return order;
    }();
    return s_Order;
}

void FillRegistry()
{
    static bool s_Filled = false;
    if (s_Filled)
        return;
    for (const Setting& s : Settings())
        Registry::Instance()->AllocHandle(s.key.c_str(), s.value.c_str())->SetValue(1);
    s_Filled = true;
}

std::unordered_map<std::string, RegistryHandle*>& PeerMap()
{
    static std::unordered_map<std::string, RegistryHandle*> s_Map = [] {
        std::unordered_map<std::string, RegistryHandle*> map;
        for (const Setting& s : Settings())
            map[s.path] = reinterpret_cast<RegistryHandle*>(const_cast<Setting*>(&s));
        return map;
    }();
    return s_Map;
}

// Every case walks the same shuffled order; lookup(setting) is the side being measured.
template <typename Lookup>
void RunLookups(benchmark::State& state, Lookup lookup)
{
    const std::vector<Setting>& settings = Settings();
    const std::vector<int>&     order = Order();
    size_t                      n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(lookup(settings[order[n++ % kSettings]]));
    state.SetItemsProcessed(state.iterations());
}

void BM_Lookup_Registry_ByName(benchmark::State& state)
{
    FillRegistry();
    RunLookups(state, [](const Setting& s) { return Registry::Instance()->GetHandle(s.key.c_str(), s.value.c_str(), 0); });
}
BENCHMARK(BM_Lookup_Registry_ByName);

void BM_Lookup_Registry_ByPath(benchmark::State& state)
{
    FillRegistry();
    RunLookups(state, [](const Setting& s) { return Registry::Instance()->GetHandle(s.path.c_str(), 0); });
}
BENCHMARK(BM_Lookup_Registry_ByPath);

// The peer gets its joined key ready-made, which favours it over the by-name form.
void BM_Lookup_UnorderedMap_JoinedPath(benchmark::State& state)
{
    std::unordered_map<std::string, RegistryHandle*>& map = PeerMap();
    RunLookups(state, [&map](const Setting& s) {
        auto it = map.find(s.path);
        return it != map.end() ? it->second : nullptr;
    });
}
BENCHMARK(BM_Lookup_UnorderedMap_JoinedPath);

// The same peer when it must build the joined key from a path given as text, as callers hold it.
void BM_Lookup_UnorderedMap_FromText(benchmark::State& state)
{
    std::unordered_map<std::string, RegistryHandle*>& map = PeerMap();
    RunLookups(state, [&map](const Setting& s) {
        auto it = map.find(std::string(s.path.c_str()));
        return it != map.end() ? it->second : nullptr;
    });
}
BENCHMARK(BM_Lookup_UnorderedMap_FromText);
} // namespace

int main(int argc, char** argv)
{
    SetAssertCaptureHook(SkipRepeats);
    MemoryManager::SetHeapTableReader(LargeOverflowHeap);
    MemoryManager::Instance()->Initialize();
    // The benchmark's own data and the peer live in the C library's heap, as a desktop program's would.
    AllocationScope hostScope(MemoryManager::Instance()->GetHostHeap());
    Settings();
    Order();
    PeerMap();
    {
        AllocationScope engineScope("Engine");
        FillRegistry();
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double engine = reporter.MedianRealTime("BM_Lookup_Registry_ByName");
    double peer = reporter.MedianRealTime("BM_Lookup_UnorderedMap_JoinedPath");
    if (engine > 0 && peer > 0)
        printf("ratio BM_Lookup_Registry_ByName / BM_Lookup_UnorderedMap_JoinedPath = %.3f in time (goal <= 1.5)\n",
               engine / peer);
    return 0;
}
