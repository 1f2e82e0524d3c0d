// A group of level entities by identifier, switched on and off together or one by one through the
// group. No transform, no tick, no type channel of its own: the base entity events reach it.
#pragma once

#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Entities/EntityIDList.h"

class ContainerEntityDesc : public EntityDesc
{
public:
    ContainerEntityDesc() : m_EntityIdList(25) {}
    int Populate(IXMLReader* pIXMLReader) override;

    EntityIDList m_EntityIdList;
};

class ContainerEntity : public Entity
{
    DECLARE_ENTITY_TYPE(ContainerEntity)

public:
    ContainerEntity();
    ~ContainerEntity() override;

    static void Register() { Type.Register(); }

    void        Initialize(const EntityDesc* pEntityDesc) override;
    void        UnInitialize() override;
    // The container itself, then every listed member in order, even when the state did not change.
    void        Enable(int enable) override;
    EntityDesc* GetLoadingDesc() override;

    virtual void EnableAll() { Enable(1); }
    virtual void Enable(Entity* pEntity);
    virtual void Enable(EntityID id) { EnableEntity(id); }
    virtual void Enable(const char* pEntityName);
    virtual void DisableAll() { Enable(0); }
    virtual void Disable(Entity* pEntity);
    virtual void Disable(EntityID id) { DisableEntity(id); }
    virtual void Disable(const char* pEntityName);
    virtual void AddEntity(Entity* pEntity);

    void EnableEntity(EntityID id);
    void DisableEntity(EntityID id);

    const EntityIDList& GetEntityIDList() const { return m_EntityIDList; }

private:
    EntityIDList m_EntityIDList;
    // Set while this container's cascade runs: a container that lists itself, directly or through
    // others, switches its own state but does not cascade again.
    int m_Cascading;
};
