// The link between one entity and the kit objects made for it from one physics asset: the asset,
// the collision layer, the owner, the kit physics system and the root object whose transform
// stands for the entity. Rigid-body, ragdoll, phantom-hierarchy and single-phantom components
// derive from it.
//
// Usual order: Initialize, AddPhysicsSystemToWorld, per frame GetPhysicsMatrix or SnapRootToMatrix
// and the velocity operations, RemovePhysicsSystemFromWorld, Uninitialize, delete. An index from
// GetWorldObjectIndex is the position of a body or phantom in the component's system, the same as
// in the asset's system.
#pragma once

#include "Engine/Physics/CollisionLayer.h"
#include "Host/Havok/Math.h"

class AssetHandle;
class Entity;
class EntityHandle;
class Matrix;
class Vector;
class hkRootLevelContainer;
class hkpContactPointConfirmedEvent;
class hkaPose;
class hkaSkeleton;
class hkaSkeletonMapper;
class hkpPhysicsSystem;
class hkpWorldObject;

class PhysicsComponent
{
public:
    PhysicsComponent();
    virtual ~PhysicsComponent();

    virtual void Initialize(AssetHandle* pPhysics, CollisionLayer layer, Entity* pEntity);
    virtual void Uninitialize();
    virtual void GetPhysicsMatrix(Matrix* pOut) = 0;
    virtual void AddPhysicsSystemToWorld();
    virtual void RemovePhysicsSystemFromWorld();
    virtual int  GetWorldObjectIndex(hkpWorldObject* pObject) { return -1; }
    virtual int  GetWorldObjectIndex(const char* pName) { return -1; }
    virtual int  GetMappedBoneIndex(const char* pBoneName) { return -1; }
    virtual void SnapRootToMatrix(const Matrix& matrix) = 0;
    virtual float GetMass() { return 0.0f; }
    virtual void ChangeCollisionLayer(CollisionLayer layer) { m_CollisionLayer = layer; }
    virtual void CopyVelocity(PhysicsComponent* pOther);
    virtual void GetLinearVelocity(Vector* pOut);
    virtual void ApplyForce(const Vector& force, float timeStep);
    virtual void SetLinearVelocity(const Vector& velocity);
    virtual void SetAngularVelocity(const Vector& velocity);
    virtual void InitializePhysics() = 0;
    virtual void UninitializePhysics();
    virtual void CustomRender();
    virtual void OnPostAssetReloaded(AssetHandle* pHandle);

    // The parts a contact touched, as both entities' events name them: pMine's index of its own body
    // of the two, and the other entity's index of the other body; -1 for a side without a component
    // or whose body is not one of its own.
    static void GetContactIndices(PhysicsComponent* pMine, EntityHandle* pOther,
                                  const hkpContactPointConfirmedEvent* pEvent, int* pMyIndex, int* pOtherIndex);

    // Debug drawing, while the collision renderer draws the component's layer.
    void            Render();
    hkpWorldObject* GetRootWorldObject() const { return m_pRootWorldObject; }
    // The caller hands over one reference.
    void            SetRootWorldObject(hkpWorldObject* pObject) { m_pRootWorldObject = pObject; }

    hkpPhysicsSystem* GetSystem() const { return m_pSystem; }
    AssetHandle*      GetPhysicsHandle() const { return m_pPhysicsHandle; }
    Entity*           GetAttachedEntity() const { return m_pAttachedEntity; }
    CollisionLayer    GetCollisionLayer() const { return m_CollisionLayer; }

protected:
    // The loaded content of the component's asset, or null when it has none.
    hkRootLevelContainer* GetRootContainer() const;
    const char*           GetAssetName() const;
    const char*           GetOwnerName() const;
    // The owner's world matrix, or the identity.
    void                  GetOwnerMatrix(Matrix* pOut) const;
    void                  GetOwnerTransform(hkTransform* pOut) const;
    // The owner's handle from the scenes' registry; null for an owner that has none.
    EntityHandle*         GetOwnerHandle() const;

    // 1 when the component's matrix is nearer the frame's camera than "RenderCollisionMaxDistance".
    int                   IsWithinRenderDistance();

    // out = a · b: b given in a's frame, made absolute. Rotations are taken as orthonormal.
    static void MulTransforms(hkTransform* pOut, const hkTransform& a, const hkTransform& b);
    static void InvertTransform(hkTransform* pOut, const hkTransform& a);
    static void QsToTransform(hkTransform* pOut, const hkQsTransform& qs);

    // What the ragdoll hierarchies share.
    // Where part i of a hierarchy first stands: the root on the owner, the others kept where the
    // asset has them relative to the root (inverseRoot: the inverse of the root's asset transform).
    static void PlaceHierarchyPart(hkTransform* pOut, const hkTransform& world, const hkTransform& inverseRoot,
                                   const hkTransform& asset, int index);
    // The container's mappers from the animation skeleton onto the ragdoll's and back, one reference
    // held on each; a missing one is reported with the owner's name.
    void        FindSkeletonMappers(hkRootLevelContainer* pContainer, const hkaSkeleton* pRagdollSkeleton,
                                    hkaSkeletonMapper** ppHighToLow, hkaSkeletonMapper** ppLowToHigh) const;
    static void ReleaseSkeletonMappers(hkaSkeletonMapper** ppHighToLow, hkaSkeletonMapper** ppLowToHigh);
    // The animation bone that ragdoll bone i maps to, or -1.
    static int  MapToAnimationBone(const hkaSkeletonMapper* pLowToHigh, int ragdollBone);
    // The animation pose on the ragdoll skeleton, starting from the ragdoll's reference pose.
    static void MapToRagdollPose(const hkaSkeletonMapper* pHighToLow, const hkaPose& animation, hkaPose* pRagdollPose);

    hkpWorldObject*   m_pRootWorldObject;
    hkpPhysicsSystem* m_pSystem;
    hkTransform       m_RootWorldObjectOffset;
    AssetHandle*      m_pPhysicsHandle;
    Entity*           m_pAttachedEntity;
    CollisionLayer    m_CollisionLayer;

private:
    PhysicsComponent(const PhysicsComponent&) = delete;
    PhysicsComponent& operator=(const PhysicsComponent&) = delete;

    int m_ListensForReloads;
};
