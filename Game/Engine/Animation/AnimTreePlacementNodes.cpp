/*
 * Moves an entity while an animation plays, through three nodes that each tick their child first
 * and then read its time or frame. Two of them turn the time into a weight and blend the entity's
 * proposed world matrix, one towards a matrix set by variable name and the other towards the
 * ground placement asked of the character code. The third applies a snap matrix to the entity on
 * the tick its frame is reached. Flags remember what has already been done, and ResetAnimation
 * clears them so the next run starts afresh.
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

MoveToNode::MoveToNode()
    : m_pEntityHandle(nullptr), m_InverseDelta(0.0f), m_StartTime(0.0f), m_EndTime(0.0f), m_TargetEndTime(-1.0f),
      m_RenderMoveTo(0), m_MoveToCompleted(0), m_Disabled(0)
{
    m_DesiredTransform.setIdentity();
    m_VariableName[0] = '\0';
}

void MoveToNode::Initialize(const InitializeDesc* pDesc)
{
    SingleInputNode::Initialize(pDesc);
    m_pEntityHandle = pDesc->pEntityHandle;
    VX_ASSERT(NULL != pDesc->pEntityHandle, "Move To anim node must be given a valid Entity");
    m_DesiredTransform.setIdentity();
    m_RenderMoveTo = 0;
    m_InverseDelta = 0.0f;
}

void MoveToNode::ComputeInverseDelta()
{
    float span = m_EndTime - m_StartTime;
    // Start 0.5 and end 2.5 give 0.5, so each second adds half the weight. An empty or reversed
    // span gives 1 and avoids a division by zero.
    m_InverseDelta = span > 0.0f ? 1.0f / span : 1.0f;
}

void MoveToNode::ComputeTargetEndTime()
{
    // Two negative times mean the move has no window. The -1 stored here is compared exactly in
    // Tick, which then uses full weight from the first tick.
    if (m_StartTime < 0.0f && m_EndTime < 0.0f)
    {
        m_TargetEndTime = -1.0f;
        return;
    }
    VX_ASSERT(m_StartTime <= m_EndTime, "EndTime (%.2f) must be >= StartTime (%.2f)", m_EndTime, m_StartTime);
    m_TargetEndTime = m_EndTime;
}

int MoveToNode::SetVariable(const char* pName, const Matrix* pValue)
{
    int taken = Named(m_VariableName, pName);
    if (taken)
    {
        // A null matrix switches the move off until another matrix arrives or ResetAnimation
        // clears the flag.
        if (pValue == nullptr)
            m_Disabled = 1;
        else
        {
            Math::MatrixToHkTransform(&m_DesiredTransform, *pValue);
            ComputeInverseDelta();
            m_Disabled = 0;
            ComputeTargetEndTime();
        }
    }
    // The child is asked even when the name matched here, so a node below that uses the same name
    // can take the matrix too.
    return m_pChild->SetVariable(pName, pValue) | taken;
}

int MoveToNode::GetVariable(const char* pName, Matrix* pValue)
{
    int taken = Named(m_VariableName, pName);
    if (taken)
        *pValue = m_DesiredTransform;
    return m_pChild->GetVariable(pName, pValue) | taken;
}

int MoveToNode::SetVariable(const char* pName, int value)
{
    return SetOwnValue(m_pChild, "RenderMoveTo", pName, &m_RenderMoveTo, value);
}

int MoveToNode::GetVariable(const char* pName, int* pValue)
{
    return GetOwnValue(m_pChild, "RenderMoveTo", pName, m_RenderMoveTo, pValue);
}

void MoveToNode::ResetAnimation()
{
    m_pChild->ResetAnimation();
    m_MoveToCompleted = 0;
    m_Disabled = 0;
    ComputeTargetEndTime();
}

void MoveToNode::ResetLoopCount()
{
    m_pChild->ResetLoopCount();
    ComputeTargetEndTime();
}

int MoveToNode::Tick(float* pDeltaSeconds, IBlendedAnim** pOutput)
{
    int result = m_pChild->Tick(pDeltaSeconds, pOutput);
    if (m_Disabled)
        return result;
    float w = 1.0f;
    if (m_TargetEndTime != -1.0f)
    {
        float t = m_pChild->GetCurrentTime();
        w = t > m_StartTime ? (t - m_StartTime) * m_InverseDelta : 0.0f;
        // Start 1 and end 3 give 0.5 at time 2. At 3.2 the raw weight is 1.1, which is cut to 1
        // once so the entity lands exactly on the target; on later ticks it stays above 1 and the
        // range test below leaves the entity alone.
        if (w > 1.0f && !m_MoveToCompleted)
        {
            w = 1.0f;
            m_MoveToCompleted = 1;
        }
    }
    Entity* pEntity = OwnerOf(m_pEntityHandle);
    if (w > 0.001f && w <= 1.0f && pEntity != nullptr)
    {
        Matrix placed;
        if (w >= 1.0f)
            placed = m_DesiredTransform; // the end of the move is the target itself
        else
        {
            // The blend starts from the current proposed matrix, not from where the move began, so
            // the weights build on each other. If nothing else moves the entity, a gap of 10
            // closes to 5 at weight 0.5, and a second tick at 0.5 would leave 2.5.
            Matrix proposed;
            pEntity->GetProposedWorldMatrix(&proposed);
            hkQsTransform from, to;
            Math::MatrixToHkTransform(&from, proposed);
            hkQsTransformOps::setInterpolate4(to, from, m_DesiredTransform, w);
            placed = to;
        }
        pEntity->SetProposedWorldMatrix(&placed);
        // With the placement decided here, the clip's own root motion must not move the entity as
        // well.
        if (*pOutput != nullptr)
            (*pOutput)->ClearDeltaFrame();
        if (!IsCharacter(m_pEntityHandle))
            pEntity->Update();
    }
    if (w > 0.001f && m_RenderMoveTo == 1)
    {
        Matrix target;
        target = m_DesiredTransform;
        DrawAxes(target, 2.0f);
    }
    return result;
}

void BlendToGroundNode::Initialize(const InitializeDesc* pDesc)
{
    SingleInputNode::Initialize(pDesc);
    m_pEntityHandle = pDesc->pEntityHandle;
    m_pEventCallback = pDesc->pEventCallback;
    m_EventParam = pDesc->eventParam;
    float span = m_EndTime - m_StartTime;
    m_InverseDelta = span < kEpsilon ? 1.0f : 1.0f / span;
    m_Done = 0;
    VX_ASSERT(NULL != pDesc->pEntityHandle, "BlendToGround anim node must be given a valid Entity");
    VX_ASSERT(TRUE == IsCharacter(m_pEntityHandle), "BlendToGround anim node must be given a valid CharacterEntity");
}

void BlendToGroundNode::ResetAnimation()
{
    m_Done = 0;
    m_pChild->ResetAnimation();
}

void BlendToGroundNode::ResetLoopCount()
{
    m_Done = 0;
    m_pChild->ResetLoopCount();
}

int BlendToGroundNode::Tick(float* pDeltaSeconds, IBlendedAnim** pOutput)
{
    int   result = m_pChild->Tick(pDeltaSeconds, pOutput);
    float d = m_pChild->GetCurrentTime() - m_StartTime;
    float w = d > 0.0f ? d * m_InverseDelta : 0.0f;
    Entity* pEntity = OwnerOf(m_pEntityHandle);
    if (!(w > 0.0f) || m_Done || pEntity == nullptr || !IsCharacter(m_pEntityHandle) ||
        GetCharacterLink()->pGetDesiredIKPlacement == nullptr)
        return result;
    Matrix proposed, ground;
    pEntity->GetProposedWorldMatrix(&proposed);
    GetCharacterLink()->pGetDesiredIKPlacement(m_pEntityHandle, proposed, &ground);
    Vector from, to;
    proposed.GetTranslation(&from);
    ground.GetTranslation(&to);
    Vector position(from.vector.x + w * (to.vector.x - from.vector.x), from.vector.y + w * (to.vector.y - from.vector.y),
                    from.vector.z + w * (to.vector.z - from.vector.z), 1.0f);
    Quaternion qa, qb;
    qa.Set(proposed);
    qb.Set(ground);
    float q[4] = {qa.GetX() + w * (qb.GetX() - qa.GetX()), qa.GetY() + w * (qb.GetY() - qa.GetY()),
                  qa.GetZ() + w * (qb.GetZ() - qa.GetZ()), qa.GetW() + w * (qb.GetW() - qa.GetW())};
    // A matrix is made of a unit rotation only.
    float length = sqrtf(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    // Opposite quaternions at weight 0.5 cancel to length 0; the identity set here then stands and
    // nothing is divided by zero.
    Quaternion rotation(0.0f, 0.0f, 0.0f, 1.0f);
    if (length > 0.0f)
        rotation.Set(q[0] / length, q[1] / length, q[2] / length, q[3] / length);
    Matrix placed;
    placed.Set(rotation, position);
    pEntity->SetProposedWorldMatrix(&placed);
    // A keyframe clip below has no root motion to keep off the ground's normal.
    if (*pOutput != nullptr && (*pOutput)->GetType() == IBlendedAnim::Havok && (*pOutput)->GetDeltaFrame() != nullptr)
    {
        // Each component loses its own share of the up axis: with up (0, 1, 0) a translation of
        // (3, 2, 1) becomes (3, 0, 1). The work is done on a copy and handed back through
        // SetDeltaFrame.
        hkQsTransform delta = *(*pOutput)->GetDeltaFrame();
        Vector up;
        placed.GetUp(&up);
        const float u[3] = {up.vector.x, up.vector.y, up.vector.z};
        for (int i = 0; i < 3; ++i)
            delta.m_translation.m_quad[i] -= u[i] * delta.m_translation.m_quad[i];
        (*pOutput)->SetDeltaFrame(&delta);
    }
    if (m_pEventCallback != nullptr)
        m_pEventCallback("CheckFalling", m_EventParam);
    // Set after the placement, so the tick that reaches full weight still moves the entity and
    // later ticks return early until a reset.
    if (w >= 1.0f)
        m_Done = 1;
    return result;
}

void SnapMatrixNode::Initialize(const InitializeDesc* pDesc)
{
    m_pEntityHandle = pDesc->pEntityHandle;
    VX_ASSERT(NULL != pDesc->pEntityHandle, "SnapMatrix node must be given a valid Entity");
    SingleInputNode::Initialize(pDesc);
}

void SnapMatrixNode::ResetAnimation()
{
    m_ApplyMatrix = 0;
    m_pChild->ResetAnimation();
}

void SnapMatrixNode::ResetLoopCount()
{
    m_ApplyMatrix = 0;
    m_pChild->ResetLoopCount();
}

int SnapMatrixNode::Tick(float* pDeltaSeconds, IBlendedAnim** pOutput)
{
    int result = m_pChild->Tick(pDeltaSeconds, pOutput);
    int snapTick = 0;
    // With m_Frame at 12, frame 11.9 floors to 11 and waits while 12.3 triggers. Testing for at
    // least the frame catches a step that jumps over it. m_ApplyMatrix stays set until a reset,
    // while snapTick lasts for this tick only.
    if (!m_ApplyMatrix && floorf(m_pChild->GetCurrentFrame()) >= m_Frame)
        m_ApplyMatrix = snapTick = 1;
    Entity* pEntity = OwnerOf(m_pEntityHandle);
    if (m_ApplyMatrix && pEntity != nullptr)
    {
        Matrix proposed, snap;
        pEntity->GetProposedWorldMatrix(&proposed);
        snap = proposed;
        // This runs with the current output on every tick from the snap onwards, but the entity is
        // moved only on the snap tick. Moving it each time would add the offset again and again.
        Utility::ApplySnapMatrix(&snap, *pOutput);
        if (snapTick)
        {
            Matrix moved;
            Math::Multiply(&moved, snap, proposed);
            pEntity->SetProposedWorldMatrix(&moved);
            if (!IsCharacter(m_pEntityHandle))
                pEntity->Update();
        }
    }
    return result;
}
} // namespace AnimTreeNodes
