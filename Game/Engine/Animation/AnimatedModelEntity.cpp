/*
 * Plays an animation tree on a model entity and lets the tree's motion carry the entity through
 * the world. Play builds the tree and puts it into the composite; each Tick then advances it,
 * writes the blended pose to the model's skeleton, turns the tree's delta into a proposed world
 * matrix and lets the physics bodies follow. Update swaps the composite's poses, and Stop tears
 * the tree down, also when it runs out by itself. Channel events reach the same Play, Pause and
 * Stop, and events raised by the tree are sent out on the channel.
 */
#include "Engine/Animation/AnimatedModelEntity.h"

#include "Engine/Animation/AnimTree.h"
#include "Engine/Animation/AnimTreeAsset.h"
#include "Engine/Animation/AnimTreeComposite.h"
#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Data/IXMLReader.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Data/RegistryBool.h"
#include "Engine/DevTools/DebugGraphics.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Physics/RigidBodyComponent.h"
#include "Engine/Physics/RigidBodyHierarchyComponent.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Render/ModelAsset.h"
#include "Host/Havok/Animation/hkaPose.h"

#include <strings.h>

DEFINE_ENTITY_TYPE(AnimatedModelEntity, "AnimatedModelEntity", ModelEntity, "VX.Data.Level.AnimatedModelEntityData")

AnimatedModelEntityChannel::AnimatedModelEntityChannel()
    : TEntityTypeChannel<AnimatedModelEntityChannel>(TEntityTypeChannel<ModelEntityChannel>::Instance())
{
    if (m_pChannel == nullptr)
        return;
    // The first three events are requests that Register connects to handlers; the last two are
    // raised by the entity itself, from Stop and from the tree callback.
    m_pChannel->RegisterEvent<EntityHandle*>("Play");
    m_pChannel->RegisterEvent<EntityHandle*>("Pause");
    m_pChannel->RegisterEvent<EntityHandle*>("Stop");
    m_pChannel->RegisterEvent<EntityHandle*, const char*, int>("AnimTreeEnded");
    m_pChannel->RegisterEvent<EntityHandle*, const char*>("AnimTreeEvent");
}

int AnimatedModelEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    if (!ModelEntityDesc::Populate(pIXMLReader))
        return 0;
    // The reader's position is put back at the end on either path, so the caller goes on from the
    // tag it had. A missing base tag is no failure: the members keep their values and the result
    // is still 1.
    void* hRemembered = pIXMLReader->GetCurrentTag();
    void* hBase = ObjectUtil::GetBaseTag(pIXMLReader, AnimatedModelEntity::Type.Name);
    if (hBase != nullptr)
    {
        pIXMLReader->SetCurrentTag(hBase);
        m_pAnimTreeHandle = ObjectUtil::GetAssetHandle(pIXMLReader, "AnimTreeAsset", 1);
        m_BeginAnimated = ObjectUtil::GetBOOL(pIXMLReader, "BeginAnimated", 0);
    }
    pIXMLReader->SetCurrentTag(hRemembered);
    return 1;
}

AnimatedModelEntity::AnimatedModelEntity()
    : m_pAnimTreeHandle(nullptr), m_pAnimTreeComposite(nullptr), m_pAnimTree(nullptr), m_IsPlaying(0)
{
}

AnimatedModelEntity::~AnimatedModelEntity()
{
    if (m_pAnimTree != nullptr)
    {
        m_pAnimTree->Uninitialize();
        delete m_pAnimTree;
    }
    delete m_pAnimTreeComposite;
}

void AnimatedModelEntity::Register()
{
    Type.Register();
    EventSystem::Channel* pChannel = TEntityTypeChannel<AnimatedModelEntityChannel>::Instance()->GetChannel();
    // A second start-up in one process finds the handlers of the first.
    static bool s_Registered = false;
    if (pChannel == nullptr || s_Registered)
        return;
    // Set only once a channel exists, so a call that found none leaves a later one free to add the
    // handlers.
    s_Registered = true;
    pChannel->AddHandler("Play", &AnimatedModelEntity::OnPlay);
    pChannel->AddHandler("Pause", &AnimatedModelEntity::OnPause);
    pChannel->AddHandler("Stop", &AnimatedModelEntity::OnStop);
}

EntityTypeChannel* AnimatedModelEntity::GetEntityTypeChannel()
{
    return TEntityTypeChannel<AnimatedModelEntityChannel>::Instance();
}

EntityDesc* AnimatedModelEntity::GetLoadingDesc()
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new AnimatedModelEntityDesc;
}

void AnimatedModelEntity::Initialize(const EntityDesc* pEntityDesc)
{
    ModelEntity::Initialize(pEntityDesc);
    const AnimatedModelEntityDesc* pDesc = static_cast<const AnimatedModelEntityDesc*>(pEntityDesc);
    m_pAnimTreeHandle = pDesc->m_pAnimTreeHandle;
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pAnimTreeComposite = new AnimTreeComposite;
    if (m_pModel != nullptr && m_pModel->GetModelAssetHandle() != nullptr && m_pModel->GetModelAsset() != nullptr)
        m_pAnimTreeComposite->Initialize(m_pModel->GetModelAssetHandle());
    m_pAnimTree = nullptr;
    m_IsPlaying = 0;
    SetCanTick(1);
}

void AnimatedModelEntity::PostInitialize(const EntityDesc* pEntityDesc)
{
    ModelEntity::PostInitialize(pEntityDesc);
    const AnimatedModelEntityDesc* pDesc = static_cast<const AnimatedModelEntityDesc*>(pEntityDesc);
    // Play needs the model and the composite, which Initialize sets up, so automatic playback
    // waits until this second stage.
    if (pDesc->m_BeginAnimated && m_pAnimTreeHandle != nullptr)
        Play(m_pAnimTreeHandle);
}

void AnimatedModelEntity::UnInitialize()
{
    if (m_pAnimTree != nullptr)
    {
        m_pAnimTree->Uninitialize();
        delete m_pAnimTree;
        // Clearing the pointers keeps the destructor from freeing the same objects again. Unlike
        // Stop, this path queues no AnimTreeEnded event.
        m_pAnimTree = nullptr;
    }
    if (m_pAnimTreeComposite != nullptr)
    {
        m_pAnimTreeComposite->Uninitialize();
        delete m_pAnimTreeComposite;
        m_pAnimTreeComposite = nullptr;
    }
    m_pAnimTreeHandle = nullptr;
    m_IsPlaying = 0;
    ModelEntity::UnInitialize();
}

void AnimatedModelEntity::Play(AssetHandle* pAnimTreeHandle)
{
    // An existing tree is only resumed and the handle passed in is ignored, so switching to
    // another tree takes a Stop first.
    if (m_pAnimTree != nullptr)
    {
        m_IsPlaying = 1;
        return;
    }
    if (pAnimTreeHandle == nullptr)
    {
        VX_ASSERT(FALSE, "Play(): AnimatedModelEntity %s Animtree assethandle is NULL.", m_Name);
        return;
    }
    if (!pAnimTreeHandle->IsAssetLoaded())
    {
        VX_ASSERT(FALSE, "Play(): AnimatedModelEntity %s %s.animtree not loaded.", m_Name, pAnimTreeHandle->GetName());
        return;
    }
    if (m_pModel == nullptr || m_pModel->GetModelAsset() == nullptr)
    {
        VX_ASSERT(FALSE, "Play(): AnimatedModelEntity %s does not have a model.", m_Name);
        return;
    }
    if (m_pModel->WriteSkeleton() == nullptr)
    {
        VX_ASSERT(FALSE, "Play():  AnimatedModelEntity %s has model %s which does not have a skeleton.", m_Name,
                  m_pModel->GetModelAssetHandle()->GetName());
        return;
    }

    AnimTree::InitializeDesc desc;
    desc.pWorldMatrix = GetWorldMatrix();
    desc.pEventCallback = &AnimatedModelEntity::AnimTreeEventCallback;
    // The callback casts this number back to the entity. The pointer stays good for as long as the
    // tree lives, because the entity owns the tree and deletes it.
    desc.eventParam = (unsigned long)this;
    desc.pAnimTreeHandle = pAnimTreeHandle;
    desc.pEntityHandle = SceneAsset::GetEntityHandle(m_EntityID);
    desc.pRagdoll = nullptr;
    VXSetMemoryInfo(__FILE__, __LINE__);
    // Kept in a local until Initialize succeeds; after a failure m_pAnimTree is still null and the
    // next Play builds a tree instead of resuming one that failed to start.
    AnimTree* pTree = new AnimTree;
    if (!pTree->Initialize(&desc))
    {
        pTree->Uninitialize();
        delete pTree;
        return;
    }
    m_pAnimTreeHandle = pAnimTreeHandle;
    m_IsPlaying = 1;
    m_pAnimTree = pTree;
    m_pAnimTree->ResetLoop(1);
    m_pAnimTree->SetAdditiveBlendAmount(1.0f);
    m_pAnimTreeComposite->ClearAdditiveTrees();
    m_pAnimTreeComposite->AddAdditiveTree(m_pAnimTree);
    if (m_pRigidBodyHierarchyComponent != nullptr)
        m_pRigidBodyHierarchyComponent->Snap();
}

void AnimatedModelEntity::Stop(int playedToEnd)
{
    if (m_pAnimTree == nullptr)
        return;
    // The full name comes from the tree, so the event has to be queued before the tree is deleted.
    if (m_pChannel != nullptr)
        m_pChannel->Queue("AnimTreeEnded", SceneAsset::GetEntityHandle(m_EntityID), m_pAnimTree->GetFullName(), playedToEnd);
    m_IsPlaying = 0;
    m_pAnimTree->Uninitialize();
    delete m_pAnimTree;
    m_pAnimTree = nullptr;
    if (m_pAnimTreeComposite != nullptr)
        m_pAnimTreeComposite->ClearAdditiveTrees();
    if (m_pRigidBodyHierarchyComponent != nullptr)
        m_pRigidBodyHierarchyComponent->Snap();
    // Runs last, with m_pAnimTree already null, so a Play made from inside it builds a new tree
    // rather than resuming the old one.
    ProcessAnimTreeEnded(playedToEnd);
}

void AnimatedModelEntity::ResetAnimTree()
{
    // m_IsPlaying is not touched, so a tree that was not being ticked stays that way after the
    // reset.
    if (m_pAnimTree != nullptr)
        m_pAnimTree->ResetAnimations();
    if (m_pRigidBodyHierarchyComponent != nullptr)
        m_pRigidBodyHierarchyComponent->Snap();
}

// The bodies follow the pose of this tick: a ragdoll is driven after the proposed pose, a plain
// body is placed where the entity goes.
void AnimatedModelEntity::FollowWithPhysics(float deltaSeconds)
{
    // The hierarchy takes precedence when an entity has both kinds of component. Without a
    // proposed pose its bodies are left where they are.
    if (m_pRigidBodyHierarchyComponent != nullptr)
    {
        hkaPose* pPose = m_pAnimTreeComposite != nullptr ? m_pAnimTreeComposite->AccessProposedPose() : nullptr;
        if (pPose == nullptr)
            return;
        hkQsTransform world;
        Math::MatrixToHkTransform(&world, m_ProposedWorldMatrix);
        m_pRigidBodyHierarchyComponent->UpdatePose(deltaSeconds, pPose, world, 1);
    }
    else if (m_pRigidBodyComponent != nullptr)
        m_pRigidBodyComponent->SnapRootToMatrix(m_ProposedWorldMatrix);
}

void AnimatedModelEntity::Tick(float deltaSeconds)
{
    // Without a playing tree the bodies still follow the entity if the model is dynamic or always
    // visible, or if a tree asset is assigned; other models skip that work.
    if (m_IsPlaying && m_pAnimTree != nullptr && m_pModel != nullptr)
    {
        int looped = 0;
        // A 0 here only takes effect at the end of the block, so the last pose and the last piece
        // of motion are still applied before Stop deletes the tree.
        int playing = m_pAnimTree->Tick(deltaSeconds, &looped);
        m_pAnimTreeComposite->Process();
        if (m_pModel->WriteSkeleton() != nullptr)
            m_pAnimTreeComposite->Apply(m_pModel->WriteSkeleton());
        Matrix delta;
        m_pAnimTree->GetDeltaMatrix(&delta);
        // Cleared as soon as it is read, or the same motion would be added again on the next tick.
        m_pAnimTree->ClearDeltaTransform();
        Matrix moved;
        Math::Multiply(&moved, delta, *m_pModel->GetWorldMatrix());
        SetProposedWorldMatrix(&moved);
        FollowWithPhysics(deltaSeconds);
        if (!playing)
            Stop(1);
    }
    else if (m_pModel != nullptr &&
             (m_pModel->GetRenderType() == Renderable::RenderType_Dynamic ||
              m_pModel->GetRenderType() == Renderable::RenderType_AlwaysVisible || m_pAnimTreeHandle != nullptr))
        FollowWithPhysics(deltaSeconds);
    DrawDebug();
}

void AnimatedModelEntity::Update()
{
    ModelEntity::Update();
    // The poses change places only while the tree is playing, because Tick produces a new one only
    // then.
    if (m_pAnimTree != nullptr && m_IsPlaying && m_pAnimTreeComposite != nullptr)
        m_pAnimTreeComposite->SwapPoses();
}

void AnimatedModelEntity::DrawDebug()
{
    static RegistryBool s_RenderMatrix("AnimatedModelEntity", "RenderMatrix", false);
    static RegistryBool s_RenderBoundingBox("AnimatedModelEntity", "RenderBoundingBox", false);
    DebugGraphics*      pGraphics = Core::GetDebugGraphics();
    if (pGraphics == nullptr || (!s_RenderMatrix && !s_RenderBoundingBox))
        return;
    unsigned int previous = pGraphics->GetColor();
    const Matrix* pWorld = GetWorldMatrix();
    if (s_RenderMatrix && pWorld != nullptr)
    {
        const unsigned int colours[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
        Vector             origin, axis, end;
        pWorld->GetTranslation(&origin);
        for (unsigned int i = 0; i < 3; ++i)
        {
            pWorld->GetRow(i, &axis);
            // Rows of the matrix serve as axes. From an origin at x 10, the row (1, 0, 0) ends at
            // x 18.
            end.Set(origin.vector.x + axis.vector.x * 8.0f, origin.vector.y + axis.vector.y * 8.0f,
                    origin.vector.z + axis.vector.z * 8.0f, 1.0f);
            pGraphics->SetColor(colours[i]);
            pGraphics->RenderVector(&origin, &end);
        }
    }
    if (s_RenderBoundingBox)
    {
        Vector center, half;
        GetBoundingBox(&center, &half);
        pGraphics->SetColor(0xFFFFFFFFu);
        // The box uses the proposed matrix while the axes above show the current world matrix, so
        // the two can differ while the entity moves.
        pGraphics->RenderBox(&center, &half, &m_ProposedWorldMatrix);
    }
    pGraphics->SetColor(previous);
}

int AnimatedModelEntity::AnimTreeEventCallback(const char* pName, unsigned long param)
{
    AnimatedModelEntity* pEntity = reinterpret_cast<AnimatedModelEntity*>(param);
    if (pEntity == nullptr || pName == nullptr)
        return 0;
    // Only the first five letters count and case is ignored, so "pause" and "PauseLoop" both pause
    // the entity. The event is still sent on afterwards.
    if (strncasecmp(pName, "Pause", 5) == 0)
        pEntity->Pause();
    if (pEntity->m_pChannel != nullptr)
        pEntity->m_pChannel->Send("AnimTreeEvent", SceneAsset::GetEntityHandle(pEntity->m_EntityID), pName);
    return 1;
}

void AnimatedModelEntity::OnPlay(EntityHandle* pHandle)
{
    AnimatedModelEntity* pEntity = ENTITY_FROM_HANDLE(pHandle, AnimatedModelEntity);
    // Uses the handle from the descriptor or from the last tree that started, and resumes if a
    // tree exists.
    if (pEntity != nullptr)
        pEntity->Play(pEntity->m_pAnimTreeHandle);
}

void AnimatedModelEntity::OnPause(EntityHandle* pHandle)
{
    AnimatedModelEntity* pEntity = ENTITY_FROM_HANDLE(pHandle, AnimatedModelEntity);
    if (pEntity != nullptr)
        pEntity->Pause();
}

void AnimatedModelEntity::OnStop(EntityHandle* pHandle)
{
    AnimatedModelEntity* pEntity = ENTITY_FROM_HANDLE(pHandle, AnimatedModelEntity);
    if (pEntity != nullptr)
        pEntity->Stop();
}

int AnimatedModelEntity::HasTree(const char* pFunction)
{
    if (m_pAnimTree != nullptr)
        return 1;
    if (pFunction != nullptr)
        VX_ASSERT(FALSE, "AnimatedModelEntity::%s - No AnimTree playing in : '%s'", pFunction, m_Name);
    else
        VX_ASSERT(FALSE, "No AnimTree playing in : %s", m_Name);
    return 0;
}

float AnimatedModelEntity::GetAnimTreeDuration()
{
    return HasTree("GetAnimTreeDuration") ? m_pAnimTree->GetDuration() : -1.0f;
}

float AnimatedModelEntity::GetAnimTreeCurrentTime()
{
    return HasTree("GetAnimTreeCurrentTime") ? m_pAnimTree->GetCurrentTime() : -1.0f;
}

int AnimatedModelEntity::GetAnimTreeDeltaFrame(float startTime, float endTime, Matrix& deltaFrame)
{
    if (!HasTree("GetAnimTreeDeltaFrame"))
        return 0;
    m_pAnimTree->GetDeltaMatrix(startTime, endTime, &deltaFrame);
    return 1;
}

// Each getter returns Fallback when there is no tree or no such variable. It is assigned again
// after a failed lookup in case the tree wrote to value. To callers of the Int getter, a variable
// that really holds -1 looks the same as a missing one.
#define TREE_GETTER(Name, Kind, Type, Fallback)                                                               \
    Type AnimatedModelEntity::GetAnimTree##Name(const char* pName)                                            \
    {                                                                                                         \
        Type value = Fallback;                                                                                \
        if (!HasTree(nullptr))                                                                                \
            return value;                                                                                     \
        if (!m_pAnimTree->GetVariable(pName, &value))                                                         \
        {                                                                                                     \
            VX_ASSERT(FALSE, "Could not find " #Kind " Variable: %s\nIn AnimTree %s", pName,                 \
                      m_pAnimTree->GetFullName());                                                            \
            value = Fallback;                                                                                 \
        }                                                                                                     \
        return value;                                                                                         \
    }
// Bool is read through an int, so it uses the same GetVariable overload as Int. The setters below
// also pass it as an int, and unlike the getters they make no check for an unknown name.
TREE_GETTER(Int, Int, int, -1)
TREE_GETTER(Float, Float, float, -1.0f)
TREE_GETTER(Bool, Bool, int, 0)
TREE_GETTER(Vector, Vector, Vector, Vector(0.0f, 0.0f, 0.0f, 0.0f))
TREE_GETTER(Matrix, Matrix, Matrix, Math::IdentityMatrix)
TREE_GETTER(String, String, char*, nullptr)
#undef TREE_GETTER

#define TREE_SETTER(Name, Type)                                          \
    void AnimatedModelEntity::SetAnimTree##Name(const char* pName, Type value) \
    {                                                                    \
        if (HasTree(nullptr))                                            \
            m_pAnimTree->SetVariable(pName, value);                      \
    }
TREE_SETTER(Int, int)
TREE_SETTER(Float, float)
TREE_SETTER(Bool, int)
TREE_SETTER(Vector, const Vector*)
TREE_SETTER(Matrix, const Matrix*)
TREE_SETTER(String, const char*)
#undef TREE_SETTER

Matrix AnimatedModelEntity::GetBoneMatrix(const char* pBoneName)
{
    // The name is looked up in the model's rig, then in the tree, and failing both the search ends
    // at bone 0, so the caller gets a matrix in every case.
    int         bone = -1;
    ModelAsset* pAsset = m_pModel != nullptr ? m_pModel->GetModelAsset() : nullptr;
    if (pAsset != nullptr)
        bone = pAsset->GetRig().GetBoneIndex(pBoneName);
    if (bone < 0)
    {
        VX_ASSERT(FALSE, "AnimatedModelEntity::GetBoneMatrix - Bone with name (%s) not found in AnimatedModel (%s).",
                  pBoneName, m_Name);
        if (m_pAnimTree != nullptr)
            bone = m_pAnimTree->GetBoneIndex(pBoneName);
        if (bone < 0)
            bone = 0;
    }
    // Stays identity when there is no proposed pose or the index lies beyond the composite's
    // skeleton; the result is then the entity's own world matrix.
    Matrix boneMatrix = Math::IdentityMatrix;
    if (m_pAnimTreeComposite != nullptr && m_pAnimTreeComposite->GetProposedPose() != nullptr &&
        bone < m_pAnimTreeComposite->GetSkeleton()->m_numBones)
        boneMatrix = m_pAnimTreeComposite->GetProposedPose()->getBoneModelSpace(bone);
    Matrix world;
    // The bone matrix is in model space: a bone 3 along x in an unrotated entity at x 10 comes out
    // at x 13.
    Math::Multiply(&world, boneMatrix, *GetWorldMatrix());
    return world;
}

int AnimatedModelEntity::HasBone(const char* pBoneName)
{
    // Looks in the same two places as GetBoneMatrix but has no bone 0 to fall back on, so it tells
    // a real match from a substitute.
    ModelAsset* pAsset = m_pModel != nullptr ? m_pModel->GetModelAsset() : nullptr;
    if (pAsset != nullptr && pAsset->GetRig().GetBoneIndex(pBoneName) >= 0)
        return 1;
    return m_pAnimTree != nullptr && m_pAnimTree->GetBoneIndex(pBoneName) >= 0 ? 1 : 0;
}

int AnimatedModelEntity::HasPhysicsBone(const char* pPhysicsBoneName)
{
    PhysicsComponent* pPhysics = GetPhysicsComponent();
    return pPhysics != nullptr && pPhysicsBoneName != nullptr && pPhysics->GetWorldObjectIndex(pPhysicsBoneName) >= 0 &&
                   pPhysics->GetMappedBoneIndex(pPhysicsBoneName) >= 0
               ? 1
               : 0;
}

const char* AnimatedModelEntity::GetModelBoneName(const char* pPhysicsBoneName)
{
    // This check also establishes that the physics component exists and that the mapped index is
    // not negative, which the lines below rely on.
    if (!HasPhysicsBone(pPhysicsBoneName))
        return nullptr;
    ModelAsset* pAsset = m_pModel != nullptr ? m_pModel->GetModelAsset() : nullptr;
    int         bone = GetPhysicsComponent()->GetMappedBoneIndex(pPhysicsBoneName);
    // The index comes from the physics mapping, not from this rig, so it is held against the rig's
    // own bone count before use. With 40 bones the last valid index is 39.
    if (pAsset == nullptr || bone >= (int)pAsset->GetRig().GetNumBones())
        return nullptr;
    return pAsset->GetRig().GetBoneName((int16_t)bone);
}
