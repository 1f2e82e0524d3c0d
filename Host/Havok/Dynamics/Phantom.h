// Phantoms: shapes in the world that touch nothing and are asked what overlaps them.
#pragma once

#include "Host/Havok/Dynamics/WorldObject.h"

#include <atomic>

class hkpCharacterProxy;

class hkpPhantom : public hkpWorldObject
{
public:
    // A copy with the same shape, transform, filter info, name and properties, not in any world.
    virtual hkpPhantom* clone() const = 0;

protected:
    hkpPhantom(const hkpShape* shape) : hkpWorldObject(shape, hkpCollidable::BROAD_PHASE_PHANTOM) {}
};

class hkpShapePhantom : public hkpPhantom
{
public:
    hkTransform getTransform() const;
    void        setTransform(const hkTransform& transform);
    void        setPosition(const hkVector4& position);

    // Objects of the world within the tolerance (the world's when input is null), filtered by this
    // phantom's filter info; nothing while the phantom is outside a world.
    void getClosestPoints(hkpCdPointCollector& collector, const hkpCollisionInput* input = nullptr);
    // Objects of the world that overlap the phantom, each pair once. Only the phantom's broad-phase
    // neighbours are looked at: the world keeps them as objects come, go and move.
    void getPenetrations(hkpCdBodyPairCollector& collector, const hkpCollisionInput* input = nullptr);
    // True when the broad phase knows no object near the phantom that its filter lets it meet, so a
    // penetration query would find nothing. Cheap, and safe to ask without the world's lock.
    bool isAlone() const;

protected:
    hkpShapePhantom(const hkpShape* shape, const hkTransform& transform, hkUint32 collisionFilterInfo);

private:
    // Kept by the world's broad phase; read without the world's lock.
    std::atomic<int> m_numNeighbours{0};
    // The filter info the broad phase paired the phantom with. A phantom whose info has changed since
    // is asked the slow way until the world updates its filter.
    hkUint32 m_pairedFilterInfo = 0;
    // The character proxy this phantom is the shape of.
    hkpCharacterProxy* m_pCharacterProxy = nullptr;

    friend class hkpWorld;
    friend class PhantomGhost;
    friend class hkpCharacterProxy;
};

class hkpSimpleShapePhantom : public hkpShapePhantom
{
public:
    hkpSimpleShapePhantom(const hkpShape* shape, const hkTransform& transform, hkUint32 collisionFilterInfo = 0)
        : hkpShapePhantom(shape, transform, collisionFilterInfo)
    {
    }
    hkpPhantom* clone() const override;
};

class hkpCachingShapePhantom : public hkpShapePhantom
{
public:
    hkpCachingShapePhantom(const hkpShape* shape, const hkTransform& transform, hkUint32 collisionFilterInfo = 0)
        : hkpShapePhantom(shape, transform, collisionFilterInfo)
    {
    }
    hkpPhantom* clone() const override;
};
