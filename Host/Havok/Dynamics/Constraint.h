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
        CONSTRAINT_TYPE_HINGE = 1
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
