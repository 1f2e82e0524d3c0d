// The nodes of an anim tree. A tree is one block of nodes built in place by its asset and copied
// byte for byte by every running tree, so a node holds only plain values, fixed arrays and links
// into the block; what it creates at run time (pose sources) it releases in Uninitialize.
#pragma once

#include "Engine/Animation/IBlendedAnim.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Math/Vector.h"
#include "Host/Havok/Math.h"

#include <stdint.h>

class Action;
class AssetHandle;
class EntityHandle;
class Ragdoll;
class hkaSkeleton;

namespace AnimTreeNodes
{
class Node;

enum
{
    FRAMES_PER_SECOND = 30,
    MAX_BONES = 75 // the per-bone arrays of a tree and of the mix of trees
};

typedef int (*EventCallback)(const char* pName, unsigned long param);

struct InitializeDesc
{
    const Matrix*  pWorldMatrix;
    EntityHandle*  pEntityHandle;
    unsigned long  oldAddress; // the block the links point into
    unsigned long  newAddress; // the block being initialised
    const char*    pAnimTreeName;
    EventCallback  pEventCallback;
    unsigned long  eventParam;
    Ragdoll*       pRagdoll;
};

// Whether an owner is the character of a human player: time-scale nodes act only for such owners,
// action nodes make such an owner the current entity. The character side installs it; without it
// no owner counts as one.
typedef int (*HumanCharacterQuery)(EntityHandle* pEntityHandle);
void SetHumanCharacterQuery(HumanCharacterQuery query);

class Node
{
public:
    virtual void  Initialize(const InitializeDesc* pDesc) = 0;
    virtual void  Uninitialize() = 0;
    virtual int   SetVariable(const char* pVariableName, int value) = 0;
    virtual int   SetVariable(const char* pVariableName, const Vector* pValue) = 0;
    virtual int   SetVariable(const char* pVariableName, const Matrix* pValue) = 0;
    virtual int   SetVariable(const char* pVariableName, float value) = 0;
    virtual int   SetVariable(const char* pVariableName, const char* pValue) = 0;
    virtual int   GetVariable(const char* pVariableName, int* value) = 0;
    virtual int   GetVariable(const char* pVariableName, Vector* pValue) = 0;
    virtual int   GetVariable(const char* pVariableName, Matrix* pValue) = 0;
    virtual int   GetVariable(const char* pVariableName, float* value) = 0;
    virtual int   GetVariable(const char* pVariableName, char** pValue) = 0;
    virtual void  GetDeltaFrame(float startTime, float endTime, hkQsTransform* pDeltaFrame) const = 0;
    virtual void  ResetAnimation() = 0;
    virtual void  ResetLoopCount() = 0;
    virtual float GetDuration() = 0;
    virtual float GetCurrentFrame() = 0;
    virtual float GetCurrentTime() = 0;
    virtual int   Tick(float* pDeltaSeconds, IBlendedAnim** pOutput) = 0;
    virtual IBlendedAnim* GetIBlendedAnim() = 0;
    virtual void  OnAssetReloaded(AssetHandle* pAssetHandle) = 0;
    virtual void  FixUpChildren(Node** pList) = 0;

    // The links a node holds, for the asset's checks before any link is followed: a stored index
    // per link until the fix-up.
    virtual int    GetNumLinks() const { return 0; }
    virtual Node** GetLink(int) { return nullptr; }

    static Node* IndexLink(int index) { return reinterpret_cast<Node*>((intptr_t)index); }
    static int   LinkIndex(const Node* pLink) { return (int)(intptr_t)pLink; }
    static Node* Rebase(Node* pLink, const InitializeDesc* pDesc)
    {
        return reinterpret_cast<Node*>((unsigned long)pLink - pDesc->oldAddress + pDesc->newAddress);
    }
};

// One input; every operation passes to it unless the class says otherwise.
class SingleInputNode : public Node
{
public:
    SingleInputNode() : m_pChild(nullptr) {}

    void  Initialize(const InitializeDesc* pDesc) override;
    void  Uninitialize() override { m_pChild->Uninitialize(); }
    int   SetVariable(const char* pName, int value) override { return m_pChild->SetVariable(pName, value); }
    int   SetVariable(const char* pName, const Vector* pValue) override { return m_pChild->SetVariable(pName, pValue); }
    int   SetVariable(const char* pName, const Matrix* pValue) override { return m_pChild->SetVariable(pName, pValue); }
    int   SetVariable(const char* pName, float value) override { return m_pChild->SetVariable(pName, value); }
    int   SetVariable(const char* pName, const char* pValue) override { return m_pChild->SetVariable(pName, pValue); }
    int   GetVariable(const char* pName, int* pValue) override { return m_pChild->GetVariable(pName, pValue); }
    int   GetVariable(const char* pName, Vector* pValue) override { return m_pChild->GetVariable(pName, pValue); }
    int   GetVariable(const char* pName, Matrix* pValue) override { return m_pChild->GetVariable(pName, pValue); }
    int   GetVariable(const char* pName, float* pValue) override { return m_pChild->GetVariable(pName, pValue); }
    int   GetVariable(const char* pName, char** pValue) override { return m_pChild->GetVariable(pName, pValue); }
    void  GetDeltaFrame(float startTime, float endTime, hkQsTransform* pDeltaFrame) const override
    {
        m_pChild->GetDeltaFrame(startTime, endTime, pDeltaFrame);
    }
    void  ResetAnimation() override { m_pChild->ResetAnimation(); }
    void  ResetLoopCount() override { m_pChild->ResetLoopCount(); }
    float GetDuration() override { return m_pChild->GetDuration(); }
    float GetCurrentFrame() override { return m_pChild->GetCurrentFrame(); }
    float GetCurrentTime() override { return m_pChild->GetCurrentTime(); }
    int   Tick(float* pDeltaSeconds, IBlendedAnim** pOutput) override { return m_pChild->Tick(pDeltaSeconds, pOutput); }
    IBlendedAnim* GetIBlendedAnim() override { return m_pChild->GetIBlendedAnim(); }
    void  OnAssetReloaded(AssetHandle* pAssetHandle) override { m_pChild->OnAssetReloaded(pAssetHandle); }
    void  FixUpChildren(Node** pList) override { m_pChild = pList[LinkIndex(m_pChild)]; }
    int    GetNumLinks() const override { return 1; }
    Node** GetLink(int) override { return &m_pChild; }

    Node* m_pChild;
};

// The root of every tree, with the set of bones the tree takes part in when trees are mixed.
class OutputNode : public SingleInputNode
{
public:
    OutputNode();

    void Initialize(const InitializeDesc* pDesc) override;

    void AddBonesToPartialBlend(int boneIndex, int propogateToChildren);
    void RemoveBonesFromPartialBlend(int boneIndex, int propogateToChildren);
    // *pCount is the capacity on entry and the number written on return.
    void GetUsedBoneIndices(short* pIndices, unsigned int* pCount);
    void GetUnusedBoneIndices(short* pIndices, unsigned int* pCount);
    int  UseDeltaTransform() const { return m_IncludeDeltaTransform; }
    void IncludeDeltaTransform(int include) { m_IncludeDeltaTransform = include; }

    void AddBoneToList(short bone);
    void RemoveBoneFromList(short bone);
    void RecursiveAddChildren(int boneIndex, const hkaSkeleton* pSkeleton);
    void RecursiveRemoveChildren(int boneIndex, const hkaSkeleton* pSkeleton);

    // Changes with every change of the bone set, and differs between trees: the mix of trees keeps
    // its per-bone bookkeeping until a stamp it saw changes.
    unsigned int GetBoneSetStamp() const { return m_BoneSetStamp; }

    short        m_UsedBoneList[MAX_BONES];
    int          m_IncludeDeltaTransform;
    unsigned int m_NumNonNullBones;
    unsigned int m_BoneSetStamp;

private:
    const hkaSkeleton* GetHavokSkeleton();
    void               ListBones(short* pIndices, unsigned int* pCount, short wanted);
};

// The leaf: plays a range of one clip a number of times.
class AnimNode : public Node
{
public:
    AnimNode();

    void  Initialize(const InitializeDesc* pDesc) override;
    void  Uninitialize() override;
    int   SetVariable(const char* pName, int value) override;
    int   SetVariable(const char*, const Vector*) override { return 0; }
    int   SetVariable(const char*, const Matrix*) override { return 0; }
    int   SetVariable(const char* pName, float value) override;
    int   SetVariable(const char*, const char*) override { return 0; }
    int   GetVariable(const char* pName, int* pValue) override;
    int   GetVariable(const char*, Vector*) override { return 0; }
    int   GetVariable(const char*, Matrix*) override { return 0; }
    int   GetVariable(const char* pName, float* pValue) override;
    int   GetVariable(const char*, char**) override { return 0; }
    void  GetDeltaFrame(float startTime, float endTime, hkQsTransform* pDeltaFrame) const override;
    void  ResetAnimation() override;
    void  ResetLoopCount() override;
    float GetDuration() override { return m_EndTime - m_StartTime; }
    float GetCurrentFrame() override { return GetCurrentTime() * FRAMES_PER_SECOND; }
    float GetCurrentTime() override;
    int   Tick(float* pDeltaSeconds, IBlendedAnim** pOutput) override;
    IBlendedAnim* GetIBlendedAnim() override { return m_pOutput; }
    void  OnAssetReloaded(AssetHandle* pAssetHandle) override;
    void  FixUpChildren(Node**) override {}

    IBlendedAnim* m_pOutput;
    AssetHandle*  m_pAnimHandle;
    int           m_LoopCount;
    int           m_CurrentLoop;
    float         m_StartTime;
    float         m_EndTime;
    int           m_ClampAtEnd;
};

class SpeedModifierNode : public SingleInputNode
{
public:
    SpeedModifierNode() : m_Speed(0.0f) { m_VariableName[0] = '\0'; }
    int   Tick(float* pDeltaSeconds, IBlendedAnim** pOutput) override;
    void  GetDeltaFrame(float startTime, float endTime, hkQsTransform* pDeltaFrame) const override;
    float GetDuration() override;
    int   SetVariable(const char* pName, float value) override;
    int   GetVariable(const char* pName, float* pValue) override;
    using SingleInputNode::GetVariable;
    using SingleInputNode::SetVariable;

    float m_Speed;
    char  m_VariableName[16];
};

class TrimNode : public SingleInputNode
{
public:
    TrimNode() : m_StartFrame(0), m_EndFrame(0) {}
    void Initialize(const InitializeDesc* pDesc) override;
    void GetDeltaFrame(float startTime, float endTime, hkQsTransform* pDeltaFrame) const override;

    int m_StartFrame;
    int m_EndFrame;
};

class TerminateNode : public SingleInputNode
{
public:
    TerminateNode() : m_Terminate(0), m_DefaultValue(0) { m_Variable[0] = '\0'; }
    int  Tick(float* pDeltaSeconds, IBlendedAnim** pOutput) override;
    void GetDeltaFrame(float startTime, float endTime, hkQsTransform* pDeltaFrame) const override;
    void ResetAnimation() override;
    int  SetVariable(const char* pName, int value) override;
    int  GetVariable(const char* pName, int* pValue) override;
    using SingleInputNode::GetVariable;
    using SingleInputNode::SetVariable;

    int  m_Terminate;
    int  m_DefaultValue;
    char m_Variable[16];
};

// Mixes two inputs and keeps their cycles in step.
class SingleBlendNode : public Node
{
public:
    SingleBlendNode();

    void  Initialize(const InitializeDesc* pDesc) override;
    void  Uninitialize() override;
    int   SetVariable(const char* pName, int value) override;
    int   SetVariable(const char* pName, const Vector* pValue) override;
    int   SetVariable(const char* pName, const Matrix* pValue) override;
    int   SetVariable(const char* pName, float value) override;
    int   SetVariable(const char* pName, const char* pValue) override;
    int   GetVariable(const char* pName, int* pValue) override;
    int   GetVariable(const char* pName, Vector* pValue) override;
    int   GetVariable(const char* pName, Matrix* pValue) override;
    int   GetVariable(const char* pName, float* pValue) override;
    int   GetVariable(const char* pName, char** pValue) override;
    void  GetDeltaFrame(float startTime, float endTime, hkQsTransform* pDeltaFrame) const override;
    void  ResetAnimation() override;
    void  ResetLoopCount() override;
    float GetDuration() override;
    float GetCurrentFrame() override;
    float GetCurrentTime() override;
    int   Tick(float* pDeltaSeconds, IBlendedAnim** pOutput) override;
    IBlendedAnim* GetIBlendedAnim() override { return m_pOutput; }
    void  OnAssetReloaded(AssetHandle* pAssetHandle) override;
    void  FixUpChildren(Node** pList) override;
    int    GetNumLinks() const override { return 2; }
    Node** GetLink(int i) override { return i == 0 ? &m_pChildA : &m_pChildB; }

    Node*         m_pChildA;
    Node*         m_pChildB;
    float         m_Weight;
    char          m_VariableName[16];
    IBlendedAnim* m_pOutput;

private:
    // Rates that make both inputs complete a cycle in the blended length; 1 and 1 when it is 0.
    void Rates(float* pRateA, float* pRateB) const;
};

// Plays A while the comparison holds, B otherwise.
class ConditionalNode : public Node
{
public:
    ConditionalNode();

    void  Initialize(const InitializeDesc* pDesc) override;
    void  Uninitialize() override;
    int   SetVariable(const char* pName, int value) override;
    int   SetVariable(const char* pName, const Vector* pValue) override;
    int   SetVariable(const char* pName, const Matrix* pValue) override;
    int   SetVariable(const char* pName, float value) override;
    int   SetVariable(const char* pName, const char* pValue) override;
    int   GetVariable(const char* pName, int* pValue) override;
    int   GetVariable(const char* pName, Vector* pValue) override;
    int   GetVariable(const char* pName, Matrix* pValue) override;
    int   GetVariable(const char* pName, float* pValue) override;
    int   GetVariable(const char* pName, char** pValue) override;
    void  GetDeltaFrame(float startTime, float endTime, hkQsTransform* pDeltaFrame) const override;
    void  ResetAnimation() override;
    void  ResetLoopCount() override;
    float GetDuration() override { return m_pSelectedChild->GetDuration(); }
    float GetCurrentFrame() override { return m_pSelectedChild->GetCurrentFrame(); }
    float GetCurrentTime() override { return m_pSelectedChild->GetCurrentTime(); }
    int   Tick(float* pDeltaSeconds, IBlendedAnim** pOutput) override;
    IBlendedAnim* GetIBlendedAnim() override { return m_pSelectedChild->GetIBlendedAnim(); }
    void  OnAssetReloaded(AssetHandle* pAssetHandle) override;
    void  FixUpChildren(Node** pList) override;
    int    GetNumLinks() const override { return 2; }
    Node** GetLink(int i) override { return i == 0 ? &m_pChildA : &m_pChildB; }

    void PerformTest();

    Node* m_pChildA;
    Node* m_pChildB;
    Node* m_pSelectedChild;
    char  m_ConditionalExpression[8];
    char  m_VariableOneName[16];
    char  m_VariableTwoName[16];
    float m_VariableOne;
    float m_VariableTwo;
};

// Base of the nodes with up to four inputs, the used ones first.
class MultiInputNode : public Node
{
public:
    enum
    {
        MAX_CHILDREN = 4
    };
    MultiInputNode() : m_NumChildren(0)
    {
        for (Node*& p : m_pChild)
            p = nullptr;
    }

    void  Uninitialize() override;
    int   SetVariable(const char* pName, int value) override;
    int   SetVariable(const char* pName, const Vector* pValue) override;
    int   SetVariable(const char* pName, const Matrix* pValue) override;
    int   SetVariable(const char* pName, float value) override;
    int   SetVariable(const char* pName, const char* pValue) override;
    int   GetVariable(const char* pName, int* pValue) override;
    int   GetVariable(const char* pName, Vector* pValue) override;
    int   GetVariable(const char* pName, Matrix* pValue) override;
    int   GetVariable(const char* pName, float* pValue) override;
    int   GetVariable(const char* pName, char** pValue) override;
    void  ResetAnimation() override;
    void  ResetLoopCount() override;
    void  OnAssetReloaded(AssetHandle* pAssetHandle) override;
    void  FixUpChildren(Node** pList) override;
    int    GetNumLinks() const override { return (int)m_NumChildren; }
    Node** GetLink(int i) override { return &m_pChild[i]; }

    Node*        m_pChild[MAX_CHILDREN];
    unsigned int m_NumChildren;

protected:
    // Rebases and initialises every used input; their sources must agree in bone count.
    void InitializeInputs(const InitializeDesc* pDesc);
};

class SwitchNode : public MultiInputNode
{
public:
    SwitchNode() : m_Default(0), m_SelectedIndex(0)
    {
        m_QueryVariable[0] = '\0';
        for (unsigned int& w : m_Weight)
            w = 0;
    }

    void  Initialize(const InitializeDesc* pDesc) override;
    void  ResetAnimation() override;
    int   SetVariable(const char* pName, int value) override;
    int   GetVariable(const char* pName, int* pValue) override;
    using MultiInputNode::GetVariable;
    using MultiInputNode::SetVariable;
    void  GetDeltaFrame(float startTime, float endTime, hkQsTransform* pDeltaFrame) const override;
    float GetDuration() override { return Selected()->GetDuration(); }
    float GetCurrentFrame() override { return Selected()->GetCurrentFrame(); }
    float GetCurrentTime() override { return Selected()->GetCurrentTime(); }
    int   Tick(float* pDeltaSeconds, IBlendedAnim** pOutput) override { return Selected()->Tick(pDeltaSeconds, pOutput); }
    IBlendedAnim* GetIBlendedAnim() override { return Selected()->GetIBlendedAnim(); }

    unsigned int m_Weight[MAX_CHILDREN];
    int          m_Default;
    int          m_SelectedIndex;
    char         m_QueryVariable[32];

private:
    Node* Selected() const { return m_pChild[m_SelectedIndex]; }
};

class SequenceNode : public MultiInputNode
{
public:
    SequenceNode();

    void  Initialize(const InitializeDesc* pDesc) override;
    void  Uninitialize() override;
    void  ResetAnimation() override;
    void  ResetLoopCount() override;
    void  GetDeltaFrame(float startTime, float endTime, hkQsTransform* pDeltaFrame) const override;
    float GetDuration() override { return Active()->GetDuration(); }
    float GetCurrentFrame() override { return Active()->GetCurrentFrame(); }
    float GetCurrentTime() override { return Active()->GetCurrentTime(); }
    int   Tick(float* pDeltaSeconds, IBlendedAnim** pOutput) override;
    IBlendedAnim* GetIBlendedAnim() override { return Active()->GetIBlendedAnim(); }

    unsigned int  m_StartInput;
    int           m_CurrentLoop;
    int           m_LoopCount;
    unsigned int  m_ActiveChildIndex;
    int           m_RandomIterator;
    int           m_Randomize;
    int           m_Completed;
    float         m_BlendTime;
    float         m_CurrentBlend;
    int           m_BlendIndex;
    IBlendedAnim* m_pOutput;

private:
    Node* Active() const { return m_pChild[m_ActiveChildIndex]; }
};

class EventNode : public SingleInputNode
{
public:
    EventNode();
    void Initialize(const InitializeDesc* pDesc) override;
    int  Tick(float* pDeltaSeconds, IBlendedAnim** pOutput) override;
    void ResetAnimation() override;
    void ResetLoopCount() override;

    char          m_EventName[32];
    float         m_EventFrame;
    float         m_EventFrameCheck;
    unsigned long m_EventParam;
    EventCallback m_pEventCallback;
};

class ActionNode : public SingleInputNode
{
public:
    enum
    {
        MAX_ACTIONS = 8
    };
    ActionNode();
    void Initialize(const InitializeDesc* pDesc) override;
    int  Tick(float* pDeltaSeconds, IBlendedAnim** pOutput) override;
    void ResetAnimation() override;
    void ResetLoopCount() override;

    EntityHandle* m_pEntityHandle;
    Action*       m_pActions[MAX_ACTIONS];
    unsigned int  m_NumActions;
    int           m_Triggered;
    float         m_Frame;
};

class TimeScaleNode : public SingleInputNode
{
public:
    TimeScaleNode() : m_pEntityHandle(nullptr), m_pAnimHandle(nullptr), m_Triggered(0), m_Frame(0.0f) {}
    void Initialize(const InitializeDesc* pDesc) override;
    int  Tick(float* pDeltaSeconds, IBlendedAnim** pOutput) override;
    void ResetAnimation() override;
    void ResetLoopCount() override;

    EntityHandle* m_pEntityHandle;
    AssetHandle*  m_pAnimHandle;
    int           m_Triggered;
    float         m_Frame;
};

class BoolValueNode : public SingleInputNode
{
public:
    BoolValueNode() : m_Value(0) { m_ValueName[0] = '\0'; }
    int SetVariable(const char* pName, int value) override;
    int GetVariable(const char* pName, int* pValue) override;
    using SingleInputNode::GetVariable;
    using SingleInputNode::SetVariable;

    char m_ValueName[32];
    int  m_Value;
};

class IntValueNode : public SingleInputNode
{
public:
    IntValueNode() : m_Value(0) { m_ValueName[0] = '\0'; }
    int SetVariable(const char* pName, int value) override;
    int GetVariable(const char* pName, int* pValue) override;
    using SingleInputNode::GetVariable;
    using SingleInputNode::SetVariable;

    char m_ValueName[32];
    int  m_Value;
};

class FloatValueNode : public SingleInputNode
{
public:
    FloatValueNode() : m_Value(0.0f) { m_ValueName[0] = '\0'; }
    int SetVariable(const char* pName, float value) override;
    int GetVariable(const char* pName, float* pValue) override;
    using SingleInputNode::GetVariable;
    using SingleInputNode::SetVariable;

    char  m_ValueName[32];
    float m_Value;
};

class StringValueNode : public SingleInputNode
{
public:
    StringValueNode()
    {
        m_ValueName[0] = '\0';
        m_Value[0] = '\0';
    }
    int SetVariable(const char* pName, const char* pValue) override;
    int GetVariable(const char* pName, char** pValue) override;
    using SingleInputNode::GetVariable;
    using SingleInputNode::SetVariable;

    char m_ValueName[32];
    char m_Value[32];
};

// Discards the root motion of its input's pose after every tick.
class MotionExtractionNode : public SingleInputNode
{
public:
    int Tick(float* pDeltaSeconds, IBlendedAnim** pOutput) override;
};

// Carries its record's mirrored bones and passes a skeletal pose on.
class MirrorNode : public SingleInputNode
{
public:
    enum
    {
        MaxBoneIndices = 64
    };
    MirrorNode() : m_NumBoneIndices(0) {}
    int Tick(float* pDeltaSeconds, IBlendedAnim** pOutput) override;

    unsigned char m_BoneIndices[MaxBoneIndices];
    unsigned int  m_NumBoneIndices;
};

// What the pose nodes ask of an owner that is a character (ground alignment, ground placement, hot
// bones). The character side installs it; without it no owner counts as a character.
struct CharacterLink
{
    int  (*pIsCharacter)(EntityHandle* pEntityHandle);
    void (*pToggleGroundAlignment)(EntityHandle* pEntityHandle, int enable);
    // The ground placement the character wants for a proposed world matrix.
    void (*pGetDesiredIKPlacement)(EntityHandle* pEntityHandle, const Matrix& proposed, Matrix* pPlacement);
    void (*pSetHotBoneInfo)(EntityHandle* pEntityHandle, int numIterations, int* pEnabledBoneIndices,
                            unsigned int numBoneIndices);
};
void                 SetCharacterLink(const CharacterLink* pLink);
const CharacterLink* GetCharacterLink();
int                  IsCharacter(EntityHandle* pEntityHandle);

// What the hot-bone node needs of a physics asset: the names of the first system's bodies and of the
// ragdoll's bodies. The physics side installs it; without it no name is found.
struct PhysicsBodyNames
{
    // 0 when the asset is unknown; the counts are set to the number of names the lists hold.
    int (*pGetBodyNames)(const char* pPhysicsAssetName, const char* const** ppSystemBodies, int* pNumSystemBodies,
                         const char* const** ppRagdollBodies, int* pNumRagdollBodies);
};
void SetPhysicsBodyNames(const PhysicsBodyNames* pNames);

// The weight of a node that blends in and out over frames of its input: rising from in-start to
// in-end, falling from out-start to out-end.
float BlendInOutWeight(float frame, float inStart, float inEnd, float outStart, float outEnd);

// Turns a head bone towards a world point, filtered, within a cone.
class LookAtIKNode : public SingleInputNode
{
public:
    LookAtIKNode();
    void Initialize(const InitializeDesc* pDesc) override;
    int  Tick(float* pDeltaSeconds, IBlendedAnim** pOutput) override;
    void ResetAnimation() override;
    int  SetVariable(const char* pName, const Vector* pValue) override;
    int  SetVariable(const char* pName, float value) override;
    int  GetVariable(const char* pName, Vector* pValue) override;
    int  GetVariable(const char* pName, float* pValue) override;
    using SingleInputNode::GetVariable;
    using SingleInputNode::SetVariable;

    const Matrix* m_pWorldMatrix;
    char          m_LookVariable[16];
    char          m_WeightVariable[16];
    char          m_BoneName[32];
    float         m_Weight;
    Vector        m_LookAt;
    Vector        m_LastLookAt;
    float         m_LookAtFilter;
    float         m_BlendInStartFrame, m_BlendInEndFrame, m_BlendOutStartFrame, m_BlendOutEndFrame;
    Vector        m_EyePositionLocalSpace;
    Vector        m_ForwardLocalSpace;
    Vector        m_LimitAxis;
    float         m_LimitAngle;
};

// Bends a bone chain so that its end reaches a world transform.
class ReachForIKNode : public SingleInputNode
{
public:
    ReachForIKNode();
    void Initialize(const InitializeDesc* pDesc) override;
    int  Tick(float* pDeltaSeconds, IBlendedAnim** pOutput) override;
    int  SetVariable(const char* pName, const Matrix* pValue) override;
    int  GetVariable(const char* pName, Matrix* pValue) override;
    using SingleInputNode::GetVariable;
    using SingleInputNode::SetVariable;

    const Matrix* m_pWorldMatrix;
    char          m_ReachVariable[16];
    char          m_StartBoneName[32];
    char          m_EndBoneName[32];
    Matrix        m_ReachFor;
    float         m_BlendInStartFrame, m_BlendInEndFrame, m_BlendOutStartFrame, m_BlendOutEndFrame;
};

// Switches the owning character's ground alignment at a frame, once a play.
class FootIKNode : public SingleInputNode
{
public:
    FootIKNode() : m_pEntityHandle(nullptr), m_Enable(0), m_Triggered(0), m_Frame(0.0f) {}
    void Initialize(const InitializeDesc* pDesc) override;
    int  Tick(float* pDeltaSeconds, IBlendedAnim** pOutput) override;
    void ResetAnimation() override;
    void ResetLoopCount() override;

    EntityHandle* m_pEntityHandle;
    int           m_Enable;
    int           m_Triggered;
    float         m_Frame;
};

// Slides the owner to a target world transform between two times of its input.
class MoveToNode : public SingleInputNode
{
public:
    MoveToNode();
    void Initialize(const InitializeDesc* pDesc) override;
    int  Tick(float* pDeltaSeconds, IBlendedAnim** pOutput) override;
    void ResetAnimation() override;
    void ResetLoopCount() override;
    int  SetVariable(const char* pName, const Matrix* pValue) override;
    int  GetVariable(const char* pName, Matrix* pValue) override;
    int  SetVariable(const char* pName, int value) override;
    int  GetVariable(const char* pName, int* pValue) override;
    using SingleInputNode::GetVariable;
    using SingleInputNode::SetVariable;

    EntityHandle* m_pEntityHandle;
    hkQsTransform m_DesiredTransform;
    float         m_InverseDelta;
    float         m_StartTime;
    float         m_EndTime;
    float         m_TargetEndTime;
    int           m_RenderMoveTo;
    int           m_MoveToCompleted;
    int           m_Disabled;
    char          m_VariableName[32];

private:
    void ComputeInverseDelta();
    void ComputeTargetEndTime();
};

// Settles a character onto the ground between two times, keeping its root motion level.
class BlendToGroundNode : public SingleInputNode
{
public:
    BlendToGroundNode()
        : m_pEntityHandle(nullptr), m_Done(0), m_InverseDelta(1.0f), m_StartTime(0.0f), m_EndTime(0.0f), m_EventParam(0),
          m_pEventCallback(nullptr)
    {
    }
    void Initialize(const InitializeDesc* pDesc) override;
    int  Tick(float* pDeltaSeconds, IBlendedAnim** pOutput) override;
    void ResetAnimation() override;
    void ResetLoopCount() override;

    EntityHandle* m_pEntityHandle;
    int           m_Done;
    float         m_InverseDelta;
    float         m_StartTime;
    float         m_EndTime;
    unsigned long m_EventParam;
    EventCallback m_pEventCallback;
};

// Carries a named blend weight and the owner's ragdoll; the pose passes through.
class RagdollBlendNode : public SingleInputNode
{
public:
    RagdollBlendNode() : m_Frame(0.0f), m_Weight(0.0f), m_pRagdoll(nullptr) { m_WeightVariable[0] = '\0'; }
    void Initialize(const InitializeDesc* pDesc) override;
    int  SetVariable(const char* pName, float value) override;
    int  GetVariable(const char* pName, float* pValue) override;
    using SingleInputNode::GetVariable;
    using SingleInputNode::SetVariable;

    char     m_WeightVariable[32];
    float    m_Frame;
    float    m_Weight;
    Ragdoll* m_pRagdoll;
};

// Moves the owner once a play, at a frame, by the heading its snap bone has reached.
class SnapMatrixNode : public SingleInputNode
{
public:
    SnapMatrixNode() : m_pEntityHandle(nullptr), m_Frame(0.0f), m_ApplyMatrix(0) {}
    void Initialize(const InitializeDesc* pDesc) override;
    int  Tick(float* pDeltaSeconds, IBlendedAnim** pOutput) override;
    void ResetAnimation() override;
    void ResetLoopCount() override;

    EntityHandle* m_pEntityHandle;
    float         m_Frame;
    int           m_ApplyMatrix;
};

// Hands a character the ragdoll bodies that follow the animation, once a play.
class HotBoneNode : public SingleInputNode
{
public:
    HotBoneNode()
        : m_pEntityHandle(nullptr), m_NumBoneIndices(0), m_Set(0), m_pSystemEnableBoneIndices(nullptr),
          m_pRagdollEnableBoneIndices(nullptr), m_NumIterations(0)
    {
        m_PhysicsAssetName[0] = '\0';
    }
    void Initialize(const InitializeDesc* pDesc) override;
    int  Tick(float* pDeltaSeconds, IBlendedAnim** pOutput) override;
    void ResetAnimation() override;
    void Uninitialize() override;

    EntityHandle* m_pEntityHandle;
    int           m_NumBoneIndices;
    int           m_Set;
    int*          m_pSystemEnableBoneIndices;
    int*          m_pRagdollEnableBoneIndices;
    int           m_NumIterations;
    char          m_PhysicsAssetName[64];
};

class Utility
{
public:
    // Writes the heading frame of the pose (a turn about world up) and takes it out of bone 0.
    static void ApplySnapMatrix(Matrix* pYTwist, IBlendedAnim* pOutput);
};
} // namespace AnimTreeNodes
