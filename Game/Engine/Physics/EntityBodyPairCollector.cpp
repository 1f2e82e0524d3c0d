/*
 * Gathers the entities behind the body pairs of a penetration query by reading each body's owner
 * property.
 */
#include "Engine/Physics/EntityBodyPairCollector.h"

#include "Engine/Physics/CollisionLayer.h"
#include "Host/Havok/Dynamics/WorldObject.h"

EntityHandle* GetEntityHandleOfBody(const hkpCdBody& body)
{
    // The property sits on the world object, so a child shape's body is first followed to its root
    // collidable.
    hkpWorldObject* pObject = hkGetWorldObject(body.getRootCollidable());
    if (pObject == nullptr || !pObject->hasProperty(EntityHandleProperty))
        return nullptr;
    return static_cast<EntityHandle*>(pObject->getProperty(EntityHandleProperty).getPtr());
}

EntityBodyPairCollector::EntityBodyPairCollector(EntityHandle* pOwner)
    : m_Found(25, 25, 0x7FFFFFFF), m_pEntityHandle(pOwner)
{
}

void EntityBodyPairCollector::addCdBodyPair(const hkpCdBody& bodyA, const hkpCdBody& bodyB)
{
    // Both sides are looked at, because the owner's own body may be either one.
    const hkpCdBody* bodies[2] = {&bodyA, &bodyB};
    for (const hkpCdBody* pBody : bodies)
    {
        EntityHandle* pHandle = GetEntityHandleOfBody(*pBody);
        if (pHandle != nullptr && pHandle != m_pEntityHandle)
            m_Found.AddUnique(pHandle);
    }
}
