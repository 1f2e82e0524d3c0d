/*
 * Plays small trees tick by tick and checks what each kind of node does with time, variables,
 * choices, events and bones. Load turns records into an asset and starts a RunningTree on it; the
 * tests then drive the root and look at the nodes below. Tick returns nonzero while the tree is
 * still playing and can hand back the time really applied and the blended output. Variables are
 * set and read through the root, which passes them down to the nodes that know them. Frames count
 * 30 to the second.
 */
#include "Engine/Animation/HavokBlendedAnim.h"
#include "Engine/Math/VXMath.h"
#include "Host/Havok/Animation/hkaPose.h"

#include "Tests/Engine/Animation/AnimTreeTestSupport.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"

#include <math.h>

using namespace treetest;
using namespace AnimTreeNodes;

namespace
{
// With the default count of 0 the clip keeps on repeating; a positive count ends play after that
// many passes.
std::string AnimRecord(const char* pClip, int loopCount = 0)
{
    return Record("AnimNodeData", Clip("Animation", pClip) + Int("LoopCount", loopCount));
}

// Holds one asset and one tree running on it, both replaced by every Load. The clips are named
// after their length in seconds.
class AnimTreeNodesTest : public TreeFixture
{
protected:
    void SetUp() override
    {
        TreeFixture::SetUp();
        AddClip("One", SkeletalClip(1.0f));
        AddClip("Two", SkeletalClip(2.0f));
        AddClip("Three", SkeletalClip(3.0f));
    }
    void Load(const std::string& records)
    {
        // The old tree runs on the old asset, so it has to go before that asset is replaced.
        m_Tree.reset();
        m_Asset.reset(new AnimTreeAsset);
        // If this fails, only Load returns and m_Tree stays empty.
        ASSERT_TRUE(LoadTree(*m_Asset, records));
        // The 77 comes back as the param of every OnEvent call.
        m_Tree.reset(new RunningTree(*m_Asset, &AnimTreeNodesTest::OnEvent, 77));
    }
    Node* Input() { return m_Tree->m_pRoot->m_pChild; }

    static int OnEvent(const char* pName, unsigned long param)
    {
        s_Events.push_back(std::string(pName) + "/" + std::to_string(param));
        return 1;
    }
    // Static because the callback is a plain function with no fixture to refer to. The list
    // outlives a single test, so a test that counts events clears it first.
    static std::vector<std::string> s_Events;

    // Declared before the tree so that it is destroyed after it.
    std::unique_ptr<AnimTreeAsset> m_Asset;
    std::unique_ptr<RunningTree>   m_Tree;
};
std::vector<std::string> AnimTreeNodesTest::s_Events;
} // namespace

TEST_F(AnimTreeNodesTest, PassesAreCountedAndTheLastOneCanBeClampedToTheEnd)
{
    struct Case { int clamp; float finalClock; int tickEndingPass[2]; };
    // Steps of 0.3 on a one-second clip reach 1.2 on tick 4 and 2.1 on tick 7, which end the first
    // and second pass. The clock is not wound back between passes, so it stops at 2.1, or at 2.0
    // when the end is clamped.
    const Case cases[] = {{0, 2.1f, {4, 7}}, {1, 2.0f, {4, 7}}};
    for (const Case& c : cases)
    {
        Load(Output(1) + AnimRecord("One", 2));
        AnimNode* pClip = static_cast<AnimNode*>(Input());
        EXPECT_EQ(1, m_Tree->m_pRoot->SetVariable("%clampAtEnd", c.clamp));
        int passes = 0;
        for (int tick = 1; tick <= 10; ++tick)
        {
            int playing = m_Tree->Tick(0.3f);
            // The loop counter changes only on a tick that ends a pass; passes then picks the next
            // expected tick.
            if (pClip->m_CurrentLoop != passes)
            {
                EXPECT_EQ(c.tickEndingPass[passes], tick);
                passes = pClip->m_CurrentLoop;
            }
            // Tick 7 already returns 0, and the three ticks after it must not move the clock any
            // further.
            EXPECT_EQ(tick < 7 ? 1 : 0, playing != 0) << tick;
        }
        EXPECT_NEAR(c.finalClock, pClip->GetIBlendedAnim()->GetLocalTime(), 1e-5f) << "frozen after the last pass";
    }
}

TEST_F(AnimTreeNodesTest, ReservedVariablesSetTheRangeOfEveryClip)
{
    Load(Output(1) + Record("SingleBlendNodeData", Int("InputFromA", 2) + Int("InputFromB", 3)) + AnimRecord("Two") +
         AnimRecord("Two"));
    SingleBlendNode* pBlend = static_cast<SingleBlendNode*>(Input());
    AnimNode*        pA = static_cast<AnimNode*>(pBlend->m_pChildA);
    AnimNode*        pB = static_cast<AnimNode*>(pBlend->m_pChildB);
    // One call on the root reaches both clips: frame 15 becomes 0.5 seconds in each.
    EXPECT_EQ(1, m_Tree->m_pRoot->SetVariable("%startFrame", 15));
    EXPECT_FLOAT_EQ(0.5f, pA->m_StartTime);
    EXPECT_FLOAT_EQ(0.5f, pB->m_StartTime);
    // Frame 900 would be 30 seconds. The end is held at the clip's own 2 seconds, which reads back
    // as frame 60.
    EXPECT_EQ(1, m_Tree->m_pRoot->SetVariable("%endFrame", 900));
    EXPECT_FLOAT_EQ(2.0f, pA->m_EndTime);
    int frame = 0;
    EXPECT_EQ(1, m_Tree->m_pRoot->GetVariable("%endFrame", &frame));
    EXPECT_EQ(60, frame);
    // A float is cut to a whole frame on the way in, so 7.9 is stored as frame 7.
    EXPECT_EQ(1, m_Tree->m_pRoot->SetVariable("%startFrame", 7.9f));
    float asFloat = 0.0f;
    EXPECT_EQ(1, m_Tree->m_pRoot->GetVariable("%startFrame", &asFloat));
    EXPECT_FLOAT_EQ(7.0f, asFloat);
    frame = -5;
    // This name can be set but not read: the call returns 0 and leaves the -5 alone.
    EXPECT_EQ(0, m_Tree->m_pRoot->GetVariable("%clampAtEnd", &frame));
    EXPECT_EQ(-5, frame);
    EXPECT_EQ(0, m_Tree->m_pRoot->SetVariable("Nobody", 3));
}

TEST_F(AnimTreeNodesTest, ABlendKeepsCyclesOfDifferentLengthsInStep)
{
    Load(Output(1) +
         Record("SingleBlendNodeData", Str("VariableName", "Mix") + Int("InputFromA", 2) + Int("InputFromB", 3) +
                                           Float("Weight", 0.5f)) +
         AnimRecord("One", 1) + AnimRecord("Two", 1));
    SingleBlendNode* pBlend = static_cast<SingleBlendNode*>(Input());
    // The length follows the weight: halfway between 1 and 2 seconds.
    EXPECT_FLOAT_EQ(1.5f, pBlend->GetDuration());
    float applied = 0.0f;
    // 0.15 is a tenth of the blended 1.5 seconds, so each input advances a tenth of its own
    // length, 0.1 and 0.2. That is what keeps the two cycles in step.
    EXPECT_EQ(1, m_Tree->Tick(0.15f, &applied));
    EXPECT_FLOAT_EQ(0.15f, applied);
    EXPECT_NEAR(0.1f, pBlend->m_pChildA->GetCurrentTime(), 1e-6f);
    EXPECT_NEAR(0.2f, pBlend->m_pChildB->GetCurrentTime(), 1e-6f);
    // Starts at 1 for the tick already made. The tick that returns 0 is not counted by the loop,
    // hence the + 1 below; the limit of 20 only keeps a failure from running forever.
    int tick = 1;
    while (m_Tree->Tick(0.15f) != 0 && tick < 20)
        ++tick;
    EXPECT_EQ(10, tick + 1) << "both inputs end their cycle on the tenth tick";
    EXPECT_EQ(1, static_cast<AnimNode*>(pBlend->m_pChildA)->m_CurrentLoop);
    EXPECT_EQ(1, static_cast<AnimNode*>(pBlend->m_pChildB)->m_CurrentLoop);

    // Weights set at run time are held between 0 and 1.
    struct Case { float set, stored; };
    for (const Case& c : {Case{1.7f, 1.0f}, Case{-0.2f, 0.0f}, Case{0.25f, 0.25f}})
    {
        EXPECT_EQ(1, m_Tree->m_pRoot->SetVariable("Mix", c.set));
        EXPECT_FLOAT_EQ(c.stored, pBlend->m_Weight);
    }
}

TEST_F(AnimTreeNodesTest, EventsFireAtTheirFrameAndReArmAtHalfFrameSteps)
{
    Load(Output(1) + Record("EventNodeData", Int("EventFrame", 10) + Int("InputFrom", 2) + Str("EventName", "Step")) +
         AnimRecord("One"));
    Node*              pClip = static_cast<EventNode*>(Input())->m_pChild;
    std::vector<int>   firedAt;
    s_Events.clear();
    // Nothing has moved yet, so a step of 0 must not count as reaching a frame.
    m_Tree->Tick(0.0f);
    EXPECT_TRUE(s_Events.empty()) << "a step of 0 never fires";
    for (int tick = 0; tick < 60; ++tick) // one pass of 30 frames, half a frame a tick
    {
        // The callback does not say when it was called, so a growing list marks the tick, and the
        // clip's frame is read right after it.
        size_t before = s_Events.size();
        m_Tree->Tick(1.0f / 60.0f);
        if (s_Events.size() != before)
            firedAt.push_back((int)floorf(pClip->GetCurrentFrame()));
    }
    ASSERT_EQ(2u, firedAt.size()) << "frame 10 lasts two ticks: fired, re-armed, fired again on 11";
    EXPECT_EQ(10, firedAt[0]);
    EXPECT_EQ(11, firedAt[1]);
    EXPECT_EQ("Step/77", s_Events[0]);
    // Another 60 half-frame ticks make the second pass, which adds two more events to the first
    // two.
    for (int tick = 0; tick < 60; ++tick)
        m_Tree->Tick(1.0f / 60.0f);
    EXPECT_EQ(4u, s_Events.size()) << "the next pass fires the same way";
}

TEST_F(AnimTreeNodesTest, SwitchSelectsByVariableOrByDraw)
{
    Load(Output(1) +
         Record("SwitchNodeData", Floats("Weight", "0.5 0.25 0.25 0") + Ints("InputFrom", "2 3 4 -1") + Int("Default", -1) +
                                      Str("QueryVariable", "Pick")) +
         AnimRecord("One") + AnimRecord("Two") + AnimRecord("Three"));
    SwitchNode* pSwitch = static_cast<SwitchNode*>(Input());
    // The weights become 5, 2 and 2 tickets, since 0.25 is rounded down to two tenths. Of 900
    // draws about 500, 200 and 200 are expected, and the margins are about four standard
    // deviations wide.
    int         counts[3] = {};
    for (int i = 0; i < 900; ++i)
    {
        // The draw is made on a reset, so each turn of the loop gives a new one.
        m_Tree->m_pRoot->ResetAnimation();
        ++counts[pSwitch->m_SelectedIndex];
    }
    EXPECT_NEAR(500, counts[0], 60);
    EXPECT_NEAR(200, counts[1], 50);
    EXPECT_NEAR(200, counts[2], 50);

    // Once the variable has a value it decides instead of the draw. It counts connected inputs
    // from 0, so 2 is the clip of three seconds.
    EXPECT_EQ(1, m_Tree->m_pRoot->SetVariable("Pick", 2));
    m_Tree->m_pRoot->ResetAnimation();
    EXPECT_EQ(2, pSwitch->m_SelectedIndex);
    EXPECT_FLOAT_EQ(3.0f, m_Tree->m_pRoot->GetDuration());
    AssertCapture capture;
    // With three connections the highest index is 2. The refused value returns 0, is reported and
    // leaves the selection in place.
    EXPECT_EQ(0, m_Tree->m_pRoot->SetVariable("Pick", 3));
    EXPECT_EQ(2, pSwitch->m_SelectedIndex) << "an unconnected input is not selected";
    ASSERT_EQ(1u, capture.GetCount());
    EXPECT_EQ("Can't set switch node index to 3 - there aren't that many connections.", capture.GetReports()[0].message);
    EXPECT_EQ(0, m_Tree->m_pRoot->SetVariable("Pick", 1.0f)) << "the query variable is an int";
}

TEST_F(AnimTreeNodesTest, ConditionalsCompareWithinMachineEpsilon)
{
    struct Case { const char* expression; float one, two; bool selectsA; };
    // A difference of 0.00000001 is below the float epsilon: "<" does not see it, but "!=" does.
    // An empty expression leaves the field out of the record and compares for equality, where -0
    // and 0 count as the same.
    const Case cases[] = {
        {"<", 0.0f, 0.00000001f, false}, {"!=", 0.0f, 0.00000001f, true}, {"", -0.0f, 0.0f, true},
        {"", 0.0f, 5.0f, false},          {">=", 2.0f, 2.0f, true},         {"<=", 2.0f, 2.0f, true},
        {">", 0.0f, 0.0f, false},         {"=", 1.0f, 1.0f, true},
    };
    for (const Case& c : cases)
    {
        // Loaded again for every row, so no variable value carries over from the row before.
        Load(Output(1) +
             Record("ConditionalNodeData", Str("VariableOneName", "Speed") + Str("VariableTwoName", "Limit") +
                                               (c.expression[0] ? Str("ConditionalExpression", c.expression) : "") +
                                               Int("InputFromA", 2) + Int("InputFromB", 3)) +
             AnimRecord("One") + AnimRecord("Two"));
        ConditionalNode* pConditional = static_cast<ConditionalNode*>(Input());
        EXPECT_EQ(1, m_Tree->m_pRoot->SetVariable("Speed", c.one));
        EXPECT_EQ(1, m_Tree->m_pRoot->SetVariable("Limit", c.two));
        // The choice follows the variables at once; no tick or reset is needed in between.
        EXPECT_EQ(c.selectsA ? pConditional->m_pChildA : pConditional->m_pChildB, pConditional->m_pSelectedChild)
            << c.expression << " " << c.one << " " << c.two;
    }
    // A node that compares floats also answers an int query, cutting 2.75 down to 2.
    int truncated = 0;
    m_Tree->m_pRoot->SetVariable("Speed", 2.75f);
    EXPECT_EQ(1, m_Tree->m_pRoot->GetVariable("Speed", &truncated));
    EXPECT_EQ(2, truncated);
}

TEST_F(AnimTreeNodesTest, TimingNodesScaleTrimAndCutTheirSubtree)
{
    Load(Output(1) + Record("SpeedModifierNodeData", Str("VariableName", "Rate") + Int("InputFrom", 2) + Float("Speed", 2.0f)) +
         AnimRecord("Three"));
    float applied = 0.0f;
    // At twice the speed three seconds last 1.5. A step of 0.1 moves the subtree by 0.2, and that
    // is the time reported as applied.
    EXPECT_FLOAT_EQ(1.5f, m_Tree->m_pRoot->GetDuration());
    m_Tree->Tick(0.1f, &applied);
    EXPECT_FLOAT_EQ(0.2f, applied);
    EXPECT_FLOAT_EQ(0.2f, m_Tree->m_pRoot->GetCurrentTime());

    Load(Output(1) + Record("TrimNodeData", Int("StartFrame", 15) + Int("EndFrame", 45) + Int("InputFrom", 2)) +
         AnimRecord("Two"));
    // The trim node works by setting the range of the clip below it: frames 15 and 45 are 0.5 and
    // 1.5 seconds.
    AnimNode* pClip = static_cast<AnimNode*>(static_cast<TrimNode*>(Input())->m_pChild);
    EXPECT_FLOAT_EQ(0.5f, pClip->m_StartTime);
    EXPECT_FLOAT_EQ(1.5f, pClip->m_EndTime);
    EXPECT_FLOAT_EQ(0.5f, pClip->GetIBlendedAnim()->GetLocalTime()) << "the root's reset starts the clip at the new start";

    Load(Output(1) + Record("TerminateNodeData", Str("Variable", "Stop") + Int("InputFrom", 2)) + AnimRecord("One"));
    EXPECT_EQ(0, m_Tree->m_pRoot->SetVariable("Stop", 1.0f)) << "a float is not taken by the int variable";
    EXPECT_EQ(1, m_Tree->m_pRoot->SetVariable("Stop", 1));
    IBlendedAnim* pOutput = nullptr;
    // A stopped tree returns 0 and gives no output, so callers have to be ready for a null
    // pointer. The reset below clears the stop, and the next tick plays again.
    EXPECT_EQ(0, m_Tree->Tick(0.5f, nullptr, &pOutput));
    EXPECT_EQ(nullptr, pOutput);
    m_Tree->m_pRoot->ResetAnimation();
    EXPECT_EQ(1, m_Tree->Tick(0.5f, nullptr, &pOutput));
    EXPECT_NE(nullptr, pOutput);
}

TEST_F(AnimTreeNodesTest, ASequencePlaysItsInputsInOrderAndHoldsWhenDone)
{
    Load(Output(1) +
         Record("SequenceNodeData", Ints("InputFrom", "2 3 4 -1") + UInt("StartInput", 1) + Int("LoopCount", 1) +
                                        Float("BlendTime", 0.5f)) +
         AnimRecord("One", 1) + AnimRecord("One", 1) + AnimRecord("One", 1));
    SequenceNode*    pSequence = static_cast<SequenceNode*>(Input());
    // The start input is active before the first tick, so it opens the list; after that only
    // changes are added.
    std::vector<int> order = {(int)pSequence->m_ActiveChildIndex};
    int              playing = 1;
    // Up to 40 ticks of 0.25 make 10 seconds, far more than three one-second inputs need, so the
    // loop should end by itself.
    for (int tick = 0; tick < 40 && playing; ++tick)
    {
        IBlendedAnim* pOutput = nullptr;
        playing = m_Tree->Tick(0.25f, nullptr, &pOutput);
        // Checked on every tick, the last one included: a finished sequence still gives a pose.
        EXPECT_NE(nullptr, pOutput);
        if ((int)pSequence->m_ActiveChildIndex != order.back())
            order.push_back((int)pSequence->m_ActiveChildIndex);
    }
    EXPECT_EQ(0, playing);
    EXPECT_EQ((std::vector<int>{1, 2, 0, 1}), order) << "1, 2, 0, then back to the start input, held";
    EXPECT_EQ(1, pSequence->m_Completed);
    EXPECT_EQ(0, m_Tree->Tick(0.25f));
}

TEST_F(AnimTreeNodesTest, TheOutputKeepsTheBoneSetOfItsSkeleton)
{
    // 40 bones, the last three named "znull...".
    hkaSkeleton skeleton;
    animtest::ChainSkeleton(skeleton, 40);
    for (int i = 37; i < 40; ++i)
        snprintf(skeleton.m_bones[i].m_name, sizeof(skeleton.m_bones[i].m_name), "znull_%d", i);
    hkaAnimation animation;
    animation.m_duration = 1.0f;
    // Left without tracks; only the skeleton matters here.
    hkaAnimationBinding binding;
    AddClip("Rig", animtest::SkeletalFile(skeleton, animation, binding));

    Load(Output(1) + AnimRecord("Rig"));
    OutputNode* pRoot = m_Tree->m_pRoot;
    // 40 bones less the three null ones, which are the last, so the highest index in use is 36.
    EXPECT_EQ(37u, pRoot->m_NumNonNullBones);
    short        indices[MAX_BONES];
    // Goes in as the capacity of the array and comes back as the number written, so it has to be
    // set again before every call.
    unsigned int count = MAX_BONES;
    pRoot->GetUsedBoneIndices(indices, &count);
    EXPECT_EQ(37u, count);
    EXPECT_EQ(36, indices[36]);
    count = MAX_BONES;
    pRoot->GetUnusedBoneIndices(indices, &count);
    // The null bones are not listed as unused either; they belong to neither list.
    EXPECT_EQ(0u, count);

    // With 0 as the second argument bone 5 alone is removed.
    pRoot->RemoveBonesFromPartialBlend(5, 0);
    count = MAX_BONES;
    pRoot->GetUnusedBoneIndices(indices, &count);
    ASSERT_EQ(1u, count);
    EXPECT_EQ(5, indices[0]);
    // With 1 the bones below go too. In a chain that is everything from 5 to 36, and it does not
    // matter that 5 was already out.
    pRoot->RemoveBonesFromPartialBlend(5, 1);
    count = MAX_BONES;
    pRoot->GetUsedBoneIndices(indices, &count);
    EXPECT_EQ(5u, count) << "bones 0 to 4 stay";

    AssertCapture capture;
    // Five bones are in use but there is room for three: the call fills what fits and reports
    // once.
    count = 3;
    pRoot->GetUsedBoneIndices(indices, &count);
    EXPECT_EQ(3u, count) << "never more than the capacity";
    EXPECT_EQ(1u, capture.GetCount());
}

TEST_F(AnimTreeNodesTest, MotionExtractionLeavesNoRootMotion)
{
    Load(Output(1, 1) + AnimRecord("Two"));
    IBlendedAnim* pOutput = nullptr;
    m_Tree->Tick(0.5f, nullptr, &pOutput);
    ASSERT_NE(nullptr, pOutput);
    // Neither a move along x nor a turn is left: a real part of 1 in a unit quaternion means no
    // rotation.
    EXPECT_FLOAT_EQ(0.0f, pOutput->GetDeltaFrame()->m_translation(0));
    EXPECT_FLOAT_EQ(1.0f, pOutput->GetDeltaFrame()->m_rotation.m_vec(3));
}

TEST_F(AnimTreeNodesTest, TheSnapFrameIsTheFlattenedHeading)
{
    hkaSkeleton skeleton;
    // Bone 1 carries the heading and sits at its parent's origin, so only its rotation plays a
    // part.
    animtest::ChainSkeleton(skeleton, 2);
    strcpy(skeleton.m_bones[1].m_name, "znull_forward_vector");
    skeleton.m_referencePose[1].m_translation.set(0.0f, 0.0f, 0.0f, 0.0f);
    // Turned about y so that the bone's look axis is (0.6, 0, 0.8).
    float half = atan2f(0.6f, 0.8f) / 2;
    skeleton.m_referencePose[1].m_rotation.m_vec.set(0.0f, sinf(half), 0.0f, cosf(half));
    // Neither gets a track, so the heading can come only from the reference pose.
    hkaAnimation        animation;
    hkaAnimationBinding binding;
    AddClip("Turned", animtest::SkeletalFile(skeleton, animation, binding));
    // The clip was added just above; the call is used here for the handle it returns under that
    // name.
    HavokBlendedAnim source(AddMissingClip("Turned"));
    Matrix           twist;
    // Does two things: it writes the heading to twist and takes it out of the source pose. Both
    // are checked, one after the other.
    Utility::ApplySnapMatrix(&twist, &source);
    Vector look, right, up;
    twist.GetLook(&look);
    twist.GetRight(&right);
    twist.GetUp(&up);
    EXPECT_NEAR(0.6f, look.vector.x, 1e-5f);
    EXPECT_NEAR(0.8f, look.vector.z, 1e-5f);
    // The right axis lies flat and square to the look axis: 0.6 * 0.8 - 0.8 * 0.6 = 0.
    EXPECT_NEAR(0.8f, right.vector.x, 1e-5f);
    EXPECT_NEAR(-0.6f, right.vector.z, 1e-5f);
    EXPECT_FLOAT_EQ(1.0f, up.vector.y);
    // The heading is taken out of the root: the forward bone now looks down z.
    Matrix forward;
    // Read only after the snap, since the call above changes the pose this comes from.
    forward = source.GetBoneModelSpace(1);
    forward.GetLook(&look);
    EXPECT_NEAR(0.0f, look.vector.x, 1e-5f);
    EXPECT_NEAR(1.0f, look.vector.z, 1e-5f);
}
