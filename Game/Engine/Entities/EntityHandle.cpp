/*
 * Answers whether a handle has an entity bound, and hands that entity out when it is of the class
 * asked for. The member checks pass their own handle to the static forms, where the tests live, so
 * a pointer that may be null goes to IsEntityLoaded or Lookup directly.
 */
#include "Engine/Entities/EntityHandle.h"

#include "Engine/Core/Debug.h"
#include "Engine/Entities/Entity.h"

int EntityHandle::CheckEntityLoaded(const char* pFile, int line) const
{
    return IsEntityLoaded(this, pFile, line);
}

Entity* EntityHandle::GetEntity(const EntityTypeDefinitionBase& type, const char* pFile, int line) const
{
    return Lookup(this, type, pFile, line);
}

int EntityHandle::IsEntityLoaded(const EntityHandle* pHandle, const char* pFile, int line)
{
    if (pHandle == nullptr)
    {
        VX_ASSERT(FALSE, "IsEntityLoaded called on a NULL entity handle. Caller: %s:%d", pFile, line);
        return 0;
    }
    // An unbound handle is an ordinary answer here, 0 without a report, while Lookup reports it.
    return pHandle->m_pEntity != nullptr ? 1 : 0;
}

Entity* EntityHandle::Lookup(const EntityHandle* pHandle, const EntityTypeDefinitionBase& type, const char* pFile,
                             int line)
{
    if (pHandle == nullptr)
    {
        VX_ASSERT(FALSE, "Entity Handle is NULL. Caller: %s:%d", pFile, line);
        return nullptr;
    }
    if (pHandle->m_pEntity == nullptr)
    {
        VX_ASSERT(FALSE, "Entity %s is not loaded. Caller: %s:%d", pHandle->m_EntityId.ToString(), pFile, line);
        return nullptr;
    }
    Entity* pEntity = pHandle->m_pEntity;
    // IsTypeOf climbs the base classes, so an entity passes for its bases too; ENTITY_FROM_HANDLE
    // casts the result without a further test.
    if (type.Id == Entity::Type.Id || pEntity->IsTypeOf(type.Id))
        return pEntity;
    VX_ASSERT(FALSE, "Expected entity type of %s, but entity %s(%s) type is %d. Caller: %s:%d", type.Name,
              pEntity->GetName(), pHandle->m_EntityId.ToString(), (int)pEntity->GetEntityType(), pFile, line);
    // The caller would convert the entity to a class it is not: nothing is safer than something.
    return nullptr;
}
