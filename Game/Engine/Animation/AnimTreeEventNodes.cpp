/*
 * Tree nodes that wrap one child and either react to the child's playback frame or hold a named
 * value. The frame nodes tick the child first and then compare its current frame with their own,
 * to call an event callback, run script actions or start a time scale. Each of them remembers that
 * it has reacted, and both resets arm it again before going on to the child. The value nodes
 * answer variable requests by name and involve their child as well, so a request can travel down
 * the tree.
 */
#include "Engine/Animation/AnimTreeNodes.h"
#include "Engine/Animation/AnimTreeNodeSupport.h"
#include "Engine/Entities/SceneManager.h"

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

// ---- events, actions, time scale ----

EventNode::EventNode() : m_EventFrame(0.0f), m_EventFrameCheck(0.0f), m_EventParam(0), m_pEventCallback(nullptr)
{
    m_EventName[0] = '\0';
}

void EventNode::Initialize(const InitializeDesc* pDesc)
{
    // A missing callback is reported here but does not stop the tree, since Tick tests the pointer
    // before calling it.
    VX_ASSERT(pDesc->pEventCallback, "Event Node exists in AnimTree, but no Event Callback is registered");
    m_pEventCallback = pDesc->pEventCallback;
    m_EventParam = pDesc->eventParam;
    SingleInputNode::Initialize(pDesc);
}

int EventNode::Tick(float* pDeltaSeconds, IBlendedAnim** pOutput)
{
    int r = m_pChild->Tick(pDeltaSeconds, pOutput);
    // The child was handed the same pointer, so this tests the step as the child left it. A zero
    // or negative step neither fires nor arms the event.
    if (*pDeltaSeconds > 0.0f)
    {
        float f = floorf(m_pChild->GetCurrentFrame());
        if (f >= m_EventFrameCheck)
        {
            m_EventFrameCheck = kArmedNever;
            if (m_pEventCallback != nullptr)
                m_pEventCallback(m_EventName, m_EventParam);
        }
        else if (f <= m_EventFrame)
            m_EventFrameCheck = m_EventFrame;
    }
    return r;
}

void EventNode::ResetAnimation()
{
    m_EventFrameCheck = m_EventFrame;
    m_pChild->ResetAnimation();
}

void EventNode::ResetLoopCount()
{
    m_EventFrameCheck = m_EventFrame;
    m_pChild->ResetLoopCount();
}

ActionNode::ActionNode() : m_pEntityHandle(nullptr), m_NumActions(0), m_Triggered(0), m_Frame(0.0f)
{
    for (Action*& p : m_pActions)
        p = nullptr;
}

void ActionNode::Initialize(const InitializeDesc* pDesc)
{
    // The handle only decides whose actions run as the current entity. With null kept for anything
    // that is not a character, the actions still run, but under whichever entity is current.
    m_pEntityHandle = IsCharacter(pDesc->pEntityHandle) ? pDesc->pEntityHandle : nullptr;
    SingleInputNode::Initialize(pDesc);
}

// Both comparisons are strict, so a child exactly on m_Frame changes nothing. With m_Frame 12, the
// actions run at 12.4, stay quiet at 12.9, are armed again at 1.0 after a loop and run on the next
// pass beyond 12.
int ActionNode::Tick(float* pDeltaSeconds, IBlendedAnim** pOutput)
{
    int r = m_pChild->Tick(pDeltaSeconds, pOutput);
    if (*pDeltaSeconds > 0.0f && m_NumActions != 0)
    {
        float f = m_pChild->GetCurrentFrame();
        if (!m_Triggered && f > m_Frame)
        {
            // A human player's character is the current entity while its actions run.
            EntityHandle* pRemembered = SceneManager::m_pCurrentEntityHandle;
            // HumanCharacter returns a function that may not have been set, so it is tested for
            // null before it is called with the handle.
            if (m_pEntityHandle != nullptr && NodeSupport::HumanCharacter() != nullptr &&
                NodeSupport::HumanCharacter()(m_pEntityHandle))
                SceneManager::m_pCurrentEntityHandle = m_pEntityHandle;
            for (unsigned int i = 0; i < m_NumActions; ++i)
                if (m_pActions[i] != nullptr)
                    m_pActions[i]->Execute();
            // The actions can depend on this global, so it is put back at once, and code that runs
            // after the tick sees the entity it had before.
            SceneManager::m_pCurrentEntityHandle = pRemembered;
            m_Triggered = 1;
        }
        else if (m_Triggered && f < m_Frame)
            m_Triggered = 0;
    }
    return r;
}

void ActionNode::ResetAnimation()
{
    m_Triggered = 0;
    m_pChild->ResetAnimation();
}

void ActionNode::ResetLoopCount()
{
    m_Triggered = 0;
    m_pChild->ResetLoopCount();
}

void TimeScaleNode::Initialize(const InitializeDesc* pDesc)
{
    m_pEntityHandle = IsCharacter(pDesc->pEntityHandle) ? pDesc->pEntityHandle : nullptr;
    SingleInputNode::Initialize(pDesc);
}

// Unlike the action node, this one does not arm itself when the frame runs backwards. After it has
// triggered, only ResetAnimation or ResetLoopCount lets it trigger again, and a zero time step
// does not hold it back.
int TimeScaleNode::Tick(float* pDeltaSeconds, IBlendedAnim** pOutput)
{
    int r = m_pChild->Tick(pDeltaSeconds, pOutput);
    if (m_pAnimHandle != nullptr && m_pEntityHandle != nullptr && NodeSupport::HumanCharacter() != nullptr &&
        NodeSupport::HumanCharacter()(m_pEntityHandle))
    {
        float f = m_pChild->GetCurrentFrame();
        // Without a time scaler the node stays armed, so it tries again on later ticks instead of
        // losing its trigger.
        if (!m_Triggered && f > m_Frame && Core::GetTimeScaler() != nullptr)
        {
            Core::GetTimeScaler()->SetTimeScaleAnim(m_pAnimHandle, 1);
            m_Triggered = 1;
        }
    }
    return r;
}

void TimeScaleNode::ResetAnimation()
{
    m_Triggered = 0;
    m_pChild->ResetAnimation();
}

void TimeScaleNode::ResetLoopCount()
{
    m_Triggered = 0;
    m_pChild->ResetLoopCount();
}

// ---- values ----

int BoolValueNode::SetVariable(const char* pName, int value)
{
    // The helper receives the child along with this node's name and value, so the typed value
    // nodes share one way of matching names and differ only in the type they store.
    return SetOwnValue(m_pChild, m_ValueName, pName, &m_Value, value);
}

int BoolValueNode::GetVariable(const char* pName, int* pValue)
{
    return GetOwnValue(m_pChild, m_ValueName, pName, m_Value, pValue);
}

int IntValueNode::SetVariable(const char* pName, int value)
{
    return SetOwnValue(m_pChild, m_ValueName, pName, &m_Value, value);
}

int IntValueNode::GetVariable(const char* pName, int* pValue)
{
    return GetOwnValue(m_pChild, m_ValueName, pName, m_Value, pValue);
}

int FloatValueNode::SetVariable(const char* pName, float value)
{
    return SetOwnValue(m_pChild, m_ValueName, pName, &m_Value, value);
}

int FloatValueNode::GetVariable(const char* pName, float* pValue)
{
    return GetOwnValue(m_pChild, m_ValueName, pName, m_Value, pValue);
}

int StringValueNode::SetVariable(const char* pName, const char* pValue)
{
    int taken = Named(m_ValueName, pName);
    // A null text is stored as an empty one, and the copy is bounded by the size of m_Value, so
    // longer text does not overrun it.
    if (taken)
        VXCopy(m_Value, pValue != nullptr ? pValue : "", sizeof(m_Value));
    // The child gets the variable even if this node took it, so several nodes down the tree can
    // share a name. The result is nonzero if either accepted it.
    return m_pChild->SetVariable(pName, pValue) | taken;
}

// When this node answers, the pointer leads into m_Value, so a later SetVariable changes the text
// the caller sees, and the pointer must not outlive the node.
int StringValueNode::GetVariable(const char* pName, char** pValue)
{
    // Hands out the node's own text, not a copy.
    return GetOwnValue<char*>(m_pChild, m_ValueName, pName, m_Value, pValue);
}
} // namespace AnimTreeNodes
