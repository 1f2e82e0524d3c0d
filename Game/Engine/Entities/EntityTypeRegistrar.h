// The entity factory: level-data type string to the creation function of its class.
#pragma once

#include "Engine/Core/Factory.h"

class Entity;

template <typename Key, class Base>
class EntityFactoryError;

template <>
class EntityFactoryError<const char*, Entity>
{
public:
    // Logs the unknown name; nothing is made.
    static Entity* OnUnknownType(const char* const& id);
};

typedef Factory<Entity, const char*, EntityFactoryError, Entity* (*)()> EntityTypeRegistrar;

extern EntityTypeRegistrar g_EntityTypeRegistrar;

// The entity of that level-data type, on the caller's heap; null with a report for an unknown name.
Entity* CreateEntity(const char* pName);
