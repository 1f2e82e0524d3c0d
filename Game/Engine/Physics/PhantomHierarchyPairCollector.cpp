/*
 * Reduces the body pairs of penetration queries to distinct entities, adding to all three lists
 * together so that their indices stay matched.
 */
#include "Engine/Physics/PhantomHierarchyPairCollector.h"

#include "Engine/Physics/EntityBodyPairCollector.h"
#include "Host/Havok/Dynamics/WorldObject.h"

PhantomHierarchyPairCollector::PhantomHierarchyPairCollector(EntityHandle* pOwner)
    : m_Found(25, 25, 0x7FFFFFFF), m_MyShape(25, 25, 0x7FFFFFFF), m_FoundObj(25, 25, 0x7FFFFFFF),
      m_pEntityHandle(pOwner), m_pCurrentPhantom(nullptr)
{
}

void PhantomHierarchyPairCollector::addCdBodyPair(const hkpCdBody& bodyA, const hkpCdBody& bodyB)
{
    // Either side of a pair may be the owner's phantom, so both are looked at and the handle
    // decides which one counts.
    const hkpCdBody* bodies[2] = {&bodyA, &bodyB};
    for (const hkpCdBody* pBody : bodies)
    {
        EntityHandle* pHandle = GetEntityHandleOfBody(*pBody);
        if (pHandle == nullptr || pHandle == m_pEntityHandle || m_Found.Contains(pHandle))
            continue;
        m_Found.Add(pHandle);
        m_MyShape.Add(m_pCurrentPhantom);
        m_FoundObj.Add(hkGetWorldObject(pBody->getRootCollidable()));
    }
}
