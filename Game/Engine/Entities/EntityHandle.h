// The stable handle through which entities refer to each other.
#pragma once

class Entity;

class EntityHandle
{
public:
    EntityHandle() : m_pEntity(nullptr) {}

    Entity* GetEntity() const { return m_pEntity; }
    void    SetEntity(Entity* pEntity) { m_pEntity = pEntity; }

private:
    Entity* m_pEntity;
};
