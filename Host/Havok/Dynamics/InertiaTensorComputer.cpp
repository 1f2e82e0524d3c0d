/*
 * Raises small principal inertias of jointed bodies so that no axis of a body is too light beside
 * its own heaviest one or beside the body it hangs from. The walk starts at the root and spreads
 * over the constraint list, handling a body once, when a constraint first links it to one already
 * reached. Values are read from and written back to the Bullet bodies.
 */
#include "Host/Havok/Dynamics/InertiaTensorComputer.h"

#include "Host/Havok/BulletBridge.h"
#include "Host/Havok/Dynamics/Constraint.h"
#include "Host/Havok/Dynamics/RigidBody.h"

#include <algorithm>

namespace
{
bool IsDynamic(const hkpRigidBody* pBody)
{
    return pBody != nullptr && !pBody->isFixedOrKeyframed() && pBody->getMass() > 0.0f;
}

// Bullet keeps the inverses, so 0.25 comes back as 4. An inverse of 0, an axis that cannot be
// turned, comes back as 0.
btVector3 Inertia(const hkpRigidBody* pBody)
{
    const btRigidBody* p = static_cast<const btRigidBody*>(pBody->getBulletObject());
    btVector3          inv = p->getInvInertiaDiagLocal();
    return btVector3(inv.x() > 0 ? 1.0f / inv.x() : 0.0f, inv.y() > 0 ? 1.0f / inv.y() : 0.0f,
                     inv.z() > 0 ? 1.0f / inv.z() : 0.0f);
}

void SetInertia(hkpRigidBody* pBody, const btVector3& inertia)
{
    btRigidBody* p = static_cast<btRigidBody*>(pBody->getBulletObject());
    p->setInvInertiaDiagLocal(btVector3(inertia.x() > 0 ? 1.0f / inertia.x() : 0.0f,
                                        inertia.y() > 0 ? 1.0f / inertia.y() : 0.0f,
                                        inertia.z() > 0 ? 1.0f / inertia.z() : 0.0f));
    // Bullet's world-space tensor is derived from the local diagonal and would otherwise keep the
    // old values.
    p->updateInertiaTensor();
}

void Raise(hkpRigidBody* pBody, float floor)
{
    btVector3 inertia = Inertia(pBody);
    float     top = std::max(inertia.x(), std::max(inertia.y(), inertia.z()));
    if (top <= 0.0f)
        return;
    for (int i = 0; i < 3; ++i)
        inertia[i] = std::max(inertia[i], floor);
    SetInertia(pBody, inertia);
}
} // namespace

void hkpInertiaTensorComputer::optimizeInertiasOfConstraintTree(const std::vector<hkpConstraintInstance*>& constraints,
                                                                 hkpRigidBody* rootBody, hkReal inertiaFactorHint)
{
    if (rootBody == nullptr)
        return;
    // A NaN hint fails the comparison and also gives 1.
    float factor = inertiaFactorHint >= 1.0f ? inertiaFactorHint : 1.0f;
    std::vector<hkpRigidBody*> reached{rootBody};
    auto isReached = [&](const hkpEntity* p) { return std::find(reached.begin(), reached.end(), p) != reached.end(); };
    if (IsDynamic(rootBody))
    {
        btVector3 i = Inertia(rootBody);
        // With factor 1.5, inertias (1, 2, 6) get a floor of 4 and become (4, 4, 6).
        Raise(rootBody, std::max(i.x(), std::max(i.y(), i.z())) / factor);
    }
    // Each pass reaches one more ring of the tree; a constraint outside the tree is never used.
    for (bool grew = true; grew;)
    {
        grew = false;
        for (hkpConstraintInstance* pConstraint : constraints)
        {
            hkpRigidBody* pA = static_cast<hkpRigidBody*>(pConstraint->getEntityA());
            hkpRigidBody* pB = static_cast<hkpRigidBody*>(pConstraint->getEntityB());
            // Equal answers mean both ends are already done, as in a loop, or neither is reached
            // yet and a later pass may take it.
            if (pA == nullptr || pB == nullptr || isReached(pA) == isReached(pB))
                continue;
            hkpRigidBody* pParent = isReached(pA) ? pA : pB;
            hkpRigidBody* pChild = pParent == pA ? pB : pA;
            // Recorded even when not dynamic, so the walk goes on through fixed and keyframed
            // bodies.
            reached.push_back(pChild);
            grew = true;
            if (!IsDynamic(pChild))
                continue;
            btVector3 own = Inertia(pChild);
            float     floor = std::max(own.x(), std::max(own.y(), own.z())) / factor;
            if (IsDynamic(pParent))
            {
                btVector3 parent = Inertia(pParent);
                // The parent was raised before this: (4, 4, 6) at factor 1.5 gives about 2.67,
                // which lifts a child of (0.3, 0.3, 0.6) to 2.67 on each axis.
                floor = std::max(floor, std::min(parent.x(), std::min(parent.y(), parent.z())) / factor);
            }
            Raise(pChild, floor);
        }
    }
}
