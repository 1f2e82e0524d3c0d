#include "Host/Havok/Dynamics/CharacterProxy.h"

#include "Host/Havok/Base/Error.h"
#include "Host/Havok/BulletBridge.h"
#include "Host/Havok/Dynamics/Phantom.h"
#include "Host/Havok/Dynamics/RigidBody.h"
#include "Host/Havok/Dynamics/World.h"

#include <algorithm>

using namespace hkBullet;

// Units and tolerances. Everything here is in the game's centimetres and seconds; Bullet sees metres
// (BulletBridge.h), so the keep distance of 0.05 cm is 0.5 mm to Bullet: five times the gap at which
// its convex casts stop short of a surface (0.1 mm), so a proxy backed off from a swept hit by the
// keep distance starts its next sweep clear of that surface. Surfaces within the keep distance plus
// the keep-contact tolerance (0.15 cm with the defaults) are gathered as planes before a step; the
// sweep finds everything farther. Normals of one object count as one surface within about 8 degrees
// at the default angle sensitivity of 10. A move shorter than 1e-4 cm, or a step shorter than 1e-6 s,
// is not swept. The plane solver's tolerances are relative to the speeds it is given (SimplexSolver.cpp).

hkpCharacterProxyCinfo::hkpCharacterProxyCinfo()
    : m_dynamicFriction(1.0f), m_staticFriction(0.0f), m_keepContactTolerance(0.1f), m_extraUpStaticFriction(0.0f),
      m_extraDownStaticFriction(0.0f), m_shapePhantom(nullptr), m_keepDistance(0.05f), m_contactAngleSensitivity(10.0f),
      m_userPlanes(4), m_maxCharacterSpeedForSolver(10.0f), m_characterStrength(3.40282e38f), m_characterMass(0.0f),
      m_maxSlope(1.5707964f), m_penetrationRecoverySpeed(1.0f), m_maxCastIterations(10),
      m_refreshManifoldInCheckSupport(false)
{
    m_position.setZero4();
    m_velocity.setZero4();
    m_up.set(0.0f, 1.0f, 0.0f);
}

hkpCharacterProxy::hkpCharacterProxy(const hkpCharacterProxyCinfo& info)
    : m_dynamicFriction(info.m_dynamicFriction), m_staticFriction(info.m_staticFriction),
      m_keepContactTolerance(info.m_keepContactTolerance), m_up(info.m_up),
      m_extraUpStaticFriction(info.m_extraUpStaticFriction), m_extraDownStaticFriction(info.m_extraDownStaticFriction),
      m_keepDistance(info.m_keepDistance), m_contactAngleSensitivity(info.m_contactAngleSensitivity),
      m_userPlanes(info.m_userPlanes), m_maxCharacterSpeedForSolver(info.m_maxCharacterSpeedForSolver),
      m_characterStrength(info.m_characterStrength), m_characterMass(info.m_characterMass), m_maxSlope(info.m_maxSlope),
      m_penetrationRecoverySpeed(info.m_penetrationRecoverySpeed), m_maxCastIterations(info.m_maxCastIterations),
      m_refreshManifoldInCheckSupport(info.m_refreshManifoldInCheckSupport), m_shapePhantom(info.m_shapePhantom)
{
    m_velocity.setZero4();
    setLinearVelocity(info.m_velocity);
    if (m_shapePhantom == nullptr)
    {
        HK_WARN(0x2a1c0040, "Character proxy made without a phantom; it never moves");
        return;
    }
    m_shapePhantom->addReference();
    m_shapePhantom->m_pCharacterProxy = this;
}

hkpCharacterProxy::~hkpCharacterProxy()
{
    if (m_shapePhantom != nullptr)
    {
        if (m_shapePhantom->m_pCharacterProxy == this)
            m_shapePhantom->m_pCharacterProxy = nullptr;
        m_shapePhantom->removeReference();
    }
}

void hkpCharacterProxy::setLinearVelocity(const hkVector4& velocity)
{
    if (!isFinite(velocity))
    {
        HK_WARN(0x2a1c0041, "Character proxy given a velocity that is not finite; refused");
        return;
    }
    m_velocity = velocity;
    m_velocity(3) = 0.0f;
}

hkVector4 hkpCharacterProxy::getPosition() const
{
    if (m_shapePhantom == nullptr)
        return hkVector4(0.0f, 0.0f, 0.0f, 0.0f);
    return m_shapePhantom->getTransform().getTranslation();
}

void hkpCharacterProxy::setPosition(const hkVector4& position)
{
    if (m_shapePhantom != nullptr)
        m_shapePhantom->setPosition(position);
}

void hkpCharacterProxy::addCharacterProxyListener(hkpCharacterProxyListener* listener)
{
    if (listener != nullptr && std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void hkpCharacterProxy::removeCharacterProxyListener(hkpCharacterProxyListener* listener)
{
    std::vector<hkpCharacterProxyListener*>::iterator it = std::find(m_listeners.begin(), m_listeners.end(), listener);
    if (it != m_listeners.end())
        m_listeners.erase(it);
}

hkpCharacterProxy* hkpCharacterProxy::fromPhantom(const hkpShapePhantom* phantom)
{
    return phantom != nullptr ? phantom->m_pCharacterProxy : nullptr;
}

namespace
{
// Priorities of the planes: bodies that move give way first when the planes cannot all be kept.
const int kProxyPriorityDynamic = 1;
const int kProxyPriorityFixed = 2;

// A step shorter than this, or a move shorter than this many centimetres, is not swept.
const hkReal kProxyMinStep = 1e-6f;
const hkReal kProxyMinMove = 1e-4f;

inline hkReal ProxyDot(const hkVector4& a, const hkVector4& b) { return a(0) * b(0) + a(1) * b(1) + a(2) * b(2); }

inline hkVector4 ProxyAddScaled(const hkVector4& a, const hkVector4& b, hkReal s)
{
    return hkVector4(a(0) + b(0) * s, a(1) + b(1) * s, a(2) + b(2) * s, 0.0f);
}

// The velocity of a body at a world point.
hkVector4 ProxyPointVelocity(const hkpRigidBody* pBody, const hkVector4& point)
{
    if (pBody->isFixed())
        return hkVector4(0.0f, 0.0f, 0.0f, 0.0f);
    hkVector4 v = pBody->getLinearVelocity();
    hkVector4 w = pBody->getAngularVelocity();
    hkVector4 c = pBody->getPosition();
    hkVector4 r(point(0) - c(0), point(1) - c(1), point(2) - c(2));
    return hkVector4(v(0) + w(1) * r(2) - w(2) * r(1), v(1) + w(2) * r(0) - w(0) * r(2),
                     v(2) + w(0) * r(1) - w(1) * r(0), 0.0f);
}

hkpWorldObject* ProxyOtherObject(const hkpCdPoint& point)
{
    const hkpCollidable* pRoot = point.m_cdBodyB.getRootCollidable();
    return pRoot != nullptr ? hkGetWorldObject(pRoot) : nullptr;
}
}  // namespace

int hkpCharacterProxy::findPlane(const hkpCdPoint& point, const hkVector4* pMove) const
{
    // Normals count as one surface when their angle is small against the sensitivity: 1 - cos below
    // 1 / sensitivity², about 8 degrees at the default of 10.
    const hkReal sensitivity = m_contactAngleSensitivity > 1.0f ? m_contactAngleSensitivity : 1.0f;
    const hkReal limit = 1.0f - 1.0f / (sensitivity * sensitivity);
    const hkpCollidable* pRoot = point.m_cdBodyB.getRootCollidable();
    const hkVector4&     n = point.m_contact.getSeparatingNormal();
    for (size_t i = 0; i < m_planeOwners.size(); ++i)
    {
        const hkVector4& plane = m_constraints[i].m_plane;
        if (m_planeOwners[i] != pRoot || !(ProxyDot(plane, n) > limit))
            continue;
        // A swept hit is on a known plane only where that plane is: a parallel face of the same
        // mesh elsewhere is another surface.
        if (pMove != nullptr)
        {
            hkReal there = plane(3) + n(3) * ProxyDot(plane, *pMove);
            if (fabsf(there) > m_keepDistance + m_keepContactTolerance)
                continue;
        }
        return (int)i;
    }
    return -1;
}

void hkpCharacterProxy::addPlaneFromPoint(const hkpCdPoint& point, int fromCast)
{
    const hkVector4& n = point.m_contact.getSeparatingNormal();
    if (!isFinite(n) || !std::isfinite(n(3)))
        return;
    hkpSurfaceConstraintInfo plane;
    plane.m_plane = n;
    plane.m_staticFriction = m_staticFriction;
    plane.m_dynamicFriction = m_dynamicFriction;
    plane.m_extraUpStaticFriction = m_extraUpStaticFriction;
    plane.m_extraDownStaticFriction = m_extraDownStaticFriction;
    plane.m_priority = kProxyPriorityFixed;
    hkpWorldObject* pOther = ProxyOtherObject(point);
    if (pOther != nullptr && pOther->getCollidable()->getType() == hkpCollidable::BROAD_PHASE_ENTITY)
    {
        const hkpRigidBody* pBody = static_cast<const hkpRigidBody*>(pOther);
        plane.m_velocity = ProxyPointVelocity(pBody, point.m_contact.getPosition());
        if (!pBody->isFixedOrKeyframed())
            plane.m_priority = kProxyPriorityDynamic;
    }
    // A swept hit is met at the keep distance once the proxy has backed off from it.
    if (fromCast)
        plane.m_plane(3) = m_keepDistance;
    const hkpCollidable* pRoot = point.m_cdBodyB.getRootCollidable();
    m_constraints.push_back(plane);
    m_planeOwners.push_back(pRoot);

    // A floor steeper than the walkable slope also stands as a wall.
    hkReal upness = ProxyDot(n, m_up);
    if (upness > 0.0f && upness < cosf(m_maxSlope))
    {
        hkVector4 wall = ProxyAddScaled(n, m_up, -upness);
        hkReal    length = sqrtf(ProxyDot(wall, wall));
        if (length > 1e-3f)
        {
            plane.m_plane.set(wall(0) / length, wall(1) / length, wall(2) / length, m_constraints.back().m_plane(3));
            m_constraints.push_back(plane);
            m_planeOwners.push_back(pRoot);
        }
    }
}

void hkpCharacterProxy::noteInteraction(const hkpCdPoint& point)
{
    hkpWorldObject* pOther = ProxyOtherObject(point);
    if (pOther == nullptr)
        return;
    Interaction interaction;
    interaction.m_point = point;
    interaction.m_pOtherProxy = nullptr;
    interaction.m_pBody = nullptr;
    if (pOther->getCollidable()->getType() == hkpCollidable::BROAD_PHASE_PHANTOM)
    {
        interaction.m_pOtherProxy = fromPhantom(static_cast<hkpShapePhantom*>(pOther));
        if (interaction.m_pOtherProxy == nullptr || interaction.m_pOtherProxy == this)
            return;
    }
    else
    {
        interaction.m_pBody = static_cast<hkpRigidBody*>(pOther);
        if (interaction.m_pBody->isFixed())
            return;
    }
    // Each proxy or body once, by its nearest point.
    for (Interaction& known : m_interactions)
        if (known.m_pOtherProxy == interaction.m_pOtherProxy && known.m_pBody == interaction.m_pBody)
        {
            if (point.m_contact.getDistance() < known.m_point.m_contact.getDistance())
                known.m_point = point;
            return;
        }
    m_interactions.push_back(interaction);
}

void hkpCharacterProxy::solve(hkReal deltaTime, bool recover, hkVector4* pVelocityOut)
{
    hkpSimplexSolverInput input;
    input.m_velocity = m_velocity;
    input.m_deltaTime = deltaTime;
    input.m_upVector = m_up;
    input.m_keepDistance = m_keepDistance;
    input.m_penetrationRecoverySpeed = m_penetrationRecoverySpeed;
    input.m_maxSurfaceVelocity = m_maxCharacterSpeedForSolver;
    if (!recover)
    {
        // Only the pushing out of a surface already entered stays out of the kept velocity.
        m_solveScratch.assign(m_constraints.begin(), m_constraints.end());
        for (hkpSurfaceConstraintInfo& plane : m_solveScratch)
            if (plane.m_plane(3) < 0.0f)
                plane.m_plane(3) = 0.0f;
        input.m_constraints = m_solveScratch.data();
    }
    else
    {
        input.m_constraints = m_constraints.data();
    }
    input.m_numConstraints = (int)m_constraints.size();
    input.m_maxConstraints = input.m_numConstraints;
    m_planeInteractions.resize(m_constraints.size());
    hkpSimplexSolverOutput output;
    output.m_planeInteractions = m_planeInteractions.data();
    hkSimplexSolverSolve(input, output);
    *pVelocityOut = output.m_velocity;
}

void hkpCharacterProxy::integrateWithCollectors(const hkStepInfo& stepInfo, const hkVector4& gravity,
                                                hkpAllCdPointCollector& startPointCollector,
                                                hkpAllCdPointCollector& castCollector)
{
    hkpShapePhantom* pPhantom = m_shapePhantom;
    const hkReal     dt = stepInfo.m_deltaTime;
    if (pPhantom == nullptr || pPhantom->getWorld() == nullptr || !(dt > kProxyMinStep) || !std::isfinite(dt))
        return;
    hkpWorld* pWorld = pPhantom->getWorld();
    // A listener may release the proxy; it lives until this integration is over.
    addReference();

    m_constraints.clear();
    m_planeOwners.clear();
    m_interactions.clear();

    // The surfaces touched where the proxy starts.
    startPointCollector.reset();
    hkpCollisionInput startInput;
    startInput.m_tolerance = m_keepDistance + m_keepContactTolerance;
    pPhantom->getClosestPoints(startPointCollector, &startInput);
    m_manifold.assign(startPointCollector.getHits().begin(), startPointCollector.getHits().end());
    for (const hkpCdPoint& point : m_manifold)
    {
        noteInteraction(point);
        // Of one surface's points the nearest stands for it.
        int known = findPlane(point, nullptr);
        if (known < 0)
            addPlaneFromPoint(point, 0);
        else if (point.m_contact.getDistance() < m_constraints[known].m_plane(3))
            m_constraints[known].m_plane(3) = point.m_contact.getDistance();
    }

    if (!m_listeners.empty() && m_userPlanes > 0)
    {
        const int known = (int)m_constraints.size();
        m_constraints.resize(known + m_userPlanes);
        hkpSimplexSolverInput input;
        input.m_velocity = m_velocity;
        input.m_deltaTime = dt;
        input.m_upVector = m_up;
        input.m_keepDistance = m_keepDistance;
        input.m_penetrationRecoverySpeed = m_penetrationRecoverySpeed;
        input.m_maxSurfaceVelocity = m_maxCharacterSpeedForSolver;
        input.m_constraints = m_constraints.data();
        input.m_numConstraints = known;
        input.m_maxConstraints = known + m_userPlanes;
        for (size_t l = 0; l < m_listeners.size(); ++l)
            m_listeners[l]->processConstraintsCallback(this, m_manifold, input);
        int total = input.m_numConstraints < known ? known : input.m_numConstraints;
        if (total > known + m_userPlanes)
            total = known + m_userPlanes;
        m_constraints.resize(total);
        m_planeOwners.resize(total, nullptr);
    }

    // Sweeps along the solved velocity; each new surface met stops the sweep short of it by the keep
    // distance and joins the planes for the rest of the step.
    hkVector4 position = pPhantom->getTransform().getTranslation();
    hkReal    remaining = dt;
    for (int iteration = 0; iteration < m_maxCastIterations && remaining > kProxyMinStep; ++iteration)
    {
        hkVector4 velocity;
        solve(remaining, true, &velocity);
        hkVector4 move(velocity(0) * remaining, velocity(1) * remaining, velocity(2) * remaining, 0.0f);
        hkReal    moveLength = sqrtf(ProxyDot(move, move));
        if (!(moveLength > kProxyMinMove))
        {
            remaining = 0.0f;
            break;
        }
        castCollector.reset();
        hkpLinearCastInput castInput;
        castInput.m_to = ProxyAddScaled(position, move, 1.0f);
        pWorld->linearCast(pPhantom->getCollidable(), castInput, castCollector);

        const hkpCdPoint* pHit = nullptr;
        for (const hkpCdPoint& hit : castCollector.getHits())
        {
            const hkVector4& n = hit.m_contact.getSeparatingNormal();
            if (ProxyDot(n, move) > -1e-4f * moveLength || findPlane(hit, &move) >= 0)
                continue;
            if (pHit == nullptr || hit.m_contact.getDistance() < pHit->m_contact.getDistance())
                pHit = &hit;
        }
        hkReal fraction = 1.0f;
        if (pHit != nullptr)
        {
            hkReal closing = -ProxyDot(pHit->m_contact.getSeparatingNormal(), move);
            fraction = pHit->m_contact.getDistance() - m_keepDistance / closing;
            fraction = fraction < 0.0f ? 0.0f : (fraction > 1.0f ? 1.0f : fraction);
        }
        hkVector4 step(move(0) * fraction, move(1) * fraction, move(2) * fraction, 0.0f);
        position = ProxyAddScaled(position, step, 1.0f);
        pPhantom->setPosition(position);
        const hkReal used = remaining * fraction;
        remaining -= used;
        // The planes move away or nearer as the proxy and their surfaces move.
        for (hkpSurfaceConstraintInfo& plane : m_constraints)
            plane.m_plane(3) += ProxyDot(plane.m_plane, step) - ProxyDot(plane.m_plane, plane.m_velocity) * used;
        if (pHit == nullptr)
        {
            remaining = 0.0f;
            break;
        }
        hkpCdPoint hit = *pHit;
        hit.m_contact.m_separatingNormal(3) = m_keepDistance;
        noteInteraction(hit);
        addPlaneFromPoint(hit, 1);
    }

    // The velocity kept for the next step has lost what the surfaces took from it.
    hkVector4 kept;
    solve(dt, false, &kept);
    hkVector4 wanted = m_velocity;
    m_velocity = kept;

    fireInteractions(dt, gravity, wanted);
    removeReference();
}

void hkpCharacterProxy::fireInteractions(hkReal deltaTime, const hkVector4& gravity, const hkVector4& wanted)
{
    if (m_interactions.empty())
        return;
    // A listener may remove or release what it is told about; everything told stays alive until the
    // last listener has seen it, and impulses go only to bodies still in a world.
    for (Interaction& interaction : m_interactions)
    {
        if (interaction.m_pOtherProxy != nullptr)
            interaction.m_pOtherProxy->addReference();
        if (interaction.m_pBody != nullptr)
            interaction.m_pBody->addReference();
    }
    for (Interaction& interaction : m_interactions)
    {
        const hkContactPoint& contact = interaction.m_point.m_contact;
        if (interaction.m_pOtherProxy != nullptr)
        {
            for (size_t l = 0; l < m_listeners.size(); ++l)
                m_listeners[l]->characterInteractionCallback(this, interaction.m_pOtherProxy, contact);
            continue;
        }
        hkpRigidBody*    pBody = interaction.m_pBody;
        const hkVector4& n = contact.getSeparatingNormal();
        hkVector4        bodyVelocity = ProxyPointVelocity(pBody, contact.getPosition());
        hkVector4        relative(wanted(0) - bodyVelocity(0), wanted(1) - bodyVelocity(1), wanted(2) - bodyVelocity(2));

        hkpCharacterObjectInteractionEvent input;
        input.m_position = contact.getPosition();
        input.m_normal = n;
        input.m_projectedVelocity = ProxyDot(relative, n);
        input.m_timestep = deltaTime;
        const bool dynamic = !pBody->isFixedOrKeyframed() && pBody->getMass() > 0.0f;
        input.m_objectMassInv = dynamic ? 1.0f / pBody->getMass() : 0.0f;
        input.m_body = pBody;

        // The character pushes the body to its own speed along the normal, with at most its
        // strength, and leans on it with its weight.
        hkpCharacterObjectInteractionResult output;
        output.m_objectImpulse.setZero4();
        output.m_impulsePosition = contact.getPosition();
        if (dynamic)
        {
            hkReal push = input.m_projectedVelocity < 0.0f ? -input.m_projectedVelocity * pBody->getMass() : 0.0f;
            hkReal limit = m_characterStrength * deltaTime;
            if (push > limit)
                push = limit;
            hkReal weight = m_characterMass * -ProxyDot(gravity, n) * deltaTime;
            if (weight > 0.0f)
                push += weight;
            output.m_objectImpulse.set(-n(0) * push, -n(1) * push, -n(2) * push, 0.0f);
        }
        for (size_t l = 0; l < m_listeners.size(); ++l)
            m_listeners[l]->objectInteractionCallback(this, input, output);
        if (dynamic && pBody->getWorld() != nullptr && isFinite(output.m_objectImpulse) &&
            isFinite(output.m_impulsePosition) && ProxyDot(output.m_objectImpulse, output.m_objectImpulse) > 0.0f)
            pBody->applyPointImpulse(output.m_objectImpulse, output.m_impulsePosition);
    }
    for (Interaction& interaction : m_interactions)
    {
        if (interaction.m_pOtherProxy != nullptr)
            interaction.m_pOtherProxy->removeReference();
        if (interaction.m_pBody != nullptr)
            interaction.m_pBody->removeReference();
    }
    m_interactions.clear();
}
