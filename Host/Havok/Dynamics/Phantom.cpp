/*
 * Wraps a Bullet ghost object that is placed in a world and asked what lies near or overlaps it.
 * Moves go to the ghost first and then to the world's broad phase, which keeps the neighbours that
 * the queries rely on. Outside a world the queries report nothing to the collector. Input that is
 * not finite never reaches Bullet.
 */
#include "Host/Havok/Dynamics/Phantom.h"

#include "Host/Havok/Base/Error.h"
#include "Host/Havok/BulletBridge.h"
#include "Host/Havok/Collide/Shape.h"
#include "Host/Havok/Dynamics/PhantomGhost.h"
#include "Host/Havok/Dynamics/World.h"

using namespace hkBullet;

hkpShapePhantom::hkpShapePhantom(const hkpShape* shape, const hkTransform& transform, hkUint32 collisionFilterInfo)
    : hkpPhantom(shape)
{
    PhantomGhost* pGhost = new PhantomGhost();
    // One empty shape serves every phantom made without a shape, and it outlives them.
    static btEmptyShape s_Empty;
    if (shape == nullptr)
        HK_WARN(0x2a1c0020, "Phantom made without a shape; it overlaps nothing");
    pGhost->setCollisionShape(shape != nullptr ? shape->getBulletShape() : &s_Empty);
    // A phantom pushes nothing; it is only asked what it overlaps.
    pGhost->setCollisionFlags(pGhost->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
    // Stored as hkpWorldObject because PhantomGhost casts the void pointer back through that same
    // type; another base type could give a wrong address.
    pGhost->setUserPointer(static_cast<hkpWorldObject*>(this));
    if (isFinite(transform))
        pGhost->setWorldTransform(toTransform(transform));
    else
        HK_WARN(0x2a1c0021, "Phantom given a transform that is not finite; it starts at the origin");
    m_bulletObject = pGhost;
    m_collidable.m_collisionFilterInfo = collisionFilterInfo;
}

hkTransform hkpShapePhantom::getTransform() const
{
    hkTransform t;
    fromTransform(m_bulletObject->getWorldTransform(), &t);
    return t;
}

void hkpShapePhantom::setTransform(const hkTransform& transform)
{
    if (!isFinite(transform))
    {
        HK_WARN(0x2a1c0021, "Phantom given a transform that is not finite; refused");
        return;
    }
    m_bulletObject->setWorldTransform(toTransform(transform));
    if (m_world != nullptr)
        m_world->refreshInBroadPhase(this);
}

void hkpShapePhantom::setPosition(const hkVector4& position)
{
    if (!isFinite(position))
    {
        HK_WARN(0x2a1c0021, "Phantom given a position that is not finite; refused");
        return;
    }
    // Only the origin is replaced, so the rotation stays as it was.
    m_bulletObject->getWorldTransform().setOrigin(toPoint(position));
    if (m_world != nullptr)
        m_world->refreshInBroadPhase(this);
}

void hkpShapePhantom::getClosestPoints(hkpCdPointCollector& collector, const hkpCollisionInput* input)
{
    if (m_world != nullptr)
        m_world->getClosestPoints(&m_collidable, input, collector);
}

bool hkpShapePhantom::isAlone() const
{
    if (m_world == nullptr)
        return true;
    // The count guards no other data, so relaxed order is enough. If the filter info has changed
    // since pairing, the count may be for the wrong set of objects, and the answer is false even
    // at zero neighbours; the caller then has to run the real query.
    return m_numNeighbours.load(std::memory_order_relaxed) == 0 &&
           m_pairedFilterInfo == m_collidable.m_collisionFilterInfo;
}

void hkpShapePhantom::getPenetrations(hkpCdBodyPairCollector& collector, const hkpCollisionInput* input)
{
    if (m_world != nullptr)
        m_world->getPenetrations(&m_collidable, input, collector);
}

hkpPhantom* hkpSimpleShapePhantom::clone() const
{
    // The constructor takes shape, transform and filter info; the remaining copied state comes
    // from copyWorldObjectState.
    hkpSimpleShapePhantom* pClone = new hkpSimpleShapePhantom(m_collidable.m_shape, getTransform(),
                                                              m_collidable.m_collisionFilterInfo);
    pClone->copyWorldObjectState(*this);
    return pClone;
}

hkpPhantom* hkpCachingShapePhantom::clone() const
{
    hkpCachingShapePhantom* pClone = new hkpCachingShapePhantom(m_collidable.m_shape, getTransform(),
                                                                m_collidable.m_collisionFilterInfo);
    pClone->copyWorldObjectState(*this);
    return pClone;
}
