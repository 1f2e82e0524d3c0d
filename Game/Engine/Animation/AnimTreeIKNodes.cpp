/*
 * Nodes that adjust the pose their child has just produced, or switch a character's ground
 * alignment, at chosen animation frames. The look-at and reach nodes tick the child, take its
 * skeletal pose, bring a world-space target into model space through the inverse world matrix and
 * run a Havok solver, whose result goes back into the same pose. Their targets arrive beforehand
 * through SetVariable, and optional blend frames fade the effect in and out. The foot node leaves
 * the pose alone and calls a linked character function when its frame has passed.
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

// With a weight of 0 the node leaves the pose untouched until a weight is set. Four blend frames
// of 0 mean that no blend window is in use.
LookAtIKNode::LookAtIKNode()
    : m_pWorldMatrix(nullptr), m_Weight(0.0f), m_LookAt(0.0f, 0.0f, 0.0f, 0.0f), m_LastLookAt(0.0f, 0.0f, 0.0f, 0.0f),
      m_LookAtFilter(0.0f), m_BlendInStartFrame(0.0f), m_BlendInEndFrame(0.0f), m_BlendOutStartFrame(0.0f),
      m_BlendOutEndFrame(0.0f), m_EyePositionLocalSpace(0.0f, 0.0f, 0.0f, 0.0f), m_ForwardLocalSpace(0.0f, 0.0f, 0.0f, 0.0f),
      m_LimitAxis(0.0f, 0.0f, 0.0f, 0.0f), m_LimitAngle(0.0f)
{
    m_LookVariable[0] = m_WeightVariable[0] = m_BoneName[0] = '\0';
}

void LookAtIKNode::Initialize(const InitializeDesc* pDesc)
{
    SingleInputNode::Initialize(pDesc);
    // Only the pointer is kept and it is read on later ticks, so the matrix can change from tick
    // to tick but has to live as long as the node uses it.
    m_pWorldMatrix = pDesc->pWorldMatrix;
}

void LookAtIKNode::ResetAnimation()
{
    // Starting the smoothed target at the wanted one keeps a restarted animation from sweeping
    // over from wherever the last one was looking.
    m_LastLookAt = m_LookAt;
    m_pChild->ResetAnimation();
}

int LookAtIKNode::SetVariable(const char* pName, const Vector* pValue)
{
    // The type of the value selects the variable: vectors are matched against the look target's
    // name, and floats in the overload below against the weight's name.
    return SetOwnValueFrom(m_pChild, m_LookVariable, pName, &m_LookAt, pValue);
}

int LookAtIKNode::GetVariable(const char* pName, Vector* pValue)
{
    return GetOwnValue(m_pChild, m_LookVariable, pName, m_LookAt, pValue);
}

int LookAtIKNode::SetVariable(const char* pName, float value)
{
    return SetOwnValue(m_pChild, m_WeightVariable, pName, &m_Weight, value);
}

int LookAtIKNode::GetVariable(const char* pName, float* pValue)
{
    return GetOwnValue(m_pChild, m_WeightVariable, pName, m_Weight, pValue);
}

// Turns one bone of the child's pose towards a smoothed target. Each early return hands back the
// child's result with the pose as the child made it, whether the output is not skeletal, the bone
// is unknown or the weight is zero.
int LookAtIKNode::Tick(float* pDeltaSeconds, IBlendedAnim** pOutput)
{
    int result = m_pChild->Tick(pDeltaSeconds, pOutput);
    HavokBlendedAnim* pSkeletal = SkeletalOutput(*pOutput);
    VX_ASSERT(pSkeletal != nullptr, "LookAt Node was called with a node which is not a Havok Animation");
    hkaPose* pPose = pSkeletal != nullptr ? pSkeletal->AccessPose() : nullptr;
    if (pPose == nullptr)
        return result;
    int boneIndex = pSkeletal->GetBoneIndex(m_BoneName);
    VX_ASSERT(-1 != boneIndex, "Bone \"%s\" could not be found for LookAt IK Solver", m_BoneName);
    if (boneIndex < 0)
        return result;
    float w = m_Weight;
    // The window scales the set weight and does not replace it, so a weight of 0.8 halfway through
    // a blend of 0.5 gives 0.4. With all four frames at 0 the weight is used as it is.
    if (m_BlendInStartFrame != 0.0f || m_BlendInEndFrame != 0.0f || m_BlendOutStartFrame != 0.0f ||
        m_BlendOutEndFrame != 0.0f)
        w *= BlendInOutWeight(m_pChild->GetCurrentFrame(), m_BlendInStartFrame, m_BlendInEndFrame, m_BlendOutStartFrame,
                              m_BlendOutEndFrame);
    // Written as a negated comparison so that a NaN weight also leaves here. The smoothing below
    // is skipped as well, so the smoothed target stands still while the node has no weight.
    if (!(w > 0.0f))
        return result;

    // Each tick covers the fraction m_LookAtFilter of the remaining distance. With 0.25 and a
    // target 8 units away, the first tick moves 2 and the second 1.5. A filter of 1 arrives at
    // once and 0 never moves. The step does not depend on the tick's length. The last component is
    // 1 so that the target transforms as a point, translation included.
    m_LastLookAt.Set(m_LastLookAt.vector.x + m_LookAtFilter * (m_LookAt.vector.x - m_LastLookAt.vector.x),
                     m_LastLookAt.vector.y + m_LookAtFilter * (m_LookAt.vector.y - m_LastLookAt.vector.y),
                     m_LastLookAt.vector.z + m_LookAtFilter * (m_LookAt.vector.z - m_LastLookAt.vector.z), 1.0f);
    Matrix toModel;
    InverseWorld(m_pWorldMatrix, &toModel);
    Vector target;
    Math::Transform(&target, m_LastLookAt, toModel);

    hkaLookAtIkSolver::Setup setup;
    setup.m_fwdLS.set(m_ForwardLocalSpace.vector.x, m_ForwardLocalSpace.vector.y, m_ForwardLocalSpace.vector.z, 0.0f);
    setup.m_eyePositionLS.set(m_EyePositionLocalSpace.vector.x, m_EyePositionLocalSpace.vector.y,
                              m_EyePositionLocalSpace.vector.z, 0.0f);
    hkReal axis[3] = {m_LimitAxis.vector.x, m_LimitAxis.vector.y, m_LimitAxis.vector.z};
    // The limit axis is given in the space of the parent bone, while the solver wants it in model
    // space, so the parent's model rotation is applied. A root bone has no parent, and its axis is
    // already in model space.
    int    parent = pPose->getSkeleton()->m_parentIndices[boneIndex];
    if (parent >= 0)
    {
        hkReal rotated[3];
        hkQsTransformOps::quatRotate(rotated, pPose->getBoneModelSpace(parent).m_rotation.m_vec.m_quad, axis);
        setup.m_limitAxisMS.set(rotated[0], rotated[1], rotated[2], 0.0f);
    }
    else
        setup.m_limitAxisMS.set(axis[0], axis[1], axis[2], 0.0f);
    setup.m_limitAngle = m_LimitAngle;

    // The solver works on a copy, so the pose changes only if the solver reports a result.
    hkQsTransform bone = pPose->getBoneModelSpace(boneIndex);
    hkVector4     targetMS(target.vector.x, target.vector.y, target.vector.z, 1.0f);
    if (hkaLookAtIkSolver::solve(setup, targetMS, w, bone))
    {
        // Propagating carries the bones below along with the turned one. Local space is then
        // brought up to date, because the reach node and the composite's mix read poses in local
        // space.
        pPose->setBoneModelSpace(boneIndex, bone, hkaPose::PROPAGATE);
        pPose->syncLocalSpace();
    }
    return result;
}

ReachForIKNode::ReachForIKNode()
    : m_pWorldMatrix(nullptr), m_BlendInStartFrame(0.0f), m_BlendInEndFrame(0.0f), m_BlendOutStartFrame(0.0f),
      m_BlendOutEndFrame(0.0f)
{
    m_ReachVariable[0] = m_StartBoneName[0] = m_EndBoneName[0] = '\0';
    // Until a target is set, the node reaches for the world origin.
    m_ReachFor.SetIdentity();
}

void ReachForIKNode::Initialize(const InitializeDesc* pDesc)
{
    SingleInputNode::Initialize(pDesc);
    m_pWorldMatrix = pDesc->pWorldMatrix;
}

int ReachForIKNode::SetVariable(const char* pName, const Matrix* pValue)
{
    return SetOwnValueFrom(m_pChild, m_ReachVariable, pName, &m_ReachFor, pValue);
}

int ReachForIKNode::GetVariable(const char* pName, Matrix* pValue)
{
    return GetOwnValue(m_pChild, m_ReachVariable, pName, m_ReachFor, pValue);
}

// Bends the chain between two named bones so that its end reaches for the target, then mixes the
// solved pose with the child's by the blend weight. The whole pose is blended, but bones the
// solver left alone have equal values on both sides.
int ReachForIKNode::Tick(float* pDeltaSeconds, IBlendedAnim** pOutput)
{
    int result = m_pChild->Tick(pDeltaSeconds, pOutput);
    HavokBlendedAnim* pSkeletal = SkeletalOutput(*pOutput);
    VX_ASSERT(pSkeletal != nullptr, "ReachFor Node was called with interfaces which is not havok Animation");
    hkaPose* pPose = pSkeletal != nullptr ? pSkeletal->AccessPose() : nullptr;
    if (pPose == nullptr)
        return result;
    // Without blend frames the node reaches with its full weight, as the look-at node does.
    float w = 1.0f;
    if (m_BlendInStartFrame != 0.0f || m_BlendInEndFrame != 0.0f || m_BlendOutStartFrame != 0.0f ||
        m_BlendOutEndFrame != 0.0f)
        w = BlendInOutWeight(m_pChild->GetCurrentFrame(), m_BlendInStartFrame, m_BlendInEndFrame, m_BlendOutStartFrame,
                             m_BlendOutEndFrame);
    int startBone = pSkeletal->GetBoneIndex(m_StartBoneName);
    int endBone = pSkeletal->GetBoneIndex(m_EndBoneName);
    const hkaSkeleton* pSkeleton = pPose->getSkeleton();
    // The bone limit protects the fixed stack buffer below. The other tests skip the costly solve
    // when it would have no effect or no chain to work on.
    if (!(w > 0.0f) || startBone < 0 || endBone < 0 || pSkeleton->m_numBones > MAX_BONES)
        return result;

    Matrix toModel, target;
    InverseWorld(m_pWorldMatrix, &toModel);
    // Goes from the target's space to world and then to model space. Only the translation is taken
    // from the product, so the rotation of the reach matrix has no influence on the result.
    Math::Multiply(&target, m_ReachFor, toModel);
    Vector goal;
    target.GetTranslation(&goal);

    // The solved copy lives on the stack: a tick allocates nothing.
    alignas(16) unsigned char memory[MAX_BONES * (2 * sizeof(hkQsTransform) + 1) + 16];
    // The solver changes the pose it is given, so it gets a copy and the child's pose stays intact
    // as the other side of the blend. The buffer holds two transforms and one byte per bone, with
    // 16 bytes to spare.
    hkaPose solved(pSkeleton, memory);
    memcpy(static_cast<void*>(solved.writeAccessPoseLocalSpace()), pPose->getPoseLocalSpace(),
           sizeof(hkQsTransform) * (size_t)pSkeleton->m_numBones);
    hkaCcdIkSolver::IkConstraint constraint;
    constraint.m_startBone = (hkInt16)startBone;
    constraint.m_endBone = (hkInt16)endBone;
    constraint.m_targetMS.set(goal.vector.x, goal.vector.y, goal.vector.z, 1.0f);
    // Eight iterations at a gain of 0.5 bound the cost of a tick, so a target that is far off or
    // out of reach may only be approached.
    hkaCcdIkSolver(8, 0.5f).solve(&constraint, 1, solved);
    const hkQsTransform* pSolved = solved.getPoseLocalSpace();
    hkQsTransform*       pLocal = pPose->writeAccessPoseLocalSpace();
    // The child's pose is both the first input and the output. A weight of 0.25 moves each bone a
    // quarter of the way to the solved pose, and 1 takes the solved pose over.
    hkaSkeletonUtils::blendPoses(pSkeleton->m_numBones, pLocal, pSolved, w, pLocal);
    return result;
}

void FootIKNode::Initialize(const InitializeDesc* pDesc)
{
    // With null kept for anything that is not a character, Tick passes the child's result through
    // and never calls the link.
    m_pEntityHandle = IsCharacter(pDesc->pEntityHandle) ? pDesc->pEntityHandle : nullptr;
    SingleInputNode::Initialize(pDesc);
}

// Triggers on the first tick that finds the child beyond m_Frame, then stays quiet until one of
// the resets, even if the frame runs backwards. m_Enable decides whether alignment is switched on
// or off, and the node does not undo its switch later.
int FootIKNode::Tick(float* pDeltaSeconds, IBlendedAnim** pOutput)
{
    int result = m_pChild->Tick(pDeltaSeconds, pOutput);
    if (m_pEntityHandle != nullptr && !m_Triggered && m_pChild->GetCurrentFrame() > m_Frame)
    {
        if (GetCharacterLink() != nullptr && GetCharacterLink()->pToggleGroundAlignment != nullptr)
            GetCharacterLink()->pToggleGroundAlignment(m_pEntityHandle, m_Enable);
        // Set even when no link function was there to call, so the request is dropped in that case
        // and not repeated on later ticks.
        m_Triggered = 1;
    }
    return result;
}

void FootIKNode::ResetAnimation()
{
    m_Triggered = 0;
    m_pChild->ResetAnimation();
}

void FootIKNode::ResetLoopCount()
{
    // A new loop count also arms the switch, so the next tick beyond m_Frame calls the link again.
    m_Triggered = 0;
    m_pChild->ResetLoopCount();
}
} // namespace AnimTreeNodes
