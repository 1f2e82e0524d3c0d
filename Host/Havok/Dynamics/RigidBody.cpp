/*
 * Puts a rigid body with game units and three motion types on top of a btRigidBody. The Bullet
 * object holds the transform, velocities, damping and friction, while mass, motion type and speed
 * limits are kept here as well, because Bullet's own mass is zero for fixed and keyframed bodies.
 * Setters refuse vectors and rotations that are not finite, convert the rest, and wake the body
 * where needed. Whatever depends on mass or motion type goes through applyMotionToBullet, and
 * placements go through MoveBody so that the world's broad phase follows.
 */
#include "Host/Havok/Dynamics/RigidBody.h"

#include "Host/Havok/Base/Error.h"
#include "Host/Havok/BulletBridge.h"
#include "Host/Havok/Collide/Shape.h"
#include "Host/Havok/Dynamics/World.h"

using namespace hkBullet;

// Lives for the whole process, so it stays out of the allocator: the physics heap is reset between
// levels, and a shape made there would be freed under every later body that uses it.
static btEmptyShape* EmptyShape()
{
    static btEmptyShape s_Empty;
    return &s_Empty;
}

// Returns a unit quaternion, as Bullet expects for rotations: (0, 0, 0, 2) becomes (0, 0, 0, 1). A
// length near zero, or one that overflows to infinity, gives the identity; the negated comparison
// catches NaN too.
static btQuaternion ToQuaternion(const hkQuaternion& q)
{
    btQuaternion r(q.m_vec(0), q.m_vec(1), q.m_vec(2), q.m_vec(3));
    btScalar length = r.length();
    if (!(length > SIMD_EPSILON) || !std::isfinite(length))
        return btQuaternion::getIdentity();
    return r / length;
}

static hkQuaternion FromQuaternion(const btQuaternion& q)
{
    return hkQuaternion(q.x(), q.y(), q.z(), q.w());
}

static bool IsFiniteQuaternion(const hkQuaternion& q)
{
    return std::isfinite(q.m_vec(0)) && std::isfinite(q.m_vec(1)) && std::isfinite(q.m_vec(2)) &&
           std::isfinite(q.m_vec(3));
}

hkpRigidBodyCinfo::hkpRigidBodyCinfo()
    : m_shape(nullptr), m_mass(1.0f), m_motionType(hkpMotion::MOTION_DYNAMIC), m_position(0.0f, 0.0f, 0.0f),
      m_rotation(0.0f, 0.0f, 0.0f, 1.0f), m_linearVelocity(0.0f, 0.0f, 0.0f), m_angularVelocity(0.0f, 0.0f, 0.0f),
      m_linearDamping(0.0f), m_angularDamping(0.05f), m_friction(0.5f), m_restitution(0.4f),
      // 200 m/s and 200 rad/s: the kit's speed limits, in centimetres.
      m_maxLinearVelocity(20000.0f), m_maxAngularVelocity(200.0f), m_collisionFilterInfo(0),
      m_qualityType(HK_COLLIDABLE_QUALITY_INVALID)
{
}

// The order matters: the Bullet body must exist before the transform is set, and the motion type
// is applied before the velocities, which go through the checking and converting setters.
hkpRigidBody::hkpRigidBody(const hkpRigidBodyCinfo& info)
    : hkpEntity(info.m_shape), m_motionType(info.m_motionType), m_mass(info.m_mass),
      m_maxLinearVelocity(info.m_maxLinearVelocity), m_maxAngularVelocity(info.m_maxAngularVelocity),
      m_qualityType(info.m_qualityType)
{
    // A fixed body without a shape is an anchor for constraints to the world; it touches nothing.
    if (info.m_shape == nullptr && info.m_motionType != hkpMotion::MOTION_FIXED)
        HK_WARN(0x2a1c0010, "Rigid body made without a shape; it collides with nothing");
    btCollisionShape* pShape = info.m_shape != nullptr ? info.m_shape->getBulletShape() : EmptyShape();

    // Mass zero is only a start, since applyMotionToBullet sets the real one. With no motion
    // state, the transform is read from and written to the body itself.
    btRigidBody::btRigidBodyConstructionInfo bulletInfo(0.0f, nullptr, pShape);
    bulletInfo.m_friction = info.m_friction;
    bulletInfo.m_restitution = info.m_restitution;
    bulletInfo.m_linearDamping = info.m_linearDamping;
    bulletInfo.m_angularDamping = info.m_angularDamping;
    btRigidBody* pBody = new btRigidBody(bulletInfo);
    // Stored as hkpWorldObject, the type MoveBody casts the void pointer back to.
    pBody->setUserPointer(static_cast<hkpWorldObject*>(this));
    m_bulletObject = pBody;
    m_collidable.m_collisionFilterInfo = info.m_collisionFilterInfo;

    btVector3    position(0.0f, 0.0f, 0.0f);
    btQuaternion rotation = btQuaternion::getIdentity();
    if (isFinite(info.m_position))
        position = toPoint(info.m_position);
    else
        HK_WARN(0x2a1c0011, "Rigid body given a position that is not finite; it starts at the origin");
    if (IsFiniteQuaternion(info.m_rotation))
        rotation = ToQuaternion(info.m_rotation);
    else
        HK_WARN(0x2a1c0012, "Rigid body given a rotation that is not finite; it starts unrotated");
    pBody->setWorldTransform(btTransform(rotation, position));
    // Bullet works out a kinematic body's velocity from the step between this transform and the
    // world one, so a stale value would make a placement look like a sudden leap.
    pBody->setInterpolationWorldTransform(pBody->getWorldTransform());

    applyMotionToBullet();
    if (m_motionType != hkpMotion::MOTION_FIXED)
    {
        setLinearVelocity(info.m_linearVelocity);
        setAngularVelocity(info.m_angularVelocity);
    }
}

hkpRigidBody::~hkpRigidBody() {}

// Brings the Bullet body in line with m_motionType and m_mass, and can be run again at any time.
// Inertia is worked out afresh from mass and shape for a dynamic body, so inertias raised earlier
// by hkpInertiaTensorComputer are replaced.
void hkpRigidBody::applyMotionToBullet()
{
    btRigidBody* pBody = static_cast<btRigidBody*>(m_bulletObject);
    // Both type flags are cleared first, so a body that changes type does not keep the old one;
    // other flags survive.
    int          flags = pBody->getCollisionFlags() & ~(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT);
    if (m_motionType == hkpMotion::MOTION_FIXED)
    {
        // Bullet reads zero mass as infinite: no impulse or contact moves the body.
        pBody->setMassProps(0.0f, btVector3(0.0f, 0.0f, 0.0f));
        pBody->setCollisionFlags(flags | btCollisionObject::CF_STATIC_OBJECT);
        pBody->setLinearVelocity(btVector3(0.0f, 0.0f, 0.0f));
        pBody->setAngularVelocity(btVector3(0.0f, 0.0f, 0.0f));
        pBody->forceActivationState(ISLAND_SLEEPING);
    }
    else if (m_motionType == hkpMotion::MOTION_KEYFRAMED)
    {
        pBody->setMassProps(0.0f, btVector3(0.0f, 0.0f, 0.0f));
        // Must follow setMassProps, which marks a massless body static. These flags were taken
        // before that call, so writing them back leaves the body kinematic only.
        pBody->setCollisionFlags(flags | btCollisionObject::CF_KINEMATIC_OBJECT);
        // A keyframed body is moved by its velocity, not by contacts, so it must not fall asleep.
        pBody->forceActivationState(DISABLE_DEACTIVATION);
    }
    else
    {
        btVector3         inertia(0.0f, 0.0f, 0.0f);
        btCollisionShape* pShape = pBody->getCollisionShape();
        // A negative or NaN mass counts as zero, and Bullet then marks the body static in
        // setMassProps.
        btScalar          mass = m_mass > 0.0f ? m_mass : 0.0f;
        // Other shapes, the empty one among them, keep zero inertia, which Bullet takes as an axis
        // that cannot be turned: such a body can be pushed but does not spin.
        if (mass > 0.0f && (pShape->isConvex() || pShape->isCompound()))
            pShape->calculateLocalInertia(mass, inertia);
        pBody->setCollisionFlags(flags);
        pBody->setMassProps(mass, inertia);
        pBody->updateInertiaTensor();
        // Forced, because the plain setter does not leave DISABLE_DEACTIVATION, the state of a
        // body that was keyframed until now.
        pBody->forceActivationState(ACTIVE_TAG);
        pBody->setDeactivationTime(0.0f);
    }
}

// The copy is built from a construction info, so it gets its own Bullet body and starts outside
// any world.
hkpRigidBody* hkpRigidBody::clone() const
{
    hkpRigidBodyCinfo info;
    getCinfo(info);
    hkpRigidBody* pClone = new hkpRigidBody(info);
    pClone->copyWorldObjectState(*this);
    return pClone;
}

void hkpRigidBody::getCinfo(hkpRigidBodyCinfo& info) const
{
    const btRigidBody* pBody = static_cast<const btRigidBody*>(m_bulletObject);
    info.m_shape = m_collidable.m_shape;
    // The mass that was asked for, not Bullet's. A keyframed body of mass 5 reports 5 here, though
    // Bullet holds 0.
    info.m_mass = m_mass;
    info.m_motionType = m_motionType;
    info.m_position = getPosition();
    info.m_rotation = getRotation();
    info.m_linearVelocity = getLinearVelocity();
    info.m_angularVelocity = getAngularVelocity();
    info.m_linearDamping = pBody->getLinearDamping();
    info.m_angularDamping = pBody->getAngularDamping();
    info.m_friction = pBody->getFriction();
    info.m_restitution = pBody->getRestitution();
    info.m_maxLinearVelocity = m_maxLinearVelocity;
    info.m_maxAngularVelocity = m_maxAngularVelocity;
    info.m_collisionFilterInfo = m_collidable.m_collisionFilterInfo;
    info.m_qualityType = m_qualityType;
}

hkTransform hkpRigidBody::getTransform() const
{
    hkTransform t;
    fromTransform(m_bulletObject->getWorldTransform(), &t);
    return t;
}

hkVector4 hkpRigidBody::getPosition() const
{
    return fromPoint(m_bulletObject->getWorldTransform().getOrigin());
}

hkQuaternion hkpRigidBody::getRotation() const
{
    return FromQuaternion(m_bulletObject->getWorldTransform().getRotation());
}

// The one path for placing a body after construction. Both transforms are set together, so the
// move is not taken for motion, and the world is told because Bullet's broad-phase box does not
// follow a changed transform by itself.
static void MoveBody(btCollisionObject* pObject, hkpWorld* pWorld, const btTransform& transform)
{
    btRigidBody* pBody = static_cast<btRigidBody*>(pObject);
    pBody->setWorldTransform(transform);
    pBody->setInterpolationWorldTransform(transform);
    // Without force, Bullet ignores this for static and kinematic bodies.
    pBody->activate();
    if (pWorld != nullptr)
        pWorld->refreshInBroadPhase(static_cast<hkpWorldObject*>(pObject->getUserPointer()));
}

void hkpRigidBody::setTransform(const hkTransform& transform)
{
    if (!isFinite(transform))
    {
        HK_WARN(0x2a1c0013, "Rigid body given a transform that is not finite; refused");
        return;
    }
    MoveBody(m_bulletObject, m_world, toTransform(transform));
}

void hkpRigidBody::setPosition(const hkVector4& position)
{
    if (!isFinite(position))
    {
        HK_WARN(0x2a1c0011, "Rigid body given a position that is not finite; refused");
        return;
    }
    // Works on a copy, so the rotation is kept and the change goes through MoveBody as one whole
    // transform.
    btTransform t = m_bulletObject->getWorldTransform();
    t.setOrigin(toPoint(position));
    MoveBody(m_bulletObject, m_world, t);
}

void hkpRigidBody::setRotation(const hkQuaternion& rotation)
{
    if (!IsFiniteQuaternion(rotation))
    {
        HK_WARN(0x2a1c0012, "Rigid body given a rotation that is not finite; refused");
        return;
    }
    btTransform t = m_bulletObject->getWorldTransform();
    t.setRotation(ToQuaternion(rotation));
    MoveBody(m_bulletObject, m_world, t);
}

// Both parts are checked before either is used, so a bad one leaves the body untouched. A single
// move also refreshes the broad phase once instead of twice.
void hkpRigidBody::setPositionAndRotation(const hkVector4& position, const hkQuaternion& rotation)
{
    if (!isFinite(position) || !IsFiniteQuaternion(rotation))
    {
        HK_WARN(0x2a1c0013, "Rigid body given a transform that is not finite; refused");
        return;
    }
    MoveBody(m_bulletObject, m_world, btTransform(ToQuaternion(rotation), toPoint(position)));
}

hkVector4 hkpRigidBody::getLinearVelocity() const
{
    return fromPoint(static_cast<const btRigidBody*>(m_bulletObject)->getLinearVelocity());
}

hkVector4 hkpRigidBody::getAngularVelocity() const
{
    // Angular velocity is in radians per second and has no length in it, so it takes the direction
    // conversion, where linear velocity is scaled like a point.
    return fromDirection(static_cast<const btRigidBody*>(m_bulletObject)->getAngularVelocity());
}

void hkpRigidBody::setLinearVelocity(const hkVector4& velocity)
{
    if (!isFinite(velocity))
    {
        HK_WARN(0x2a1c0014, "Rigid body given a velocity that is not finite; refused");
        return;
    }
    // Keyframed bodies do accept a velocity; integrateKeyframed moves them by it.
    if (m_motionType == hkpMotion::MOTION_FIXED)
        return;
    btRigidBody* pBody = static_cast<btRigidBody*>(m_bulletObject);
    pBody->setLinearVelocity(toPoint(velocity));
    // Setting zero does not wake a sleeping body, so stopping one repeatedly lets it rest.
    if (velocity(0) != 0.0f || velocity(1) != 0.0f || velocity(2) != 0.0f)
        pBody->activate();
}

void hkpRigidBody::setAngularVelocity(const hkVector4& velocity)
{
    if (!isFinite(velocity))
    {
        HK_WARN(0x2a1c0014, "Rigid body given a velocity that is not finite; refused");
        return;
    }
    if (m_motionType == hkpMotion::MOTION_FIXED)
        return;
    btRigidBody* pBody = static_cast<btRigidBody*>(m_bulletObject);
    pBody->setAngularVelocity(toDirection(velocity));
    if (velocity(0) != 0.0f || velocity(1) != 0.0f || velocity(2) != 0.0f)
        pBody->activate();
}

void hkpRigidBody::applyForce(hkReal deltaTime, const hkVector4& force)
{
    if (!isFinite(force) || !std::isfinite(deltaTime))
    {
        HK_WARN(0x2a1c0015, "Rigid body given a force that is not finite; refused");
        return;
    }
    btRigidBody* pBody = static_cast<btRigidBody*>(m_bulletObject);
    pBody->applyCentralImpulse(toPoint(force) * deltaTime);
    pBody->activate();
}

void hkpRigidBody::applyLinearImpulse(const hkVector4& impulse)
{
    if (!isFinite(impulse))
    {
        HK_WARN(0x2a1c0015, "Rigid body given an impulse that is not finite; refused");
        return;
    }
    btRigidBody* pBody = static_cast<btRigidBody*>(m_bulletObject);
    pBody->applyCentralImpulse(toPoint(impulse));
    pBody->activate();
}

void hkpRigidBody::applyPointImpulse(const hkVector4& impulse, const hkVector4& point)
{
    if (!isFinite(impulse) || !isFinite(point))
    {
        HK_WARN(0x2a1c0015, "Rigid body given an impulse that is not finite; refused");
        return;
    }
    btRigidBody* pBody = static_cast<btRigidBody*>(m_bulletObject);
    // The point is given in world space, but Bullet wants the arm from the centre of mass: a point
    // at (1, 2, 0) with the centre at (1, 0, 0) gives (0, 2, 0).
    pBody->applyImpulse(toPoint(impulse), toPoint(point) - pBody->getCenterOfMassPosition());
    pBody->activate();
}

void hkpRigidBody::setMass(hkReal mass)
{
    m_mass = mass;
    // For fixed and keyframed bodies the mass is only remembered, and takes effect once
    // setMotionType makes them dynamic. A dynamic body gets new inertia and is woken.
    if (m_motionType != hkpMotion::MOTION_FIXED && m_motionType != hkpMotion::MOTION_KEYFRAMED)
        applyMotionToBullet();
}

hkReal hkpRigidBody::getFriction() const
{
    return m_bulletObject->getFriction();
}

void hkpRigidBody::setFriction(hkReal friction)
{
    m_bulletObject->setFriction(friction);
}

hkReal hkpRigidBody::getRestitution() const
{
    return m_bulletObject->getRestitution();
}

void hkpRigidBody::setRestitution(hkReal restitution)
{
    m_bulletObject->setRestitution(restitution);
}

// Takes the body out of its world, changes it and puts it back, since Bullet sorts bodies into
// static and moving ones when they are added. Asking for the current type does nothing.
void hkpRigidBody::setMotionType(hkpMotion::MotionType newState, hkpEntityActivation preferredActivationState,
                                 hkpUpdateCollisionFilterOnEntityMode collisionFilterUpdateMode)
{
    if (newState == m_motionType)
        return;
    hkpWorld* pWorld = m_world;
    if (pWorld != nullptr)
    {
        // Keeps the body alive through the removal, should the world give up the last reference.
        // The world is held in a local because m_world cannot be counted on once the body has
        // left.
        addReference();
        pWorld->removeEntity(this);
    }
    m_motionType = newState;
    applyMotionToBullet();
    if (pWorld != nullptr)
    {
        pWorld->addEntity(this, preferredActivationState);
        removeReference();
    }
}

void hkpRigidBody::activate()
{
    // Forced, so that it reaches keyframed bodies too, which Bullet's plain activate passes over.
    if (m_motionType != hkpMotion::MOTION_FIXED)
        m_bulletObject->activate(true);
}

bool hkpRigidBody::isActive() const
{
    return m_motionType != hkpMotion::MOTION_FIXED && m_bulletObject->isActive();
}

// Moves the body along its own velocities: 3 units per second along x for 0.5 s shifts it by 1.5.
// Unlike MoveBody, it leaves the interpolation transform and the broad phase alone.
void hkpRigidBody::integrateKeyframed(hkReal deltaTime)
{
    btRigidBody* pBody = static_cast<btRigidBody*>(m_bulletObject);
    btTransform  next;
    btTransformUtil::integrateTransform(pBody->getWorldTransform(), pBody->getLinearVelocity(),
                                        pBody->getAngularVelocity(), deltaTime, next);
    pBody->setWorldTransform(next);
}

// Scales a velocity that is too fast down to the limit and keeps its direction: an angular
// velocity of (0, 300, 400) has length 500, so a limit of 200 scales it by 0.4 to (0, 120, 160).
void hkpRigidBody::clampVelocities()
{
    btRigidBody* pBody = static_cast<btRigidBody*>(m_bulletObject);
    // The linear limit is in game units and must be scaled before it is compared with Bullet's
    // velocity; the angular one is in radians and needs no scaling.
    btScalar     maxLinear = m_maxLinearVelocity * kToBullet;
    btVector3    v = pBody->getLinearVelocity();
    // Comparing squares avoids a square root for bodies within the limit, and a velocity that
    // passes the test is never zero, so the division is defined.
    if (v.length2() > maxLinear * maxLinear)
        pBody->setLinearVelocity(v * (maxLinear / v.length()));
    btVector3 w = pBody->getAngularVelocity();
    if (w.length2() > m_maxAngularVelocity * m_maxAngularVelocity)
        pBody->setAngularVelocity(w * (m_maxAngularVelocity / w.length()));
}
