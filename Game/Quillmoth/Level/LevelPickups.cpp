/*
 * Runs collectibles, breadcrumbs that form a numbered trail, and webs that are torn by damage or,
 * for the widow's, laid for a limited time. Settings pass from a desc into the entity in
 * Initialize, Tick advances the object, and results go out as events on the entity's channel.
 * Register hooks up the static handlers, which get a handle and must turn it into an entity before
 * use. A widow web starts inactive, and its life runs only after Lay. All widow webs share one
 * count of deployed webs, and m_Active makes sure that each adds at most one to it.
 */
#include "Quillmoth/Level/LevelPickups.h"

#include "Engine/Animation/AnimTreeAsset.h"
#include "Engine/Cameras/Camera.h"
#include "Engine/Core/Core.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Data/Database.h"
#include "Engine/Physics/PhysicsAsset.h"
#include "Engine/Render/MaterialAsset.h"
#include "Engine/Render/ModelAsset.h"
#include "Engine/Core/Debug.h"
#include "Engine/Data/IXMLReader.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Data/RegistryBool.h"
#include "Engine/Entities/EntityChannel.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/EntityID.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Entities/TriggerEntity.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Physics/CharacterEntity.h"
#include "Engine/Physics/PhysicsComponent.h"
#include "Engine/Render/IViewport.h"

#include <float.h>

DEFINE_ENTITY_TYPE(CollectibleEntity, "CollectibleEntity", AnimatedModelEntity, "VX.Data.Level.CollectibleEntityData")
DEFINE_ENTITY_TYPE(BreadcrumbEntity, "BreadcrumbEntity", Entity, "VX.Data.Level.BreadcrumbEntityData")
DEFINE_ENTITY_TYPE(WebSpotEntity, "WebSpotEntity", AnimatedModelEntity, "VX.Data.Level.WebSpotEntityData")
DEFINE_ENTITY_TYPE(WidowWebSpotEntity, "WidowWebSpotEntity", WebSpotEntity, "VX.Data.Level.WidowWebSpotEntityData")

CollectibleEntity::InViewFunction CollectibleEntity::s_pInView = nullptr;
// Number of widow webs now standing, over all instances. Lay raises it, Reset and UnInitialize
// lower it, and each does so only when m_Active changes, so a web can't be counted or removed
// twice.
int WidowWebSpotEntity::m_GlobalWebsDeployed = 0;

namespace
{
RegistryBool g_BreadcrumbRenderHelpers("Entity\\Breadcrumb", "RenderHelpers", false);

Player* PickupPlayerOfCharacter(Entity* pCharacter)
{
    return pCharacter != nullptr ? static_cast<CharacterEntity*>(pCharacter)->GetPlayer() : nullptr;
}

// Tests the box against the camera of viewport 0. Without a viewport or a camera it answers 1, so
// collectibles keep animating when there is no view to judge by.
int PickupInCameraView(const Vector* pCenter, const Vector* pHalf, const Matrix* pWorld)
{
    IViewport* pViewport = SceneManager::Instance()->GetIViewport(0u);
    Camera*    pCamera = pViewport != nullptr ? pViewport->GetCamera() : nullptr;
    if (pCamera == nullptr)
        return 1;
    return BoxInFrustum(pCenter, pHalf, pWorld, pCamera->GetFrustum(), nullptr);
}
} // namespace

// ---- collectibles ----

CollectibleEntityChannel::CollectibleEntityChannel()
    : TEntityTypeChannel<CollectibleEntityChannel>(TEntityTypeChannel<AnimatedModelEntityChannel>::Instance())
{
    if (m_pChannel == nullptr)
        return;
    m_pChannel->RegisterEvent<EntityHandle*>("Completed");
    m_pChannel->RegisterEvent<EntityHandle*>("Consume");
}

// The static flag keeps a second call from adding OnConsume again, which could make one Consume
// event run it twice. The flag is set only once a channel was there, so a call made without a
// channel leaves a later one free to add the handler.
void CollectibleEntity::Register()
{
    static int s_Registered = 0;
    Type.Register();
    EventSystem::Channel* pChannel = TEntityTypeChannel<CollectibleEntityChannel>::Instance()->GetChannel();
    if (pChannel != nullptr && !s_Registered)
    {
        pChannel->AddHandler("Consume", &CollectibleEntity::OnConsume);
        s_Registered = 1;
    }
}

EntityTypeChannel* CollectibleEntity::GetEntityTypeChannel()
{
    return TEntityTypeChannel<CollectibleEntityChannel>::Instance();
}

EntityDesc* CollectibleEntity::GetLoadingDesc()
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new CollectibleEntityDesc;
}

void CollectibleEntity::Initialize(const EntityDesc* pEntityDesc)
{
    AnimatedModelEntity::Initialize(pEntityDesc);
    m_AnimatedTicks = 0;
    SetCanTick(1);
}

// Passes time to the animation only while the box is in view. Time spent out of view is dropped,
// not saved up: after two seconds off screen the animation goes on from where it stopped. A
// function in s_pInView replaces the camera test.
void CollectibleEntity::Tick(float deltaSeconds)
{
    Vector center, half;
    GetBoundingBox(&center, &half);
    Matrix world;
    Entity::GetWorldMatrix(&world);
    InViewFunction pInView = s_pInView != nullptr ? s_pInView : &PickupInCameraView;
    if (!pInView(&center, &half, &world))
        return;
    ++m_AnimatedTicks;
    AnimatedModelEntity::Tick(deltaSeconds);
}

void CollectibleEntity::OnConsume(EntityHandle* pCollectible)
{
    if (pCollectible == nullptr || !pCollectible->CheckEntityLoaded(__FILE__, __LINE__))
        return;
    Entity* pEntity = pCollectible->GetEntity();
    EventSystem::Channel* pChannel = pEntity->GetChannel();
    StatusPrintf(SU_Engine, SI_Info, "CollectibleEntity %s: Consume\n", pEntity->GetName());
    if (pChannel != nullptr)
    {
        pChannel->Queue("Completed", pCollectible);
        pChannel->Send("SetCollectionFlags", pCollectible);
    }
    // Outside the channel check, so a consumed collectible is disabled even when it has no channel
    // to report on.
    pEntity->Enable(0);
}

// ---- breadcrumbs ----

BreadcrumbEntityChannel::BreadcrumbEntityChannel()
    : TEntityTypeChannel<BreadcrumbEntityChannel>(TEntityTypeChannel<EntityChannel>::Instance())
{
    if (m_pChannel == nullptr)
        return;
    m_pChannel->RegisterEvent<EntityHandle*>("Entered");
    m_pChannel->RegisterEvent<EntityHandle*>("MarkedAsNext");
    m_pChannel->RegisterEvent<EntityHandle*>("MarkAsNext");
}

int BreadcrumbEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    if (!EntityDesc::Populate(pIXMLReader))
        return 0;
    void* hRemembered = pIXMLReader->GetCurrentTag();
    void* hOwn = ObjectUtil::GetBaseTag(pIXMLReader, BreadcrumbEntity::Type.Name);
    if (hOwn != nullptr)
    {
        pIXMLReader->SetCurrentTag(hOwn);
        ObjectUtil::GetFloat(pIXMLReader, "SequenceID", &m_SequenceID, 0.0f);
        ObjectUtil::GetTrigger(pIXMLReader, "Trigger", &m_Trigger);
    }
    pIXMLReader->SetCurrentTag(hRemembered);
    Matrix world;
    // The trigger's matrix is read relative to the breadcrumb, and this product brings it into the
    // world. With no rotation, a trigger offset of (0, 0, 2) on a crumb at (10, 0, 5) ends at (10,
    // 0, 7). It needs the base Populate to have run first, and it is done even when the crumb's
    // own tag is missing.
    Math::Multiply(&world, m_Trigger.GetMatrix(), m_WorldMatrix);
    m_Trigger.SetMatrix(world);
    return 1;
}

void BreadcrumbEntity::Register()
{
    static int s_Registered = 0;
    Type.Register();
    // Volumes count the human player's character by its player; the character class keeps it.
    TriggerEntity::SetPlayerOfCharacter(&PickupPlayerOfCharacter);
    EventSystem::Channel* pChannel = TEntityTypeChannel<BreadcrumbEntityChannel>::Instance()->GetChannel();
    if (pChannel != nullptr && !s_Registered)
    {
        pChannel->AddHandler("MarkAsNext", &BreadcrumbEntity::OnMarkAsNext);
        s_Registered = 1;
    }
}

EntityTypeChannel* BreadcrumbEntity::GetEntityTypeChannel()
{
    return TEntityTypeChannel<BreadcrumbEntityChannel>::Instance();
}

// Initialize casts the desc it gets to BreadcrumbEntityDesc without a check, so the type made here
// must stay in step with that cast.
EntityDesc* BreadcrumbEntity::GetLoadingDesc()
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new BreadcrumbEntityDesc;
}

void BreadcrumbEntity::Initialize(const EntityDesc* pEntityDesc)
{
    Entity::Initialize(pEntityDesc);
    m_WorldMatrix = pEntityDesc->m_WorldMatrix;
    m_ProposedWorldMatrix = pEntityDesc->m_WorldMatrix;
    const BreadcrumbEntityDesc* pDesc = static_cast<const BreadcrumbEntityDesc*>(pEntityDesc);
    EntityHandle*               pMe = SceneAsset::GetEntityHandle(m_EntityID);
    m_TriggerComponent.Initialize(pDesc->m_Trigger, pMe);
    // The crumb's own handle goes along as user data, because OnEntered is static and has no other
    // way to learn which crumb was entered.
    m_TriggerComponent.SetCallbacks(&BreadcrumbEntity::OnEntered, nullptr, pMe);
    m_SequenceID = pDesc->m_SequenceID;
    SetCanTick(1);
}

void BreadcrumbEntity::UnInitialize()
{
    // The component goes before the base class, the reverse of the order in Initialize.
    m_TriggerComponent.UnInitialize();
    Entity::UnInitialize();
}

void BreadcrumbEntity::Enable(int enable)
{
    m_TriggerComponent.Enable(enable);
    Entity::Enable(enable);
}

void BreadcrumbEntity::Tick(float deltaSeconds)
{
    m_TriggerComponent.Tick(deltaSeconds);
    if (g_BreadcrumbRenderHelpers)
        m_TriggerComponent.Render();
}

void BreadcrumbEntity::SetProposedWorldMatrix(const Matrix* pWorldMatrix)
{
    if (pWorldMatrix == nullptr)
        return;
    m_ProposedWorldMatrix = *pWorldMatrix;
    // The trigger follows the proposed place at once, while m_WorldMatrix is not changed here.
    m_TriggerComponent.SetWorldMatrix(pWorldMatrix);
}

void BreadcrumbEntity::OnEntered(TriggerComponent*, EntityHandle* pOther, void* pUserData)
{
    EntityHandle*     pMe = static_cast<EntityHandle*>(pUserData);
    BreadcrumbEntity* pCrumb = ENTITY_FROM_HANDLE(pMe, BreadcrumbEntity);
    if (pCrumb == nullptr || TriggerEntity::CountedCharacter(pOther, PlayerHuman) == nullptr)
        return;
    StatusPrintf(SU_Engine, SI_Info, "BreadcrumbEntity %s: Entered\n", pCrumb->GetName());
    if (pCrumb->m_pChannel != nullptr)
        pCrumb->m_pChannel->Queue("Entered", pMe);
    pCrumb->FindNextBreadcrumb();
}

void BreadcrumbEntity::FindNextBreadcrumb()
{
    ContainerList<EntityHandle*> crumbs(100, 100, 2147483647);
    SceneManager::Instance()->GetEntityByType(Type.Id, &crumbs);
    float         best = FLT_MAX;
    EntityHandle* pNext = nullptr;
    for (int i = 0; i < crumbs.GetSize(); ++i)
    {
        BreadcrumbEntity* pOther = ENTITY_FROM_HANDLE(crumbs[i], BreadcrumbEntity);
        if (pOther == nullptr)
            continue;
        float d = pOther->m_SequenceID - m_SequenceID;
        if (d < best && d > 0.0f)
        {
            best = d;
            pNext = crumbs[i];
        }
    }
    if (pNext == nullptr)
        return;
    Entity* pEntity = pNext->GetEntity();
    StatusPrintf(SU_Engine, SI_Info, "BreadcrumbEntity %s: MarkedAsNext\n", pEntity->GetName());
    if (pEntity->GetChannel() != nullptr)
        pEntity->GetChannel()->Queue("MarkedAsNext", pNext);
}

// Announces the given crumb directly, without the search by SequenceID, so a trail can be started
// or redirected from outside.
void BreadcrumbEntity::OnMarkAsNext(EntityHandle* pBreadcrumb)
{
    BreadcrumbEntity* pCrumb = ENTITY_FROM_HANDLE(pBreadcrumb, BreadcrumbEntity);
    if (pCrumb != nullptr && pCrumb->m_pChannel != nullptr)
        pCrumb->m_pChannel->Queue("MarkedAsNext", pBreadcrumb);
}

// ---- webs ----

WebSpotEntityChannel::WebSpotEntityChannel()
    : TEntityTypeChannel<WebSpotEntityChannel>(TEntityTypeChannel<AnimatedModelEntityChannel>::Instance())
{
    if (m_pChannel != nullptr)
        m_pChannel->RegisterEvent<EntityHandle*>("Completed");
}

int WebSpotEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    if (!AnimatedModelEntityDesc::Populate(pIXMLReader))
        return 0;
    void* hRemembered = pIXMLReader->GetCurrentTag();
    void* hOwn = ObjectUtil::GetBaseTag(pIXMLReader, WebSpotEntity::Type.Name);
    if (hOwn != nullptr)
    {
        pIXMLReader->SetCurrentTag(hOwn);
        ObjectUtil::GetFloat(pIXMLReader, "Health", &m_Health, 10.0f);
        ObjectUtil::GetFloat(pIXMLReader, "Magnitude", &m_Magnitude, 3.0f);
    }
    pIXMLReader->SetCurrentTag(hRemembered);
    return 1;
}

void WebSpotEntity::Register()
{
    Type.Register();
    TEntityTypeChannel<WebSpotEntityChannel>::Instance();
}

EntityTypeChannel* WebSpotEntity::GetEntityTypeChannel()
{
    return TEntityTypeChannel<WebSpotEntityChannel>::Instance();
}

EntityDesc* WebSpotEntity::GetLoadingDesc()
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new WebSpotEntityDesc;
}

void WebSpotEntity::Initialize(const EntityDesc* pEntityDesc)
{
    AnimatedModelEntity::Initialize(pEntityDesc);
    const WebSpotEntityDesc* pDesc = static_cast<const WebSpotEntityDesc*>(pEntityDesc);
    m_Health = pDesc->m_Health;
    m_Magnitude = pDesc->m_Magnitude;
    SetCanTick(1);
}

void WebSpotEntity::UnInitialize()
{
    AnimatedModelEntity::UnInitialize();
}

void WebSpotEntity::Enable(int enable)
{
    ModelEntity::Enable(enable);
}

void WebSpotEntity::Tick(float deltaSeconds)
{
    AnimatedModelEntity::Tick(deltaSeconds);
}

// Acts only when health passes from above zero to zero or less. Going from 10 to 4 just stores the
// value, 4 to -1 tears the web, and -1 to -5 does nothing more. With an animation tree the web
// stays enabled until ProcessAnimTreeEnded disables it.
void WebSpotEntity::SetHealth(float health)
{
    // A web already torn tears once.
    int wasStanding = m_Health > 0.0f;
    m_Health = health;
    if (health > 0.0f || !wasStanding)
        return;
    EntityHandle* pMe = SceneAsset::GetEntityHandle(m_EntityID);
    StatusPrintf(SU_Engine, SI_Info, "WebSpotEntity %s: Completed\n", GetName());
    if (m_pChannel != nullptr)
    {
        m_pChannel->Send("Completed", pMe);
        m_pChannel->Send("SetCollectionFlags", pMe);
    }
    if (m_pAnimTreeHandle != nullptr)
        AnimatedModelEntity::OnPlay(pMe);
    // The body leaves the world at once, so the web no longer blocks anything while its tearing
    // animation is still playing.
    if (GetPhysicsComponent() != nullptr)
        GetPhysicsComponent()->RemovePhysicsSystemFromWorld();
    // Without a tearing animation there is no end to wait for.
    if (m_pAnimTreeHandle == nullptr)
        Enable(0);
}

void WebSpotEntity::ProcessAnimTreeEnded(int)
{
    Enable(0);
}

// Fills the desc in code instead of from XML, with a fresh id for each web. The web starts
// disabled because it has no place until Lay gives it one. Without a database the asset handles
// are left as they were.
void WidowWebSpotEntityDesc::Populate()
{
    m_EntityID = EntityID::Create();
    m_WorldMatrix = Math::IdentityMatrix;
    m_Enabled = 0;
    m_AddNameToLookup = 0;
    Database* pDatabase = Core::GetDatabase();
    if (pDatabase != nullptr)
    {
        m_pModelHandle = pDatabase->GetAssetHandle("WEB_WebTrap", ModelAsset::Type.Id, 1);
        m_pPhysicsHandle = pDatabase->GetAssetHandle("WEB_WebTrap_COL", PhysicsAsset::Type.Id, 1);
        m_pAnimTreeHandle = pDatabase->GetAssetHandle("WEB_WebTrap", AnimTreeAsset::Type.Id, 1);
        VX_ASSERT(TRUE == Core::GetDatabase()->DoesHandleExist("SH_Webshot", MaterialAsset::Type.Id),
                  "Widow Web Material not there [SH_Webshot]");
        // One web material on every surface of the model, when both are there.
        ModelAsset* pModel = m_pModelHandle != nullptr ? static_cast<ModelAsset*>(m_pModelHandle->GetAssetPointer()) : nullptr;
        int         surfaces = pModel != nullptr ? (int)pModel->GetNumSurfaces() : 0;
        // Adds one entry per surface, so a model with three surfaces gets the material three
        // times. When the model asset or the material is missing, nothing is added.
        if (pDatabase->DoesHandleExist("SH_Webshot", MaterialAsset::Type.Id))
            for (int i = 0; i < surfaces; ++i)
                m_MaterialHandleList.Add("SH_Webshot", MaterialAsset::Type.Id, 0);
    }
    m_BeginAnimated = 1;
    m_RenderType = Renderable::RenderType_Dynamic;
    m_CastShadow = 0;
    m_ReceiveShadow = 1;
    m_CollisionLayer = CollisionLayer_EnvironmentFixed;
    m_TraversableType = TraversableType_Ground;
    m_CharacterDamage = 0.0f;
    // Lay sets the same 10 again each time the web is laid, so a change here has to be made there
    // too.
    m_Health = 10.0f;
    m_Magnitude = 1.0f;
    m_LifeTime = 18.0f;
}

EntityDesc* WidowWebSpotEntity::GetLoadingDesc()
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new WidowWebSpotEntityDesc;
}

void WidowWebSpotEntity::Initialize(const EntityDesc* pEntityDesc)
{
    WebSpotEntity::Initialize(pEntityDesc);
    m_Active = 0;
    m_LifeTime = static_cast<const WidowWebSpotEntityDesc*>(pEntityDesc)->m_LifeTime;
}

void WidowWebSpotEntity::UnInitialize()
{
    // A web standing when its level goes must not hold a place in the next level's count.
    if (m_Active)
    {
        m_Active = 0;
        --m_GlobalWebsDeployed;
    }
    WebSpotEntity::UnInitialize();
}

void WidowWebSpotEntity::Lay(const Matrix& matrix)
{
    m_Health = 10.0f;
    Enable(1);
    // The root is put at identity first so that the bone's matrix is relative to it. Multiplying
    // the bone's inverse by the target then places the root so that the bone, not the root, lands
    // on the target. With no rotation, a bone at (0, 0, 1) and a target of (5, 0, 0) put the root
    // at (5, 0, -1). Without the bone, identity is used and the root itself goes to the target.
    SetProposedWorldMatrix(&Math::IdentityMatrix);
    EntityHandle* pMe = SceneAsset::GetEntityHandle(m_EntityID);
    if (m_pAnimTreeHandle != nullptr)
        AnimatedModelEntity::OnPlay(pMe);
    Matrix bone = HasBone("znull_webtrap") ? GetBoneMatrix("znull_webtrap") : Math::IdentityMatrix;
    Matrix inverse, world;
    Math::Inverse(&inverse, bone);
    Math::Multiply(&world, inverse, matrix);
    SetProposedWorldMatrix(&world);
    // The body goes first: committing takes the body's place, and the web's is the new one.
    if (GetPhysicsComponent() != nullptr)
        GetPhysicsComponent()->SnapRootToMatrix(world);
    Update();
    // Laying a standing web again moves it; it is counted once.
    if (!m_Active)
        ++m_GlobalWebsDeployed;
    m_Active = 1;
    // Starts the full lifetime over, also for a web that was still standing.
    m_CurrentLifeLeft = m_LifeTime;
    // Keeps the web hidden until its next Tick, which shows it again because m_FirstTick is set.
    Show(0);
    m_FirstTick = 1;
}

void WidowWebSpotEntity::Tick(float deltaSeconds)
{
    if (m_FirstTick)
    {
        Show(1);
        m_FirstTick = 0;
    }
    WebSpotEntity::Tick(deltaSeconds);
    if (!m_Active)
        return;
    m_CurrentLifeLeft -= deltaSeconds;
    if (m_CurrentLifeLeft < 0.0f)
    {
        // Reset comes before the event, so a handler of Completed finds the web inactive and the
        // count already lowered. The test is strict: a web with exactly 0 left stands for another
        // tick, while 0.05 left and a tick of 0.1 gives -0.05 and ends it.
        Reset();
        if (m_pChannel != nullptr)
            m_pChannel->Send("Completed", SceneAsset::GetEntityHandle(m_EntityID));
    }
}

// Replaces the base version: a destroyed widow web is disabled at once, with no tearing animation
// and no SetCollectionFlags. m_Active stands in for the check on the old health, so further hits
// only store the value.
void WidowWebSpotEntity::SetHealth(float health)
{
    m_Health = health;
    if (health > 0.0f || !m_Active)
        return;
    Reset();
    if (m_pChannel != nullptr)
        m_pChannel->Send("Completed", SceneAsset::GetEntityHandle(m_EntityID));
}

// Can be called on a web that isn't standing: it is disabled again, but the count stays as it is.
// The remaining life is left alone, since Lay sets it anew.
void WidowWebSpotEntity::Reset()
{
    Enable(0);
    if (!m_Active)
        return;
    m_Active = 0;
    --m_GlobalWebsDeployed;
}
