/*
 * Keeps a list of entity identifiers and passes one enabled state on to the entities behind them.
 * The description fills its list from the level element, and Initialize hands that list to the
 * live container. Enable with a state switches the container and then the members, while the
 * overloads taking an entity, name or identifier end in EnableEntity or DisableEntity, which
 * refuse an identifier that is not listed. Members are looked up through the scene at each use, so
 * one that is not loaded is passed over.
 */
#include "Engine/Entities/ContainerEntity.h"

#include "Engine/Core/Debug.h"
#include "Engine/Data/IXMLReader.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneManager.h"

DEFINE_ENTITY_TYPE(ContainerEntity, "ContainerEntity", Entity, "VX.Data.Level.EntityContainerEntityData")

int ContainerEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    if (!EntityDesc::Populate(pIXMLReader))
        return 0;
    void* hRemembered = pIXMLReader->GetCurrentTag();
    void* hOwn = ObjectUtil::GetBaseTag(pIXMLReader, ContainerEntity::Type.Name);
    if (hOwn != nullptr)
    {
        pIXMLReader->SetCurrentTag(hOwn);
        ObjectUtil::GetEntityIDList(pIXMLReader, "Nodes", &m_EntityIdList);
    }
    // Restored whether or not the element has a part for this class. Without that part the call
    // still succeeds and the list stays as constructed.
    pIXMLReader->SetCurrentTag(hRemembered);
    return 1;
}

ContainerEntity::ContainerEntity() : m_EntityIDList(25), m_Cascading(0)
{
}

ContainerEntity::~ContainerEntity()
{
}

EntityDesc* ContainerEntity::GetLoadingDesc()
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new ContainerEntityDesc;
}

void ContainerEntity::Initialize(const EntityDesc* pEntityDesc)
{
    Entity::Initialize(pEntityDesc);
    // The cast is unchecked: the description must be the kind GetLoadingDesc makes.
    m_EntityIDList.Copy(&static_cast<const ContainerEntityDesc*>(pEntityDesc)->m_EntityIdList);
}

void ContainerEntity::UnInitialize()
{
    Entity::UnInitialize();
}

void ContainerEntity::Enable(int enable)
{
    Entity::Enable(enable);
    // With A listing B and B listing A, A.Enable(0) calls B.Enable(0), which calls A.Enable(0)
    // again; that inner call finds the flag set and returns here, so the recursion ends.
    if (m_Cascading)
        return;
    m_Cascading = 1;
    SceneManager* pScene = SceneManager::Instance();
    for (int i = 0; i < m_EntityIDList.GetSize(); ++i)
    {
        EntityHandle* pHandle = pScene->GetEntity(m_EntityIDList.Get(i));
        Entity*       pEntity = pHandle != nullptr ? pHandle->GetEntity() : nullptr;
        if (pEntity != nullptr)
            pEntity->Enable(enable);
    }
    m_Cascading = 0;
}

void ContainerEntity::Enable(Entity* pEntity)
{
    if (pEntity != nullptr)
        EnableEntity(pEntity->GetEntityID());
}

// An unknown name is ignored silently, but a known entity outside the list reaches the assertion
// in EnableEntity.
void ContainerEntity::Enable(const char* pEntityName)
{
    EntityHandle* pHandle = pEntityName != nullptr ? SceneManager::Instance()->GetEntityFromLookup(pEntityName) : nullptr;
    if (pHandle != nullptr)
        EnableEntity(pHandle->GetEntityID());
}

void ContainerEntity::Disable(Entity* pEntity)
{
    if (pEntity != nullptr)
        DisableEntity(pEntity->GetEntityID());
}

void ContainerEntity::Disable(const char* pEntityName)
{
    EntityHandle* pHandle = pEntityName != nullptr ? SceneManager::Instance()->GetEntityFromLookup(pEntityName) : nullptr;
    if (pHandle != nullptr)
        DisableEntity(pHandle->GetEntityID());
}

// Only lists the identifier: the new member keeps its present state until the next cascade or
// single call.
void ContainerEntity::AddEntity(Entity* pEntity)
{
    if (pEntity != nullptr)
        m_EntityIDList.Add(pEntity->GetEntityID());
}

namespace
{
// Falls back to the identifier's text when the entity is not loaded, so the message can still name
// it.
const char* NameOf(const EntityID& id)
{
    EntityHandle* pHandle = SceneManager::Instance()->GetEntity(id);
    Entity*       pEntity = pHandle != nullptr ? pHandle->GetEntity() : nullptr;
    return pEntity != nullptr ? pEntity->GetName() : id.ToString();
}
} // namespace

void ContainerEntity::EnableEntity(EntityID id)
{
    if (!m_EntityIDList.Contains(id))
    {
        VX_ASSERT(0, "ContainerEntity::EnableEntity - can't enable Entity '%s', it's not owned by this page ('%s')!",
                  NameOf(id), GetName());
        return;
    }
    // Switches this one member and leaves the container's own state alone. A member that is itself
    // a container cascades from here, since Enable is virtual.
    EntityHandle* pHandle = SceneManager::Instance()->GetEntity(id);
    if (pHandle != nullptr && pHandle->GetEntity() != nullptr)
        pHandle->GetEntity()->Enable(1);
}

void ContainerEntity::DisableEntity(EntityID id)
{
    if (!m_EntityIDList.Contains(id))
    {
        VX_ASSERT(0, "ContainerEntity::DisableEntity - can't disable Entity '%s', it's not owned by this page ('%s')!",
                  NameOf(id), GetName());
        return;
    }
    EntityHandle* pHandle = SceneManager::Instance()->GetEntity(id);
    if (pHandle != nullptr && pHandle->GetEntity() != nullptr)
        pHandle->GetEntity()->Enable(0);
}
