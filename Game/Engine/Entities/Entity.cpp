#include "Engine/Entities/Entity.h"

#include "Engine/Entities/EntityDesc.h"

Entity::Entity() : m_pHandle(nullptr)
{
}

Entity::~Entity()
{
}

int Entity::Initialize(const EntityDesc* pDesc)
{
    if (pDesc != nullptr)
        m_EntityID = pDesc->m_EntityID;
    return 1;
}

void Entity::UnInitialize()
{
}
