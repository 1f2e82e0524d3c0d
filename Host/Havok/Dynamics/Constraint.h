// Constraints between two bodies, or a body and the world (no second body). The data describes the
// joint and may be shared by several instances.
#pragma once

#include "Host/Havok/Base/ReferencedObject.h"
#include "Host/Havok/Math.h"

class btRigidBody;
class btTypedConstraint;
class hkpEntity;
class hkpWorld;

class hkpConstraintData : public hkReferencedObject
{
public:
    enum ConstraintType
    {
        CONSTRAINT_TYPE_BALLANDSOCKET = 0,
        CONSTRAINT_TYPE_HINGE = 1,
        CONSTRAINT_TYPE_LIMITEDHINGE = 2,
        CONSTRAINT_TYPE_PRISMATIC = 6,
        CONSTRAINT_TYPE_RAGDOLL = 7
    };

    virtual int getType() const = 0;
    // The stand-in's own: the Bullet joint between two bodies.
    virtual btTypedConstraint* createBulletConstraint(btRigidBody& bodyA, btRigidBody& bodyB) const = 0;
};

// Pivots in each body's space.
class hkpBallAndSocketConstraintData : public hkpConstraintData
{
public:
    hkpBallAndSocketConstraintData();
    void setInBodySpace(const hkVector4& pivotA, const hkVector4& pivotB);
    void setInWorldSpace(const hkTransform& bodyATransform, const hkTransform& bodyBTransform, const hkVector4& pivot);

    int                getType() const override { return CONSTRAINT_TYPE_BALLANDSOCKET; }
    btTypedConstraint* createBulletConstraint(btRigidBody& bodyA, btRigidBody& bodyB) const override;

    hkVector4 m_pivotA;
    hkVector4 m_pivotB;
};

// A hinge: both bodies turn freely about one axis through the pivot. Axes are unit vectors in each
// body's space.
class hkpHingeConstraintData : public hkpConstraintData
{
public:
    hkpHingeConstraintData();
    void setInBodySpace(const hkVector4& pivotA, const hkVector4& pivotB, const hkVector4& axisA, const hkVector4& axisB);

    int                getType() const override { return CONSTRAINT_TYPE_HINGE; }
    btTypedConstraint* createBulletConstraint(btRigidBody& bodyA, btRigidBody& bodyB) const override;

    hkVector4 m_pivotA;
    hkVector4 m_pivotB;
    hkVector4 m_axisA;
    hkVector4 m_axisB;
};

// A hinge whose turn is held between two angles (radians, min below max), measured from where the
// bodies were when the joint was made.
class hkpLimitedHingeConstraintData : public hkpHingeConstraintData
{
public:
    hkpLimitedHingeConstraintData();
    void setMinAngularLimit(hkReal rad) { m_minAngle = rad; }
    void setMaxAngularLimit(hkReal rad) { m_maxAngle = rad; }
    hkReal getMinAngularLimit() const { return m_minAngle; }
    hkReal getMaxAngularLimit() const { return m_maxAngle; }

    int                getType() const override { return CONSTRAINT_TYPE_LIMITEDHINGE; }
    btTypedConstraint* createBulletConstraint(btRigidBody& bodyA, btRigidBody& bodyB) const override;

    hkReal m_minAngle;
    hkReal m_maxAngle;
};

// A limb joint: the twist axis of A stays inside a cone about B's, and the twist about it is
// limited. Twist and plane axes are perpendicular unit vectors in each body's space. The limits are
// soft: a fast swing passes the cone for a step or two before it is brought back.
class hkpRagdollConstraintData : public hkpConstraintData
{
public:
    hkpRagdollConstraintData();
    void setInBodySpace(const hkVector4& pivotA, const hkVector4& pivotB, const hkVector4& planeAxisA,
                        const hkVector4& planeAxisB, const hkVector4& twistAxisA, const hkVector4& twistAxisB);
    void setConeAngularLimit(hkReal rad) { m_coneAngle = rad; }
    void setTwistMinAngularLimit(hkReal rad) { m_twistMin = rad; }
    void setTwistMaxAngularLimit(hkReal rad) { m_twistMax = rad; }

    int                getType() const override { return CONSTRAINT_TYPE_RAGDOLL; }
    btTypedConstraint* createBulletConstraint(btRigidBody& bodyA, btRigidBody& bodyB) const override;

    hkVector4 m_pivotA;
    hkVector4 m_pivotB;
    hkVector4 m_planeAxisA;
    hkVector4 m_planeAxisB;
    hkVector4 m_twistAxisA;
    hkVector4 m_twistAxisB;
    hkReal    m_coneAngle;
    hkReal    m_twistMin;
    hkReal    m_twistMax;
};

// A slider: the bodies move apart only along the axis, between two distances (game units), and do
// not turn against each other.
class hkpPrismaticConstraintData : public hkpConstraintData
{
public:
    hkpPrismaticConstraintData();
    void setInBodySpace(const hkVector4& pivotA, const hkVector4& pivotB, const hkVector4& axisA, const hkVector4& axisB);
    void setMinLinearLimit(hkReal limit) { m_minLimit = limit; }
    void setMaxLinearLimit(hkReal limit) { m_maxLimit = limit; }

    int                getType() const override { return CONSTRAINT_TYPE_PRISMATIC; }
    btTypedConstraint* createBulletConstraint(btRigidBody& bodyA, btRigidBody& bodyB) const override;

    hkVector4 m_pivotA;
    hkVector4 m_pivotB;
    hkVector4 m_axisA;
    hkVector4 m_axisB;
    hkReal    m_minLimit;
    hkReal    m_maxLimit;
};

class hkpConstraintInstance : public hkReferencedObject
{
public:
    enum ConstraintPriority
    {
        PRIORITY_INVALID = 0,
        PRIORITY_PSI = 1,
        PRIORITY_TOI = 3
    };
    enum CloningMode
    {
        CLONE_INSTANCES_ONLY = 0,
        CLONE_DATAS_WITH_MOTORS = 1
    };

    // Keeps references on both entities and the data; a null entityB is the world.
    hkpConstraintInstance(hkpEntity* entityA, hkpEntity* entityB, hkpConstraintData* data,
                          ConstraintPriority priority = PRIORITY_PSI);
    ~hkpConstraintInstance() override;

    hkpEntity*         getEntityA() const { return m_entityA; }
    hkpEntity*         getEntityB() const { return m_entityB; }
    hkpConstraintData* getData() const { return m_data; }
    ConstraintPriority getPriority() const { return m_priority; }
    hkpWorld*          getOwner() const { return m_world; }

    // The same data (instances only) between new entities.
    hkpConstraintInstance* clone(hkpEntity* newEntityA, hkpEntity* newEntityB, CloningMode mode) const;

private:
    hkpEntity*         m_entityA;
    hkpEntity*         m_entityB;
    hkpConstraintData* m_data;
    ConstraintPriority m_priority;
    hkpWorld*          m_world;
    btTypedConstraint* m_bulletConstraint;

    friend class hkpWorld;
};
