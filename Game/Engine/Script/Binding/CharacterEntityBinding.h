// The Lua class "CharacterEntity" of the module "Engine" and the character cast; the module's own
// file lists the class and calls the two functions below.
#pragma once

#include "Engine/Script/Binding/BindingRuntime.h"

extern BindType  t_CharacterEntity;
extern BindClass c_CharacterEntity;

// The types the class takes and gives that the module keeps; before the module is opened.
struct CharacterEntityBindingTypes
{
    BindClass* pModelEntityClass;
    BindType*  pEntityHandle;
    BindType*  pVector;
    BindType*  pMatrix;
    BindType*  pPlayer;
    BindType*  pStateMachine;
    BindType*  pRegistryHandle;
    BindType*  pFloat;
};
void CharacterEntityBinding_Prepare(const CharacterEntityBindingTypes& types);
// Adds "CastToCharacterEntity" to the opened module table.
void CharacterEntityBinding_Open(lua_State* L);
// The class "CharacterCollisionData" that scripts read a character's contacts into.
BindClass* CharacterEntityBinding_CollisionDataClass();
