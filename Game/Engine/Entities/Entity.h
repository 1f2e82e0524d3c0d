// Base class of everything placed in a level.
#pragma once

#include "Engine/Entities/EntityID.h"

class EntityDesc;
class EntityHandle;

class Entity
{
public:
    Entity();
    virtual ~Entity();

    virtual int  Initialize(const EntityDesc* pDesc);
    virtual void UnInitialize();
    virtual void Tick(float deltaSeconds) {}
    virtual void PauseTick(float deltaSeconds) {}
    virtual void RenderSafeUpdate() {}
    virtual void Update() {}

    const EntityID& GetEntityID() const { return m_EntityID; }
    EntityHandle*   GetHandle() const { return m_pHandle; }
    void            SetHandle(EntityHandle* pHandle) { m_pHandle = pHandle; }

protected:
    EntityID      m_EntityID;
    EntityHandle* m_pHandle;
};
