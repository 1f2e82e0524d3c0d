// Real bodies for one entity: a copy of the first physics system of its physics asset (props,
// doors, platforms, debris, the static geometry of collision entities). The root object is the
// system's first body; root transform × offset is the entity's transform.
#pragma once

#include "Engine/Physics/PhysicsComponent.h"

class hkpRigidBody;

class RigidBodyComponent : public PhysicsComponent
{
public:
    void  GetPhysicsMatrix(Matrix* pOut) override;
    void  AddPhysicsSystemToWorld() override;
    int   GetWorldObjectIndex(hkpWorldObject* pObject) override;
    int   GetWorldObjectIndex(const char* pName) override;
    int   GetMappedBoneIndex(const char* pBoneName) override { return -1; }
    // The entity lands exactly on the matrix.
    void  SnapRootToMatrix(const Matrix& matrix) override;
    float GetMass() override;
    void  ChangeCollisionLayer(CollisionLayer layer) override;
    void  CopyVelocity(PhysicsComponent* pOther) override;
    void  GetLinearVelocity(Vector* pOut) override;
    void  ApplyForce(const Vector& force, float timeStep) override;
    void  SetLinearVelocity(const Vector& velocity) override;
    void  SetAngularVelocity(const Vector& velocity) override;
    void  InitializePhysics() override;

    // Fixed and keyframed bodies have no mass of their own, as the kit counts it.
    static float GetBodyMass(const hkpRigidBody* pBody);

    // The operations both body components share, on a system and its root body (either may be null).
    static void  AddFilterUpdates(hkpPhysicsSystem* pSystem);
    static int   IndexOfBody(hkpPhysicsSystem* pSystem, hkpWorldObject* pObject);
    static int   IndexOfBody(hkpPhysicsSystem* pSystem, const char* pName);
    static void  CopyRootVelocity(hkpRigidBody* pRoot, PhysicsComponent* pOther);
    static void  GetRootLinearVelocity(hkpRigidBody* pRoot, Vector* pOut);
    static void  ApplyRootForce(hkpRigidBody* pRoot, const Vector& force, float timeStep);
    static void  SetRootLinearVelocity(hkpRigidBody* pRoot, const Vector& velocity);
    static void  SetRootAngularVelocity(hkpRigidBody* pRoot, const Vector& velocity);
    static void  SnapRoot(hkpRigidBody* pRoot, const hkTransform& offset, const Matrix& matrix);
    static void  GetRootMatrix(hkpRigidBody* pRoot, const hkTransform& offset, Matrix* pOut);

protected:
    hkpRigidBody* GetRootBody() const;
};
