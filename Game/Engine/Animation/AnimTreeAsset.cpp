/*
 * Turns an animation tree document into one 16-byte-aligned block of linked nodes, the block that
 * playing trees take their copies from. Load empties the asset, reads the document and hands it to
 * Build, which walks the records twice: once to size the block, once to construct a node per
 * record. During construction links are record indices; CheckLinks must pass them before the
 * fix-up turns them into pointers. Actions, hot bone arrays and required asset handles lie outside
 * the block, so the builders register them through a shared context in lists on the asset. Free
 * releases everything, including what a refused Build left half done.
 */
#include "Engine/Animation/AnimTreeAsset.h"

#include "Engine/Animation/AnimTreeNodes.h"
#include "Engine/Core/Debug.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Data/XMLReader.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Script/Action.h"

#include <new>
#include <stdint.h>
#include <string.h>

const AssetTypeDefinition<AnimTreeAsset> AnimTreeAsset::Type(AssetTypeFromName("animtree"));

using namespace AnimTreeNodes;

namespace
{
const char   kTypePrefix[] = "VX.Data.AnimTreeData+";
// The terminating null is left out, so strncmp compares the prefix alone and the kind name starts
// right at this offset.
const size_t kTypePrefixLength = sizeof(kTypePrefix) - 1;

// What the builders share while one document is built. The lists are the asset's own, so whatever
// a builder adds is released by Free even when the tree is refused later.
struct BuildContext
{
    ContainerList<AssetHandle*>* pDependencies;
    ContainerList<Action*>*      pActions;
    ContainerList<int*>*         pHotBoneLists;
    // Stays null until an output record is built, and Build refuses the tree if it is still null
    // at the end. With several output records the last one becomes the root.
    OutputNode*                  pOutput;
    int                          valid; // cleared by a record the block cannot hold
};

// Rounds a size up to a multiple of 16 so that the node placed after it is aligned too: 40 becomes
// 48, 48 stays 48.
inline unsigned int Rounded(unsigned int size)
{
    return (size + 15u) & ~15u;
}

// Yields a record index packed into a Node pointer, not an address. It must not be dereferenced
// until FixUpChildren has run. The default is 0, so a link without a value names the first record.
inline Node* Link(IXMLReader* pReader, const char* pName)
{
    return Node::IndexLink(ObjectUtil::GetInt(pReader, pName, 0));
}

inline void Text(IXMLReader* pReader, const char* pName, char* pBuffer, int size)
{
    ObjectUtil::GetString(pReader, pName, pBuffer, size, "");
}

// Keeps the value in frames, as a float; compare Seconds, which divides by the frame rate.
inline float Frames(IXMLReader* pReader, const char* pName)
{
    return (float)ObjectUtil::GetInt(pReader, pName, 0);
}

// Move-to and blend-to-ground keep seconds; -1 means "none" and stays.
inline float Seconds(IXMLReader* pReader, const char* pName)
{
    // The test is made on the integer, before the division, so the "none" marker comes out as
    // exactly -1.0f and not as minus one frame's worth of seconds.
    int frame = ObjectUtil::GetInt(pReader, pName, 0);
    return frame == -1 ? -1.0f : (float)frame / FRAMES_PER_SECOND;
}

inline Vector ZeroVector()
{
    return Vector(0.0f, 0.0f, 0.0f, 0.0f);
}

// The four input slots of a switch or sequence: -1 slots dropped, the rest packed in slot order.
// Each used slot's weight goes with it.
void ReadSlots(IXMLReader* pReader, MultiInputNode* pNode, unsigned int* pWeights)
{
    // Example: inputs 3, -1, 5, -1 give two children, records 3 and 5, carrying the weights of
    // slots 0 and 2.
    int   inputs[MultiInputNode::MAX_CHILDREN];
    float weights[MultiInputNode::MAX_CHILDREN];
    ObjectUtil::GetIntArray(pReader, "InputFrom", inputs, MultiInputNode::MAX_CHILDREN, 0);
    // Without a weight array the local weights stay unset, which is why the loop tests the same
    // pointer before it reads them.
    if (pWeights != nullptr)
        ObjectUtil::GetFloatArray(pReader, "Weight", weights, MultiInputNode::MAX_CHILDREN, 0.0f);
    pNode->m_NumChildren = 0;
    for (int i = 0; i < MultiInputNode::MAX_CHILDREN; ++i)
    {
        if (inputs[i] == -1)
            continue;
        if (pWeights != nullptr)
        {
            // A draw has ten tickets an input at most: weights outside [0, 1] are held there.
            float w = weights[i] < 0.0f ? 0.0f : (weights[i] > 1.0f ? 1.0f : weights[i]);
            // A NaN fails both comparisons of the clamp and comes through unchanged. This negated
            // test catches it, because converting a NaN to an unsigned integer is undefined.
            if (!(w >= 0.0f))
                w = 0.0f;
            // The conversion truncates: 1.0 gives 10 tickets, 0.25 gives 2, and a weight below 0.1
            // gives none.
            pWeights[pNode->m_NumChildren] = (unsigned int)(w * 10.0f);
        }
        // The count goes up only here, after the weight is stored, so a child and its weight share
        // one index.
        pNode->m_pChild[pNode->m_NumChildren++] = Node::IndexLink(inputs[i]);
    }
}

// Constructs a node in place at p and fills it from the reader's current tag. p must be 16-byte
// aligned with room for the size the kind table gives. A builder reports a bad record by clearing
// the context's valid flag and still returns its node, so the record table has no holes.
typedef Node* (*BuildFunction)(void* p, IXMLReader* pReader, BuildContext* pContext);

Node* BuildAnim(void* p, IXMLReader* pReader, BuildContext* pContext)
{
    AnimNode* pNode = new (p) AnimNode;
    pNode->m_pAnimHandle = ObjectUtil::GetAssetHandle(pReader, "Animation", 1);
    pNode->m_LoopCount = ObjectUtil::GetInt(pReader, "LoopCount", 0);
    // A null handle is kept out of the list because HasAllDependencies dereferences its entries
    // without a test.
    if (pNode->m_pAnimHandle != nullptr)
        pContext->pDependencies->Add(pNode->m_pAnimHandle);
    return pNode;
}

Node* BuildSingleBlend(void* p, IXMLReader* pReader, BuildContext*)
{
    SingleBlendNode* pNode = new (p) SingleBlendNode;
    Text(pReader, "VariableName", pNode->m_VariableName, sizeof(pNode->m_VariableName));
    pNode->m_pChildA = Link(pReader, "InputFromA");
    pNode->m_pChildB = Link(pReader, "InputFromB");
    pNode->m_Weight = ObjectUtil::GetFloat(pReader, "Weight", 0.0f);
    return pNode;
}

Node* BuildSpeedModifier(void* p, IXMLReader* pReader, BuildContext*)
{
    SpeedModifierNode* pNode = new (p) SpeedModifierNode;
    Text(pReader, "VariableName", pNode->m_VariableName, sizeof(pNode->m_VariableName));
    pNode->m_pChild = Link(pReader, "InputFrom");
    pNode->m_Speed = ObjectUtil::GetFloat(pReader, "Speed", 0.0f);
    return pNode;
}

Node* BuildTerminate(void* p, IXMLReader* pReader, BuildContext*)
{
    TerminateNode* pNode = new (p) TerminateNode;
    Text(pReader, "Variable", pNode->m_Variable, sizeof(pNode->m_Variable));
    pNode->m_pChild = Link(pReader, "InputFrom");
    // The record's value seeds both the current flag and the default. GetBOOL's result is reduced
    // to exactly 0 or 1.
    pNode->m_Terminate = pNode->m_DefaultValue = ObjectUtil::GetBOOL(pReader, "Terminate", 0) ? 1 : 0;
    return pNode;
}

Node* BuildLookAtIK(void* p, IXMLReader* pReader, BuildContext*)
{
    LookAtIKNode* pNode = new (p) LookAtIKNode;
    Text(pReader, "LookVariable", pNode->m_LookVariable, sizeof(pNode->m_LookVariable));
    Text(pReader, "WeightVariable", pNode->m_WeightVariable, sizeof(pNode->m_WeightVariable));
    Text(pReader, "BoneName", pNode->m_BoneName, sizeof(pNode->m_BoneName));
    pNode->m_pChild = Link(pReader, "InputFrom");
    pNode->m_Weight = ObjectUtil::GetFloat(pReader, "Weight", 0.0f);
    pNode->m_LookAt = ObjectUtil::GetVector(pReader, "Look", ZeroVector());
    pNode->m_LookAtFilter = ObjectUtil::GetFloat(pReader, "LookAtFilter", 0.0f);
    pNode->m_BlendInStartFrame = Frames(pReader, "BlendInStartFrame");
    pNode->m_BlendInEndFrame = Frames(pReader, "BlendInEndFrame");
    pNode->m_BlendOutStartFrame = Frames(pReader, "BlendOutStartFrame");
    pNode->m_BlendOutEndFrame = Frames(pReader, "BlendOutEndFrame");
    // The setup values sit in a nested object and the reader has one current tag, so the record's
    // tag is kept to come back to.
    void* hRecord = pReader->GetCurrentTag();
    // When the record has no setup object, the eye, forward and limit fields are left as the
    // constructor made them.
    void* hSetup = ObjectUtil::GetObjectTag(pReader, "IKSetup", "VX.Data.AnimTreeData+LookAtIKNodeData+IkSetup", 0);
    if (hSetup != nullptr)
    {
        pReader->SetCurrentTag(hSetup);
        pNode->m_EyePositionLocalSpace = ObjectUtil::GetVector(pReader, "EyePositionLS", ZeroVector());
        pNode->m_ForwardLocalSpace = ObjectUtil::GetVector(pReader, "ForwardLS", ZeroVector());
        pNode->m_LimitAxis = ObjectUtil::GetVector(pReader, "LimitAxis", ZeroVector());
        pNode->m_LimitAngle = ObjectUtil::GetFloat(pReader, "LimitAngle", 0.0f);
        pReader->SetCurrentTag(hRecord);
    }
    return pNode;
}

Node* BuildMirror(void* p, IXMLReader* pReader, BuildContext*)
{
    MirrorNode*  pNode = new (p) MirrorNode;
    unsigned int count = ObjectUtil::GetNumInts(pReader, "MirroredBoneList");
    VX_ASSERT(count <= MirrorNode::MaxBoneIndices, "Mirror Node supports a maximum of %d bone indices",
              (int)MirrorNode::MaxBoneIndices);
    // The count is cut to the capacity of both the local array and the node's array, so a longer
    // bone list loses its tail and the tree still loads.
    if (count > MirrorNode::MaxBoneIndices)
        count = MirrorNode::MaxBoneIndices;
    int indices[MirrorNode::MaxBoneIndices] = {};
    if (count > 0)
        ObjectUtil::GetIntArray(pReader, "MirroredBoneList", indices, count, 0);
    // A bone index is stored in one byte, so the document's values have to lie in 0 to 255.
    for (unsigned int i = 0; i < count; ++i)
        pNode->m_BoneIndices[i] = (unsigned char)indices[i];
    pNode->m_NumBoneIndices = count;
    pNode->m_pChild = Link(pReader, "InputFrom");
    return pNode;
}

Node* BuildReachForIK(void* p, IXMLReader* pReader, BuildContext*)
{
    ReachForIKNode* pNode = new (p) ReachForIKNode;
    Text(pReader, "ReachVariable", pNode->m_ReachVariable, sizeof(pNode->m_ReachVariable));
    Text(pReader, "StartBoneName", pNode->m_StartBoneName, sizeof(pNode->m_StartBoneName));
    Text(pReader, "EndBoneName", pNode->m_EndBoneName, sizeof(pNode->m_EndBoneName));
    Vector reach = ObjectUtil::GetVector(pReader, "Reach", ZeroVector());
    // The document gives a position but the node holds a matrix, so the position becomes the
    // translation of an otherwise identity matrix.
    pNode->m_ReachFor.SetIdentity();
    pNode->m_ReachFor.SetTranslation(reach);
    pNode->m_BlendInStartFrame = Frames(pReader, "BlendInStartFrame");
    pNode->m_BlendInEndFrame = Frames(pReader, "BlendInEndFrame");
    pNode->m_BlendOutStartFrame = Frames(pReader, "BlendOutStartFrame");
    pNode->m_BlendOutEndFrame = Frames(pReader, "BlendOutEndFrame");
    pNode->m_pChild = Link(pReader, "InputFrom");
    return pNode;
}

Node* BuildMotionExtraction(void* p, IXMLReader* pReader, BuildContext*)
{
    MotionExtractionNode* pNode = new (p) MotionExtractionNode;
    pNode->m_pChild = Link(pReader, "InputFrom");
    return pNode;
}

// Both operands get a name and a literal value, and the expression is kept as text; nothing here
// checks or parses it.
Node* BuildConditional(void* p, IXMLReader* pReader, BuildContext*)
{
    ConditionalNode* pNode = new (p) ConditionalNode;
    Text(pReader, "VariableOneName", pNode->m_VariableOneName, sizeof(pNode->m_VariableOneName));
    Text(pReader, "VariableTwoName", pNode->m_VariableTwoName, sizeof(pNode->m_VariableTwoName));
    Text(pReader, "ConditionalExpression", pNode->m_ConditionalExpression, sizeof(pNode->m_ConditionalExpression));
    pNode->m_VariableOne = ObjectUtil::GetFloat(pReader, "VariableOne", 0.0f);
    pNode->m_VariableTwo = ObjectUtil::GetFloat(pReader, "VariableTwo", 0.0f);
    pNode->m_pChildA = Link(pReader, "InputFromA");
    pNode->m_pChildB = Link(pReader, "InputFromB");
    return pNode;
}

Node* BuildTrim(void* p, IXMLReader* pReader, BuildContext*)
{
    TrimNode* pNode = new (p) TrimNode;
    pNode->m_StartFrame = ObjectUtil::GetInt(pReader, "StartFrame", 0);
    pNode->m_EndFrame = ObjectUtil::GetInt(pReader, "EndFrame", 0);
    pNode->m_pChild = Link(pReader, "InputFrom");
    return pNode;
}

Node* BuildEvent(void* p, IXMLReader* pReader, BuildContext*)
{
    EventNode* pNode = new (p) EventNode;
    pNode->m_EventFrame = Frames(pReader, "EventFrame");
    // The second copy starts out equal to the frame read from the document.
    pNode->m_EventFrameCheck = pNode->m_EventFrame;
    pNode->m_pChild = Link(pReader, "InputFrom");
    Text(pReader, "EventName", pNode->m_EventName, sizeof(pNode->m_EventName));
    return pNode;
}

Node* BuildFootIK(void* p, IXMLReader* pReader, BuildContext*)
{
    FootIKNode* pNode = new (p) FootIKNode;
    pNode->m_pChild = Link(pReader, "InputFrom");
    pNode->m_Enable = ObjectUtil::GetBOOL(pReader, "Enable", 0) ? 1 : 0;
    pNode->m_Frame = Frames(pReader, "Frame");
    return pNode;
}

Node* BuildMoveTo(void* p, IXMLReader* pReader, BuildContext*)
{
    MoveToNode* pNode = new (p) MoveToNode;
    pNode->m_StartTime = Seconds(pReader, "StartFrame");
    pNode->m_EndTime = Seconds(pReader, "EndFrame");
    pNode->m_pChild = Link(pReader, "InputFrom");
    Text(pReader, "VariableName", pNode->m_VariableName, sizeof(pNode->m_VariableName));
    return pNode;
}

Node* BuildBlendToGround(void* p, IXMLReader* pReader, BuildContext*)
{
    BlendToGroundNode* pNode = new (p) BlendToGroundNode;
    pNode->m_StartTime = Seconds(pReader, "StartFrame");
    pNode->m_EndTime = Seconds(pReader, "EndFrame");
    pNode->m_pChild = Link(pReader, "InputFrom");
    return pNode;
}

Node* BuildSwitch(void* p, IXMLReader* pReader, BuildContext* pContext)
{
    SwitchNode* pNode = new (p) SwitchNode;
    // The weights are compacted together with the inputs, so m_Weight[i] belongs to m_pChild[i]
    // and not to document slot i.
    ReadSlots(pReader, pNode, pNode->m_Weight);
    pNode->m_Default = ObjectUtil::GetInt(pReader, "Default", 0);
    Text(pReader, "QueryVariable", pNode->m_QueryVariable, sizeof(pNode->m_QueryVariable));
    // A switch with no used slot has nothing to choose from, so it makes Build refuse the whole
    // tree.
    if (pNode->m_NumChildren == 0)
        pContext->valid = 0;
    return pNode;
}

Node* BuildSequence(void* p, IXMLReader* pReader, BuildContext* pContext)
{
    SequenceNode* pNode = new (p) SequenceNode;
    ReadSlots(pReader, pNode, nullptr);
    // Counts the packed inputs, not the document's slots. With slots 4, -1, 7, -1 there are two
    // inputs, so 0 and 1 are accepted and 2 refuses the tree. Being unsigned, the value needs no
    // test for less than zero.
    pNode->m_StartInput = ObjectUtil::GetUInt(pReader, "StartInput", 0);
    pNode->m_LoopCount = ObjectUtil::GetInt(pReader, "LoopCount", 0);
    pNode->m_Randomize = ObjectUtil::GetBOOL(pReader, "Randomize", 0) ? 1 : 0;
    pNode->m_BlendTime = ObjectUtil::GetFloat(pReader, "BlendTime", 0.0f);
    // The start input must be one of the used inputs.
    if (pNode->m_NumChildren == 0 || pNode->m_StartInput >= pNode->m_NumChildren)
        pContext->valid = 0;
    return pNode;
}

Node* BuildRagdollBlend(void* p, IXMLReader* pReader, BuildContext*)
{
    RagdollBlendNode* pNode = new (p) RagdollBlendNode;
    Text(pReader, "WeightVariable", pNode->m_WeightVariable, sizeof(pNode->m_WeightVariable));
    pNode->m_Weight = ObjectUtil::GetFloat(pReader, "Weight", 0.0f);
    pNode->m_Frame = Frames(pReader, "Frame");
    pNode->m_pChild = Link(pReader, "InputFrom");
    return pNode;
}

Node* BuildSnapMatrix(void* p, IXMLReader* pReader, BuildContext*)
{
    SnapMatrixNode* pNode = new (p) SnapMatrixNode;
    pNode->m_Frame = Frames(pReader, "Frame");
    pNode->m_pChild = Link(pReader, "InputFrom");
    return pNode;
}

Node* BuildTimeScale(void* p, IXMLReader* pReader, BuildContext*)
{
    TimeScaleNode* pNode = new (p) TimeScaleNode;
    pNode->m_pChild = Link(pReader, "InputFrom");
    // Not a dependency: the tree plays without its time-scale curve.
    pNode->m_pAnimHandle = ObjectUtil::GetAssetHandle(pReader, "Animation", 1);
    pNode->m_Frame = Frames(pReader, "StartFrame");
    return pNode;
}

Node* BuildAction(void* p, IXMLReader* pReader, BuildContext* pContext)
{
    ActionNode* pNode = new (p) ActionNode;
    pNode->m_pChild = Link(pReader, "InputFrom");
    // A temporary list. The Action objects outlive it because their pointers are handed to the
    // asset's list below.
    ContainerList<Action*> actions(8, 8, 2147483647);
    ObjectUtil::GetActionList(pReader, "Actions", &actions);
    int count = actions.GetSize();
    VX_ASSERT(count <= ActionNode::MAX_ACTIONS, "Too many actions were added to an ActionNode in the animtree, %d is the limit",
              (int)ActionNode::MAX_ACTIONS);
    pNode->m_NumActions = (unsigned int)(count < ActionNode::MAX_ACTIONS ? count : ActionNode::MAX_ACTIONS);
    // Runs over all the actions, not just those the node can hold. Those past the limit never
    // reach the node, but they must still enter the asset's list, or Free would not delete them.
    // The node's own pointers are borrowed.
    for (int i = 0; i < count; ++i)
    {
        if (i < ActionNode::MAX_ACTIONS)
            pNode->m_pActions[i] = actions[i];
        pContext->pActions->Add(actions[i]);
    }
    pNode->m_Frame = Frames(pReader, "Frame");
    return pNode;
}

Node* BuildBoolValue(void* p, IXMLReader* pReader, BuildContext*)
{
    BoolValueNode* pNode = new (p) BoolValueNode;
    Text(pReader, "ValueName", pNode->m_ValueName, sizeof(pNode->m_ValueName));
    pNode->m_Value = ObjectUtil::GetBOOL(pReader, "Value", 0) ? 1 : 0;
    pNode->m_pChild = Link(pReader, "InputFrom");
    return pNode;
}

Node* BuildFloatValue(void* p, IXMLReader* pReader, BuildContext*)
{
    FloatValueNode* pNode = new (p) FloatValueNode;
    Text(pReader, "ValueName", pNode->m_ValueName, sizeof(pNode->m_ValueName));
    pNode->m_Value = ObjectUtil::GetFloat(pReader, "Value", 0.0f);
    pNode->m_pChild = Link(pReader, "InputFrom");
    return pNode;
}

Node* BuildIntValue(void* p, IXMLReader* pReader, BuildContext*)
{
    IntValueNode* pNode = new (p) IntValueNode;
    Text(pReader, "ValueName", pNode->m_ValueName, sizeof(pNode->m_ValueName));
    pNode->m_Value = ObjectUtil::GetInt(pReader, "Value", 0);
    pNode->m_pChild = Link(pReader, "InputFrom");
    return pNode;
}

Node* BuildStringValue(void* p, IXMLReader* pReader, BuildContext*)
{
    StringValueNode* pNode = new (p) StringValueNode;
    Text(pReader, "ValueName", pNode->m_ValueName, sizeof(pNode->m_ValueName));
    Text(pReader, "Value", pNode->m_Value, sizeof(pNode->m_Value));
    pNode->m_pChild = Link(pReader, "InputFrom");
    return pNode;
}

Node* BuildHotBone(void* p, IXMLReader* pReader, BuildContext* pContext)
{
    HotBoneNode* pNode = new (p) HotBoneNode;
    pNode->m_pChild = Link(pReader, "InputFrom");
    unsigned int count = ObjectUtil::GetNumInts(pReader, "EnabledHotBones");
    pNode->m_NumBoneIndices = (int)count;
    VXSetMemoryInfo(__FILE__, __LINE__);
    // At least one element is allocated, so the pointer is valid for an empty list too. The
    // trailing parentheses zero the array; the ragdoll array below keeps those zeros here, since
    // the document fills the system array alone.
    pNode->m_pSystemEnableBoneIndices = new int[count > 0 ? count : 1]();
    VXSetMemoryInfo(__FILE__, __LINE__);
    pNode->m_pRagdollEnableBoneIndices = new int[count > 0 ? count : 1]();
    // The asset owns both arrays, not the node: the block is released as raw memory and no node
    // destructor runs, so Free can find them only through this list.
    pContext->pHotBoneLists->Add(pNode->m_pSystemEnableBoneIndices);
    pContext->pHotBoneLists->Add(pNode->m_pRagdollEnableBoneIndices);
    if (count > 0)
        ObjectUtil::GetIntArray(pReader, "EnabledHotBones", pNode->m_pSystemEnableBoneIndices, count, 0);
    Text(pReader, "PhysicsName", pNode->m_PhysicsAssetName, sizeof(pNode->m_PhysicsAssetName));
    pNode->m_NumIterations = ObjectUtil::GetInt(pReader, "NumIterations", 0);
    return pNode;
}

Node* BuildOutput(void* p, IXMLReader* pReader, BuildContext* pContext)
{
    OutputNode* pNode = new (p) OutputNode;
    pNode->m_pChild = Link(pReader, "InputFrom");
    // The root is noted here because the output record may stand anywhere in the document.
    pContext->pOutput = pNode;
    return pNode;
}

// Ties a record's type name, without the common prefix, to the bytes its node needs and the
// function that constructs it.
struct NodeKind
{
    const char*   pName;
    unsigned int  size;
    BuildFunction build;
};

// Order does not matter, as rows are found by name. The size must be that of the class the row's
// builder constructs: Build reserves space from it before the builder runs, and a smaller one
// would let nodes overlap. A new node type needs a builder and a row here.
const NodeKind kKinds[] = {
    {"AnimNodeData", sizeof(AnimNode), BuildAnim},
    {"SingleBlendNodeData", sizeof(SingleBlendNode), BuildSingleBlend},
    {"SpeedModifierNodeData", sizeof(SpeedModifierNode), BuildSpeedModifier},
    {"TerminateNodeData", sizeof(TerminateNode), BuildTerminate},
    {"LookAtIKNodeData", sizeof(LookAtIKNode), BuildLookAtIK},
    {"MirrorNodeData", sizeof(MirrorNode), BuildMirror},
    {"ReachForIKNodeData", sizeof(ReachForIKNode), BuildReachForIK},
    {"MotionExtractionNodeData", sizeof(MotionExtractionNode), BuildMotionExtraction},
    {"ConditionalNodeData", sizeof(ConditionalNode), BuildConditional},
    {"TrimNodeData", sizeof(TrimNode), BuildTrim},
    {"EventNodeData", sizeof(EventNode), BuildEvent},
    {"FootIKNodeData", sizeof(FootIKNode), BuildFootIK},
    {"MoveToNodeData", sizeof(MoveToNode), BuildMoveTo},
    {"BlendToGroundNodeData", sizeof(BlendToGroundNode), BuildBlendToGround},
    {"SwitchNodeData", sizeof(SwitchNode), BuildSwitch},
    {"SequenceNodeData", sizeof(SequenceNode), BuildSequence},
    {"RagdollBlendNodeData", sizeof(RagdollBlendNode), BuildRagdollBlend},
    {"SnapMatrixNodeData", sizeof(SnapMatrixNode), BuildSnapMatrix},
    {"TimeScaleNodeData", sizeof(TimeScaleNode), BuildTimeScale},
    {"ActionNodeData", sizeof(ActionNode), BuildAction},
    {"BoolValueNodeData", sizeof(BoolValueNode), BuildBoolValue},
    {"FloatValueNodeData", sizeof(FloatValueNode), BuildFloatValue},
    {"IntValueNodeData", sizeof(IntValueNode), BuildIntValue},
    {"StringValueNodeData", sizeof(StringValueNode), BuildStringValue},
    {"HotBoneNodeData", sizeof(HotBoneNode), BuildHotBone},
    {"OutputNodeData", sizeof(OutputNode), BuildOutput},
};

// Matches the whole name, case included: "VX.Data.AnimTreeData+TrimNodeData" finds the
// TrimNodeData row. A null type, another prefix or an unlisted kind gives null, which makes Build
// refuse the document.
const NodeKind* FindKind(const char* pType)
{
    if (pType == nullptr || strncmp(pType, kTypePrefix, kTypePrefixLength) != 0)
        return nullptr;
    for (const NodeKind& kind : kKinds)
        if (strcmp(pType + kTypePrefixLength, kind.pName) == 0)
            return &kind;
    return nullptr;
}
} // namespace

// The null pointers and empty lists are a state Free accepts, so Load can begin with Free even on
// an asset that was never loaded.
AnimTreeAsset::AnimTreeAsset()
    : m_pNodeBlock(nullptr), m_pAllocation(nullptr), m_BlockSize(0), m_pParentNode(nullptr),
      m_DependencyList(8, 8, 2147483647), m_ActionList(8, 8, 2147483647), m_HotBoneLists(4, 4, 2147483647)
{
}

AnimTreeAsset::~AnimTreeAsset()
{
    Free();
}

// The root's distance in bytes from the start of the block, which holds equally in a copy of the
// block. 0 is ambiguous: it means either no tree or an output record that comes first, so test the
// parent node to tell them apart.
unsigned int AnimTreeAsset::GetParentNodeOffset() const
{
    return m_pParentNode != nullptr ? (unsigned int)(reinterpret_cast<unsigned char*>(m_pParentNode) - m_pNodeBlock) : 0;
}

// Asks each listed asset about its own dependencies in turn, and stops at the first that is absent
// or incomplete. An empty list counts as complete, so 1 does not show that a tree is loaded.
int AnimTreeAsset::HasAllDependencies()
{
    for (int i = 0; i < m_DependencyList.GetSize(); ++i)
    {
        AssetHandle* pHandle = m_DependencyList[i];
        Asset*       pAsset = pHandle->GetAssetPointer();
        if (pAsset == nullptr || !pAsset->HasAllDependencies())
            return 0;
    }
    return 1;
}

int AnimTreeAsset::Load(IInputStream* pInputStream)
{
    // The old tree goes before the new document is read, so a failed load leaves the asset empty
    // and not on its former contents.
    Free();
    XMLReader reader;
    int       isRead;
    {
        // The inner braces end this scope once the document is read, so the allocations made by
        // Build fall outside it.
        AllocationScope scope("Overflow");
        isRead = reader.LoadFromBXML(pInputStream);
    }
    // GetName may return null, and the name is printed with %s.
    const char* pName = GetName() != nullptr ? GetName() : "";
    if (!isRead)
    {
        StatusPrintf(SU_Engine, SI_Warning, "AnimTreeAsset::Load - %s is not an anim tree document\n", pName);
        return 0;
    }
    if (!Build(&reader))
    {
        StatusPrintf(SU_Engine, SI_Warning, "AnimTreeAsset::Load - %s: the tree is refused\n", pName);
        // Build returns at the point of refusal without cleaning up, so the block, actions and
        // arrays it had already made are released here.
        Free();
        return 0;
    }
    return 1;
}

// Expects an empty asset, as Load's call to Free leaves it, because it overwrites the block
// pointers and appends to the lists. Returns 0 on refusal and leaves the cleanup to the caller.
int AnimTreeAsset::Build(IXMLReader* pReader)
{
    void* hRoot = pReader->GetRootTag();
    pReader->SetCurrentTag(hRoot);

    // Sizing pass: every record's kind, the output record's motion extraction.
    void*           elements[MAX_NODES + 1];
    // Filled in step with the elements array. An unknown kind is stored as null, but the tree is
    // refused before the building pass would use it.
    const NodeKind* kinds[MAX_NODES + 1];
    int             numNodes = 0;
    int             extractMotion = 0;
    int             known = 1;
    unsigned int    blockSize = 0;
    ObjectUtil::ForEachElement(pReader, "NodeDatas", [&](void* hElement) {
        // The arrays have one slot more than the limit. Once that is filled, numNodes already
        // exceeds MAX_NODES, so the walk can stop early: the tree will be refused whatever
        // follows.
        if (numNodes == MAX_NODES + 1)
        {
            ++numNodes;
            return false;
        }
        const char*     pType = ObjectUtil::GetObjectType(pReader);
        const NodeKind* pKind = FindKind(pType);
        VX_ASSERT(pKind != nullptr, "undefined node type %s", pType != nullptr ? pType : "");
        // The walk goes on after an unknown kind, so one load reports all the unknown types among
        // the records it visits.
        if (pKind == nullptr)
            known = 0;
        else
        {
            blockSize += Rounded(pKind->size);
            if (pKind->build == BuildOutput)
                extractMotion = ObjectUtil::GetInt(pReader, "ExtractMotion", 0);
        }
        elements[numNodes] = hElement;
        kinds[numNodes] = pKind;
        ++numNodes;
        return true;
    });
    pReader->SetCurrentTag(hRoot);
    VX_ASSERT(numNodes < 50, "Animtree node count is greater than 50 and code array size must be increased");
    // An empty document is refused as well; past this point there is at least one record and each
    // has a kind.
    if (numNodes > MAX_NODES || !known || numNodes == 0)
        return 0;
    // Room for one node that no record describes. Its size needs no rounding because it is the
    // last in the block, and it starts aligned because all the sizes before it were rounded.
    if (extractMotion != 0)
        blockSize += sizeof(MotionExtractionNode);

    // Rounding the address up moves it by at most 15 bytes, which the 16 extra bytes cover. An
    // allocation at 0x1008 puts the block at 0x1010. The original pointer is kept because that is
    // the one VXfree must get.
    m_pAllocation = VXmalloc(blockSize + 16, __FILE__, __LINE__);
    if (m_pAllocation == nullptr)
        return 0;
    m_pNodeBlock = reinterpret_cast<unsigned char*>(((uintptr_t)m_pAllocation + 15) & ~(uintptr_t)15);
    // Done before any node is constructed; afterwards it would wipe them. It also zeroes the gaps
    // that rounding leaves between nodes.
    memset(m_pNodeBlock, 0, blockSize);
    m_BlockSize = blockSize;
    VX_ASSERT((((uintptr_t)m_pNodeBlock) % 16) == 0, "Animtree node block must be allocated on a 16 byte boundary");

    // Building pass.
    Node*        nodeTable[MAX_NODES + 1] = {};
    // The valid flag starts at 1 and builders only ever clear it, so one bad record is enough to
    // refuse the tree after the loop.
    BuildContext context = {&m_DependencyList, &m_ActionList, &m_HotBoneLists, nullptr, 1};
    unsigned int offset = 0;
    for (int i = 0; i < numNodes; ++i)
    {
        // Builders read from the current tag, so it has to be moved to the record before each
        // call.
        pReader->SetCurrentTag(elements[i]);
        unsigned char* p = m_pNodeBlock + offset;
        VX_ASSERT((((uintptr_t)p) % 16) == 0, "Animtree node must be allocated on a 16 byte boundary");
        nodeTable[i] = kinds[i]->build(p, pReader, &context);
        // Must advance by the same rounded sizes the first pass added up. Sizes 40, 64 and 20 give
        // offsets 0, 48 and 112 and end at 144, which is where an extraction node would go.
        offset += Rounded(kinds[i]->size);
    }
    pReader->SetCurrentTag(hRoot);
    // CheckLinks reads the links as indices, so it has to run before the fix-up, which also uses
    // them to index the node table unchecked.
    if (!context.valid || context.pOutput == nullptr || !CheckLinks(nodeTable, numNodes))
        return 0;

    // Fix-up: indices become the nodes of this block.
    for (int i = 0; i < numNodes; ++i)
        nodeTable[i]->FixUpChildren(nodeTable);
    // Set only when the links are real pointers. A null root is what the accessors take to mean
    // that no tree is loaded.
    m_pParentNode = context.pOutput;

    if (extractMotion != 0)
    {
        // Spliced in directly under the root: output to X becomes output to extraction to X. This
        // comes after the fix-up because the node is not in the record table and its link is
        // copied as a finished pointer.
        MotionExtractionNode* pExtract = new (m_pNodeBlock + offset) MotionExtractionNode;
        pExtract->m_pChild = m_pParentNode->m_pChild;
        m_pParentNode->m_pChild = pExtract;
    }
    return 1;
}

// Every link must name a record, no record may be the input of two nodes (each node rebases and
// initialises its inputs, so a shared one would be moved twice), and following links must never
// come back to a node: the tree is walked recursively by every operation.
int AnimTreeAsset::CheckLinks(Node** pNodeTable, int numNodes)
{
    // A record is refused at its second parent, so a count never passes 2 and a byte is enough.
    // Having no parent is allowed, for the root and for unused records alike.
    unsigned char numParents[MAX_NODES + 1] = {};
    for (int i = 0; i < numNodes; ++i)
        for (int k = 0; k < pNodeTable[i]->GetNumLinks(); ++k)
        {
            // The range test comes before the index is used on numParents, and it also lets the
            // second half of this function index state without testing again.
            int index = Node::LinkIndex(*pNodeTable[i]->GetLink(k));
            if (index < 0 || index >= numNodes)
            {
                StatusPrintf(SU_Engine, SI_Warning, "AnimTreeAsset - %s: record %d links to %d, which is no record\n",
                             GetName() != nullptr ? GetName() : "", i, index);
                return 0;
            }
            if (++numParents[index] > 1)
            {
                StatusPrintf(SU_Engine, SI_Warning, "AnimTreeAsset - %s: record %d is the input of two nodes\n",
                             GetName() != nullptr ? GetName() : "", index);
                return 0;
            }
        }
    // Depth-first colouring: 1 on the current path, 2 finished.
    unsigned char state[MAX_NODES + 1] = {};
    int           stack[MAX_NODES + 1];
    int           nextLink[MAX_NODES + 1];
    for (int start = 0; start < numNodes; ++start)
    {
        if (state[start] != 0)
            continue;
        // The path is kept in arrays instead of by recursion. A record is pushed only while its
        // state is 0, so it is pushed at most once and the depth stays below numNodes.
        int depth = 0;
        stack[0] = start;
        nextLink[0] = 0;
        state[start] = 1;
        while (depth >= 0)
        {
            Node* pNode = pNodeTable[stack[depth]];
            if (nextLink[depth] < pNode->GetNumLinks())
            {
                // The position is advanced before descending, so when the child is finished this
                // node resumes at its next link.
                int child = Node::LinkIndex(*pNode->GetLink(nextLink[depth]++));
                if (state[child] == 1)
                {
                    StatusPrintf(SU_Engine, SI_Warning, "AnimTreeAsset - %s: record %d links back into its own inputs\n",
                                 GetName() != nullptr ? GetName() : "", child);
                    return 0;
                }
                // A child in state 2 was finished from an earlier start and is passed over. If
                // record 0 was walked first and record 1 links to it, the walk from 1 does not
                // enter 0 again.
                if (state[child] == 0)
                {
                    state[child] = 1;
                    ++depth;
                    stack[depth] = child;
                    nextLink[depth] = 0;
                }
            }
            else
            {
                // All links are done. Popping the start record takes depth to -1, which ends the
                // loop.
                state[stack[depth]] = 2;
                --depth;
            }
        }
    }
    return 1;
}

void AnimTreeAsset::Unload()
{
    Free();
}

// Works on an empty, half-built or complete asset and can be repeated, since it ends with null
// pointers and cleared lists. No node destructor runs, so anything a node type allocates must be
// registered in one of these lists.
void AnimTreeAsset::Free()
{
    if (m_pAllocation != nullptr)
        VXfree(m_pAllocation);
    m_pAllocation = nullptr;
    m_pNodeBlock = nullptr;
    m_BlockSize = 0;
    m_pParentNode = nullptr;
    for (int i = m_ActionList.GetSize() - 1; i >= 0; --i)
        delete m_ActionList[i];
    m_ActionList.Clear();
    for (int i = m_HotBoneLists.GetSize() - 1; i >= 0; --i)
        delete[] m_HotBoneLists[i];
    m_HotBoneLists.Clear();
    // The handles are only dropped from the list, not deleted, unlike the actions and the bone
    // arrays.
    m_DependencyList.Clear();
}

// The root searches the asset's own nodes, so this does not see values set in a playing tree's
// private copy. With no tree loaded it returns 0 and leaves *pValue untouched; the float and
// string overloads do the same.
int AnimTreeAsset::GetVariable(const char* pName, int* pValue)
{
    VX_ASSERT(m_pParentNode != NULL, "Anim Tree Asset is not Initialized: %s", pName);
    return m_pParentNode != nullptr ? m_pParentNode->GetVariable(pName, pValue) : 0;
}

int AnimTreeAsset::GetVariable(const char* pName, float* pValue)
{
    VX_ASSERT(m_pParentNode != NULL, "Anim Tree Asset is not Initialized: %s", pName);
    return m_pParentNode != nullptr ? m_pParentNode->GetVariable(pName, pValue) : 0;
}

int AnimTreeAsset::GetVariable(const char* pName, char** pValue)
{
    VX_ASSERT(m_pParentNode != NULL, "Anim Tree Asset is not Initialized: %s", pName);
    return m_pParentNode != nullptr ? m_pParentNode->GetVariable(pName, pValue) : 0;
}
