/*
 * Plays a single clip, and wraps inputs in nodes that change their speed, trim their range or cut
 * them off. A wrapper's Tick adjusts the step and passes it down until the clip applies it to the
 * blended animation it owns. That animation's local time runs on across loops, so the clip
 * subtracts its completed loops to find its position in the current one. Names beginning with %
 * address the clip's own range and end behaviour, and other nodes pass them down like any
 * variable.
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

// ---- clip ----

AnimNode::AnimNode()
    : m_pOutput(nullptr), m_pAnimHandle(nullptr), m_LoopCount(0), m_CurrentLoop(0), m_StartTime(0.0f), m_EndTime(0.0f),
      m_ClampAtEnd(0)
{
}

// Without an asset no output is made, and the other methods allow for that: Tick returns 0, the
// time is 0 and the motion is identity.
void AnimNode::Initialize(const InitializeDesc*)
{
    m_ClampAtEnd = 0;
    m_pOutput = nullptr;
    AnimAsset* pAsset = m_pAnimHandle != nullptr ? (AnimAsset*)ProtectedAssetPtr<AnimAsset>(m_pAnimHandle->GetAsset()) : nullptr;
    if (pAsset != nullptr)
    {
        VXSetMemoryInfo("AnimTreeNodes", __LINE__);
        if (pAsset->GetAnimHavok() != nullptr)
            m_pOutput = new HavokBlendedAnim(m_pAnimHandle);
        else
            m_pOutput = new KeyframeBlendedAnim(m_pAnimHandle);
    }
    // A function static, so the setting is constructed once and shared by all clips.
    static RegistryBool s_OutputMessages("Character", "OutputAnimTreeMessages", false);
    if (s_OutputMessages && m_pOutput != nullptr)
        StatusPrintf(SU_Engine, SI_Info, "Anim %s initialized with %d bones\n", m_pAnimHandle->GetName(),
                     m_pOutput->GetBoneCount());
    // Resets the range to the whole clip, so a node that narrows it must do so after this call.
    m_StartTime = 0.0f;
    m_EndTime = m_pOutput != nullptr ? m_pOutput->GetDuration() : 0.0f;
    m_CurrentLoop = 0;
}

void AnimNode::Uninitialize()
{
    delete m_pOutput;
    m_pOutput = nullptr;
}

// Position within the current loop: a 2 s clip at local time 5 with two loops counted is at 1 s.
float AnimNode::GetCurrentTime()
{
    if (m_pOutput == nullptr)
        return 0.0f;
    return m_pOutput->GetLocalTime() - (float)m_CurrentLoop * GetDuration();
}

int AnimNode::Tick(float* pDeltaSeconds, IBlendedAnim** pOutput)
{
    // Leaves pOutput unwritten, so callers must set it to null beforehand if they want to detect
    // this.
    if (m_pOutput == nullptr)
        return 0;
    float d = *pDeltaSeconds;
    float c = GetCurrentTime();
    // A finished clip takes no more time but still hands out its pose below.
    if (m_LoopCount != 0 && m_CurrentLoop == m_LoopCount)
        d = 0.0f;
    else if (c + d >= m_EndTime)
    {
        ++m_CurrentLoop;
        // On the last loop the step is cut to land exactly on the end: at 1.9 s of 2.0 s, a step
        // of 0.3 becomes 0.1. The caller's step is not changed.
        if (m_ClampAtEnd != 0 && m_CurrentLoop == m_LoopCount)
            d = m_EndTime - c;
    }
    *pOutput = m_pOutput;
    m_pOutput->Tick(d);
    // Returns the loops still to play, so 0 tells the parent that the clip has ended. An endless
    // clip returns 1 each time.
    return m_LoopCount == 0 ? 1 : m_LoopCount - m_CurrentLoop;
}

void AnimNode::GetDeltaFrame(float startTime, float endTime, hkQsTransform* pDeltaFrame) const
{
    if (m_pOutput != nullptr)
        m_pOutput->GetDeltaFrame(startTime, endTime, pDeltaFrame);
    else
        pDeltaFrame->setIdentity();
}

// Goes to the start of the range, not to 0, so a trimmed clip restarts at its trim point.
void AnimNode::ResetAnimation()
{
    if (m_pOutput != nullptr)
        m_pOutput->SetLocalTime(m_StartTime);
    m_CurrentLoop = 0;
}

void AnimNode::ResetLoopCount()
{
    // Must come before the count is cleared, as GetCurrentTime still needs it: local time 5 with
    // two loops of 2 s becomes 1 with none, and the position stays the same.
    if (m_pOutput != nullptr)
        m_pOutput->SetLocalTime(GetCurrentTime());
    m_CurrentLoop = 0;
}

void AnimNode::OnAssetReloaded(AssetHandle* pAssetHandle)
{
    if (pAssetHandle == m_pAnimHandle)
        m_CurrentLoop = 0;
}

// Frames are stored as seconds. The end is limited to the clip's length, with FLT_MAX standing in
// as no limit when there is no clip.
int AnimNode::SetVariable(const char* pName, int value)
{
    // "%clampAtEnd" comes every tick: the clip's length is looked up only for the end.
    if (strcmp(pName, "%clampAtEnd") == 0)
        m_ClampAtEnd = value;
    else if (strcmp(pName, "%startFrame") == 0)
        m_StartTime = (float)value / FRAMES_PER_SECOND;
    else if (strcmp(pName, "%endFrame") == 0)
        m_EndTime = fminf((float)value / FRAMES_PER_SECOND, m_pOutput != nullptr ? m_pOutput->GetDuration() : FLT_MAX);
    else
        return 0;
    return 1;
}

// Names it does not know go to the int overload with the fraction dropped, so 12.9 for
// "%startFrame" sets frame 12.
int AnimNode::SetVariable(const char* pName, float value)
{
    if (strcmp(pName, "%startTime") == 0)
        m_StartTime = value;
    else if (strcmp(pName, "%endTime") == 0)
        m_EndTime = fminf(value, m_pOutput != nullptr ? m_pOutput->GetDuration() : FLT_MAX);
    else
        return SetVariable(pName, (int)value);
    return 1;
}

int AnimNode::GetVariable(const char* pName, int* pValue)
{
    if (strcmp(pName, "%startFrame") == 0)
        *pValue = (int)(m_StartTime * FRAMES_PER_SECOND);
    else if (strcmp(pName, "%endFrame") == 0)
        *pValue = (int)(m_EndTime * FRAMES_PER_SECOND);
    else
        return 0;
    return 1;
}

int AnimNode::GetVariable(const char* pName, float* pValue)
{
    if (strcmp(pName, "%startTime") == 0)
        *pValue = m_StartTime;
    else if (strcmp(pName, "%endTime") == 0)
        *pValue = m_EndTime;
    else
    {
        // Read into a local first, so pValue stays untouched when the name is unknown.
        int value = 0;
        if (!GetVariable(pName, &value))
            return 0;
        *pValue = (float)value;
    }
    return 1;
}

// ---- timing ----

int SpeedModifierNode::Tick(float* pDeltaSeconds, IBlendedAnim** pOutput)
{
    *pDeltaSeconds *= m_Speed;
    // The step was scaled in place, so the parent sees the scaled value too.
    return m_pChild->Tick(pDeltaSeconds, pOutput);
}

void SpeedModifierNode::GetDeltaFrame(float startTime, float endTime, hkQsTransform* pDeltaFrame) const
{
    m_pChild->GetDeltaFrame(startTime * m_Speed, endTime * m_Speed, pDeltaFrame);
}

// A 3 s input at speed 2 lasts 1.5 s. A speed of 0 gives an infinite length, which
// SingleBlendNode::Rates tests for.
float SpeedModifierNode::GetDuration()
{
    return m_pChild->GetDuration() / m_Speed;
}

int SpeedModifierNode::SetVariable(const char* pName, float value)
{
    int taken = 0;
    if (Named(m_VariableName, pName))
    {
        m_Speed = value;
        taken = 1;
    }
    return m_pChild->SetVariable(pName, value) | taken;
}

int SpeedModifierNode::GetVariable(const char* pName, float* pValue)
{
    int taken = 0;
    if (Named(m_VariableName, pName))
    {
        *pValue = m_Speed;
        taken = 1;
    }
    return m_pChild->GetVariable(pName, pValue) | taken;
}

void TrimNode::Initialize(const InitializeDesc* pDesc)
{
    SingleInputNode::Initialize(pDesc);
    // Must follow the child's Initialize, which resets the range. The start is only stored here;
    // the clip seeks to it at its next ResetAnimation.
    m_pChild->SetVariable("%startFrame", m_StartFrame);
    m_pChild->SetVariable("%endFrame", m_EndFrame);
}

void TrimNode::GetDeltaFrame(float startTime, float endTime, hkQsTransform* pDeltaFrame) const
{
    float trimmedStart = (float)m_StartFrame / FRAMES_PER_SECOND;
    float trimmedEnd = (float)m_EndFrame / FRAMES_PER_SECOND;
    if (startTime < trimmedStart)
        startTime = trimmedStart;
    if (endTime > trimmedEnd)
        endTime = trimmedEnd;
    m_pChild->GetDeltaFrame(startTime, endTime, pDeltaFrame);
}

// Once terminated it reports the end at once and leaves pOutput unwritten. The child is not
// ticked, so it keeps its position.
int TerminateNode::Tick(float* pDeltaSeconds, IBlendedAnim** pOutput)
{
    if (m_Terminate != 0)
        return 0;
    return m_pChild->Tick(pDeltaSeconds, pOutput);
}

void TerminateNode::GetDeltaFrame(float startTime, float endTime, hkQsTransform* pDeltaFrame) const
{
    if (m_Terminate != 0)
        pDeltaFrame->setIdentity();
    else
        m_pChild->GetDeltaFrame(startTime, endTime, pDeltaFrame);
}

// Returns to the authored default, which undoes a termination made through the variable when that
// default is 0.
void TerminateNode::ResetAnimation()
{
    m_Terminate = m_DefaultValue;
    m_pChild->ResetAnimation();
}

int TerminateNode::SetVariable(const char* pName, int value)
{
    int taken = 0;
    if (Named(m_Variable, pName))
    {
        m_Terminate = value;
        taken = 1;
    }
    return m_pChild->SetVariable(pName, value) | taken;
}

int TerminateNode::GetVariable(const char* pName, int* pValue)
{
    int taken = 0;
    if (Named(m_Variable, pName))
    {
        *pValue = m_Terminate;
        taken = 1;
    }
    return m_pChild->GetVariable(pName, pValue) | taken;
}
} // namespace AnimTreeNodes
