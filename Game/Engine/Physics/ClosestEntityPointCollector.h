// The first point a closest-point query reported for each entity, never the owner's.
#pragma once

#include "Engine/Containers/ContainerList.h"
#include "Engine/Math/Vector.h"
#include "Host/Havok/Collide/Collidable.h"

// Declares the record and the Havok collector that gathers it, with results left in a public list
// for the caller to read after the query.
class EntityHandle;

struct ClosestEntityPoint
{
    EntityHandle* m_pEntityHandle;
    Vector        m_Position;
    Vector        m_Normal;
    float         m_Distance;

    // Equality looks at the entity alone, so two records with different positions or distances
    // still compare equal.
    bool operator==(const ClosestEntityPoint& other) const { return m_pEntityHandle == other.m_pEntityHandle; }
};

class ClosestEntityPointCollector : public hkpCdPointCollector
{
public:
    explicit ClosestEntityPointCollector(EntityHandle* pOwner);

    void addCdPoint(const hkpCdPoint& point) override;

    ContainerList<ClosestEntityPoint> m_Found;
    EntityHandle*                     m_pEntityHandle;
};
