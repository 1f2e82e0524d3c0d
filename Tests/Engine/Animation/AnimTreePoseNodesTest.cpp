// The pose nodes: look-at and reach inverse kinematics, placement of the owner (move-to, snap), the
// character's foot and hot-bone hand-overs and the ragdoll weight.
#include "Engine/Animation/HavokBlendedAnim.h"
#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Math/VXMath.h"
#include "Host/Havok/Animation/hkQsTransformOps.h"
#include "Host/Havok/Animation/hkaPose.h"

#include "Tests/Engine/Animation/AnimTreeTestSupport.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"

#include <math.h>

using namespace treetest;
using namespace AnimTreeNodes;

namespace
{
// An owner that keeps a proposed world matrix and counts its updates.
class Owner : public Entity
{
public:
    // Starting from identity puts the owner at the origin, so a translation read back later is one
    // that a node wrote.
    Owner() { m_Proposed.SetIdentity(); }
    unsigned int  GetEntityType() override { return 0; }
    int           IsTypeOf(unsigned int) override { return 0; }
    // Hands out the stored matrix itself, so a node that blends from the owner's current placement
    // reads what the previous tick left there.
    const Matrix* GetProposedWorldMatrix() override { return &m_Proposed; }
    void          SetProposedWorldMatrix(const Matrix* pMatrix) override { m_Proposed = *pMatrix; }
    void          Update() override { ++m_Updates; }

    Matrix m_Proposed;
    int    m_Updates = 0;
};

// The character side as the nodes see it: the owner above counts as a character when asked to.
struct CharacterCalls
{
    // Read at the time of the call, so a test can turn the same owner into a character before it
    // loads its tree.
    int                       isCharacter = 0;
    std::vector<int>          alignments;
    std::vector<unsigned int> hotBoneCounts;
    // Holds the first index of a hand-over, or -2 for an empty list, which keeps an empty list
    // apart from one that starts with the unused index -1.
    std::vector<int>          firstHotBones;
};
// The link's functions are plain function pointers made from lambdas without captures, so they
// reach the current test's records through this pointer. They use it unchecked: it must be set
// before the link is installed and stay set until the link is removed.
CharacterCalls* s_pCalls = nullptr;
const CharacterLink kLink = {
    [](EntityHandle*) { return s_pCalls->isCharacter; },
    [](EntityHandle*, int enable) { s_pCalls->alignments.push_back(enable); },
    [](EntityHandle*, const Matrix& proposed, Matrix* pPlacement) { *pPlacement = proposed; },
    [](EntityHandle*, int, int* pIndices, unsigned int count) {
        s_pCalls->hotBoneCounts.push_back(count);
        s_pCalls->firstHotBones.push_back(count > 0 ? pIndices[0] : -2);
    },
};
// The two lists order their bodies differently and differ in letter case, so an index into one has
// to be translated by name. Tail is 2 in the system and 0 in the ragdoll, Pelvis is 0 and 1, and
// Head has no ragdoll body.
const char* const kSystemBodies[] = {"Pelvis", "Head", "Tail"};
const char* const kRagdollBodies[] = {"TAIL", "pelvis"};
const PhysicsBodyNames kBodies = {[](const char* pName, const char* const** ppSystem, int* pNumSystem,
                                     const char* const** ppRagdoll, int* pNumRagdoll) {
    // An unknown name returns 0 and leaves the four outputs untouched, so a caller may read them
    // only after a result of 1.
    if (strcmp(pName, "Wuson") != 0)
        return 0;
    *ppSystem = kSystemBodies, *pNumSystem = 3, *ppRagdoll = kRagdollBodies, *pNumRagdoll = 2;
    return 1;
}};

std::string AnimRecord(const char* pClip, int loopCount = 0)
{
    return Record("AnimNodeData", Clip("Animation", pClip) + Int("LoopCount", loopCount));
}

class AnimTreePoseNodesTest : public TreeFixture
{
protected:
    void SetUp() override
    {
        // The base comes first because AddClip needs its database. The clip has three bones, the
        // last of them named "Head", and lasts three seconds, so the short ticks of these tests
        // stay within one play.
        TreeFixture::SetUp();
        AddClip("Three", SkeletalClip(3.0f, 3, "Head"));
        s_pCalls = &m_Calls;
        SetCharacterLink(&kLink);
        SetPhysicsBodyNames(&kBodies);
        m_Handle.m_pEntity = &m_Owner;
        m_World.SetIdentity();
    }
    void TearDown() override
    {
        // The tree goes first, since its destructor uninitialises nodes that still refer to the
        // link, the owner and the clips.
        m_Tree.reset();
        SetCharacterLink(nullptr);
        SetPhysicsBodyNames(nullptr);
        s_pCalls = nullptr;
        m_Handle.m_pEntity = nullptr;
        TreeFixture::TearDown();
    }
    void Load(const std::string& records)
    {
        // The old running tree is released before the asset it was copied from, which lets one
        // test load several trees in turn.
        m_Tree.reset();
        m_Asset.reset(new AnimTreeAsset);
        ASSERT_TRUE(LoadTree(*m_Asset, records));
        m_Tree.reset(new RunningTree(*m_Asset, nullptr, 0, &m_Handle));
    }
    // The cast is unchecked, so T must be the node type of the record that the output names as its
    // input. With Output(1) that is the second record of the document.
    template <class T>
    T* Input()
    {
        return static_cast<T*>(m_Tree->m_pRoot->m_pChild);
    }
    // Ticks the tree once and returns its output as a skeletal pose. The cast is unchecked, so it
    // suits only trees that end in a skeletal clip.
    HavokBlendedAnim* Pose(float step)
    {
        IBlendedAnim* pOutput = nullptr;
        m_Tree->Tick(step, nullptr, &pOutput);
        return static_cast<HavokBlendedAnim*>(pOutput);
    }

    CharacterCalls                 m_Calls;
    Owner                          m_Owner;
    EntityHandle                   m_Handle{EntityID()};
    Matrix                         m_World;
    std::unique_ptr<AnimTreeAsset> m_Asset;
    std::unique_ptr<RunningTree>   m_Tree;
};

Vector Translation(const Matrix& m)
{
    Vector t;
    m.GetTranslation(&t);
    return t;
}
} // namespace

// The four numbers after the frame are the corners of a trapezoid: the weight climbs over frames 0
// to 10, holds at 1 until 20 and is back at 0 by 30. Frame 5 is halfway up and frame 25 halfway
// down, both 0.5.
TEST(AnimTreePoseNodeWeights, BlendFramesRiseAndFall)
{
    struct Case { float frame, weight; };
    const Case cases[] = {{-5, 0}, {5, 0.5f}, {15, 1}, {25, 0.5f}, {35, 0}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(c.weight, BlendInOutWeight(c.frame, 0, 10, 20, 30)) << c.frame;
}

TEST_F(AnimTreePoseNodesTest, LookAtTurnsTheHeadTowardsTheTargetWithinItsCone)
{
    // The head (bone 2) looks along +x from two units out; the target is straight up along +y.
    struct Case { float limitAngle, weight, expectedAngle; };
    const float kHalfPi = 1.5707964f;
    // The full turn is a quarter circle, about 1.571. A limit of 3 leaves it whole, a limit of 0.5
    // cuts it to 0.5, a weight of 0.4 gives about 0.628, and a weight of 0 leaves the head as the
    // clip has it.
    const Case  cases[] = {{3.0f, 1.0f, kHalfPi}, {0.5f, 1.0f, 0.5f}, {3.0f, 0.4f, 0.4f * kHalfPi}, {3.0f, 0.0f, 0.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.limitAngle);
        std::string setup = std::string("<_Object name=\"IKSetup\" type=\"VX.Data.AnimTreeData+LookAtIKNodeData+IkSetup\">") +
                            "<_Object:vector name=\"ForwardLS\" type=\"Microsoft.DirectX.Vector3\">1 0 0 0</_Object:vector>"
                            "<_Object:vector name=\"LimitAxis\" type=\"Microsoft.DirectX.Vector3\">1 0 0 0</_Object:vector>" +
                            Float("LimitAngle", c.limitAngle) + "</_Object>";
        // The bone is given as "head" while the clip calls it "Head", so the lookup has to ignore
        // letter case. A filter of 1 takes the target over in full on the first tick, which keeps
        // smoothing out of the measured angle.
        Load(Output(1) +
             Record("LookAtIKNodeData", Str("LookVariable", "Look") + Str("WeightVariable", "Gaze") + Str("BoneName", "head") +
                                            Float("Weight", c.weight) + Float("LookAtFilter", 1.0f) + Int("InputFrom", 2) + setup) +
             AnimRecord("Three"));
        Vector target(2.0f, 5.0f, 0.0f, 1.0f);
        EXPECT_EQ(1, m_Tree->m_pRoot->SetVariable("Look", &target));
        // Starts at a value that no case uses, so a read that writes nothing cannot pass.
        float gaze = -1.0f;
        EXPECT_EQ(1, m_Tree->m_pRoot->GetVariable("Gaze", &gaze));
        EXPECT_FLOAT_EQ(c.weight, gaze);
        // A step of 0 keeps the root at its start. Any other step would carry the chain along x
        // and change the direction to the target.
        HavokBlendedAnim* pPose = Pose(0.0f);
        const hkQsTransform& head = pPose->GetBoneModelSpace(2);
        hkReal forward[3], x[3] = {1, 0, 0};
        // Turning the x axis by the head's model-space rotation gives the direction it now looks
        // in. The turn lies in the xy plane, so atan2 of y and x is its signed angle.
        hkQsTransformOps::quatRotate(forward, head.m_rotation.m_vec.m_quad, x);
        float angle = atan2f(forward[1], forward[0]);
        EXPECT_NEAR(c.expectedAngle, angle, 2e-3f);
        EXPECT_NEAR(2.0f, head.m_translation.m_quad[0], 1e-5f) << "the head turns in place";
    }
}

// With a filter of 0.5 a tick covers half of the way still left: from 0 towards 4 the followed
// point goes to 0 + 0.5 * 4 = 2 and then to 2 + 0.5 * 2 = 3. A reset takes the target over whole,
// so the old position does not trail into a new play.
TEST_F(AnimTreePoseNodesTest, LookAtFollowsAMovedTargetByItsFilter)
{
    Load(Output(1) + Record("LookAtIKNodeData", Str("LookVariable", "Look") + Str("BoneName", "Head") + Float("Weight", 1.0f) +
                                                    Float("LookAtFilter", 0.5f) + Int("InputFrom", 2)) +
         AnimRecord("Three"));
    LookAtIKNode* pNode = Input<LookAtIKNode>();
    Vector target(4.0f, 0.0f, 0.0f, 1.0f);
    m_Tree->m_pRoot->SetVariable("Look", &target);
    Pose(0.1f);
    EXPECT_FLOAT_EQ(2.0f, pNode->m_LastLookAt.vector.x);
    Pose(0.1f);
    EXPECT_FLOAT_EQ(3.0f, pNode->m_LastLookAt.vector.x);
    pNode->ResetAnimation();
    EXPECT_FLOAT_EQ(4.0f, pNode->m_LastLookAt.vector.x) << "no lag after a restart";
}

TEST_F(AnimTreePoseNodesTest, ReachBendsTheChainTowardsItsGoal)
{
    Load(Output(1) + Record("ReachForIKNodeData", Str("ReachVariable", "Hand") + Str("StartBoneName", "Bone00") +
                                                      Str("EndBoneName", "Head") + Int("InputFrom", 2)) +
         AnimRecord("Three"));
    Matrix goal;
    goal.SetIdentity();
    // The goal is about 1.41 from the chain's start and the straight chain is 2 long, so the goal
    // is within reach, but only with a bend.
    goal.SetTranslation(Vector(1.0f, 1.0f, 0.0f, 1.0f));
    EXPECT_EQ(1, m_Tree->m_pRoot->SetVariable("Hand", &goal));
    // This is the squared distance, 2, hence the root taken below. The end starts about 1.41 from
    // the goal and has to finish closer than about 0.71.
    float before = 1.0f + 1.0f; // the straight chain's end is one unit right and one below the goal
    HavokBlendedAnim* pPose = Pose(0.0f);
    const hkReal* end = pPose->GetBoneModelSpace(2).m_translation.m_quad;
    float after = sqrtf((end[0] - 1) * (end[0] - 1) + (end[1] - 1) * (end[1] - 1) + end[2] * end[2]);
    EXPECT_LT(after, 0.5f * sqrtf(before));
}

TEST_F(AnimTreePoseNodesTest, MoveToLandsExactlyOnItsTargetAndThenLetsGo)
{
    Load(Output(1) + Record("MoveToNodeData", Int("StartFrame", 30) + Int("EndFrame", 60) + Str("VariableName", "Mark") +
                                                  Int("InputFrom", 2)) +
         AnimRecord("Three"));
    Matrix target;
    target.SetIdentity();
    // A quarter turn about the y axis, so that the test also covers the rotation and not just the
    // position.
    target.matrix[0][0] = 0.0f, target.matrix[0][2] = 1.0f, target.matrix[2][0] = -1.0f, target.matrix[2][2] = 0.0f;
    target.SetTranslation(Vector(10.0f, 0.0f, 20.0f, 1.0f));
    EXPECT_EQ(1, m_Tree->m_pRoot->SetVariable("Mark", &target));
    // The frames count 30 to the second, so 30 to 60 is the span from 1 s to 2 s. The steps add up
    // to 0.5, 1.0, 1.5, 2.1 and 2.6 s: the middle one is halfway and gives x = 5, the fourth
    // overshoots the end and gives the target itself, and the fifth makes no further update.
    struct Step { float step, x; int updates; };
    // Before 1 s nothing moves; at 1.5 s half the remaining way; the first tick past 2 s lands.
    const Step steps[] = {{0.5f, 0, 0}, {0.5f, 0, 0}, {0.5f, 5.0f, 1}, {0.6f, 10.0f, 2}, {0.5f, 10.0f, 2}};
    for (const Step& s : steps)
    {
        Pose(s.step);
        EXPECT_NEAR(s.x, Translation(m_Owner.m_Proposed).vector.x, 1e-5f);
        EXPECT_EQ(s.updates, m_Owner.m_Updates) << "an owner that is no character takes the matrix at once";
    }
    // Compared without a tolerance, because the landing must give the target's own numbers and not
    // the result of a blend.
    EXPECT_EQ(10.0f, Translation(m_Owner.m_Proposed).vector.x) << "exactly";
    EXPECT_EQ(20.0f, Translation(m_Owner.m_Proposed).vector.z);
    EXPECT_NEAR(1.0f, m_Owner.m_Proposed.matrix[0][2], 1e-6f);
    // Wiping the matrix by hand shows whether a later tick still writes to it. The tree is then at
    // 2.7 s, still inside the three-second clip, so no new play has started that could begin the
    // move again.
    m_Owner.m_Proposed.SetIdentity();
    Pose(0.1f);
    EXPECT_EQ(0.0f, Translation(m_Owner.m_Proposed).vector.x) << "a completed move lets go";
    // A null matrix is accepted as a value, so the call still returns 1, and it switches the node
    // off.
    EXPECT_EQ(1, m_Tree->m_pRoot->SetVariable("Mark", static_cast<const Matrix*>(nullptr)));
    EXPECT_EQ(1, Input<MoveToNode>()->m_Disabled);
}

// A start and end of -1 mean no span to blend over and no end after which to let go, so the owner
// is put on the target for as long as the tree ticks.
TEST_F(AnimTreePoseNodesTest, MoveToWithoutFramesPlacesOnTheTargetEveryTick)
{
    Load(Output(1) + Record("MoveToNodeData", Int("StartFrame", -1) + Int("EndFrame", -1) + Str("VariableName", "Mark") +
                                                  Int("InputFrom", 2)) +
         AnimRecord("Three"));
    Matrix target;
    target.SetIdentity();
    target.SetTranslation(Vector(3.0f, 0.0f, 0.0f, 1.0f));
    m_Tree->m_pRoot->SetVariable("Mark", &target);
    for (int tick = 0; tick < 3; ++tick)
    {
        // Set back before the tick, so that the 3 read afterwards must come from this tick and not
        // from an earlier one.
        m_Owner.m_Proposed.SetIdentity();
        Pose(0.1f);
        EXPECT_EQ(3.0f, Translation(m_Owner.m_Proposed).vector.x);
    }
}

TEST_F(AnimTreePoseNodesTest, SnapMovesTheOwnerOncePerPlay)
{
    Load(Output(1) + Record("SnapMatrixNodeData", Int("Frame", 12) + Int("InputFrom", 2)) + AnimRecord("Three"));
    SnapMatrixNode* pSnap = Input<SnapMatrixNode>();
    struct Step { float step; int updates; };
    // The steps add up to 0.2, 0.39, 0.41 and 0.91 s, which are frames 6, 11.7, 12.3 and 27.3. The
    // snap falls on the tick that passes frame 12, and the later tick does not repeat it.
    const Step steps[] = {{0.2f, 0}, {0.19f, 0}, {0.02f, 1}, {0.5f, 1}};   // frame 12 is 0.4 s
    for (const Step& s : steps)
    {
        Pose(s.step);
        EXPECT_EQ(s.updates, m_Owner.m_Updates);
    }
    EXPECT_EQ(1, pSnap->m_ApplyMatrix);
    // The flag marks the snap as done for this play. The reset clears it, and the next step of 0.5
    // s passes frame 12 again.
    m_Tree->m_pRoot->ResetAnimation();
    EXPECT_EQ(0, pSnap->m_ApplyMatrix);
    Pose(0.5f);
    EXPECT_EQ(2, m_Owner.m_Updates) << "one more after the reset";
}

TEST_F(AnimTreePoseNodesTest, FootAlignmentSwitchesOnceAPassForCharactersOnly)
{
    for (int character = 0; character <= 1; ++character)
    {
        // The records are overwritten in place, so the pointer that the link uses stays valid.
        m_Calls = CharacterCalls();
        m_Calls.isCharacter = character;
        Load(Output(1) + Record("FootIKNodeData", Int("Frame", 10) + Bool("Enable", false) + Int("InputFrom", 2)) +
             AnimRecord("Three"));
        Pose(0.3f);   // frame 9
        Pose(0.1f);   // frame 12
        Pose(0.1f);
        // Arms the node again without moving the clip back: the next tick is already past frame 10
        // and switches at once. That makes two calls for a character, each with 0 because Enable
        // is false.
        m_Tree->m_pRoot->ResetLoopCount();
        Pose(0.1f);
        EXPECT_EQ(character ? std::vector<int>({0, 0}) : std::vector<int>(), m_Calls.alignments);
    }
}

TEST_F(AnimTreePoseNodesTest, HotBonesAreHandedOverOnceAPlayWithRagdollIndicesByName)
{
    m_Calls.isCharacter = 1;
    Load(Output(1) + Record("HotBoneNodeData", Ints("EnabledHotBones", "2 0 7 -1") + Str("PhysicsName", "Wuson") +
                                                   Int("NumIterations", 4) + Int("InputFrom", 2)) +
         AnimRecord("Three"));
    HotBoneNode* pNode = Input<HotBoneNode>();
    // The indices are ready once the tree is loaded, before any tick. Of "2 0 7 -1", 2 is Tail and
    // becomes 0, 0 is Pelvis and becomes 1, 7 lies beyond the three bodies and becomes -1, and -1
    // stays as it is.
    EXPECT_EQ((std::vector<int>{0, 1, -1, -1}), std::vector<int>(pNode->m_pRagdollEnableBoneIndices,
                                                                  pNode->m_pRagdollEnableBoneIndices + 4))
        << "letter case aside; bodies the system lacks are unused";
    Pose(0.0f);
    EXPECT_TRUE(m_Calls.hotBoneCounts.empty()) << "a step of 0 hands nothing over";
    Pose(0.1f);
    Pose(0.1f);
    // One entry with the value 4: two ticks made a single hand-over, and its count includes the
    // unused slots.
    EXPECT_EQ(std::vector<unsigned int>{4}, m_Calls.hotBoneCounts);
    m_Tree->m_pRoot->ResetAnimation();
    Pose(0.1f);
    EXPECT_EQ(2u, m_Calls.hotBoneCounts.size());
}

TEST_F(AnimTreePoseNodesTest, TheRagdollWeightIsAVariableAndLeavesThePose)
{
    // Has to exist before the load, because the report comes while the tree is being initialised.
    DebugTesting::AssertCapture capture;
    Load(Output(1) + Record("RagdollBlendNodeData", Str("WeightVariable", "Limp") + Float("Weight", 0.25f) + Int("InputFrom", 2)) +
         AnimRecord("Three"));
    EXPECT_EQ(1u, capture.GetCount()) << "no ragdoll was given";
    float weight = 0.0f;
    EXPECT_EQ(1, m_Tree->m_pRoot->GetVariable("Limp", &weight));
    EXPECT_FLOAT_EQ(0.25f, weight);
    EXPECT_EQ(1, m_Tree->m_pRoot->SetVariable("Limp", 0.75f));
    m_Tree->m_pRoot->GetVariable("Limp", &weight);
    EXPECT_FLOAT_EQ(0.75f, weight);
    // Half a second into the clip the root stands at 0.5, as it would without the node, although
    // the weight is now 0.75.
    EXPECT_NEAR(0.5f, Pose(0.5f)->GetBoneLocalSpace(0).m_translation.m_quad[0], 1e-5f);
}
