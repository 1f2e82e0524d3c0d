// The action factory: data type name to the creation function of an action of that kind.
#pragma once

#include "Engine/Script/Action.h"
#include "Engine/Core/Factory.h"

template <typename Key, class Base>
class ActionFactoryError;

template <>
class ActionFactoryError<const char*, Action>
{
public:
    static Action* OnUnknownType(const char* const& pTypeName);
};

typedef Factory<Action, const char*, ActionFactoryError, Action* (*)()> ActionTypeRegistrar;

extern ActionTypeRegistrar g_ActionTypeRegistrar;

// A new action of the named kind, or null (reported) when no kind is registered under the name.
Action* CreateAction(const char* pTypeName);

// Registers the engine's action kinds with the factory, once per process.
void RegisterActionTypes();
