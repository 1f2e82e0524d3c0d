/*
 * Plays one instance of an animation tree asset. Initialize copies the asset's node block, so each
 * tree has nodes of its own, and Tick advances them and updates m_pAnimOutput, the pose source
 * that the bone and delta queries read. Playback and variable calls reach the root through
 * LazyGetParentNode, which rebuilds the nodes from the saved arguments when there are none, as
 * after a reload of the asset. m_Locked stops a tick from being re-entered and the nodes from
 * being freed while they run. Uninitialize has to come before destruction.
 */
#include "Engine/Animation/AnimTree.h"

#include "Engine/Animation/AnimTreeAsset.h"
#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Core/Profiler.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Data/Database.h"
#include "Engine/Events/EventSystem.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Memory/MemoryManager.h"
#include "Host/Havok/Animation/hkQsTransformOps.h"

#include <stdint.h>
#include <string.h>

using namespace AnimTreeNodes;

namespace
{
// The type test guards the cast: a handle to another kind of asset gives null, as a missing handle
// does, and Initialize refuses both.
AnimTreeAsset* TreeAsset(AssetHandle* pHandle)
{
    if (pHandle == nullptr || pHandle->GetType() != AnimTreeAsset::Type.Id)
        return nullptr;
    return static_cast<AnimTreeAsset*>(pHandle->GetAssetPointer());
}
} // namespace

AnimTree::AnimTree()
    : m_pHandle(nullptr), m_pAnimOutput(nullptr), m_pParentNode(nullptr), m_pNodeBlock(nullptr), m_pAllocation(nullptr),
      m_Locked(0), m_LoopCount(0), m_CurrentLoop(0), m_AdditiveBlendAmount(0.0f), m_BlendOutDuration(0.0f),
      m_CurrentBlendOutTime(0.0f), m_HasInitializeDesc(0), m_ReloadHandlerAdded(0)
{
    memset(&m_InitializeDesc, 0, sizeof(m_InitializeDesc));
    m_StateName[0] = '\0';
}

AnimTree::~AnimTree()
{
    // An initialised tree still holds its nodes' pose sources, which only Uninitialize releases.
    VX_ASSERT(m_pHandle == NULL, "AnimTree is being deleted before UnInitialize() was called on it.");
    // The reload handler must not outlive the tree, whatever else it leaks.
    Database* pDatabase = Core::GetDatabase();
    if (m_ReloadHandlerAdded && pDatabase != nullptr && pDatabase->GetChannel() != nullptr)
        pDatabase->GetChannel()->RemoveHandler("AssetReloaded", this, &AnimTree::OnAssetReloaded);
}

const char* AnimTree::GetFullName() const
{
    // The saved arguments give messages a name while the tree has no nodes. The constructor zeroes
    // them, so this also works before the first Initialize.
    AssetHandle* pHandle = m_pHandle != nullptr ? m_pHandle : m_InitializeDesc.pAnimTreeHandle;
    return pHandle != nullptr && pHandle->GetName() != nullptr ? pHandle->GetName() : "";
}

// Returns 0 when the asset is not there yet. A tree that already has nodes needs Uninitialize
// first, because the block pointers are overwritten here.
int AnimTree::Initialize(const InitializeDesc* pDesc)
{
    AnimTreeAsset* pAsset = TreeAsset(pDesc->pAnimTreeHandle);
    VX_ASSERT(pAsset != nullptr && pAsset->GetParentNode() != nullptr, "%s: AnimTree asset is not loaded.",
              pDesc->pAnimTreeHandle != nullptr ? pDesc->pAnimTreeHandle->GetName() : "(null)");
    // Keep the arguments even when refused, so a later use retries once the asset is there.
    m_InitializeDesc = *pDesc;
    m_HasInitializeDesc = 1;
    if (pAsset == nullptr || pAsset->GetParentNode() == nullptr || pAsset->GetNodeBlock() == nullptr)
        return 0;

    m_pHandle = pDesc->pAnimTreeHandle;
    const char* pName = m_pHandle->GetName() != nullptr ? m_pHandle->GetName() : "";
    // The state name is the asset name up to its first dot, cut at the maximum length: "walk.tree"
    // gives "walk", and a name without a dot is taken whole.
    size_t      length = strcspn(pName, ".");
    if (length > MAX_STATE_NAME_CHARACTERS)
        length = MAX_STATE_NAME_CHARACTERS;
    memcpy(m_StateName, pName, length);
    m_StateName[length] = '\0';

    unsigned int size = pAsset->GetNodeBlockSize();
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pAllocation = VXmalloc(size + 16, __FILE__, __LINE__);
    m_pNodeBlock = reinterpret_cast<unsigned char*>(((uintptr_t)m_pAllocation + 15) & ~(uintptr_t)15);
    memcpy(m_pNodeBlock, pAsset->GetNodeBlock(), size);
    // The root sits at the same offset in the copy as in the asset's block.
    m_pParentNode = reinterpret_cast<OutputNode*>(m_pNodeBlock + pAsset->GetParentNodeOffset());

    AnimTreeNodes::InitializeDesc nodeDesc;
    nodeDesc.pWorldMatrix = pDesc->pWorldMatrix;
    nodeDesc.pEntityHandle = pDesc->pEntityHandle;
    // With both start addresses, a pointer into the asset's block can be moved to the same spot in
    // the copy: old + 0x40 corresponds to new + 0x40.
    nodeDesc.oldAddress = (unsigned long)pAsset->GetNodeBlock();
    nodeDesc.newAddress = (unsigned long)m_pNodeBlock;
    nodeDesc.pAnimTreeName = pName;
    nodeDesc.pEventCallback = pDesc->pEventCallback;
    nodeDesc.eventParam = pDesc->eventParam;
    nodeDesc.pRagdoll = pDesc->pRagdoll;
    m_pParentNode->Initialize(&nodeDesc);
    m_pAnimOutput = m_pParentNode->GetIBlendedAnim();

    // The loop counters are not reset, so a tree rebuilt after a reload goes on with its loop
    // count.
    m_AdditiveBlendAmount = 0.0f;
    m_CurrentBlendOutTime = 0.0f;
    m_BlendOutDuration = 0.0f;

    Database* pDatabase = Core::GetDatabase();
    // The flag keeps a tree from registering twice and tells Uninitialize and the destructor
    // whether there is a handler to remove.
    if (pDatabase != nullptr && pDatabase->GetChannel() != nullptr && !m_ReloadHandlerAdded)
    {
        pDatabase->GetChannel()->AddHandler("AssetReloaded", this, &AnimTree::OnAssetReloaded);
        m_ReloadHandlerAdded = 1;
    }
    return 1;
}

void AnimTree::Uninitialize()
{
    VX_ASSERT(!m_Locked, "%s:  AnimTree is locked.\nFailed to Uninitialize().", GetFullName());
    // From inside the tree's own tick (an event's handler): the nodes still run out of the block.
    if (m_Locked)
        return;
    Database* pDatabase = Core::GetDatabase();
    if (m_ReloadHandlerAdded && pDatabase != nullptr && pDatabase->GetChannel() != nullptr)
        pDatabase->GetChannel()->RemoveHandler("AssetReloaded", this, &AnimTree::OnAssetReloaded);
    m_ReloadHandlerAdded = 0;
    if (m_pParentNode != nullptr)
    {
        // The nodes live in the block, so they must let go of what they hold before it is freed.
        // m_InitializeDesc is kept, which lets LazyGetParentNode build the tree again.
        m_pParentNode->Uninitialize();
        VXfree(m_pAllocation);
        m_pAllocation = nullptr;
        m_pParentNode = nullptr;
        m_pAnimOutput = nullptr;
        m_pNodeBlock = nullptr;
    }
    m_pHandle = nullptr;
}

void AnimTree::OnAssetReloaded(AssetHandle* pHandle)
{
    // The nodes were copied from the asset's former contents, so they are dropped, and the next
    // call that needs the root copies the new ones. A reload of any other asset is passed on to
    // the nodes.
    if (pHandle == m_pHandle)
    {
        Uninitialize();
        return;
    }
    if (m_pParentNode != nullptr)
        m_pParentNode->OnAssetReloaded(pHandle);
}

// Null when Initialize was never called or is still refused; callers must test for it. After a
// refusal each call tries again.
OutputNode* AnimTree::LazyGetParentNode()
{
    if (m_pParentNode == nullptr && m_HasInitializeDesc)
    {
        // A copy is passed because Initialize assigns its argument to m_InitializeDesc.
        InitializeDesc desc = m_InitializeDesc;
        Initialize(&desc);
    }
    return m_pParentNode;
}

// Returns 1 while the tree plays and 0 once its last loop has ended or when it has no nodes.
int AnimTree::Tick(float deltaSeconds, int* pLooped)
{
    ProfilerTimer_Scope timer("AnimTree\\Tick");
    VX_ASSERT(!m_Locked, "StartAnimTree(%s):  AnimTree is locked.\nFailed to Tick().", GetFullName());
    // Cleared ahead of the early returns, so the caller reads a defined value on every path.
    if (pLooped != nullptr)
        *pLooped = 0;
    // A tick from inside this tree's own tick (an event handler) would run the nodes twice at once.
    if (m_Locked)
        return 1;
    m_Locked = 1;
    OutputNode* pRoot = LazyGetParentNode();
    if (pRoot == nullptr)
    {
        m_Locked = 0;
        return 0;
    }
    // Set only for the last loop: with a loop count of 3, when m_CurrentLoop is 2. A count of 0
    // repeats without end and does not clamp.
    pRoot->SetVariable("%clampAtEnd", m_LoopCount == m_CurrentLoop + 1 ? 1 : 0);
    float step = deltaSeconds;
    int   playing = pRoot->Tick(&step, &m_pAnimOutput);
    int   result = 1;
    if (!playing)
    {
        if (m_LoopCount == 0)
        {
            if (pLooped != nullptr)
                *pLooped = 1;
            pRoot->ResetLoopCount();
        }
        else
        {
            // With a loop count of 2, the first end makes this 1, restarts the nodes and reports a
            // loop; the second makes it 2 and Tick returns 0.
            ++m_CurrentLoop;
            if (m_CurrentLoop < m_LoopCount)
            {
                if (pLooped != nullptr)
                    *pLooped = 1;
                pRoot->ResetLoopCount();
            }
            else
                result = 0;
        }
    }
    m_Locked = 0;
    return result;
}

void AnimTree::ResetAnimations()
{
    VX_ASSERT(!m_Locked, "StartAnimTree(%s):  AnimTree is locked.\nFailed to ResetAnimations().", GetFullName());
    if (m_Locked)
        return;
    OutputNode* pRoot = LazyGetParentNode();
    if (pRoot == nullptr)
        return;
    // The zero-length tick after the reset brings m_pAnimOutput up to date without moving time on,
    // so bone queries need not wait for the next real tick.
    pRoot->ResetAnimation();
    float step = 0.0f;
    pRoot->Tick(&step, &m_pAnimOutput);
}

// Writes one forwarding overload per value type. Without nodes each returns 0, and a GetVariable
// then leaves the caller's value untouched.
#define FORWARD_VARIABLE(Operation, Type)                      \
    int AnimTree::Operation(const char* pName, Type value)    \
    {                                                          \
        OutputNode* pRoot = LazyGetParentNode();               \
        return pRoot != nullptr ? pRoot->Operation(pName, value) : 0; \
    }
FORWARD_VARIABLE(SetVariable, int)
FORWARD_VARIABLE(SetVariable, float)
FORWARD_VARIABLE(SetVariable, const Vector*)
FORWARD_VARIABLE(SetVariable, const Matrix*)
FORWARD_VARIABLE(SetVariable, const char*)
FORWARD_VARIABLE(GetVariable, int*)
FORWARD_VARIABLE(GetVariable, float*)
FORWARD_VARIABLE(GetVariable, Vector*)
FORWARD_VARIABLE(GetVariable, Matrix*)
FORWARD_VARIABLE(GetVariable, char**)
#undef FORWARD_VARIABLE

float AnimTree::GetDuration()
{
    // Not const, since even a query may have to build the nodes first.
    OutputNode* pRoot = LazyGetParentNode();
    return pRoot != nullptr ? pRoot->GetDuration() : 0.0f;
}

float AnimTree::GetCurrentTime()
{
    OutputNode* pRoot = LazyGetParentNode();
    return pRoot != nullptr ? pRoot->GetCurrentTime() : 0.0f;
}

// Never null: with no output, a keyframe output or no delta frame, the caller gets the shared
// identity.
const hkQsTransform* AnimTree::GetDeltaTransform() const
{
    // Keyframe clips move no root: a tree that plays one has no delta to give.
    const hkQsTransform* pDelta = m_pAnimOutput != nullptr && m_pAnimOutput->GetType() == IBlendedAnim::Havok
                                      ? m_pAnimOutput->GetDeltaFrame()
                                      : nullptr;
    return pDelta != nullptr ? pDelta : &hkQsTransformOps::identity();
}

void AnimTree::GetDeltaMatrix(Matrix* pMatrix) const
{
    *pMatrix = *GetDeltaTransform();
}

void AnimTree::GetDeltaMatrix(float startTime, float endTime, Matrix* pMatrix)
{
    // Asks the nodes for the motion between two times rather than reading the current output.
    // Starting from identity means a tree without nodes reports no motion.
    hkQsTransform delta = hkQsTransformOps::identity();
    OutputNode*   pRoot = LazyGetParentNode();
    if (pRoot != nullptr)
        pRoot->GetDeltaFrame(startTime, endTime, &delta);
    *pMatrix = delta;
}

void AnimTree::ClearDeltaTransform() const
{
    if (m_pAnimOutput != nullptr && m_pAnimOutput->GetType() == IBlendedAnim::Havok)
        m_pAnimOutput->ClearDeltaFrame();
}

int AnimTree::UseDeltaTransform()
{
    OutputNode* pRoot = LazyGetParentNode();
    return pRoot != nullptr ? pRoot->UseDeltaTransform() : 0;
}

void AnimTree::IncludeDeltaTransform(int include)
{
    OutputNode* pRoot = LazyGetParentNode();
    if (pRoot != nullptr)
        pRoot->IncludeDeltaTransform(include);
}

int AnimTree::GetBoneIndex(const char* pBoneName) const
{
    return m_pAnimOutput != nullptr ? m_pAnimOutput->GetBoneIndex(pBoneName) : -1;
}

const hkQsTransform& AnimTree::GetBoneModelSpace(int boneIndex) const
{
    // GetBoneIndex's -1 can be passed straight in and gives identity. With 40 bones the valid
    // indices are 0 to 39.
    if (m_pAnimOutput == nullptr || boneIndex < 0 || boneIndex >= m_pAnimOutput->GetBoneCount())
        return hkQsTransformOps::identity();
    return m_pAnimOutput->GetBoneModelSpace(boneIndex);
}

void AnimTree::AddBonesToPartialBlend(const char* pBoneName, int recursive)
{
    // The root must be fetched first: building the nodes sets m_pAnimOutput, which GetBoneIndex
    // reads. The other way round, the first call on an unbuilt tree would get -1 and be dropped.
    OutputNode* pRoot = LazyGetParentNode();
    int         bone = GetBoneIndex(pBoneName);
    if (pRoot != nullptr && bone >= 0)
        pRoot->AddBonesToPartialBlend(bone, recursive);
}

void AnimTree::RemoveBonesFromPartialBlend(const char* pBoneName, int recursive)
{
    // Root before bone lookup here too, for the same reason as in AddBonesToPartialBlend.
    OutputNode* pRoot = LazyGetParentNode();
    int         bone = GetBoneIndex(pBoneName);
    if (pRoot != nullptr && bone >= 0)
        pRoot->RemoveBonesFromPartialBlend(bone, recursive);
}

void AnimTree::GetUsedBoneIndices(short* pIndices, unsigned int* pCount)
{
    // Without nodes only the count is written; pIndices keeps its old contents, so callers must go
    // by *pCount.
    OutputNode* pRoot = LazyGetParentNode();
    if (pRoot != nullptr)
        pRoot->GetUsedBoneIndices(pIndices, pCount);
    else
        *pCount = 0;
}

void AnimTree::GetUnusedBoneIndices(short* pIndices, unsigned int* pCount)
{
    OutputNode* pRoot = LazyGetParentNode();
    if (pRoot != nullptr)
        pRoot->GetUnusedBoneIndices(pIndices, pCount);
    else
        *pCount = 0;
}

unsigned int AnimTree::GetBoneSetStamp()
{
    OutputNode* pRoot = LazyGetParentNode();
    return pRoot != nullptr ? pRoot->GetBoneSetStamp() : 0;
}
