// Phantoms: shapes in the world that touch nothing and are asked what overlaps them.
#pragma once

#include "Host/Havok/Dynamics/WorldObject.h"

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
    // Objects of the world that overlap the phantom, each pair once.
    void getPenetrations(hkpCdBodyPairCollector& collector, const hkpCollisionInput* input = nullptr);

protected:
    hkpShapePhantom(const hkpShape* shape, const hkTransform& transform, hkUint32 collisionFilterInfo);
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
