// The Lua host: one Lua state, the compiled chunks of the script assets kept per asset name, calls from
// native code with type-letter signatures, the stacks of script contexts and running Lua objects, Lua
// event handlers, collector pacing and the source-level debugger that works with the editor link.
#pragma once

#include "Engine/Containers/ContainerHashTable.h"
#include "Engine/Containers/ContainerList.h"
#include "Engine/Containers/ContainerStack.h"
#include "Engine/Containers/HashFunctions.h"
#include "Engine/Core/Debug.h"
#include "Engine/Core/Lock.h"
#include "Engine/Data/RegistryBool.h"
#include "Engine/Data/RegistryInt.h"
#include "Engine/Memory/MemoryLock.h"
#include "Engine/Script/LuaObject.h"

#include <atomic>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

class AssetHandle;
class Heap;
class LuaContext;
class LuaEventHandler;
class LuaObject;
class NetworkMessage;
struct lua_State;
struct lua_Debug;

// Collection pacing, under "LuaVM": a full collection on request, else at most StepCount steps of
// StepSize a frame.
extern RegistryBool LuaVM_RequestFullCollection;
extern RegistryInt  LuaVM_StepCount;
extern RegistryInt  LuaVM_StepSize;

// Where the debugger's reports go: the editor link, or a test's fake.
struct LuaDebuggerLink
{
    void (*pSendBreakpointHit)(NetworkMessage* pMessage);
    void (*pSendError)(const char* pFilename, int line, const char* pMessage);
    // Serviced while a debugger window waits, so editor commands arrive.
    void (*pTick)();
};

// The VM's recursive lock. Scripts run on the main thread and the loader thread only compiles chunks,
// so the lock is nearly never contended: it is the memory manager's lock, which a thread that takes
// it many times in a row comes to own and then takes with plain stores. A waiter parks, since a hold
// may last (a debugger window).
class LuaVMLock
{
public:
    LuaVMLock() = default;

    void Acquire() { m_Lock.Acquire(); }
    void Release() { m_Lock.Release(); }

    // 1 when the calling thread holds the lock.
    int IsHeld() const { return m_Lock.IsHeldByCaller(); }
    // 1 when the calling thread is the lock's owner and takes it without the word.
    int IsOwnedByCaller() const { return m_Lock.IsOwnedByCaller(); }

    class Scope
    {
    public:
        explicit Scope(LuaVMLock& lock) : m_Lock(lock) { m_Lock.Acquire(); }
        ~Scope() { m_Lock.Release(); }

    private:
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

        LuaVMLock& m_Lock;
    };

private:
    LuaVMLock(const LuaVMLock&) = delete;
    LuaVMLock& operator=(const LuaVMLock&) = delete;

    MemoryLock m_Lock;
};

class LuaVM
{
public:
    enum
    {
        CHUNK_NAME_SIZE = 96,
        MAX_STACK_DEPTH = 16,
        FILENAME_SIZE = 128
    };

    enum StepMode
    {
        StepMode_None = 0,
        StepMode_Break = 1,
        StepMode_Continue = 2,
        StepMode_Over = 3,
        StepMode_Into = 4,
        StepMode_Out = 5
    };

    struct ChunkData
    {
        ContainerList<LuaEventHandler*>* m_pLuaEventHandlers;
        AssetHandle*                     m_pLuaAssetHandle;
        int                              m_RefCount;
    };

    struct Breakpoint
    {
        Breakpoint() : m_Line(0) { m_Filename[0] = '\0'; }
        Breakpoint(const char* pFilename, int line);
        bool operator==(const Breakpoint& other) const;

        char m_Filename[FILENAME_SIZE];
        int  m_Line;
    };

    struct StackFrame
    {
        StackFrame() { Clear(); }
        void Clear();

        char m_Type[8];
        char m_Filename[FILENAME_SIZE];
        char m_FunctionName[FILENAME_SIZE];
        char m_Description[FILENAME_SIZE];
        int  m_Line;
    };

    static LuaVM* GetInstance();

    // Once per game phase; the state also comes up by itself when a script asset loads first.
    void Initialize();
    void UnInitialize();
    int  IsInitialized() const { return m_Initialized; }

    // One frame's share of collection. Also samples the profiler's switch: calls and allocations are
    // timed and counted by frame, and reading the setting on every call would cost more than the call.
    void GarbageCollect();
    bool IsProfiling() const { return m_Profiling; }
    void ForceFullGarbageCollect();

    // Compiles Lua source text under "<asset name>_Chunk", keeps it as the global of that name and counts
    // one reference for the handle; handles of one name share the chunk. Precompiled chunks are refused:
    // bytecode is not verified.
    bool LoadChunk(AssetHandle* pLuaAssetHandle, const char* pData, int size);
    // Drops one reference; the last one clears the global.
    bool UnloadChunk(AssetHandle* pLuaAssetHandle);
    void AddChunkRef(AssetHandle* pLuaAssetHandle);
    void RemoveChunkRef(AssetHandle* pLuaAssetHandle);

    // The references held on the chunk of the handle's name; 0 when there is none.
    int GetChunkRefCount(const AssetHandle* pLuaAssetHandle);
    // 1 when the global of that name holds a compiled chunk.
    int IsChunkGlobal(const char* pGlobalName);
    // 1 when the global of that name holds a table, as a loaded script's class does.
    int IsClassDefined(const char* pClassName);
    // The handlers recorded for the chunk of that asset name; 0 when it has no list.
    int GetNumEventHandlers(const char* pAssetName);
    int HasEventHandlerList(const char* pAssetName);

    static void FormatChunkName(char* pOut, int outSize, const char* pAssetName);

    // Signature letters: 'd'/'f' a number, 'i' an int, 's' a string, then '>' and one letter per result
    // ('d' double*, 'f' float*, 'i' int*). Several results arrive last value first.
    bool ExecuteLuaAsset(AssetHandle* pLuaAssetHandle);
    bool ExecuteFunction(const char* pName, const char* pSignature, ...);
    bool ExecuteFunctionV(const char* pName, const char* pSignature, va_list args);
    // The object's instance and its methods are looked up once and kept (see ReleaseCallCache); any chunk
    // or string run, reload, object made or removed, or fresh state looks them up again. A method reached
    // through an __index function is looked up on every call.
    bool ExecuteLuaObject(LuaObject* pObject, const char* pFunction, const char* pSignature, ...);
    bool ExecuteObjectFunctionV(const char* pClassName, const char* pObjectName, const char* pFunction,
                                const char* pSignature, va_list args);
    bool ExecuteString(const char* pText);

    // Runs "<class>:New()" and keeps the instance in the global of the object's name; nil when it fails.
    bool CreateObjectInstance(const char* pClassName, const char* pObjectName);
    void ClearGlobal(const char* pName);

    static void ResetCallCache(LuaObject::CallCache* pCache);
    // Drops what calls of the object keep in the state; an object that goes must call it.
    void ReleaseCallCache(LuaObject* pObject);
    // Every object's kept methods are looked up again on its next call: for code that changes classes
    // behind the host's back.
    void ForgetCallCaches();

    // At most MAX_STACK_DEPTH each: a deeper push is refused (false) and its pop is absorbed, and
    // no call runs while a context push stands refused.
    bool        PushLuaContext(LuaContext* pContext);
    void        PopLuaContext();
    LuaContext* GetLuaContext();
    int         GetLuaContextDepth() const { return m_NumLuaContexts; }
    bool        PushLuaObject(LuaObject* pObject);
    void        PopLuaObject();
    LuaObject*  GetLuaObject();
    int         GetLuaObjectDepth() const { return m_NumLuaObjects; }

    bool RegisterEventHandler(LuaObject* pObject, const char* pFunction);
    bool UnregisterEventHandler(LuaObject* pObject, const char* pFunction);
    bool RegisterEventHandler(LuaObject* pObject, const char* pChannel, const char* pEvent);
    bool UnregisterEventHandler(LuaObject* pObject, const char* pChannel, const char* pEvent);
    // Every handler of a Lua object that goes away, whatever its context: none may outlive it.
    void RemoveObjectHandlers(LuaObject* pObject);

    void OnAssetReloaded(AssetHandle* pAssetHandle);

    const char* GetCurrentFunctionName() const { return m_pCurrentFunctionName; }
    // The thread of the state that every call runs on, for the engine module, hooks and measuring the
    // host beside plain calls. Between calls its stack holds the message handler alone.
    lua_State* GetLuaState() const { return m_pLuaState; }

    static void* CustomAlloc(void* pUserData, void* pMemory, size_t oldSize, size_t newSize);

    // Debugger.
    static int  Debug_OnPcallError(lua_State* pState);
    static void Debug_OnHook(lua_State* pState, lua_Debug* pDebug);
    // Every call from the engine into Lua runs on a budget of instructions (the setting "LuaVM"
    // "MaxInstructionsPerCall"): past it the script gets a Lua error, which it cannot catch for good.
    void StartCallBudget();
    void ApplyHooks(lua_State* pState, int count);
    void OnInstructionCount(lua_State* pState);
    static int SandboxCoroutineCreate(lua_State* pState);
    static int SandboxCoroutineWrap(lua_State* pState);
    static bool Debug_OnDebugInputCallback(AssertAction& action);
    void        Debug_SetStepMode(StepMode mode);
    StepMode    Debug_GetStepMode() const { return m_StepMode; }
    void        Debug_Continue() { Debug_SetStepMode(StepMode_Continue); }
    void        Debug_StepOver() { Debug_SetStepMode(StepMode_Over); }
    void        Debug_StepInto() { Debug_SetStepMode(StepMode_Into); }
    void        Debug_StepOut() { Debug_SetStepMode(StepMode_Out); }
    void        Debug_UpdateBreakpoint(const char* pFilename, int line, bool enabled);
    void        Debug_SendBreakpoint(const char* pFilename, int line, const char* pMessage);
    void        Debug_SendError(const char* pFilename, int line, const char* pMessage);
    void        Debug_GenerateCallStack(lua_State* pState);
    void        Debug_PrintCallStack();
    static bool Debug_ParseLuaFilename(char* pName, int size);
    int         Debug_GetNumBreakpoints() const { return m_Breakpoints.GetSize(); }
    int         Debug_IsHookSet() const;
    const ContainerList<StackFrame>& Debug_GetCallStack() const { return *m_pCallStack; }

    // Null restores the editor link.
    static void SetDebuggerLink(const LuaDebuggerLink* pLink);

private:
    LuaVM();
    ~LuaVM();
    LuaVM(const LuaVM&) = delete;
    LuaVM& operator=(const LuaVM&) = delete;

    void CreateState();
    void CloseState();
    bool CallPrepared(const char* pMethod, const char* pObjectName, const char* pFunction, const char* pSignature,
                      int handlerIndex, int top, int numSelf, va_list* pArgs);
    // The message handler's index for a call that begins at `top` (raised to 1 when the handler had
    // to be put back in its slot); pushes the handler when the call is nested.
    int  PrepareHandler(int& top);
    // lua_pcall on the call thread, counted so that nested calls know their depth.
    int  ProtectedCall(int numArgs, int numResults, int handlerIndex);
    // Callers make room for this many arguments with the callee: fewer need no check of their own.
    enum
    {
        RESERVED_ARGUMENTS = 8
    };
    // Pushes the name as a Lua string, from the key cache when it was pushed before.
    void PushKey(const char* pName);
    // Pushes field pName of the value at selfIndex as Lua's own lookup finds it (raw, then through
    // __index tables; an __index function runs protected), or nil; never raises.
    void PushMethod(int selfIndex, const char* pName);
    // Pushes field pName of the value at selfIndex when plain tables alone give it (raw, then through
    // __index tables) and returns true; pushes nothing and returns false when an __index function or
    // a chain deeper than 16 is in the way.
    bool PushTableField(int selfIndex, const char* pName);
    // Pushes the object's kept method and instance, filling the cache first when needed; pushes
    // nothing and returns false when the call must look the method up by name.
    bool PushCachedMethod(LuaObject* pObject, const char* pFunction);
    // The miss: looks the method up and keeps it.
    bool CacheMethod(LuaObject* pObject, const char* pFunction);
    void ReleaseCallCache(LuaObject::CallCache* pCache);
    void ClearKeyCache();
    bool ObjectCall(LuaObject* pObject, const char* pObjectName, const char* pFunction, const char* pSignature,
                    va_list* pArgs);
    // The same under the profiler's timers; `outer` adds the "ExecuteLuaObject" timer.
    bool TimedObjectCall(LuaObject* pObject, const char* pClassName, const char* pObjectName, const char* pFunction,
                         const char* pSignature, va_list* pArgs, bool outer);
    int  RemoveHandlers(ChunkData* pData, LuaObject* pObject, const char* pChannel, const char* pEvent,
                        LuaContext* pContext, bool anyContext);

    void Debug_ProcessPcallError(lua_State* pState);
    void Debug_ProcessHook(lua_State* pState, lua_Debug* pDebug);
    bool Debug_ProcessDebugInputCallback(AssertAction& action);
    void Debug_ShowWindow(const char* pTitle, const char* pText);

    void OnEditorUpdateBreakpoint(NetworkMessage* pMessage);
    void OnEditorContinue(NetworkMessage* pMessage);
    void OnEditorStepOver(NetworkMessage* pMessage);
    void OnEditorStepInto(NetworkMessage* pMessage);
    void OnEditorStepOut(NetworkMessage* pMessage);
    void AddEditorHandlers();
    void RemoveEditorHandlers();

    lua_State*  m_pMainState; // owns the interpreter; runs collections, never scripts
    // Calls run on a thread of their own whose first slot keeps the message handler, so that a call
    // from native code pushes none. A call made while a script runs (through native code) cannot
    // address that slot and pushes the handler again.
    lua_State*  m_pLuaState;
    int         m_CallDepth; // protected calls running on the call thread
    const char* m_pCurrentFunctionName;
    LuaVMLock   m_Lock; // recursive: every use of the state and of the records
    Heap*       m_pHeap; // "Lua" when the memory map has it, else "Engine"
    int         m_Initialized;
    LuaContext* m_LuaContexts[MAX_STACK_DEPTH];
    LuaObject*  m_LuaObjects[MAX_STACK_DEPTH];
    int         m_NumLuaContexts;
    int         m_NumLuaObjects;
    int m_RefusedContextPushes; // pops still owed to refused pushes
    int m_RefusedObjectPushes;
    // Keyed by a private copy of the asset's name, freed with its record.
    ContainerHashTable<const char*, ChunkData, StandardHash<const char*>> m_Chunks;
    ContainerList<Breakpoint> m_Breakpoints;
    // The last captured call stack: in m_CallStack, made once in "Resident" for the shallow stacks
    // of most errors, or in m_DeepCallStack, made in "Debug" to the measure of a deeper one and
    // given back at the next shallow capture or when the host shuts down, so that it holds no
    // piece in the middle of "Debug" for the rest of the run.
    enum { kResidentCallStackFrames = 64 };
    // Of a capture too deep for its array, the outermost levels kept besides the innermost.
    enum { kOuterCallStackFramesKept = 32 };
    ContainerList<StackFrame> m_CallStack;
    ContainerList<StackFrame> m_DeepCallStack;
    ContainerList<StackFrame>* m_pCallStack;
    StepMode                  m_StepMode;
    int                       m_PreviousStackDepth;
    int                       m_HookSet;
    int                       m_OpenedExtensions = 0;   // the module extensions the state opened with
    long long                 m_InstructionsUsed;   // by the engine's outermost call running now
    long long                 m_InstructionBudget;
    size_t                    m_LuaBytes;        // what the interpreter holds now
    size_t                    m_LuaByteLimit;    // 0: no limit
    void*                     m_pEditorChannel; // the channels the handlers were added to
    void*                     m_pDatabaseChannel;
    int                       m_HandlerRef;  // the message handler, one closure for every call
    int                       m_IndexKeyRef; // the string "__index", looked up without hashing
    int                       m_ObjectCallRef; // the step that finds an object's method inside the call
    bool                      m_Profiling;   // the profiler's switch as of this frame
    unsigned int m_CacheGeneration; // objects' call caches of another generation are stale
    unsigned int m_StateGeneration; // the generation the state was made in: older caches hold no refs of it

    // Names that calls use again and again (object globals, method names), kept interned in the
    // registry so that a call does not hash them. Keyed by the caller's pointer and checked against
    // the text, since a pointer may come back with other text.
    enum
    {
        KEY_CACHE_SIZE = 256,
        KEY_TEXT_SIZE = 48
    };
    struct KeyCacheEntry
    {
        const char* m_pSource;
        int         m_Ref;
        char        m_Text[KEY_TEXT_SIZE];
    };
    KeyCacheEntry m_KeyCache[KEY_CACHE_SIZE];
};
