/*
 * Keeps the hooks that other layers install, computes blend weights, and maintains the set of
 * bones a tree takes part in. A tree is initialised from the root down: each link is moved into
 * the new block before it is followed, and only then can the output node reach the skeleton
 * through its child. Edits to the bone set go through AddBoneToList and RemoveBoneFromList, which
 * renew the stamp when an entry changes.
 */
#include "Engine/Animation/AnimTreeNodes.h"
#include "Engine/Animation/AnimTreeNodeSupport.h"

#include "Engine/Animation/AnimAsset.h"
#include "Engine/Animation/HavokBlendedAnim.h"
#include "Engine/Animation/KeyframeBlendedAnim.h"
#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Core/StringUtil.h"
#include "Engine/Core/TimeScaler.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Data/RegistryBool.h"
#include "Engine/DevTools/DebugGraphics.h"
#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Math/Quaternion.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Script/Action.h"
#include "Host/Havok/Animation/hkQsTransformOps.h"
#include "Host/Havok/Animation/hkaCcdIkSolver.h"
#include "Host/Havok/Animation/hkaLookAtIkSolver.h"
#include "Host/Havok/Animation/hkaPose.h"
#include "Host/Havok/Animation/hkaSkeletonUtils.h"

#include <atomic>
#include <float.h>
#include <math.h>
#include <string.h>
#include <strings.h>

namespace AnimTreeNodes
{
namespace
{
// These keep the pointers as given, without copying what they point to, so an installed table must
// outlive its use.
HumanCharacterQuery     s_HumanCharacterQuery = nullptr;
const CharacterLink*    s_pCharacterLink = nullptr;
const PhysicsBodyNames* s_pPhysicsBodyNames = nullptr;

// Never 0, which stands for no tree.
unsigned int NextBoneSetStamp()
{
    // Atomic, so trees initialised on different threads draw different stamps. When the counter
    // wraps to 0, a second increment skips that value.
    static std::atomic<unsigned int> s_Stamp(0);
    unsigned int stamp = ++s_Stamp;
    return stamp != 0 ? stamp : ++s_Stamp;
}
} // namespace

HumanCharacterQuery NodeSupport::HumanCharacter()
{
    return s_HumanCharacterQuery;
}

const PhysicsBodyNames* NodeSupport::BodyNames()
{
    return s_pPhysicsBodyNames;
}


void SetHumanCharacterQuery(HumanCharacterQuery query)
{
    s_HumanCharacterQuery = query;
}

void SetCharacterLink(const CharacterLink* pLink)
{
    s_pCharacterLink = pLink;
}

const CharacterLink* GetCharacterLink()
{
    return s_pCharacterLink;
}

int IsCharacter(EntityHandle* pEntityHandle)
{
    // Without a link or its callback the answer is 0; any nonzero callback result becomes 1.
    return pEntityHandle != nullptr && s_pCharacterLink != nullptr && s_pCharacterLink->pIsCharacter != nullptr &&
                   s_pCharacterLink->pIsCharacter(pEntityHandle)
               ? 1
               : 0;
}

void SetPhysicsBodyNames(const PhysicsBodyNames* pNames)
{
    s_pPhysicsBodyNames = pNames;
}

// With frames 10, 20, 40, 50, f = 15 gives 0.5 from the rising ramp and f = 45 gives 0.5 from the
// falling one. From c on the falling ramp decides, even if the rise is unfinished. Equal in-frames
// give 1 at once, equal out-frames give 0 from c, and neither divides by zero.
float BlendInOutWeight(float f, float a, float b, float c, float d)
{
    float x = f > a ? f : a;
    if (x >= b + NodeSupport::kEpsilon)
        x = b;
    float in = b != a ? (x - a) / (b - a) : 1.0f;
    float y = f > c ? f : c;
    if (y >= d + NodeSupport::kEpsilon)
        y = d;
    float out = d != c ? 1.0f - (y - c) / (d - c) : 0.0f;
    return f >= c ? out : in;
}

// ---- single input ----

void SingleInputNode::Initialize(const InitializeDesc* pDesc)
{
    // The link must already be a pointer into the old block, and is moved once per copy: 0x1040
    // with blocks at 0x1000 and 0x5000 becomes 0x5040. Following it before that would reach the
    // old block's node.
    m_pChild = Rebase(m_pChild, pDesc);
    m_pChild->Initialize(pDesc);
}

// ---- output ----

OutputNode::OutputNode() : m_IncludeDeltaTransform(0), m_NumNonNullBones(0), m_BoneSetStamp(0)
{
    for (short& entry : m_UsedBoneList)
        entry = 0;
}

const hkaSkeleton* OutputNode::GetHavokSkeleton()
{
    // Needs an initialised child. The type test must come before the cast, and callers must handle
    // null.
    IBlendedAnim* pSource = m_pChild->GetIBlendedAnim();
    if (pSource == nullptr || pSource->GetType() != IBlendedAnim::Havok)
        return nullptr;
    const hkaPose* pPose = static_cast<HavokBlendedAnim*>(pSource)->GetPose();
    return pPose != nullptr ? pPose->getSkeleton() : nullptr;
}

void OutputNode::Initialize(const InitializeDesc* pDesc)
{
    SingleInputNode::Initialize(pDesc);
    // A copied block carries the stamp of its source, so a fresh one is drawn even if the bone set
    // ends up the same.
    m_BoneSetStamp = NextBoneSetStamp();
    m_NumNonNullBones = 0;
    m_IncludeDeltaTransform = 1;
    for (short& entry : m_UsedBoneList)
        entry = 0;
    const hkaSkeleton* pSkeleton = GetHavokSkeleton();
    if (pSkeleton != nullptr)
    {
        VX_ASSERT(pSkeleton->m_numBones <= MAX_BONES, "%s: a skeleton of %d bones is more than a tree plays (%d)",
                  pDesc->pAnimTreeName != nullptr ? pDesc->pAnimTreeName : "", pSkeleton->m_numBones, (int)MAX_BONES);
        int numNull = 0;
        for (int i = 0; i < pSkeleton->m_numBones; ++i)
            if (strncmp(pSkeleton->m_bones[i].m_name, "znull", 5) == 0)
                ++numNull;
        // ListBones uses this count as an index limit, so it fits the non-null bones only when the
        // znull ones come last in the skeleton.
        unsigned int count = (unsigned int)(pSkeleton->m_numBones - numNull);
        // The bone set has no entry beyond its size.
        m_NumNonNullBones = count < (unsigned int)MAX_BONES ? count : (unsigned int)MAX_BONES;
    }
    // The tree starts with bone 0 and all its descendants in the set; without a skeleton the set
    // stays empty.
    AddBonesToPartialBlend(0, 1);
    m_pChild->ResetAnimation();
}

void OutputNode::AddBoneToList(short bone)
{
    // Adding a bone already present keeps the stamp, and indices outside the array are ignored.
    if (bone >= 0 && bone < MAX_BONES && m_UsedBoneList[bone] != 1)
    {
        m_UsedBoneList[bone] = 1;
        m_BoneSetStamp = NextBoneSetStamp();
    }
}

void OutputNode::RemoveBoneFromList(short bone)
{
    if (bone >= 0 && bone < MAX_BONES && m_UsedBoneList[bone] != 0)
    {
        m_UsedBoneList[bone] = 0;
        m_BoneSetStamp = NextBoneSetStamp();
    }
}

// Parents come before their children in every skeleton, so the walk ends.
void OutputNode::RecursiveAddChildren(int boneIndex, const hkaSkeleton* pSkeleton)
{
    // Adds descendants only; the caller adds the start bone. With parents {-1, 0, 1, 0}, starting
    // at 0 adds 1, then 2 below it, then 3.
    for (int i = boneIndex + 1; i < pSkeleton->m_numBones; ++i)
        if (pSkeleton->m_parentIndices[i] == boneIndex)
        {
            AddBoneToList((short)i);
            RecursiveAddChildren(i, pSkeleton);
        }
}

void OutputNode::RecursiveRemoveChildren(int boneIndex, const hkaSkeleton* pSkeleton)
{
    // Bones already out of the set are still walked through, so their descendants are removed too.
    for (int i = boneIndex + 1; i < pSkeleton->m_numBones; ++i)
        if (pSkeleton->m_parentIndices[i] == boneIndex)
        {
            RemoveBoneFromList((short)i);
            RecursiveRemoveChildren(i, pSkeleton);
        }
}

void OutputNode::AddBonesToPartialBlend(int boneIndex, int propogateToChildren)
{
    const hkaSkeleton* pSkeleton = GetHavokSkeleton();
    if (pSkeleton == nullptr || boneIndex < 0 || boneIndex >= pSkeleton->m_numBones)
        return;
    AddBoneToList((short)boneIndex);
    // Only the value 1 reaches the children; any other value changes this bone alone.
    if (propogateToChildren == 1)
        RecursiveAddChildren(boneIndex, pSkeleton);
}

void OutputNode::RemoveBonesFromPartialBlend(int boneIndex, int propogateToChildren)
{
    const hkaSkeleton* pSkeleton = GetHavokSkeleton();
    if (pSkeleton == nullptr || boneIndex < 0 || boneIndex >= pSkeleton->m_numBones)
        return;
    RemoveBoneFromList((short)boneIndex);
    if (propogateToChildren == 1)
        RecursiveRemoveChildren(boneIndex, pSkeleton);
}

void OutputNode::ListBones(short* pIndices, unsigned int* pCount, short wanted)
{
    // Asks for room for every non-null bone, whichever list is wanted; the loop still stops at the
    // given capacity.
    VX_ASSERT(*pCount >= m_NumNonNullBones, "Count was not enough enough for all bones");
    unsigned int capacity = *pCount, written = 0;
    // Flags 1, 0, 1, 1 list as 0, 2, 3 when used bones are wanted and as 1 otherwise, in rising
    // order.
    for (unsigned int i = 0; i < m_NumNonNullBones && written < capacity; ++i)
        if ((m_UsedBoneList[i] != 0) == (wanted != 0))
            pIndices[written++] = (short)i;
    *pCount = written;
}

void OutputNode::GetUsedBoneIndices(short* pIndices, unsigned int* pCount)
{
    ListBones(pIndices, pCount, 1);
}

void OutputNode::GetUnusedBoneIndices(short* pIndices, unsigned int* pCount)
{
    ListBones(pIndices, pCount, 0);
}
} // namespace AnimTreeNodes
