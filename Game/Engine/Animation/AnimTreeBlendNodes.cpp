/*
 * Combines or picks between input nodes: a weighted mix of two, a comparison that selects one of
 * two, and a switch or a sequence over several. FixUpChildren turns stored link numbers into node
 * pointers, then Initialize rebases those pointers and descends, and only after that can a tree be
 * ticked. Tick runs from the root down, handing on the time step by pointer, so an input may
 * change the step its parent goes on to use. A pose comes back through pOutput, and a return of 0
 * means the input has finished. Variables are offered to the inputs even when the node itself has
 * taken them, since several nodes may share one name.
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

// ---- blend ----

namespace
{
// Only asserts: a mismatch changes nothing here and initialization carries on. An input without a
// blended animation is accepted as matching.
void CheckBoneCounts(Node* pReference, Node* pOther, const InitializeDesc* pDesc)
{
    IBlendedAnim* pA = pReference->GetIBlendedAnim();
    IBlendedAnim* pB = pOther->GetIBlendedAnim();
    // Held in a local and cast to void so that it still counts as used if VX_ASSERT drops its
    // arguments.
    int           numBones = pA != nullptr ? pA->GetBoneCount() : 0;
    (void)numBones;
    VX_ASSERT(pA == nullptr || pB == nullptr || pB->GetBoneCount() == numBones,
              "AnimTreeNodes: %s has blended animations with differing bone counts!",
              pDesc->pAnimTreeName != nullptr ? pDesc->pAnimTreeName : "");
}

// Gives a blending node an animation of its own to write into, so that blending does not overwrite
// the input's pose. The calling node owns the copy and deletes it in Uninitialize. Null when the
// input has no animation.
IBlendedAnim* CopyOf(Node* pNode)
{
    IBlendedAnim* pSource = pNode->GetIBlendedAnim();
    return pSource != nullptr ? pSource->Copy() : nullptr;
}
} // namespace

// A weight of 0 is all A, and 1 is all B.
SingleBlendNode::SingleBlendNode() : m_pChildA(nullptr), m_pChildB(nullptr), m_Weight(0.0f), m_pOutput(nullptr)
{
    m_VariableName[0] = '\0';
}

void SingleBlendNode::Initialize(const InitializeDesc* pDesc)
{
    m_pChildA = Rebase(m_pChildA, pDesc);
    m_pChildB = Rebase(m_pChildB, pDesc);
    m_pChildA->Initialize(pDesc);
    m_pChildB->Initialize(pDesc);
    CheckBoneCounts(m_pChildA, m_pChildB, pDesc);
    // Has to follow the inputs' Initialize, because that is where a clip creates the animation
    // copied here. Input A alone is the template: if it has none, m_pOutput stays null and Tick
    // skips the blend.
    m_pOutput = CopyOf(m_pChildA);
}

void SingleBlendNode::Uninitialize()
{
    m_pChildA->Uninitialize();
    m_pChildB->Uninitialize();
    delete m_pOutput;
    m_pOutput = nullptr;
}

void SingleBlendNode::Rates(float* pRateA, float* pRateB) const
{
    float dA = m_pChildA->GetDuration(), dB = m_pChildB->GetDuration();
    // The test below is written as !(d > 0) so that a NaN length also takes the fallback, and
    // isfinite adds the infinite case, which an input with a speed of zero can produce.
    float d = (1.0f - m_Weight) * dA + m_Weight * dB;
    // A blended cycle of no length (or none at all) leaves both inputs at their own rates.
    if (!(d > 0.0f) || !isfinite(d))
    {
        *pRateA = *pRateB = 1.0f;
        return;
    }
    *pRateA = dA / d;
    *pRateB = dB / d;
}

int SingleBlendNode::Tick(float* pDeltaSeconds, IBlendedAnim** pOutput)
{
    float rateA, rateB;
    Rates(&rateA, &rateB);
    float         stepA = *pDeltaSeconds * rateA, stepB = *pDeltaSeconds * rateB;
    // Must start null: an input that is terminated or has no clip returns without writing its
    // output, and that is how the fallback below recognises it.
    IBlendedAnim* pA = nullptr;
    IBlendedAnim* pB = nullptr;
    int           playingA = m_pChildA->Tick(&stepA, &pA);
    int           playingB = m_pChildB->Tick(&stepB, &pB);
    *pDeltaSeconds = (1.0f - m_Weight) * stepA + m_Weight * stepB;
    // An input cut off this tick shows the last pose it made.
    if (pA == nullptr)
        pA = m_pChildA->GetIBlendedAnim();
    if (pB == nullptr)
        pB = m_pChildB->GetIBlendedAnim();
    *pOutput = m_pOutput;
    // If either pose is still missing the blend is skipped, and the output keeps whatever the last
    // blend left in it.
    if (m_pOutput != nullptr && pA != nullptr && pB != nullptr)
        m_pOutput->Blend(pA, pB, m_Weight);
    // The blend counts as playing until both inputs have finished.
    return (playingA != 0 || playingB != 0) ? 1 : 0;
}

// Mixes the inputs' motion over the interval, using the same rates as Tick so that the movement
// keeps step with the pose.
void SingleBlendNode::GetDeltaFrame(float startTime, float endTime, hkQsTransform* pDeltaFrame) const
{
    float rateA, rateB;
    Rates(&rateA, &rateB);
    hkQsTransform a, b;
    m_pChildA->GetDeltaFrame(startTime * rateA, endTime * rateA, &a);
    m_pChildB->GetDeltaFrame(startTime * rateB, endTime * rateB, &b);
    // blendAddMul accumulates, so the result has to start from zero rather than identity. The
    // weighted sum of two rotations is no longer of unit length, hence the renormalize at the end.
    hkQsTransformOps::setZero(*pDeltaFrame);
    hkQsTransformOps::blendAddMul(*pDeltaFrame, a, 1.0f - m_Weight);
    hkQsTransformOps::blendAddMul(*pDeltaFrame, b, m_Weight);
    hkQsTransformOps::fastRenormalize(*pDeltaFrame, 1.0f);
}

void SingleBlendNode::ResetAnimation()
{
    m_pChildA->ResetAnimation();
    m_pChildB->ResetAnimation();
}

void SingleBlendNode::ResetLoopCount()
{
    m_pChildA->ResetLoopCount();
    m_pChildB->ResetLoopCount();
}

// The same weighted length that Rates divides by, so a parent blend sees the cycle that the two
// inputs really share.
float SingleBlendNode::GetDuration()
{
    return m_Weight * m_pChildB->GetDuration() + (1.0f - m_Weight) * m_pChildA->GetDuration();
}

// A weighted mean of two positions, which need not be a frame that either input is showing: A at
// 40 and B at 20 with a weight of 0.25 gives 35.
float SingleBlendNode::GetCurrentFrame()
{
    return m_Weight * m_pChildB->GetCurrentFrame() + (1.0f - m_Weight) * m_pChildA->GetCurrentFrame();
}

float SingleBlendNode::GetCurrentTime()
{
    return m_Weight * m_pChildB->GetCurrentTime() + (1.0f - m_Weight) * m_pChildA->GetCurrentTime();
}

void SingleBlendNode::OnAssetReloaded(AssetHandle* pAssetHandle)
{
    m_pChildA->OnAssetReloaded(pAssetHandle);
    m_pChildB->OnAssetReloaded(pAssetHandle);
}

// Until this runs, the child fields hold positions in pList stored as pointers. It may run only
// once, since a second pass would read real pointers as positions, and it does not check the range
// itself.
void SingleBlendNode::FixUpChildren(Node** pList)
{
    m_pChildA = pList[LinkIndex(m_pChildA)];
    m_pChildB = pList[LinkIndex(m_pChildB)];
}

// The stored weight is clamped to 0..1, so 1.7 becomes 1, but the inputs are handed the raw value
// because the same name may mean something else to them.
int SingleBlendNode::SetVariable(const char* pName, float value)
{
    int taken = 0;
    if (Named(m_VariableName, pName))
    {
        m_Weight = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
        taken = 1;
    }
    taken |= m_pChildA->SetVariable(pName, value);
    taken |= m_pChildB->SetVariable(pName, value);
    return taken;
}

// Each taker overwrites pValue, so when several share the name the last one asked wins: B over A,
// and A over this node's own weight.
int SingleBlendNode::GetVariable(const char* pName, float* pValue)
{
    int taken = 0;
    if (Named(m_VariableName, pName))
    {
        *pValue = m_Weight;
        taken = 1;
    }
    taken |= m_pChildA->GetVariable(pName, pValue);
    taken |= m_pChildB->GetVariable(pName, pValue);
    return taken;
}

// Types the two-input nodes do not own ask B, then A.
#define TWO_INPUT_RELAY(Class, Method, Type)                                                                    \
    int Class::Method(const char* pName, Type value)                                                           \
    {                                                                                                          \
        int taken = m_pChildB->Method(pName, value);                                                           \
        return m_pChildA->Method(pName, value) | taken;                                                        \
    }
// Both inputs are asked whatever the first one answers, because the results are joined with a
// bitwise or. A comes last here, so its value is the one a getter returns when both know the name.
// ConditionalNode leaves out int and float, which it handles itself below.
TWO_INPUT_RELAY(SingleBlendNode, SetVariable, int)
TWO_INPUT_RELAY(SingleBlendNode, SetVariable, const Vector*)
TWO_INPUT_RELAY(SingleBlendNode, SetVariable, const Matrix*)
TWO_INPUT_RELAY(SingleBlendNode, SetVariable, const char*)
TWO_INPUT_RELAY(SingleBlendNode, GetVariable, int*)
TWO_INPUT_RELAY(SingleBlendNode, GetVariable, Vector*)
TWO_INPUT_RELAY(SingleBlendNode, GetVariable, Matrix*)
TWO_INPUT_RELAY(SingleBlendNode, GetVariable, char**)
TWO_INPUT_RELAY(ConditionalNode, SetVariable, const Vector*)
TWO_INPUT_RELAY(ConditionalNode, SetVariable, const Matrix*)
TWO_INPUT_RELAY(ConditionalNode, SetVariable, const char*)
TWO_INPUT_RELAY(ConditionalNode, GetVariable, Vector*)
TWO_INPUT_RELAY(ConditionalNode, GetVariable, Matrix*)
TWO_INPUT_RELAY(ConditionalNode, GetVariable, char**)
#undef TWO_INPUT_RELAY

// ---- conditional ----

ConditionalNode::ConditionalNode()
    : m_pChildA(nullptr), m_pChildB(nullptr), m_pSelectedChild(nullptr), m_VariableOne(0.0f), m_VariableTwo(0.0f)
{
    m_ConditionalExpression[0] = '\0';
    m_VariableOneName[0] = '\0';
    m_VariableTwoName[0] = '\0';
}

// Evaluates "one <expression> two" and caches the chosen input: A when it holds, B when it does
// not. With "<", one = 1 and two = 3 selects A. Tick and GetDeltaFrame read only the cached
// pointer, so any change to an operand or to a child pointer must be followed by another call.
void ConditionalNode::PerformTest()
{
    const float epsilon = FLT_EPSILON;
    const char* e = m_ConditionalExpression;
    bool        a;
    if (strcmp(e, "<") == 0)
        a = m_VariableTwo >= m_VariableOne + epsilon;
    else if (strcmp(e, ">") == 0)
        a = m_VariableOne >= m_VariableTwo + epsilon;
    else if (strcmp(e, "<=") == 0)
        a = m_VariableTwo + epsilon >= m_VariableOne;
    else if (strcmp(e, ">=") == 0)
        a = m_VariableOne >= m_VariableTwo;
    else if (strcmp(e, "!=") == 0)
        a = m_VariableOne != m_VariableTwo;
    else if (strcmp(e, "=") == 0)
        a = m_VariableOne == m_VariableTwo;
    else
    {
        // Any other expression tests whether variable one is set. It looks at the bits, so
        // negative zero counts as set although it compares equal to 0.0f.
        unsigned int bits;
        memcpy(&bits, &m_VariableOne, sizeof(bits));
        a = bits != 0;
    }
    m_pSelectedChild = a ? m_pChildA : m_pChildB;
}

void ConditionalNode::Initialize(const InitializeDesc* pDesc)
{
    m_pChildA = Rebase(m_pChildA, pDesc);
    m_pChildB = Rebase(m_pChildB, pDesc);
    m_pChildA->Initialize(pDesc);
    m_pChildB->Initialize(pDesc);
    // Has to come last: the selection is null until now, and it must point at a rebased child.
    PerformTest();
}

void ConditionalNode::Uninitialize()
{
    m_pChildA->Uninitialize();
    m_pChildB->Uninitialize();
}

// Tests again at once, so the next Tick already follows the new choice. One name may serve as both
// operands, in which case both are set. The unselected input receives the value too and is up to
// date if it is chosen later.
int ConditionalNode::SetVariable(const char* pName, float value)
{
    int taken = 0;
    if (Named(m_VariableOneName, pName))
    {
        m_VariableOne = value;
        PerformTest();
        taken = 1;
    }
    if (Named(m_VariableTwoName, pName))
    {
        m_VariableTwo = value;
        PerformTest();
        taken = 1;
    }
    taken |= m_pChildA->SetVariable(pName, value);
    taken |= m_pChildB->SetVariable(pName, value);
    return taken;
}

// Operands are held as floats, so integers beyond 16,777,216 can lose their last digit and compare
// equal to a neighbour.
int ConditionalNode::SetVariable(const char* pName, int value)
{
    int taken = 0;
    if (Named(m_VariableOneName, pName))
    {
        m_VariableOne = (float)value;
        PerformTest();
        taken = 1;
    }
    if (Named(m_VariableTwoName, pName))
    {
        m_VariableTwo = (float)value;
        PerformTest();
        taken = 1;
    }
    taken |= m_pChildA->SetVariable(pName, value);
    taken |= m_pChildB->SetVariable(pName, value);
    return taken;
}

int ConditionalNode::GetVariable(const char* pName, float* pValue)
{
    int taken = 0;
    if (Named(m_VariableOneName, pName))
        *pValue = m_VariableOne, taken = 1;
    if (Named(m_VariableTwoName, pName))
        *pValue = m_VariableTwo, taken = 1;
    taken |= m_pChildA->GetVariable(pName, pValue);
    taken |= m_pChildB->GetVariable(pName, pValue);
    return taken;
}

// Converting to int cuts toward zero: a stored 2.9 reads back as 2, and -2.9 as -2.
int ConditionalNode::GetVariable(const char* pName, int* pValue)
{
    int taken = 0;
    if (Named(m_VariableOneName, pName))
        *pValue = (int)m_VariableOne, taken = 1;
    if (Named(m_VariableTwoName, pName))
        *pValue = (int)m_VariableTwo, taken = 1;
    taken |= m_pChildA->GetVariable(pName, pValue);
    taken |= m_pChildB->GetVariable(pName, pValue);
    return taken;
}

void ConditionalNode::GetDeltaFrame(float startTime, float endTime, hkQsTransform* pDeltaFrame) const
{
    m_pSelectedChild->GetDeltaFrame(startTime, endTime, pDeltaFrame);
}

// Resets both inputs, so the one not selected also starts from its beginning when a later test
// picks it.
void ConditionalNode::ResetAnimation()
{
    m_pChildA->ResetAnimation();
    m_pChildB->ResetAnimation();
}

void ConditionalNode::ResetLoopCount()
{
    m_pChildA->ResetLoopCount();
    m_pChildB->ResetLoopCount();
}

// Only the selected input advances. The other keeps its position and resumes from there if the
// test swings back.
int ConditionalNode::Tick(float* pDeltaSeconds, IBlendedAnim** pOutput)
{
    return m_pSelectedChild->Tick(pDeltaSeconds, pOutput);
}

void ConditionalNode::OnAssetReloaded(AssetHandle* pAssetHandle)
{
    m_pChildA->OnAssetReloaded(pAssetHandle);
    m_pChildB->OnAssetReloaded(pAssetHandle);
}

void ConditionalNode::FixUpChildren(Node** pList)
{
    m_pChildA = pList[LinkIndex(m_pChildA)];
    m_pChildB = pList[LinkIndex(m_pChildB)];
}

// ---- up to four inputs ----

void MultiInputNode::InitializeInputs(const InitializeDesc* pDesc)
{
    // Input 0 is the reference for the bone counts, which works because the loop initializes it
    // before any other input is compared with it.
    for (unsigned int i = 0; i < m_NumChildren; ++i)
    {
        m_pChild[i] = Rebase(m_pChild[i], pDesc);
        m_pChild[i]->Initialize(pDesc);
        if (i > 0)
            CheckBoneCounts(m_pChild[0], m_pChild[i], pDesc);
    }
}

void MultiInputNode::Uninitialize()
{
    for (unsigned int i = 0; i < m_NumChildren; ++i)
        m_pChild[i]->Uninitialize();
}

// Every input is asked even after one has taken the name. For a getter this means that the taker
// with the highest index supplies the value.
#define ALL_INPUTS(Method, Type)                                                                               \
    int MultiInputNode::Method(const char* pName, Type value)                                                  \
    {                                                                                                          \
        int taken = 0;                                                                                         \
        for (unsigned int i = 0; i < m_NumChildren; ++i)                                                       \
            taken |= m_pChild[i]->Method(pName, value);                                                        \
        return taken;                                                                                          \
    }
ALL_INPUTS(SetVariable, int)
ALL_INPUTS(SetVariable, const Vector*)
ALL_INPUTS(SetVariable, const Matrix*)
ALL_INPUTS(SetVariable, float)
ALL_INPUTS(SetVariable, const char*)
ALL_INPUTS(GetVariable, int*)
ALL_INPUTS(GetVariable, Vector*)
ALL_INPUTS(GetVariable, Matrix*)
ALL_INPUTS(GetVariable, float*)
ALL_INPUTS(GetVariable, char**)
#undef ALL_INPUTS

void MultiInputNode::ResetAnimation()
{
    for (unsigned int i = 0; i < m_NumChildren; ++i)
        m_pChild[i]->ResetAnimation();
}

void MultiInputNode::ResetLoopCount()
{
    for (unsigned int i = 0; i < m_NumChildren; ++i)
        m_pChild[i]->ResetLoopCount();
}

void MultiInputNode::OnAssetReloaded(AssetHandle* pAssetHandle)
{
    for (unsigned int i = 0; i < m_NumChildren; ++i)
        m_pChild[i]->OnAssetReloaded(pAssetHandle);
}

void MultiInputNode::FixUpChildren(Node** pList)
{
    for (unsigned int i = 0; i < m_NumChildren; ++i)
        m_pChild[i] = pList[LinkIndex(m_pChild[i])];
}

void SwitchNode::Initialize(const InitializeDesc* pDesc)
{
    InitializeInputs(pDesc);
    // Makes the selection valid at once. m_Default, or the random draw, is applied only by
    // ResetAnimation.
    m_SelectedIndex = 0;
}

// Chooses the input for the next run. A default of -1 draws one at random by weight, a default
// within range is used as it is, and any other value keeps the current selection.
void SwitchNode::ResetAnimation()
{
    if (m_Default == -1)
    {
        // Each input puts in as many tickets as its weight: weights 1 and 3 give 0, 1, 1, 1, and a
        // draw of 6 picks ticket 6 % 4 = 2, which is input 1. Filling stops when the array is
        // full, so oversized weights cost the later inputs their tickets instead of overrunning
        // it.
        unsigned char tickets[MAX_CHILDREN * 10];
        unsigned int  numTickets = 0;
        for (unsigned int i = 0; i < m_NumChildren; ++i)
            for (unsigned int k = 0; k < m_Weight[i] && numTickets < sizeof(tickets); ++k)
                tickets[numTickets++] = (unsigned char)i;
        // Cast to unsigned before the modulo below, so that even a negative number would give an
        // index inside the tickets.
        int r = Math::VXRand.rand();
        // With no tickets at all the first input plays.
        m_SelectedIndex = numTickets > 0 ? tickets[(unsigned int)r % numTickets] : 0;
    }
    else if (m_Default >= 0 && (unsigned int)m_Default < m_NumChildren)
        m_SelectedIndex = m_Default;
    MultiInputNode::ResetAnimation();
}

// Accepts an index only if an input is connected there; otherwise the selection stays and the name
// does not count as taken by this node.
int SwitchNode::SetVariable(const char* pName, int value)
{
    int taken = 0;
    if (Named(m_QueryVariable, pName))
    {
        bool connected = value >= 0 && (unsigned int)value < m_NumChildren;
        VX_ASSERT(connected, "Can't set switch node index to %d - there aren't that many connections.", value);
        if (connected)
        {
            m_SelectedIndex = value;
            // Stored as the default as well, so the choice survives ResetAnimation. On a random
            // switch this also ends the drawing, since the default is no longer -1.
            m_Default = value;
            taken = 1;
        }
    }
    return MultiInputNode::SetVariable(pName, value) | taken;
}

// Reports the input in play, so a random switch gives the index it drew rather than -1.
int SwitchNode::GetVariable(const char* pName, int* pValue)
{
    int taken = 0;
    if (Named(m_QueryVariable, pName))
    {
        *pValue = m_SelectedIndex;
        taken = 1;
    }
    return MultiInputNode::GetVariable(pName, pValue) | taken;
}

void SwitchNode::GetDeltaFrame(float startTime, float endTime, hkQsTransform* pDeltaFrame) const
{
    Selected()->GetDeltaFrame(startTime, endTime, pDeltaFrame);
}

// A m_BlendIndex of -1 means that no input is fading out, and a m_LoopCount of 0 means the
// sequence repeats without end.
SequenceNode::SequenceNode()
    : m_StartInput(0), m_CurrentLoop(0), m_LoopCount(0), m_ActiveChildIndex(0), m_RandomIterator(0), m_Randomize(0),
      m_Completed(0), m_BlendTime(0.0f), m_CurrentBlend(0.0f), m_BlendIndex(-1), m_pOutput(nullptr)
{
}

void SequenceNode::Initialize(const InitializeDesc* pDesc)
{
    InitializeInputs(pDesc);
    // Needs at least one input, and needs it initialized. Input 0 is the template whichever input
    // starts.
    m_pOutput = CopyOf(m_pChild[0]);
    m_ActiveChildIndex = m_StartInput;
}

void SequenceNode::Uninitialize()
{
    MultiInputNode::Uninitialize();
    delete m_pOutput;
    m_pOutput = nullptr;
}

// Restarts from the start input and drops any fade in progress, so the first pose appears
// unblended.
void SequenceNode::ResetAnimation()
{
    m_CurrentLoop = 0;
    m_RandomIterator = 0;
    m_CurrentBlend = 0.0f;
    m_BlendIndex = -1;
    m_Completed = 0;
    m_ActiveChildIndex = m_StartInput;
    MultiInputNode::ResetAnimation();
}

// Clears the count but keeps the active input and any fade, so a completed sequence plays on from
// the input it had already moved to.
void SequenceNode::ResetLoopCount()
{
    MultiInputNode::ResetLoopCount();
    m_Completed = 0;
    m_CurrentLoop = 0;
}

void SequenceNode::GetDeltaFrame(float startTime, float endTime, hkQsTransform* pDeltaFrame) const
{
    Active()->GetDeltaFrame(startTime, endTime, pDeltaFrame);
}

// Plays the active input until it returns 0, then moves on and fades the finished input out over
// m_BlendTime. The new input gets its first step on the next call; this one still shows the
// finished input's pose. An input that loops forever does not return 0, so the sequence stays on
// it.
int SequenceNode::Tick(float* pDeltaSeconds, IBlendedAnim** pOutput)
{
    if (!m_Completed)
    {
        if (Active()->Tick(pDeltaSeconds, pOutput) == 0)
        {
            // There is room for one fade only. An input still fading when the next one ends loses
            // its place here and is rewound for its next turn.
            if (m_BlendIndex != -1)
                m_pChild[m_BlendIndex]->ResetAnimation();
            m_CurrentBlend = m_BlendTime;
            // Must be recorded before the active index moves on below.
            m_BlendIndex = (int)m_ActiveChildIndex;
            if (m_Randomize == 1)
            {
                // Draws are independent, so an input may repeat or be left out. A loop is counted
                // after as many draws as there are inputs.
                m_ActiveChildIndex = (unsigned int)Math::VXRand.rand() % m_NumChildren;
                if (++m_RandomIterator == (int)m_NumChildren)
                {
                    ++m_CurrentLoop;
                    m_RandomIterator = 0;
                }
            }
            else
            {
                // A loop ends on the return to the start input, not to input 0: with three inputs
                // starting at 1, the order is 1, 2, 0, and reaching 1 again counts.
                m_ActiveChildIndex = (m_ActiveChildIndex + 1) % m_NumChildren;
                if (m_ActiveChildIndex == m_StartInput)
                    ++m_CurrentLoop;
            }
            if (m_LoopCount != 0 && m_CurrentLoop == m_LoopCount)
                m_Completed = 1;
        }
    }
    else
    {
        // A completed sequence still shows a pose but takes no time. The separate zero leaves the
        // caller's step intact for the fade countdown below.
        float zero = 0.0f;
        Active()->Tick(&zero, pOutput);
    }

    if (m_BlendIndex != -1)
    {
        IBlendedAnim* pFade = nullptr;
        float         zero = 0.0f;
        // A zero step fetches the outgoing pose without advancing it, so the finished input is
        // held still while it fades.
        m_pChild[m_BlendIndex]->Tick(&zero, &pFade);
        // With a blend time of zero this branch is taken in the very tick the input ended, so the
        // division below is not reached.
        if (m_CurrentBlend <= 0.0f)
        {
            if (pFade != nullptr)
                m_pChild[m_BlendIndex]->ResetAnimation();
            m_BlendIndex = -1;
        }
        else
        {
            // The share of the outgoing pose, falling from 1 toward 0: a blend time of 0.5 s with
            // 0.375 s left gives 0.75.
            float w = m_CurrentBlend / m_BlendTime;
            if (m_pOutput != nullptr && *pOutput != nullptr && pFade != nullptr)
            {
                m_pOutput->Blend(*pOutput, pFade, w);
                *pOutput = m_pOutput;
            }
            // Counts down by the step as the active input left it, so a speed change inside that
            // input also changes the pace of the fade.
            m_CurrentBlend -= *pDeltaSeconds;
        }
    }
    return m_Completed ? 0 : 1;
}
} // namespace AnimTreeNodes
