/*
 * Hosts the one Lua interpreter that runs the game's scripts, calls their functions and methods,
 * and ties them to engine events and a debugger. LoadChunk compiles a script into a global,
 * ExecuteLuaAsset runs it to define its classes, and ExecuteLuaObject calls methods of their
 * instances. Calls from the engine go through ProtectedCall, which starts the instruction budget
 * and counts nesting. Contexts and objects stand on native stacks whose pushes and pops must be
 * paired. Cached references to methods hold only while the generation counter stays the same.
 */
#include "Engine/Script/LuaVM.h"

#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Core/Profiler.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Data/Database.h"
#include "Engine/Data/LuaAsset.h"
#include "Engine/Data/RegistryBool.h"
#include "Engine/Data/RegistryInt.h"
#include "Engine/DevTools/NetworkMessage.h"
#include "Engine/DevTools/RealtimePreview.h"
#include "Engine/Events/EventSystem.h"
#include "Engine/Framework/DebugMessageWindow.h"
#include "Engine/Input/InputManager.h"
#include "Engine/Input/Player.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Script/LuaContext.h"
#include "Engine/Script/LuaEventArgs.h"
#include "Engine/Script/LuaEventHandler.h"
#include "Engine/Script/LuaObject.h"
#include "Host/HostImage.h"
#include "Host/Lua/Lua.h"

#include <new>
#include <optional>
#include <stdio.h>
#include <string.h>
#include <strings.h>

// GarbageCollect clears this flag as it honours it, so one request gives one full collection.
RegistryBool LuaVM_RequestFullCollection("LuaVM", "RequestFullCollection", false);
// Each GarbageCollect call makes at most StepCount steps of StepSize, and fewer when a cycle
// finishes sooner.
RegistryInt  LuaVM_StepCount("LuaVM", "StepCount", 1);
RegistryInt  LuaVM_StepSize("LuaVM", "StepSize", 50);
// A script's call may run this many instructions; the interpreter may hold this many bytes (each
// 0: no bound; the bytes never more than three quarters of the Lua heap).
RegistryInt  LuaVM_MaxInstructionsPerCall("LuaVM", "MaxInstructionsPerCall", 20000000);
RegistryInt  LuaVM_MemoryLimit("LuaVM", "MemoryLimit", 0x300000);

#include "Engine/Script/Binding/EngineModule.h"

namespace
{

// These stay null until Initialize fetches them, while the interpreter may already have been
// opened by LoadChunk; hence the null tests where they are used.
ProfilerCounter* s_pCompletedCollections = nullptr;
ProfilerCounter* s_pMallocCount = nullptr;
ProfilerCounter* s_pReallocCount = nullptr;
ProfilerCounter* s_pFreeCount = nullptr;

void LinkSendBreakpointHit(NetworkMessage* pMessage)
{
    RealtimePreview::Instance()->SendLuaBreakpointHit(pMessage);
}
void LinkSendError(const char* pFilename, int line, const char* pMessage)
{
    RealtimePreview::Instance()->SendLuaError(pFilename, line, pMessage);
}
void LinkTick()
{
    RealtimePreview::Instance()->Tick(0.0f);
}
const LuaDebuggerLink  kEditorLink = {LinkSendBreakpointHit, LinkSendError, LinkTick};
// SetDebuggerLink puts the editor's link back when given null, so this pointer is never null and
// users test only the function pointers inside it.
const LuaDebuggerLink* s_pLink = &kEditorLink;

// Names of one call, for messages: formatted only when something goes wrong.
struct CallSite
{
    const char* pMethod;
    const char* pObject; // null for a global function
    const char* pFunction;
    const char* pSignature;
};

void LogCall(const CallSite& site, const char* pFormat, ...) __attribute__((format(printf, 2, 3)));
void LogCall(const CallSite& site, const char* pFormat, ...)
{
    // vsnprintf cuts longer messages at 1023 characters; the names of the call are printed around
    // this text and do not use up its room.
    char    text[1024];
    va_list args;
    va_start(args, pFormat);
    vsnprintf(text, sizeof(text), pFormat, args);
    va_end(args);
    if (site.pObject != nullptr)
        StatusPrintf(SU_Engine, SI_Error, "LuaVM::%s() - '%s:%s(%s)' - %s", site.pMethod, site.pObject, site.pFunction,
                     site.pSignature, text);
    else
        StatusPrintf(SU_Engine, SI_Error, "LuaVM::%s() - '%s(%s)' - %s", site.pMethod, site.pFunction, site.pSignature,
                     text);
}

const char* ErrorText(lua_State* pState)
{
    const char* pText = lua_tostring(pState, -1);
    return pText != nullptr ? pText : "(error object is not a string)";
}

// Takes the value on top of the stack and pops it: the name is pushed, moved below the value, and
// the pair goes into the globals table. The raw write runs no metamethod, so a metatable that a
// script sets on its globals can neither catch the write nor raise an error here.
void SetGlobalRaw(lua_State* pState, const char* pName)
{
    lua_pushstring(pState, pName);
    lua_insert(pState, -2);
    lua_rawset(pState, LUA_GLOBALSINDEX);
}

// The raw read ignores metatables as well, so an undefined name gives nil. One value is pushed in
// either case, and the caller has to pop it.
void PushGlobalRaw(lua_State* pState, const char* pName)
{
    lua_pushstring(pState, pName);
    lua_rawget(pState, LUA_GLOBALSINDEX);
}

// Scripts come from data: they compile source only, and reach no files.
int SafeLoadString(lua_State* pState)
{
    size_t      length = 0;
    const char* pText = luaL_checklstring(pState, 1, &length);
    const char* pName = luaL_optstring(pState, 2, pText);
    // A compiled chunk begins with the first byte of LUA_SIGNATURE, so one byte tells it from
    // source. The answer is nil and a message, the form loadstring uses for its own failures, so
    // scripts need no special case.
    if (length > 0 && pText[0] == LUA_SIGNATURE[0])
    {
        lua_pushnil(pState);
        lua_pushstring(pState, "precompiled chunks are not accepted");
        return 2;
    }
    if (luaL_loadbuffer(pState, pText, length, pName) == 0)
        return 1;
    // luaL_loadbuffer has left its message on top; nil is moved below it to give the pair nil and
    // message.
    lua_pushnil(pState);
    lua_insert(pState, -2);
    return 2;
}

// Joins all the pieces the reader gives and hands the whole text to SafeLoadString, so the test
// for compiled chunks sees the same text however the reader cuts it. Reading ends at the first
// nil.
int SafeLoad(lua_State* pState)
{
    luaL_checktype(pState, 1, LUA_TFUNCTION);
    const char* pName = luaL_optstring(pState, 2, "=(load)");
    luaL_Buffer buffer;
    luaL_buffinit(pState, &buffer);
    for (;;)
    {
        lua_pushvalue(pState, 1);
        lua_call(pState, 0, 1);
        if (lua_isnil(pState, -1))
        {
            lua_pop(pState, 1);
            break;
        }
        if (!lua_isstring(pState, -1))
            return luaL_error(pState, "reader function must return a string");
        luaL_addvalue(&buffer);
    }
    luaL_pushresult(&buffer);
    lua_pushcfunction(pState, SafeLoadString);
    lua_insert(pState, -2);
    lua_pushstring(pState, pName);
    lua_call(pState, 2, 2);
    return 2;
}

// Script output joins the engine's log (and the editor's console) instead of writing past it.
int LogPrint(lua_State* pState)
{
    char      line[1024];
    size_t    used = 0;
    const int count = lua_gettop(pState);
    lua_getglobal(pState, "tostring");
    for (int i = 1; i <= count; ++i)
    {
        // The function stays in place for the next round and a copy is called, since lua_call
        // removes what it calls.
        lua_pushvalue(pState, -1);
        lua_pushvalue(pState, i);
        lua_call(pState, 1, 1);
        size_t      length = 0;
        const char* pText = lua_tolstring(pState, -1, &length);
        if (pText == nullptr)
            return luaL_error(pState, "'tostring' must return a string to 'print'");
        // Room for the terminator is kept at each step. With 1020 characters used, the tab makes
        // 1021 and the next item gets at most 1023 - 1021 = 2. The rest is dropped, though
        // tostring is still called for the later arguments.
        if (i > 1 && used + 1 < sizeof(line))
            line[used++] = '\t';
        size_t room = sizeof(line) - 1 - used;
        size_t take = length < room ? length : room;
        memcpy(line + used, pText, take);
        used += take;
        lua_pop(pState, 1);
    }
    line[used] = '\0';
    StatusPrintf(SU_Engine, SI_Info, "%s\n", line);
    return 0;
}

// The pattern matcher recurses once per pattern item, so a pattern of a million "a?" would overflow the
// native stack: patterns longer than any real script's are refused with a Lua error.
const size_t kMaxPatternLength = 1024;

// The matcher backtracks: each repeated item (*, + or -, and %b) may retry at every place of the
// subject, and an unanchored pattern is tried from every place, so the work may grow as the subject's
// length to the power of those items. A call whose worst case passes kMaxPatternSteps is refused
// before it starts, since the matcher cannot be stopped once it runs.
const double kMaxPatternSteps = 1e8;

// Counts the items of a pattern that the matcher may retry, without running it. For "^%s*(.-)%s*$"
// the anchor is noted and stepped over, the capture brackets are passed by, and %s*, .- and %s*
// give 3. An item followed by ? is not counted.
int PatternRepeats(const char* pPattern, size_t length, int* pAnchored)
{
    size_t at = 0;
    *pAnchored = length > 0 && pPattern[0] == '^';
    if (*pAnchored)
        ++at;
    int repeats = 0;
    while (at < length)
    {
        char c = pPattern[at];
        if (c == '(' || c == ')')
        {
            ++at;
            continue;
        }
        if (c == '%' && at + 1 < length)
        {
            char next = pPattern[at + 1];
            // %b and its two delimiters make four characters, hence the step of 4. It counts as a
            // repeat although no repeat sign follows it.
            if (next == 'b')
            {
                ++repeats;
                at += 4;
                continue;
            }
            if (next == 'f')
            {
                // %f is followed by a set. The walk goes on as if the item had begun with '[', so
                // the characters of the set are not taken for items of their own.
                at += 2;
                if (at < length && pPattern[at] == '[')
                    c = '[';
                else
                    continue;
            }
            else
            {
                // An escaped character is two characters long. c keeps the value '%', which stops
                // the branches below from stepping over one more.
                at += 2;
            }
        }
        if (c == '[')
        {
            ++at;
            if (at < length && pPattern[at] == '^')
                ++at;
            // A ']' straight after '[' or '[^' is a member of the set and not its end, so "[]]"
            // closes at the second one. Further in, '%' takes the next character with it, so
            // "[%]]" also closes at its last bracket.
            if (at < length && pPattern[at] == ']')
                ++at;
            while (at < length && pPattern[at] != ']')
                at += pPattern[at] == '%' ? 2 : 1;
            ++at;
        }
        else if (c != '%')
        {
            ++at;
        }
        if (at < length && (pPattern[at] == '*' || pPattern[at] == '+' || pPattern[at] == '-'))
        {
            ++repeats;
            ++at;
        }
        else if (at < length && pPattern[at] == '?')
        {
            ++at;
        }
    }
    return repeats;
}

// Stands in front of one string function. Upvalue 1 is the original, and upvalue 2 tells whether
// argument 4 is a flag for plain search. When the tests pass, the original is placed below the
// arguments, called with the same number of them, and its results are returned as they are.
int GuardedPatternCall(lua_State* pState)
{
    size_t length = 0;
    if (lua_type(pState, 2) == LUA_TSTRING)
    {
        const char* pPattern = lua_tolstring(pState, 2, &length);
        if (length > kMaxPatternLength)
            return luaL_error(pState, "pattern too long (%d characters, at most %d)", (int)length,
                              (int)kMaxPatternLength);
        size_t subjectLength = 0;
        // A plain search does not use the pattern matcher, so the cost test is left out for it;
        // the length limit above applies all the same.
        const bool plain = lua_toboolean(pState, lua_upvalueindex(2)) && lua_toboolean(pState, 4);
        if (!plain && lua_isstring(pState, 1))
        {
            lua_tolstring(pState, 1, &subjectLength);
            int anchored = 0;
            int repeats = PatternRepeats(pPattern, length, &anchored);
            // The estimate is the subject's length plus one, to the power of the repeats, with one
            // more factor when the pattern is not anchored. For 3 repeats and an anchor, 463
            // characters give 464 * 464 * 464 = 99,897,344 and pass, while 464 characters give
            // 100,544,625 and are refused. The loop ends as soon as the limit is passed.
            double steps = 1.0;
            for (int i = 0; i < repeats + (anchored ? 0 : 1) && steps <= kMaxPatternSteps; ++i)
                steps *= (double)subjectLength + 1.0;
            if (steps > kMaxPatternSteps)
                return luaL_error(pState, "pattern too costly for a subject of %d characters", (int)subjectLength);
        }
    }
    const int count = lua_gettop(pState);
    lua_pushvalue(pState, lua_upvalueindex(1));
    lua_insert(pState, 1);
    lua_call(pState, count, LUA_MULTRET);
    return lua_gettop(pState);
}

// The matchers are replaced inside the string table itself, so calls such as s:find(...), which
// reach that table through the metatable of strings, are guarded too. Only find gets a true second
// upvalue: the fourth argument of gsub is a count and must not be read as the plain flag.
void GuardPatterns(lua_State* pState)
{
    PushGlobalRaw(pState, "string");
    if (lua_istable(pState, -1))
    {
        static const char* const kMatchers[] = {"find", "match", "gmatch", "gsub"};
        for (const char* pName : kMatchers)
        {
            lua_pushstring(pState, pName);
            lua_pushstring(pState, pName);
            lua_rawget(pState, -3);
            lua_pushboolean(pState, strcmp(pName, "find") == 0);   // takes a plain flag
            lua_pushcclosure(pState, GuardedPatternCall, 2);
            lua_rawset(pState, -3);
        }
    }
    lua_pop(pState, 1);
}

// setfenv on a C function would change the environment the host's own functions run in.
int SafeSetFenv(lua_State* pState)
{
    luaL_checktype(pState, 2, LUA_TTABLE);
    // The first half only finds out whether the target is a C function, given directly or found at
    // a stack level. Level 1, the default, is the function that called setfenv. Nothing is changed
    // until this test is done.
    int isC = 0;
    if (lua_isfunction(pState, 1))
    {
        isC = lua_iscfunction(pState, 1);
    }
    else
    {
        int level = luaL_optint(pState, 1, 1);
        if (level < 0)
            return luaL_argerror(pState, 1, "level must be non-negative");
        lua_Debug frame;
        // Level 0 means the running thread and names no function, so there is nothing to test and
        // it goes on to its own branch below.
        if (level > 0)
        {
            if (lua_getstack(pState, level, &frame) == 0)
                return luaL_argerror(pState, 1, "invalid level");
            lua_getinfo(pState, "f", &frame);
            isC = lua_iscfunction(pState, -1);
            lua_pop(pState, 1);
        }
    }
    if (isC)
        return luaL_error(pState, "'setfenv' cannot change the environment of a host function");
    if (lua_isnumber(pState, 1) && lua_tonumber(pState, 1) == 0)
    {
        // The thread's globals: as the base library does.
        lua_pushthread(pState);
        lua_insert(pState, -2);
        lua_setfenv(pState, -2);
        return 0;
    }
    if (lua_isnumber(pState, 1))
    {
        lua_Debug frame;
        lua_getstack(pState, (int)lua_tointeger(pState, 1), &frame);
        lua_getinfo(pState, "f", &frame);
    }
    else
    {
        lua_pushvalue(pState, 1);
    }
    lua_pushvalue(pState, 2);
    // lua_setfenv pops the table and leaves the function on top, which becomes the result, as with
    // the base library's setfenv.
    if (lua_setfenv(pState, -2) == 0)
        return luaL_error(pState, "'setfenv' cannot change environment of given object");
    return 1;
}

// Has to run after the libraries are opened, since it overwrites what they define, and before a
// script is run. Opening one of those libraries again later would bring its original functions
// back.
void CloseSandbox(lua_State* pState)
{
    GuardPatterns(pState);
    static const char* const kRemoved[] = {"dofile", "loadfile"};
    for (const char* pName : kRemoved)
    {
        lua_pushnil(pState);
        SetGlobalRaw(pState, pName);
    }
    lua_pushcfunction(pState, SafeLoadString);
    SetGlobalRaw(pState, "loadstring");
    lua_pushcfunction(pState, SafeLoad);
    SetGlobalRaw(pState, "load");
    lua_pushcfunction(pState, LogPrint);
    SetGlobalRaw(pState, "print");
    // The debug library keeps what reads without writing and exposes nothing the sandbox hides:
    // the interactive prompt would stop the frame loop; setlocal, setupvalue and setmetatable write
    // into frames, closures and types the host relies on (a C frame's slots among them);
    // getupvalue hands out the unguarded functions behind the guards; getregistry, getfenv and
    // setfenv reach the host's own tables; sethook and gethook would replace the instruction bound.
    PushGlobalRaw(pState, "debug");
    if (lua_istable(pState, -1))
    {
        static const char* const kUnsafe[] = {"debug",  "setlocal", "setupvalue", "getupvalue", "setmetatable",
                                               "getregistry", "getfenv", "setfenv", "sethook", "gethook"};
        for (const char* pName : kUnsafe)
        {
            lua_pushstring(pState, pName);
            lua_pushnil(pState);
            lua_rawset(pState, -3);
        }
    }
    lua_pop(pState, 1);
    lua_pushcfunction(pState, SafeSetFenv);
    SetGlobalRaw(pState, "setfenv");
    // A coroutine runs on a thread of its own, which must carry the instruction bound too.
    PushGlobalRaw(pState, "coroutine");
    if (lua_istable(pState, -1))
    {
        // Create and wrap are the two calls that make threads, so only they are replaced; the rest
        // of the table stays as the library made it.
        lua_pushstring(pState, "create");
        lua_pushcfunction(pState, &LuaVM::SandboxCoroutineCreate);
        lua_rawset(pState, -3);
        lua_pushstring(pState, "wrap");
        lua_pushcfunction(pState, &LuaVM::SandboxCoroutineWrap);
        lua_rawset(pState, -3);
    }
    lua_pop(pState, 1);
}

// Player interpreters are Lua objects run through this host.
LuaObject* PlayerCreate(AssetHandle* pHandle)
{
    // No object is made for a missing asset. Otherwise the caller owns the result and gives it
    // back through PlayerDelete.
    if (pHandle == nullptr)
        return nullptr;
    AllocationScope scope("Engine");
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new (std::nothrow) LuaObject(pHandle);
}
void PlayerDelete(LuaObject* pObject)
{
    delete pObject;
}
const char* PlayerGetName(LuaObject* pObject)
{
    return pObject->GetName();
}
void PlayerExecute(LuaContext* pContext, LuaObject* pObject, const char* pFunctionName)
{
    LuaVM* pVM = LuaVM::GetInstance();
    pVM->PushLuaContext(pContext);
    pVM->ExecuteLuaObject(pObject, pFunctionName, "");
    // Popped whether or not the push was accepted: the host counts refused pushes, and each of
    // them needs its own pop.
    pVM->PopLuaContext();
}
const PlayerScriptCalls kPlayerScriptCalls = {PlayerCreate, PlayerDelete, PlayerGetName, PlayerExecute};

// A name copied into a fixed field and cut; "_Chunk" and what follows becomes ".lua".
void CopyFilename(char* pOut, const char* pName)
{
    snprintf(pOut, LuaVM::FILENAME_SIZE, "%s", pName != nullptr ? pName : "");
    LuaVM::Debug_ParseLuaFilename(pOut, LuaVM::FILENAME_SIZE);
}
} // namespace

LuaVM* LuaVM::GetInstance()
{
    // Built on first use, so the constructor runs whenever the first caller arrives and cannot
    // count on Initialize or other start-up work.
    static LuaVM s_LuaVM;
    return &s_LuaVM;
}

namespace
{
// Called protected with (method name, object, arguments...): looks the method up inside the call, so
// that a failing lookup (a missing object, an __index function that raises) is the call's error, and
// Lua's own lookup walks the class chain in one step.
int ObjectCallTrampoline(lua_State* L)
{
    // The name in slot 1 is replaced by the method it names, and the object in slot 2 serves as
    // self. With two script arguments the stack goes from (name, object, a, b) to (method, object,
    // a, b), and the method is called with 4 - 1 = 3 arguments.
    lua_pushvalue(L, 1);
    lua_gettable(L, 2);
    lua_replace(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// Method names are a few letters: compared in place, without a library call.
inline bool SameText(const char* pA, const char* pB)
{
    for (; *pA == *pB; ++pA, ++pB)
        if (*pA == '\0')
            return true;
    return false;
}

// The two timers of a call. Their names are formatted only while the profiler runs: the timers record
// nothing otherwise, and formatting costs more than the call.
struct CallTimers
{
    // pB may be null when the formats take one name.
    __attribute__((noinline)) void Start(const char* pNestedFormat, const char* pStacklessFormat, const char* pA,
                                         const char* pB)
    {
        // A format with a single %s uses only pA; snprintf ignores the argument left over, which
        // is why pB may then be null.
        static char s_TimerName[512];
        snprintf(s_TimerName, sizeof(s_TimerName), pNestedFormat, pA, pB);
        m_Nested.emplace(s_TimerName);
        snprintf(s_TimerName, sizeof(s_TimerName), pStacklessFormat, pA, pB);
        m_Stackless.emplace(s_TimerName);
    }

    std::optional<ProfilerTimer_Scope>           m_Nested;
    std::optional<ProfilerTimer_Scope_Stackless> m_Stackless;
};

// Lua keeps LUA_MINSTACK free places above the base of the running C function (or of the state, between
// calls): a call that fits in them needs no check of its own.
inline bool HasRoom(lua_State* L, int top, int count)
{
    return top + count <= LUA_MINSTACK || lua_checkstack(L, count);
}

} // namespace

LuaVM::LuaVM()
    : m_pMainState(nullptr), m_pLuaState(nullptr), m_CallDepth(0), m_pCurrentFunctionName(nullptr),
      m_pHeap(nullptr), m_Initialized(0),
      m_NumLuaContexts(0), m_NumLuaObjects(0), m_RefusedContextPushes(0), m_RefusedObjectPushes(0), m_StepMode(StepMode_None), m_PreviousStackDepth(-1),
      m_HookSet(0), m_InstructionsUsed(0), m_InstructionBudget(0), m_LuaBytes(0), m_LuaByteLimit(0),
      m_pEditorChannel(nullptr), m_pDatabaseChannel(nullptr), m_HandlerRef(LUA_NOREF),
      m_IndexKeyRef(LUA_NOREF), m_ObjectCallRef(LUA_NOREF), m_Profiling(false), m_CacheGeneration(1),
      m_StateGeneration(1), m_pCallStack(&m_CallStack)
{
    // The host lasts the run, however late its first use (a level's load).
    ResidentScope resident;
    ClearKeyCache();
    m_Chunks.Init(128, -1, 1.0f);
    m_Breakpoints.Init(32, -1, 2147483647);
    m_CallStack.Init(kResidentCallStackFrames, -1, kResidentCallStackFrames);
}

LuaVM::~LuaVM()
{
    const char* pKey = nullptr;
    // The keys are copies made by AddChunkRef and belong to this object, so they are freed before
    // the table forgets them. Closing the main state also frees the call thread, which is one of
    // its objects.
    m_Chunks.EnumReset();
    while (m_Chunks.EnumNext(&pKey, nullptr))
        VXfree(const_cast<char*>(pKey));
    m_Chunks.Clear();
    if (m_pMainState != nullptr)
        lua_close(m_pMainState);
    m_pMainState = nullptr;
    m_pLuaState = nullptr;
}

// Lua asks for all its memory here: a null block means a new one, a new size of 0 frees, and the
// rest are resizes. m_LuaBytes follows the sizes. With a limit of 0x300000 = 3,145,728 and
// 3,145,000 bytes held, growing a block from 100 to 1000 bytes would make 3,145,900 and is
// refused; Lua turns the null into a memory error.
void* LuaVM::CustomAlloc(void* pUserData, void* pMemory, size_t oldSize, size_t newSize)
{
    LuaVM* pVM = static_cast<LuaVM*>(pUserData);
    const bool counting = pVM->m_Profiling;
    // The interpreter passes the old size of every block it holds (0 for none).
    if (pMemory == nullptr)
        oldSize = 0;
    if (newSize == 0)
    {
        if (pMemory != nullptr)
        {
            VXfree(pMemory);
            // The subtraction stops at zero: an unsigned count that wrapped round would be huge,
            // and every later growth would be refused.
            pVM->m_LuaBytes -= oldSize < pVM->m_LuaBytes ? oldSize : pVM->m_LuaBytes;
            if (counting && s_pFreeCount != nullptr)
                s_pFreeCount->IncrementValue();
        }
        return nullptr;
    }
    // A growth past the limit fails as the heap running out would: the script gets a memory
    // error, the game goes on. A shrink never fails.
    if (newSize > oldSize && pVM->m_LuaByteLimit != 0 && pVM->m_LuaBytes + (newSize - oldSize) > pVM->m_LuaByteLimit)
        return nullptr;
    if (counting)
    {
        ProfilerCounter* pCounter = pMemory != nullptr ? s_pReallocCount : s_pMallocCount;
        if (pCounter != nullptr)
            pCounter->IncrementValue();
    }
    // A heap that runs out first is refused the same way, quietly: the script's memory error is the
    // report, and no other heap takes the script's memory.
    AllocationScope scope(pVM->m_pHeap);
    // The count is changed only once the memory has been given, so after a refusal it still
    // matches the blocks Lua holds.
    void* pResult = MemoryManager::Instance()->TryRealloc(pMemory, (unsigned long)newSize, __FILE__, __LINE__);
    if (pResult != nullptr)
        pVM->m_LuaBytes = pVM->m_LuaBytes - oldSize + newSize;
    return pResult;
}

namespace
{
// Instructions between two looks at a call's budget.
const int kInstructionSlice = 1000;
}

// One hook function does two jobs: it counts instructions while there is a budget and watches
// lines while the debugger wants them. With neither, the hook is taken off and costs nothing. Lua
// keeps hooks per thread, so the thread to change is passed in.
void LuaVM::ApplyHooks(lua_State* pState, int count)
{
    int mask = (m_InstructionBudget > 0 ? LUA_MASKCOUNT : 0) | (m_HookSet ? LUA_MASKLINE : 0);
    lua_sethook(pState, mask != 0 ? &LuaVM::Debug_OnHook : nullptr, mask, count);
}

// ProtectedCall uses this for the outermost call only, so nested calls into Lua spend the same
// budget instead of getting a new one. The setting is read each time, and a change counts from the
// next outer call. Zero or less means no bound.
void LuaVM::StartCallBudget()
{
    m_InstructionsUsed = 0;
    m_InstructionBudget = (int)LuaVM_MaxInstructionsPerCall > 0 ? (int)LuaVM_MaxInstructionsPerCall : 0;
    ApplyHooks(m_pLuaState, kInstructionSlice);
}

void LuaVM::OnInstructionCount(lua_State* pState)
{
    // The hook's interval is what has just been run, and it is added to one total for the call
    // thread and its coroutines. With slices of 1000 and a bound of 20,000,000, the 20,000th look
    // lands exactly on the bound and passes; the next, at 20,001,000, raises the error.
    int count = lua_gethookcount(pState);
    m_InstructionsUsed += count;
    if (m_InstructionBudget <= 0 || m_InstructionsUsed <= m_InstructionBudget)
    {
        // A thread left on the one-instruction watch by an earlier call's end goes back to slices.
        if (count != kInstructionSlice)
            ApplyHooks(pState, kInstructionSlice);
        return;
    }
    // From here every instruction raises the error again, so a script that catches it with pcall
    // cannot go on for long.
    if (count != 1)
        ApplyHooks(pState, 1);
    lua_Debug frame;
    const char* pWhere = "?";
    int line = 0;
    if (lua_getstack(pState, 0, &frame) && lua_getinfo(pState, "Sl", &frame))
    {
        pWhere = frame.short_src;
        line = frame.currentline;
    }
    lua_pushfstring(pState, "%s:%d: script stopped: more than %d instructions in one call", pWhere, line,
                    (int)m_InstructionBudget);
    // Jumps to the nearest protected call and does not return.
    lua_error(pState);
}

namespace
{
// Does the work of the function that coroutine.wrap returns: the thread is upvalue 1, the
// arguments are moved over to it, and what it yields or returns is moved back. An error in the
// thread is raised again in the caller.
int ResumeWrappedCoroutine(lua_State* pState)
{
    lua_State* pThread = lua_tothread(pState, lua_upvalueindex(1));
    const int  count = lua_gettop(pState);
    // A thread that has not started still holds its function, and one that yielded has the status
    // LUA_YIELD. Status 0 with an empty stack therefore means that it has run to its end.
    if (pThread == nullptr || (lua_status(pThread) == 0 && lua_gettop(pThread) == 0))
        return luaL_error(pState, "cannot resume dead coroutine");
    if (!lua_checkstack(pThread, count))
        return luaL_error(pState, "too many arguments to resume");
    lua_xmove(pState, pThread, count);
    int status = lua_resume(pThread, count);
    if (status == 0 || status == LUA_YIELD)
    {
        int results = lua_gettop(pThread);
        if (!lua_checkstack(pState, results))
            return luaL_error(pState, "too many results to resume");
        lua_xmove(pThread, pState, results);
        return results;
    }
    lua_xmove(pThread, pState, 1);
    // Text and numbers get the caller's position put in front; tables and other error values are
    // passed on unchanged.
    if (lua_isstring(pState, -1))
    {
        luaL_where(pState, 1);
        lua_insert(pState, -2);
        lua_concat(pState, 2);
    }
    return lua_error(pState);
}
} // namespace

int LuaVM::SandboxCoroutineCreate(lua_State* pState)
{
    luaL_argcheck(pState, lua_isfunction(pState, 1) && !lua_iscfunction(pState, 1), 1, "Lua function expected");
    // The thread stays on the script's stack as the result, which also keeps it from being
    // collected while the function is moved into it. Its instructions are added to the same total
    // as those of the call that made it.
    lua_State* pThread = lua_newthread(pState);
    lua_pushvalue(pState, 1);
    lua_xmove(pState, pThread, 1);
    GetInstance()->ApplyHooks(pThread, kInstructionSlice);
    return 1;
}

int LuaVM::SandboxCoroutineWrap(lua_State* pState)
{
    // The new thread is left on top and the closure takes it as its upvalue; that reference keeps
    // the thread alive as long as the closure is.
    SandboxCoroutineCreate(pState);
    lua_pushcclosure(pState, ResumeWrappedCoroutine, 1);
    return 1;
}

// Opens the interpreter in a fixed order. The heap and the limit come first because the allocator
// reads both, then the state, the libraries, the sandbox, and last the references that calls use.
// When Lua gives no state, m_pLuaState stays null, which is what the other methods test.
void LuaVM::CreateState()
{
    m_pHeap = MemoryManager::Instance()->GetHeap("Lua");
    // Never the heap of whatever package happens to load the first script.
    if (m_pHeap == nullptr)
        m_pHeap = MemoryManager::Instance()->GetHeap("Engine");
    if (m_pHeap == nullptr)
        m_pHeap = MemoryManager::Instance()->GetCurrentHeap();
    AllocationScope scope(m_pHeap);
    m_LuaBytes = 0;
    // A heap of 2 MiB, for example, cuts a setting of 3 MiB to three quarters of the heap, 1.5
    // MiB, logged below as 1536 KiB. A host heap, or no heap, counts as size 0 and leaves the
    // setting as it is.
    size_t limit = (int)LuaVM_MemoryLimit > 0 ? (size_t)(int)LuaVM_MemoryLimit : 0;
    // Never so close to the heap's size that the heap runs out first.
    size_t heapSize = m_pHeap != nullptr && !m_pHeap->IsHost() ? (size_t)m_pHeap->GetRangeSize() : 0;
    if (heapSize != 0 && (limit == 0 || limit > heapSize / 4 * 3))
        limit = heapSize / 4 * 3;
    m_LuaByteLimit = limit;
    StatusPrintf(SU_Engine, SI_Info, "LuaVM: each call from the engine runs on at most %d instructions; scripts hold at most %u KiB\n",
                 (int)LuaVM_MaxInstructionsPerCall, (unsigned)(limit / 1024));
    lua_State* L = lua_newstate(&LuaVM::CustomAlloc, this);
    VX_ASSERT(L != nullptr, "Lua State failed to initialize.");
    if (L == nullptr)
        return;
    m_pMainState = L;
    // Remembered so that Initialize can tell whether extensions were added to the module after
    // this state opened it.
    m_OpenedExtensions = Engine_GetNumExtensions();
    // The base, string, math and debug libraries only: scripts reach no files, processes or modules.
    static const lua_CFunction s_Libraries[] = {luaopen_base, luaopen_math, luaopen_string, luaopen_debug,
                                                luaopen_Engine};
    for (lua_CFunction open : s_Libraries)
    {
        // Each opener is called as a C function through Lua, with one argument, because a library
        // needs a function environment to register itself in; no results are kept.
        lua_pushcfunction(L, open);
        lua_pushstring(L, "");
        lua_call(L, 1, 0);
    }
    CloseSandbox(L);
    lua_settop(L, 0);

    lua_pushstring(L, QM_BUILD_CONFIG);
    SetGlobalRaw(L, "DEFINE_BuildConfig");
    lua_pushstring(L, "WII");
    SetGlobalRaw(L, "DEFINE_PlatformType");
    // One closure for every call, so that a call makes no garbage of its own.
    lua_pushcfunction(L, &LuaVM::Debug_OnPcallError);
    m_HandlerRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushliteral(L, "__index");
    m_IndexKeyRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushcfunction(L, &ObjectCallTrampoline);
    m_ObjectCallRef = luaL_ref(L, LUA_REGISTRYINDEX);
    // Kept on the main thread's stack, where no script reaches it: a script could clear a registry
    // entry, and a collected call thread would leave the host calling freed memory.
    m_pLuaState = lua_newthread(L);
    // The error handler is parked in slot 1 of the call thread, so PrepareHandler can answer 1 for
    // an outer call without pushing anything.
    lua_rawgeti(m_pLuaState, LUA_REGISTRYINDEX, m_HandlerRef);
    m_CallDepth = 0;
    ClearKeyCache();
    // No reference made earlier is valid in this state. ReleaseCallCache compares with
    // m_StateGeneration, so that it does not free an old number which the new registry may have
    // given to something else.
    m_StateGeneration = ++m_CacheGeneration;
    lua_gc(L, LUA_GCSTOP, 0);
    m_pCurrentFunctionName = nullptr;
    m_StepMode = StepMode_None;
    m_PreviousStackDepth = -1;
    m_HookSet = 0;
}

void LuaVM::CloseState()
{
    // The call thread belongs to the main state, so one close ends both, and both pointers must be
    // cleared. The raised generation then makes method caches miss until they are filled from a
    // new state.
    if (m_pMainState != nullptr)
    {
        AllocationScope scope(m_pHeap);
        lua_close(m_pMainState);
    }
    m_pMainState = nullptr;
    m_pLuaState = nullptr;
    m_CallDepth = 0;
    m_HookSet = 0;
    ClearKeyCache();
    ++m_CacheGeneration;
}

// The references are dropped without luaL_unref, since this is used when the registry that held
// them is gone or has just been made.
void LuaVM::ClearKeyCache()
{
    for (KeyCacheEntry& entry : m_KeyCache)
    {
        entry.m_pSource = nullptr;
        entry.m_Ref = LUA_NOREF;
        entry.m_Text[0] = '\0';
    }
}

// Pushes a name as a Lua string, and takes it from the registry when the same address was used
// before, so that Lua need not look the text up again. The text is compared as well, because a
// buffer at one address may hold another name later. Each path pushes exactly one value.
void LuaVM::PushKey(const char* pName)
{
    lua_State*     L = m_pLuaState;
    uintptr_t      bits = reinterpret_cast<uintptr_t>(pName);
    KeyCacheEntry& entry = m_KeyCache[(bits ^ (bits >> 8) ^ (bits >> 16)) % KEY_CACHE_SIZE];
    if (entry.m_pSource == pName && strcmp(entry.m_Text, pName) == 0)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, entry.m_Ref);
        return;
    }
    size_t length = strlen(pName);
    lua_pushlstring(L, pName, length);
    // A name too long for the slot's copy is pushed but not remembered, and the slot keeps what it
    // had.
    if (length >= KEY_TEXT_SIZE)
        return;
    if (entry.m_Ref == LUA_NOREF)
    {
        lua_pushvalue(L, -1);
        entry.m_Ref = luaL_ref(L, LUA_REGISTRYINDEX);
        if (entry.m_Ref == LUA_REFNIL || entry.m_Ref == LUA_NOREF)
        {
            entry.m_Ref = LUA_NOREF;
            return;
        }
    }
    else
    {
        // The slot's reference is kept and pointed at the new text: no table churn on a miss.
        lua_pushvalue(L, -1);
        lua_rawseti(L, LUA_REGISTRYINDEX, entry.m_Ref);
    }
    entry.m_pSource = pName;
    memcpy(entry.m_Text, pName, length + 1);
}

// Looks a field up as Lua's own indexing would, following __index through at most 16 tables, and
// pushes exactly one value: the field, or nil when nothing is found. A chain of plain tables is
// walked without running any script code.
void LuaVM::PushMethod(int selfIndex, const char* pName)
{
    lua_State* L = m_pLuaState;
    // An index counted from the top would shift with the next push, so it is made absolute: with 5
    // values on the stack, -1 becomes 5 - 1 + 1 = 5. LUA_REGISTRYINDEX and the values below it are
    // pseudo-indices and must not be changed.
    if (selfIndex < 0 && selfIndex > LUA_REGISTRYINDEX)
        selfIndex = lua_gettop(L) + selfIndex + 1;
    PushKey(pName);
    const int key = lua_gettop(L);
    lua_pushvalue(L, selfIndex); // key t
    for (int depth = 0; depth < 16 && lua_type(L, -1) == LUA_TTABLE; ++depth)
    {
        lua_pushvalue(L, key);
        lua_rawget(L, -2); // key t v
        if (lua_type(L, -1) != LUA_TNIL)
        {
            lua_replace(L, key);
            lua_settop(L, key);
            return;
        }
        lua_pop(L, 1);
        if (!lua_getmetatable(L, -1))
            break;
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_IndexKeyRef);
        lua_rawget(L, -2); // key t mt index
        // An __index function is script code and may raise an error, so it runs protected, with 0
        // meaning no error handler. A failure counts as a missing field.
        if (lua_type(L, -1) == LUA_TFUNCTION)
        {
            lua_replace(L, -2); // key t index
            lua_insert(L, -2);  // key index t
            lua_pushvalue(L, key);
            if (ProtectedCall(2, 1, 0) != 0)
            {
                lua_pop(L, 1);
                lua_pushnil(L);
            }
            lua_replace(L, key);
            return;
        }
        // The __index value takes the table's place and is searched in the next round. If it is
        // nil or anything else but a table, the loop ends and the result is nil.
        lua_replace(L, -3); // key index mt
        lua_pop(L, 1);      // key index
    }
    lua_settop(L, key);
    lua_pushnil(L);
    lua_replace(L, key);
}

// Like PushMethod, but it never runs script code. Where the chain leaves plain tables it puts the
// stack back and returns false, and the caller has to use the ordinary lookup. True means that one
// value was pushed, which may be nil when no table on the chain has the name.
bool LuaVM::PushTableField(int selfIndex, const char* pName)
{
    lua_State* L = m_pLuaState;
    if (selfIndex < 0 && selfIndex > LUA_REGISTRYINDEX)
        selfIndex = lua_gettop(L) + selfIndex + 1;
    const int top = lua_gettop(L);
    PushKey(pName);
    const int key = top + 1;
    lua_pushvalue(L, selfIndex); // key t
    for (int depth = 0; depth < 16; ++depth)
    {
        if (lua_type(L, -1) != LUA_TTABLE)
        {
            // Indexing anything else goes through its metatable: not a plain table's field.
            lua_settop(L, top);
            return false;
        }
        lua_pushvalue(L, key);
        lua_rawget(L, -2); // key t v
        if (lua_type(L, -1) != LUA_TNIL)
            break;
        lua_pop(L, 1);
        if (!lua_getmetatable(L, -1))
        {
            lua_pushnil(L); // key t nil
            break;
        }
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_IndexKeyRef);
        lua_rawget(L, -2); // key t mt index
        // Without __index the chain ends here. These steps leave (key, nil, nil), the same shape
        // as (key, table, value) when the field is found, so the code after the loop serves both.
        if (lua_type(L, -1) == LUA_TNIL)
        {
            lua_replace(L, -3); // key nil mt
            lua_pop(L, 1);      // key nil
            lua_pushnil(L);
            break;
        }
        lua_replace(L, -3); // key index mt
        lua_pop(L, 1);      // key index
        // Sixteen tables have been searched and the chain still goes on, so the answer is not
        // known; false sends the caller to the lookup by name.
        if (depth == 15)
        {
            lua_settop(L, top);
            return false;
        }
    }
    // key t v
    lua_replace(L, key);
    lua_settop(L, key);
    return true;
}

// Writes the empty form and frees nothing, so it can also be used on memory not yet set up, as in
// LuaObject's constructor. A cache that holds references goes through ReleaseCallCache instead.
void LuaVM::ResetCallCache(LuaObject::CallCache* pCache)
{
    pCache->m_Generation = 0;
    pCache->m_SelfRef = LUA_NOREF;
    pCache->m_NextMethod = 0;
    for (LuaObject::CallCache::Method& method : pCache->m_Methods)
    {
        method.m_pSource = nullptr;
        method.m_Constant = 0;
        method.m_Ref = LUA_NOREF;
        method.m_Name[0] = '\0';
    }
}

void LuaVM::ReleaseCallCache(LuaObject::CallCache* pCache)
{
    // References made in an earlier state died with it.
    if (m_pLuaState != nullptr && pCache->m_Generation >= m_StateGeneration)
    {
        // A cache filled before this state was opened has a lower generation and does not get
        // here; neither does an empty one, whose generation is 0.
        if (pCache->m_SelfRef != LUA_NOREF)
            luaL_unref(m_pLuaState, LUA_REGISTRYINDEX, pCache->m_SelfRef);
        for (LuaObject::CallCache::Method& method : pCache->m_Methods)
            if (method.m_Ref != LUA_NOREF)
                luaL_unref(m_pLuaState, LUA_REGISTRYINDEX, method.m_Ref);
    }
    ResetCallCache(pCache);
}

void LuaVM::ReleaseCallCache(LuaObject* pObject)
{
    LuaVMLock::Scope lock(m_Lock);
    if (pObject != nullptr)
        ReleaseCallCache(&pObject->GetCallCache());
}

// On success the method and then self are on the stack, ready for the arguments; on failure
// nothing has been pushed. One generation number serves all objects, so code that may redefine a
// class only has to raise m_CacheGeneration and need not find the objects concerned.
inline bool LuaVM::PushCachedMethod(LuaObject* pObject, const char* pFunction)
{
    typedef LuaObject::CallCache Cache;
    Cache& cache = pObject->GetCallCache();
    if (cache.m_Generation == m_CacheGeneration)
    {
        for (const Cache::Method& method : cache.m_Methods)
        {
            // For a name in the program's read-only image the address decides alone. Other
            // pointers have their text compared, as the memory behind them may have been written
            // again.
            if (method.m_pSource == pFunction && (method.m_Constant || SameText(method.m_Name, pFunction)))
            {
                lua_rawgeti(m_pLuaState, LUA_REGISTRYINDEX, method.m_Ref);
                lua_rawgeti(m_pLuaState, LUA_REGISTRYINDEX, cache.m_SelfRef);
                return true;
            }
        }
    }
    return CacheMethod(pObject, pFunction);
}

// Fills one slot for a method that is not cached yet. When it answers false the stack is as it
// was, and ObjectCall goes on by name.
bool LuaVM::CacheMethod(LuaObject* pObject, const char* pFunction)
{
    typedef LuaObject::CallCache Cache;
    lua_State* L = m_pLuaState;
    Cache&     cache = pObject->GetCallCache();
    // The first miss after a change empties the whole cache, self included, so references from two
    // generations are not mixed.
    if (cache.m_Generation != m_CacheGeneration)
    {
        ReleaseCallCache(&cache);
        cache.m_Generation = m_CacheGeneration;
    }

    // The name must fit with its terminator, so with METHOD_NAME_SIZE at 32 the longest one kept
    // has 31 characters.
    const size_t length = strlen(pFunction);
    if (length >= (size_t)Cache::METHOD_NAME_SIZE)
        return false;
    if (cache.m_SelfRef == LUA_NOREF)
    {
        PushKey(pObject->GetName());
        lua_rawget(L, LUA_GLOBALSINDEX);
        if (lua_type(L, -1) != LUA_TTABLE)
        {
            lua_pop(L, 1);
            return false;
        }
        cache.m_SelfRef = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, cache.m_SelfRef); // self
    if (!PushTableField(-1, pFunction))
    {
        lua_pop(L, 1);
        return false;
    }
    // Only a function is kept: anything else fails (or calls) by name, with the usual report.
    if (lua_type(L, -1) != LUA_TFUNCTION)
    {
        lua_pop(L, 2);
        return false;
    }
    // The slots are filled in turn, 0, 1, 2, 3 and then 0 again, so a fifth method pushes out the
    // one stored first.
    Cache::Method& method = cache.m_Methods[cache.m_NextMethod];
    cache.m_NextMethod = (cache.m_NextMethod + 1) % Cache::NUM_METHODS;
    if (method.m_Ref != LUA_NOREF)
        luaL_unref(L, LUA_REGISTRYINDEX, method.m_Ref);
    lua_pushvalue(L, -1);
    method.m_Ref = luaL_ref(L, LUA_REGISTRYINDEX);
    method.m_pSource = pFunction;
    // Names are nearly always literals: their text need not be compared on every call.
    method.m_Constant = HostIsReadOnlyImage(pFunction);
    memcpy(method.m_Name, pFunction, length + 1);
    lua_insert(L, -2); // method self
    return true;
}

void LuaVM::ForgetCallCaches()
{
    LuaVMLock::Scope lock(m_Lock);
    // Nothing is freed here: each object lets go of its old references at its next miss, or when
    // it is destroyed.
    ++m_CacheGeneration;
}

void LuaVM::Initialize()
{
    // A state a lone script load opened before the game added its classes to the module lacks them:
    // the start gets a fresh one, as after an end.
    if (m_pLuaState != nullptr && m_OpenedExtensions != Engine_GetNumExtensions())
        UnInitialize();
    LuaVMLock::Scope lock(m_Lock);
    // A second start does nothing, which keeps the event handlers below from being added twice.
    if (m_Initialized)
        return;
    // A state that LoadChunk opened earlier is kept along with its chunks; one is made here only
    // when there is none.
    if (m_pLuaState == nullptr)
        CreateState();
    // A copy, renewed at each GarbageCollect, so the test made on every call and allocation is a
    // plain member read.
    m_Profiling = g_Profiler_Enabled;
    AllocationScope scope(m_pHeap);

    EventSystem::Channel* pChannel = EventSystem::Instance()->RegisterChannel("Script", nullptr);
    if (pChannel != nullptr)
        pChannel->RegisterEvent<>("Test");

    m_StepMode = StepMode_None;
    m_PreviousStackDepth = -1;
    m_RefusedContextPushes = 0;
    m_RefusedObjectPushes = 0;

    s_pCompletedCollections = ProfilerCounter_Scope("LuaVM\\CompletedCollections").GetCounter();
    s_pMallocCount = ProfilerCounter_Scope("LuaVM\\MallocCount").GetCounter();
    s_pReallocCount = ProfilerCounter_Scope("LuaVM\\ReallocCount").GetCounter();
    s_pFreeCount = ProfilerCounter_Scope("LuaVM\\FreeCount").GetCounter();
    ProfilerCounter* const counters[] = {s_pCompletedCollections, s_pMallocCount, s_pReallocCount, s_pFreeCount};
    for (ProfilerCounter* pCounter : counters)
    {
        if (pCounter == nullptr)
            continue;
        pCounter->SetDefaultValue(0);
        // The three memory counters begin again each frame, while the completed collections go on
        // adding up.
        pCounter->SetFrameReset(pCounter != s_pCompletedCollections);
    }

    // The channel is remembered because the database may be gone or replaced at the end;
    // UnInitialize removes the handler only from the channel that was given it.
    m_pDatabaseChannel = nullptr;
    if (Database* pDatabase = Core::GetDatabase())
        if (pDatabase->GetChannel() != nullptr)
        {
            pDatabase->GetChannel()->AddHandler("AssetReloaded", this, &LuaVM::OnAssetReloaded);
            m_pDatabaseChannel = pDatabase->GetChannel();
        }
    AddEditorHandlers();
    Player::SetScriptCalls(&kPlayerScriptCalls);
    m_Initialized = 1;
}

// Also serves a host that was never initialized, as after a lone LoadChunk: the state and the
// chunks are dropped in either case, but the editor and database handlers and the "Script" channel
// only when m_Initialized is set.
void LuaVM::UnInitialize()
{
    LuaVMLock::Scope lock(m_Lock);
    AllocationScope scope(m_pHeap);
    if (m_Initialized)
    {
        // The database may have gone (and taken its handlers) first.
        Database* pDatabase = Core::GetDatabase();
        if (pDatabase != nullptr && pDatabase->GetChannel() != nullptr && pDatabase->GetChannel() == m_pDatabaseChannel)
            pDatabase->GetChannel()->RemoveHandler("AssetReloaded", this, &LuaVM::OnAssetReloaded);
        m_pDatabaseChannel = nullptr;
        RemoveEditorHandlers();
    }
    m_Breakpoints.Clear();
    m_CallStack.Clear();
    // m_pCallStack may point at this list, so it is turned back to the resident one as soon as the
    // deep one is released.
    m_DeepCallStack.UnInit();
    m_pCallStack = &m_CallStack;
    CloseState();

    const char* pKey = nullptr;
    ChunkData   data;
    m_Chunks.EnumReset();
    while (m_Chunks.EnumNext(&pKey, &data))
    {
        if (data.m_pLuaEventHandlers != nullptr)
        {
            for (int i = 0; i < data.m_pLuaEventHandlers->GetSize(); ++i)
            {
                LuaEventHandler* pHandler = data.m_pLuaEventHandlers->Get(i);
                // Done before the event removes the handler: a handler deleted with its owner link
                // still set would take itself out of the list being walked.
                pHandler->SetOwnerList(nullptr);
                EventSystem::BaseChannel* pChannel =
                    pHandler->GetChannelName() != nullptr ? EventSystem::Instance()->FindChannel(pHandler->GetChannelName())
                                                          : nullptr;
                EventSystem::Event* pEvent = pChannel != nullptr ? pChannel->GetEvent(pHandler->GetEventName(), 1) : nullptr;
                if (pEvent != nullptr)
                    pEvent->RemoveHandler(*pHandler, pHandler->GetEventName());
            }
            delete data.m_pLuaEventHandlers;
        }
        VXfree(const_cast<char*>(pKey));
    }
    m_Chunks.Clear();
    m_NumLuaContexts = 0;
    m_NumLuaObjects = 0;
    m_RefusedContextPushes = 0;
    m_RefusedObjectPushes = 0;

    if (m_Initialized)
    {
        EventSystem::BaseChannel* pChannel = EventSystem::Instance()->FindChannel("Script");
        if (pChannel != nullptr)
            EventSystem::Instance()->UnregisterChannel(pChannel);
    }
    m_Initialized = 0;
}

void LuaVM::AddEditorHandlers()
{
    EventSystem::Channel* pChannel = RealtimePreview::Instance()->GetChannel();
    if (pChannel == nullptr)
        return;
    // Each name added here is removed in RemoveEditorHandlers with the same method; an event added
    // to one must be added to the other, or the channel would go on calling this object after the
    // end.
    pChannel->AddHandler("Lua_UpdateBreakpoint", this, &LuaVM::OnEditorUpdateBreakpoint);
    pChannel->AddHandler("Lua_Continue", this, &LuaVM::OnEditorContinue);
    pChannel->AddHandler("Lua_StepOver", this, &LuaVM::OnEditorStepOver);
    pChannel->AddHandler("Lua_StepInto", this, &LuaVM::OnEditorStepInto);
    pChannel->AddHandler("Lua_StepOut", this, &LuaVM::OnEditorStepOut);
    m_pEditorChannel = pChannel;
}

void LuaVM::RemoveEditorHandlers()
{
    EventSystem::Channel* pChannel = RealtimePreview::Instance()->GetChannel();
    // The link may have gone (and taken its handlers) first.
    if (pChannel != nullptr && pChannel == m_pEditorChannel)
    {
        pChannel->RemoveHandler("Lua_UpdateBreakpoint", this, &LuaVM::OnEditorUpdateBreakpoint);
        pChannel->RemoveHandler("Lua_Continue", this, &LuaVM::OnEditorContinue);
        pChannel->RemoveHandler("Lua_StepOver", this, &LuaVM::OnEditorStepOver);
        pChannel->RemoveHandler("Lua_StepInto", this, &LuaVM::OnEditorStepInto);
        pChannel->RemoveHandler("Lua_StepOut", this, &LuaVM::OnEditorStepOut);
    }
    m_pEditorChannel = nullptr;
}

void LuaVM::OnEditorUpdateBreakpoint(NetworkMessage* pMessage)
{
    char file[260];
    int  line = 0;
    int  enabled = 0;
    if (pMessage == nullptr || !pMessage->GetString(file, sizeof(file)))
        return;
    // The fields follow the sender's order: file, line, enabled flag. A message that ends too
    // early shows as an overrun and changes nothing.
    pMessage->Get(&line, 1);
    pMessage->Get(&enabled, 1);
    if (pMessage->HasOverrun())
        return;
    Debug_UpdateBreakpoint(file, line, enabled != 0);
}

void LuaVM::OnEditorContinue(NetworkMessage*)
{
    Debug_Continue();
}
void LuaVM::OnEditorStepOver(NetworkMessage*)
{
    Debug_StepOver();
}
void LuaVM::OnEditorStepInto(NetworkMessage*)
{
    Debug_StepInto();
}
void LuaVM::OnEditorStepOut(NetworkMessage*)
{
    Debug_StepOut();
}

// Null brings back the editor's link. The struct is not copied, so it has to live for as long as
// it is set.
void LuaVM::SetDebuggerLink(const LuaDebuggerLink* pLink)
{
    s_pLink = pLink != nullptr ? pLink : &kEditorLink;
}

void LuaVM::GarbageCollect()
{
    LuaVMLock::Scope lock(m_Lock);
    if (m_pLuaState == nullptr)
        return;
    m_Profiling = g_Profiler_Enabled;
    AllocationScope scope(m_pHeap);
    if (LuaVM_RequestFullCollection)
    {
        LuaVM_RequestFullCollection = false;
        lua_gc(m_pMainState, LUA_GCCOLLECT, 0);
        if (m_Profiling && s_pCompletedCollections != nullptr)
            s_pCompletedCollections->IncrementValue();
        return;
    }
    const int steps = LuaVM_StepCount;
    const int size = LuaVM_StepSize;
    for (int i = 0; i < steps; ++i)
    {
        // An answer of 1 means that this step finished a collection cycle. Further steps would
        // only begin the next one, so the loop ends.
        if (lua_gc(m_pMainState, LUA_GCSTEP, size) == 1)
        {
            if (m_Profiling && s_pCompletedCollections != nullptr)
                s_pCompletedCollections->IncrementValue();
            break;
        }
    }
}

// Sets the flag that the registry setting also uses and has GarbageCollect honour it at once. When
// no state is open, the flag stays set for a later call.
void LuaVM::ForceFullGarbageCollect()
{
    LuaVM_RequestFullCollection = true;
    GarbageCollect();
}

// An asset named Door gives "Door_Chunk", which Debug_ParseLuaFilename turns into "Door.lua" for
// messages. A name too long for the buffer is cut.
void LuaVM::FormatChunkName(char* pOut, int outSize, const char* pAssetName)
{
    snprintf(pOut, (size_t)outSize, "%s_Chunk", pAssetName);
}

// Counts the users of a script by its asset name: LoadChunk adds one and so does each LuaObject,
// so a script loaded once with two objects stands at 3. The first reference makes the record,
// under a copy of the name that the table's owner must free.
void LuaVM::AddChunkRef(AssetHandle* pLuaAssetHandle)
{
    LuaVMLock::Scope lock(m_Lock);
    const char* pName = pLuaAssetHandle->GetName();
    ChunkData*  pData = nullptr;
    if (!m_Chunks.GetAsPointer(pName, &pData))
    {
        AllocationScope scope(m_pHeap);
        size_t          length = strlen(pName) + 1;
        VXSetMemoryInfo(__FILE__, __LINE__);
        char* pKey = static_cast<char*>(VXmalloc((unsigned long)length, __FILE__, __LINE__));
        if (pKey == nullptr)
            return;
        memcpy(pKey, pName, length);
        ChunkData record = {nullptr, nullptr, 0};
        m_Chunks.Add(pKey, record);
        // Looked up again because `record` is a local; the count below has to be raised in the
        // table's own entry.
        if (!m_Chunks.GetAsPointer(pName, &pData))
            return;
    }
    pData->m_pLuaAssetHandle = pLuaAssetHandle;
    ++pData->m_RefCount;
}

void LuaVM::RemoveChunkRef(AssetHandle* pLuaAssetHandle)
{
    LuaVMLock::Scope lock(m_Lock);
    const char* pName = pLuaAssetHandle->GetName();
    ChunkData*  pData = nullptr;
    if (!m_Chunks.GetAsPointer(pName, &pData))
        return;
    VX_ASSERT(pData->m_RefCount > 0, "RefCount is already zero!\nAttempting to Remove Chunck Ref for: %s", pName);
    // Only the last user takes the script down: its chunk global is set to nil, which leaves the
    // function to the collector, and then the record and its key are freed.
    if (--pData->m_RefCount > 0)
        return;
    if (m_pLuaState != nullptr)
    {
        char chunkName[CHUNK_NAME_SIZE];
        FormatChunkName(chunkName, sizeof(chunkName), pName);
        lua_pushnil(m_pLuaState);
        SetGlobalRaw(m_pLuaState, chunkName);
    }
    const char* pKey = nullptr;
    ChunkData   record;
    if (m_Chunks.Remove(pName, &pKey, &record))
    {
        if (record.m_pLuaEventHandlers != nullptr)
        {
            VX_ASSERT(record.m_pLuaEventHandlers->GetSize() == 0, "LuaEventHandlers have not been unregistered");
            // Handlers still listed lose their link to the list before it is deleted, so that
            // their destructors do not reach into freed memory.
            for (int i = 0; i < record.m_pLuaEventHandlers->GetSize(); ++i)
                record.m_pLuaEventHandlers->Get(i)->SetOwnerList(nullptr);
            delete record.m_pLuaEventHandlers;
        }
        VXfree(const_cast<char*>(pKey));
    }
}

// Compiles the script and stores the result as a global without running it, which is left to
// ExecuteLuaAsset. The interpreter is opened here when there is none, so scripts may be loaded
// before Initialize. Each success adds a chunk reference for UnloadChunk to take back.
bool LuaVM::LoadChunk(AssetHandle* pLuaAssetHandle, const char* pData, int size)
{
    LuaVMLock::Scope lock(m_Lock);
    const char* pName = pLuaAssetHandle->GetName();
    if (pName[0] == '\0')
    {
        StatusPrintf(SU_Engine, SI_Error, "LuaVM::LoadChunk('') - Unable to load a chunk with no name.\n");
        return false;
    }
    if (m_pLuaState == nullptr)
        CreateState();
    // Size 0 is accepted even with null data and compiles as an empty script; a negative size, or
    // null with a size, is refused.
    if (m_pLuaState == nullptr || size < 0 || (pData == nullptr && size > 0))
        return false;
    AllocationScope scope(m_pHeap);

    char chunkName[CHUNK_NAME_SIZE];
    FormatChunkName(chunkName, sizeof(chunkName), pName);
    char fileName[CHUNK_NAME_SIZE];
    snprintf(fileName, sizeof(fileName), "%s.lua", pName);
    if (size >= 1 && pData[0] == LUA_SIGNATURE[0])
    {
        Debug_SendError(fileName, 1, "precompiled chunks are not accepted");
        VX_ASSERT(FALSE, "Lua Unknown Error in '%s.lua':\n%s", pName,
                  "precompiled chunks are not accepted; ship the script's source");
        return false;
    }

    int top = lua_gettop(m_pLuaState);
    int status = luaL_loadbuffer(m_pLuaState, size > 0 ? pData : "", (size_t)size, chunkName);
    if (status != 0)
    {
        // The text belongs to the Lua stack and is good only until lua_settop below, so it is sent
        // and reported before that.
        const char* pError = ErrorText(m_pLuaState);
        Debug_SendError(fileName, 1, pError);
        if (status == LUA_ERRSYNTAX)
            VX_ASSERT(FALSE, "Lua Syntax Error in '%s.lua':\n%s", pName, pError);
        else if (status == LUA_ERRMEM)
            VX_ASSERT(FALSE, "Lua Memory Allocation Error in '%s.lua':\n%s", pName, pError);
        else
            VX_ASSERT(FALSE, "Lua Unknown Error in '%s.lua':\n%s", pName, pError);
        lua_settop(m_pLuaState, top);
        return false;
    }
    SetGlobalRaw(m_pLuaState, chunkName);
    AddChunkRef(pLuaAssetHandle);
    return true;
}

bool LuaVM::UnloadChunk(AssetHandle* pLuaAssetHandle)
{
    LuaVMLock::Scope lock(m_Lock);
    RemoveChunkRef(pLuaAssetHandle);
    return true;
}

int LuaVM::GetChunkRefCount(const AssetHandle* pLuaAssetHandle)
{
    LuaVMLock::Scope lock(m_Lock);
    ChunkData* pData = nullptr;
    return m_Chunks.GetAsPointer(pLuaAssetHandle->GetName(), &pData) ? pData->m_RefCount : 0;
}

int LuaVM::GetNumEventHandlers(const char* pAssetName)
{
    LuaVMLock::Scope lock(m_Lock);
    ChunkData* pData = nullptr;
    if (!m_Chunks.GetAsPointer(pAssetName, &pData) || pData->m_pLuaEventHandlers == nullptr)
        return 0;
    return pData->m_pLuaEventHandlers->GetSize();
}

int LuaVM::HasEventHandlerList(const char* pAssetName)
{
    LuaVMLock::Scope lock(m_Lock);
    ChunkData* pData = nullptr;
    return m_Chunks.GetAsPointer(pAssetName, &pData) && pData->m_pLuaEventHandlers != nullptr ? 1 : 0;
}

int LuaVM::IsChunkGlobal(const char* pGlobalName)
{
    LuaVMLock::Scope lock(m_Lock);
    if (m_pLuaState == nullptr)
        return 0;
    PushGlobalRaw(m_pLuaState, pGlobalName);
    int isChunk = lua_isfunction(m_pLuaState, -1) ? 1 : 0;
    lua_pop(m_pLuaState, 1);
    return isChunk;
}

int LuaVM::IsClassDefined(const char* pClassName)
{
    LuaVMLock::Scope lock(m_Lock);
    if (m_pLuaState == nullptr || pClassName == nullptr)
        return 0;
    // A class counts as defined when its global is a table. LuaObject asks this to tell a script
    // that did not load from a constructor that failed.
    PushGlobalRaw(m_pLuaState, pClassName);
    int isClass = lua_istable(m_pLuaState, -1) ? 1 : 0;
    lua_pop(m_pLuaState, 1);
    return isClass;
}

bool LuaVM::ExecuteLuaAsset(AssetHandle* pLuaAssetHandle)
{
    if (pLuaAssetHandle == nullptr)
        return false;
    char chunkName[CHUNK_NAME_SIZE];
    FormatChunkName(chunkName, sizeof(chunkName), pLuaAssetHandle->GetName());
    // ExecuteFunctionV takes the same lock again, so it has to be one that its holder can take
    // more than once.
    LuaVMLock::Scope lock(m_Lock);
    // A chunk may define its classes' methods anew.
    ++m_CacheGeneration;
    return ExecuteFunction(chunkName, "");
}

bool LuaVM::ExecuteFunction(const char* pName, const char* pSignature, ...)
{
    va_list args;
    va_start(args, pSignature);
    bool result = ExecuteFunctionV(pName, pSignature, args);
    va_end(args);
    return result;
}

namespace
{
// The paths a call rarely takes stay out of the call's own code.
__attribute__((noinline, cold)) bool RefuseCall(lua_State* L, const char* pMethod, const char* pObjectName,
                                                const char* pFunction, const char* pSignature, char letter, int top)
{
    const CallSite site = {pMethod, pObjectName, pFunction, pSignature};
    // The letter '\0' stands for a lack of stack room; any other is the signature letter that was
    // not understood.
    if (letter != '\0')
        LogCall(site, "invalid argument type '%c'\n", letter);
    else
        LogCall(site, "No stack space for function arguments\n");
    lua_settop(L, top);
    return false;
}

__attribute__((noinline, cold)) bool RefuseNestedCall(const char* pObjectName, const char* pFunction,
                                                      const char* pSignature)
{
    StatusPrintf(SU_Engine, SI_Error, "LuaVM::ExecuteObjectFunctionV() - '%s:%s(%s)' - script contexts nested too deep\n",
                 pObjectName, pFunction, pSignature);
    return false;
}

__attribute__((noinline, cold)) bool ReportCallError(lua_State* L, const char* pMethod, const char* pObjectName,
                                                     const char* pFunction, const char* pSignature, int status, int top)
{
    const CallSite site = {pMethod, pObjectName, pFunction, pSignature};
    const char* pError = ErrorText(L);
    switch (status)
    {
    case LUA_YIELD:
        LogCall(site, site.pObject != nullptr ? "lua_pcall() runtime error:   %s\n" : "lua_pcall() runtime error:  %s\n",
                pError);
        break;
    case LUA_ERRRUN:
        LogCall(site, "lua_pcall() runtime error:  %s\n", pError);
        break;
    case LUA_ERRMEM:
        LogCall(site, "lua_pcall() memory allocation error:  %s\n", pError);
        break;
    case LUA_ERRERR:
        LogCall(site, "lua_pcall() error handler error:  %s\n", pError);
        break;
    default:
        LogCall(site, "lua_pcall() unknown error:  %s\n", pError);
        break;
    }
    // These never reach the error handler, which tells the editor of the others.
    if (status != LUA_YIELD && status != LUA_ERRRUN && s_pLink->pSendError != nullptr)
        s_pLink->pSendError(pFunction != nullptr ? pFunction : "", 0, pError != nullptr ? pError : "");
    // A nested call (Lua -> engine -> Lua) must not wipe its caller's frame: back to where it began.
    lua_settop(L, top);
    return false;
}

// Each result letter takes the value on top and pops it: the first letter receives the last value.
__attribute__((noinline)) void ReadResults(lua_State* L, const char* pMethod, const char* pObjectName,
                                           const char* pFunction, const char* pSignature, const char* pResults,
                                           va_list* pArgs)
{
    const CallSite site = {pMethod, pObjectName, pFunction, pSignature};
    // For ">fi" and a function that returns 7, 2.5 the letter f takes 2.5 from the top, and i then
    // takes 7.
    for (const char* p = pResults; *p != '\0'; ++p)
    {
        switch (*p)
        {
        case 'd':
        case 'f':
        case 'i':
        {
            // The pointer is taken from the arguments before the value is looked at, so a value of
            // the wrong type leaves its own target unwritten while later letters still find
            // theirs. A null pointer throws the value away.
            void* pDest = va_arg(*pArgs, void*);
            if (!lua_isnumber(L, -1))
            {
                LogCall(site, "invalid result '%c'\n", *p);
                break;
            }
            lua_Number value = lua_tonumber(L, -1);
            if (pDest == nullptr)
                break;
            if (*p == 'd')
                *static_cast<double*>(pDest) = (double)value;
            else if (*p == 'f')
                *static_cast<float*>(pDest) = (float)value;
            else
                *static_cast<int*>(pDest) = (int)lua_tointeger(L, -1);
            break;
        }
        default:
            LogCall(site, "invalid result type '%c'\n", *p);
            break;
        }
        lua_pop(L, 1);
    }
}
} // namespace

inline int LuaVM::PrepareHandler(int& top)
{
    // For an outer call the handler waits in slot 1. A nested call starts inside a C function's
    // frame, where index 1 is that function's first argument, so the handler is pushed and stands
    // at top + 1.
    if (m_CallDepth == 0 && top >= 1)
        return 1;
    lua_rawgeti(m_pLuaState, LUA_REGISTRYINDEX, m_HandlerRef);
    // top is left as it was, so cutting the stack back to it after the call removes the handler
    // too.
    if (m_CallDepth > 0)
        return top + 1;
    // Somebody emptied the thread's stack: the handler goes back to its slot.
    top = 1;
    return 1;
}

inline int LuaVM::ProtectedCall(int numArgs, int numResults, int handlerIndex)
{
    // Depth 0 means that the engine itself is calling, and only then does a new budget begin.
    // lua_pcall returns here after an error as well, so the depth raised below is lowered again in
    // both cases.
    if (m_CallDepth == 0)
        StartCallBudget();
    ++m_CallDepth;
    const int status = lua_pcall(m_pLuaState, numArgs, numResults, handlerIndex);
    --m_CallDepth;
    // A call stopped at the memory limit leaves its garbage behind: collected at once, so the
    // next call is not refused for it.
    if (status == LUA_ERRMEM && m_CallDepth == 0 && m_pMainState != nullptr)
    {
        lua_gc(m_pMainState, LUA_GCCOLLECT, 0);
        lua_gc(m_pMainState, LUA_GCSTOP, 0);
    }
    return status;
}

// The callee (and self) are pushed above the handler; pushes the arguments, calls, reads the results
// and leaves the stack at `top`.
__attribute__((always_inline)) inline bool LuaVM::CallPrepared(const char* pMethod, const char* pObjectName,
                                                               const char* pFunction, const char* pSignature,
                                                               int handlerIndex, int top, int numSelf, va_list* pArgs)
{
    lua_State* L = m_pLuaState;
    // The letters are checked before any argument is read: with a bad one, what the caller passed
    // may not be what the letters say (a string read from a number).
    int         numArgs = 0;
    // For "sd>i" the loop ends with numArgs at 2 and p on '>', so pResults is "i" and one result
    // is asked for. A signature without '>' asks for none.
    const char* p = pSignature;
    for (; *p != '\0' && *p != '>'; ++p, ++numArgs)
        if (*p != 'd' && *p != 'f' && *p != 'i' && *p != 's')
            return RefuseCall(L, pMethod, pObjectName, pFunction, pSignature, *p, top);
    const char* pResults = *p == '>' ? p + 1 : nullptr;
    int         numResults = pResults != nullptr ? (int)strlen(pResults) : 0;
    // The caller has already made room for RESERVED_ARGUMENTS, so only a longer signature has to
    // ask for more.
    if (numArgs > RESERVED_ARGUMENTS && !lua_checkstack(L, numArgs))
        return RefuseCall(L, pMethod, pObjectName, pFunction, pSignature, '\0', top);
    for (int i = 0; i < numArgs; ++i)
    {
        if (pSignature[i] == 'i')
            lua_pushinteger(L, (lua_Integer)va_arg(*pArgs, int));
        else if (pSignature[i] == 's')
            lua_pushstring(L, va_arg(*pArgs, const char*));
        else // 'd', 'f': a float passed through "..." arrives as a double
            lua_pushnumber(L, (lua_Number)va_arg(*pArgs, double));
    }

    LuaContext* pContext = GetLuaContext();
    if (pContext != nullptr)
        pContext->Bind();
    const char* pOuterName = m_pCurrentFunctionName;
    // Holds the name of a running global function and is null during a method call. The outer name
    // is put back afterwards, so a nested call does not lose its caller's.
    m_pCurrentFunctionName = pObjectName != nullptr ? nullptr : pFunction;
    int status = ProtectedCall(numArgs + numSelf, numResults, handlerIndex);
    m_pCurrentFunctionName = pOuterName;
    // Asked for again, not reused, so Unbind goes to the context that is current once the call has
    // ended.
    pContext = GetLuaContext();
    if (pContext != nullptr)
        pContext->Unbind();
    if (status != 0)
        return ReportCallError(L, pMethod, pObjectName, pFunction, pSignature, status, top);
    // Each result read is popped: what is left above `top` is a handler pushed for a nested call.
    if (pResults != nullptr)
        ReadResults(L, pMethod, pObjectName, pFunction, pSignature, pResults, pArgs);
    // In a nested call with top at 3 the handler stands at 4 and is cut off here. An outer call
    // has handler index 1 and top of at least 1, so its handler stays in place.
    if (handlerIndex > top)
        lua_settop(L, top);
    return true;
}

bool LuaVM::ExecuteFunctionV(const char* pName, const char* pSignature, va_list args)
{
    LuaVMLock::Scope lock(m_Lock);
    if (pSignature == nullptr)
        pSignature = "";
    if (m_pLuaState == nullptr || pName == nullptr)
        return false;
    // After a refused push the current context still belongs to an outer caller, and a script run
    // now would work for the wrong one. Calls are refused until the matching pops have been made.
    if (m_RefusedContextPushes > 0)
    {
        StatusPrintf(SU_Engine, SI_Error, "LuaVM::ExecuteFunctionV() - '%s(%s)' - script contexts nested too deep\n",
                     pName, pSignature);
        return false;
    }
    AllocationScope scope(m_pHeap);
    CallTimers      timers;
    if (m_Profiling)
        timers.Start("Lua\\%s", "LuaVM\\Global Functions\\%s", pName, nullptr);

    lua_State* L = m_pLuaState;
    int        top = lua_gettop(L);
    // The 2 stands for the handler and the function, which are pushed before the arguments.
    if (!HasRoom(L, top, 2 + RESERVED_ARGUMENTS))
    {
        StatusPrintf(SU_Engine, SI_Error,
                     "LuaVM::ExecuteFunctionV() - '%s(%s)' - No stack space for function arguments\n", pName, pSignature);
        return false;
    }
    const int handlerIndex = PrepareHandler(top);
    PushKey(pName);
    lua_rawget(L, LUA_GLOBALSINDEX);
    // CallPrepared wants a pointer to a va_list. Where that type is an array, the parameter `args`
    // is really a pointer and its address has the wrong type, so a local copy is made and passed.
    va_list copy;
    va_copy(copy, args);
    bool result = CallPrepared("ExecuteFunctionV", nullptr, pName, pSignature, handlerIndex, top, 0, &copy);
    va_end(copy);
    return result;
}

bool LuaVM::ExecuteLuaObject(LuaObject* pObject, const char* pFunction, const char* pSignature, ...)
{
    LuaVMLock::Scope lock(m_Lock);
    if (pObject == nullptr)
        return false;
    va_list args;
    va_start(args, pSignature);
    bool result = false;
    // PopLuaObject below runs even when this push is refused, because refused pushes are counted
    // and have to be popped as well.
    if (PushLuaObject(pObject))
        result = __builtin_expect(m_Profiling, 0)
                     ? TimedObjectCall(pObject, pObject->GetClassName(), pObject->GetName(), pFunction, pSignature,
                                       &args, true)
                     : ObjectCall(pObject, pObject->GetName(), pFunction, pSignature, &args);
    PopLuaObject();
    va_end(args);
    return result;
}

bool LuaVM::ExecuteObjectFunctionV(const char* pClassName, const char* pObjectName, const char* pFunction,
                                   const char* pSignature, va_list args)
{
    LuaVMLock::Scope lock(m_Lock);
    va_list copy;
    va_copy(copy, args);
    // No LuaObject is known here, so null is passed and the method is looked up by name on each
    // call.
    bool result = m_Profiling ? TimedObjectCall(nullptr, pClassName != nullptr ? pClassName : "_Unknown", pObjectName,
                                                pFunction, pSignature, &copy, false)
                              : ObjectCall(nullptr, pObjectName, pFunction, pSignature, &copy);
    va_end(copy);
    return result;
}

// The profiler's names are formatted only while it runs: formatting costs more than the call.
__attribute__((noinline, cold)) bool LuaVM::TimedObjectCall(LuaObject* pObject, const char* pClassName,
                                                            const char* pObjectName, const char* pFunction,
                                                            const char* pSignature, va_list* pArgs, bool outer)
{
    // `outer` is true only for calls from ExecuteLuaObject, which get one more timer around the
    // two that carry the method's name.
    std::optional<ProfilerTimer_Scope> timer;
    if (outer)
        timer.emplace("ExecuteLuaObject");
    CallTimers timers;
    timers.Start("Lua\\%s\\%s", "LuaVM\\Class Functions\\%s\\%s", pClassName, pFunction != nullptr ? pFunction : "");
    return ObjectCall(pObject, pObjectName, pFunction, pSignature, pArgs);
}

__attribute__((always_inline)) inline bool LuaVM::ObjectCall(LuaObject* pObject, const char* pObjectName,
                                                             const char* pFunction, const char* pSignature,
                                                             va_list* pArgs)
{
    if (pSignature == nullptr)
        pSignature = "";
    if (m_pLuaState == nullptr || pObjectName == nullptr || pFunction == nullptr)
        return false;
    if (m_RefusedContextPushes > 0)
        return RefuseNestedCall(pObjectName, pFunction, pSignature);
    AllocationScope scope(m_pHeap);
    lua_State* L = m_pLuaState;
    int        top = lua_gettop(L);
    // The 4 covers the longer of the two paths below: handler, trampoline, method name and object.
    if (!HasRoom(L, top, 4 + RESERVED_ARGUMENTS))
        return RefuseCall(L, "ExecuteObjectFunctionV", pObjectName, pFunction, pSignature, '\0', top);
    const int handlerIndex = PrepareHandler(top);
    int       numSelf = 1;
    // The cached path pushes the method and self, so numSelf is 1. Otherwise the trampoline is
    // called with the method's name and the object, and the lookup takes place inside the
    // protected call; both count as arguments, so numSelf is 2.
    if (pObject == nullptr || !PushCachedMethod(pObject, pFunction))
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_ObjectCallRef);
        PushKey(pFunction);
        PushKey(pObjectName);
        lua_rawget(L, LUA_GLOBALSINDEX);
        numSelf = 2;
    }
    return CallPrepared("ExecuteObjectFunctionV", pObjectName, pFunction, pSignature, handlerIndex, top, numSelf, pArgs);
}

bool LuaVM::ExecuteString(const char* pText)
{
    LuaVMLock::Scope lock(m_Lock);
    if (m_pLuaState == nullptr || pText == nullptr)
        return false;
    // The text may define classes anew, so cached methods are made stale before it runs.
    ++m_CacheGeneration;
    AllocationScope scope(m_pHeap);
    lua_State* L = m_pLuaState;
    int        top = lua_gettop(L);
    if (!lua_checkstack(L, 2))
    {
        StatusPrintf(SU_Engine, SI_Error, "LuaVM::ExecuteString() - No stack space for string\n");
        return false;
    }
    const int handlerIndex = PrepareHandler(top);
    // One value is pushed on each path: the compiled chunk, or a message. A message is a string
    // and can't be called, so bad text ends in the error branch below.
    if (pText[0] == LUA_SIGNATURE[0])
        lua_pushstring(L, "precompiled chunks are not accepted");
    else
        luaL_loadbuffer(L, pText, strlen(pText), pText);
    LuaContext* pContext = GetLuaContext();
    if (pContext != nullptr)
        pContext->Bind();
    int status = ProtectedCall(0, 0, handlerIndex);
    pContext = GetLuaContext();
    if (pContext != nullptr)
        pContext->Unbind();
    if (status != 0)
    {
        switch (status)
        {
        case LUA_YIELD:
            StatusPrintf(SU_Engine, SI_Error, "LuaVM::ExecuteString() - lua_pcall() runtime error:  %s\n", ErrorText(L));
            break;
        case LUA_ERRRUN:
            StatusPrintf(SU_Engine, SI_Error, "LuaVM::ExecuteString() - lua_pcall() runtime error:\n");
            break;
        case LUA_ERRMEM:
            StatusPrintf(SU_Engine, SI_Error, "LuaVM::ExecuteString() - lua_pcall() memory allocation error:\n");
            break;
        case LUA_ERRERR:
            StatusPrintf(SU_Engine, SI_Error, "LuaVM::ExecuteString() - lua_pcall() error handler error:\n");
            break;
        default:
            StatusPrintf(SU_Engine, SI_Error, "LuaVM::ExecuteString() - lua_pcall() unknown error:\n");
            break;
        }
        lua_settop(L, top);
        return false;
    }
    lua_settop(L, top);
    return true;
}

bool LuaVM::CreateObjectInstance(const char* pClassName, const char* pObjectName)
{
    LuaVMLock::Scope lock(m_Lock);
    if (m_pLuaState == nullptr || pClassName == nullptr || pObjectName == nullptr)
        return false;
    ++m_CacheGeneration;
    AllocationScope scope(m_pHeap);
    lua_State* L = m_pLuaState;
    int        top = lua_gettop(L);
    if (!lua_checkstack(L, 4))
        return false;
    const int handlerIndex = PrepareHandler(top);
    // For a class that is not defined this pushes nil, and PushMethod then gives nil as well. The
    // protected call fails on it, so a missing class is reported in the same way as an error
    // inside New.
    PushGlobalRaw(L, pClassName);
    PushMethod(-1, "New");
    lua_insert(L, -2); // New, class as self
    int status = ProtectedCall(1, 1, handlerIndex);
    if (status != 0)
    {
        StatusPrintf(SU_Engine, SI_Error, "LuaVM::CreateObjectInstance() - '%s:New()' - %s\n", pClassName, ErrorText(L));
        lua_settop(L, top);
        return false;
    }
    // Pops the instance into the global by which later calls find the object.
    SetGlobalRaw(L, pObjectName);
    lua_settop(L, top);
    return true;
}

void LuaVM::ClearGlobal(const char* pName)
{
    LuaVMLock::Scope lock(m_Lock);
    if (m_pLuaState == nullptr || pName == nullptr)
        return;
    // A cached reference would keep the old instance reachable and in use after its global is
    // gone, so the caches are made stale.
    ++m_CacheGeneration;
    AllocationScope scope(m_pHeap);
    lua_pushnil(m_pLuaState);
    SetGlobalRaw(m_pLuaState, pName);
}

bool LuaVM::PushLuaContext(LuaContext* pContext)
{
    std::optional<ProfilerTimer_Scope_Stackless> timer;
    if (m_Profiling)
        timer.emplace("LuaVM\\PushLuaContext");
    // Once one push is refused, the ones nested in it are refused too. Were one accepted in
    // between, the pops would meet the wrong entries. Only the first refusal is logged, and
    // logging starts afresh after all of them have been popped.
    if (m_RefusedContextPushes > 0 || m_NumLuaContexts >= MAX_STACK_DEPTH)
    {
        if (m_RefusedContextPushes == 0)
            StatusPrintf(SU_Engine, SI_Error, "LuaVM::PushLuaContext() - more than %d nested script contexts\n",
                         (int)MAX_STACK_DEPTH);
        ++m_RefusedContextPushes;
        return false;
    }
    // A null context takes a place as well, so pops stay paired; it merely gets no argument lists.
    m_LuaContexts[m_NumLuaContexts++] = pContext;
    if (pContext != nullptr)
    {
        AllocationScope scope(m_pHeap);
        pContext->PushEventArgs();
    }
    return true;
}

void LuaVM::PopLuaContext()
{
    std::optional<ProfilerTimer_Scope_Stackless> timer;
    if (m_Profiling)
        timer.emplace("LuaVM\\PopLuaContext");
    // Refused pushes are the most recent ones, so they are taken back first and the stored
    // contexts are left alone.
    if (m_RefusedContextPushes > 0)
    {
        --m_RefusedContextPushes;
        return;
    }
    if (m_NumLuaContexts == 0)
        return;
    LuaContext* pContext = m_LuaContexts[--m_NumLuaContexts];
    if (pContext != nullptr)
        pContext->PopEventArgs();
}

LuaContext* LuaVM::GetLuaContext()
{
    return m_NumLuaContexts > 0 ? m_LuaContexts[m_NumLuaContexts - 1] : nullptr;
}

bool LuaVM::PushLuaObject(LuaObject* pObject)
{
    // The same counting as in PushLuaContext, so ExecuteLuaObject can pop without regard to the
    // answer. Only the pointer is stored, and the object has to live until its pop.
    if (m_RefusedObjectPushes > 0 || m_NumLuaObjects >= MAX_STACK_DEPTH)
    {
        if (m_RefusedObjectPushes == 0)
            StatusPrintf(SU_Engine, SI_Error, "LuaVM::PushLuaObject() - more than %d nested Lua object calls\n",
                         (int)MAX_STACK_DEPTH);
        ++m_RefusedObjectPushes;
        return false;
    }
    m_LuaObjects[m_NumLuaObjects++] = pObject;
    return true;
}

void LuaVM::PopLuaObject()
{
    if (m_RefusedObjectPushes > 0)
    {
        --m_RefusedObjectPushes;
        return;
    }
    if (m_NumLuaObjects > 0)
        --m_NumLuaObjects;
}

LuaObject* LuaVM::GetLuaObject()
{
    return m_NumLuaObjects > 0 ? m_LuaObjects[m_NumLuaObjects - 1] : nullptr;
}

bool LuaVM::RegisterEventHandler(LuaObject* pObject, const char* pFunction)
{
    if (pObject == nullptr)
        return false;
    AllocationScope scope(m_pHeap);
    // Registration is left to the script: the named method is called with the texts "Script" and
    // "Register".
    return ExecuteLuaObject(pObject, pFunction, "ss", "Script", "Register");
}

// A null object, channel or event matches everything, and anyContext makes pContext be ignored.
// The handler list must exist. A match leaves the list first and has its owner link cut, so that
// its destructor does not search the list again. The number of removed handlers is returned.
int LuaVM::RemoveHandlers(ChunkData* pData, LuaObject* pObject, const char* pChannel, const char* pEvent,
                          LuaContext* pContext, bool anyContext)
{
    ContainerList<LuaEventHandler*>* pList = pData->m_pLuaEventHandlers;
    int                              removed = 0;
    for (int i = 0; i < pList->GetSize();)
    {
        LuaEventHandler* pHandler = pList->Get(i);
        bool matches = (pObject == nullptr || pHandler->GetLuaObject() == pObject) &&
                       (anyContext || pHandler->GetLuaContext() == pContext) &&
                       (pChannel == nullptr || LuaEventHandler::NamesEqual(pHandler->GetChannelName(), pChannel)) &&
                       (pEvent == nullptr || LuaEventHandler::NamesEqual(pHandler->GetEventName(), pEvent));
        if (!matches)
        {
            ++i;
            continue;
        }
        // The last item takes the freed place and is examined next.
        pList->Remove(i);
        pHandler->SetOwnerList(nullptr);
        ++removed;
        EventSystem::BaseChannel* pFound =
            pHandler->GetChannelName() != nullptr ? EventSystem::Instance()->FindChannel(pHandler->GetChannelName()) : nullptr;
        EventSystem::Event* pEventRecord =
            pFound != nullptr && pHandler->GetEventName() != nullptr ? pFound->GetEvent(pHandler->GetEventName(), 1) : nullptr;
        if (pEventRecord != nullptr)
            pEventRecord->RemoveHandler(*pHandler, pHandler->GetEventName()); // deletes it, after any running dispatch
        else
            delete pHandler;
    }
    return removed;
}

bool LuaVM::UnregisterEventHandler(LuaObject* pObject, const char*)
{
    LuaVMLock::Scope lock(m_Lock);
    if (pObject == nullptr)
        return false;
    ChunkData* pData = nullptr;
    if (!m_Chunks.GetAsPointer(pObject->GetClassName(), &pData) || pData->m_pLuaEventHandlers == nullptr)
        return false;
    // Only the current context is compared, so handlers of other objects of the same script are
    // removed too if they were registered in this context. The list itself stays, even when it is
    // empty.
    int removed = RemoveHandlers(pData, nullptr, nullptr, nullptr, GetLuaContext(), false);
    VX_ASSERT(removed > 0, "Couldn't find LuaEventHandler for this (%s) (%s)", pObject->GetName(), pObject->GetClassName());
    return true;
}

bool LuaVM::RegisterEventHandler(LuaObject* pObject, const char* pChannel, const char* pEvent)
{
    LuaVMLock::Scope lock(m_Lock);
    if (pObject == nullptr || pChannel == nullptr || pEvent == nullptr)
        return false;
    AllocationScope scope(m_pHeap);
    ChunkData*      pData = nullptr;
    if (!m_Chunks.GetAsPointer(pObject->GetClassName(), &pData))
        return false;
    LuaContext* pContext = GetLuaContext();
    // A handler with no context would have no argument lists to receive its event into.
    if (pContext == nullptr)
    {
        StatusPrintf(SU_Engine, SI_Error,
                     "LuaVM::RegisterEventHandler - '%s' '%s' for %s: no script context is current\n", pChannel, pEvent,
                     pObject->GetName());
        return false;
    }
    if (pData->m_pLuaEventHandlers == nullptr)
    {
        VXSetMemoryInfo(__FILE__, __LINE__);
        pData->m_pLuaEventHandlers = new (std::nothrow) ContainerList<LuaEventHandler*>(5, 5, 2147483647);
        if (pData->m_pLuaEventHandlers == nullptr)
            return false;
    }
    ContainerList<LuaEventHandler*>* pList = pData->m_pLuaEventHandlers;
    // Within one script's list, a context may hold an event of a channel only once. A second
    // registration is refused even when another object asks for it, which keeps one event from
    // being received twice in the same context.
    for (int i = 0; i < pList->GetSize(); ++i)
    {
        LuaEventHandler* pHandler = pList->Get(i);
        if (pHandler->GetLuaContext() == pContext && LuaEventHandler::NamesEqual(pHandler->GetChannelName(), pChannel) &&
            LuaEventHandler::NamesEqual(pHandler->GetEventName(), pEvent))
            return false;
    }
    EventSystem::BaseChannel* pFound = EventSystem::Instance()->FindChannel(pChannel);
    EventSystem::Event*       pEventRecord = pFound != nullptr ? pFound->GetEvent(pEvent, 0) : nullptr;
    if (pEventRecord == nullptr)
    {
        VX_ASSERT(FALSE, "LuaVM::RegisterEventHandler\nAttempt to register handler for undefined event: \"%s\"", pEvent);
        return false;
    }
    VXSetMemoryInfo("LuaVM", __LINE__);
    LuaEventHandler* pHandler = new (std::nothrow) LuaEventHandler(pObject, pChannel, pEvent, pContext);
    if (pHandler == nullptr)
        return false;
    // The list only refers to the handler, while the event system deletes it. The owner link set
    // on the next line lets the handler leave the list when that happens.
    pList->Add(pHandler);
    pHandler->SetOwnerList(pList);
    pEventRecord->AddHandler(pHandler, pEvent);
    return true;
}

bool LuaVM::UnregisterEventHandler(LuaObject* pObject, const char* pChannel, const char* pEvent)
{
    LuaVMLock::Scope lock(m_Lock);
    if (pObject == nullptr || pChannel == nullptr || pEvent == nullptr)
        return false;
    ChunkData* pData = nullptr;
    if (!m_Chunks.GetAsPointer(pObject->GetClassName(), &pData) || pData->m_pLuaEventHandlers == nullptr)
        return false;
    // Object, channel, event and current context must all match. A list left empty is freed, and
    // RegisterEventHandler makes a new one when needed. The answer is true even when nothing
    // matched.
    RemoveHandlers(pData, pObject, pChannel, pEvent, GetLuaContext(), false);
    if (pData->m_pLuaEventHandlers->GetSize() == 0)
    {
        delete pData->m_pLuaEventHandlers;
        pData->m_pLuaEventHandlers = nullptr;
    }
    return true;
}

void LuaVM::RemoveObjectHandlers(LuaObject* pObject)
{
    LuaVMLock::Scope lock(m_Lock);
    if (pObject == nullptr)
        return;
    ChunkData* pData = nullptr;
    if (!m_Chunks.GetAsPointer(pObject->GetClassName(), &pData) || pData->m_pLuaEventHandlers == nullptr)
        return;
    // Handlers are removed whatever context they were registered in, since the object is about to
    // be destroyed.
    RemoveHandlers(pData, pObject, nullptr, nullptr, nullptr, true);
}

void LuaVM::OnAssetReloaded(AssetHandle* pAssetHandle)
{
    if (pAssetHandle == nullptr || pAssetHandle->GetType() != LuaAsset::Type.Id)
        return;
    AssetHandle* pHandle = nullptr;
    {
        // The lock covers the lookup alone; ExecuteLuaAsset takes its own. The handle stored with
        // the chunk is run, not the one passed in, and a script without users is left alone.
        LuaVMLock::Scope lock(m_Lock);
        ChunkData* pData = nullptr;
        if (m_Chunks.GetAsPointer(pAssetHandle->GetName(), &pData) && pData->m_RefCount > 0)
            pHandle = pData->m_pLuaAssetHandle;
    }
    if (pHandle != nullptr)
        ExecuteLuaAsset(pHandle);
}

// ---- Debugger ----

LuaVM::Breakpoint::Breakpoint(const char* pFilename, int line) : m_Line(line)
{
    CopyFilename(m_Filename, pFilename);
}

bool LuaVM::Breakpoint::operator==(const Breakpoint& other) const
{
    // Case is ignored in file names, so a breakpoint matches even when the editor spells the name
    // differently from the asset.
    return m_Line == other.m_Line && strcasecmp(m_Filename, other.m_Filename) == 0;
}

void LuaVM::StackFrame::Clear()
{
    m_Type[0] = '\0';
    m_Filename[0] = '\0';
    m_FunctionName[0] = '\0';
    m_Description[0] = '\0';
    m_Line = 0;
}

bool LuaVM::Debug_ParseLuaFilename(char* pName, int size)
{
    // The last "_Chunk" is the one FormatChunkName added, so "My_Chunk_Chunk" becomes
    // "My_Chunk.lua". Whatever follows it is cut off, and snprintf keeps to the room left in the
    // buffer. A name without the ending is left unchanged and gives false.
    char* pFound = nullptr;
    for (char* p = strstr(pName, "_Chunk"); p != nullptr; p = strstr(p + 1, "_Chunk"))
        pFound = p;
    if (pFound == nullptr)
        return false;
    int room = size - (int)(pFound - pName);
    if (room > 0)
        snprintf(pFound, (size_t)room, ".lua");
    return true;
}

int LuaVM::Debug_IsHookSet() const
{
    return m_HookSet;
}

void LuaVM::Debug_SetStepMode(StepMode mode)
{
    LuaVMLock::Scope lock(m_Lock);
    m_StepMode = mode;
    // Only a return to StepMode_None sets the hooks anew. Line events are then wanted only while
    // breakpoints exist, since they cost time on each line a script runs.
    if (mode != StepMode_None || m_pLuaState == nullptr)
        return;
    m_HookSet = m_Breakpoints.GetSize() > 0;
    ApplyHooks(m_pLuaState, kInstructionSlice);
}

void LuaVM::Debug_UpdateBreakpoint(const char* pFilename, int line, bool enabled)
{
    LuaVMLock::Scope lock(m_Lock);
    AllocationScope scope("Debug");
    Breakpoint      breakpoint(pFilename, line);
    // Equal entries are removed before the new one is added, so a breakpoint is stored at most
    // once. The index does not move after a removal, because another entry now stands in that
    // place.
    for (int i = 0; i < m_Breakpoints.GetSize();)
    {
        if (m_Breakpoints.Get(i) == breakpoint)
            m_Breakpoints.Remove(i);
        else
            ++i;
    }
    if (enabled)
        m_Breakpoints.Add(breakpoint);
    // Setting the mode it already has only refreshes the line hook for the new number of
    // breakpoints. During a step the refresh waits until the mode is StepMode_None again.
    if (m_StepMode == StepMode_None)
        Debug_SetStepMode(StepMode_None);
}

// Lua runs this before the failed call's frames are unwound, which is why the call stack can still
// be read. The 1 returned hands the error value on top to lua_pcall.
int LuaVM::Debug_OnPcallError(lua_State* pState)
{
    GetInstance()->Debug_ProcessPcallError(pState);
    return 1;
}

void LuaVM::Debug_OnHook(lua_State* pState, lua_Debug* pDebug)
{
    // Count events go to the instruction budget, which may raise an error and not come back; the
    // others are line events for the debugger.
    if (pDebug->event == LUA_HOOKCOUNT)
        return GetInstance()->OnInstructionCount(pState);
    GetInstance()->Debug_ProcessHook(pState, pDebug);
}

bool LuaVM::Debug_OnDebugInputCallback(AssertAction& action)
{
    return GetInstance()->Debug_ProcessDebugInputCallback(action);
}

void LuaVM::Debug_ShowWindow(const char* pTitle, const char* pText)
{
    // When no message is free, nothing is shown and the script goes on. Otherwise the script waits
    // here until the window is answered, either by input or by a command from the editor, both
    // seen in Debug_OnDebugInputCallback.
    DebugMessage* pMessage = DebugMessageWindow::Instance()->GetFreeDebugMessage();
    if (pMessage == nullptr)
        return;
    pMessage->SetFileInfo(&LuaVM::Debug_OnDebugInputCallback, 0, "LuaVM", "LuaVM.cpp", "MessageBox", pTitle);
    pMessage->SetMessage("%s", pText);
    WaitForAssertAction(pMessage);
    AssertAction action = pMessage->GetAction();
    DebugMessageWindow::Instance()->FreeDebugMessage(pMessage);
    if (action == AssertAction_Break)
        DebugBreakHere();
    else if (action == AssertAction_Continue)
        Debug_SetStepMode(StepMode_None);
}

void LuaVM::Debug_ProcessHook(lua_State* pState, lua_Debug* pDebug)
{
    if (!lua_getinfo(pState, "Sl", pDebug) || pDebug->source == nullptr)
        return;
    // Found by asking for one level after another until Lua has no more, so a single running
    // function gives a depth of 1.
    int       depth = 0;
    lua_Debug probe;
    while (lua_getstack(pState, depth, &probe))
        ++depth;

    char file[FILENAME_SIZE];
    CopyFilename(file, pDebug->source);
    const int   line = pDebug->currentline;
    const char* pLog = nullptr;
    const char* pWindow = nullptr;
    switch (m_StepMode)
    {
    case StepMode_None:
        for (int i = 0; i < m_Breakpoints.GetSize(); ++i)
        {
            if (m_Breakpoints.Get(i).m_Line == line && strcasecmp(m_Breakpoints.Get(i).m_Filename, file) == 0)
            {
                pLog = "LuaVM - Breakpoint:  %s(%d)\n";
                pWindow = "Breakpoint:  %s(%d)";
                break;
            }
        }
        break;
    case StepMode_Over:
        // After a stop at depth 3, stepping over stops next at depth 3 or less; a function called
        // from that line runs at depth 4 and is passed by.
        if (depth <= m_PreviousStackDepth)
        {
            pLog = "LuaVM - Step Over:  %s(%d)\n";
            pWindow = "Step Over:  %s(%d)";
        }
        break;
    case StepMode_Into:
        pLog = "LuaVM - Step Into:  %s(%d)\n";
        pWindow = "Step Into:  %s(%d)";
        break;
    case StepMode_Out:
        // After a stop at depth 3, stepping out waits for depth 2 or less. From depth 1 there is
        // no caller to return to, so the next line event stops it.
        if (m_PreviousStackDepth == 1 || m_PreviousStackDepth > depth)
        {
            pLog = "LuaVM - Step Out:  %s(%d)\n";
            pWindow = "Step Out:  %s(%d)";
        }
        break;
    case StepMode_Break:
    case StepMode_Continue:
        break;
    }
    if (pLog == nullptr)
        return;

    StatusPrintf(SU_Engine, SI_Info, pLog, file, line);
    // The capture comes first, since printing and sending both read the list that it fills.
    Debug_GenerateCallStack(pState);
    Debug_PrintCallStack();
    Debug_SendBreakpoint(file, line, "Lua Breakpoint");
    // Set before the window opens: while the mode stays at Break, the input callback knows that no
    // step command has come from the editor.
    m_StepMode = StepMode_Break;
    char text[256];
    snprintf(text, sizeof(text), pWindow, file, line);
    Debug_ShowWindow("Lua Breakpoint", text);
    // Stored last, so that the next step is measured from the place where this one stopped.
    m_PreviousStackDepth = depth;
}

bool LuaVM::Debug_ProcessDebugInputCallback(AssertAction& action)
{
    // Lets the link handle its messages, one of which may change m_StepMode; the tests below then
    // see the new mode in the same round.
    if (s_pLink->pTick != nullptr)
        s_pLink->pTick();
    if (m_StepMode == StepMode_None || m_StepMode == StepMode_Break)
    {
        // Nobody at a controller: the run goes on rather than wait for ever.
        if (Core::GetInputManager() == nullptr || !InputManager::HasLiveInput())
        {
            StatusPrintf(SU_Engine, SI_Error, "No input to answer the script window - continuing\n");
            action = AssertAction_Continue;
            return true;
        }
        return DefaultDebugInputCallback(action);
    }
    // Here the editor has given a command, and the window is closed for it. Continue ends the
    // stepping, while a step mode stays set for the next line event. The Skip action makes
    // Debug_ShowWindow leave the mode as it is.
    if (m_StepMode == StepMode_Continue)
        m_StepMode = StepMode_None;
    action = AssertAction_Skip;
    return true;
}

void LuaVM::Debug_ProcessPcallError(lua_State* pState)
{
    LuaVMLock::Scope lock(m_Lock);
    // The value is only read and stays on the stack, because Debug_OnPcallError returns it to Lua.
    const char* pError = lua_tostring(pState, -1);
    char        text[DebugMessage::MESSAGE_SIZE];
    snprintf(text, sizeof(text), "%s", pError != nullptr ? pError : "(error object is not a string)");
    StatusPrintf(SU_Engine, SI_Info, "LuaVM - Error:  %s\n", text);
    Debug_GenerateCallStack(pState);
    Debug_PrintCallStack();
    Debug_SendBreakpoint("", 1, text);
    m_StepMode = StepMode_Break;
    // Larger than `text`, so the newline and the terminator fit even when the message fills its
    // own buffer.
    char windowText[DebugMessage::MESSAGE_SIZE + 2];
    snprintf(windowText, sizeof(windowText), "%s\n", text);
    DebugMessage* pMessage = DebugMessageWindow::Instance()->GetFreeDebugMessage();
    if (pMessage != nullptr)
    {
        pMessage->SetFileInfo(&LuaVM::Debug_OnDebugInputCallback, 0, "LuaVM", "LuaVM.cpp", "MessageBox", "LuaVM - Error");
        pMessage->SetMessage("%s", windowText);
        WaitForAssertAction(pMessage);
        AssertAction action = pMessage->GetAction();
        DebugMessageWindow::Instance()->FreeDebugMessage(pMessage);
        if (action == AssertAction_Break)
            DebugBreakHere();
    }
    // Ends any stepping once the error has been shown, and sets the line hook by the breakpoints
    // there are.
    Debug_SetStepMode(StepMode_None);
}

namespace
{
// A script in endless recursion stands thousands of frames deep: the innermost say where it went
// wrong, and printing the rest would flood the log. The debugger still gets them all.
const int kCallStackFramesPrinted = 48;
}

// Copies the frames of a thread, innermost first, and leaves m_pCallStack on the list that holds
// them: the resident one for ordinary depths, the deep one beyond that.
void LuaVM::Debug_GenerateCallStack(lua_State* pState)
{
    m_CallStack.Clear();
    lua_Debug info;
    int depth = 0;
    while (lua_getstack(pState, depth, &info))
        ++depth;
    if (depth <= kResidentCallStackFrames)
    {
        // A shallow capture gives the deep array's memory back, so it is not held longer than
        // needed.
        m_DeepCallStack.UnInit();
        m_pCallStack = &m_CallStack;
    }
    else if (depth > m_DeepCallStack.GetCapacity() || m_DeepCallStack.GetCapacity() > 2 * depth)
    {
        // A stack overflow stands some 20000 frames deep, about 8 MB of frames: made to measure in
        // one allocation, with the old array given back first. Should "Debug" hold no piece that
        // large, the debugging aid keeps the innermost frames and the outermost ones that half the
        // largest piece holds rather than raising a second assert.
        m_DeepCallStack.UnInit();
        Heap* pDebug = MemoryManager::Instance()->GetHeap("Debug");
        AllocationScope scope(pDebug != nullptr ? pDebug : MemoryManager::Instance()->GetCurrentHeap());
        int room = depth;
        if (pDebug != nullptr)
        {
            Heap::Stats stats;
            pDebug->GetStats(&stats);
            const uint64_t kSlack = 64 * 1024;
            if ((uint64_t)depth * sizeof(StackFrame) + kSlack > stats.m_SizeLargestFreeBlock)
            {
                const int fit = (int)(stats.m_SizeLargestFreeBlock / 2 / sizeof(StackFrame));
                // The room is kept between kResidentCallStackFrames and the depth itself, so a
                // crowded heap does not make the array smaller than the resident list.
                room = fit > kResidentCallStackFrames ? fit : kResidentCallStackFrames;
                if (room > depth)
                    room = depth;
            }
        }
        m_DeepCallStack.Init(room, -1, room);
    }
    ContainerList<StackFrame>& callStack = depth <= kResidentCallStackFrames ? m_CallStack : m_DeepCallStack;
    callStack.Clear();
    m_pCallStack = &callStack;
    const int kept = callStack.GetCapacity();
    // Too few for every level (an array an earlier capture left, or a parted heap): the innermost
    // say where it went wrong, the outermost which call of the engine's began it; the middle goes.
    int outer = 0;
    if (kept < depth)
    {
        // With 100 places for a depth of 1000, at most 25 go to the outermost frames. If it is 25,
        // levels 0 to 74 are kept, then the loop jumps to level 975 and ends with 999.
        outer = kept / 4 < kOuterCallStackFramesKept ? kept / 4 : kOuterCallStackFramesKept;
        StatusPrintf(SU_Engine, SI_Warning,
                     "LuaVM: the call stack of %d frames keeps its innermost %d and outermost %d: \"Debug\" has no piece of %u bytes\n",
                     depth, kept - outer, outer, (unsigned)(depth * sizeof(StackFrame)));
    }
    const int innerEnd = depth - outer;
    for (int level = 0; callStack.GetSize() < kept && level < depth; ++level)
    {
        // Past the innermost share, on to the outermost levels.
        if (level < innerEnd && callStack.GetSize() >= kept - outer)
            level = innerEnd;
        if (!lua_getstack(pState, level, &info))
            break;
        StackFrame frame;
        // The host's own step into an object's method is not the script's frame.
        if (lua_getinfo(pState, "f", &info))
        {
            // The "f" request has pushed the function, which is popped on the next line to leave
            // the script's stack as it was. A frame passed over takes no place in the list, so
            // another level can have it.
            const bool own = lua_tocfunction(pState, -1) == &ObjectCallTrampoline;
            lua_pop(pState, 1);
            if (own)
                continue;
        }
        if (lua_getinfo(pState, "Snl", &info))
        {
            snprintf(frame.m_Type, sizeof(frame.m_Type), "%s", info.what != nullptr ? info.what : "");
            CopyFilename(frame.m_Filename, info.source);
            if (info.name != nullptr)
                snprintf(frame.m_FunctionName, sizeof(frame.m_FunctionName), "%s", info.name);
            snprintf(frame.m_Description, sizeof(frame.m_Description), "%s", info.namewhat != nullptr ? info.namewhat : "");
            frame.m_Line = info.currentline;
        }
        else
        {
            snprintf(frame.m_Type, sizeof(frame.m_Type), "Unknown");
        }
        callStack.Add(frame);
    }
}

void LuaVM::Debug_PrintCallStack()
{
    for (int i = 0; i < m_pCallStack->GetSize() && i < kCallStackFramesPrinted; ++i)
    {
        const StackFrame& frame = m_pCallStack->Get(i);
        // Lua describes a frame as a Lua function, a C function or the main part of a chunk. C
        // functions have no script file or line to print, and the last branch takes the remaining
        // kinds.
        if (strcmp(frame.m_Type, "Lua") == 0)
            StatusPrintf(SU_Engine, SI_Info, "   %d> [%s:%s] %s  in  %s(%d)\n", i, frame.m_Type, frame.m_Description,
                         frame.m_FunctionName, frame.m_Filename, frame.m_Line);
        else if (strcmp(frame.m_Type, "C") == 0)
            StatusPrintf(SU_Engine, SI_Info, "   %d> [%s:%s] %s\n", i, frame.m_Type, frame.m_Description,
                         frame.m_FunctionName);
        else if (strcmp(frame.m_Type, "main") == 0)
            StatusPrintf(SU_Engine, SI_Info, "   %d> [%s] in  %s(%d)\n", i, frame.m_Type, frame.m_Filename, frame.m_Line);
        else
            StatusPrintf(SU_Engine, SI_Info, "   %d> %s\n", i, frame.m_Type);
    }
    if (m_pCallStack->GetSize() > kCallStackFramesPrinted)
        StatusPrintf(SU_Engine, SI_Info, "   ... and %d outer frames\n", m_pCallStack->GetSize() - kCallStackFramesPrinted);
}

void LuaVM::Debug_SendBreakpoint(const char* pFilename, int line, const char* pMessage)
{
    if (m_pCallStack->GetSize() == 0 || s_pLink->pSendBreakpointHit == nullptr)
        return;
    AllocationScope scope("Debug");
    // An overflow's 20000 frames make a message of some 2 MB: made to measure, where growing by
    // doubling would need the old half beside the new.
    unsigned long size = strlen(pFilename) + strlen(pMessage) + 2 + 2 * sizeof(int);
    // Each string takes one more byte for its end. A frame of "Lua", "Door.lua", "Open" and
    // "method" needs 3 + 8 + 4 + 6 + 4 = 25 bytes, plus the int for its line. A field added to the
    // message below has to be added here too.
    for (int i = 0; i < m_pCallStack->GetSize(); ++i)
    {
        const StackFrame& frame = m_pCallStack->Get(i);
        size += strlen(frame.m_Type) + strlen(frame.m_Filename) + strlen(frame.m_FunctionName) + strlen(frame.m_Description) + 4 +
                sizeof(int);
    }
    NetworkMessage message(size < 396 ? 396 : (unsigned int)size);
    message.AddString(pFilename);
    message.Add(line);
    message.AddString(pMessage);
    // The number of frames goes ahead of them, so the receiver knows how many groups of four
    // strings and a line to read.
    message.Add(m_pCallStack->GetSize());
    for (int i = 0; i < m_pCallStack->GetSize(); ++i)
    {
        const StackFrame& frame = m_pCallStack->Get(i);
        message.AddString(frame.m_Type);
        message.AddString(frame.m_Filename);
        message.AddString(frame.m_FunctionName);
        message.AddString(frame.m_Description);
        message.Add(frame.m_Line);
    }
    s_pLink->pSendBreakpointHit(&message);
}

void LuaVM::Debug_SendError(const char* pFilename, int line, const char* pMessage)
{
    if (s_pLink->pSendError != nullptr)
        s_pLink->pSendError(pFilename, line, pMessage);
}
