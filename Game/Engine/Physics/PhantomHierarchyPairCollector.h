// What a hierarchy of phantoms met: entry k of the three lists is the entity found, the owner's
// phantom that found it and the object it was found on. Each entity once, never the owner.
#pragma once

#include "Engine/Containers/ContainerList.h"
#include "Host/Havok/Collide/Collidable.h"

class EntityHandle;
class hkpShapePhantom;
class hkpWorldObject;

class PhantomHierarchyPairCollector : public hkpCdBodyPairCollector
{
public:
    explicit PhantomHierarchyPairCollector(EntityHandle* pOwner);

    void addCdBodyPair(const hkpCdBody& bodyA, const hkpCdBody& bodyB) override;

    ContainerList<EntityHandle*>    m_Found;
    ContainerList<hkpShapePhantom*> m_MyShape;
    ContainerList<hkpWorldObject*>  m_FoundObj;
    EntityHandle*                   m_pEntityHandle;
    hkpShapePhantom*                m_pCurrentPhantom;   // set before each phantom's query
};
