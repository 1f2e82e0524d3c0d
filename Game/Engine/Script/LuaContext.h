// A script context: native code pushes one on the Lua host around each call into Lua, so that the
// engine functions a script calls know whom they work for. Each push takes a fresh pair of event
// argument lists (receive and send) from a pool shared by all contexts.
#pragma once

#include "Engine/Containers/ContainerList.h"

class LuaEventArgs;

class LuaContext
{
public:
    // The kind, so engine functions can check a cast without run-time type names.
    enum Kind
    {
        Kind_Plain = 0,
        Kind_Character = 1,
        Kind_StateMachine = 2,
        Kind_Action = 3
    };

    LuaContext();
    // Not virtual: every owner holds its context as a member of its own concrete class.
    ~LuaContext();

    virtual void          Bind() {}
    virtual void          Unbind() {}
    virtual void          PushEventArgs();
    virtual void          PopEventArgs();
    virtual LuaEventArgs* GetReceiveEventArgs();
    virtual LuaEventArgs* GetSendEventArgs();

    Kind GetKind() const { return m_Kind; }
    int  GetNumPushedArgs() const { return m_ReceiveArgs.GetSize(); }

    // The lists made so far and those waiting in the pool.
    static int GetNumPooledArgs();
    static int GetNumCreatedArgs();

protected:
    Kind m_Kind;

private:
    LuaContext(const LuaContext&) = delete;
    LuaContext& operator=(const LuaContext&) = delete;

    static LuaEventArgs* TakeFromPool();
    static void          ReturnToPool(LuaEventArgs* pArgs);

    ContainerList<LuaEventArgs*> m_ReceiveArgs;
    ContainerList<LuaEventArgs*> m_SendArgs;
};
