// Events through visual-script graphs of 10, 100 and 1,000 nodes (an event setting off formulas, each
// storing a value of its own), beside a Lua handler doing the same additions into a table slot each
// through the Lua host, in interleaved rounds of one run; the memory manager's allocations per event
// are counted. A 1,000-node graph whose chain visits 10 nodes shows that an event costs the nodes it
// visits, not the graph's links.
#include "Bench/BenchBrief.h"
#include "Engine/Core/Debug.h"
#include "Engine/Core/Thread.h"
#include "Engine/Events/EventSystem.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Script/LuaVM.h"
#include "Engine/Script/VScript.h"

#include "../Tools/bxml/VScriptText.h"
#include "ThroughputRatio.h"

#include <benchmark/benchmark.h>

#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// The graph's work in Lua: the first slot counts the events, each further slot stores the one before
// plus 1, every slot a value of its own as every formula's result is.
const char kLuaHandler[] = "VsSlots = { 0 }\n"
                           "function VsBenchTick(n)\n"
                           "  local t = VsSlots\n"
                           "  t[1] = t[1] + 1\n"
                           "  for i = 2, n do t[i] = (t[i - 1] or 0) + 1 end\n"
                           "end\n"
                           // For comparison only: the same count of additions into one local.
                           "VsCount = 0\n"
                           "function VsBenchCount(n) local c = VsCount for i = 1, n do c = c + 1 end VsCount = c end\n";

// An event and `chain` formulas that it sets off one after the other: the first counts the events,
// each other one stores the one before's result plus 1; `idle` more formulas linked among themselves that the event never reaches. The
// event fans out, since a chain nested deeper than the cycle limit would be cut.
std::string VsBenchGraph(int chain, int idle)
{
    std::string text = "event 1 - VsBench Tick\nvar 1 int local 0\n";
    char        line[160];
    for (int i = 0; i < chain + idle; ++i)
    {
        unsigned id = 2 + (unsigned)i;
        unsigned from = i == 0 ? id : id - 1;
        snprintf(line, sizeof(line), "formula %u Plus\nvar 1 int local 0\nvar 2 int ref %u 1\nvar 3 int local 1\n", id, from);
        text += line;
    }
    for (int i = 0; i < chain; ++i)
    {
        snprintf(line, sizeof(line), "link 1 Out %d In\n", 2 + i);
        text += line;
    }
    for (int i = chain; i + 1 < chain + idle; ++i)
    {
        snprintf(line, sizeof(line), "link %d Done %d In\n", 2 + i, 3 + i);
        text += line;
    }
    return text;
}

struct VsBenchHost
{
    VsBenchHost()
    {
        MemoryManager::Instance()->Initialize();
        VScript::VScript::InitializeSystem();
        m_pChannel = EventSystem::Instance()->RegisterChannel("VsBenchChannel", nullptr);
        m_pChannel->RegisterEvent<int>("Tick");
        m_pVM = LuaVM::GetInstance();
        m_pVM->Initialize();
        if (!m_pVM->ExecuteString(kLuaHandler))
            fprintf(stderr, "VScriptBench: the Lua handler did not load\n");
    }

    EventSystem::Channel* m_pChannel;
    LuaVM*                m_pVM;
};

VsBenchHost& TheVsBenchHost()
{
    static VsBenchHost* s_pHost = new VsBenchHost;   // lives to the end of the program
    return *s_pHost;
}

struct VsBenchGraphScript
{
    VsBenchGraphScript(int chain, int idle)
    {
        std::string error;
        if (!vscripttext::Compile(VsBenchGraph(chain, idle), &m_Blob, &error))
            fprintf(stderr, "VScriptBench: %s\n", error.c_str());
        m_Script.Initialize(m_Blob.data(), m_Blob.size());
        m_Script.Enable(true);
    }
    ~VsBenchGraphScript() { m_Script.UnInitialize(); }

    std::vector<unsigned char> m_Blob;
    VScript::VScript           m_Script;
};

void VsBenchEvent(VsBenchHost& host)
{
    host.m_pChannel->Send("Tick", 1);
}

void VsBenchLua(VsBenchHost& host, int additions)
{
    host.m_pVM->ExecuteFunction("VsBenchTick", "i", additions);
}

void VsBenchLuaCount(VsBenchHost& host, int additions)
{
    host.m_pVM->ExecuteFunction("VsBenchCount", "i", additions);
}

int VsBenchCounted(VsBenchGraphScript& graph)
{
    VScript::Element* pElement = graph.m_Script.GetElement(2);
    VScript::Variable* pVariable = pElement != nullptr ? pElement->GetVariable(1) : nullptr;
    return pVariable != nullptr ? pVariable->GetInt() : -1;
}

void VScript_Graph(benchmark::State& state)
{
    VsBenchHost&       host = TheVsBenchHost();
    const int          nodes = (int)state.range(0);
    const int          visited = (int)state.range(1);
    VsBenchGraphScript graph(visited - 1, nodes - visited);
    for (int i = 0; i < 64; ++i)
        VsBenchEvent(host);
    MemoryManager*     pManager = MemoryManager::Instance();
    const unsigned int mallocs = pManager->Counter_GetMallocCount();
    long               events = 0;
    for (auto _ : state)
    {
        VsBenchEvent(host);
        ++events;
    }
    state.SetItemsProcessed(events);
    state.counters["allocs_per_event"] = events > 0 ? (double)(pManager->Counter_GetMallocCount() - mallocs) / events : 0.0;
    state.counters["ns_per_visited_node"] =
        benchmark::Counter((double)events * visited, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if (VsBenchCounted(graph) < 64)
        state.SkipWithError("the chain did not count");
}

void VScript_Lua(benchmark::State& state)
{
    VsBenchHost& host = TheVsBenchHost();
    const int    additions = (int)state.range(0) - 1;
    for (int i = 0; i < 64; ++i)
        VsBenchLua(host, additions);
    MemoryManager*     pManager = MemoryManager::Instance();
    const unsigned int mallocs = pManager->Counter_GetMallocCount();
    long               events = 0;
    for (auto _ : state)
    {
        VsBenchLua(host, additions);
        ++events;
    }
    state.SetItemsProcessed(events);
    state.counters["allocs_per_event"] = events > 0 ? (double)(pManager->Counter_GetMallocCount() - mallocs) / events : 0.0;
}

void VScript_GraphOverLua(benchmark::State& state)
{
    VsBenchHost&       host = TheVsBenchHost();
    const int          nodes = (int)state.range(0);
    VsBenchGraphScript graph(nodes - 1, 0);
    InterleavedRatio(state, 16, [&] { VsBenchEvent(host); }, [&] { VsBenchLua(host, nodes - 1); });
}

void VScript_GraphOverLuaLocal(benchmark::State& state)
{
    VsBenchHost&       host = TheVsBenchHost();
    const int          nodes = (int)state.range(0);
    VsBenchGraphScript graph(nodes - 1, 0);
    InterleavedRatio(state, 16, [&] { VsBenchEvent(host); }, [&] { VsBenchLuaCount(host, nodes - 1); });
}

BENCHMARK(VScript_Graph)->Args({10, 10})->Args({100, 100})->Args({1000, 1000})->Args({1000, 10});
BENCHMARK(VScript_Lua)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(VScript_GraphOverLua)->Arg(10)->Arg(100)->Arg(1000)->MinTime(BenchMinTime(0.5));
BENCHMARK(VScript_GraphOverLuaLocal)->Arg(10)->Arg(100)->Arg(1000)->MinTime(BenchMinTime(0.5));

AssertAction VsBenchSkipRepeats(const AssertReport&)
{
    return AssertAction_Skip;
}
} // namespace

int main(int argc, char** argv)
{
    Thread::SetMainThreadId(Thread::GetCurrentThreadId());
    SetAssertCaptureHook(VsBenchSkipRepeats);
    AllocationScope hostScope(MemoryManager::Instance()->GetHostHeap());
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* pNodes : {"10", "100", "1000"})
    {
        std::string name = std::string("VScript_GraphOverLua/") + pNodes + "/min_time:0.500";
        double      ratio = reporter.Counter(name, "ratio");
        std::string graph = std::string("VScript_Graph/") + pNodes + "/" + pNodes;
        if (ratio > 0)
            printf("ratio VScript graph / Lua handler time per event, %s nodes = %.3f (goal <= 1), %.2f allocations an event\n",
                   pNodes, ratio, reporter.Counter(graph, "allocs_per_event"));
        else
            printf("no result for %s\n", name.c_str());
    }
    for (const char* pNodes : {"10", "100", "1000"})
    {
        std::string name = std::string("VScript_GraphOverLuaLocal/") + pNodes + "/min_time:0.500";
        double      ratio = reporter.Counter(name, "ratio");
        if (ratio > 0)
            printf("for comparison: VScript graph / Lua additions into one local, %s nodes = %.3f\n", pNodes, ratio);
    }
    double narrow = reporter.Counter("VScript_Graph/10/10", "ns_per_visited_node");
    double wide = reporter.Counter("VScript_Graph/1000/10", "ns_per_visited_node");
    if (narrow > 0 && wide > 0)
        printf("time per visited node, 10 of 1,000 nodes / 10 of 10 nodes = %.3f (goal about 1: linear in the visited nodes)\n",
               wide / narrow);
    return 0;
}
