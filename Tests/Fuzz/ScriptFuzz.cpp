// Feeds arbitrary bytes to the Lua host as a script asset's payload and as a state-machine document.
// The first byte chooses: even, the rest is script text, compiled and run with an instruction budget;
// odd, the rest is a binary XML state-machine document, built, started, ticked and taken down. Every
// outcome must be a clean result: a refused chunk, a reported error, the Lua stack as it was.
#include "Engine/Data/AssetHandle.h"
#include "Engine/Data/SMachineAsset.h"
#include "Engine/Events/EventSystem.h"
#include "Engine/IO/MemoryInputStream.h"
#include "Engine/Data/Registry.h"
#include "Engine/Data/RegistryHandle.h"
#include "Engine/Script/LuaVM.h"
#include "Engine/Script/StateMachine.h"
#include "Host/Lua/Lua.h"

#include "FuzzSupport.h"

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

namespace
{
void OutOfInstructions(lua_State* pState, lua_Debug*)
{
    luaL_error(pState, "instruction budget spent");
}

// A script may take this much beyond what the state held when the run began; past it the host's
// allocator is not asked and the script gets Lua's own memory error, as a full "Lua" heap would
// give it. Without it a script that builds megabyte strings sends the heaps down their fallback chain.
const long long kScriptMemoryBudget = 2 * 1024 * 1024;

struct MemoryBudget
{
    lua_Alloc pAlloc;
    void*     pUserData;
    long long taken;
};
MemoryBudget s_Budget;

void* BudgetedAlloc(void* pUserData, void* pMemory, size_t oldSize, size_t newSize)
{
    MemoryBudget* pBudget = static_cast<MemoryBudget*>(pUserData);
    const size_t  held = pMemory != nullptr ? oldSize : 0;
    if (newSize > held && pBudget->taken + (long long)(newSize - held) > kScriptMemoryBudget)
        return nullptr;
    void* pResult = pBudget->pAlloc(pBudget->pUserData, pMemory, oldSize, newSize);
    if (pResult != nullptr || newSize == 0)
        pBudget->taken += (long long)newSize - (long long)held;
    return pResult;
}

void PutStateOnBudget(lua_State* L)
{
    s_Budget.pAlloc = lua_getallocf(L, &s_Budget.pUserData);
    s_Budget.taken = 0;
    lua_setallocf(L, BudgetedAlloc, &s_Budget);
}

void RunScript(const uint8_t* data, size_t size)
{
    LuaVM*      pVM = LuaVM::GetInstance();
    AssetHandle handle;
    handle.SetName("Fuzz");
    if (!pVM->LoadChunk(&handle, reinterpret_cast<const char*>(data), (int)size))
        return;
    lua_State* L = pVM->GetLuaState();
    // The budget is the harness's own: a script must not be able to lift it or wait for ever. The
    // host's error handling re-arms its own (line) hook, so the budget is set before every call.
    pVM->ExecuteString("debug.sethook = nil; debug.gethook = nil; coroutine = nil");
    const int top = lua_gettop(L);
    lua_sethook(L, OutOfInstructions, LUA_MASKCOUNT, 20000);
    pVM->ExecuteLuaAsset(&handle);
    lua_sethook(L, OutOfInstructions, LUA_MASKCOUNT, 20000);
    pVM->ExecuteFunction("Fuzz", "dis>i", 1.5, 2, "text", nullptr);
    lua_sethook(L, nullptr, 0, 0);
    if (lua_gettop(L) != top)
        abort();
    pVM->UnloadChunk(&handle);
    if (pVM->GetChunkRefCount(&handle) != 0 || pVM->IsChunkGlobal("Fuzz_Chunk"))
        abort();
}

void RunMachine(const uint8_t* data, size_t size)
{
    MemoryInputStream source;
    FuzzFillStream(source, data, size);
    SMachineAsset asset;
    if (!asset.Load(&source))
        return;
    AssetHandle handle;
    handle.SetName("FuzzMachine");
    handle.SetType(SMachineAsset::Type.Id);
    handle.SetAsset(&asset);
    {
        StateMachine machine;
        if (machine.Initialize(&handle))
        {
            machine.PostInitialize(0);
            machine.Start();
            machine.Tick(0.5f);
            for (int i = 0; i < machine.GetNumStates(); ++i)
                machine.SetState(machine.GetStateByIndex(i));
            machine.Stop();
        }
        machine.UnInitialize();
    }
    handle.SetAsset(nullptr);
    asset.Unload();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzRun run;
    SetConsoleMessageSink([](const char*) {});
    // The host bounds each call itself: at the harness's budget, so an endless seed ends in a moment
    // rather than after the game's own twenty million instructions.
    if (RegistryHandle* pBound = Registry::Instance()->GetHandle("LuaVM", "MaxInstructionsPerCall", 0))
        pBound->SetValue(20000);
    LuaVM::GetInstance()->Initialize();
    if (lua_State* L = LuaVM::GetInstance()->GetLuaState())
        PutStateOnBudget(L);
    if (size >= 1 && (data[0] & 1) == 0)
        RunScript(data + 1, size - 1);
    else if (size >= 1)
        RunMachine(data + 1, size - 1);
    LuaVM::GetInstance()->UnInitialize();
    EventSystem::Instance()->Flush();
    return 0;
}
