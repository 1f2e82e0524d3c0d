#include "Engine/Data/AssetHandle.h"
#include "Engine/Memory/Heap.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Script/Binding/EngineModule.h"
#include "Engine/Script/LuaVM.h"

#include "Tests/Engine/IO/StreamTestUtil.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

namespace
{
AssetHandle MakeHandle(const char* pName)
{
    AssetHandle handle;
    handle.SetName(pName);
    return handle;
}
} // namespace

TEST(LuaVMTest, AChunkIsKeptUnderItsNameUntilItsLastReferenceGoes)
{
    AssetHandle handle = MakeHandle("VMTestCounted");
    const char  script[] = "return 1 + 2";
    LuaVM*      pVM = LuaVM::GetInstance();
    EXPECT_TRUE(pVM->LoadChunk(&handle, script, (int)sizeof(script) - 1));
    EXPECT_TRUE(pVM->LoadChunk(&handle, script, (int)sizeof(script) - 1));
    EXPECT_EQ(2, pVM->GetChunkRefCount(&handle));
    EXPECT_EQ(1, pVM->IsChunkGlobal("VMTestCounted_Chunk"));
    pVM->UnloadChunk(&handle);
    EXPECT_EQ(1, pVM->IsChunkGlobal("VMTestCounted_Chunk"));
    pVM->UnloadChunk(&handle);
    EXPECT_EQ(0, pVM->IsChunkGlobal("VMTestCounted_Chunk"));
    EXPECT_EQ(0, pVM->GetChunkRefCount(&handle));
    pVM->UnloadChunk(&handle); // no record: nothing changes
}

// Two databases each hold a handle of a script that both load: one chunk, a reference per handle.
TEST(LuaVMTest, HandlesOfOneNameShareOneChunk)
{
    AssetHandle first = MakeHandle("VMTestShared");
    AssetHandle second = MakeHandle("VMTestShared");
    const char  script[] = "return 4";
    LuaVM*      pVM = LuaVM::GetInstance();
    EXPECT_TRUE(pVM->LoadChunk(&first, script, (int)sizeof(script) - 1));
    EXPECT_TRUE(pVM->LoadChunk(&second, script, (int)sizeof(script) - 1));
    EXPECT_EQ(2, pVM->GetChunkRefCount(&first));
    EXPECT_EQ(2, pVM->GetChunkRefCount(&second));
    pVM->UnloadChunk(&first);
    EXPECT_EQ(1, pVM->IsChunkGlobal("VMTestShared_Chunk"));
    EXPECT_EQ(1, pVM->GetChunkRefCount(&second));
    pVM->UnloadChunk(&second);
    EXPECT_EQ(0, pVM->IsChunkGlobal("VMTestShared_Chunk"));
    EXPECT_EQ(0, pVM->GetChunkRefCount(&first));
}

TEST(LuaVMTest, RefusedChunksKeepNoRecord)
{
    struct Case
    {
        const char* name;
        std::string data;
        int         asserts;
    };
    const Case cases[] = {
        {"a syntax error", "function (", 1},
        {"a precompiled chunk", std::string("\x1bLua\x51\x00", 6), 1},
        {"an empty name", "return 1", 0},
    };
    LuaVM* pVM = LuaVM::GetInstance();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        streamtest::AssertCapture asserts;
        AssetHandle handle = MakeHandle(c.asserts ? "VMTestRefused" : "");
        EXPECT_FALSE(pVM->LoadChunk(&handle, c.data.data(), (int)c.data.size()));
        EXPECT_EQ(0, pVM->GetChunkRefCount(&handle));
        EXPECT_EQ(0, pVM->IsChunkGlobal("VMTestRefused_Chunk"));
        EXPECT_EQ(c.asserts, (int)asserts.Get().size());
    }
}

TEST(LuaVMTest, AnEmptyScriptCompiles)
{
    AssetHandle handle = MakeHandle("VMTestEmpty");
    EXPECT_TRUE(LuaVM::GetInstance()->LoadChunk(&handle, nullptr, 0));
    EXPECT_EQ(1, LuaVM::GetInstance()->IsChunkGlobal("VMTestEmpty_Chunk"));
    LuaVM::GetInstance()->UnloadChunk(&handle);
}

// ---- calls, stacks, collection and the debugger, on a host brought up for each test ----

#include "Engine/Core/Profiler.h"
#include "Engine/Data/LuaAsset.h"
#include "Engine/Events/EventSystem.h"
#include "Engine/IO/MemoryInputStream.h"
#include "Engine/Script/LuaContext.h"
#include "Engine/Script/LuaObject.h"
#include "Host/Lua/Lua.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Script/ScriptTestSupport.h"
#include "Tests/Support/HeapSites.h"

namespace
{
class LuaVMCallTest : public scripttest::ScriptFixture
{
};

const char kFunctions[] = "calls = 0\n"
                          "function Count() calls = calls + 1 end\n"
                          "function Add(a, b) return a + b end\n"
                          "function Pair(i, s) return i * 2, string.len(s) end\n"
                          "function Half(x) return x / 2 end\n"
                          "function Table() return {} end\n"
                          "function Fail() error('scripted failure') end\n";
} // namespace

TEST_F(LuaVMCallTest, TypedCallsPassArgumentsAndGiveResultsLastValueFirst)
{
    ASSERT_TRUE(m_pVM->ExecuteString(kFunctions));
    lua_State* L = m_pVM->GetLuaState();
    const int  top = lua_gettop(L);

    double sum = 0;
    EXPECT_TRUE(m_pVM->ExecuteFunction("Add", "dd>d", 1.25, 2.5, &sum));
    EXPECT_DOUBLE_EQ(3.75, sum);

    float half = 0;
    EXPECT_TRUE(m_pVM->ExecuteFunction("Half", "f>f", 5.0f, &half));
    EXPECT_FLOAT_EQ(2.5f, half);

    // Several results: the first letter receives the last value returned.
    int length = 0, doubled = 0;
    EXPECT_TRUE(m_pVM->ExecuteFunction("Pair", "is>ii", 21, "abc", &length, &doubled));
    EXPECT_EQ(3, length);
    EXPECT_EQ(42, doubled);

    int truncated = 0;
    EXPECT_TRUE(m_pVM->ExecuteFunction("Half", "d>i", 5.0, &truncated));
    EXPECT_EQ(2, truncated);

    // A result that is not a number leaves its destination alone.
    int untouched = 7;
    EXPECT_TRUE(m_pVM->ExecuteFunction("Table", ">i", &untouched));
    EXPECT_EQ(7, untouched);
    EXPECT_EQ(top, lua_gettop(L));
}

TEST_F(LuaVMCallTest, ANullSignatureIsTheEmptyOneAndABadLetterCallsNothing)
{
    ASSERT_TRUE(m_pVM->ExecuteString(kFunctions));
    lua_State* L = m_pVM->GetLuaState();
    const int  top = lua_gettop(L);
    EXPECT_TRUE(m_pVM->ExecuteFunction("Count", nullptr));
    EXPECT_TRUE(m_pVM->ExecuteFunction("Count", ""));
    EXPECT_EQ(2.0, Number("calls"));

    struct Case
    {
        const char* signature;
    };
    const Case cases[] = {{"x"}, {"dx"}, {"sd?"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.signature);
        EXPECT_FALSE(m_pVM->ExecuteFunction("Count", c.signature, 1.0, 2.0));
        EXPECT_EQ(top, lua_gettop(L)) << "the pushed handler and arguments are taken back";
    }
    EXPECT_EQ(2.0, Number("calls"));
}

TEST_F(LuaVMCallTest, AFailedCallIsReportedToTheEditorAndLeavesTheStackAsItWas)
{
    ASSERT_TRUE(m_pVM->ExecuteString(kFunctions));
    lua_State* L = m_pVM->GetLuaState();
    lua_pushinteger(L, 5); // a caller's value below the call
    const int                 top = lua_gettop(L);
    DebugTesting::AssertCapture windows;
    EXPECT_FALSE(m_pVM->ExecuteFunction("Fail", ""));
    EXPECT_FALSE(m_pVM->ExecuteFunction("NoSuchFunction", "d", 1.0));
    EXPECT_EQ(top, lua_gettop(L));
    EXPECT_EQ(5, lua_tointeger(L, -1));
    lua_pop(L, 1);

    ASSERT_EQ(2u, windows.GetCount());
    EXPECT_EQ("LuaVM - Error", windows.GetReports()[0].title);
    EXPECT_NE(std::string::npos, windows.GetReports()[0].message.find("scripted failure"));
    ASSERT_EQ(2u, scripttest::FakeLink::Stops().size());
    const scripttest::SentStop& stop = scripttest::FakeLink::Stops()[0];
    EXPECT_EQ("", stop.file);
    EXPECT_EQ(1, stop.line);
    EXPECT_NE(std::string::npos, stop.message.find("scripted failure"));
    ASSERT_FALSE(stop.frames.empty());
    EXPECT_EQ(LuaVM::StepMode_None, m_pVM->Debug_GetStepMode());
}

namespace
{
// Native code that a script calls and that calls a script in turn: the inner call reports its own
// error and leaves this function's frame as it found it.
int CallBack(lua_State* L)
{
    const char* pName = luaL_checkstring(L, 1);
    const int   top = lua_gettop(L);
    double      result = 0.0;
    const bool  ok = LuaVM::GetInstance()->ExecuteFunction(pName, "d>d", 2.0, &result);
    if (lua_gettop(L) != top || lua_type(L, 1) != LUA_TSTRING)
        return luaL_error(L, "the inner call changed its caller's frame");
    lua_pushboolean(L, ok);
    lua_pushnumber(L, result);
    return 2;
}
} // namespace

TEST_F(LuaVMCallTest, ACallFromNativeCodeInsideAScriptReportsItsOwnErrors)
{
    ASSERT_TRUE(m_pVM->ExecuteString(kFunctions));
    lua_register(m_pVM->GetLuaState(), "CallBack", CallBack);
    ASSERT_TRUE(m_pVM->ExecuteString("function Inner(x) return x * 10 end\n"
                                     "function Broken(x) error('inner failure') end\n"
                                     "function Outer(which)\n"
                                     "  local ok, value = CallBack(which == 1 and 'Inner' or 'Broken')\n"
                                     "  if ok then return value end\n"
                                     "  return -1\n"
                                     "end\n"));
    lua_State* L = m_pVM->GetLuaState();
    const int  top = lua_gettop(L);
    DebugTesting::AssertCapture windows;
    double result = 0.0;
    EXPECT_TRUE(m_pVM->ExecuteFunction("Outer", "d>d", 1.0, &result));
    EXPECT_EQ(20.0, result);
    EXPECT_EQ(0u, windows.GetCount());

    EXPECT_TRUE(m_pVM->ExecuteFunction("Outer", "d>d", 2.0, &result));
    EXPECT_EQ(-1.0, result) << "the outer script goes on after the inner call failed";
    ASSERT_EQ(1u, windows.GetCount()) << "the inner error reached the message handler";
    EXPECT_EQ("LuaVM - Error", windows.GetReports()[0].title);
    EXPECT_NE(std::string::npos, windows.GetReports()[0].message.find("inner failure"));
    EXPECT_EQ(top, lua_gettop(L));
}

// The thread that calls run on keeps the message handler in its first slot: a caller that empties
// its stack does not leave later calls without one.
TEST_F(LuaVMCallTest, AnEmptiedCallStackGetsItsHandlerBack)
{
    ASSERT_TRUE(m_pVM->ExecuteString(kFunctions));
    lua_State* L = m_pVM->GetLuaState();
    lua_settop(L, 0);
    DebugTesting::AssertCapture windows;
    EXPECT_FALSE(m_pVM->ExecuteFunction("Fail", ""));
    ASSERT_EQ(1u, windows.GetCount());
    EXPECT_NE(std::string::npos, windows.GetReports()[0].message.find("scripted failure"));
    EXPECT_TRUE(m_pVM->ExecuteFunction("Count", ""));
    EXPECT_FALSE(m_pVM->ExecuteFunction("Fail", ""));
    EXPECT_EQ(2u, windows.GetCount());
    EXPECT_EQ(1, lua_gettop(L));
}

// Scripts can reach the thread that calls run on (it is the running coroutine), but never resume it,
// and a script that empties the registry takes neither the thread nor its message handler away.
TEST_F(LuaVMCallTest, AScriptCanNeitherResumeNorLoseTheThreadCallsRunOn)
{
    ASSERT_TRUE(m_pVM->ExecuteString(kFunctions));
    ASSERT_TRUE(m_pVM->ExecuteString("local thread = coroutine.running()\n"
                                     "resumed = coroutine.resume(thread) and 1 or 0\n"
                                     "local inner = coroutine.create(function() return coroutine.resume(thread) end)\n"
                                     "local ran, innerResumed = coroutine.resume(inner)\n"
                                     "fromInner = (ran and not innerResumed) and 0 or 1\n"
                                     "yielded = pcall(coroutine.yield) and 1 or 0\n"
                                     "noRegistry = debug.getregistry == nil and 1 or 0\n"));
    EXPECT_EQ(1.0, Number("noRegistry"));
    EXPECT_EQ(0.0, Number("resumed"));
    EXPECT_EQ(0.0, Number("fromInner"));
    EXPECT_EQ(0.0, Number("yielded"));
    LuaVM_RequestFullCollection = true;
    m_pVM->GarbageCollect();
    DebugTesting::AssertCapture windows;
    EXPECT_TRUE(m_pVM->ExecuteFunction("Count", ""));
    EXPECT_FALSE(m_pVM->ExecuteFunction("Fail", ""));
    ASSERT_EQ(1u, windows.GetCount());
    EXPECT_NE(std::string::npos, windows.GetReports()[0].message.find("scripted failure"));
    EXPECT_EQ(1.0, Number("calls"));
}

TEST_F(LuaVMCallTest, AStackOverflowsCapturedFramesAreKeptInTheDebugHeap)
{
    ASSERT_TRUE(m_pVM->ExecuteString("function Deep(n) return 1 + Deep(n + 1) end"));
    DebugTesting::AssertCapture windows;
    EXPECT_FALSE(m_pVM->ExecuteFunction("Deep", "d", 1.0));
    EXPECT_EQ(1u, windows.GetCount());
    const ContainerList<LuaVM::StackFrame>& stack = m_pVM->Debug_GetCallStack();
    ASSERT_GT(stack.GetSize(), 1000);
    // The whole stack, in one array: out to the outermost call, which the engine made and so has no name.
    // Kept short of it, the heap was parted by what earlier tests left there.
    if (stack[stack.GetSize() - 1].m_FunctionName[0] != '\0')
        testsupport::PrintHeapSites("Debug");
    EXPECT_STREQ("Deep", stack[stack.GetSize() - 2].m_FunctionName);
    EXPECT_STREQ("", stack[stack.GetSize() - 1].m_FunctionName);
    Heap* pHeap = MemoryManager::Instance()->GetHeap((void*)&stack[0]);
    ASSERT_NE(nullptr, pHeap);
    EXPECT_STREQ("Debug", pHeap->GetName());
    ASSERT_EQ(1u, scripttest::FakeLink::Stops().size());
    EXPECT_EQ((size_t)stack.GetSize(), scripttest::FakeLink::Stops()[0].frames.size());
}

// In a "Debug" heap parted into pieces too small for the whole stack, the capture keeps the innermost
// frames and the outermost ones that fit (or the array an earlier capture left), still in "Debug",
// and raises no second assert.
TEST_F(LuaVMCallTest, AStackOverflowInAPartedDebugHeapKeepsItsInnermostFramesThere)
{
    Heap* pDebug = MemoryManager::Instance()->GetHeap("Debug");
    ASSERT_NE(nullptr, pDebug);
    ASSERT_TRUE(m_pVM->ExecuteString("function Deep(n) return 1 + Deep(n + 1) end"));
    // Pieces of 2 MB fill the heap; every other one given back leaves holes of 2 MB at most.
    std::vector<void*> pieces;
    for (;;)
    {
        Heap::Stats stats;
        pDebug->GetStats(&stats);
        if (stats.m_SizeLargestFreeBlock < (4u << 20))
            break;
        void* pPiece = pDebug->Alloc(2u << 20);
        if (pPiece == nullptr)
            break;
        pieces.push_back(pPiece);
    }
    for (size_t i = 0; i < pieces.size(); i += 2)
        pDebug->Free(pieces[i]);
    DebugTesting::AssertCapture windows;
    EXPECT_FALSE(m_pVM->ExecuteFunction("Deep", "d", 1.0));
    EXPECT_EQ(1u, windows.GetCount());
    const ContainerList<LuaVM::StackFrame>& stack = m_pVM->Debug_GetCallStack();
    ASSERT_GT(stack.GetSize(), 1000);
    EXPECT_STREQ("Debug", MemoryManager::Instance()->GetHeap((void*)&stack[0])->GetName());
    // Innermost first, and still out to the call the engine made, which has no name.
    EXPECT_STREQ("Deep", stack[0].m_FunctionName);
    EXPECT_STREQ("Deep", stack[stack.GetSize() - 2].m_FunctionName);
    EXPECT_STREQ("", stack[stack.GetSize() - 1].m_FunctionName);
    for (size_t i = 1; i < pieces.size(); i += 2)
        pDebug->Free(pieces[i]);
}

// A deep script error's captured call stack gives its "Debug" array back when the host stops, so a
// long run of engine starts leaves no piece of it in the middle of that heap.
TEST_F(LuaVMCallTest, ACapturedCallStackLeavesNothingInTheDebugHeapOnceTheHostStops)
{
    Heap* pDebug = MemoryManager::Instance()->GetHeap("Debug");
    ASSERT_NE(nullptr, pDebug);
    const char kScript[] = "function Down(n) if n == 0 then error('bottom') end return 1 + Down(n - 1) end\n";
    // The fake editor's own records of the stops it was sent go too, with the host.
    auto restart = [this]() {
        m_pVM->UnInitialize();
        m_pVM->Initialize();
        std::vector<scripttest::SentStop>().swap(scripttest::FakeLink::Stops());
    };
    {
        // What a first error makes once, before the figure is taken.
        ASSERT_TRUE(m_pVM->ExecuteString(kScript));
        DebugTesting::AssertCapture windows;
        EXPECT_FALSE(m_pVM->ExecuteFunction("Down", "i", 5));
        restart();
    }
    const unsigned int usedBefore = pDebug->GetSizeUsed();
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        ASSERT_TRUE(m_pVM->ExecuteString(kScript));
        DebugTesting::AssertCapture windows;
        for (int depth : {300, 10, 2000})
            EXPECT_FALSE(m_pVM->ExecuteFunction("Down", "i", depth));
        EXPECT_EQ(3u, windows.GetCount());
        EXPECT_GT(m_pVM->Debug_GetCallStack().GetSize(), 2000);
        restart();
        EXPECT_EQ(usedBefore, pDebug->GetSizeUsed());
    }

}

// A script test's tear-down gives back what the fake editor kept of the stops it was sent (an
// overflow's holds thousands of frames), so that none of it stays in "Debug" under later tests.
TEST_F(LuaVMCallTest, TheTearDownLeavesNoStopRecordInTheDebugHeap)
{
    Heap* pDebug = MemoryManager::Instance()->GetHeap("Debug");
    ASSERT_NE(nullptr, pDebug);
    auto overflow = [this]() {
        ASSERT_TRUE(m_pVM->ExecuteString("function Deep(n) return 1 + Deep(n + 1) end"));
        DebugTesting::AssertCapture windows;
        EXPECT_FALSE(m_pVM->ExecuteFunction("Deep", "d", 1.0));
        ASSERT_EQ(1u, scripttest::FakeLink::Stops().size());
        EXPECT_GT(scripttest::FakeLink::Stops()[0].frames.size(), 1000u);
    };
    // What a first overflow makes once, before the figure is taken.
    overflow();
    TearDown();
    SetUp();
    const unsigned int usedBefore = pDebug->GetSizeUsed();
    overflow();
    TearDown();
    EXPECT_EQ(usedBefore, pDebug->GetSizeUsed());
    EXPECT_EQ(0u, scripttest::FakeLink::Stops().capacity());
    SetUp();
}

TEST_F(LuaVMCallTest, ChunksRunThroughTheirAssetAndASyntaxErrorIsSentAsTheScriptsFile)
{
    AssetHandle* pHandle = Script("VMTestRun", "ran = (ran or 0) + 1");
    EXPECT_TRUE(m_pVM->ExecuteLuaAsset(pHandle));
    EXPECT_TRUE(m_pVM->ExecuteLuaAsset(pHandle));
    EXPECT_EQ(2.0, Number("ran"));

    DebugTesting::AssertCapture asserts;
    AssetHandle* pBad = m_pDatabase->GetAssetHandle("VMTestBad", LuaAsset::Type.Id, 0);
    EXPECT_FALSE(m_pVM->LoadChunk(pBad, "x = = 1", 7));
    ASSERT_EQ(1u, asserts.GetCount());
    EXPECT_EQ(0u, asserts.GetReports()[0].message.find("Lua Syntax Error in 'VMTestBad.lua':\n"));
    ASSERT_EQ(1u, scripttest::FakeLink::Errors().size());
    EXPECT_EQ(0u, scripttest::FakeLink::Errors()[0].find("VMTestBad.lua:1: "));
}

// Scripts come from data: nothing in the state reaches files, processes, modules or bytecode.
TEST_F(LuaVMCallTest, ScriptsReachNoFilesAndLoadNoBytecode)
{
    const char* const kAbsent[] = {"io", "os", "package", "require", "dofile", "loadfile", "debug.debug", "module"};
    for (const char* pName : kAbsent)
    {
        SCOPED_TRACE(pName);
        std::string text = std::string("probe = (") + pName + " == nil) and 1 or 0";
        ASSERT_TRUE(m_pVM->ExecuteString(text.c_str()));
        EXPECT_EQ(1.0, Number("probe"));
    }
    ASSERT_TRUE(m_pVM->ExecuteString("local f = function() return 1 end\n"
                                     "local code = string.dump(f)\n"
                                     "probe = (loadstring(code) == nil and load(function() local c = code; code = nil; "
                                     "return c end) == nil) and 1 or 0"));
    EXPECT_EQ(1.0, Number("probe"));
    ASSERT_TRUE(m_pVM->ExecuteString("probe = loadstring('return 6 * 7')()"));
    EXPECT_EQ(42.0, Number("probe"));
    {
        DebugTesting::AssertCapture refused;   // a precompiled chunk is refused with the script error window
        EXPECT_FALSE(m_pVM->ExecuteString("\x1bLua\x51"));
        EXPECT_EQ(1u, refused.GetCount());
    }

    ASSERT_TRUE(m_pVM->ExecuteString("probe = (DEFINE_PlatformType == 'WII' and DEFINE_BuildConfig ~= nil) and 1 or 0"));
    EXPECT_EQ(1.0, Number("probe"));

    // Patterns work as ever; one long enough to overflow the matcher's recursion is a Lua error.
    ASSERT_TRUE(m_pVM->ExecuteString("probe = select(2, string.gsub('a,b,c', ',', ';')) + #(('xay'):match('a.'))"));
    EXPECT_EQ(4.0, Number("probe"));
    DebugTesting::AssertCapture windows;
    EXPECT_FALSE(m_pVM->ExecuteString("probe = string.find('a', string.rep('a?', 200000))"));
    EXPECT_EQ(1u, windows.GetCount());
}

TEST_F(LuaVMCallTest, AHostileGlobalsTableCannotCrashTheHost)
{
    ASSERT_TRUE(m_pVM->ExecuteString(kFunctions));
    ASSERT_TRUE(m_pVM->ExecuteString("setmetatable(_G, { __index = function() error('no') end,"
                                     " __newindex = function() error('no') end })"));
    DebugTesting::AssertCapture windows;
    EXPECT_TRUE(m_pVM->ExecuteFunction("Count", ""));
    EXPECT_FALSE(m_pVM->ExecuteFunction("Missing", ""));
    AssetHandle* pHandle = Script("VMTestAfterMeta", "return 1");
    EXPECT_TRUE(m_pVM->ExecuteLuaAsset(pHandle));
}

namespace
{
void LuaVMTestLateExtension(lua_State* L)
{
    lua_getglobal(L, "Engine");
    if (lua_istable(L, -1))
    {
        lua_pushstring(L, "LateExtensionProbe");
        lua_pushnumber(L, 7);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
}
} // namespace

// A script loaded ahead of the start opens the interpreter before the game has added its classes to
// the module: the start still gives the scripts every class added by then.
TEST_F(LuaVMCallTest, TheStartOpensTheModuleExtensionsAddedAfterAnEarlyScriptLoad)
{
    m_pVM->UnInitialize();
    Script("VMTestEarly", "early = 1");
    Engine_AddExtension(&LuaVMTestLateExtension);
    m_pVM->Initialize();
    EXPECT_EQ(7.0, Number("Engine.LateExtensionProbe"));
}

TEST_F(LuaVMCallTest, InitializeAfterUnInitializeGivesAFreshInterpreter)
{
    ASSERT_TRUE(m_pVM->ExecuteString("leftover = 1"));
    Script("VMTestGone", "return 1");
    m_pVM->UnInitialize();
    EXPECT_EQ(nullptr, EventSystem::Instance()->FindChannel("Script"));
    m_pVM->Initialize();
    EXPECT_EQ(-999.0, Number("leftover"));
    EXPECT_EQ(0, m_pVM->IsChunkGlobal("VMTestGone_Chunk"));
    EventSystem::BaseChannel* pScript = EventSystem::Instance()->FindChannel("Script");
    ASSERT_NE(nullptr, pScript);
    EXPECT_NE(nullptr, pScript->GetEvent("Test", 0));
}

TEST_F(LuaVMCallTest, ASeventeenthNestedPushIsRefusedAndPopsStayPaired)
{
    ASSERT_TRUE(m_pVM->ExecuteString(kFunctions));
    LuaContext contexts[LuaVM::MAX_STACK_DEPTH + 1];
    for (int i = 0; i < LuaVM::MAX_STACK_DEPTH; ++i)
        EXPECT_TRUE(m_pVM->PushLuaContext(&contexts[i]));
    EXPECT_FALSE(m_pVM->PushLuaContext(&contexts[LuaVM::MAX_STACK_DEPTH]));
    EXPECT_EQ(&contexts[LuaVM::MAX_STACK_DEPTH - 1], m_pVM->GetLuaContext());
    // No script runs under a context it did not get.
    EXPECT_FALSE(m_pVM->ExecuteFunction("Count", ""));
    m_pVM->PopLuaContext(); // the refused push's
    EXPECT_EQ(LuaVM::MAX_STACK_DEPTH, m_pVM->GetLuaContextDepth());
    EXPECT_TRUE(m_pVM->ExecuteFunction("Count", ""));
    for (int i = LuaVM::MAX_STACK_DEPTH - 1; i >= 0; --i)
    {
        EXPECT_EQ(&contexts[i], m_pVM->GetLuaContext());
        m_pVM->PopLuaContext();
    }
    EXPECT_EQ(nullptr, m_pVM->GetLuaContext());
    m_pVM->PopLuaContext(); // popping an empty stack does nothing
    EXPECT_EQ(0, m_pVM->GetLuaContextDepth());
    EXPECT_EQ(1.0, Number("calls"));
}

TEST_F(LuaVMCallTest, CollectionIsPacedByTheSettingsAndAFullOneRunsOnRequest)
{
    ProfilerCounter* pCompleted = ProfilerCounter::GetCounter("LuaVM\\CompletedCollections");
    ASSERT_NE(nullptr, pCompleted);
    const bool profiling = g_Profiler_Enabled;
    const int  steps = LuaVM_StepCount, size = LuaVM_StepSize;
    g_Profiler_Enabled = true;

    ASSERT_TRUE(m_pVM->ExecuteString("for i = 1, 2000 do local t = { i } end"));
    lua_State* L = m_pVM->GetLuaState();
    const int  before = lua_gc(L, LUA_GCCOUNT, 0);
    float      start = pCompleted->GetValue();
    LuaVM_RequestFullCollection = true;
    m_pVM->GarbageCollect();
    EXPECT_FALSE((bool)LuaVM_RequestFullCollection);
    EXPECT_FLOAT_EQ(start + 1.0f, pCompleted->GetValue());
    EXPECT_LT(lua_gc(L, LUA_GCCOUNT, 0), before);

    // A step large enough to finish a cycle ends the frame's stepping: one cycle, not three.
    LuaVM_StepCount = 3;
    LuaVM_StepSize = 1000000;
    start = pCompleted->GetValue();
    m_pVM->GarbageCollect();
    EXPECT_FLOAT_EQ(start + 1.0f, pCompleted->GetValue());

    // Tiny steps seldom finish a cycle: nothing is counted for a frame that finishes none.
    ASSERT_TRUE(m_pVM->ExecuteString("junk = {} for i = 1, 5000 do junk[i] = { i } end junk = nil"));
    LuaVM_StepCount = 1;
    LuaVM_StepSize = 1;
    start = pCompleted->GetValue();
    m_pVM->GarbageCollect();
    EXPECT_FLOAT_EQ(start, pCompleted->GetValue());

    LuaVM_StepCount = steps;
    LuaVM_StepSize = size;
    g_Profiler_Enabled = profiling;
}

// ---- debugger ----

namespace
{
const char kStepScript[] = "function Inner()\n"   // 1
                           "  local a = 1\n"      // 2
                           "  return a\n"         // 3
                           "end\n"                // 4
                           "function Outer()\n"   // 5
                           "  local x = Inner()\n" // 6
                           "  local y = 2\n"      // 7
                           "  return x + y\n"     // 8
                           "end\n";               // 9

std::vector<LuaVM::StepMode>& Plan()
{
    static std::vector<LuaVM::StepMode> s_Plan;
    return s_Plan;
}
// The editor's answer to each stop, in turn.
void AnswerFromPlan()
{
    if (Plan().empty())
        return;
    LuaVM::StepMode mode = Plan().front();
    Plan().erase(Plan().begin());
    LuaVM::GetInstance()->Debug_SetStepMode(mode);
}

class LuaDebuggerTest : public scripttest::ScriptFixture
{
protected:
    // Runs Outer with a breakpoint at `line`; the editor answers the stops with `plan` (Skip keeps its
    // mode). Gives back the lines of the stops.
    std::vector<int> Run(int line, std::vector<LuaVM::StepMode> plan)
    {
        Script("StepTest", kStepScript);
        EXPECT_TRUE(m_pVM->ExecuteLuaAsset(m_pDatabase->GetAssetHandle("StepTest", LuaAsset::Type.Id, 0)));
        Plan() = plan;
        DebugTesting::AssertCapture windows(AssertAction_Skip);
        windows.SetOnAssert(&AnswerFromPlan);
        m_pVM->Debug_UpdateBreakpoint("steptest.LUA", line, true);
        int result = 0;
        m_pVM->ExecuteFunction("Outer", ">i", &result);
        EXPECT_EQ(3, result);
        std::vector<int> lines;
        for (const scripttest::SentStop& stop : scripttest::FakeLink::Stops())
        {
            EXPECT_EQ("StepTest.lua", stop.file);
            EXPECT_EQ("Lua Breakpoint", stop.message);
            lines.push_back(stop.line);
        }
        m_Windows = windows.GetReports();
        return lines;
    }

    std::vector<DebugTesting::CapturedAssert> m_Windows;
};
} // namespace

TEST_F(LuaDebuggerTest, ABreakpointOnTheScriptsFileStopsInItsChunkInAnyLetterCase)
{
    std::vector<int> lines = Run(2, {LuaVM::StepMode_None});
    ASSERT_EQ(std::vector<int>({2}), lines);
    ASSERT_EQ(1u, m_Windows.size());
    EXPECT_EQ("Lua Breakpoint", m_Windows[0].title);
    EXPECT_EQ("Breakpoint:  StepTest.lua(2)", m_Windows[0].message);
    // The innermost frame first; the function the host called has no name of its own.
    const scripttest::SentStop& stop = scripttest::FakeLink::Stops()[0];
    ASSERT_EQ(2u, stop.frames.size());
    EXPECT_EQ("Lua|StepTest.lua|Inner|global|2", stop.frames[0]);
    EXPECT_EQ("Lua|StepTest.lua|||6", stop.frames[1]);
}

// An object's method is the outermost frame the editor sees: the host's own step into it is not shown.
TEST_F(LuaDebuggerTest, AnObjectsMethodStopsWithOnlyTheScriptsFrames)
{
    AssetHandle* pHandle = Script("StepObject", scripttest::ClassScript("StepObject", "function StepObject:Go(n)\n" // 4
                                                                                      "  local a = n\n"          // 5
                                                                                      "  return a\n"             // 6
                                                                                      "end\n"));
    LuaObject object(pHandle);
    ASSERT_EQ(1, object.IsCreated());
    Plan() = {LuaVM::StepMode_None};
    DebugTesting::AssertCapture windows(AssertAction_Skip);
    windows.SetOnAssert(&AnswerFromPlan);
    m_pVM->Debug_UpdateBreakpoint("StepObject.lua", 5, true);
    double result = 0;
    EXPECT_TRUE(m_pVM->ExecuteLuaObject(&object, "Go", "d>d", 3.0, &result));
    EXPECT_EQ(3.0, result);
    m_pVM->Debug_UpdateBreakpoint("StepObject.lua", 5, false);
    ASSERT_EQ(1u, scripttest::FakeLink::Stops().size());
    const scripttest::SentStop& stop = scripttest::FakeLink::Stops()[0];
    ASSERT_EQ(1u, stop.frames.size());
    EXPECT_EQ("Lua|StepObject.lua|||5", stop.frames[0]);
}

TEST_F(LuaDebuggerTest, SteppingFollowsTheEditorsCommands)
{
    struct Case
    {
        const char*                  name;
        std::vector<LuaVM::StepMode> plan;
        std::vector<int>             lines;
    };
    const Case cases[] = {
        {"over steps past the call", {LuaVM::StepMode_Over, LuaVM::StepMode_None}, {6, 7}},
        {"into enters the call", {LuaVM::StepMode_Into, LuaVM::StepMode_None}, {6, 2}},
        {"out returns to the caller", {LuaVM::StepMode_Into, LuaVM::StepMode_Out, LuaVM::StepMode_None}, {6, 2, 7}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        scripttest::FakeLink::Stops().clear();
        m_pVM->Debug_UpdateBreakpoint("StepTest.lua", 6, false);
        std::vector<int> lines = Run(6, c.plan);
        EXPECT_EQ(c.lines, lines);
        EXPECT_EQ(LuaVM::StepMode_None, m_pVM->Debug_GetStepMode());
    }
}

// A script's window that nobody can answer (no controller, as in an unattended run) lets the run go
// on; a window shown while stepping is passed by, and a continue ends the stepping.
TEST_F(LuaDebuggerTest, AWindowNobodyCanAnswerLetsTheRunGoOn)
{
    ASSERT_EQ(nullptr, Core::GetInputManager());
    struct Case
    {
        LuaVM::StepMode mode;
        AssertAction    action;
        LuaVM::StepMode after;
    };
    const Case cases[] = {
        {LuaVM::StepMode_None, AssertAction_Continue, LuaVM::StepMode_None},
        {LuaVM::StepMode_Break, AssertAction_Continue, LuaVM::StepMode_Break},
        {LuaVM::StepMode_Continue, AssertAction_Skip, LuaVM::StepMode_None},
        {LuaVM::StepMode_Over, AssertAction_Skip, LuaVM::StepMode_Over},
    };
    for (const Case& c : cases)
    {
        m_pVM->Debug_SetStepMode(c.mode);
        AssertAction action = AssertAction_Invalid;
        EXPECT_TRUE(LuaVM::Debug_OnDebugInputCallback(action)) << c.mode;
        EXPECT_EQ(c.action, action) << c.mode;
        EXPECT_EQ(c.after, m_pVM->Debug_GetStepMode()) << c.mode;
    }
    m_pVM->Debug_SetStepMode(LuaVM::StepMode_None);
}

TEST_F(LuaDebuggerTest, TheLineHookRunsExactlyWhileBreakpointsExist)
{
    EXPECT_EQ(0, m_pVM->Debug_IsHookSet());
    m_pVM->Debug_UpdateBreakpoint("A.lua", 3, true);
    m_pVM->Debug_UpdateBreakpoint("a.LUA", 3, true); // the same breakpoint
    EXPECT_EQ(1, m_pVM->Debug_GetNumBreakpoints());
    EXPECT_EQ(1, m_pVM->Debug_IsHookSet());
    m_pVM->Debug_UpdateBreakpoint("A_Chunk", 3, false); // a chunk name stands for its file
    EXPECT_EQ(0, m_pVM->Debug_GetNumBreakpoints());
    EXPECT_EQ(0, m_pVM->Debug_IsHookSet());
}

TEST(LuaVMDebugTest, ChunkNamesBecomeFileNames)
{
    struct Case
    {
        const char* in;
        const char* out;
        bool        found;
    };
    const Case cases[] = {{"Intro_Chunk", "Intro.lua", true},
                          {"A_Chunk_Chunk", "A_Chunk.lua", true},
                          {"Plain.lua", "Plain.lua", false},
                          {"=[C]", "=[C]", false}};
    for (const Case& c : cases)
    {
        char name[LuaVM::FILENAME_SIZE];
        snprintf(name, sizeof(name), "%s", c.in);
        EXPECT_EQ(c.found, LuaVM::Debug_ParseLuaFilename(name, sizeof(name))) << c.in;
        EXPECT_STREQ(c.out, name);
    }
}

TEST_F(LuaVMCallTest, AReloadedScriptRunsAgainSoItsDefinitionsReplaceTheOldOnes)
{
    AssetHandle* pHandle = Script("VMTestReload", "reloads = (reloads or 0) + 1");
    AssetHandle* pOther = m_pDatabase->GetAssetHandle("VMTestReload", SMachineAsset::Type.Id, 0);
    AssetHandle* pUnknown = m_pDatabase->GetAssetHandle("VMTestNever", LuaAsset::Type.Id, 0);
    m_pDatabase->GetChannel()->Send<AssetHandle*>("AssetReloaded", pHandle);
    m_pDatabase->GetChannel()->Send<AssetHandle*>("AssetReloaded", pOther);   // not a script
    m_pDatabase->GetChannel()->Send<AssetHandle*>("AssetReloaded", pUnknown); // no chunk
    EXPECT_EQ(1.0, Number("reloads"));
}

// Hostile scripts: each escape is refused and each bomb stopped with a Lua error that names where
// the script stood, and the interpreter goes on serving the next call.
TEST_F(LuaVMCallTest, HostileScriptsAreRefusedOrStoppedAndTheInterpreterGoesOn)
{
    struct HostileCase
    {
        const char* name;
        const char* text;
    };
    const HostileCase kCases[] = {
        {"an endless loop", "while true do end"},
        {"a loop that catches its stop", "while true do pcall(function() while true do end end) end"},
        {"a loop of xpcalls", "while true do xpcall(function() while true do end end, function(e) return e end) end"},
        {"a loop inside a coroutine", "coroutine.wrap(function() while true do end end)()"},
        {"a loop inside a resumed coroutine", "local c = coroutine.create(function() while true do end end) "
                                              "assert(coroutine.resume(c))"},
        {"a doubling string", "local s = 'x' while true do s = s .. s end"},
        {"a growing table", "local t = {} for i = 1, 1e9 do t[i] = i end"},
        {"one huge string", "local s = string.rep('x', 2^30)"},
        {"a catastrophic pattern", "string.find(string.rep('a', 5000), '.-.-.-.-b')"},
        {"a catastrophic substitution", "string.gsub(string.rep('a', 3000), 'a*a*a*b', '')"},
        {"a local written into a C frame", "debug.setlocal(2, 1, 0)"},
        {"an upvalue written into a closure", "debug.setupvalue(print, 1, nil)"},
        {"the unguarded matcher", "local _, f = debug.getupvalue(string.find, 1) f('a', 'a')"},
        {"the registry", "debug.getregistry()[1] = nil"},
        {"a type's metatable", "debug.setmetatable(1, {})"},
        {"a hook of its own", "debug.sethook()"},
        {"a host function's environment", "setfenv(print, {})"},
    };
    DebugTesting::AssertCapture windows;
    for (const HostileCase& c : kCases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(m_pVM->ExecuteString(c.text));
        ASSERT_TRUE(m_pVM->ExecuteString("probe = 6 * 7"));
        EXPECT_EQ(42.0, Number("probe"));
    }
    // What scripts and the debugger use stays.
    ASSERT_TRUE(m_pVM->ExecuteString("probe = (type(debug.traceback) == 'function' and type(debug.getinfo) == "
                                     "'function' and select('#', string.find('key=value', '(%w+)=(%w+)')) == 4 "
                                     "and string.find('a+b', '+', 1, true) == 2 and select(2, "
                                     "string.gsub(string.rep('ab', 2000), 'b', 'c')) == 2000) and 1 or 0"));
    EXPECT_EQ(1.0, Number("probe"));
    ASSERT_TRUE(m_pVM->ExecuteString("local f = function() return 1 end setfenv(f, {}) "
                                     "local co = coroutine.wrap(function(a) local b = coroutine.yield(a + 1) return b * 2 end) "
                                     "probe = co(1) + co(20)"));
    EXPECT_EQ(42.0, Number("probe"));
}

// The scripts' heap runs out before the script limit is reached: the script is stopped with Lua's own
// memory error, sent under its chunk's name, the heap raises no assert, and the next call runs in
// what is left.
TEST_F(LuaVMCallTest, AScriptsHeapFullBeforeItsLimitStopsItWithLuasMemoryErrorAndNoAssert)
{
    AssetHandle* pBomb = Script("VMTestBomb", "local t = {} for i = 1, 1e9 do t[i] = string.rep('x', 200) .. i end");
    Heap*        pHeap = MemoryManager::Instance()->GetHeap((void*)m_pVM->GetLuaState());
    ASSERT_NE(nullptr, pHeap);
    // Pieces of the heap are taken until about 1 MiB is left, under the script limit of 3 MiB.
    const unsigned     kLeft = 1u << 20;
    std::vector<void*> pieces;
    for (unsigned piece = 1u << 20; piece >= (16u << 10); piece /= 4)
        while (pHeap->GetSizeFree() > kLeft + piece)
        {
            void* pPiece = pHeap->Alloc(piece);
            if (pPiece == nullptr)
                break;
            pieces.push_back(pPiece);
        }
    ASSERT_LT(pHeap->GetSizeFree(), 3u << 20) << pHeap->GetName();
    {
        DebugTesting::AssertCapture windows;
        EXPECT_FALSE(m_pVM->ExecuteLuaAsset(pBomb));
        for (const DebugTesting::CapturedAssert& report : windows.GetReports())
            ADD_FAILURE() << "unexpected assert: " << report.message;
        ASSERT_EQ(1u, scripttest::FakeLink::Errors().size());
        EXPECT_EQ("VMTestBomb_Chunk:0: not enough memory", scripttest::FakeLink::Errors()[0]);
        ASSERT_TRUE(m_pVM->ExecuteString("probe = 6 * 7"));
        EXPECT_EQ(42.0, Number("probe"));
    }
    for (void* pPiece : pieces)
        pHeap->Free(pPiece);
}

// A script asset compiles under the handle the database gives it, whatever buffer its name is in.
TEST_F(LuaVMCallTest, AScriptAssetLoadsUnderTheHandleItWasGiven)
{
    AssetHandle*      pHandle = m_pDatabase->GetAssetHandle("VMTestGivenHandle", LuaAsset::Type.Id, 0);
    const std::string text = "given = (given or 0) + 1";
    MemoryInputStream stream;
    stream.Initialize((int)text.size() + 4);
    void* pData = nullptr;
    int   length = 0;
    ASSERT_TRUE(stream.Lock(&pData, &length));
    unsigned char* pBytes = static_cast<unsigned char*>(pData);
    const unsigned int size = (unsigned int)text.size();
    pBytes[0] = (unsigned char)(size >> 24), pBytes[1] = (unsigned char)(size >> 16);
    pBytes[2] = (unsigned char)(size >> 8), pBytes[3] = (unsigned char)size;
    memcpy(pBytes + 4, text.data(), text.size());
    stream.Unlock();

    const std::string name = "VMTestGivenHandle";   // a buffer of its own, not the handle's
    LuaAsset          asset;
    asset.SetName(name.c_str());
    asset.SetHandle(pHandle);
    ASSERT_EQ(1, asset.Load(&stream));
    EXPECT_TRUE(m_pVM->ExecuteLuaAsset(pHandle));
    EXPECT_EQ(1.0, Number("given"));
    asset.Unload();
}
