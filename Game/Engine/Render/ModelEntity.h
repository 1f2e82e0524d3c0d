// The level entity that shows a model: one material per surface from its level data, an optional
// physics component whose motion it follows, colour fades, material swaps and a fog of its own.
// The base of animated models, characters and most game entities, which share its keys and events.
#pragma once

#include "Engine/Data/AssetHandleList.h"
#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Entities/EntityTypeChannel.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Physics/CollisionLayer.h"
#include "Engine/Physics/TraversableType.h"
#include "Engine/Render/LightContainer.h"
#include "Engine/Render/Model.h"

class AssetHandle;
class RigidBodyComponent;
class RigidBodyHierarchyComponent;

// "OnCollisionDetected", "ModulateColorFinished", "ModulateColor", "ClearModulatedColor", "SwapMaterial".
class ModelEntityChannel : public TEntityTypeChannel<ModelEntityChannel>
{
public:
    static const char* GetName() { return "ModelEntityChannel"; }
    ModelEntityChannel();
};

class ModelEntityDesc : public EntityDesc
{
public:
    ModelEntityDesc();

    // The entity's base part, then its own keys; required texts that are missing assert and leave
    // their zero values.
    int Populate(IXMLReader* pIXMLReader) override;

    Renderable::RenderType m_RenderType;
    int                    m_CastShadow;
    int                    m_ReceiveLight;
    int                    m_ReceiveShadow;
    Model::CameraFace      m_CameraFace;
    EntityID               m_OverrideFog;
    AssetHandle*           m_pModelHandle;
    AssetHandle*           m_pPhysicsHandle;
    AssetHandleList        m_MaterialHandleList;
    CollisionLayer         m_CollisionLayer;
    TraversableType        m_TraversableType;
    float                  m_CharacterDamage;
};

class ModelEntity : public Entity
{
    DECLARE_ENTITY_TYPE(ModelEntity)

public:
    ModelEntity();
    ~ModelEntity() override;

    // The type, its channel and the channel's three handlers; the end of a fade is announced on the
    // faded entity's own channel from then on.
    static void Register();

    void               Initialize(const EntityDesc* pEntityDesc) override;
    int                WantsPostInitialize() override { return 1; }
    void               PostInitialize(const EntityDesc* pEntityDesc) override;
    void               UnInitialize() override;
    EntityTypeChannel* GetEntityTypeChannel() override;
    const Matrix*      GetWorldMatrix() override;
    void               GetRenderables(ContainerList<Renderable*>* pList) override;
    PhysicsComponent*  GetPhysicsComponent() override { return m_pPhysicsComponent; }
    const Matrix*      GetProposedWorldMatrix() override { return &m_ProposedWorldMatrix; }
    void               SetProposedWorldMatrix(const Matrix* pWorldMatrix) override;
    void               FireCollisionDetectedEvent(EntityHandle* pOther, hkpContactPointConfirmedEvent* pEvent) override;
    void               FireCollisionTestEvent(EntityHandle*, hkpContactPointAddedEvent*) override {}
    void               Update() override;
    EntityDesc*        GetLoadingDesc() override;

    virtual void  GetLinearVelocity(Vector* pOut);
    // Model space; returns the radius.
    virtual float GetBoundingBox(Vector* pCenter, Vector* pHalf);

    void  ModulateColor(float time, int red, int green, int blue, int alpha);
    void  ClearModulatedColor();
    void  SwapMaterial(int index, AssetHandle* pMaterial);
    void  SwapMaterial(int index, const char* pMaterialName);
    float GetMass();

    TraversableType GetTraversableType() const { return m_TraversableType; }
    float           GetCharacterDamage() const { return m_CharacterDamage; }
    void            SetSpawnCollisionEvents(int spawn) { m_SpawnCollisionEvents = spawn; }
    int             GetSpawnCollisionEvents() const { return m_SpawnCollisionEvents; }
    Model*          GetModel() const { return m_pModel; }
    EntityHandle*   GetOverrideFogHandle() const { return m_pOverrideFog; }

    void OnOverrideFogChanged(EntityHandle* pFog);

    static void OnModulateColor(EntityHandle* pTarget, float time, int red, int green, int blue, int alpha);
    static void OnClearModulatedColor(EntityHandle* pTarget);
    static void OnSwapMaterial(EntityHandle* pTarget, int index, AssetHandle* pMaterial);

protected:
    Matrix                       m_ProposedWorldMatrix;
    EntityHandle*                m_pOverrideFog;
    Model*                       m_pModel;
    PhysicsComponent*            m_pPhysicsComponent;
    RigidBodyComponent*          m_pRigidBodyComponent;
    RigidBodyHierarchyComponent* m_pRigidBodyHierarchyComponent;
    TraversableType              m_TraversableType;
    float                        m_CharacterDamage;
    int                          m_SpawnCollisionEvents;

private:
    // Whether the loaded content of a physics asset holds a ragdoll.
    static int HasRagdoll(AssetHandle* pPhysicsHandle);
    // Render thread: a fade of this class's model has ended.
    static void OnFadeFinished(EntityHandle* pParent);
};
