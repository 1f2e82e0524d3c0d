// The script context of calls made for a character.
#pragma once

#include "Engine/Script/LuaContext.h"

class EntityHandle;

class CharacterEntityLuaContext : public LuaContext
{
public:
    // m_Kind belongs to the base class, so it can only be set in the body; casts checked through
    // GetKind depend on it.
    CharacterEntityLuaContext() : m_pCharacterHandle(nullptr) { m_Kind = Kind_Character; }

    void Bind() override {}
    void Unbind() override {}

    virtual EntityHandle* GetCharacterEntity() { return m_pCharacterHandle; }
    virtual void          SetCharacterEntity(EntityHandle* pHandle) { m_pCharacterHandle = pHandle; }

private:
    EntityHandle* m_pCharacterHandle;
};
