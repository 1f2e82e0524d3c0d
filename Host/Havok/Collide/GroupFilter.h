// The collision filters of the physics kit. The group filter decides every pair the world makes
// (broad phase, contacts) and every query against it, from two 32-bit filter infos.
#pragma once

#include "Host/Havok/Base/ReferencedObject.h"

typedef unsigned int hkUint32;

class hkpCollisionFilter : public hkReferencedObject
{
public:
    virtual bool isCollisionEnabled(hkUint32 infoA, hkUint32 infoB) const = 0;
};

// Filter info: layer in bits 0-4, sub-system id in bits 5-9, the sub-system it does not collide
// with in bits 10-14, system group in bits 16-31.
//
// Two objects collide when their layers form an enabled pair and, when both share one non-zero
// system group, neither's sub-system id is the other's don't-collide-with id.
class hkpGroupFilter : public hkpCollisionFilter
{
public:
    // All 32 × 32 layer pairs enabled.
    hkpGroupFilter();

    bool isCollisionEnabled(hkUint32 infoA, hkUint32 infoB) const override;
    bool isLayerPairEnabled(int layerA, int layerB) const;

    // Symmetric. Out-of-range layers change nothing.
    void enableCollisionsBetween(int layerA, int layerB);
    void disableCollisionsBetween(int layerA, int layerB);

    static hkUint32 calcFilterInfo(int layer, int systemGroup = 0, int subSystemId = 0,
                                   int subSystemDontCollideWith = 0);
    static int getLayerFromFilterInfo(hkUint32 filterInfo) { return (int)(filterInfo & 0x1f); }
    static int getSystemGroupFromFilterInfo(hkUint32 filterInfo) { return (int)(filterInfo >> 16); }
    static int getSubSystemIdFromFilterInfo(hkUint32 filterInfo) { return (int)((filterInfo >> 5) & 0x1f); }
    static int getSubSystemDontCollideWithFromFilterInfo(hkUint32 filterInfo)
    {
        return (int)((filterInfo >> 10) & 0x1f);
    }

private:
    hkUint32 m_collisionLookupTable[32];
};
