// The entities whose bodies a penetration query met, each once, never the owner.
#pragma once

#include "Engine/Containers/ContainerList.h"
#include "Host/Havok/Collide/Collidable.h"

class EntityHandle;

class EntityBodyPairCollector : public hkpCdBodyPairCollector
{
public:
    explicit EntityBodyPairCollector(EntityHandle* pOwner);

    void addCdBodyPair(const hkpCdBody& bodyA, const hkpCdBody& bodyB) override;

    ContainerList<EntityHandle*> m_Found;
    EntityHandle*                m_pEntityHandle;
};

// The owning entity of a body, through its EntityHandleProperty; null without one.
EntityHandle* GetEntityHandleOfBody(const hkpCdBody& body);
