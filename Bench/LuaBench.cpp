// Method calls of a Lua object with one number argument through the Lua host (lock, object stack,
// heap scope, message handler, the object's kept method) beside a raw lua_pcall of the same function
// in the same interpreter, once each in repetitions and once in interleaved rounds. Two parts of the
// host's call are also timed alone, to show their share: the VM lock's take and release, and the heap
// scope every call opens.
#include "Bench/BenchBrief.h"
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
        Unhook();
    }
    ~RawCall() { lua_settop(m_L, m_Self - 1); }

    // The host's instruction budget is the host's: these calls go straight to the interpreter. Left on,
    // its count hook would add up the raw calls' instructions with no call to reset them, until every
    // raw call raised the budget's error.
    void Unhook() { lua_sethook(m_L, nullptr, 0, 0); }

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
            call.Unhook();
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

// ---- the module "Engine": a bound method call and a bound attribute read from a script, beside the
// same calls of plain lua_CFunctions registered with the C API (a checked userdata, a method table,
// an __index function for the field) ----

const char kRawVectorMeta[] = "BenchRawVector";
const char kRawSensorMeta[] = "BenchRawSensor";

int RawVectorGetX(lua_State* L)
{
    const float* p = static_cast<const float*>(luaL_checkudata(L, 1, kRawVectorMeta));
    lua_pushnumber(L, p[0]);
    return 1;
}

int RawSensorIndex(lua_State* L)
{
    const float* p = static_cast<const float*>(luaL_checkudata(L, 1, kRawSensorMeta));
    const char*  pKey = lua_tostring(L, 2);
    if (pKey != nullptr && strcmp(pKey, "m_Speed") == 0)
    {
        lua_pushnumber(L, p[3]);
        return 1;
    }
    return 0;
}

const char kModuleScript[] = "BenchVector = Engine.Vector(1, 2, 3)\n"
                             "BenchSensor = Engine.VIMotionSensorData() BenchSensor.m_Speed = 2\n"
                             "function BenchMethod(v, n) local x for i = 1, n do x = v:GetX() end return x end\n"
                             "function BenchField(d, n) local x for i = 1, n do x = d.m_Speed end return x end\n";

struct ModuleBench
{
    ModuleBench()
    {
        Host& host = TheHost();
        m_L = host.m_pVM->GetLuaState();
        luaL_loadbuffer(m_L, kModuleScript, strlen(kModuleScript), "ModuleBench");
        if (lua_pcall(m_L, 0, 0, 0) != 0)
        {
            printf("module bench script: %s\n", lua_tostring(m_L, -1));
            lua_pop(m_L, 1);
        }
        // The raw side: the same values in plain userdata.
        float* pVector = static_cast<float*>(lua_newuserdata(m_L, sizeof(float) * 4));
        pVector[0] = 1.0f;
        pVector[1] = 2.0f;
        pVector[2] = 3.0f;
        pVector[3] = 0.0f;
        luaL_newmetatable(m_L, kRawVectorMeta);
        lua_newtable(m_L);
        lua_pushcfunction(m_L, RawVectorGetX);
        lua_setfield(m_L, -2, "GetX");
        lua_setfield(m_L, -2, "__index");
        lua_setmetatable(m_L, -2);
        lua_setglobal(m_L, "BenchRawVector");
        float* pSensor = static_cast<float*>(lua_newuserdata(m_L, sizeof(float) * 5));
        pSensor[0] = pSensor[1] = pSensor[2] = pSensor[4] = 0.0f;
        pSensor[3] = 2.0f;
        luaL_newmetatable(m_L, kRawSensorMeta);
        lua_pushcfunction(m_L, RawSensorIndex);
        lua_setfield(m_L, -2, "__index");
        lua_setmetatable(m_L, -2);
        lua_setglobal(m_L, "BenchRawSensor");
    }

    // Runs the script function on the object, n calls or reads inside the script.
    // The host's instruction budget is the host's: these calls go straight to the interpreter.
    void Run(const char* pFunction, const char* pObject, int n)
    {
        lua_sethook(m_L, nullptr, 0, 0);
        lua_getglobal(m_L, pFunction);
        lua_getglobal(m_L, pObject);
        lua_pushnumber(m_L, n);
        if (lua_pcall(m_L, 2, 1, 0) != 0 || lua_tonumber(m_L, -1) <= 0.0)
            printf("%s(%s) failed: %s\n", pFunction, pObject, lua_tostring(m_L, -1));
        lua_pop(m_L, 1);
    }

    lua_State* m_L;
};

ModuleBench& TheModuleBench()
{
    static ModuleBench s_Bench;
    return s_Bench;
}

const int kModuleCalls = 1000;

void BM_Module_MethodCall(benchmark::State& state)
{
    ModuleBench& bench = TheModuleBench();
    for (auto _ : state)
        bench.Run("BenchMethod", "BenchVector", kModuleCalls);
    state.SetItemsProcessed(state.iterations() * kModuleCalls);
}

void BM_Raw_MethodCall(benchmark::State& state)
{
    ModuleBench& bench = TheModuleBench();
    for (auto _ : state)
        bench.Run("BenchMethod", "BenchRawVector", kModuleCalls);
    state.SetItemsProcessed(state.iterations() * kModuleCalls);
}

void BM_Module_AttributeRead(benchmark::State& state)
{
    ModuleBench& bench = TheModuleBench();
    for (auto _ : state)
        bench.Run("BenchField", "BenchSensor", kModuleCalls);
    state.SetItemsProcessed(state.iterations() * kModuleCalls);
}

void BM_Raw_AttributeRead(benchmark::State& state)
{
    ModuleBench& bench = TheModuleBench();
    for (auto _ : state)
        bench.Run("BenchField", "BenchRawSensor", kModuleCalls);
    state.SetItemsProcessed(state.iterations() * kModuleCalls);
}

void BM_ModuleOverRaw_MethodCall(benchmark::State& state)
{
    ModuleBench& bench = TheModuleBench();
    InterleavedRatio(
        state, 4, [&] { bench.Run("BenchMethod", "BenchVector", kModuleCalls); },
        [&] { bench.Run("BenchMethod", "BenchRawVector", kModuleCalls); });
}

void BM_ModuleOverRaw_AttributeRead(benchmark::State& state)
{
    ModuleBench& bench = TheModuleBench();
    InterleavedRatio(
        state, 4, [&] { bench.Run("BenchField", "BenchSensor", kModuleCalls); },
        [&] { bench.Run("BenchField", "BenchRawSensor", kModuleCalls); });
}

BENCHMARK(BM_Host_ExecuteLuaObject)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Raw_LuaPcall)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_HostOverRaw)->MinTime(BenchMinTime(2.0));
BENCHMARK(BM_BoundedOverUnbounded)->MinTime(BenchMinTime(2.0));
BENCHMARK(BM_Part_AllocationScope)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Part_LuaVMLock)->Repetitions(5)->ReportAggregatesOnly(true);
// After the host's cases: these calls take the host's hooks off the interpreter.
BENCHMARK(BM_Module_MethodCall)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Raw_MethodCall)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Module_AttributeRead)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Raw_AttributeRead)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ModuleOverRaw_MethodCall)->MinTime(1.0);
BENCHMARK(BM_ModuleOverRaw_AttributeRead)->MinTime(1.0);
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
    struct ModulePair
    {
        const char* pWhat;
        const char* pModule;
        const char* pRaw;
        const char* pInterleaved;
    };
    const ModulePair kPairs[] = {
        {"bound method call v:GetX()", "BM_Module_MethodCall/repeats:5", "BM_Raw_MethodCall/repeats:5",
         "BM_ModuleOverRaw_MethodCall/min_time:1.000"},
        {"bound attribute read d.m_Speed", "BM_Module_AttributeRead/repeats:5", "BM_Raw_AttributeRead/repeats:5",
         "BM_ModuleOverRaw_AttributeRead/min_time:1.000"},
    };
    for (const ModulePair& pair : kPairs)
    {
        double module = reporter.MedianRealTime(pair.pModule);
        double raw = reporter.MedianRealTime(pair.pRaw);
        double interleaved = reporter.Counter(pair.pInterleaved, "ratio");
        if (module > 0 && raw > 0)
            printf("time ratio module \"Engine\" / raw lua_CFunction, %s = %.3f (goal <= 1.5)\n", pair.pWhat,
                   module / raw);
        else
            printf("no result for %s\n", pair.pModule);
        if (interleaved > 0)
            printf("time ratio module \"Engine\" / raw lua_CFunction, %s = %.3f (goal <= 1.5; median of interleaved "
                   "rounds)\n",
                   pair.pWhat, interleaved);
    }
    return 0;
}
