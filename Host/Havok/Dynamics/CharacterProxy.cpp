#include "Host/Havok/Dynamics/CharacterProxy.h"

#include "Host/Havok/Base/Error.h"
#include "Host/Havok/BulletBridge.h"
#include "Host/Havok/Dynamics/Phantom.h"
#include "Host/Havok/Dynamics/RigidBody.h"
#include "Host/Havok/Dynamics/World.h"

#include <algorithm>

using namespace hkBullet;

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

void hkpCharacterProxy::integrateWithCollectors(const hkStepInfo& stepInfo, const hkVector4& gravity,
                                                hkpAllCdPointCollector& startPointCollector,
                                                hkpAllCdPointCollector& castCollector)
{
    // Filled in by the sweep loop.
}
