// The script context of a Lua action: the entity the action runs for.
#pragma once

#include "Engine/Script/LuaContext.h"

class EntityHandle;

class ActionLuaContext : public LuaContext
{
public:
    ActionLuaContext() : m_pEntityHandle(nullptr) { m_Kind = Kind_Action; }

    void Bind() override {}
    void Unbind() override {}

    virtual EntityHandle* GetEntityHandle() { return m_pEntityHandle; }
    virtual void          SetEntityHandle(EntityHandle* pHandle) { m_pEntityHandle = pHandle; }

private:
    EntityHandle* m_pEntityHandle;
};
