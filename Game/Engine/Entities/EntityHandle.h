// The stable handle through which entities refer to each other: one per identifier, made before the
// entity loads and kept across its removal and re-adding. Only the scene assets' registry makes,
// binds and frees handles.
#pragma once

#include "Engine/Entities/EntityID.h"

class Entity;
class EntityTypeDefinitionBase;

class EntityHandle
{
public:
    explicit EntityHandle(EntityID id) : m_EntityId(id), m_pEntity(nullptr) {}

    const EntityID& GetEntityID() const { return m_EntityId; }

    // 1 while an entity is bound. Callers pass their own file and line for the report.
    int CheckEntityLoaded(const char* pFile, int line) const;
    // The bound entity when it is of the class of `type` (the Entity record accepts any); null with a
    // report for a null handle, an unbound one or an entity of another class.
    Entity* GetEntity(const EntityTypeDefinitionBase& type, const char* pFile, int line) const;

    // Unchecked: the bound entity or null. For the scene's own walks and the registry.
    Entity* GetEntity() const { return m_pEntity; }

    // The same checks for a pointer that may be null (a member cannot be called through null).
    static int     IsEntityLoaded(const EntityHandle* pHandle, const char* pFile, int line);
    static Entity* Lookup(const EntityHandle* pHandle, const EntityTypeDefinitionBase& type, const char* pFile, int line);

    EntityID m_EntityId;
    Entity*  m_pEntity;
};

// The typed lookup with the caller's place: ENTITY_FROM_HANDLE(pHandle, MarkerEntity).
#define ENTITY_FROM_HANDLE(pHandle, Class) \
    static_cast<Class*>(EntityHandle::Lookup((pHandle), Class::Type, __FILE__, __LINE__))
