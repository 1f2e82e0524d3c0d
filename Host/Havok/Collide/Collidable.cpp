/*
 * Turns a collidable back into the world object, phantom or rigid body that owns it, and orders
 * collected hits nearest first.
 */
#include "Host/Havok/Collide/Collidable.h"

#include "Host/Havok/Dynamics/Phantom.h"
#include "Host/Havok/Dynamics/RigidBody.h"

#include <algorithm>

hkpWorldObject* hkGetWorldObject(const hkpCollidable* collidable)
{
    return collidable != nullptr ? collidable->m_owner : nullptr;
}

hkpPhantom* hkGetPhantom(const hkpCollidable* collidable)
{
    // The static_cast has no run-time check, so m_type must match the owner's real class; other
    // kinds give null.
    if (collidable == nullptr || collidable->m_type != hkpCollidable::BROAD_PHASE_PHANTOM)
        return nullptr;
    return static_cast<hkpPhantom*>(collidable->m_owner);
}

hkpRigidBody* hkGetRigidBody(const hkpCollidable* collidable)
{
    if (collidable == nullptr || collidable->m_type != hkpCollidable::BROAD_PHASE_ENTITY)
        return nullptr;
    return static_cast<hkpRigidBody*>(collidable->m_owner);
}

void hkpAllCdPointCollector::sortHits()
{
    // Equal distances keep the order they were collected in; overlaps, being negative, come first.
    std::stable_sort(m_hits.begin(), m_hits.end(), [](const hkpCdPoint& a, const hkpCdPoint& b) {
        return a.m_contact.getDistance() < b.m_contact.getDistance();
    });
}

void hkpAllRayHitCollector::sortHits()
{
    std::stable_sort(m_hits.begin(), m_hits.end(), [](const hkpWorldRayCastOutput& a, const hkpWorldRayCastOutput& b) {
        return a.m_hitFraction < b.m_hitFraction;
    });
}
