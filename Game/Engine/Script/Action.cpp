#include "Engine/Script/Action.h"

#include "Engine/Script/ActionTypeDefinition.h"
#include "Engine/Script/ActionTypeRegistrar.h"
#include "Engine/Core/Debug.h"

unsigned int ActionTypeDefinitionBase::NextId = 0;

ActionTypeRegistrar g_ActionTypeRegistrar;

Action* ActionFactoryError<const char*, Action>::OnUnknownType(const char* const& pTypeName)
{
    VX_ASSERT(0, "Unknown object type passed to action factory (%s).", pTypeName);
    return nullptr;
}

Action* CreateAction(const char* pTypeName)
{
    return g_ActionTypeRegistrar.CreateObject(pTypeName);
}
