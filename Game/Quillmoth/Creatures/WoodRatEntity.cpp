/*
 * Lets one wood rat call another into play, and lets a rat trade its proxies for a set of posed
 * bodies. "Howl" picks the nearest disabled rat in range, enables it and queues it onto its own
 * call path; "FollowPathCompleted" then ends its scripted mode. "SetUpright" swaps the proxies for
 * the body hierarchy and back, while Tick keeps that hierarchy in the animated pose.
 */
#include "Quillmoth/Creatures/CreatureEntities.h"

#include "Engine/Animation/AnimTreeComposite.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Physics/CollisionLayer.h"
#include "Engine/Physics/RigidBodyHierarchyComponent.h"

namespace
{
// Farther than this no rat hears the howl.
const float kRatCallDistanceSquared = 500.0f * 500.0f;

WoodRatEntity* RatOf(EntityHandle* pHandle)
{
    return pHandle != nullptr ? ENTITY_FROM_HANDLE(pHandle, WoodRatEntity) : nullptr;
}
} // namespace

int WoodRatEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    int   result = CharacterEntityDesc::Populate(pIXMLReader);
    // The caller's tag is put back after the read, so later reads do not start from the rat's tag.
    void* hRemembered = pIXMLReader->GetCurrentTag();
    pIXMLReader->SetCurrentTag(ObjectUtil::GetBaseTag(pIXMLReader, WoodRatEntity::Type.Name));
    ObjectUtil::GetEntityID(pIXMLReader, "CallPath", &m_CallPath);
    pIXMLReader->SetCurrentTag(hRemembered);
    return result;
}

WoodRatEntity::WoodRatEntity() : m_CallRatCount(0), m_pCallPath(nullptr), m_Called(0), m_pRBHierarchyProxyReplace(nullptr) {}

void WoodRatEntity::Register()
{
    Type.Register();
    static int s_Added = 0;
    EventSystem::Channel* pChannel = TEntityTypeChannel<WoodRatEntityChannel>::Instance()->GetChannel();
    if (s_Added || pChannel == nullptr)
        return;
    s_Added = 1;
    pChannel->AddHandler("FollowPathCompleted", &WoodRatEntity::OnCallPathEnd);
    pChannel->AddHandler("Howl", &WoodRatEntity::OnHowl);
    pChannel->AddHandler("SetUpright", &WoodRatEntity::OnSetUpright);
}

EntityDesc* WoodRatEntity::GetLoadingDesc()
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new WoodRatEntityDesc;
}

void WoodRatEntity::Initialize(const EntityDesc* pEntityDesc)
{
    CharacterEntity::Initialize(pEntityDesc);
    m_pRBHierarchyProxyReplace = nullptr;
    m_RootBoneUpIsX = 0;
}

// Turns the call path's ID into a handle and builds the body hierarchy if the desc has combat
// physics. An empty ID leaves the path null, which Call handles; without combat physics SetUpright
// does nothing.
void WoodRatEntity::PostInitialize(const EntityDesc* pEntityDesc)
{
    CharacterEntity::PostInitialize(pEntityDesc);
    const CharacterEntityDesc* pDesc = static_cast<const CharacterEntityDesc*>(pEntityDesc);
    m_pCallPath = nullptr;
    if (const WoodRatEntityDesc* pRatDesc = dynamic_cast<const WoodRatEntityDesc*>(pDesc))
    {
        if (!pRatDesc->m_CallPath.IsEmpty())
            m_pCallPath = SceneManager::Instance()->GetEntity(pRatDesc->m_CallPath);
    }
    if (pDesc->m_pCombatPhysicsHandle != nullptr)
    {
        VXSetMemoryInfo(__FILE__, __LINE__);
        m_pRBHierarchyProxyReplace = new RigidBodyHierarchyComponent;
        m_pRBHierarchyProxyReplace->Initialize(pDesc->m_pCombatPhysicsHandle, CollisionLayer_CharacterProxy, this);
        m_pRBHierarchyProxyReplace->Snap();
    }
}

void WoodRatEntity::UnInitialize()
{
    StopStateMachine();
    if (m_pRBHierarchyProxyReplace != nullptr)
    {
        // The bodies leave the world before the component is shut down and deleted, so the world
        // is not left holding them.
        m_pRBHierarchyProxyReplace->RemovePhysicsSystemFromWorld();
        m_pRBHierarchyProxyReplace->Uninitialize();
        delete m_pRBHierarchyProxyReplace;
        m_pRBHierarchyProxyReplace = nullptr;
    }
    CharacterEntity::UnInitialize();
}

void WoodRatEntity::Tick(float deltaSeconds)
{
    CharacterEntity::Tick(deltaSeconds);
    if (m_pRBHierarchyProxyReplace == nullptr || m_pAnimTreeComposite == nullptr)
        return;
    hkQsTransform worldFromModel;
    Math::MatrixToHkTransform(&worldFromModel, *GetWorldMatrix());
    // The pose is updated whether or not the bodies are in the world, so they are already in the
    // rat's stance when SetUpright adds them.
    m_pRBHierarchyProxyReplace->UpdatePose(deltaSeconds, m_pAnimTreeComposite->AccessCurrentPose(), worldFromModel, 1);
}

// The nearest resting rat within call range, the first of equally near ones in the scene's order.
WoodRatEntity* WoodRatEntity::FindRat()
{
    Vector mine;
    GetPosition(&mine);
    WoodRatEntity*                pBest = nullptr;
    float                         bestSquared = 0.0f;
    ContainerList<EntityHandle*>* pList = SceneManager::Instance()->GetCharacterEntityList();
    for (int i = 0; pList != nullptr && i < pList->GetSize(); ++i)
    {
        Entity* pEntity = pList->Get(i) != nullptr ? pList->Get(i)->GetEntity() : nullptr;
        // Rats that are already enabled are in play and cannot be called, and the howling rat
        // never picks itself.
        if (pEntity == nullptr || pEntity == this || !pEntity->IsTypeOf(WoodRatEntity::Type.Id) || pEntity->IsEnabled())
            continue;
        Vector theirs, d;
        pEntity->GetPosition(&theirs);
        Math::Subtract(&d, theirs, mine);
        // W is cleared so that only X, Y and Z count towards the distance.
        d.SetW(0.0f);
        const float squared = Math::MagnitudeSquared(d);
        // Squares are compared to spare a root. A rat exactly 500 units away still hears: an
        // offset of (300, 0, 400) gives 250000, which is not above the limit.
        if (squared > kRatCallDistanceSquared)
            continue;
        if (pBest == nullptr || squared < bestSquared)
        {
            pBest = static_cast<WoodRatEntity*>(pEntity);
            bestSquared = squared;
        }
    }
    return pBest;
}

void WoodRatEntity::Howl()
{
    WoodRatEntity* pRat = FindRat();
    if (pRat == nullptr)
        return;
    // Enabling the rat also takes it off FindRat's list of candidates, so the next howl picks
    // another one.
    pRat->Enable(1);
    pRat->Call();
}

void WoodRatEntity::Call()
{
    // With no path to follow there would be no path end to wait for, so scripted mode is ended
    // here at once.
    if (m_pCallPath == nullptr)
    {
        SetScriptedModeActive(0);
        m_Called = 0;
        return;
    }
    // Marks the path as one started by a call; OnCallPathEnd does nothing without it.
    m_Called = 1;
    EntityHandle* pMe = GetOwnHandle();
    if (m_pChannel != nullptr)
    {
        m_pChannel->Queue("SpeedUp", pMe);
        m_pChannel->Queue("FollowPath", pMe, m_pCallPath, 0);
    }
}

// The two kinds of body change places: going upright adds the hierarchy and then disables the
// proxies, and coming down removes the hierarchy before the proxies return.
void WoodRatEntity::SetUpright(int upright)
{
    if (m_pRBHierarchyProxyReplace == nullptr)
        return;
    if (upright)
    {
        m_pRBHierarchyProxyReplace->AddPhysicsSystemToWorld();
        DisableProxies();
    }
    else
    {
        m_pRBHierarchyProxyReplace->RemovePhysicsSystemFromWorld();
        EnableProxies();
    }
}

void WoodRatEntity::OnHowl(EntityHandle* pHandle)
{
    if (WoodRatEntity* p = RatOf(pHandle))
        p->Howl();
}

void WoodRatEntity::OnSetUpright(EntityHandle* pHandle, int upright)
{
    if (WoodRatEntity* p = RatOf(pHandle))
        p->SetUpright(upright);
}

void WoodRatEntity::OnCallPathEnd(EntityHandle* pHandle)
{
    WoodRatEntity* p = RatOf(pHandle);
    // The event also comes for paths the rat follows for other reasons, and those must not end its
    // scripted mode.
    if (p == nullptr || !p->m_Called)
        return;
    p->SetScriptedModeActive(0);
    p->m_Called = 0;
}
