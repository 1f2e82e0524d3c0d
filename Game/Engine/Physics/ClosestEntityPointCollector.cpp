/*
 * Reduces the contact points a Havok query reports to one plain record per entity, identified
 * through body B. Bodies without an entity are dropped.
 */
#include "Engine/Physics/ClosestEntityPointCollector.h"

#include "Engine/Physics/EntityBodyPairCollector.h"

ClosestEntityPointCollector::ClosestEntityPointCollector(EntityHandle* pOwner)
    : m_Found(25, 25, 0x7FFFFFFF), m_pEntityHandle(pOwner)
{
}

void ClosestEntityPointCollector::addCdPoint(const hkpCdPoint& point)
{
    EntityHandle* pHandle = GetEntityHandleOfBody(point.m_cdBodyB);
    if (pHandle == nullptr || pHandle == m_pEntityHandle)
        return;
    // An entity already listed keeps its earlier record whatever the new distance: 0.5 followed by
    // 0.2 leaves 0.5.
    for (int i = 0; i < m_Found.GetSize(); ++i)
        if (m_Found[i].m_pEntityHandle == pHandle)
            return;
    const hkContactPoint& contact = point.getContact();
    ClosestEntityPoint    entry;
    entry.m_pEntityHandle = pHandle;
    entry.m_Position.Set(contact.getPosition()(0), contact.getPosition()(1), contact.getPosition()(2));
    entry.m_Normal.Set(contact.getNormal()(0), contact.getNormal()(1), contact.getNormal()(2));
    entry.m_Distance = contact.getDistance();
    m_Found.Add(entry);
}
