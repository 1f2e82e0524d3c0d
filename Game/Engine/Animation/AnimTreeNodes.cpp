#include "Engine/Animation/AnimTreeNodes.h"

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
HumanCharacterQuery s_HumanCharacterQuery = nullptr;

// Names compare exactly.
inline int Named(const char* pMember, const char* pName)
{
    return pName != nullptr && strcmp(pMember, pName) == 0;
}

const float kArmedNever = 3.4028235e38f;

// A node's own named value: taken when the name is the node's variable, and passed down either way,
// so that nodes below that share the name take it too. 1 when any of them took it.
template <class T>
int SetOwnValue(Node* pChild, const char* pVariable, const char* pName, T* pMember, T value)
{
    int taken = Named(pVariable, pName);
    if (taken)
        *pMember = value;
    return pChild->SetVariable(pName, value) | taken;
}

template <class T>
int GetOwnValue(Node* pChild, const char* pVariable, const char* pName, const T& member, T* pValue)
{
    int taken = Named(pVariable, pName);
    if (taken)
        *pValue = member;
    return pChild->GetVariable(pName, pValue) | taken;
}

// The same for values passed by pointer: a null one is passed down but not taken.
template <class T>
int SetOwnValueFrom(Node* pChild, const char* pVariable, const char* pName, T* pMember, const T* pValue)
{
    int taken = Named(pVariable, pName) && pValue != nullptr;
    if (taken)
        *pMember = *pValue;
    return pChild->SetVariable(pName, pValue) | taken;
}

// Never 0, which stands for no tree.
unsigned int NextBoneSetStamp()
{
    static std::atomic<unsigned int> s_Stamp(0);
    unsigned int stamp = ++s_Stamp;
    return stamp != 0 ? stamp : ++s_Stamp;
}
} // namespace

void SetHumanCharacterQuery(HumanCharacterQuery query)
{
    s_HumanCharacterQuery = query;
}

// ---- single input ----

void SingleInputNode::Initialize(const InitializeDesc* pDesc)
{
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
    IBlendedAnim* pSource = m_pChild->GetIBlendedAnim();
    if (pSource == nullptr || pSource->GetType() != IBlendedAnim::Havok)
        return nullptr;
    const hkaPose* pPose = static_cast<HavokBlendedAnim*>(pSource)->GetPose();
    return pPose != nullptr ? pPose->getSkeleton() : nullptr;
}

void OutputNode::Initialize(const InitializeDesc* pDesc)
{
    SingleInputNode::Initialize(pDesc);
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
        unsigned int count = (unsigned int)(pSkeleton->m_numBones - numNull);
        // The bone set has no entry beyond its size.
        m_NumNonNullBones = count < (unsigned int)MAX_BONES ? count : (unsigned int)MAX_BONES;
    }
    AddBonesToPartialBlend(0, 1);
    m_pChild->ResetAnimation();
}

void OutputNode::AddBoneToList(short bone)
{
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
    for (int i = boneIndex + 1; i < pSkeleton->m_numBones; ++i)
        if (pSkeleton->m_parentIndices[i] == boneIndex)
        {
            AddBoneToList((short)i);
            RecursiveAddChildren(i, pSkeleton);
        }
}

void OutputNode::RecursiveRemoveChildren(int boneIndex, const hkaSkeleton* pSkeleton)
{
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
    VX_ASSERT(*pCount >= m_NumNonNullBones, "Count was not enough enough for all bones");
    unsigned int capacity = *pCount, written = 0;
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

// ---- clip ----

AnimNode::AnimNode()
    : m_pOutput(nullptr), m_pAnimHandle(nullptr), m_LoopCount(0), m_CurrentLoop(0), m_StartTime(0.0f), m_EndTime(0.0f),
      m_ClampAtEnd(0)
{
}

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
    static RegistryBool s_OutputMessages("Character", "OutputAnimTreeMessages", false);
    if (s_OutputMessages && m_pOutput != nullptr)
        StatusPrintf(SU_Engine, SI_Info, "Anim %s initialized with %d bones\n", m_pAnimHandle->GetName(),
                     m_pOutput->GetBoneCount());
    m_StartTime = 0.0f;
    m_EndTime = m_pOutput != nullptr ? m_pOutput->GetDuration() : 0.0f;
    m_CurrentLoop = 0;
}

void AnimNode::Uninitialize()
{
    delete m_pOutput;
    m_pOutput = nullptr;
}

float AnimNode::GetCurrentTime()
{
    if (m_pOutput == nullptr)
        return 0.0f;
    return m_pOutput->GetLocalTime() - (float)m_CurrentLoop * GetDuration();
}

int AnimNode::Tick(float* pDeltaSeconds, IBlendedAnim** pOutput)
{
    if (m_pOutput == nullptr)
        return 0;
    float d = *pDeltaSeconds;
    float c = GetCurrentTime();
    if (m_LoopCount != 0 && m_CurrentLoop == m_LoopCount)
        d = 0.0f;
    else if (c + d >= m_EndTime)
    {
        ++m_CurrentLoop;
        if (m_ClampAtEnd != 0 && m_CurrentLoop == m_LoopCount)
            d = m_EndTime - c;
    }
    *pOutput = m_pOutput;
    m_pOutput->Tick(d);
    return m_LoopCount == 0 ? 1 : m_LoopCount - m_CurrentLoop;
}

void AnimNode::GetDeltaFrame(float startTime, float endTime, hkQsTransform* pDeltaFrame) const
{
    if (m_pOutput != nullptr)
        m_pOutput->GetDeltaFrame(startTime, endTime, pDeltaFrame);
    else
        pDeltaFrame->setIdentity();
}

void AnimNode::ResetAnimation()
{
    if (m_pOutput != nullptr)
        m_pOutput->SetLocalTime(m_StartTime);
    m_CurrentLoop = 0;
}

void AnimNode::ResetLoopCount()
{
    if (m_pOutput != nullptr)
        m_pOutput->SetLocalTime(GetCurrentTime());
    m_CurrentLoop = 0;
}

void AnimNode::OnAssetReloaded(AssetHandle* pAssetHandle)
{
    if (pAssetHandle == m_pAnimHandle)
        m_CurrentLoop = 0;
}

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
    return m_pChild->Tick(pDeltaSeconds, pOutput);
}

void SpeedModifierNode::GetDeltaFrame(float startTime, float endTime, hkQsTransform* pDeltaFrame) const
{
    m_pChild->GetDeltaFrame(startTime * m_Speed, endTime * m_Speed, pDeltaFrame);
}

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

// ---- blend ----

namespace
{
void CheckBoneCounts(Node* pReference, Node* pOther, const InitializeDesc* pDesc)
{
    IBlendedAnim* pA = pReference->GetIBlendedAnim();
    IBlendedAnim* pB = pOther->GetIBlendedAnim();
    int           numBones = pA != nullptr ? pA->GetBoneCount() : 0;
    (void)numBones;
    VX_ASSERT(pA == nullptr || pB == nullptr || pB->GetBoneCount() == numBones,
              "AnimTreeNodes: %s has blended animations with differing bone counts!",
              pDesc->pAnimTreeName != nullptr ? pDesc->pAnimTreeName : "");
}

IBlendedAnim* CopyOf(Node* pNode)
{
    IBlendedAnim* pSource = pNode->GetIBlendedAnim();
    return pSource != nullptr ? pSource->Copy() : nullptr;
}
} // namespace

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
    if (m_pOutput != nullptr && pA != nullptr && pB != nullptr)
        m_pOutput->Blend(pA, pB, m_Weight);
    return (playingA != 0 || playingB != 0) ? 1 : 0;
}

void SingleBlendNode::GetDeltaFrame(float startTime, float endTime, hkQsTransform* pDeltaFrame) const
{
    float rateA, rateB;
    Rates(&rateA, &rateB);
    hkQsTransform a, b;
    m_pChildA->GetDeltaFrame(startTime * rateA, endTime * rateA, &a);
    m_pChildB->GetDeltaFrame(startTime * rateB, endTime * rateB, &b);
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

float SingleBlendNode::GetDuration()
{
    return m_Weight * m_pChildB->GetDuration() + (1.0f - m_Weight) * m_pChildA->GetDuration();
}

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

void SingleBlendNode::FixUpChildren(Node** pList)
{
    m_pChildA = pList[LinkIndex(m_pChildA)];
    m_pChildB = pList[LinkIndex(m_pChildB)];
}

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
    PerformTest();
}

void ConditionalNode::Uninitialize()
{
    m_pChildA->Uninitialize();
    m_pChildB->Uninitialize();
}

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
    m_SelectedIndex = 0;
}

void SwitchNode::ResetAnimation()
{
    if (m_Default == -1)
    {
        unsigned char tickets[MAX_CHILDREN * 10];
        unsigned int  numTickets = 0;
        for (unsigned int i = 0; i < m_NumChildren; ++i)
            for (unsigned int k = 0; k < m_Weight[i] && numTickets < sizeof(tickets); ++k)
                tickets[numTickets++] = (unsigned char)i;
        int r = Math::VXRand.rand();
        // With no tickets at all the first input plays.
        m_SelectedIndex = numTickets > 0 ? tickets[(unsigned int)r % numTickets] : 0;
    }
    else if (m_Default >= 0 && (unsigned int)m_Default < m_NumChildren)
        m_SelectedIndex = m_Default;
    MultiInputNode::ResetAnimation();
}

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
            m_Default = value;
            taken = 1;
        }
    }
    return MultiInputNode::SetVariable(pName, value) | taken;
}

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

SequenceNode::SequenceNode()
    : m_StartInput(0), m_CurrentLoop(0), m_LoopCount(0), m_ActiveChildIndex(0), m_RandomIterator(0), m_Randomize(0),
      m_Completed(0), m_BlendTime(0.0f), m_CurrentBlend(0.0f), m_BlendIndex(-1), m_pOutput(nullptr)
{
}

void SequenceNode::Initialize(const InitializeDesc* pDesc)
{
    InitializeInputs(pDesc);
    m_pOutput = CopyOf(m_pChild[0]);
    m_ActiveChildIndex = m_StartInput;
}

void SequenceNode::Uninitialize()
{
    MultiInputNode::Uninitialize();
    delete m_pOutput;
    m_pOutput = nullptr;
}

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

int SequenceNode::Tick(float* pDeltaSeconds, IBlendedAnim** pOutput)
{
    if (!m_Completed)
    {
        if (Active()->Tick(pDeltaSeconds, pOutput) == 0)
        {
            if (m_BlendIndex != -1)
                m_pChild[m_BlendIndex]->ResetAnimation();
            m_CurrentBlend = m_BlendTime;
            m_BlendIndex = (int)m_ActiveChildIndex;
            if (m_Randomize == 1)
            {
                m_ActiveChildIndex = (unsigned int)Math::VXRand.rand() % m_NumChildren;
                if (++m_RandomIterator == (int)m_NumChildren)
                {
                    ++m_CurrentLoop;
                    m_RandomIterator = 0;
                }
            }
            else
            {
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
        float zero = 0.0f;
        Active()->Tick(&zero, pOutput);
    }

    if (m_BlendIndex != -1)
    {
        IBlendedAnim* pFade = nullptr;
        float         zero = 0.0f;
        m_pChild[m_BlendIndex]->Tick(&zero, &pFade);
        if (m_CurrentBlend <= 0.0f)
        {
            if (pFade != nullptr)
                m_pChild[m_BlendIndex]->ResetAnimation();
            m_BlendIndex = -1;
        }
        else
        {
            float w = m_CurrentBlend / m_BlendTime;
            if (m_pOutput != nullptr && *pOutput != nullptr && pFade != nullptr)
            {
                m_pOutput->Blend(*pOutput, pFade, w);
                *pOutput = m_pOutput;
            }
            m_CurrentBlend -= *pDeltaSeconds;
        }
    }
    return m_Completed ? 0 : 1;
}

// ---- events, actions, time scale ----

EventNode::EventNode() : m_EventFrame(0.0f), m_EventFrameCheck(0.0f), m_EventParam(0), m_pEventCallback(nullptr)
{
    m_EventName[0] = '\0';
}

void EventNode::Initialize(const InitializeDesc* pDesc)
{
    VX_ASSERT(pDesc->pEventCallback, "Event Node exists in AnimTree, but no Event Callback is registered");
    m_pEventCallback = pDesc->pEventCallback;
    m_EventParam = pDesc->eventParam;
    SingleInputNode::Initialize(pDesc);
}

int EventNode::Tick(float* pDeltaSeconds, IBlendedAnim** pOutput)
{
    int r = m_pChild->Tick(pDeltaSeconds, pOutput);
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
    m_pEntityHandle = pDesc->pEntityHandle;
    SingleInputNode::Initialize(pDesc);
}

int ActionNode::Tick(float* pDeltaSeconds, IBlendedAnim** pOutput)
{
    int r = m_pChild->Tick(pDeltaSeconds, pOutput);
    if (*pDeltaSeconds > 0.0f && m_NumActions != 0)
    {
        float f = m_pChild->GetCurrentFrame();
        if (!m_Triggered && f > m_Frame)
        {
            for (unsigned int i = 0; i < m_NumActions; ++i)
                if (m_pActions[i] != nullptr)
                    m_pActions[i]->Execute();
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
    m_pEntityHandle = pDesc->pEntityHandle;
    SingleInputNode::Initialize(pDesc);
}

int TimeScaleNode::Tick(float* pDeltaSeconds, IBlendedAnim** pOutput)
{
    int r = m_pChild->Tick(pDeltaSeconds, pOutput);
    if (m_pAnimHandle != nullptr && m_pEntityHandle != nullptr && s_HumanCharacterQuery != nullptr &&
        s_HumanCharacterQuery(m_pEntityHandle))
    {
        float f = m_pChild->GetCurrentFrame();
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
    if (taken)
        VXCopy(m_Value, pValue != nullptr ? pValue : "", sizeof(m_Value));
    return m_pChild->SetVariable(pName, pValue) | taken;
}

int StringValueNode::GetVariable(const char* pName, char** pValue)
{
    // Hands out the node's own text, not a copy.
    return GetOwnValue<char*>(m_pChild, m_ValueName, pName, m_Value, pValue);
}

// ---- pose pass-through ----

int MotionExtractionNode::Tick(float* pDeltaSeconds, IBlendedAnim** pOutput)
{
    int r = m_pChild->Tick(pDeltaSeconds, pOutput);
    if (*pOutput != nullptr)
        (*pOutput)->ExtractMotion();
    return r;
}

int MirrorNode::Tick(float* pDeltaSeconds, IBlendedAnim** pOutput)
{
    int r = m_pChild->Tick(pDeltaSeconds, pOutput);
    VX_ASSERT(*pOutput == nullptr || (*pOutput)->GetType() == IBlendedAnim::Havok,
              "MirrorNode was called with interfaces which is not havok Animation");
    return r;
}

// ---- pose nodes ----

namespace
{
const CharacterLink*    s_pCharacterLink = nullptr;
const PhysicsBodyNames* s_pPhysicsBodyNames = nullptr;
const float             kEpsilon = 1.1920929e-7f;

Entity* OwnerOf(EntityHandle* pEntityHandle)
{
    return pEntityHandle != nullptr ? pEntityHandle->GetEntity() : nullptr;
}

void InverseWorld(const Matrix* pWorldMatrix, Matrix* pInverse)
{
    pInverse->SetIdentity();
    if (pWorldMatrix != nullptr)
        Math::Inverse(pInverse, *pWorldMatrix);
}

HavokBlendedAnim* SkeletalOutput(IBlendedAnim* pOutput)
{
    return pOutput != nullptr && pOutput->GetType() == IBlendedAnim::Havok ? static_cast<HavokBlendedAnim*>(pOutput) : nullptr;
}

void DrawAxes(const Matrix& matrix, float length)
{
    DebugGraphics* pGraphics = Core::GetDebugGraphics();
    if (pGraphics == nullptr)
        return;
    const unsigned int colours[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    unsigned int       previous = pGraphics->GetColor();
    Vector             origin, axis, end;
    matrix.GetTranslation(&origin);
    for (unsigned int i = 0; i < 3; ++i)
    {
        matrix.GetRow(i, &axis);
        end.Set(origin.vector.x + axis.vector.x * length, origin.vector.y + axis.vector.y * length,
                origin.vector.z + axis.vector.z * length, 1.0f);
        pGraphics->SetColor(colours[i]);
        pGraphics->RenderVector(&origin, &end);
    }
    pGraphics->SetColor(previous);
}
} // namespace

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
    return pEntityHandle != nullptr && s_pCharacterLink != nullptr && s_pCharacterLink->pIsCharacter != nullptr &&
                   s_pCharacterLink->pIsCharacter(pEntityHandle)
               ? 1
               : 0;
}

void SetPhysicsBodyNames(const PhysicsBodyNames* pNames)
{
    s_pPhysicsBodyNames = pNames;
}

float BlendInOutWeight(float f, float a, float b, float c, float d)
{
    float x = f > a ? f : a;
    if (x >= b + kEpsilon)
        x = b;
    float in = b != a ? (x - a) / (b - a) : 1.0f;
    float y = f > c ? f : c;
    if (y >= d + kEpsilon)
        y = d;
    float out = d != c ? 1.0f - (y - c) / (d - c) : 0.0f;
    return f >= c ? out : in;
}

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
    m_pWorldMatrix = pDesc->pWorldMatrix;
}

void LookAtIKNode::ResetAnimation()
{
    m_LastLookAt = m_LookAt;
    m_pChild->ResetAnimation();
}

int LookAtIKNode::SetVariable(const char* pName, const Vector* pValue)
{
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
    if (m_BlendInStartFrame != 0.0f || m_BlendInEndFrame != 0.0f || m_BlendOutStartFrame != 0.0f ||
        m_BlendOutEndFrame != 0.0f)
        w *= BlendInOutWeight(m_pChild->GetCurrentFrame(), m_BlendInStartFrame, m_BlendInEndFrame, m_BlendOutStartFrame,
                              m_BlendOutEndFrame);
    if (!(w > 0.0f))
        return result;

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

    hkQsTransform bone = pPose->getBoneModelSpace(boneIndex);
    hkVector4     targetMS(target.vector.x, target.vector.y, target.vector.z, 1.0f);
    if (hkaLookAtIkSolver::solve(setup, targetMS, w, bone))
    {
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
    if (!(w > 0.0f) || startBone < 0 || endBone < 0 || pSkeleton->m_numBones > MAX_BONES)
        return result;

    Matrix toModel, target;
    InverseWorld(m_pWorldMatrix, &toModel);
    Math::Multiply(&target, m_ReachFor, toModel);
    Vector goal;
    target.GetTranslation(&goal);

    // The solved copy lives on the stack: a tick allocates nothing.
    alignas(16) unsigned char memory[MAX_BONES * (2 * sizeof(hkQsTransform) + 1) + 16];
    hkaPose solved(pSkeleton, memory);
    memcpy(static_cast<void*>(solved.writeAccessPoseLocalSpace()), pPose->getPoseLocalSpace(),
           sizeof(hkQsTransform) * (size_t)pSkeleton->m_numBones);
    hkaCcdIkSolver::IkConstraint constraint;
    constraint.m_startBone = (hkInt16)startBone;
    constraint.m_endBone = (hkInt16)endBone;
    constraint.m_targetMS.set(goal.vector.x, goal.vector.y, goal.vector.z, 1.0f);
    hkaCcdIkSolver(8, 0.5f).solve(&constraint, 1, solved);
    const hkQsTransform* pSolved = solved.getPoseLocalSpace();
    hkQsTransform*       pLocal = pPose->writeAccessPoseLocalSpace();
    hkaSkeletonUtils::blendPoses(pSkeleton->m_numBones, pLocal, pSolved, w, pLocal);
    return result;
}

void FootIKNode::Initialize(const InitializeDesc* pDesc)
{
    m_pEntityHandle = IsCharacter(pDesc->pEntityHandle) ? pDesc->pEntityHandle : nullptr;
    SingleInputNode::Initialize(pDesc);
}

int FootIKNode::Tick(float* pDeltaSeconds, IBlendedAnim** pOutput)
{
    int result = m_pChild->Tick(pDeltaSeconds, pOutput);
    if (m_pEntityHandle != nullptr && !m_Triggered && m_pChild->GetCurrentFrame() > m_Frame)
    {
        if (s_pCharacterLink != nullptr && s_pCharacterLink->pToggleGroundAlignment != nullptr)
            s_pCharacterLink->pToggleGroundAlignment(m_pEntityHandle, m_Enable);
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
    m_Triggered = 0;
    m_pChild->ResetLoopCount();
}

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
    m_InverseDelta = span > 0.0f ? 1.0f / span : 1.0f;
}

void MoveToNode::ComputeTargetEndTime()
{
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
            Matrix proposed;
            pEntity->GetProposedWorldMatrix(&proposed);
            hkQsTransform from, to;
            Math::MatrixToHkTransform(&from, proposed);
            hkQsTransformOps::setInterpolate4(to, from, m_DesiredTransform, w);
            placed = to;
        }
        pEntity->SetProposedWorldMatrix(&placed);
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
        s_pCharacterLink->pGetDesiredIKPlacement == nullptr)
        return result;
    Matrix proposed, ground;
    pEntity->GetProposedWorldMatrix(&proposed);
    s_pCharacterLink->pGetDesiredIKPlacement(m_pEntityHandle, proposed, &ground);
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
    Quaternion rotation(0.0f, 0.0f, 0.0f, 1.0f);
    if (length > 0.0f)
        rotation.Set(q[0] / length, q[1] / length, q[2] / length, q[3] / length);
    Matrix placed;
    placed.Set(rotation, position);
    pEntity->SetProposedWorldMatrix(&placed);
    if (*pOutput != nullptr)
    {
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
    if (w >= 1.0f)
        m_Done = 1;
    return result;
}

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
    if (!m_ApplyMatrix && floorf(m_pChild->GetCurrentFrame()) >= m_Frame)
        m_ApplyMatrix = snapTick = 1;
    Entity* pEntity = OwnerOf(m_pEntityHandle);
    if (m_ApplyMatrix && pEntity != nullptr)
    {
        Matrix proposed, snap;
        pEntity->GetProposedWorldMatrix(&proposed);
        snap = proposed;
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

void HotBoneNode::Initialize(const InitializeDesc* pDesc)
{
    m_pEntityHandle = nullptr;
    m_Set = 0;
    if (IsCharacter(pDesc->pEntityHandle))
    {
        m_pEntityHandle = pDesc->pEntityHandle;
        const char* const* pSystem = nullptr;
        const char* const* pRagdoll = nullptr;
        int                numSystem = 0, numRagdoll = 0;
        int found = s_pPhysicsBodyNames != nullptr && s_pPhysicsBodyNames->pGetBodyNames != nullptr &&
                    s_pPhysicsBodyNames->pGetBodyNames(m_PhysicsAssetName, &pSystem, &numSystem, &pRagdoll, &numRagdoll);
        VX_ASSERT(found, "Asset %s of type physics was not found", m_PhysicsAssetName);
        for (int i = 0; found && i < m_NumBoneIndices; ++i)
        {
            int body = m_pSystemEnableBoneIndices[i];
            // A body the system does not have, or a name the ragdoll lacks, marks the entry unused.
            int mapped = -1;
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
    float step = *pDeltaSeconds;
    int   result = m_pChild->Tick(pDeltaSeconds, pOutput);
    if (!m_Set && m_pEntityHandle != nullptr && step > 0.0f && s_pCharacterLink != nullptr &&
        s_pCharacterLink->pSetHotBoneInfo != nullptr)
    {
        s_pCharacterLink->pSetHotBoneInfo(m_pEntityHandle, m_NumIterations, m_pRagdollEnableBoneIndices,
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

// ---- snap ----

void Utility::ApplySnapMatrix(Matrix* pYTwist, IBlendedAnim* pOutput)
{
    if (pOutput == nullptr || pOutput->GetType() != IBlendedAnim::Havok)
        return;
    int index = pOutput->GetBoneIndex("znull_forward_vector");
    if (index == -1)
        index = 0;
    Matrix matrix;
    matrix = pOutput->GetBoneModelSpace(index);
    Vector forward, up;
    matrix.GetLook(&forward);
    matrix.GetUp(&up);
    float xOrient = fabsf(forward.vector.x), yOrient = fabsf(forward.vector.y), zOrient = fabsf(forward.vector.z);
    Vector right, look;
    if (yOrient > xOrient && yOrient > zOrient)
    {
        right.Set(-up.vector.x, 0.0f, up.vector.z, 0.0f);
        look.Set(-up.vector.z, 0.0f, -up.vector.x, 0.0f);
    }
    else
    {
        right.Set(forward.vector.z, 0.0f, -forward.vector.x, 0.0f);
        look.Set(forward.vector.x, 0.0f, forward.vector.z, 0.0f);
    }
    float rightLength = sqrtf(right.vector.x * right.vector.x + right.vector.z * right.vector.z);
    float lookLength = sqrtf(look.vector.x * look.vector.x + look.vector.z * look.vector.z);
    if (rightLength > 0.0f)
        right.Set(right.vector.x / rightLength, 0.0f, right.vector.z / rightLength, 0.0f);
    if (lookLength > 0.0f)
        look.Set(look.vector.x / lookLength, 0.0f, look.vector.z / lookLength, 0.0f);
    *pYTwist = Matrix(right, Vector(0.0f, 1.0f, 0.0f, 0.0f), look, Vector(0.0f, 0.0f, 0.0f, 0.0f));

    hkQsTransform twist, rebased;
    Math::MatrixToHkTransform(&twist, *pYTwist);
    hkaPose* pPose = static_cast<HavokBlendedAnim*>(pOutput)->AccessPose();
    if (pPose == nullptr)
        return;
    hkQsTransformOps::setMulInverseMul(rebased, twist, pPose->getBoneLocalSpace(0));
    pPose->setBoneLocalSpace(0, rebased);
}
} // namespace AnimTreeNodes
