#include "Host/Havok/Dynamics/Constraint.h"

#include "Host/Havok/BulletBridge.h"
#include "Host/Havok/Dynamics/RigidBody.h"

using namespace hkBullet;

hkpBallAndSocketConstraintData::hkpBallAndSocketConstraintData()
    : m_pivotA(0.0f, 0.0f, 0.0f), m_pivotB(0.0f, 0.0f, 0.0f)
{
}

void hkpBallAndSocketConstraintData::setInBodySpace(const hkVector4& pivotA, const hkVector4& pivotB)
{
    m_pivotA = pivotA;
    m_pivotB = pivotB;
}

void hkpBallAndSocketConstraintData::setInWorldSpace(const hkTransform& bodyATransform,
                                                     const hkTransform& bodyBTransform, const hkVector4& pivot)
{
    btVector3 p = toPoint(pivot);
    m_pivotA = fromPoint(toTransform(bodyATransform).invXform(p));
    m_pivotB = fromPoint(toTransform(bodyBTransform).invXform(p));
}

btTypedConstraint* hkpBallAndSocketConstraintData::createBulletConstraint(btRigidBody& bodyA, btRigidBody& bodyB) const
{
    return new btPoint2PointConstraint(bodyA, bodyB, toPoint(m_pivotA), toPoint(m_pivotB));
}

hkpConstraintInstance::hkpConstraintInstance(hkpEntity* entityA, hkpEntity* entityB, hkpConstraintData* data,
                                             ConstraintPriority priority)
    : m_entityA(entityA), m_entityB(entityB), m_data(data), m_priority(priority), m_world(nullptr),
      m_bulletConstraint(nullptr)
{
    if (m_entityA != nullptr)
        m_entityA->addReference();
    if (m_entityB != nullptr)
        m_entityB->addReference();
    if (m_data != nullptr)
        m_data->addReference();
}

hkpConstraintInstance::~hkpConstraintInstance()
{
    delete m_bulletConstraint;
    if (m_entityA != nullptr)
        m_entityA->removeReference();
    if (m_entityB != nullptr)
        m_entityB->removeReference();
    if (m_data != nullptr)
        m_data->removeReference();
}

hkpConstraintInstance* hkpConstraintInstance::clone(hkpEntity* newEntityA, hkpEntity* newEntityB, CloningMode mode) const
{
    return new hkpConstraintInstance(newEntityA, newEntityB, m_data, m_priority);
}
