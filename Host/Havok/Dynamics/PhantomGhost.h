// Private to the physics stand-in. A phantom's Bullet object: the broad phase keeps its neighbours
// (the objects whose boxes meet its box and that the world's filter lets it meet) as objects come,
// go and move, so a query of the phantom looks at them alone. Their number is kept on the phantom.
#pragma once

#include "Host/Havok/Dynamics/Phantom.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>

ATTRIBUTE_ALIGNED16(class) PhantomGhost : public btGhostObject
{
public:
    BT_DECLARE_ALIGNED_ALLOCATOR();

    void addOverlappingObjectInternal(btBroadphaseProxy* otherProxy, btBroadphaseProxy* thisProxy) override
    {
        btGhostObject::addOverlappingObjectInternal(otherProxy, thisProxy);
        CountNeighbours();
    }
    void removeOverlappingObjectInternal(btBroadphaseProxy* otherProxy, btDispatcher* dispatcher,
                                         btBroadphaseProxy* thisProxy) override
    {
        btGhostObject::removeOverlappingObjectInternal(otherProxy, dispatcher, thisProxy);
        CountNeighbours();
    }

private:
    void CountNeighbours()
    {
        hkpShapePhantom* pPhantom = static_cast<hkpShapePhantom*>(static_cast<hkpWorldObject*>(getUserPointer()));
        if (pPhantom != nullptr)
            pPhantom->m_numNeighbours.store(m_overlappingObjects.size(), std::memory_order_relaxed);
    }
};
