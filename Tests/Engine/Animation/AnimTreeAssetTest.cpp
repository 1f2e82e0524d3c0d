/*
 * Builds animation trees from text records, loads them and inspects the block of linked nodes that
 * results. A record is known by its position, with the output record normally first as 0, and the
 * InputFrom fields link by that number, -1 standing for no link. The tests walk down from
 * GetParentNode through the child pointers and cast each node to the kind its record asked for.
 * Where a load is expected to complain, an AssertCapture is created before it so that the reports
 * can be read afterwards.
 */
#include "Tests/Engine/Animation/AnimTreeTestSupport.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"

using namespace treetest;
using namespace AnimTreeNodes;

namespace
{
// The loop count doubles as a tag: a test gives a clip record its own count and later reads
// m_LoopCount to see which record a child pointer reached.
std::string AnimRecord(int loopCount, const char* pClip = "Walk")
{
    return Record("AnimNodeData", Clip("Animation", pClip) + Int("LoopCount", loopCount));
}

class AnimTreeAssetTest : public TreeFixture
{
protected:
    void SetUp() override
    {
        TreeFixture::SetUp();
        // Added after the base set-up, and under the name AnimRecord uses by default, so that
        // plain clip records refer to a clip that exists.
        AddClip("Walk", SkeletalClip(1.0f));
    }
};
} // namespace

TEST_F(AnimTreeAssetTest, SwitchAndSequenceSlotsArePackedWithTheirWeights)
{
    // Expected results of one switch record. Unlinked slots are dropped and the rest move up
    // together with their weights: inputs "3 -1 5 -1" leave children 3 and 5, and the 0.9 of the
    // unlinked slot disappears. A weight becomes a whole number of tenths, rounded down, so 0.5
    // gives 5 tickets and 0.25 gives 2.
    struct Case { const char* inputs; const char* weights; unsigned numChildren; int loops[2]; unsigned tickets[2]; };
    const Case cases[] = {
        {"3 -1 5 -1", "0.5 0.9 0.25 0", 2, {3, 5}, {5, 2}},
        {"2 3", "1.7 -0.5", 2, {2, 3}, {10, 0}}, // missing slots read as input 0 would link the switch to the root
    };
    for (const Case& c : cases)
    {
        std::string records = Output(1) +
                              Record("SwitchNodeData", Floats("Weight", c.weights) + Ints("InputFrom", c.inputs) +
                                                           Int("Default", 0) + Str("QueryVariable", "Pick"));
        // Clip record i lands at position i, after the output at 0 and the switch at 1. Loop count
        // and record number therefore agree, and the expected loops can be written as link
        // numbers.
        for (int i = 2; i <= 5; ++i)
            records += AnimRecord(i);
        AnimTreeAsset asset;
        AssertCapture capture;
        int           loaded = LoadTree(asset, records);
        if (strcmp(c.inputs, "2 3") == 0)
        {
            EXPECT_FALSE(loaded) << "slots 2 and 3 read as 0: the output record, a cycle through the root";
            continue;
        }
        ASSERT_TRUE(loaded);
        SwitchNode* pSwitch = static_cast<SwitchNode*>(asset.GetParentNode()->m_pChild);
        // Fatal on a mismatch, because the loop below follows two child pointers.
        ASSERT_EQ(c.numChildren, pSwitch->m_NumChildren);
        for (int k = 0; k < 2; ++k)
        {
            EXPECT_EQ(c.loops[k], static_cast<AnimNode*>(pSwitch->m_pChild[k])->m_LoopCount);
            EXPECT_EQ(c.tickets[k], pSwitch->m_Weight[k]);
        }
    }

    // The same out-of-range weights again, now with all four slots written out, so the load
    // succeeds and the clamping can be seen: 1.7 is held at 1 and gives 10 tickets.
    AnimTreeAsset clamped;
    ASSERT_TRUE(LoadTree(clamped, Output(1) + Record("SwitchNodeData", Floats("Weight", "1.7 -0.5 0 0") +
                                                                    Ints("InputFrom", "2 3 -1 -1")) +
                                      AnimRecord(2) + AnimRecord(3)));
    SwitchNode* pClamped = static_cast<SwitchNode*>(clamped.GetParentNode()->m_pChild);
    EXPECT_EQ(10u, pClamped->m_Weight[0]) << "a weight above 1 is held at 1";
    EXPECT_EQ(0u, pClamped->m_Weight[1]) << "a negative weight is held at 0";

    AnimTreeAsset sequence;
    // Only the third slot is linked, yet the clip must end up as child 0: sequences close the gaps
    // in the same way as switches.
    ASSERT_TRUE(LoadTree(sequence, Output(1) + Record("SequenceNodeData", Ints("InputFrom", "-1 -1 2 -1")) + AnimRecord(7)));
    SequenceNode* pSequence = static_cast<SequenceNode*>(sequence.GetParentNode()->m_pChild);
    ASSERT_EQ(1u, pSequence->m_NumChildren);
    EXPECT_EQ(7, static_cast<AnimNode*>(pSequence->m_pChild[0])->m_LoopCount);
}

// Frame numbers are treated differently by kind. MoveTo stores seconds at 30 frames a second, so
// frame 45 becomes 1.5, while an end of -1 stays exactly -1 and is not divided. The event keeps
// its frame number as it is.
TEST_F(AnimTreeAssetTest, FramesSecondsAndCutListsAreReadAsAuthored)
{
    std::string mirrorList;
    // Six entries more than the 64 a mirror node holds, with 300 at index 1 to show the narrowing
    // to a byte: 300 - 256 = 44.
    for (int i = 0; i < 70; ++i)
        mirrorList += std::to_string(i == 1 ? 300 : i) + " ";
    AnimTreeAsset asset;
    AssertCapture capture;
    ASSERT_TRUE(LoadTree(asset, Output(1) +
                                    Record("MoveToNodeData", Int("StartFrame", 45) + Int("EndFrame", -1) +
                                                                 Int("InputFrom", 2) + Str("VariableName", "Target")) +
                                    Record("MirrorNodeData", Ints("MirroredBoneList", mirrorList) + Int("InputFrom", 3)) +
                                    Record("EventNodeData", Int("EventFrame", 12) + Int("InputFrom", 4) +
                                                                Str("EventName", "Footstep")) +
                                    AnimRecord(0)));
    MoveToNode* pMove = static_cast<MoveToNode*>(asset.GetParentNode()->m_pChild);
    EXPECT_FLOAT_EQ(1.5f, pMove->m_StartTime);
    EXPECT_FLOAT_EQ(-1.0f, pMove->m_EndTime);
    EXPECT_STREQ("Target", pMove->m_VariableName);
    // The links run move, mirror, event, clip, so each cast follows the order in which the records
    // were written.
    MirrorNode* pMirror = static_cast<MirrorNode*>(pMove->m_pChild);
    EXPECT_EQ(64u, pMirror->m_NumBoneIndices);
    EXPECT_EQ(44, pMirror->m_BoneIndices[1]) << "low 8 bits";
    EXPECT_EQ(63, pMirror->m_BoneIndices[63]);
    // One report covers the whole list, not one for each of the six entries dropped, and the load
    // still succeeds.
    ASSERT_EQ(1u, capture.GetCount());
    EXPECT_EQ("Mirror Node supports a maximum of 64 bone indices", capture.GetReports()[0].message);
    EventNode* pEvent = static_cast<EventNode*>(pMirror->m_pChild);
    EXPECT_FLOAT_EQ(12.0f, pEvent->m_EventFrame);
    EXPECT_STREQ("Footstep", pEvent->m_EventName);
}

TEST_F(AnimTreeAssetTest, MotionExtractionIsInsertedUnderTheRoot)
{
    // The second argument of Output is the only difference between the two documents, so the
    // growth of the block can be put down to the inserted node alone.
    AnimTreeAsset plain, extracting;
    ASSERT_TRUE(LoadTree(plain, Output(1, 0) + AnimRecord(0)));
    ASSERT_TRUE(LoadTree(extracting, Output(1, 1) + AnimRecord(0)));
    EXPECT_EQ(plain.GetNodeBlockSize() + sizeof(MotionExtractionNode), extracting.GetNodeBlockSize());
    OutputNode* pRoot = extracting.GetParentNode();
    // A dynamic cast, since the kind of the node under the root is the very thing in question; no
    // record asked for it.
    MotionExtractionNode* pExtract = dynamic_cast<MotionExtractionNode*>(pRoot->m_pChild);
    ASSERT_NE(nullptr, pExtract);
    EXPECT_NE(nullptr, dynamic_cast<AnimNode*>(pExtract->m_pChild));
    EXPECT_EQ(0u, extracting.GetParentNodeOffset() % 16);
}

TEST_F(AnimTreeAssetTest, DocumentsTheBlockCannotHoldAreRefused)
{
    // Speed node i is record i + 1 and links to record i + 2; the last one reaches the clip. With
    // the output and the clip, chain(47) has 49 records and chain(48) has 50, the first count to
    // be refused.
    auto chain = [](int numSpeedNodes) {
        std::string records = Output(1);
        for (int i = 0; i < numSpeedNodes; ++i)
            records += Record("SpeedModifierNodeData", Int("InputFrom", i + 2) + Float("Speed", 1.0f));
        return records + AnimRecord(0);
    };
    // A null message means that only the refusal is checked, not what is reported.
    struct Case { const char* what; std::string records; bool loads; const char* message; };
    // The links must form a tree below the output: a record may not link to itself, close a loop
    // or serve as input twice. The start input is counted after unlinked slots are dropped, so
    // with a single linked input only 0 is in range.
    const Case cases[] = {
        {"49 records", chain(47), true, nullptr},
        {"50 records", chain(48), false, "Animtree node count is greater than 50 and code array size must be increased"},
        {"unknown kind", Output(1) + Record("WobbleNodeData", Int("InputFrom", 2)) + AnimRecord(0), false,
         "undefined node type VX.Data.AnimTreeData+WobbleNodeData"},
        {"link past the list", Output(1) + Record("SpeedModifierNodeData", Int("InputFrom", 9)) + AnimRecord(0), false, nullptr},
        {"negative link", Output(-1) + AnimRecord(0), false, nullptr},
        {"self link", Output(1) + Record("SpeedModifierNodeData", Int("InputFrom", 1)), false, nullptr},
        {"cycle", Output(1) + Record("TrimNodeData", Int("InputFrom", 2)) + Record("TerminateNodeData", Int("InputFrom", 1)),
         false, nullptr},
        {"no output", AnimRecord(0), false, nullptr},
        {"one input of two nodes",
         Output(1) + Record("SingleBlendNodeData", Int("InputFromA", 2) + Int("InputFromB", 2)) + AnimRecord(0), false, nullptr},
        {"switch without inputs", Output(1) + Record("SwitchNodeData", Ints("InputFrom", "-1 -1 -1 -1")), false, nullptr},
        {"start input past the inputs",
         Output(1) + Record("SequenceNodeData", Ints("InputFrom", "2 -1 -1 -1") + UInt("StartInput", 1)) + AnimRecord(0),
         false, nullptr},
    };
    for (const Case& c : cases)
    {
        AnimTreeAsset asset;
        AssertCapture capture;
        EXPECT_EQ(c.loads ? 1 : 0, LoadTree(asset, c.records)) << c.what;
        // A refused document must not leave a partly built node block behind.
        EXPECT_EQ(c.loads, asset.GetNodeBlock() != nullptr) << c.what;
        if (c.message != nullptr)
        {
            // Fatal, because the first report is read next. Further reports may follow it; only
            // the first is compared.
            ASSERT_GE(capture.GetCount(), 1u) << c.what;
            EXPECT_EQ(c.message, capture.GetReports()[0].message) << c.what;
        }
    }
    // Bytes that are no document at all go straight to Load, which has to answer 0.
    XMLTesting::Bytes           garbage = {1, 2, 3};
    XMLTesting::ByteInputStream stream(garbage);
    AnimTreeAsset               asset;
    AssertCapture               capture;
    EXPECT_EQ(0, asset.Load(&stream));
}

TEST_F(AnimTreeAssetTest, DependenciesAreTheClipsOfClipRecordsOnly)
{
    AddMissingClip("Slowdown");
    AnimTreeAsset asset;
    ASSERT_TRUE(LoadTree(asset, Output(1) +
                                    Record("TimeScaleNodeData", Int("InputFrom", 2) + Clip("Animation", "Slowdown") +
                                                                    Int("StartFrame", 5)) +
                                    AnimRecord(0)));
    EXPECT_EQ(1, asset.HasAllDependencies()) << "the time-scale clip is not waited for";

    // Here the absent clip belongs to a clip record, so the tree has to wait. Adding the clip
    // changes the answer without loading the tree again.
    AddMissingClip("Run");
    AnimTreeAsset waiting;
    ASSERT_TRUE(LoadTree(waiting, Output(1) +
                                      Record("SingleBlendNodeData", Int("InputFromA", 2) + Int("InputFromB", 3)) +
                                      AnimRecord(0) + AnimRecord(0, "Run")));
    EXPECT_EQ(0, waiting.HasAllDependencies());
    AddClip("Run", SkeletalClip(2.0f));
    EXPECT_EQ(1, waiting.HasAllDependencies());
}

TEST_F(AnimTreeAssetTest, TheAssetAnswersItsAuthoredValues)
{
    // Two nodes carry the name "Reach", at records 1 and 2. Both are asked on the way down and the
    // later answer overwrites the earlier, so 2.5 wins over 1.5.
    AnimTreeAsset asset;
    ASSERT_TRUE(LoadTree(asset, Output(1) +
                                    Record("FloatValueNodeData", Str("ValueName", "Reach") + Float("Value", 1.5f) +
                                                                     Int("InputFrom", 2)) +
                                    Record("FloatValueNodeData", Str("ValueName", "Reach") + Float("Value", 2.5f) +
                                                                     Int("InputFrom", 3)) +
                                    Record("IntValueNodeData", Str("ValueName", "Lives") + Int("Value", 3) + Int("InputFrom", 4)) +
                                    Record("StringValueNodeData", Str("ValueName", "Mood") + Str("Value", "calm") +
                                                                      Int("InputFrom", 5)) +
                                    AnimRecord(0)));
    float reach = 0.0f;
    EXPECT_EQ(1, asset.GetVariable("Reach", &reach));
    EXPECT_FLOAT_EQ(2.5f, reach) << "the lower node is asked last";
    int lives = 0;
    EXPECT_EQ(1, asset.GetVariable("Lives", &lives));
    EXPECT_EQ(3, lives);
    // The asset does not convert between types: asking for a float value as an int fails and must
    // leave the destination as it was, which the -7 shows.
    int asInt = -7;
    EXPECT_EQ(0, asset.GetVariable("Reach", &asInt));
    EXPECT_EQ(-7, asInt);
    char* pMood = nullptr;
    EXPECT_EQ(1, asset.GetVariable("Mood", &pMood));
    EXPECT_STREQ("calm", pMood);

    // An asset that was never loaded answers 0 and reports the name that was asked for.
    AnimTreeAsset empty;
    AssertCapture capture;
    EXPECT_EQ(0, empty.GetVariable("Lives", &lives));
    ASSERT_EQ(1u, capture.GetCount());
    EXPECT_EQ("Anim Tree Asset is not Initialized: Lives", capture.GetReports()[0].message);
}

TEST_F(AnimTreeAssetTest, ADocumentWithEveryKindLoadsAndPlays)
{
    // Read from the source tree at run time, so the test needs QM_SOURCE_DIR to point at a
    // checkout that has the file.
    XMLTesting::ByteInputStream stream(
        XMLTesting::ReadFile(std::string(QM_SOURCE_DIR) + "/Tests/Fuzz/AnimTreeFuzz/every-kind.animtree"));
    AnimTreeAsset asset;
    AssertCapture capture;
    asset.SetName("Every");
    ASSERT_EQ(1, asset.Load(&stream));
    EXPECT_NE(nullptr, dynamic_cast<MotionExtractionNode*>(asset.GetParentNode()->m_pChild));
    RunningTree tree(asset, [](const char*, unsigned long) { return 1; });
    // Two seconds of play in steps of 0.1. The reset afterwards must make the tree playable again
    // whatever state those ticks left it in, so a step of 0 has to return 1.
    for (int i = 0; i < 20; ++i)
        tree.Tick(0.1f);
    tree.m_pRoot->ResetAnimation();
    EXPECT_EQ(1, tree.Tick(0.0f));
}
