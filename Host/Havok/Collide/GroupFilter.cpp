/*
 * Decides from two filter infos whether their objects may collide: a symmetric table of layer
 * pairs comes first, then an exception within one system group.
 */
#include "Host/Havok/Collide/GroupFilter.h"

hkpGroupFilter::hkpGroupFilter()
{
    for (int i = 0; i < 32; ++i)
        m_collisionLookupTable[i] = 0xFFFFFFFFu;
}

bool hkpGroupFilter::isLayerPairEnabled(int layerA, int layerB) const
{
    // The masks keep both indices in the table, so layer 35 reads as layer 3.
    return (m_collisionLookupTable[layerA & 0x1f] >> (layerB & 0x1f)) & 1u;
}

bool hkpGroupFilter::isCollisionEnabled(hkUint32 infoA, hkUint32 infoB) const
{
    if (!isLayerPairEnabled(getLayerFromFilterInfo(infoA), getLayerFromFilterInfo(infoB)))
        return false;
    int groupA = getSystemGroupFromFilterInfo(infoA);
    // Group 0 means no group: two such objects are decided by layer alone.
    if (groupA == 0 || groupA != getSystemGroupFromFilterInfo(infoB))
        return true;
    if (getSubSystemIdFromFilterInfo(infoA) == getSubSystemDontCollideWithFromFilterInfo(infoB))
        return false;
    return getSubSystemIdFromFilterInfo(infoB) != getSubSystemDontCollideWithFromFilterInfo(infoA);
}

void hkpGroupFilter::enableCollisionsBetween(int layerA, int layerB)
{
    if (layerA < 0 || layerA > 31 || layerB < 0 || layerB > 31)
        return;
    // Both rows are written so that the lookup gives the same answer in either order.
    m_collisionLookupTable[layerA] |= 1u << layerB;
    m_collisionLookupTable[layerB] |= 1u << layerA;
}

void hkpGroupFilter::disableCollisionsBetween(int layerA, int layerB)
{
    if (layerA < 0 || layerA > 31 || layerB < 0 || layerB > 31)
        return;
    m_collisionLookupTable[layerA] &= ~(1u << layerB);
    m_collisionLookupTable[layerB] &= ~(1u << layerA);
}

hkUint32 hkpGroupFilter::calcFilterInfo(int layer, int systemGroup, int subSystemId, int subSystemDontCollideWith)
{
    // Layer 3, group 2, sub-system 1, not colliding with 4: 0x20000 | 0x1000 | 0x20 | 3 = 0x21023.
    return ((hkUint32)systemGroup << 16) | (((hkUint32)subSystemDontCollideWith & 0x1f) << 10) |
           (((hkUint32)subSystemId & 0x1f) << 5) | ((hkUint32)layer & 0x1f);
}
