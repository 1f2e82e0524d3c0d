#include "Engine/Script/Binding/EngineModule.h"

#include "Engine/Core/Debug.h"
#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Events/EventSystem.h"
#include "Engine/Math/Vector.h"
#include "Engine/Script/ActionLuaContext.h"
#include "Engine/Script/LuaContext.h"
#include "Engine/Script/LuaEventArgs.h"
#include "Engine/Script/LuaVM.h"
#include "Engine/Script/State.h"
#include "Engine/Script/StateMachine.h"
#include "Engine/Script/StateMachineLuaContext.h"
#include "Host/Lua/Lua.h"

namespace
{
// What a userdata holds; the metatable of each kind is kept in the registry under its name.
const char* const kEventArgs = "Engine.LuaEventArgs";
const char* const kEntityHandle = "Engine.EntityHandle";
const char* const kEntity = "Engine.Entity";
const char* const kSceneManager = "Engine.SceneManager";
const char* const kStateMachine = "Engine.StateMachine";

void PushObject(lua_State* L, const char* pKind, void* pObject)
{
    if (pObject == nullptr)
    {
        lua_pushnil(L);
        return;
    }
    void** ppSlot = static_cast<void**>(lua_newuserdata(L, sizeof(void*)));
    *ppSlot = pObject;
    luaL_getmetatable(L, pKind);
    lua_setmetatable(L, -2);
}

void* CheckObject(lua_State* L, int index, const char* pKind)
{
    void** ppSlot = static_cast<void**>(luaL_checkudata(L, index, pKind));
    if (*ppSlot == nullptr)
        luaL_error(L, "%s is null", pKind);
    return *ppSlot;
}

LuaContext* CurrentContext(lua_State* L)
{
    LuaContext* pContext = LuaVM::GetInstance()->GetLuaContext();
    if (pContext == nullptr)
        luaL_error(L, "no script context is current");
    return pContext;
}

// ---- events ----

int RegisterEventHandler(lua_State* L)
{
    const char* pChannel = luaL_checkstring(L, 1);
    const char* pEvent = luaL_checkstring(L, 2);
    LuaVM*      pVM = LuaVM::GetInstance();
    if (pVM->GetLuaObject() == nullptr)
        return luaL_error(L, "RegisterEventHandler: no Lua object is running");
    lua_pushboolean(L, pVM->RegisterEventHandler(pVM->GetLuaObject(), pChannel, pEvent) ? 1 : 0);
    return 1;
}

int UnregisterEventHandler(lua_State* L)
{
    const char* pChannel = luaL_checkstring(L, 1);
    const char* pEvent = luaL_checkstring(L, 2);
    LuaVM*      pVM = LuaVM::GetInstance();
    if (pVM->GetLuaObject() == nullptr)
        return luaL_error(L, "UnregisterEventHandler: no Lua object is running");
    lua_pushboolean(L, pVM->UnregisterEventHandler(pVM->GetLuaObject(), pChannel, pEvent) ? 1 : 0);
    return 1;
}

EventSystem::BaseChannel* CheckChannel(lua_State* L, const char* pChannel, const char* pEvent)
{
    EventSystem::BaseChannel* pFound = EventSystem::Instance()->FindChannel(pChannel);
    if (pFound == nullptr)
        luaL_error(L, "no event channel \"%s\"", pChannel);
    if (pFound->FindEventInHeirarchy(pEvent) == nullptr)
        luaL_error(L, "no event \"%s\" on channel \"%s\"", pEvent, pChannel);
    return pFound;
}

int SendEvent(lua_State* L)
{
    const char*               pChannel = luaL_checkstring(L, 1);
    const char*               pEvent = luaL_checkstring(L, 2);
    EventSystem::BaseChannel* pFound = CheckChannel(L, pChannel, pEvent);
    LuaEventArgs*             pArgs = CurrentContext(L)->GetSendEventArgs();
    if (pArgs == nullptr)
        return luaL_error(L, "SendEvent: no send arguments");
    pFound->Broadcast(pEvent, pArgs, 1);
    return 0;
}

int QueueEvent(lua_State* L)
{
    const char*               pChannel = luaL_checkstring(L, 1);
    const char*               pEvent = luaL_checkstring(L, 2);
    EventSystem::BaseChannel* pFound = CheckChannel(L, pChannel, pEvent);
    EventSystem::Channel*     pQueueing = dynamic_cast<EventSystem::Channel*>(pFound);
    LuaEventArgs*             pArgs = CurrentContext(L)->GetSendEventArgs();
    if (pQueueing == nullptr || pArgs == nullptr)
        return luaL_error(L, "QueueEvent: channel \"%s\" cannot queue", pChannel);
    pQueueing->QueuePendingEvent(pEvent, pArgs, 1);
    return 0;
}

int GetReceiveEventArgs(lua_State* L)
{
    LuaEventArgs* pArgs = CurrentContext(L)->GetReceiveEventArgs();
    if (pArgs != nullptr)
        pArgs->BeginRead();
    PushObject(L, kEventArgs, pArgs);
    return 1;
}

int GetSendEventArgs(lua_State* L)
{
    PushObject(L, kEventArgs, CurrentContext(L)->GetSendEventArgs());
    return 1;
}

LuaEventArgs* Args(lua_State* L)
{
    return static_cast<LuaEventArgs*>(CheckObject(L, 1, kEventArgs));
}

int Args_ClearArgs(lua_State* L)
{
    Args(L)->ClearArgs();
    return 0;
}
int Args_AddInt(lua_State* L)
{
    Args(L)->AddInt((int)luaL_checkinteger(L, 2));
    return 0;
}
int Args_AddFloat(lua_State* L)
{
    Args(L)->AddFloat((float)luaL_checknumber(L, 2));
    return 0;
}
int Args_AddBOOL(lua_State* L)
{
    Args(L)->AddBOOL(lua_toboolean(L, 2));
    return 0;
}
int Args_AddString(lua_State* L)
{
    Args(L)->AddString(luaL_checkstring(L, 2));
    return 0;
}
int Args_GetInt(lua_State* L)
{
    lua_pushinteger(L, Args(L)->GetInt());
    return 1;
}
int Args_GetFloat(lua_State* L)
{
    lua_pushnumber(L, Args(L)->GetFloat());
    return 1;
}
int Args_GetBOOL(lua_State* L)
{
    lua_pushboolean(L, Args(L)->GetBOOL());
    return 1;
}
int Args_GetString(lua_State* L)
{
    lua_pushstring(L, Args(L)->GetString());
    return 1;
}

// ---- scene and entities: handles are kept, entities looked up on every call ----

int GetSceneManager(lua_State* L)
{
    PushObject(L, kSceneManager, SceneManager::Instance());
    return 1;
}

int Scene_GetEntityFromLookup(lua_State* L)
{
    SceneManager* pScene = static_cast<SceneManager*>(CheckObject(L, 1, kSceneManager));
    PushObject(L, kEntityHandle, pScene->GetEntityFromLookup(luaL_checkstring(L, 2)));
    return 1;
}

Entity* CheckEntity(lua_State* L, int index, const char* pKind)
{
    EntityHandle* pHandle = static_cast<EntityHandle*>(CheckObject(L, index, pKind));
    Entity*       pEntity = pHandle->GetEntity();
    if (pEntity == nullptr)
        luaL_error(L, "the entity is not loaded");
    return pEntity;
}

int CastToEntity(lua_State* L)
{
    EntityHandle* pHandle = static_cast<EntityHandle*>(CheckObject(L, 1, kEntityHandle));
    PushObject(L, kEntity, pHandle->GetEntity() != nullptr ? pHandle : nullptr);
    return 1;
}

int Entity_GetName(lua_State* L)
{
    lua_pushstring(L, CheckEntity(L, 1, kEntity)->GetName());
    return 1;
}

int Entity_GetPosition(lua_State* L)
{
    Vector position;
    CheckEntity(L, 1, kEntity)->GetPosition(&position);
    lua_pushnumber(L, position.GetX());
    lua_pushnumber(L, position.GetY());
    lua_pushnumber(L, position.GetZ());
    return 3;
}

int Entity_SetProposedPosition(lua_State* L)
{
    Entity* pEntity = CheckEntity(L, 1, kEntity);
    Vector  position((float)luaL_checknumber(L, 2), (float)luaL_checknumber(L, 3), (float)luaL_checknumber(L, 4));
    pEntity->SetProposedPosition(&position);
    return 0;
}

int IsSameEntityHandle(lua_State* L)
{
    EntityHandle* pA = static_cast<EntityHandle*>(CheckObject(L, 1, kEntityHandle));
    EntityHandle* pB = static_cast<EntityHandle*>(CheckObject(L, 2, kEntityHandle));
    lua_pushboolean(L, pA->GetEntityID() == pB->GetEntityID());
    return 1;
}

int GetCurrentEntity(lua_State* L)
{
    LuaContext* pContext = CurrentContext(L);
    if (pContext->GetKind() != LuaContext::Kind_Action)
    {
        VX_ASSERT(FALSE, "Invalid lua context cast");
        lua_pushnil(L);
        return 1;
    }
    PushObject(L, kEntityHandle, static_cast<ActionLuaContext*>(pContext)->GetEntityHandle());
    return 1;
}

// ---- state machines: a machine is checked to exist on every call ----

int GetCurrentStateMachine(lua_State* L)
{
    LuaContext* pContext = CurrentContext(L);
    if (pContext->GetKind() != LuaContext::Kind_StateMachine)
    {
        VX_ASSERT(FALSE, "Invalid lua context cast");
        lua_pushnil(L);
        return 1;
    }
    PushObject(L, kStateMachine, static_cast<StateMachineLuaContext*>(pContext)->GetStateMachine());
    return 1;
}

StateMachine* CheckMachine(lua_State* L)
{
    StateMachine* pMachine = static_cast<StateMachine*>(CheckObject(L, 1, kStateMachine));
    if (!StateMachine::IsLive(pMachine))
        luaL_error(L, "the state machine no longer exists");
    return pMachine;
}

int Machine_GetStateDuration(lua_State* L)
{
    lua_pushnumber(L, CheckMachine(L)->GetStateDuration());
    return 1;
}

int Machine_GetCurrentStateName(lua_State* L)
{
    State* pState = CheckMachine(L)->GetCurrentState();
    lua_pushstring(L, pState != nullptr ? pState->GetName() : nullptr);
    return 1;
}

// Follows the current state's outgoing link of that name; false when it has none.
int Machine_FollowLink(lua_State* L)
{
    StateMachine* pMachine = CheckMachine(L);
    const char*   pName = luaL_checkstring(L, 2);
    Link*         pLink = pMachine->GetLink(pMachine->GetCurrentState(), pName);
    if (pLink != nullptr)
        pMachine->FollowLink(pLink);
    lua_pushboolean(L, pLink != nullptr);
    return 1;
}

void AddKind(lua_State* L, const char* pKind, const luaL_Reg* pMethods)
{
    luaL_newmetatable(L, pKind);
    lua_pushstring(L, "__index");
    lua_newtable(L);
    for (const luaL_Reg* p = pMethods; p->name != nullptr; ++p)
    {
        lua_pushcfunction(L, p->func);
        lua_setfield(L, -2, p->name);
    }
    lua_rawset(L, -3);
    // Scripts cannot reach or replace the metatable.
    lua_pushstring(L, "__metatable");
    lua_pushstring(L, pKind);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}
} // namespace

int luaopen_Engine(lua_State* L)
{
    static const luaL_Reg kArgs[] = {{"ClearArgs", Args_ClearArgs}, {"AddInt", Args_AddInt},
                                     {"AddFloat", Args_AddFloat},   {"AddBOOL", Args_AddBOOL},
                                     {"AddString", Args_AddString}, {"GetInt", Args_GetInt},
                                     {"GetFloat", Args_GetFloat},   {"GetBOOL", Args_GetBOOL},
                                     {"GetString", Args_GetString}, {nullptr, nullptr}};
    static const luaL_Reg kScene[] = {{"GetEntityFromLookup", Scene_GetEntityFromLookup}, {nullptr, nullptr}};
    static const luaL_Reg kHandle[] = {{nullptr, nullptr}};
    static const luaL_Reg kEntityMethods[] = {{"GetName", Entity_GetName},
                                              {"GetPosition", Entity_GetPosition},
                                              {"SetProposedPosition", Entity_SetProposedPosition},
                                              {nullptr, nullptr}};
    static const luaL_Reg kMachine[] = {{"GetStateDuration", Machine_GetStateDuration},
                                        {"GetCurrentStateName", Machine_GetCurrentStateName},
                                        {"FollowLink", Machine_FollowLink},
                                        {nullptr, nullptr}};
    AddKind(L, kEventArgs, kArgs);
    AddKind(L, kSceneManager, kScene);
    AddKind(L, kEntityHandle, kHandle);
    AddKind(L, kEntity, kEntityMethods);
    AddKind(L, kStateMachine, kMachine);

    static const luaL_Reg kFunctions[] = {{"RegisterEventHandler", RegisterEventHandler},
                                          {"UnregisterEventHandler", UnregisterEventHandler},
                                          {"SendEvent", SendEvent},
                                          {"QueueEvent", QueueEvent},
                                          {"GetReceiveEventArgs", GetReceiveEventArgs},
                                          {"GetSendEventArgs", GetSendEventArgs},
                                          {"GetSceneManager", GetSceneManager},
                                          {"CastToEntity", CastToEntity},
                                          {"IsSameEntityHandle", IsSameEntityHandle},
                                          {"GetCurrentEntity", GetCurrentEntity},
                                          {"GetCurrentStateMachine", GetCurrentStateMachine},
                                          {nullptr, nullptr}};
    lua_newtable(L);
    for (const luaL_Reg* p = kFunctions; p->name != nullptr; ++p)
    {
        lua_pushcfunction(L, p->func);
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_GLOBALSINDEX, p->name);
        lua_setfield(L, -2, p->name);
    }
    lua_setfield(L, LUA_GLOBALSINDEX, "Engine");
    return 0;
}
