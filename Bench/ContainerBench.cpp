// The engine's containers beside their standard peers, same keys, same hash functions, same run.
#include "Engine/Containers/ContainerHashTable.h"
#include "Engine/Containers/ContainerList.h"
#include "Engine/Containers/ContainerRingBuffer.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/MemoryManager.h"
#include "ThroughputRatio.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <stdio.h>
#include <string.h>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
// With a million lookups over 100,000 keys, each key is looked up ten times on average per
// benchmark iteration.
const int kKeyCount = 100000;
const int kLookupCount = 1000000;

// A linear congruential step modulo 2^32, the caller holding the state, so the same seed gives the
// same sequence in every run. The low bits of such a generator repeat after short cycles, so the
// shifted high bits are folded in before callers take a remainder or a mask.
uint32_t NextRandom(uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return state ^ (state >> 15);
}

enum KeyKind
{
    KeyKind_Guid,
    KeyKind_Name,
    KeyKind_U32
};

// One set of keys per kind, made once: the stored keys, the text looked up (another letter case for
// names), and the order of the lookups.
struct KeySet
{
    // stored and lookup hold pointers into these two vectors' strings, so the texts must not
    // change or move once the constructor ends. A copied KeySet would still point into the
    // original, which is why Keys hands out references.
    std::vector<std::string>  storedText;
    std::vector<std::string>  lookupText;
    std::vector<const char*>  stored;
    std::vector<const char*>  lookup;
    std::vector<unsigned int> numbers;
    std::vector<int>          order;

    explicit KeySet(KeyKind kind)
    {
        // Each kind gets its own fixed seed, 12345 for Guid up to 12347 for U32, so the sets
        // differ from each other but not between runs.
        uint32_t state = 12345u + (uint32_t)kind;
        std::unordered_map<unsigned int, int> seen;
        char text[64];
        for (int i = 0; i < kKeyCount; ++i)
        {
            if (kind == KeyKind_Guid)
            {
                // The four draws are separate initializers because those run left to right, while
                // the order of evaluating function arguments is unspecified and could change the
                // keys from one compiler to another.
                uint32_t a = NextRandom(state), b = NextRandom(state), c = NextRandom(state), d = NextRandom(state);
                snprintf(text, sizeof(text), "%08x-%04x-%04x-%04x-%04x%08x", a, b >> 16, b & 0xFFFF, c >> 16, c & 0xFFFF, d);
                storedText.push_back(text);
                lookupText.push_back(text);
            }
            else if (kind == KeyKind_Name)
            {
                // For i = 40 this gives Level_Sector03\Enemy_Grunt_00040. The running number keeps
                // the names distinct, and the long shared beginnings mean that two names can
                // differ only near their ends.
                snprintf(text, sizeof(text), "Level_Sector%02d\\Enemy_Grunt_%05d", i % 37, i);
                storedText.push_back(text);
                // Swaps the case of ASCII letters only, so the example becomes
                // lEVEL_sECTOR03\eNEMY_gRUNT_00040. Digits, underscores and the backslash stay as
                // they are. Name lookups therefore need a hash and a comparison that ignore case.
                for (char* p = text; *p != 0; ++p)
                    *p = (char)((*p >= 'a' && *p <= 'z') ? *p - 32 : (*p >= 'A' && *p <= 'Z') ? *p + 32 : *p);
                lookupText.push_back(text);
            }
            else
            {
                unsigned int number;
                // emplace reports false for a number already in seen, which draws another, so
                // number keys are distinct like the texts.
                do
                    number = NextRandom(state);
                while (!seen.emplace(number, 0).second);
                numbers.push_back(number);
            }
        }
        // The pointers are taken in a pass of their own because a push_back that grows the vector
        // moves its strings and may invalidate earlier c_str results. For U32 keys both text
        // vectors are empty and so are the pointer vectors.
        for (size_t i = 0; i < storedText.size(); ++i)
        {
            stored.push_back(storedText[i].c_str());
            // Even for Guid keys this points to a separate copy of the text, so a stored key and
            // its lookup key never share an address and comparing pointers cannot stand in for
            // comparing characters.
            lookup.push_back(lookupText[i].c_str());
        }
        // Indexes run from 0 to kKeyCount - 1 and may repeat. The same index selects the same key
        // in the stored and lookup vectors, so each lookup is for a key that was inserted.
        for (int i = 0; i < kLookupCount; ++i)
            order.push_back((int)(NextRandom(state) % kKeyCount));
    }
};

// The first call builds all three sets, whichever kind is asked for. Benchmarks call this before
// their timing loop, so that cost stays out of the results.
const KeySet& Keys(KeyKind kind)
{
    static KeySet s_Guids(KeyKind_Guid), s_Names(KeyKind_Name), s_Numbers(KeyKind_U32);
    return kind == KeyKind_Guid ? s_Guids : kind == KeyKind_Name ? s_Names : s_Numbers;
}

// The standard map gets the engine's hash and equality, so both do the same hash work.
template <typename Hash, typename K>
struct StdHasher
{
    size_t operator()(K key) const noexcept { return Hash::Hash(key); }
};
// Hash::Compare is read as nonzero for equal keys, the reverse of strcmp. The map also needs keys
// that compare equal to hash equally, so both functors must take the same Hash.
template <typename Hash, typename K>
struct StdEqual
{
    bool operator()(K key1, K key2) const noexcept { return Hash::Compare(key1, key2) != 0; }
};

// With const char* keys the map stores only the pointer, so the texts must outlive it; the static
// KeySets do.
template <typename K, typename Hash>
using StdMap = std::unordered_map<K, int, StdHasher<Hash, K>, StdEqual<Hash, K>>;

// Selects the vector by key type, not by kind, so K and KIND must agree: const char* with
// KeyKind_U32 would return an empty vector that the callers then index. The general template has
// no body, so another key type needs its own specialization.
template <typename K>
const std::vector<K>& StoredKeys(const KeySet& keys);
template <>
const std::vector<const char*>& StoredKeys<const char*>(const KeySet& keys) { return keys.stored; }
template <>
const std::vector<unsigned int>& StoredKeys<unsigned int>(const KeySet& keys) { return keys.numbers; }

template <typename K>
const std::vector<K>& LookupKeys(const KeySet& keys);
template <>
const std::vector<const char*>& LookupKeys<const char*>(const KeySet& keys) { return keys.lookup; }
// Numbers have no second spelling, so lookups use the stored vector itself.
template <>
const std::vector<unsigned int>& LookupKeys<unsigned int>(const KeySet& keys) { return keys.numbers; }

// Presized: both containers are told the key count up front. Growing: the table starts at 1024 buckets
// and adds half that at a time, the map starts empty and doubles.
template <typename K, typename Hash, KeyKind KIND, bool PRESIZED>
void BM_TableInsert(benchmark::State& state)
{
    const std::vector<K>& keys = StoredKeys<K>(Keys(KIND));
    for (auto _ : state)
    {
        // The table is made and destroyed inside the loop, so the time covers its allocation, any
        // growth and its release as well as the inserts. The map in BM_StdInsert is treated the
        // same way.
        ContainerHashTable<K, int, Hash> table(PRESIZED ? kKeyCount : 1024, -1, 1.0f);
        for (int i = 0; i < kKeyCount; ++i)
            table.Add(keys[i], i);
        // Hands the size to the benchmark library so the compiler must treat it as used.
        benchmark::DoNotOptimize(table.GetSize());
    }
}

template <typename K, typename Hash, KeyKind KIND, bool PRESIZED>
void BM_StdInsert(benchmark::State& state)
{
    const std::vector<K>& keys = StoredKeys<K>(Keys(KIND));
    for (auto _ : state)
    {
        StdMap<K, Hash> map;
        // At the map's default maximum load of 1.0, reserving kKeyCount means no rehash happens
        // during the inserts.
        if (PRESIZED)
            map.reserve(kKeyCount);
        for (int i = 0; i < kKeyCount; ++i)
            map[keys[i]] = i;
        benchmark::DoNotOptimize(map.size());
    }
}

// Grown tables sit near their maximum load (linear growth), grown maps near 0.8 (doubling); presized,
// both hold one key per bucket.
template <typename K, typename Hash, KeyKind KIND, bool PRESIZED>
void BM_TableLookup(benchmark::State& state)
{
    const KeySet&         set = Keys(KIND);
    const std::vector<K>& keys = StoredKeys<K>(set);
    const std::vector<K>& lookups = LookupKeys<K>(set);
    // Filled once before the timing loop, so only the lookups are measured.
    ContainerHashTable<K, int, Hash> table(PRESIZED ? kKeyCount : 1024, -1, 1.0f);
    for (int i = 0; i < kKeyCount; ++i)
        table.Add(keys[i], i);
    for (auto _ : state)
    {
        // A million values of up to 99,999 can add up to nearly 10^11, beyond 32 bits.
        long long sum = 0;
        for (int index : set.order)
        {
            // Reset for each lookup, so one that writes nothing adds 0, matching how BM_StdLookup
            // counts a miss.
            int value = 0;
            table.Get(lookups[index], &value);
            sum += value;
        }
        benchmark::DoNotOptimize(sum);
    }
}

template <typename K, typename Hash, KeyKind KIND, bool PRESIZED>
void BM_StdLookup(benchmark::State& state)
{
    const KeySet&         set = Keys(KIND);
    const std::vector<K>& keys = StoredKeys<K>(set);
    const std::vector<K>& lookups = LookupKeys<K>(set);
    StdMap<K, Hash> map;
    if (PRESIZED)
        map.reserve(kKeyCount);
    for (int i = 0; i < kKeyCount; ++i)
        map[keys[i]] = i;
    for (auto _ : state)
    {
        long long sum = 0;
        for (int index : set.order)
        {
            // find, unlike operator[], does not insert on a miss, so the map stays unchanged while
            // it is timed.
            auto found = map.find(lookups[index]);
            sum += found != map.end() ? found->second : 0;
        }
        benchmark::DoNotOptimize(sum);
    }
}

typedef StandardHash<const char*> GuidHash;
typedef NoCaseHash<const char*>   NameHash;
typedef StandardHash<unsigned int> U32Hash;

// Every engine registration needs a peer with the same template arguments, spelled alike, because
// main finds the peer by replacing only the container part of the name. KeyKind_Name must go with
// NameHash, as its lookups arrive in swapped case. The last argument is PRESIZED.
BENCHMARK_TEMPLATE(BM_TableInsert, const char*, GuidHash, KeyKind_Guid, true)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_StdInsert, const char*, GuidHash, KeyKind_Guid, true)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_TableInsert, const char*, NameHash, KeyKind_Name, true)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_StdInsert, const char*, NameHash, KeyKind_Name, true)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_TableInsert, unsigned int, U32Hash, KeyKind_U32, true)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_StdInsert, unsigned int, U32Hash, KeyKind_U32, true)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_TableInsert, const char*, GuidHash, KeyKind_Guid, false)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_StdInsert, const char*, GuidHash, KeyKind_Guid, false)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_TableInsert, const char*, NameHash, KeyKind_Name, false)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_StdInsert, const char*, NameHash, KeyKind_Name, false)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_TableInsert, unsigned int, U32Hash, KeyKind_U32, false)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_StdInsert, unsigned int, U32Hash, KeyKind_U32, false)->Unit(benchmark::kMillisecond);

BENCHMARK_TEMPLATE(BM_TableLookup, const char*, GuidHash, KeyKind_Guid, false)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_TableLookup, const char*, GuidHash, KeyKind_Guid, true)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_StdLookup, const char*, GuidHash, KeyKind_Guid, false)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_StdLookup, const char*, GuidHash, KeyKind_Guid, true)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_TableLookup, const char*, NameHash, KeyKind_Name, false)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_TableLookup, const char*, NameHash, KeyKind_Name, true)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_StdLookup, const char*, NameHash, KeyKind_Name, false)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_StdLookup, const char*, NameHash, KeyKind_Name, true)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_TableLookup, unsigned int, U32Hash, KeyKind_U32, false)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_TableLookup, unsigned int, U32Hash, KeyKind_U32, true)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_StdLookup, unsigned int, U32Hash, KeyKind_U32, false)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_StdLookup, unsigned int, U32Hash, KeyKind_U32, true)->Unit(benchmark::kMillisecond);

// Lists: a list refilled after Clear (the engine's common use) and one filled from an initial
// capacity that must grow, beside a vector doing the same.
const int kListCount = 100000;

void BM_ListPushReused(benchmark::State& state)
{
    // Made outside the loop with room for all kListCount items, so the iterations measure
    // refilling, not construction.
    ContainerList<int> list(kListCount, -1, 0x7FFFFFFF);
    for (auto _ : state)
    {
        list.Clear();
        for (int i = 0; i < kListCount; ++i)
            list.Add(i);
        benchmark::DoNotOptimize(list.m_pItems);
    }
}

void BM_VectorPushReused(benchmark::State& state)
{
    std::vector<int> vector;
    vector.reserve(kListCount);
    for (auto _ : state)
    {
        // clear keeps a vector's capacity, so the single reserve above serves every iteration.
        vector.clear();
        for (int i = 0; i < kListCount; ++i)
            vector.push_back(i);
        benchmark::DoNotOptimize(vector.data());
    }
}

void BM_ListPushGrowing(benchmark::State& state)
{
    for (auto _ : state)
    {
        // A new list per iteration makes each one pay for growing from 1024 to 100,000 items;
        // keeping the list would measure growth only once.
        ContainerList<int> list(1024, -1, 0x7FFFFFFF);
        for (int i = 0; i < kListCount; ++i)
            list.Add(i);
        benchmark::DoNotOptimize(list.m_pItems);
    }
}

void BM_VectorPushGrowing(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::vector<int> vector;
        vector.reserve(1024);
        for (int i = 0; i < kListCount; ++i)
            vector.push_back(i);
        benchmark::DoNotOptimize(vector.data());
    }
}

struct Thing
{
    int   id;
    float weight;
};

// Both sides are walked the way their callers walk them: by index up to the size.
template <typename T>
void Append(ContainerList<T>& list, const T& item) { list.Add(item); }
// T is deduced from both arguments, so the item's type must match the container's element type
// exactly.
template <typename T>
void Append(std::vector<T>& vector, const T& item) { vector.push_back(item); }

// Gives a default-constructed list its capacity before the first Append. A vector needs no such
// step, and its growth falls in the untimed setup.
template <typename T>
void Prepare(ContainerList<T>& list) { list.Init(kListCount, -1, 0x7FFFFFFF); }
template <typename T>
void Prepare(std::vector<T>&) {}

// These overloads let one Sum serve both element kinds. The pointer version adds a read through
// the pointer, which is the extra cost BM_IteratePointers measures over BM_IterateValues.
inline long long ValueOf(int item) { return item; }
inline long long ValueOf(const Thing* pThing) { return pThing->id; }

template <typename T>
long long Sum(ContainerList<T>& list)
{
    // The ids 0 to 99,999 add up to 4,999,950,000, more than 32 bits hold.
    long long sum = 0;
    for (int i = 0; i < list.GetSize(); ++i)
        sum += ValueOf(list[i]);
    return sum;
}

template <typename T>
long long Sum(std::vector<T>& vector)
{
    long long sum = 0;
    for (size_t i = 0; i < vector.size(); ++i)
        sum += ValueOf(vector[i]);
    return sum;
}

// Sets the id of slot i but returns another slot, so neighbouring pointers in the container lead
// to distant memory: i = 1 returns slot 7919 and i = 13 returns slot 2947. As 7919 shares no
// factor with 100,000, a full run over i returns each slot exactly once. A returned slot may not
// have its id yet, so ids should be read only after the full run. A kListCount above about 271,000
// would overflow the int product.
Thing* ThingAt(int i)
{
    static Thing s_Things[kListCount];
    s_Things[i].id = i;
    return &s_Things[(i * 7919) % kListCount];
}

template <typename CONTAINER>
void BM_IterateValues(benchmark::State& state)
{
    CONTAINER container;
    Prepare(container);
    // Filling happens before the timing loop, which then measures only the walk in Sum.
    for (int i = 0; i < kListCount; ++i)
        Append(container, i);
    for (auto _ : state)
        benchmark::DoNotOptimize(Sum(container));
}

template <typename CONTAINER>
void BM_IteratePointers(benchmark::State& state)
{
    CONTAINER container;
    Prepare(container);
    for (int i = 0; i < kListCount; ++i)
        Append(container, ThingAt(i));
    for (auto _ : state)
        benchmark::DoNotOptimize(Sum(container));
}

BENCHMARK(BM_ListPushReused)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VectorPushReused)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListPushGrowing)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VectorPushGrowing)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_IteratePointers, ContainerList<Thing*>)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_IteratePointers, std::vector<Thing*>)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_IterateValues, ContainerList<int>)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_IterateValues, std::vector<int>)->Unit(benchmark::kMicrosecond);

// Rings keep the newest items of a stream: the deque drops its oldest once it holds as many.
const int kRingPushes = 1000000;

void BM_RingPush(benchmark::State& state)
{
    // The capacity comes from Arg at registration. The ring lives across iterations, so it starts
    // empty only in the first.
    ContainerRingBuffer<int> ring((int)state.range(0));
    for (auto _ : state)
    {
        for (int i = 0; i < kRingPushes; ++i)
            ring.Push(i);
        benchmark::DoNotOptimize(ring[0]);
    }
}

void BM_DequePush(benchmark::State& state)
{
    std::deque<int> deque;
    size_t capacity = (size_t)state.range(0);
    for (auto _ : state)
    {
        for (int i = 0; i < kRingPushes; ++i)
        {
            // Dropping before pushing keeps the size from ever exceeding the capacity. With 60,
            // pushing 60 drops 0 and leaves 1 to 60; after the whole stream the front is 999,940.
            // A capacity of zero would pop an empty deque, so the Arg values must stay positive.
            if (deque.size() == capacity)
                deque.pop_front();
            deque.push_back(i);
        }
        benchmark::DoNotOptimize(deque.front());
    }
}

// The library appends the argument to the name, as in BM_RingPush/60, so both lines need the same
// Arg values for their results to pair up.
BENCHMARK(BM_RingPush)->Arg(60)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DequePush)->Arg(60)->Arg(4096)->Unit(benchmark::kMicrosecond);
} // namespace

// Runs the registered benchmarks through a reporter that keeps their times, then prints each
// engine case's time divided by its peer's. A ratio below 1 means the engine's container was
// faster.
int main(int argc, char** argv)
{
    // The 100k-key tables of both sides are larger than the console-sized heaps hold: the engine's
    // and the peer's come alike from the host heap, the C library's allocator.
    AllocationScope scope(MemoryManager::Instance()->GetHostHeap());
    // Takes the library's own flags out of argv and must come before the run. A filter flag can
    // leave out one side of a pair, which then shows as a "no result" line below.
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Each engine case's peer is its name with the standard container's in place of the engine's.
    const char* const kPeerNames[][2] = {{"BM_TableInsert", "BM_StdInsert"}, {"BM_TableLookup", "BM_StdLookup"},
                                         {"BM_ListPush", "BM_VectorPush"},    {"ContainerList<", "std::vector<"},
                                         {"BM_RingPush", "BM_DequePush"}};
    for (const auto& run : reporter.realTime)
        for (const auto& names : kPeerNames)
        {
            // Names of the standard containers' runs contain none of the engine names, so they are
            // passed over here and each pair is printed from the engine's side only.
            size_t at = run.first.find(names[0]);
            if (at == std::string::npos || IsAggregateName(run.first))
                continue;
            // Keeps the text on both sides of the match: BM_RingPush/60 becomes BM_DequePush/60,
            // and BM_IteratePointers<ContainerList<Thing*>> becomes
            // BM_IteratePointers<std::vector<Thing*>>.
            std::string peer = run.first.substr(0, at) + names[1] + run.first.substr(at + strlen(names[0]));
            double      peerTime = reporter.MedianRealTime(peer);
            // Requiring both times to be positive also rules out a division by zero. For example,
            // 30 against 40 prints 0.750.
            if (run.second > 0.0 && peerTime > 0.0)
                printf("ratio %s / %s = %.3f in time\n", run.first.c_str(), peer.c_str(), run.second / peerTime);
            else
                printf("no result for %s or %s\n", run.first.c_str(), peer.c_str());
        }
    benchmark::Shutdown();
    return 0;
}
