// Method calls of a Lua object with one number argument through the Lua host (lock, object stack,
// heap scope, message handler, the object's kept method) beside a raw lua_pcall of the same function
// in the same interpreter, once each in repetitions and once in interleaved rounds. Two parts of the
// host's call are also timed alone, to show their share: the VM lock's take and release, and the heap
// scope every call opens.
#include "Engine/Core/Thread.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Script/LuaObject.h"
#include "Engine/Script/LuaVM.h"
#include "Host/Lua/Lua.h"

#include "ThroughputRatio.h"
#include "Engine/Data/RegistryInt.h"

#include <benchmark/benchmark.h>

#include <stdio.h>
#include <string.h>

extern RegistryInt LuaVM_MaxInstructionsPerCall;

namespace
{
const char kScript[] = "Walker = {}\n"
                       "Walker.__index = Walker\n"
                       "function Walker:New() return setmetatable({ distance = 0 }, self) end\n"
                       "function Walker:Tick(dt) self.distance = self.distance + dt end\n"
                       "function Walker:Walk(n) for i = 1, n do self.distance = self.distance + math.abs(i - n / 2) end end\n";

struct Host
{
    Host()
    {
        MemoryManager::Instance()->Initialize();
        m_pVM = LuaVM::GetInstance();
        m_pVM->Initialize();
        m_Handle.SetName("Walker");
        m_pVM->LoadChunk(&m_Handle, kScript, (int)strlen(kScript));
        m_pObject = new LuaObject(&m_Handle);
    }

    LuaVM*      m_pVM;
    AssetHandle m_Handle;
    LuaObject*  m_pObject;
};

Host& TheHost()
{
    static Host s_Host;
    return s_Host;
}

inline void HostCall(Host& host)
{
    host.m_pVM->ExecuteLuaObject(host.m_pObject, "Tick", "d", 0.033);
}

// The floor: the method fetched once, then called with self and the number.
class RawCall
{
public:
    explicit RawCall(Host& host) : m_L(host.m_pVM->GetLuaState())
    {
        lua_getglobal(m_L, host.m_pObject->GetName());
        m_Self = lua_gettop(m_L);
        lua_getfield(m_L, m_Self, "Tick");
        m_Method = lua_gettop(m_L);
    }
    ~RawCall() { lua_settop(m_L, m_Self - 1); }

    void operator()()
    {
        lua_pushvalue(m_L, m_Method);
        lua_pushvalue(m_L, m_Self);
        lua_pushnumber(m_L, 0.033);
        if (lua_pcall(m_L, 2, 0, 0) != 0)
            lua_pop(m_L, 1);
    }

private:
    lua_State* m_L;
    int        m_Self;
    int        m_Method;
};

void BM_Host_ExecuteLuaObject(benchmark::State& state)
{
    Host& host = TheHost();
    for (auto _ : state)
        HostCall(host);
    state.SetItemsProcessed(state.iterations());
    host.m_pVM->GarbageCollect();
}

void BM_Raw_LuaPcall(benchmark::State& state)
{
    RawCall call(TheHost());
    for (auto _ : state)
        call();
    state.SetItemsProcessed(state.iterations());
}

// Both sides in turns of a few thousand calls, each timed on the thread's own clock: the ratio that
// load from other programs cannot tilt.
void BM_HostOverRaw(benchmark::State& state)
{
    enum
    {
        CALLS = 500
    };
    Host&   host = TheHost();
    RawCall call(host);
    InterleavedRatio(
        state, 4,
        [&] {
            for (int i = 0; i < CALLS; ++i)
                HostCall(host);
        },
        [&] {
            for (int i = 0; i < CALLS; ++i)
                call();
        });
    host.m_pVM->GarbageCollect();
}

// A call of a few thousand instructions of a script's usual kind (fields, arithmetic, a library
// call) on the instruction budget (the count hook looks in every thousand) beside the same call with
// the budget off, in interleaved rounds.
void BM_BoundedOverUnbounded(benchmark::State& state)
{
    enum
    {
        CALLS = 200
    };
    Host& host = TheHost();
    const int budget = LuaVM_MaxInstructionsPerCall;
    auto walk = [&] {
        for (int i = 0; i < CALLS; ++i)
            host.m_pVM->ExecuteLuaObject(host.m_pObject, "Walk", "d", 500.0);
    };
    InterleavedRatio(
        state, 4,
        [&] {
            LuaVM_MaxInstructionsPerCall = budget;
            walk();
        },
        [&] {
            LuaVM_MaxInstructionsPerCall = 0;
            walk();
        });
    LuaVM_MaxInstructionsPerCall = budget;
    host.m_pVM->GarbageCollect();
}
// The scope each call opens for the "Lua" heap, alone.
void BM_Part_AllocationScope(benchmark::State& state)
{
    Heap* pHeap = MemoryManager::Instance()->GetHeap("Engine");
    for (auto _ : state)
    {
        AllocationScope scope(pHeap);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

// The VM lock taken and released by a thread that does not hold it, alone.
void BM_Part_LuaVMLock(benchmark::State& state)
{
    static LuaVMLock s_Lock;
    for (auto _ : state)
    {
        LuaVMLock::Scope scope(s_Lock);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Host_ExecuteLuaObject)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Raw_LuaPcall)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_HostOverRaw)->MinTime(2.0);
BENCHMARK(BM_BoundedOverUnbounded)->MinTime(2.0);
BENCHMARK(BM_Part_AllocationScope)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Part_LuaVMLock)->Repetitions(5)->ReportAggregatesOnly(true);
} // namespace

int main(int argc, char** argv)
{
    Thread::SetMainThreadId(Thread::GetCurrentThreadId());
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double host = reporter.MedianRealTime("BM_Host_ExecuteLuaObject/repeats:5");
    double raw = reporter.MedianRealTime("BM_Raw_LuaPcall/repeats:5");
    double scope = reporter.MedianRealTime("BM_Part_AllocationScope/repeats:5");
    double lock = reporter.MedianRealTime("BM_Part_LuaVMLock/repeats:5");
    if (host > 0 && raw > 0)
    {
        printf("time ratio ExecuteLuaObject(\"d\") / raw lua_pcall = %.3f (goal <= 1.5)\n", host / raw);
        if (scope > 0 && lock > 0)
            printf("of the host's extra %.1f ns a call: heap scope %.1f ns (%.2f of the raw call), lock %.1f ns "
                   "(%.2f)\n",
                   host - raw, scope, scope / raw, lock, lock / raw);
    }
    else
        printf("no result for BM_Host_ExecuteLuaObject or BM_Raw_LuaPcall\n");
    double interleaved = reporter.Counter("BM_HostOverRaw/min_time:2.000", "ratio");
    if (interleaved > 0)
        printf("time ratio ExecuteLuaObject(\"d\") / raw lua_pcall = %.3f (goal <= 1.5; median of interleaved "
               "rounds)\n",
               interleaved);
    else
        printf("no result for BM_HostOverRaw\n");
    double bounded = reporter.Counter("BM_BoundedOverUnbounded/min_time:2.000", "ratio");
    if (bounded > 0)
        printf("time ratio call on the instruction budget / unbounded call = %.3f (goal <= 1.10; median of "
               "interleaved rounds)\n",
               bounded);
    else
        printf("no result for BM_BoundedOverUnbounded\n");
    return 0;
}
