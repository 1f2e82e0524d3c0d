// Rigid bodies: fixed, keyframed (moved by velocity, pushed by nothing) and dynamic. Positions and
// velocities are in the game's units; a position or velocity that is not finite is refused.
#pragma once

#include "Host/Havok/Dynamics/WorldObject.h"

class hkpMotion
{
public:
    // The values run on from 0, so MOTION_DYNAMIC is 1, MOTION_KEYFRAMED is 6 and MOTION_FIXED is
    // 7; a new entry in the middle would shift those after it.
    enum MotionType
    {
        MOTION_INVALID = 0,
        MOTION_DYNAMIC,
        MOTION_SPHERE_INERTIA,
        MOTION_STABILIZED_SPHERE_INERTIA,
        MOTION_BOX_INERTIA,
        MOTION_STABILIZED_BOX_INERTIA,
        MOTION_KEYFRAMED,
        MOTION_FIXED,
        MOTION_THIN_BOX_INERTIA,
        MOTION_CHARACTER
    };
};

// hkpWorld::addBulletObject compares the quality by equality and sets up swept collision for
// CRITICAL and BULLET alone, and only in a continuous world. A higher number, such as CHARACTER,
// does not bring sweeping with it.
enum hkpCollidableQualityType
{
    HK_COLLIDABLE_QUALITY_INVALID = -1,
    HK_COLLIDABLE_QUALITY_FIXED = 0,
    HK_COLLIDABLE_QUALITY_KEYFRAMED = 1,
    HK_COLLIDABLE_QUALITY_DEBRIS = 2,
    HK_COLLIDABLE_QUALITY_DEBRIS_SIMPLE_TOI = 3,
    HK_COLLIDABLE_QUALITY_MOVING = 4,
    HK_COLLIDABLE_QUALITY_CRITICAL = 5,
    HK_COLLIDABLE_QUALITY_BULLET = 6,
    HK_COLLIDABLE_QUALITY_USER = 7,
    HK_COLLIDABLE_QUALITY_CHARACTER = 8,
    HK_COLLIDABLE_QUALITY_KEYFRAMED_REPORTING = 9
};

enum hkpEntityActivation
{
    HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE = 0,
    HK_ENTITY_ACTIVATION_DO_ACTIVATE = 1
};

enum hkpUpdateCollisionFilterOnEntityMode
{
    HK_UPDATE_FILTER_ON_ENTITY_FULL_CHECK = 0,
    HK_UPDATE_FILTER_ON_ENTITY_DISABLE_ENTITY_ENTITY_COLLISIONS_ONLY = 1
};

struct hkpRigidBodyCinfo
{
    hkpRigidBodyCinfo();

    const hkpShape*          m_shape;
    hkReal                   m_mass;
    hkpMotion::MotionType    m_motionType;
    hkVector4                m_position;
    hkQuaternion             m_rotation;
    hkVector4                m_linearVelocity;
    hkVector4                m_angularVelocity;   // radians per second
    hkReal                   m_linearDamping;
    hkReal                   m_angularDamping;
    hkReal                   m_friction;
    hkReal                   m_restitution;
    hkReal                   m_maxLinearVelocity;  // centimetres per second
    hkReal                   m_maxAngularVelocity;
    hkUint32                 m_collisionFilterInfo;
    hkpCollidableQualityType m_qualityType;
};

class hkpEntity : public hkpWorldObject
{
protected:
    // The broad phase type set here is what hkpWorld reads to choose between its rigid body path
    // and its phantom path. Both the Bullet object and the hkpRigidBody are then reached by
    // static_cast, so an object with this tag has to be a rigid body.
    hkpEntity(const hkpShape* shape) : hkpWorldObject(shape, hkpCollidable::BROAD_PHASE_ENTITY) {}
};

class hkpRigidBody : public hkpEntity
{
public:
    explicit hkpRigidBody(const hkpRigidBodyCinfo& info);
    ~hkpRigidBody() override;

    // A new body with the same shape, motion, state, name and properties, not in any world.
    hkpRigidBody* clone() const;
    void          getCinfo(hkpRigidBodyCinfo& info) const;

    hkTransform  getTransform() const;
    hkVector4    getPosition() const;
    hkQuaternion getRotation() const;
    void         setTransform(const hkTransform& transform);
    void         setPosition(const hkVector4& position);
    void         setRotation(const hkQuaternion& rotation);
    void         setPositionAndRotation(const hkVector4& position, const hkQuaternion& rotation);

    hkVector4 getLinearVelocity() const;
    hkVector4 getAngularVelocity() const;
    void      setLinearVelocity(const hkVector4& velocity);
    void      setAngularVelocity(const hkVector4& velocity);
    void      applyForce(hkReal deltaTime, const hkVector4& force);
    void      applyLinearImpulse(const hkVector4& impulse);
    void      applyPointImpulse(const hkVector4& impulse, const hkVector4& point);

    hkReal getMass() const { return m_mass; }
    void   setMass(hkReal mass);
    hkReal getFriction() const;
    void   setFriction(hkReal friction);
    hkReal getRestitution() const;
    void   setRestitution(hkReal restitution);

    hkpMotion::MotionType getMotionType() const { return m_motionType; }
    // hkpWorld counts keyframed bodies as they enter and leave, by the type they have at that
    // moment. A change of type inside a world must keep that count right, because the step skips
    // moving keyframed bodies when the count is 0.
    void setMotionType(hkpMotion::MotionType newState, hkpEntityActivation preferredActivationState = HK_ENTITY_ACTIVATION_DO_ACTIVATE,
                       hkpUpdateCollisionFilterOnEntityMode collisionFilterUpdateMode = HK_UPDATE_FILTER_ON_ENTITY_FULL_CHECK);
    bool isFixed() const { return m_motionType == hkpMotion::MOTION_FIXED; }
    // Bodies of these two types are left out when hkpWorld::stepDeltaTime clamps velocities after
    // the Bullet step.
    bool isFixedOrKeyframed() const
    {
        return m_motionType == hkpMotion::MOTION_FIXED || m_motionType == hkpMotion::MOTION_KEYFRAMED;
    }

    hkpCollidableQualityType getQualityType() const { return m_qualityType; }
    // Only stores the value. The world reads it when the body is handed to Bullet, so for a body
    // already in a world a new quality is first looked at when the body is added again, for
    // example by a collision filter update.
    void                     setQualityType(hkpCollidableQualityType type) { m_qualityType = type; }

    void activate();
    bool isActive() const;

    hkReal getMaxLinearVelocity() const { return m_maxLinearVelocity; }
    hkReal getMaxAngularVelocity() const { return m_maxAngularVelocity; }
    // Stores the limit without touching the present velocity; the world's step calls
    // clampVelocities afterwards.
    void   setMaxLinearVelocity(hkReal v) { m_maxLinearVelocity = v; }
    void   setMaxAngularVelocity(hkReal v) { m_maxAngularVelocity = v; }

    // The stand-in's own: applies the motion type to the Bullet body (not in a world at that time)
    // and moves a keyframed body along its velocity before a step.
    void applyMotionToBullet();
    // Called by hkpWorld::stepDeltaTime after the actions have run and before Bullet steps, so a
    // velocity that an action sets counts in the same step.
    void integrateKeyframed(hkReal deltaTime);
    // Called once the Bullet step is over, for active bodies that are neither fixed nor keyframed.
    // Velocities inside the step itself can therefore pass the limits for a moment.
    void clampVelocities();

private:
    // Read by hkpWorld both when the body is added and when it is removed, to keep the keyframed
    // count.
    hkpMotion::MotionType    m_motionType;
    hkReal                   m_mass;
    hkReal                   m_maxLinearVelocity;
    hkReal                   m_maxAngularVelocity;
    hkpCollidableQualityType m_qualityType;
};
