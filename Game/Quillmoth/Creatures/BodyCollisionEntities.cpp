// The gila monster and the human: a body hierarchy built from the combat physics asset follows the
// proposed pose, while the proxy moves to a layer of its own; the human also carries the shotgun.
#include "Quillmoth/Creatures/CreatureEntities.h"

#include "Engine/Animation/AnimTree.h"
#include "Engine/Animation/AnimTreeComposite.h"
#include "Engine/Animation/AnimatedModelEntity.h"
#include "Engine/Core/Debug.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Input/Player.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Physics/CollisionLayer.h"
#include "Engine/Physics/HavokManager.h"
#include "Engine/Physics/HavokWorldScopedWriteLock.h"
#include "Engine/Physics/RigidBodyHierarchyComponent.h"
#include "Engine/Render/Model.h"
#include "Engine/Render/ModelAsset.h"
#include "Host/Havok/Animation/hkaPose.h"
#include "Host/Havok/Collide/GroupFilter.h"
#include "Host/Havok/Dynamics/CharacterProxy.h"
#include "Host/Havok/Dynamics/Phantom.h"
#include "Host/Havok/Dynamics/World.h"

namespace
{
// Returns null when the description names no combat physics asset, and the users of the hierarchy
// allow for that. The cast is unchecked, so the description must really be a character's. The
// caller owns the result, which is not yet in the physics world; PostInitialize puts it there.
RigidBodyHierarchyComponent* MakeBodyHierarchy(const EntityDesc* pEntityDesc, CharacterEntity* pOwner)
{
    const CharacterEntityDesc* pDesc = static_cast<const CharacterEntityDesc*>(pEntityDesc);
    if (pDesc->m_pCombatPhysicsHandle == nullptr)
        return nullptr;
    VXSetMemoryInfo(__FILE__, __LINE__);
    RigidBodyHierarchyComponent* p = new RigidBodyHierarchyComponent;
    p->Initialize(pDesc->m_pCombatPhysicsHandle, CollisionLayer_Aux1, pOwner);
    p->Snap();
    return p;
}

// Takes the address of the owner's pointer so it can clear it, which makes a second call harmless.
// The bodies leave the world before they are torn down.
void DeleteBodyHierarchy(RigidBodyHierarchyComponent** pp)
{
    if (*pp == nullptr)
        return;
    (*pp)->RemovePhysicsSystemFromWorld();
    (*pp)->Uninitialize();
    delete *pp;
    *pp = nullptr;
}

// The proxy keeps out of the body hierarchy's way on a layer of its own.
void MoveProxyToOwnLayer(hkpCharacterProxy* pProxy)
{
    if (pProxy == nullptr || pProxy->getShapePhantom() == nullptr)
        return;
    // Held to the end of the function, so the new filter value and the world's refresh happen
    // under one lock.
    HavokWorldScopedWriteLock lock;
    hkpShapePhantom* pPhantom = pProxy->getShapePhantom();
    // With the group fields at 0 the layer alone decides what the phantom collides with.
    pPhantom->setCollisionFilterInfo(hkpGroupFilter::calcFilterInfo(CollisionLayer_Aux2, 0, 0, 0));
    // A phantom already in a world keeps the overlaps found under its old filter until the world
    // is told to check them again. One that is in no world needs no refresh.
    if (pPhantom->getWorld() != nullptr)
        pPhantom->getWorld()->updateCollisionFilterOnPhantom(pPhantom, HK_UPDATE_COLLECTION_FILTER_IGNORE_SHAPE_COLLECTIONS);
}

// The pose gives the bones relative to the model and the proposed matrix places the model in the
// world, so the bodies go where the character is about to be, not where it last stood. Without a
// hierarchy or an animation tree composite nothing happens.
void DriveBodyHierarchy(RigidBodyHierarchyComponent* p, AnimTreeComposite* pComposite, const Matrix& proposed,
                        float deltaSeconds)
{
    if (p == nullptr || pComposite == nullptr)
        return;
    hkQsTransform worldFromModel;
    Math::MatrixToHkTransform(&worldFromModel, proposed);
    p->UpdatePose(deltaSeconds, pComposite->AccessProposedPose(), worldFromModel, 1);
}
} // namespace

// ---- the gila monster ----

GilaMonsterEntity::GilaMonsterEntity() : m_pRBHierarchy(nullptr) {}

void GilaMonsterEntity::Initialize(const EntityDesc* pEntityDesc)
{
    CharacterEntity::Initialize(pEntityDesc);
    m_pRBHierarchy = nullptr;
    m_PositionInterpolation = 0.75f;
    // Comes after the base class has initialized, since the hierarchy is handed this character as
    // its owner.
    m_pRBHierarchy = MakeBodyHierarchy(pEntityDesc, this);
    m_RootBoneUpIsX = 0;
}

void GilaMonsterEntity::PostInitialize(const EntityDesc* pEntityDesc)
{
    CharacterEntity::PostInitialize(pEntityDesc);
    if (m_pRBHierarchy != nullptr)
        m_pRBHierarchy->AddPhysicsSystemToWorld();
    MoveProxyToOwnLayer(m_Proxy.pProxy);
}

void GilaMonsterEntity::UnInitialize()
{
    StopStateMachine();
    // The bodies belong to this character, so they are removed before the base class takes the
    // character itself down.
    DeleteBodyHierarchy(&m_pRBHierarchy);
    CharacterEntity::UnInitialize();
}

void GilaMonsterEntity::UpdateBodyCollision(float deltaSeconds)
{
    DriveBodyHierarchy(m_pRBHierarchy, m_pAnimTreeComposite, m_ProposedWorldMatrix, deltaSeconds);
}

void GilaMonsterEntity::Tick(float deltaSeconds)
{
    CharacterEntity::Tick(deltaSeconds);
    // Only a character with an AI player whose AI is asleep is skipped. One with a human player,
    // or with no player at all, keeps its bodies moving.
    if (m_pPlayer != nullptr && m_pPlayer->GetTruePlayerType() == PlayerAI && !IsAIActive())
        return;
    UpdateBodyCollision(deltaSeconds);
}

void GilaMonsterEntity::EnableProxies()
{
    CharacterEntity::EnableProxies();
    if (m_pRBHierarchy == nullptr)
        return;
    m_pRBHierarchy->AddPhysicsSystemToWorld();
    // Tick may have left the bodies behind while the proxies were off, so they are brought to the
    // current proposed pose at once. No time has passed, hence the zero.
    UpdateBodyCollision(0.0f);
}

void GilaMonsterEntity::DisableProxies()
{
    CharacterEntity::DisableProxies();
    // Only taken out of the world, not deleted, so EnableProxies can put the same bodies back.
    if (m_pRBHierarchy != nullptr)
        m_pRBHierarchy->RemovePhysicsSystemFromWorld();
}

void GilaMonsterEntity::RenderDebugInfo()
{
    CharacterEntity::RenderDebugInfo();
    if (m_pRBHierarchy != nullptr)
        m_pRBHierarchy->Render();
}

// ---- the human ----

BrannickEntity::BrannickEntity() : m_pRBHierarchy(nullptr), m_LastWorldMatrix(Math::IdentityMatrix) {}

void BrannickEntity::Initialize(const EntityDesc* pEntityDesc)
{
    CharacterEntity::Initialize(pEntityDesc);
    m_pRBHierarchy = nullptr;
    m_PositionInterpolation = 1.0f;
    m_pRBHierarchy = MakeBodyHierarchy(pEntityDesc, this);
    m_RootBoneUpIsX = 1;
    // Starts equal to the current matrix, so GetLinearVelocity gives zero before the first move
    // instead of the distance from the origin.
    m_LastWorldMatrix = *GetWorldMatrix();
}

void BrannickEntity::PostInitialize(const EntityDesc* pEntityDesc)
{
    CharacterEntity::PostInitialize(pEntityDesc);
    if (m_pRBHierarchy != nullptr)
        m_pRBHierarchy->AddPhysicsSystemToWorld();
    MoveProxyToOwnLayer(m_Proxy.pProxy);
}

void BrannickEntity::UnInitialize()
{
    StopStateMachine();
    DeleteBodyHierarchy(&m_pRBHierarchy);
    CharacterEntity::UnInitialize();
}

void BrannickEntity::UpdateCrawlCollision(float deltaSeconds)
{
    DriveBodyHierarchy(m_pRBHierarchy, m_pAnimTreeComposite, m_ProposedWorldMatrix, deltaSeconds);
}

void BrannickEntity::Tick(float deltaSeconds)
{
    CharacterEntity::Tick(deltaSeconds);
    // The same test as the gila monster's; here it holds back the shotgun as well as the bodies.
    if (m_pPlayer != nullptr && m_pPlayer->GetTruePlayerType() == PlayerAI && !IsAIActive())
        return;
    UpdateCrawlCollision(deltaSeconds);
    UpdateShotty();
}

void BrannickEntity::Update()
{
    // Saved before the base class updates. The other way round both matrices would be the same and
    // the displacement would come out as zero.
    m_LastWorldMatrix = *GetWorldMatrix();
    CharacterEntity::Update();
}

// A displacement since the last update, not a speed: what the human's scripts compare.
void BrannickEntity::GetLinearVelocity(Vector* pOut)
{
    Vector now, before;
    GetWorldMatrix()->GetTranslation(&now);
    m_LastWorldMatrix.GetTranslation(&before);
    // Going from X 10 to X 10.5 gives 0.5 whatever the frame time was. W is 0 because this is a
    // direction, not a point.
    pOut->Set(now.GetX() - before.GetX(), now.GetY() - before.GetY(), now.GetZ() - before.GetZ(), 0.0f);
}

void BrannickEntity::EnableProxies()
{
    CharacterEntity::EnableProxies();
    if (m_pRBHierarchy == nullptr)
        return;
    m_pRBHierarchy->AddPhysicsSystemToWorld();
    UpdateCrawlCollision(0.0f);
}

void BrannickEntity::DisableProxies()
{
    CharacterEntity::DisableProxies();
    if (m_pRBHierarchy != nullptr)
        m_pRBHierarchy->RemovePhysicsSystemFromWorld();
}

void BrannickEntity::Reset(const Matrix* pMatrix, int restart)
{
    CharacterEntity::Reset(pMatrix, restart);
    // The bodies are moved along right away, so they do not stay at the old place until the next
    // Tick.
    UpdateCrawlCollision(0.0f);
}

void BrannickEntity::RenderDebugInfo()
{
    CharacterEntity::RenderDebugInfo();
    if (m_pRBHierarchy != nullptr)
        m_pRBHierarchy->Render();
}

// Looks for the bone in the composite's proposed pose first, then in the playing animation trees,
// and returns it in world space at the proposed place.
Matrix BrannickEntity::GetProposedBoneMatrixNoAnimtree(const char* pBoneName)
{
    Matrix         bone(Math::IdentityMatrix);
    const hkaPose* pPose = m_pAnimTreeComposite != nullptr ? m_pAnimTreeComposite->AccessProposedPose() : nullptr;
    ModelAsset*    pAsset = m_pModel != nullptr ? m_pModel->GetModelAsset() : nullptr;
    // The index comes from the model's rig but is used on the pose's skeleton, which can have
    // fewer bones, so it is checked against that size below. A missing model or name gives -1.
    const int      index = pAsset != nullptr && pBoneName != nullptr ? pAsset->GetRig().GetBoneIndex(pBoneName) : -1;
    int            found = 0;
    if (pPose != nullptr && index >= 0 && index < (int)pPose->getSkeleton()->m_bones.size())
    {
        bone = pPose->getBoneModelSpace(index);
        found = 1;
    }
    const char* pKey = nullptr;
    AnimTree*   pTree = nullptr;
    // The enumeration keeps its position inside the container, so it has to be rewound before each
    // search.
    m_AnimTrees_Playing.EnumReset();
    while (!found && pBoneName != nullptr && m_AnimTrees_Playing.EnumNext(&pKey, &pTree))
    {
        // Each tree numbers its bones itself, so the index from the rig is of no use here. The
        // first tree that knows the name wins.
        const int treeBone = pTree->GetBoneIndex(pBoneName);
        if (treeBone < 0)
            continue;
        bone = pTree->GetBoneModelSpace(treeBone);
        found = 1;
    }
    if (!found)
    {
        // The fallback is the pose's first bone, or identity without a pose, which puts the result
        // at the character's own proposed matrix.
        if (pPose != nullptr && !pPose->getSkeleton()->m_bones.empty())
            bone = pPose->getBoneModelSpace(0);
        VX_ASSERT(found, "Bone with name (%s) not found in Character (%s).", pBoneName != nullptr ? pBoneName : "", m_Name);
    }
    Matrix result;
    // Bone first, then character: the product takes the bone from model space to world space.
    Math::Multiply(&result, bone, m_ProposedWorldMatrix);
    return result;
}

// Brings the shotgun's grip bone onto the right palm.
void BrannickEntity::UpdateShotty()
{
    // Looked up by name on each call and not kept, so a level without the shotgun, or one where it
    // has gone, just skips the rest.
    EntityHandle* pHandle = SceneManager::Instance()->GetEntityFromLookup("BRN_ShotgunModel");
    Entity*       pEntity = pHandle != nullptr ? pHandle->GetEntity() : nullptr;
    if (pEntity == nullptr || !pEntity->IsTypeOf(AnimatedModelEntity::Type.Id))
        return;
    AnimatedModelEntity* pShotgun = static_cast<AnimatedModelEntity*>(pEntity);
    const Matrix         world = *pShotgun->GetWorldMatrix();
    Matrix               grip = pShotgun->GetBoneMatrix("shotgun_znull");
    Matrix               inverseGrip, gunFromGrip, placed;
    Math::Inverse(&inverseGrip, grip);
    // This is the gun's place as seen from its grip. Along one axis, with the gun at 10, the grip
    // at 12 and the palm at 20, it is -2; adding the palm gives 18, and the grip then sits at 20.
    // Swapping the factors would go wrong as soon as anything is rotated.
    Math::Multiply(&gunFromGrip, world, inverseGrip);
    Math::Multiply(&placed, gunFromGrip, GetProposedBoneMatrixNoAnimtree("BRN_RArmPalm"));
    pShotgun->SetProposedWorldMatrix(&placed);
}
