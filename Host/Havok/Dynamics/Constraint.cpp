/*
 * Turns joint descriptions held in body space into Bullet constraints, and ties such a description
 * to the two entities it joins. The data classes keep pivots, axes and limits;
 * createBulletConstraint reads them at the moment it is called and returns a newly allocated joint
 * that the caller owns, so later edits to the data do not reach a joint already built. Axis and
 * Frame turn stored vectors into the unit axes and right-handed frames that Bullet expects.
 * hkpConstraintInstance holds references to its entities and data, and deletes its Bullet joint
 * when it dies.
 */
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
    // The world pivot goes through the inverse of both transforms, so the two results name the
    // same point and the joint starts without error while the bodies stand as given. With A
    // unrotated at x = 100 and the pivot at x = 130, m_pivotA gets x = 30.
    btVector3 p = toPoint(pivot);
    m_pivotA = fromPoint(toTransform(bodyATransform).invXform(p));
    m_pivotB = fromPoint(toTransform(bodyBTransform).invXform(p));
}

btTypedConstraint* hkpBallAndSocketConstraintData::createBulletConstraint(btRigidBody& bodyA, btRigidBody& bodyB) const
{
    return new btPoint2PointConstraint(bodyA, bodyB, toPoint(m_pivotA), toPoint(m_pivotB));
}

namespace
{
// A unit vector, or x when the given one has no length.
btVector3 Axis(const hkVector4& v)
{
    btVector3 a = toDirection(v);
    btScalar  length = a.length();
    // The negated comparison also catches a NaN length; an infinite one needs the second test.
    // Dividing by either would put NaN or zero components into the joint's axes.
    if (!(length > SIMD_EPSILON) || !std::isfinite(length))
        return btVector3(1.0f, 0.0f, 0.0f);
    return a / length;
}

// A frame at the pivot whose x axis is `x` and whose y axis is `y` made perpendicular to it.
btTransform Frame(const hkVector4& pivot, const hkVector4& xAxis, const hkVector4* pYAxis)
{
    btVector3 x = Axis(xAxis);
    btVector3 y, z;
    if (pYAxis != nullptr)
    {
        y = Axis(*pYAxis);
        // Taking out the part along x leaves y perpendicular to it: x = (1, 0, 0) and y = (0.6,
        // 0.8, 0) leave (0, 0.8, 0), which becomes (0, 1, 0) once normalized.
        y -= x * x.dot(y);
    }
    // A y axis within about 1e-4 radians of x leaves too little to normalize, so a perpendicular
    // is derived from x alone. btPlaneSpace1 needs x to be of unit length, which Axis has seen to.
    if (pYAxis == nullptr || y.length2() < 1e-8f)
    {
        btPlaneSpace1(x, y, z);
    }
    y.normalize();
    z = x.cross(y);
    // btMatrix3x3 takes its elements row by row, so this order puts x, y and z in the columns,
    // where a basis keeps its axes.
    btMatrix3x3 basis(x.x(), y.x(), z.x(), x.y(), y.y(), z.y(), x.z(), y.z(), z.z());
    return btTransform(basis, toPoint(pivot));
}
} // namespace

hkpHingeConstraintData::hkpHingeConstraintData()
    : m_pivotA(0.0f, 0.0f, 0.0f), m_pivotB(0.0f, 0.0f, 0.0f), m_axisA(0.0f, 1.0f, 0.0f), m_axisB(0.0f, 1.0f, 0.0f)
{
}

void hkpHingeConstraintData::setInBodySpace(const hkVector4& pivotA, const hkVector4& pivotB, const hkVector4& axisA,
                                            const hkVector4& axisB)
{
    m_pivotA = pivotA;
    m_pivotB = pivotB;
    m_axisA = axisA;
    m_axisB = axisB;
}

btTypedConstraint* hkpHingeConstraintData::createBulletConstraint(btRigidBody& bodyA, btRigidBody& bodyB) const
{
    return new btHingeConstraint(bodyA, bodyB, toPoint(m_pivotA), toPoint(m_pivotB), Axis(m_axisA), Axis(m_axisB));
}

// The default limits span a full turn, from -pi to pi radians; pivots and axes come from the
// hinge's own constructor.
hkpLimitedHingeConstraintData::hkpLimitedHingeConstraintData() : m_minAngle(-SIMD_PI), m_maxAngle(SIMD_PI) {}

btTypedConstraint* hkpLimitedHingeConstraintData::createBulletConstraint(btRigidBody& bodyA, btRigidBody& bodyB) const
{
    btHingeConstraint* pHinge = new btHingeConstraint(bodyA, bodyB, toPoint(m_pivotA), toPoint(m_pivotB),
                                                      Axis(m_axisA), Axis(m_axisB));
    pHinge->setLimit(m_minAngle, m_maxAngle);
    return pHinge;
}

hkpRagdollConstraintData::hkpRagdollConstraintData()
    : m_pivotA(0.0f, 0.0f, 0.0f), m_pivotB(0.0f, 0.0f, 0.0f), m_planeAxisA(0.0f, 1.0f, 0.0f),
      m_planeAxisB(0.0f, 1.0f, 0.0f), m_twistAxisA(1.0f, 0.0f, 0.0f), m_twistAxisB(1.0f, 0.0f, 0.0f),
      m_coneAngle(0.5f), m_twistMin(-0.25f), m_twistMax(0.25f)
{
}

void hkpRagdollConstraintData::setInBodySpace(const hkVector4& pivotA, const hkVector4& pivotB,
                                              const hkVector4& planeAxisA, const hkVector4& planeAxisB,
                                              const hkVector4& twistAxisA, const hkVector4& twistAxisB)
{
    m_pivotA = pivotA;
    m_pivotB = pivotB;
    m_planeAxisA = planeAxisA;
    m_planeAxisB = planeAxisB;
    m_twistAxisA = twistAxisA;
    m_twistAxisB = twistAxisB;
}

btTypedConstraint* hkpRagdollConstraintData::createBulletConstraint(btRigidBody& bodyA, btRigidBody& bodyB) const
{
    // The cone-twist joint twists about its frames' x axes.
    btConeTwistConstraint* pJoint = new btConeTwistConstraint(bodyA, bodyB, Frame(m_pivotA, m_twistAxisA, &m_planeAxisA),
                                                              Frame(m_pivotB, m_twistAxisB, &m_planeAxisB));
    // Bullet takes the twist as a half-range: the defaults of -0.25 and 0.25 give 0.25 radians
    // each way. A minimum above the maximum gives zero, which locks the twist. The cone angle
    // passed twice makes the swing cone round.
    btScalar twistSpan = 0.5f * (m_twistMax - m_twistMin);
    pJoint->setLimit(m_coneAngle, m_coneAngle, twistSpan > 0.0f ? twistSpan : 0.0f);
    return pJoint;
}

hkpPrismaticConstraintData::hkpPrismaticConstraintData()
    : m_pivotA(0.0f, 0.0f, 0.0f), m_pivotB(0.0f, 0.0f, 0.0f), m_axisA(1.0f, 0.0f, 0.0f), m_axisB(1.0f, 0.0f, 0.0f),
      m_minLimit(0.0f), m_maxLimit(0.0f)
{
}

void hkpPrismaticConstraintData::setInBodySpace(const hkVector4& pivotA, const hkVector4& pivotB,
                                                const hkVector4& axisA, const hkVector4& axisB)
{
    m_pivotA = pivotA;
    m_pivotB = pivotB;
    m_axisA = axisA;
    m_axisB = axisB;
}

btTypedConstraint* hkpPrismaticConstraintData::createBulletConstraint(btRigidBody& bodyA, btRigidBody& bodyB) const
{
    // The slider moves along its frames' x axes; no turning about it either.
    btSliderConstraint* pSlider = new btSliderConstraint(bodyA, bodyB, Frame(m_pivotA, m_axisA, nullptr),
                                                         Frame(m_pivotB, m_axisB, nullptr), true);
    // Travel limits are lengths and need scaling to metres, so 50 becomes 0.5. The defaults, both
    // zero, hold the slider in place until limits are set.
    pSlider->setLowerLinLimit(m_minLimit * kToBullet);
    pSlider->setUpperLinLimit(m_maxLimit * kToBullet);
    // Equal limits lock the angle, whereas Bullet leaves it free when the lower limit exceeds the
    // upper.
    pSlider->setLowerAngLimit(0.0f);
    pSlider->setUpperAngLimit(0.0f);
    return pSlider;
}

hkpConstraintInstance::hkpConstraintInstance(hkpEntity* entityA, hkpEntity* entityB, hkpConstraintData* data,
                                             ConstraintPriority priority)
    : m_entityA(entityA), m_entityB(entityB), m_data(data), m_priority(priority), m_world(nullptr),
      m_bulletConstraint(nullptr)
{
    // Entities and data may be null, so the references taken here and released in the destructor
    // are both guarded.
    if (m_entityA != nullptr)
        m_entityA->addReference();
    if (m_entityB != nullptr)
        m_entityB->addReference();
    if (m_data != nullptr)
        m_data->addReference();
}

hkpConstraintInstance::~hkpConstraintInstance()
{
    // The Bullet joint refers to both rigid bodies, so it goes before the references that keep the
    // entities alive. It must already be out of any Bullet world, which would keep a pointer to
    // it.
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
    // The clone shares the data object and takes its own reference to it; it starts in no world
    // and with no Bullet joint.
    return new hkpConstraintInstance(newEntityA, newEntityB, m_data, m_priority);
}
