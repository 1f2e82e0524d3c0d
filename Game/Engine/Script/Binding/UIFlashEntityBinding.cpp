// The Flash movie entity's script methods: call a movie function and set movie variables.
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Script/Binding/BindingRuntime.h"
#include "Engine/Script/Binding/EngineModule.h"
#include "Engine/UI/UIFlashEntity.h"
#include "Host/Lua/Lua.h"

namespace
{
// The entity of argument 1, reached through the handle it was cast from; a Lua error otherwise.
UIFlashEntity* FlashBindingEntity(lua_State* L, const char* pFunction)
{
    // The lookup runs on the first call and its answer is kept. A null answer is not kept, so the
    // lookup is tried again until the class is found.
    static BindType* s_pType = nullptr;
    if (s_pType == nullptr)
        s_pType = Engine_FindClassType("UIFlashEntity");
    Entity*     pEntity = static_cast<Entity*>(Binding::CheckObject(L, 1, s_pType, pFunction));
    // The script's handle may outlive the entity, so the EntityHandle kept beside it must still
    // give the same address. luaL_error does not return, so the cast below is reached only for an
    // entity that is still there.
    BindHandle* pBind = Binding::ToHandle(L, 1);
    EntityHandle* pHandle = pBind != nullptr ? static_cast<EntityHandle*>(pBind->pAux) : nullptr;
    if (pHandle == nullptr || pHandle->GetEntity() != pEntity)
        luaL_error(L, "%s: the entity is no longer loaded", pFunction);
    return static_cast<UIFlashEntity*>(pEntity);
}

// A name that is not text makes the call do nothing, as it always has for scripts.
const char* FlashBindingName(lua_State* L, const char*)
{
    return Binding::ToText(L, 2);
}

// The entity is resolved before the name, so a bad argument 1 raises a Lua error even when the
// name is missing. The 0 returned is the number of results for the script.
int UIFlashEntity_Invoke(lua_State* L)
{
    UIFlashEntity* pEntity = FlashBindingEntity(L, "UIFlashEntity_Invoke");
    if (const char* pName = FlashBindingName(L, "UIFlashEntity_Invoke"))
        pEntity->Invoke(pName);
    return 0;
}

int UIFlashEntity_SetVariableString(lua_State* L)
{
    UIFlashEntity* pEntity = FlashBindingEntity(L, "UIFlashEntity_SetVariableString");
    const char*    pName = FlashBindingName(L, "UIFlashEntity_SetVariableString");
    const char*    pValue = Binding::ToText(L, 3);
    // Both texts are needed here, while the number and boolean setters test the name alone.
    if (pName != nullptr && pValue != nullptr)
        pEntity->SetVariableString(pName, pValue);
    return 0;
}

int UIFlashEntity_SetVariableInt(lua_State* L)
{
    UIFlashEntity* pEntity = FlashBindingEntity(L, "UIFlashEntity_SetVariableInt");
    if (const char* pName = FlashBindingName(L, "UIFlashEntity_SetVariableInt"))
        pEntity->SetVariableInt(pName, Binding::ToInt(L, 3));
    return 0;
}

int UIFlashEntity_SetVariableBOOL(lua_State* L)
{
    UIFlashEntity* pEntity = FlashBindingEntity(L, "UIFlashEntity_SetVariableBOOL");
    // The movie takes an int, so true goes as 1 and false as 0.
    if (const char* pName = FlashBindingName(L, "UIFlashEntity_SetVariableBOOL"))
        pEntity->SetVariableBOOL(pName, Binding::ToBool(L, 3) ? 1 : 0);
    return 0;
}

int UIFlashEntity_SetVariableFloat(lua_State* L)
{
    UIFlashEntity* pEntity = FlashBindingEntity(L, "UIFlashEntity_SetVariableFloat");
    if (const char* pName = FlashBindingName(L, "UIFlashEntity_SetVariableFloat"))
        pEntity->SetVariableFloat(pName, Binding::ToFloat(L, 3));
    return 0;
}
} // namespace

// A null pair ends the table, as it carries no count. Without extern a const array would be
// private to this file.
extern const BindMethod g_UIFlashEntityMethods[] = {
    {"Invoke", UIFlashEntity_Invoke},
    {"SetVariableString", UIFlashEntity_SetVariableString},
    {"SetVariableInt", UIFlashEntity_SetVariableInt},
    {"SetVariableBOOL", UIFlashEntity_SetVariableBOOL},
    {"SetVariableFloat", UIFlashEntity_SetVariableFloat},
    {nullptr, nullptr},
};
