/*
 * Builds a model entity from level data and keeps its model, physics and fog in step. Populate
 * reads the level's keys into a descriptor; Initialize makes the model and its materials from it,
 * and PostInitialize then adds physics and the fog handler, so the two must run in that order.
 * After that, Update carries the matrix from physics, or from SetProposedWorldMatrix, to the
 * model. Colour and material events arrive through static handlers that look up the target entity
 * and call its methods. UnInitialize takes apart what the two initialize steps built.
 */
#include "Engine/Render/ModelEntity.h"

#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Data/Database.h"
#include "Engine/Data/IXMLReader.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Entities/EntityChannel.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Physics/PhysicsAsset.h"
#include "Engine/Physics/RigidBodyComponent.h"
#include "Engine/Physics/RigidBodyHierarchyComponent.h"
#include "Engine/Render/FogEntity.h"
#include "Engine/Render/MaterialAsset.h"
#include "Host/Havok/Collide/Collidable.h"
#include "Host/Havok/Dynamics/World.h"
#include "Host/Havok/Serialize/hkRootLevelContainer.h"

DEFINE_ENTITY_TYPE(ModelEntity, "ModelEntity", Entity, "VX.Data.Level.ModelEntityData")

ModelEntityChannel::ModelEntityChannel()
    : TEntityTypeChannel<ModelEntityChannel>(TEntityTypeChannel<EntityChannel>::Instance())
{
    if (m_pChannel == nullptr)
        return;
    // In order: own handle, other handle, position, normal, the normal's fourth component,
    // projected velocity, own contact index, the other's contact index. FireCollisionDetectedEvent
    // fills them.
    m_pChannel->RegisterEvent<EntityHandle*, EntityHandle*, Vector, Vector, float, float, int, int>("OnCollisionDetected");
    m_pChannel->RegisterEvent<EntityHandle*>("ModulateColorFinished");
    m_pChannel->RegisterEvent<EntityHandle*, float, int, int, int, int>("ModulateColor");
    m_pChannel->RegisterEvent<EntityHandle*>("ClearModulatedColor");
    m_pChannel->RegisterEvent<EntityHandle*, int, AssetHandle*>("SwapMaterial");
}

// These values stand when the level data lacks a key: a static model without shadows or light, in
// the fixed environment layer, not traversable and harmless to characters.
ModelEntityDesc::ModelEntityDesc()
    : m_RenderType(Renderable::RenderType_Static), m_CastShadow(0), m_ReceiveLight(0), m_ReceiveShadow(0),
      m_CameraFace(Model::CameraFace_None), m_OverrideFog(), m_pModelHandle(nullptr), m_pPhysicsHandle(nullptr),
      m_MaterialHandleList(25), m_CollisionLayer(CollisionLayer_EnvironmentFixed),
      m_TraversableType(TraversableType_None), m_CharacterDamage(0.0f)
{
}

// Reads the EntityDesc part first, then moves the shared reader to the ModelEntity part for the
// keys below. Returns 0 when either part is missing. A missing enum text asserts but does not fail
// the load.
int ModelEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    if (!EntityDesc::Populate(pIXMLReader))
        return 0;
    // The reader has one current tag, which the caller goes on using. It is put back on both exits
    // below, or the caller's next read would start inside this part.
    void* hRemembered = pIXMLReader->GetCurrentTag();
    void* hBase = ObjectUtil::GetBaseTag(pIXMLReader, ModelEntity::Type.Name);
    if (hBase == nullptr)
    {
        StatusPrintf(SU_Engine, SI_Error, "ModelEntityDesc::Populate - no %s part in the level data; re-export the level.\n",
                     ModelEntity::Type.Name);
        pIXMLReader->SetCurrentTag(hRemembered);
        return 0;
    }
    pIXMLReader->SetCurrentTag(hBase);

    m_CastShadow = ObjectUtil::GetBOOL(pIXMLReader, "CastShadow", 0);
    m_ReceiveShadow = ObjectUtil::GetBOOL(pIXMLReader, "ReceiveShadow", 0);
    m_pModelHandle = ObjectUtil::GetAssetHandle(pIXMLReader, "ModelAsset", 1);
    m_pPhysicsHandle = ObjectUtil::GetAssetHandle(pIXMLReader, "PhysicsAsset", 1);
    m_CharacterDamage = ObjectUtil::GetFloat(pIXMLReader, "CharacterDamage", 0.0f);
    m_CastShadow = ObjectUtil::GetBOOL(pIXMLReader, "CastShadow", 0);
    m_ReceiveShadow = ObjectUtil::GetBOOL(pIXMLReader, "ReceiveShadow", 0);
    m_ReceiveLight = ObjectUtil::GetBOOL(pIXMLReader, "ReceiveLight", 0);

    // With a null default, a missing key can be told apart from a valid text; the other enum keys
    // below are read the same way.
    const char* pText = ObjectUtil::GetEnum(pIXMLReader, "CameraFacing", nullptr);
    if (pText != nullptr)
        m_CameraFace = Model::CameraFaceFromString(pText);
    else
        VX_ASSERT(FALSE, "An entity has no camera face parameter, the level must be reexported");

    ObjectUtil::GetEntityID(pIXMLReader, "OverrideFog", &m_OverrideFog);
    // A model without materials has no table: every surface takes "default".
    if (ObjectUtil::GetObjectTag(pIXMLReader, "MaterialAssets", "VX.Utility.ObjectTable", 0) != nullptr)
        ObjectUtil::GetAssetHandleListFromObjectTable(pIXMLReader, "MaterialAssets", &m_MaterialHandleList);

    pText = ObjectUtil::GetEnum(pIXMLReader, "CollisionLayer", nullptr);
    if (pText != nullptr)
        m_CollisionLayer = CollisionLayerFromString(pText);
    else
        VX_ASSERT(FALSE, "An entity has no collision layer, the level must be reexported");

    pText = ObjectUtil::GetEnum(pIXMLReader, "RenderType", nullptr);
    if (pText != nullptr)
        m_RenderType = Renderable::RenderTypeFromString(pText);
    else
        VX_ASSERT(FALSE, "An entity has no render type parameter, the level must be reexported");

    pText = ObjectUtil::GetEnum(pIXMLReader, "TraversableType", nullptr);
    if (pText != nullptr)
        m_TraversableType = TraversableTypeFromString(pText);
    else
        VX_ASSERT(FALSE, "An entity has no traversable type layer, the level must be reexported");

    // Leaves the reader where the caller had it, so a derived descriptor can go on to find its own
    // part.
    pIXMLReader->SetCurrentTag(hRemembered);
    return 1;
}

ModelEntity::ModelEntity()
    : m_ProposedWorldMatrix(Math::IdentityMatrix), m_pOverrideFog(nullptr), m_pModel(nullptr),
      m_pPhysicsComponent(nullptr), m_pRigidBodyComponent(nullptr), m_pRigidBodyHierarchyComponent(nullptr),
      m_TraversableType(TraversableType_None), m_CharacterDamage(0.0f), m_SpawnCollisionEvents(1)
{
}

ModelEntity::~ModelEntity()
{
    // UnInitialize frees the model; an entity deleted without it still gives its model back.
    delete m_pModel;
}

// May be called more than once: the type and the fade callback are set each time, while the
// handlers are added a single time.
void ModelEntity::Register()
{
    Type.Register();
    EventSystem::Channel* pChannel = TEntityTypeChannel<ModelEntityChannel>::Instance()->GetChannel();
    Model::SetFadeFinishedCallback(&ModelEntity::OnFadeFinished);
    // A second start-up in one process finds the handlers of the first.
    static bool s_Registered = false;
    // A null channel leaves s_Registered false, so a later call can still add the handlers. Adding
    // them twice would run each request twice.
    if (pChannel == nullptr || s_Registered)
        return;
    s_Registered = true;
    pChannel->AddHandler("ModulateColor", &ModelEntity::OnModulateColor);
    pChannel->AddHandler("SwapMaterial", &ModelEntity::OnSwapMaterial);
    pChannel->AddHandler("ClearModulatedColor", &ModelEntity::OnClearModulatedColor);
}

EntityTypeChannel* ModelEntity::GetEntityTypeChannel()
{
    return TEntityTypeChannel<ModelEntityChannel>::Instance();
}

// The descriptor must really be a ModelEntityDesc, the type GetLoadingDesc makes, because the cast
// below is unchecked. Physics pointers are only cleared here; the components come in
// PostInitialize.
void ModelEntity::Initialize(const EntityDesc* pEntityDesc)
{
    Entity::Initialize(pEntityDesc);
    const ModelEntityDesc* pDesc = static_cast<const ModelEntityDesc*>(pEntityDesc);
    m_pOverrideFog = nullptr;
    m_pPhysicsComponent = nullptr;
    m_pRigidBodyComponent = nullptr;
    m_pRigidBodyHierarchyComponent = nullptr;
    m_SpawnCollisionEvents = 1;

    // Null on the first call; on a repeated one this frees the previous model before its pointer
    // is overwritten.
    delete m_pModel;
    m_pModel = Core::CreateModel();
    // The asset comes before the materials, since the surface count read further down is that of
    // the model.
    m_pModel->SetModelAssetHandle(pDesc->m_pModelHandle);
    m_pModel->SetCameraFace(pDesc->m_CameraFace);

    if (!(pDesc->m_OverrideFog == EntityID::m_Empty))
        m_pOverrideFog = SceneAsset::GetEntityHandle(pDesc->m_OverrideFog);

    Database*    pDatabase = Core::GetDatabase();
    // Looked up once and shared by all the surfaces that need it. It is null without a database,
    // and the model is then given null.
    AssetHandle* pDefault = pDatabase != nullptr ? pDatabase->GetAssetHandle("default", MaterialAsset::Type.Id, 0) : nullptr;
    int          numListed = pDesc->m_MaterialHandleList.GetSize();
    for (int i = 0; i < numListed; ++i)
    {
        AssetHandle* pMaterial = pDesc->m_MaterialHandleList.Get(i);
        // A listed material that is null or not loaded at this moment is replaced by the default
        // for good; nothing here tries it again later.
        m_pModel->SetMaterialAssetHandle(i, pMaterial != nullptr && pMaterial->IsAssetLoaded() ? pMaterial : pDefault);
    }
    int numSurfaces = (int)m_pModel->GetNumMaterials();
    // With 5 surfaces and 3 listed materials, surfaces 3 and 4 take the default. With more
    // materials than surfaces the loop does not run and the mismatch is just logged.
    if (numListed != numSurfaces)
    {
        StatusPrintf(SU_Engine, SI_Warning, "model entity \"%s\" (id: %s) has %d surfaces but %d materials\r\n", m_Name,
                     m_EntityID.ToString(), numSurfaces, numListed);
        for (int i = numListed; i < numSurfaces; ++i)
            m_pModel->SetMaterialAssetHandle(i, pDefault);
    }

    // Worked out on a local copy, as the descriptor is const. It needs m_pOverrideFog, so the fog
    // handle has to be resolved above.
    Renderable::RenderType renderType = pDesc->m_RenderType;
    // A fog of its own makes the model's far clip change, which the octree's static cells do not follow.
    if (renderType == Renderable::RenderType_Static && m_pOverrideFog != nullptr)
        renderType = Renderable::RenderType_Dynamic;
    m_pModel->SetRenderType(renderType);

    m_pModel->SetWorldMatrix(pDesc->m_WorldMatrix);
    m_pModel->SetCastShadow(pDesc->m_CastShadow);
    m_pModel->SetReceiveShadow(pDesc->m_ReceiveShadow);
    m_pModel->SetReceiveLight(pDesc->m_ReceiveLight);
    // The same matrix goes to the model and to the proposed matrix. Without it, the first Update
    // of an entity that has no physics would move the model to the old proposed matrix.
    m_ProposedWorldMatrix = pDesc->m_WorldMatrix;
    m_CharacterDamage = pDesc->m_CharacterDamage;
}

// Runs after Initialize, whose model the fog step needs. An entity without a physics asset keeps
// all three component pointers null and moves by SetProposedWorldMatrix alone.
void ModelEntity::PostInitialize(const EntityDesc* pEntityDesc)
{
    Entity::PostInitialize(pEntityDesc);
    const ModelEntityDesc* pDesc = static_cast<const ModelEntityDesc*>(pEntityDesc);
    VX_ASSERT(!GetPhysicsComponent(), "The ModelEntity should not have a valid PhysicsComponent at this point.");
    if (pDesc->m_pPhysicsHandle != nullptr)
    {
        // An asset that holds a ragdoll drives its bodies after a pose; any other is plain bodies.
        if (HasRagdoll(pDesc->m_pPhysicsHandle))
        {
            VXSetMemoryInfo(__FILE__, __LINE__);
            m_pRigidBodyHierarchyComponent = new RigidBodyHierarchyComponent();
            m_pRigidBodyHierarchyComponent->Initialize(pDesc->m_pPhysicsHandle, pDesc->m_CollisionLayer, this);
            m_pRigidBodyHierarchyComponent->Snap();
            // The base pointer and the typed pointer name one object. The base pointer is the one
            // that is deleted; the typed ones serve for calls the base does not offer.
            m_pPhysicsComponent = m_pRigidBodyHierarchyComponent;
        }
        else
        {
            VXSetMemoryInfo(__FILE__, __LINE__);
            m_pRigidBodyComponent = new RigidBodyComponent();
            m_pRigidBodyComponent->Initialize(pDesc->m_pPhysicsHandle, pDesc->m_CollisionLayer, this);
            m_pPhysicsComponent = m_pRigidBodyComponent;
        }
        // The bodies enter the world after Initialize has tied them to this entity.
        m_pPhysicsComponent->AddPhysicsSystemToWorld();
    }

    if (m_pOverrideFog != nullptr)
    {
        EventSystem::Channel* pFogChannel = TEntityTypeChannel<FogEntityChannel>::Instance()->GetChannel();
        if (pFogChannel != nullptr)
            pFogChannel->AddHandler("FogChanged", this, &ModelEntity::OnOverrideFogChanged);
        // Called directly to take over the fog's present state; the handler alone would leave the
        // model without it until the next change.
        OnOverrideFogChanged(m_pOverrideFog);
    }
    m_TraversableType = pDesc->m_TraversableType;
}

// Undoes both initialize steps, with the base class last. The pointers are set to null, so the
// destructor finds no model to free a second time.
void ModelEntity::UnInitialize()
{
    if (m_pOverrideFog != nullptr)
    {
        EventSystem::Channel* pFogChannel = TEntityTypeChannel<FogEntityChannel>::Instance()->GetChannel();
        // The channel holds this entity's address. Left registered, the handler would be called on
        // a deleted entity at the next fog change.
        if (pFogChannel != nullptr)
            pFogChannel->RemoveHandler("FogChanged", this, &ModelEntity::OnOverrideFogChanged);
    }
    if (m_pPhysicsComponent != nullptr)
    {
        m_pPhysicsComponent->Uninitialize();
        // Frees the one component; the typed pointers below are aliases of it and must be cleared,
        // not deleted.
        delete m_pPhysicsComponent;
    }
    m_pPhysicsComponent = nullptr;
    m_pRigidBodyComponent = nullptr;
    m_pRigidBodyHierarchyComponent = nullptr;
    delete m_pModel;
    m_pModel = nullptr;
    Entity::UnInitialize();
}

// The result points into the model or the entity, so it is good only while that object lives.
// Between SetProposedWorldMatrix and Update it still shows the old place.
const Matrix* ModelEntity::GetWorldMatrix()
{
    return m_pModel != nullptr ? m_pModel->GetWorldMatrix() : &m_ProposedWorldMatrix;
}

// Adds the model itself first, then lets the model add renderables of its own. Without a model the
// list stays as it was.
void ModelEntity::GetRenderables(ContainerList<Renderable*>* pList)
{
    if (m_pModel == nullptr)
        return;
    pList->Add(m_pModel);
    m_pModel->GetRenderables(pList);
}

// Takes effect at the next Update. A null matrix keeps the current proposal.
void ModelEntity::SetProposedWorldMatrix(const Matrix* pWorldMatrix)
{
    if (pWorldMatrix != nullptr)
        m_ProposedWorldMatrix = *pWorldMatrix;
}

// Physics has the last word: its component writes into the proposed matrix before the model gets
// it, so a matrix proposed from outside counts when there is no component.
void ModelEntity::Update()
{
    if (m_pPhysicsComponent != nullptr)
        m_pPhysicsComponent->GetPhysicsMatrix(&m_ProposedWorldMatrix);
    if (m_pModel != nullptr)
        m_pModel->SetWorldMatrix(m_ProposedWorldMatrix);
}

// Initialize and PostInitialize cast to this type, so a derived entity with more data must return
// a descriptor derived from it. The entity keeps no pointer to the result.
EntityDesc* ModelEntity::GetLoadingDesc()
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new ModelEntityDesc;
}

void ModelEntity::GetLinearVelocity(Vector* pOut)
{
    // Only a plain rigid body reports a velocity; without one (a ragdoll included) it is zero.
    if (m_pRigidBodyComponent != nullptr)
        m_pRigidBodyComponent->GetLinearVelocity(pOut);
    else
        pOut->Set(0.0f, 0.0f, 0.0f, 0.0f);
}

// Copies the model's vectors out, so the results stay valid after the model is gone. Without a
// model the box and the radius are zero.
float ModelEntity::GetBoundingBox(Vector* pCenter, Vector* pHalf)
{
    if (m_pModel == nullptr)
    {
        pCenter->Set(0.0f, 0.0f, 0.0f, 0.0f);
        pHalf->Set(0.0f, 0.0f, 0.0f, 0.0f);
        return 0.0f;
    }
    const Vector* pModelCenter;
    const Vector* pModelHalf;
    float         radius = m_pModel->GetBoundingBox(&pModelCenter, &pModelHalf);
    *pCenter = *pModelCenter;
    *pHalf = *pModelHalf;
    return radius;
}

float ModelEntity::GetMass()
{
    // The mass of a plain rigid body; none without one.
    return m_pRigidBodyComponent != nullptr ? m_pRigidBodyComponent->GetMass() : 0.0f;
}

int ModelEntity::HasRagdoll(AssetHandle* pPhysicsHandle)
{
    // The type is checked before the cast below. A null handle, another asset type, an asset
    // without content or one without a container all count as no ragdoll, which makes
    // PostInitialize choose plain rigid bodies.
    if (pPhysicsHandle == nullptr || pPhysicsHandle->GetType() != PhysicsAsset::Type.Id)
        return 0;
    PhysicsAsset*         pAsset = static_cast<PhysicsAsset*>(pPhysicsHandle->GetAssetPointer());
    hkRootLevelContainer* pContainer = pAsset != nullptr ? pAsset->GetRootContainer() : nullptr;
    return pContainer != nullptr && pContainer->findObjectByType("hkaRagdollInstance") != nullptr;
}

// Starts a fade to the given colour over the given time. A fade already under way is replaced
// without a jump in colour.
void ModelEntity::ModulateColor(float time, int red, int green, int blue, int alpha)
{
    if (m_pModel == nullptr)
        return;
    // Keeps the stored duration above zero, as it is a divisor when progress is worked out. A
    // request for 0 becomes a fade of 0.001.
    if (time < 0.001f)
        time = 0.001f;
    float                 now = Model::GetTimeStamp();
    Model::ModulatedColor current = m_pModel->GetModulatedColor();
    // White at full alpha is the start when no modulation is active.
    Vector                start(1.0f, 1.0f, 1.0f, 1.0f);
    if (current.enable)
    {
        // The new fade starts from the colour shown now, not from where the old one started.
        float f = current.interpolateTime == 0.0f ? 1.0f : (now - current.startTime) / current.interpolateTime;
        if (f > 1.0f)
            f = 1.0f;
        if (f < 0.0f)
            f = 0.0f;
        Math::Lerp(&start, current.start, current.end, f);
        // The fourth component, alpha, gets its own interpolation with the same share.
        start.constant = current.start.constant + f * (current.end.constant - current.start.constant);
    }
    Model::ModulatedColor fade;
    fade.start = start;
    // Maps 0 to 255 onto 0 to 1, so 51 becomes 0.2. Values outside that range are passed on
    // unclamped.
    fade.end.Set(red / 255.0f, green / 255.0f, blue / 255.0f, alpha / 255.0f);
    // This handle comes back in OnFadeFinished, which uses it to find the channel to announce on.
    fade.pParentHandle = SceneAsset::GetEntityHandle(m_EntityID);
    fade.interpolateTime = time;
    fade.startTime = now;
    fade.enable = 1;
    m_pModel->SetModulatedColor(fade);
}

// Switches the modulation off at once, without a fade back. The next ModulateColor then starts
// from white. With the parent cleared, this state names no entity to notify.
void ModelEntity::ClearModulatedColor()
{
    if (m_pModel == nullptr)
        return;
    Model::ModulatedColor none = m_pModel->GetModulatedColor();
    none.enable = 0;
    none.pParentHandle = nullptr;
    m_pModel->SetModulatedColor(none);
}

// The index is a surface number and goes to the model unchecked. Unlike Initialize, this does not
// put the default in place of a missing material.
void ModelEntity::SwapMaterial(int index, AssetHandle* pMaterial)
{
    if (m_pModel != nullptr)
        m_pModel->SetMaterialAssetHandle(index, pMaterial);
}

void ModelEntity::SwapMaterial(int index, const char* pMaterialName)
{
    Database* pDatabase = Core::GetDatabase();
    if (pDatabase == nullptr)
        return;
    int exists = pDatabase->DoesHandleExist(pMaterialName, MaterialAsset::Type.Id);
    // The assert reports an unknown name but does not leave the method; the handle the database
    // returns is still given to the model.
    VX_ASSERT(exists, "Material %s not found in the database", pMaterialName != nullptr ? pMaterialName : "(null)");
    SwapMaterial(index, pDatabase->GetAssetHandle(pMaterialName, MaterialAsset::Type.Id, 1));
}

// Handles both the event and the direct call from PostInitialize. The channel serves all fogs, so
// a change of any other fog is dropped here, and the type is checked before the cast.
void ModelEntity::OnOverrideFogChanged(EntityHandle* pFog)
{
    if (pFog == nullptr || pFog != m_pOverrideFog || m_pModel == nullptr)
        return;
    Entity* pEntity = pFog->GetEntity();
    if (pEntity == nullptr || !pEntity->IsTypeOf(FogEntity::Type.Id))
        return;
    m_pModel->SetOverrideFog(static_cast<FogEntity*>(pEntity)->GetCurrentFog());
}

// Reports manifold contacts alone; other kinds, and entities with SetSpawnCollisionEvents(0), stay
// silent.
void ModelEntity::FireCollisionDetectedEvent(EntityHandle* pOther, hkpContactPointConfirmedEvent* pEvent)
{
    if (!m_SpawnCollisionEvents || pEvent == nullptr || pEvent->m_type != hkpContactPointConfirmedEvent::TYPE_MANIFOLD ||
        m_pChannel == nullptr)
        return;
    int meIdx, collidedIdx;
    PhysicsComponent::GetContactIndices(m_pPhysicsComponent, pOther, pEvent, &meIdx, &collidedIdx);
    // Position and normal stay zero when the event brings no contact point, and the event is still
    // queued.
    Vector position(0.0f, 0.0f, 0.0f, 0.0f);
    Vector normal(0.0f, 0.0f, 0.0f, 0.0f);
    if (pEvent->m_contactPoint != nullptr)
    {
        position = pEvent->m_contactPoint->getPosition();
        normal = pEvent->m_contactPoint->getSeparatingNormal();
    }
    // The normal's fourth component is sent separately as a float; in Havok's contact points it
    // holds the separation distance.
    m_pChannel->Queue("OnCollisionDetected", SceneAsset::GetEntityHandle(m_EntityID), pOther, position, normal,
                      normal.constant, (float)pEvent->m_projectedVelocity, meIdx, collidedIdx);
}

// The event reaches one static handler for all model entities, so the target's handle picks the
// instance. A handle that yields no ModelEntity is ignored, as in the two handlers below.
void ModelEntity::OnModulateColor(EntityHandle* pTarget, float time, int red, int green, int blue, int alpha)
{
    ModelEntity* pEntity = ENTITY_FROM_HANDLE(pTarget, ModelEntity);
    if (pEntity != nullptr)
        pEntity->ModulateColor(time, red, green, blue, alpha);
}

void ModelEntity::OnClearModulatedColor(EntityHandle* pTarget)
{
    ModelEntity* pEntity = ENTITY_FROM_HANDLE(pTarget, ModelEntity);
    if (pEntity != nullptr)
        pEntity->ClearModulatedColor();
}

void ModelEntity::OnSwapMaterial(EntityHandle* pTarget, int index, AssetHandle* pMaterial)
{
    ModelEntity* pEntity = ENTITY_FROM_HANDLE(pTarget, ModelEntity);
    if (pEntity != nullptr)
        pEntity->SwapMaterial(index, pMaterial);
}

// Gets the parent stored by ModulateColor. The entity may have gone while the fade ran, so a null
// handle, entity or channel ends it without an event.
void ModelEntity::OnFadeFinished(EntityHandle* pParent)
{
    Entity* pEntity = pParent != nullptr ? pParent->GetEntity() : nullptr;
    if (pEntity != nullptr && pEntity->GetChannel() != nullptr)
        pEntity->GetChannel()->Queue("ModulateColorFinished", pParent);
}
