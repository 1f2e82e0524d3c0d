// The memory manager (VXmalloc/VXfree, signatures on) beside the C library's malloc/free, on the
// same traces: pairs of pooled sizes, pairs of general-block sizes (also on the heap alone, and on a
// heap full of holes), and a mixed 8-4096 byte trace with blocks kept alive, on 1 and 4 threads.
// Two floors stand beside them: the C library's general pair with the work that every general block
// takes here whatever the allocator (its two fills and the heap lock's two holds), and the running
// count that numbers every record alone, shared by the threads. Prints the ratio of each pair and
// the largest free block of "Engine" after the churn.
#include "Engine/Memory/HeapInline.h"
#include "Engine/Memory/MemoryLock.h"
#include "Engine/Memory/MemoryManager.h"
#include "ThroughputRatio.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <math.h>
#include <mutex>
#include <random>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct EngineAllocator
{
    static void* Alloc(size_t size) { return VXmalloc(size, __FILE__, __LINE__); }
    static void  Free(void* pMemory) { VXfree(pMemory); }
};

// The general heap alone, without the manager and its signatures: what the heap's own work costs
// beside the C library. For blocks past the pools' sizes only.
struct GeneralHeapAllocator
{
    static Heap* Engine()
    {
        static Heap* s_pEngine = MemoryManager::Instance()->GetHeap("Engine");
        return s_pEngine;
    }
    static void* Alloc(size_t size)
    {
        unsigned int actualSize = 0;
        int poolIndex = 0;
        return Engine()->AllocSized(size, &actualSize, &poolIndex);
    }
    static void Free(void* pMemory) { Engine()->FreeGeneralWithUserData(pMemory); }
};

struct CLibraryAllocator
{
    static void* Alloc(size_t size) { return malloc(size); }
    static void  Free(void* pMemory) { free(pMemory); }
};

// The least a general pair costs here: the C library's pair, plus what a general block takes in
// every heap whatever finds it a place: its size rounded to the heap's alignment, its data cleared
// on allocation and filled with the id byte on free, each step under the heap's lock (held by its
// owner's flag, as one thread's pairs take it). Fills go as wide as the heap's.
struct GeneralFloorAllocator
{
    static const uint32_t kAlignment = 32;
    static MemoryLock& HeapLock()
    {
        static MemoryLock s_Lock;
        return s_Lock;
    }
    static const Heap::FillStep& IdFill()
    {
        static const Heap::FillStep s_IdFill = Heap::FillStep{} + (unsigned char)1;
        return s_IdFill;
    }
    template <uint32_t kStep>
    __attribute__((always_inline)) static void* AllocWithStep(size_t size)
    {
        uint32_t rounded = HeapDetail::RoundUp((uint32_t)size, kAlignment);
        std::atomic<uint32_t>* pHeld = HeapLock().AcquireHeld();
        void* pMemory = malloc(rounded);
        HeapLock().ReleaseHeld(pHeld);
        HeapDetail::FillBytes<kStep>(pMemory, Heap::FillStep{}, rounded);
        return pMemory;
    }
    template <uint32_t kStep>
    __attribute__((always_inline)) static void FreeWithStep(void* pMemory, size_t size)
    {
        HeapDetail::FillBytes<kStep>(pMemory, IdFill(), HeapDetail::RoundUp((uint32_t)size, kAlignment));
        std::atomic<uint32_t>* pHeld = HeapLock().AcquireHeld();
        free(pMemory);
        HeapLock().ReleaseHeld(pHeld);
    }
};

const int kTraceLength = 4096;
const int kLiveBlocks = 64;

struct Trace
{
    std::vector<size_t> sizes;
    std::vector<int>    slots;
};

Trace MakeTrace(size_t minSize, size_t maxSize, unsigned seed)
{
    std::mt19937 random(seed);
    Trace trace;
    for (int i = 0; i < kTraceLength; ++i)
    {
        // Small sizes are far more common than large ones: log-uniform between the bounds.
        double t = (random() % 10000) / 10000.0;
        size_t size = (size_t)(minSize * pow((double)maxSize / minSize, t));
        trace.sizes.push_back(size < minSize ? minSize : size > maxSize ? maxSize : size);
        trace.slots.push_back((int)(random() % kLiveBlocks));
    }
    return trace;
}

const Trace& PooledTrace()
{
    static Trace trace = MakeTrace(16, 128, 1);
    return trace;
}
const Trace& GeneralTrace()
{
    static Trace trace = MakeTrace(129, 256, 2);
    return trace;
}
const Trace& MixedTrace()
{
    static Trace trace = MakeTrace(8, 4096, 3);
    return trace;
}

template <class Allocator>
void RunPairs(const Trace& trace, int count, int offset)
{
    for (int i = 0; i < count; ++i)
    {
        void* pMemory = Allocator::Alloc(trace.sizes[(i + offset) % kTraceLength]);
        benchmark::DoNotOptimize(pMemory);
        Allocator::Free(pMemory);
    }
}

// The floor's pair knows each block's size, as the heap's header does.
template <uint32_t kStep>
__attribute__((always_inline)) inline void RunGeneralFloorPairsWithStep(const Trace& trace, int count, int offset)
{
    for (int i = 0; i < count; ++i)
    {
        size_t size = trace.sizes[(i + offset) % kTraceLength];
        void* pMemory = GeneralFloorAllocator::AllocWithStep<kStep>(size);
        benchmark::DoNotOptimize(pMemory);
        GeneralFloorAllocator::FreeWithStep<kStep>(pMemory, size);
    }
}
HEAP_FILL_VERSIONS((void RunGeneralFloorPairs(const Trace& trace, int count, int offset)));
HEAP_FILL_DEFINITIONS((void RunGeneralFloorPairs(const Trace& trace, int count, int offset)),
                      (RunGeneralFloorPairsWithStep<kStep>(trace, count, offset);))
// A versioned function has no one address an unoptimised build can hand a template: this one call
// per run of pairs picks the version.
void RunGeneralFloorPairsAnyVersion(const Trace& trace, int count, int offset)
{
    RunGeneralFloorPairs(trace, count, offset);
}

// The running count alone, one step per pair: every recorded allocation takes its next value,
// whichever thread makes it.
void RunCountSteps(const Trace&, int count, int)
{
    static std::atomic<uint32_t> s_Count{1};
    for (int i = 0; i < count; ++i)
        benchmark::DoNotOptimize(s_Count.fetch_add(1, std::memory_order_relaxed));
}

template <class Allocator>
void RunMixed(const Trace& trace, int count, int offset)
{
    void* live[kLiveBlocks] = {};
    for (int i = 0; i < count; ++i)
    {
        int index = (i + offset) % kTraceLength;
        void*& slot = live[trace.slots[index]];
        Allocator::Free(slot);
        slot = Allocator::Alloc(trace.sizes[index]);
        benchmark::DoNotOptimize(slot);
    }
    for (void* pMemory : live)
        Allocator::Free(pMemory);
}

// Four long-lived workers, each inside a scope on "Engine" as an engine thread would be; one batch
// of work per benchmark iteration.
class Workers
{
public:
    static Workers& Instance()
    {
        static Workers* s_pWorkers = new Workers;
        return *s_pWorkers;
    }
    void Run(std::function<void(int)> work)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Work = std::move(work);
        m_Pending = kThreads;
        ++m_Generation;
        m_Wake.notify_all();
        m_Done.wait(lock, [this] { return m_Pending == 0; });
    }
    static const int kThreads = 4;

private:
    Workers()
    {
        for (int i = 0; i < kThreads; ++i)
            std::thread([this, i] { Loop(i); }).detach();
    }
    void Loop(int index)
    {
        AllocationScope scope("Engine", "Bench");
        unsigned seen = 0;
        for (;;)
        {
            std::function<void(int)> work;
            {
                std::unique_lock<std::mutex> lock(m_Mutex);
                m_Wake.wait(lock, [&] { return m_Generation != seen; });
                seen = m_Generation;
                work = m_Work;
            }
            work(index);
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (--m_Pending == 0)
                m_Done.notify_all();
        }
    }
    std::mutex                m_Mutex;
    std::condition_variable   m_Wake, m_Done;
    std::function<void(int)>  m_Work;
    unsigned                  m_Generation = 0;
    int                       m_Pending = 0;
};

const int kBatch = 4096;

template <class Allocator>
void Pairs(benchmark::State& state, const Trace& trace)
{
    int threads = (int)state.range(0);
    for (auto _ : state)
    {
        if (threads == 1)
            RunPairs<Allocator>(trace, kBatch, 0);
        else
            Workers::Instance().Run([&](int index) { RunPairs<Allocator>(trace, kBatch, index * 97); });
    }
    state.SetItemsProcessed(state.iterations() * kBatch * threads);
}

// A heap with many holes: blocks of 300 bytes to 4 KB, every other one freed, so the free list is
// about a thousand blocks long, none of them an exact fit for the pairs. The blocks kept go back
// after the case.
template <class Allocator>
void FragmentedPairs(benchmark::State& state)
{
    static Trace trace = MakeTrace(300, 4096, 5);
    std::vector<void*> blocks, kept;
    for (int i = 0; i < 2048; ++i)
        blocks.push_back(Allocator::Alloc(trace.sizes[i]));
    for (int i = 0; i < 2048; ++i)
    {
        if (i % 2 == 0)
            Allocator::Free(blocks[i]);
        else
            kept.push_back(blocks[i]);
    }
    for (auto _ : state)
        RunPairs<Allocator>(GeneralTrace(), kBatch, 0);
    for (void* pMemory : kept)
        Allocator::Free(pMemory);
    state.SetItemsProcessed(state.iterations() * kBatch);
}

template <class Allocator>
void Mixed(benchmark::State& state)
{
    int threads = (int)state.range(0);
    for (auto _ : state)
    {
        if (threads == 1)
            RunMixed<Allocator>(MixedTrace(), kBatch, 0);
        else
            Workers::Instance().Run([&](int index) { RunMixed<Allocator>(MixedTrace(), kBatch, index * 97); });
    }
    state.SetItemsProcessed(state.iterations() * kBatch * threads);
}

// Both sides in turn, one batch each per round, timed on the wall clock: load that other programs
// put on a shared machine falls on both alike, and the median of the rounds' ratios (engine over
// C library) is the case's counter "ratio". With four threads the workers meet at a barrier
// before each side, so each side's time is that of all four threads at once: from the barrier's
// opening before it to the one after it, as the last thread to arrive reads the clock. A time
// read by one given thread once it runs again would give the side before it whatever the
// others had done of the next side by then, with more threads than processors.
class RoundBarrier
{
public:
    typedef std::chrono::steady_clock Clock;
    explicit RoundBarrier(int count) : m_Count(count) {}
    // Sets *pOpened to the time the barrier opened; read it once the workers are done.
    void Wait(Clock::time_point* pOpened)
    {
        int generation = m_Generation.load(std::memory_order_acquire);
        if (m_Arrived.fetch_add(1, std::memory_order_acq_rel) + 1 == m_Count)
        {
            *pOpened = Clock::now();
            m_Arrived.store(0, std::memory_order_relaxed);
            m_Generation.store(generation + 1, std::memory_order_release);
            return;
        }
        // More threads than processors: waiting threads give the processor to the late ones.
        while (m_Generation.load(std::memory_order_acquire) == generation)
            std::this_thread::yield();
    }

private:
    const int        m_Count;
    std::atomic<int> m_Arrived{0};
    std::atomic<int> m_Generation{0};
};

const int kThreadedBatches = 8;

template <class Run>
void Interleaved(benchmark::State& state, Run run)
{
    typedef std::chrono::steady_clock Clock;
    int threads = (int)state.range(0);
    std::vector<double> ratios;
    for (auto _ : state)
    {
        Clock::time_point start, middle, end;
        if (threads == 1)
        {
            start = Clock::now();
            run(true, 0);
            middle = Clock::now();
            run(false, 0);
            end = Clock::now();
        }
        else
        {
            // Long sides, so that the scheduler's latency at the barriers (more threads than
            // processors) weighs little beside the work.
            RoundBarrier barrier(Workers::kThreads);
            Workers::Instance().Run([&](int index) {
                barrier.Wait(&start);
                for (int batch = 0; batch < kThreadedBatches; ++batch)
                    run(true, index * 97 + batch);
                barrier.Wait(&middle);
                for (int batch = 0; batch < kThreadedBatches; ++batch)
                    run(false, index * 97 + batch);
                barrier.Wait(&end);
            });
        }
        double engine = std::chrono::duration<double>(middle - start).count();
        double peer = std::chrono::duration<double>(end - middle).count();
        if (engine > 0 && peer > 0)
            ratios.push_back(engine / peer);
    }
    if (!ratios.empty())
    {
        std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
        state.counters["ratio"] = ratios[ratios.size() / 2];
    }
}

// The engine's side and the C library's of one trace, timed in turns.
template <void (*EngineRun)(const Trace&, int, int), void (*PeerRun)(const Trace&, int, int)>
void InterleavedTrace(benchmark::State& state, const Trace& trace)
{
    Interleaved(state, [&](bool engine, int offset) { (engine ? EngineRun : PeerRun)(trace, kBatch, offset); });
}

void BM_PooledPairs_Interleaved(benchmark::State& state)
{
    InterleavedTrace<RunPairs<EngineAllocator>, RunPairs<CLibraryAllocator>>(state, PooledTrace());
}
void BM_GeneralPairs_Interleaved(benchmark::State& state)
{
    InterleavedTrace<RunPairs<EngineAllocator>, RunPairs<CLibraryAllocator>>(state, GeneralTrace());
}
void BM_GeneralHeapPairs_Interleaved(benchmark::State& state)
{
    InterleavedTrace<RunPairs<GeneralHeapAllocator>, RunPairs<CLibraryAllocator>>(state, GeneralTrace());
}
void BM_Mixed8To4096_Interleaved(benchmark::State& state)
{
    InterleavedTrace<RunMixed<EngineAllocator>, RunMixed<CLibraryAllocator>>(state, MixedTrace());
}
// The floors, each beside the C library's bare pair.
void BM_GeneralFloor_Interleaved(benchmark::State& state)
{
    InterleavedTrace<RunGeneralFloorPairsAnyVersion, RunPairs<CLibraryAllocator>>(state, GeneralTrace());
}
void BM_RunningCountFloor_Interleaved(benchmark::State& state)
{
    InterleavedTrace<RunCountSteps, RunPairs<CLibraryAllocator>>(state, PooledTrace());
}
BENCHMARK(BM_PooledPairs_Interleaved)->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK(BM_GeneralPairs_Interleaved)->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK(BM_GeneralHeapPairs_Interleaved)->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK(BM_Mixed8To4096_Interleaved)->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK(BM_GeneralFloor_Interleaved)->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK(BM_RunningCountFloor_Interleaved)->Arg(1)->Arg(4)->UseRealTime();

void BM_PooledPairs_VX(benchmark::State& state) { Pairs<EngineAllocator>(state, PooledTrace()); }
void BM_PooledPairs_glibc(benchmark::State& state) { Pairs<CLibraryAllocator>(state, PooledTrace()); }
void BM_GeneralPairs_VX(benchmark::State& state) { Pairs<EngineAllocator>(state, GeneralTrace()); }
void BM_GeneralPairs_glibc(benchmark::State& state) { Pairs<CLibraryAllocator>(state, GeneralTrace()); }
void BM_FragmentedPairs_VX(benchmark::State& state) { FragmentedPairs<EngineAllocator>(state); }
void BM_FragmentedPairs_glibc(benchmark::State& state) { FragmentedPairs<CLibraryAllocator>(state); }
void BM_GeneralHeapPairs_VX(benchmark::State& state) { Pairs<GeneralHeapAllocator>(state, GeneralTrace()); }
void BM_GeneralHeapPairs_glibc(benchmark::State& state) { Pairs<CLibraryAllocator>(state, GeneralTrace()); }
void BM_Mixed8To4096_VX(benchmark::State& state) { Mixed<EngineAllocator>(state); }
void BM_Mixed8To4096_glibc(benchmark::State& state) { Mixed<CLibraryAllocator>(state); }

// Opening and closing a scope, as managers and the Lua host do around every call: by name and by
// heap. No peer: the C library has no heap stack; the time per scope is printed.
void BM_ScopeByName(benchmark::State& state)
{
    for (auto _ : state)
    {
        AllocationScope scope("Engine", "Bench");
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
void BM_ScopeByHeap(benchmark::State& state)
{
    Heap* pHeap = MemoryManager::Instance()->GetHeap("Debug");
    for (auto _ : state)
    {
        AllocationScope scope(pHeap);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScopeByName);
BENCHMARK(BM_ScopeByHeap);

BENCHMARK(BM_PooledPairs_VX)->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK(BM_PooledPairs_glibc)->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK(BM_GeneralPairs_VX)->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK(BM_GeneralPairs_glibc)->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK(BM_GeneralHeapPairs_VX)->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK(BM_FragmentedPairs_VX)->Arg(1)->UseRealTime();
BENCHMARK(BM_FragmentedPairs_glibc)->Arg(1)->UseRealTime();
BENCHMARK(BM_GeneralHeapPairs_glibc)->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK(BM_Mixed8To4096_VX)->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK(BM_Mixed8To4096_glibc)->Arg(1)->Arg(4)->UseRealTime();

// Time per item of each engine case beside its glibc peer.
void PrintRatios(const RatioReporter& reporter)
{
    printf("\n%-32s %12s %12s %8s\n", "case (threads)", "VX ns/op", "glibc ns/op", "ratio");
    for (const auto& entry : reporter.itemsPerSecond)
    {
        const std::string& name = entry.first;
        size_t at = name.find("_VX");
        if (at == std::string::npos || entry.second <= 0 || IsAggregateName(name))
            continue;
        auto found = reporter.itemsPerSecond.find(name.substr(0, at) + "_glibc" + name.substr(at + 3));
        if (found == reporter.itemsPerSecond.end() || found->second <= 0)
            continue;
        double engine = 1e9 / entry.second;
        double peer = 1e9 / found->second;
        printf("%-32s %12.1f %12.1f %8.2f\n", name.c_str(), engine, peer, engine / peer);
    }
    printf("\n%-32s %8s   (engine over C library, median of interleaved rounds)\n", "case (threads)", "ratio");
    for (const auto& run : reporter.counters)
    {
        auto found = run.second.find("ratio");
        if (run.first.find("_Interleaved") != std::string::npos && !IsAggregateName(run.first) && found != run.second.end())
            printf("%-32s %8.2f\n", run.first.c_str(), found->second);
    }
    for (const char* pName : {"BM_ScopeByName", "BM_ScopeByHeap"})
    {
        auto found = reporter.itemsPerSecond.find(pName);
        if (found != reporter.itemsPerSecond.end() && found->second > 0)
            printf("%-32s %12.1f ns per scope (push and pop)\n", pName, 1e9 / found->second);
    }
}
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(reporter);

    Heap* pEngine = MemoryManager::Instance()->GetHeap("Engine");
    Heap::Stats stats;
    pEngine->Lock();
    pEngine->GetStats(&stats);
    pEngine->Unlock();
    printf("\nEngine after the churn: largest free block %u bytes, %u free blocks, %u bytes free\n",
           stats.m_SizeLargestFreeBlock, stats.m_NumFreeBlocks, stats.m_SizeFree);
    return 0;
}
