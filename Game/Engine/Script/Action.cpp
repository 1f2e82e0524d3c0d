#include "Engine/Script/Action.h"

#include "Engine/Script/ActionTypeDefinition.h"
#include "Engine/Script/ActionTypeRegistrar.h"
#include "Engine/Script/LuaAction.h"
#include "Engine/Script/PerlinCameraShakeAction.h"
#include "Engine/Script/ScreenCameraShakeAction.h"
#include "Engine/Core/Debug.h"

unsigned int ActionTypeDefinitionBase::NextId = 0;

ActionTypeRegistrar g_ActionTypeRegistrar;

// The kinds' ids follow the order of these definitions, all in this one unit: saved and tool data
// know the kinds by them.
const ActionTypeDefinition<PerlinCameraShakeAction> PerlinCameraShakeAction::Type("VX.Data.PerlinCameraShakeActionData");
const ActionTypeDefinition<ScreenCameraShakeAction> ScreenCameraShakeAction::Type("VX.Data.ScreenCameraShakeActionData");
const ActionTypeDefinition<LuaAction>               LuaAction::Type("VX.Data.LuaActionData");

Action* ActionFactoryError<const char*, Action>::OnUnknownType(const char* const& pTypeName)
{
    VX_ASSERT(0, "Unknown object type passed to action factory (%s).", pTypeName);
    return nullptr;
}

Action* CreateAction(const char* pTypeName)
{
    return g_ActionTypeRegistrar.CreateObject(pTypeName);
}

namespace
{
// The factory outlives the engine: a second start-up finds the kinds already there.
template <class T> void RegisterActionOnce(const ActionTypeDefinition<T>& type)
{
    if (!g_ActionTypeRegistrar.IsRegistered(type.Name))
        type.Register();
}
} // namespace

void RegisterActionTypes()
{
    RegisterActionOnce(PerlinCameraShakeAction::Type);
    RegisterActionOnce(ScreenCameraShakeAction::Type);
    RegisterActionOnce(LuaAction::Type);
}
