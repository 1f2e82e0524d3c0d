// A frame of 20 creatures as the engine runs their scripts: each creature's command interpreter
// ("Continuous") and its state's tick ("Tick", the frame's seconds) through the Lua host, three tuning
// reads through its tuning object, a slot request and an attack request to the encounter manager,
// and the manager's tick. Beside it, the floor: the same two Lua functions of the same 20 objects
// called through raw lua_pcall with the same arguments and no engine bookkeeping, in the same run.
// Printed: the engine frame over the floor (goal <= 2) and the tuning reads' share of the engine
// frame (goal <= 0.10).
#include "Bench/BenchBrief.h"
#include "Engine/Core/Thread.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/DevTools/DebugOverlay.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/EntityID.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Script/LuaObject.h"
#include "Engine/Script/LuaVM.h"
#include "Host/Lua/Lua.h"
#include "Quillmoth/Creatures/CreatureEntities.h"
#include "Quillmoth/Creatures/CreatureTuningEntities.h"
#include "Quillmoth/Creatures/EncounterManager.h"

#include "ThroughputRatio.h"

#include <benchmark/benchmark.h>

#include <stdio.h>
#include <string.h>

#include <vector>

namespace
{
const int   kCreatures = 20;
const float kFrame = 0.033333335f;

const char kCommands[] = "CreatureCommands = {}\n"
                         "CreatureCommands.__index = CreatureCommands\n"
                         "function CreatureCommands:New() return setmetatable({ forward = 0, turn = 0 }, self) end\n"
                         "function CreatureCommands:Continuous()\n"
                         "  self.forward = math.min(1, self.forward + 0.1)\n"
                         "  self.turn = math.sin(self.forward * 3)\n"
                         "end\n";
const char kLocomotion[] = "CreatureWalk = {}\n"
                           "CreatureWalk.__index = CreatureWalk\n"
                           "function CreatureWalk:New() return setmetatable({ x = 0, z = 0, heading = 0 }, self) end\n"
                           "function CreatureWalk:Tick(dt)\n"
                           "  self.heading = self.heading + 1.5 * dt\n"
                           "  self.x = self.x + math.cos(self.heading) * 90 * dt\n"
                           "  self.z = self.z + math.sin(self.heading) * 90 * dt\n"
                           "end\n";

struct Creature
{
    LuaObject*            pCommands;
    LuaObject*            pWalk;
    ScorpionTuningEntity* pTuning;
    EntityHandle*         pHandle;
};

struct EncounterHost
{
    EncounterHost()
    {
        MemoryManager::Instance()->Initialize();
        m_pVM = LuaVM::GetInstance();
        m_pVM->Initialize();
        m_Commands.SetName("CreatureCommands");
        m_Walk.SetName("CreatureWalk");
        m_pVM->LoadChunk(&m_Commands, kCommands, (int)strlen(kCommands));
        m_pVM->LoadChunk(&m_Walk, kLocomotion, (int)strlen(kLocomotion));
        EncounterManager::Instance()->Initialize();
        // In play the overlay shows another page, or none: the encounter page is not printed.
        if (DebugOverlay* pOverlay = DebugOverlay::Instance())
        {
            pOverlay->AddPage("EncounterBench");
            pOverlay->SetPage("EncounterBench");
        }
        for (int i = 0; i < kCreatures; ++i)
        {
            Creature c;
            c.pCommands = new LuaObject(&m_Commands);
            c.pWalk = new LuaObject(&m_Walk);
            c.pTuning = new ScorpionTuningEntity;
            ScorpionTuningEntityDesc desc;
            desc.m_EntityID = EntityID::Create();
            desc.m_BaseSpeed = 90.0f;
            desc.m_StrikeDistanceThreshold = 90.0f;
            desc.m_AttackMinSleepTime = 1.0f;
            c.pTuning->Initialize(&desc);
            c.pHandle = SceneAsset::GetEntityHandle(EntityID::Create());
            m_Creatures.push_back(c);
            // Ten is the encounter's limit: the other ten stay out and are refused.
            if (i < EncounterManager::MAX_ENTITIES)
                EncounterManager::Instance()->GetChannel()->Send("NPCJoinedEncounter", c.pHandle, 0, 0.0f);
        }
    }

    LuaVM*                m_pVM;
    AssetHandle           m_Commands;
    AssetHandle           m_Walk;
    std::vector<Creature> m_Creatures;
    float                 m_Sink = 0.0f;
};

void EngineFrame(EncounterHost& host);

// Made with a first frame outside any timing: the creatures join the encounter, take their slots and
// the attack token there, with the log lines that reports, so every timed frame is a steady one.
EncounterHost& TheEncounterHost()
{
    static EncounterHost s_Host;
    static const bool s_Settled = (EngineFrame(s_Host), true);
    (void)s_Settled;
    return s_Host;
}

void TuningReads(EncounterHost& host, const Creature& c)
{
    host.m_Sink += c.pTuning->GetTuningVarFloat("BaseSpeed") + c.pTuning->GetTuningVarFloat("StrikeDistanceThreshold") +
                   c.pTuning->GetTuningVarFloat("AttackMinSleepTime");
}

void EngineFrame(EncounterHost& host)
{
    EncounterManager* pManager = EncounterManager::Instance();
    const Vector      wanted(0.0f, 0.0f, 1.0f, 0.0f);
    for (const Creature& c : host.m_Creatures)
    {
        host.m_pVM->ExecuteLuaObject(c.pCommands, "Continuous", nullptr);
        host.m_pVM->ExecuteLuaObject(c.pWalk, "Tick", "d", (double)kFrame);
        TuningReads(host, c);
        Vector slot;
        pManager->RequestPosition(c.pHandle, &wanted, &slot);
        pManager->RequestAttack(c.pHandle, 1.0f);
    }
    pManager->Tick(kFrame);
}

void TuningFrame(EncounterHost& host)
{
    for (const Creature& c : host.m_Creatures)
        TuningReads(host, c);
}

// The floor: each object's two methods fetched once, then called with self and the same argument.
class RawFrame
{
public:
    explicit RawFrame(EncounterHost& host) : m_L(host.m_pVM->GetLuaState())
    {
        m_Base = lua_gettop(m_L);
        // Two stack places for each fetched call, and room for a call's own arguments.
        lua_checkstack(m_L, 4 * kCreatures + 8);
        for (const Creature& c : host.m_Creatures)
        {
            Fetch(c.pCommands->GetName(), "Continuous");
            Fetch(c.pWalk->GetName(), "Tick");
        }
    }
    ~RawFrame() { lua_settop(m_L, m_Base); }

    void operator()()
    {
        // The host's instruction budget is the host's: these calls go straight to the interpreter. Left
        // on, its count hook would add up the raw frames' instructions with no call to reset them, until
        // every raw call raised the budget's error.
        lua_sethook(m_L, nullptr, 0, 0);
        for (size_t i = 0; i < m_Calls.size(); ++i)
        {
            const Call& call = m_Calls[i];
            lua_pushvalue(m_L, call.method);
            lua_pushvalue(m_L, call.self);
            int args = 1;
            if (call.withSeconds)
            {
                lua_pushnumber(m_L, (double)kFrame);
                args = 2;
            }
            if (lua_pcall(m_L, args, 0, 0) != 0)
                lua_pop(m_L, 1);
        }
    }

private:
    struct Call
    {
        int  self, method;
        bool withSeconds;
    };
    void Fetch(const char* pObject, const char* pMethod)
    {
        lua_getglobal(m_L, pObject);
        const int self = lua_gettop(m_L);
        lua_getfield(m_L, self, pMethod);
        m_Calls.push_back({self, lua_gettop(m_L), strcmp(pMethod, "Tick") == 0});
    }

    lua_State*        m_L;
    int               m_Base;
    std::vector<Call> m_Calls;
};

void BM_Engine_CreatureFrame(benchmark::State& state)
{
    EncounterHost& host = TheEncounterHost();
    for (auto _ : state)
        EngineFrame(host);
    state.SetItemsProcessed(state.iterations() * kCreatures);
    host.m_pVM->GarbageCollect();
}

void BM_Floor_RawLuaPcall(benchmark::State& state)
{
    RawFrame frame(TheEncounterHost());
    for (auto _ : state)
        frame();
    state.SetItemsProcessed(state.iterations() * kCreatures);
}

void BM_Part_TuningReads(benchmark::State& state)
{
    EncounterHost& host = TheEncounterHost();
    for (auto _ : state)
        TuningFrame(host);
    state.SetItemsProcessed(state.iterations() * kCreatures);
}

// Both sides in turns, each on the thread's own clock.
void BM_EngineOverFloor(benchmark::State& state)
{
    EncounterHost& host = TheEncounterHost();
    RawFrame       frame(host);
    InterleavedRatio(state, 4, [&] { EngineFrame(host); }, [&] { frame(); });
    host.m_pVM->GarbageCollect();
}

BENCHMARK(BM_Engine_CreatureFrame)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Floor_RawLuaPcall)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Part_TuningReads)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_EngineOverFloor)->MinTime(BenchMinTime(2.0));
} // namespace

int main(int argc, char** argv)
{
    Thread::SetMainThreadId(Thread::GetCurrentThreadId());
    Creatures::RegisterAll();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double engine = reporter.MedianRealTime("BM_Engine_CreatureFrame/repeats:5");
    const double floor = reporter.MedianRealTime("BM_Floor_RawLuaPcall/repeats:5");
    const double tuning = reporter.MedianRealTime("BM_Part_TuningReads/repeats:5");
    if (engine > 0 && floor > 0)
        printf("time ratio engine creature frame / raw lua_pcall floor = %.3f (goal <= 2)\n", engine / floor);
    else
        printf("no result for BM_Engine_CreatureFrame or BM_Floor_RawLuaPcall\n");
    if (engine > 0 && tuning > 0)
        printf("tuning reads' share of the engine frame = %.3f (goal <= 0.10)\n", tuning / engine);
    const double interleaved = reporter.Counter("BM_EngineOverFloor/min_time:2.000", "ratio");
    if (interleaved > 0)
        printf("time ratio engine creature frame / raw lua_pcall floor = %.3f (goal <= 2; median of interleaved rounds)\n",
               interleaved);
    else
        printf("no result for BM_EngineOverFloor\n");
    return 0;
}
