/*
 * Ties an animation tree to physics through two single-input nodes. One keeps the ragdoll it was
 * given and a weight that is read and written by variable name. The other turns a list of physics
 * system bodies into ragdoll indices when it is initialized, then passes that list to the
 * character code once, on the first tick that moves time forward. Resetting the animation arms
 * that hand-over again.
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
using namespace NodeSupport;

void RagdollBlendNode::Initialize(const InitializeDesc* pDesc)
{
    m_pRagdoll = pDesc->pRagdoll;
    VX_ASSERT(NULL != m_pRagdoll, "Ragdoll Toggle Node was not supplied a valid ragdoll");
    SingleInputNode::Initialize(pDesc);
}

int RagdollBlendNode::SetVariable(const char* pName, float value)
{
    return SetOwnValue(m_pChild, m_WeightVariable, pName, &m_Weight, value);
}

int RagdollBlendNode::GetVariable(const char* pName, float* pValue)
{
    return GetOwnValue(m_pChild, m_WeightVariable, pName, m_Weight, pValue);
}

void HotBoneNode::Initialize(const InitializeDesc* pDesc)
{
    // For an entity that is not a character the handle stays null, which keeps Tick from handing
    // anything over; the child still runs as usual.
    m_pEntityHandle = nullptr;
    m_Set = 0;
    if (IsCharacter(pDesc->pEntityHandle))
    {
        m_pEntityHandle = pDesc->pEntityHandle;
        const char* const* pSystem = nullptr;
        const char* const* pRagdoll = nullptr;
        int                numSystem = 0, numRagdoll = 0;
        // The lookup goes through a table of function pointers, so a table or entry that is not
        // set counts as not found, and the loop below then runs zero times.
        int found = NodeSupport::BodyNames() != nullptr && NodeSupport::BodyNames()->pGetBodyNames != nullptr &&
                    NodeSupport::BodyNames()->pGetBodyNames(m_PhysicsAssetName, &pSystem, &numSystem, &pRagdoll, &numRagdoll);
        VX_ASSERT(found, "Asset %s of type physics was not found", m_PhysicsAssetName);
        for (int i = 0; found && i < m_NumBoneIndices; ++i)
        {
            int body = m_pSystemEnableBoneIndices[i];
            // A body the system does not have, or a name the ragdoll lacks, marks the entry unused.
            int mapped = -1;
            // Names are matched without regard to case and the first match wins. If entry 0 holds
            // 4, system body 4 is "Spine" and ragdoll body 2 is "spine", the result for entry 0 is
            // 2.
            if (body >= 0 && body < numSystem && pSystem[body] != nullptr)
                for (int r = 0; r < numRagdoll && mapped < 0; ++r)
                    if (pRagdoll[r] != nullptr && strcasecmp(pRagdoll[r], pSystem[body]) == 0)
                        mapped = r;
            m_pRagdollEnableBoneIndices[i] = mapped;
        }
    }
    SingleInputNode::Initialize(pDesc);
}

int HotBoneNode::Tick(float* pDeltaSeconds, IBlendedAnim** pOutput)
{
    // Read before the child ticks, because the child receives the pointer and may change the
    // value.
    float step = *pDeltaSeconds;
    int   result = m_pChild->Tick(pDeltaSeconds, pOutput);
    // m_Set stays 0 while one of these conditions fails, so a zero step only puts the hand-over
    // off to a later tick.
    if (!m_Set && m_pEntityHandle != nullptr && step > 0.0f && GetCharacterLink() != nullptr &&
        GetCharacterLink()->pSetHotBoneInfo != nullptr)
    {
        GetCharacterLink()->pSetHotBoneInfo(m_pEntityHandle, m_NumIterations, m_pRagdollEnableBoneIndices,
                                          (unsigned int)m_NumBoneIndices);
        m_Set = 1;
    }
    return result;
}

void HotBoneNode::ResetAnimation()
{
    m_Set = 0;
    m_pChild->ResetAnimation();
}

void HotBoneNode::Uninitialize()
{
    // The lists belong to the asset; this copy only lets go of them.
    m_pSystemEnableBoneIndices = nullptr;
    m_pRagdollEnableBoneIndices = nullptr;
    m_NumBoneIndices = 0;
    m_pChild->Uninitialize();
}
} // namespace AnimTreeNodes
