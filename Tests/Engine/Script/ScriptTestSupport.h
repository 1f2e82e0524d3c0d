// A Lua host brought up for one test with a database of its own in the core, scripts compiled straight
// into the host under database handles, and a fake editor link that keeps what the debugger sends.
#pragma once

#include "Engine/Core/Core.h"
#include "Engine/Core/Thread.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Data/AssetTypeDefinition.h"
#include "Engine/Data/Database.h"
#include "Engine/Data/LuaAsset.h"
#include "Engine/Data/SMachineAsset.h"
#include "Engine/DevTools/NetworkMessage.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Script/LuaVM.h"
#include "Host/Lua/Lua.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <utility>
#include <vector>

namespace scripttest
{
struct SentStop
{
    std::string              file;
    int                      line;
    std::string              message;
    std::vector<std::string> frames; // "type|file|function|description|line"
};

struct FakeLink
{
    static std::vector<SentStop>&    Stops()
    {
        static std::vector<SentStop> s_Stops;
        return s_Stops;
    }
    static std::vector<std::string>& Errors()
    {
        static std::vector<std::string> s_Errors;
        return s_Errors;
    }
    // The VM calls the link inside its scripts' heap, which a level's end resets under anything kept
    // there: what the link records lives as long as the test process, so it goes in "Debug".
    static void SendBreakpointHit(NetworkMessage* pMessage)
    {
        AllocationScope scope("Debug");
        NetworkMessage reader(const_cast<char*>(pMessage->GetBuffer()));
        SentStop       stop;
        const char*    pText = reader.GetString();
        stop.file = pText != nullptr ? pText : "?";
        reader.Get(&stop.line, 1);
        pText = reader.GetString();
        stop.message = pText != nullptr ? pText : "?";
        int count = 0;
        reader.Get(&count, 1);
        for (int i = 0; i < count && !reader.HasOverrun(); ++i)
        {
            std::string frame;
            for (int k = 0; k < 4; ++k)
            {
                pText = reader.GetString();
                frame += std::string(pText != nullptr ? pText : "?") + "|";
            }
            int line = 0;
            reader.Get(&line, 1);
            stop.frames.push_back(frame + std::to_string(line));
        }
        Stops().push_back(std::move(stop));
    }
    static void SendError(const char* pFile, int line, const char* pMessage)
    {
        AllocationScope scope("Debug");
        Errors().push_back(std::string(pFile) + ":" + std::to_string(line) + ": " + pMessage);
    }
    static const LuaDebuggerLink* Get()
    {
        static const LuaDebuggerLink s_Link = {SendBreakpointHit, SendError, nullptr};
        return &s_Link;
    }
};

class ScriptFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Thread::SetMainThreadId(Thread::GetCurrentThreadId());
        if (!g_AssetTypeRegistrar.IsRegistered(LuaAsset::Type.Id))
            LuaAsset::Type.Register();
        if (!g_AssetTypeRegistrar.IsRegistered(SMachineAsset::Type.Id))
            SMachineAsset::Type.Register();
        m_pPrevious = Core::GetDatabase();
        m_pDatabase = new Database;
        Core::SetDatabase(m_pDatabase);
        FakeLink::Stops().clear();
        FakeLink::Errors().clear();
        LuaVM::SetDebuggerLink(FakeLink::Get());
        m_pVM = LuaVM::GetInstance();
        m_pVM->UnInitialize();
        m_pVM->Initialize();
    }
    // Runs the setup, then gives back tostring(expression), or "error: <message>" when either fails.
    std::string Eval(const std::string& setup, const std::string& expression)
    {
        std::string text = "local ok, result = pcall(function()\n" + setup + "\nreturn tostring(" + expression +
                           ")\nend)\n__result = ok and result or ('error: ' .. tostring(result))";
        lua_State* L = m_pVM->GetLuaState();
        lua_pushnil(L);
        lua_setglobal(L, "__result");
        if (!m_pVM->ExecuteString(text.c_str()))
            return "<script failed>";
        lua_getglobal(L, "__result");
        std::string result = lua_isstring(L, -1) ? lua_tostring(L, -1) : "<no result>";
        lua_pop(L, 1);
        return result;
    }
    void TearDown() override
    {
        m_pVM->UnInitialize();
        LuaVM::SetDebuggerLink(nullptr);
        // Given back whole, not cleared: an overflow's stop holds thousands of frames, and kept
        // until the next script test they would part "Debug" under every test run between.
        std::vector<SentStop>().swap(FakeLink::Stops());
        std::vector<std::string>().swap(FakeLink::Errors());
        Core::SetDatabase(m_pPrevious);
        delete m_pDatabase;
    }

    // A script compiled under a Lua handle of the test's database.
    AssetHandle* Script(const char* pName, const std::string& text)
    {
        AssetHandle* pHandle = m_pDatabase->GetAssetHandle(pName, LuaAsset::Type.Id, 0);
        EXPECT_TRUE(m_pVM->LoadChunk(pHandle, text.data(), (int)text.size())) << pName;
        return pHandle;
    }

    // Runs Lua text and gives back the global `name` as a number (or -999 when it is not one).
    double Number(const char* pName)
    {
        double value = -999;
        std::string text = std::string("function TestNumber() return ") + pName + " end";
        m_pVM->ExecuteString(text.c_str());
        m_pVM->ExecuteFunction("TestNumber", ">d", &value);
        return value;
    }

    Database* m_pDatabase = nullptr;
    Database* m_pPrevious = nullptr;
    LuaVM*    m_pVM = nullptr;
};

// A class script in the host's object contract: a global table of the asset's name with New.
inline std::string ClassScript(const std::string& name, const std::string& methods)
{
    return name + " = {}\n" + name + ".__index = " + name + "\nfunction " + name +
           ":New() return setmetatable({}, self) end\n" + methods;
}
} // namespace scripttest
