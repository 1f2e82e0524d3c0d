// The link between one entity and the kit objects made for it: the asset, the collision layer, the
// system of bodies or phantoms and the root object whose transform stands for the entity.
#pragma once

#include "Engine/Physics/CollisionLayer.h"
#include "Host/Havok/Math.h"

class AssetHandle;
class Entity;
class Matrix;
class Vector;
class hkpPhysicsSystem;
class hkpWorldObject;

class PhysicsComponent
{
public:
    PhysicsComponent();
    virtual ~PhysicsComponent();

    // Builds the kit objects (InitializePhysics), applies the layer and follows reloads of the asset.
    virtual void  Initialize(AssetHandle* pPhysics, CollisionLayer layer, Entity* pEntity);
    virtual void  Uninitialize();
    virtual void  GetPhysicsMatrix(Matrix* pOut) = 0;
    virtual void  AddPhysicsSystemToWorld();
    virtual void  RemovePhysicsSystemFromWorld();
    // The position of a body or phantom in the component's system, or -1.
    virtual int   GetWorldObjectIndex(hkpWorldObject* pObject) { return -1; }
    virtual int   GetWorldObjectIndex(const char* pName) { return -1; }
    virtual int   GetMappedBoneIndex(const char* pBoneName) { return -1; }
    virtual void  SnapRootToMatrix(const Matrix& matrix) = 0;
    virtual float GetMass() { return 0.0f; }
    virtual void  ChangeCollisionLayer(CollisionLayer layer) { m_CollisionLayer = layer; }
    // Kinds without bodies assert and do nothing.
    virtual void  CopyVelocity(PhysicsComponent* pOther);
    virtual void  GetLinearVelocity(Vector* pOut);
    virtual void  ApplyForce(const Vector& force, float timeStep);
    virtual void  SetLinearVelocity(const Vector& velocity);
    virtual void  SetAngularVelocity(const Vector& velocity);
    virtual void  InitializePhysics() = 0;
    virtual void  UninitializePhysics();
    virtual void  CustomRender();
    virtual void  OnPostAssetReloaded(AssetHandle* pHandle);

    // Debug drawing, while the collision renderer shows the component's layer.
    void            Render();
    hkpWorldObject* GetRootWorldObject() const { return m_pRootWorldObject; }
    // The caller hands over one reference.
    void            SetRootWorldObject(hkpWorldObject* pObject) { m_pRootWorldObject = pObject; }
    hkpPhysicsSystem* GetPhysicsSystem() const { return m_pSystem; }
    AssetHandle*      GetPhysicsHandle() const { return m_pPhysicsHandle; }
    Entity*           GetAttachedEntity() const { return m_pAttachedEntity; }
    CollisionLayer    GetCollisionLayer() const { return m_CollisionLayer; }

protected:
    // The squared distance of the component from the main camera is within the drawing range.
    int IsWithinRenderDistance();

    hkpWorldObject*   m_pRootWorldObject;   // one reference held
    hkpPhysicsSystem* m_pSystem;            // one reference held
    hkTransform       m_RootWorldObjectOffset;
    AssetHandle*      m_pPhysicsHandle;     // null for a component built from a volume
    Entity*           m_pAttachedEntity;
    CollisionLayer    m_CollisionLayer;
    int               m_Subscribed;
};
