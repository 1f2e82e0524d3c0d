/*
 * Runs whole trees through their public calls, from a document loaded into an asset and put in a
 * database handle to ticks, variables, resets and reloads. The fixture's Start does the set-up and
 * must run before a tree is ticked; a test that starts a second tree uninitialises the first.
 * Events come back to the fixture during a tick, and its handler then calls the same tree again,
 * which the tree's lock has to refuse. Expected asserts are caught by a capture object created
 * just before the step that raises them, so their number and text can be compared.
 */
#include "Engine/Animation/AnimTree.h"
#include "Engine/Animation/HavokBlendedAnim.h"

#include "Tests/Engine/Animation/AnimTreeTestSupport.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"

using namespace treetest;
using namespace AnimTreeNodes;

namespace
{
std::string AnimRecord(const char* pClip, int loopCount)
{
    return Record("AnimNodeData", Clip("Animation", pClip) + Int("LoopCount", loopCount));
}

class AnimTreeTest : public TreeFixture
{
protected:
    void SetUp() override
    {
        TreeFixture::SetUp();
        AddClip("One", SkeletalClip(1.0f));
    }
    void TearDown() override
    {
        // Asks for the handle and not IsInitialized, because a tree that was reloaded is no longer
        // initialised yet still keeps the arguments it was started with.
        if (m_Tree.GetAnimTreeHandle() != nullptr)
            m_Tree.Uninitialize();
        // The fixture owns the asset and the handle only points to it, so the handle is emptied
        // before the base deletes the database.
        if (m_pHandle != nullptr)
            m_pHandle->SetAsset(nullptr);
        TreeFixture::TearDown();
    }
    // The name matters because the tree takes its state name and full name from the handle. The
    // asset is in the handle before Initialize, which builds the nodes from it.
    void Start(const std::string& records, const char* pName = "Walk.Loop")
    {
        m_Asset.reset(new AnimTreeAsset);
        ASSERT_TRUE(LoadTree(*m_Asset, records));
        m_pHandle = m_pDatabase->GetAssetHandle(pName, AnimTreeAsset::Type.Id, 0);
        m_pHandle->SetAsset(m_Asset.get());
        // The fixture's own address travels as the event parameter, which is how the static
        // OnEvent finds its test.
        AnimTree::InitializeDesc desc = {nullptr, &AnimTreeTest::OnEvent, (unsigned long)this, m_pHandle, nullptr, nullptr};
        ASSERT_EQ(1, m_Tree.Initialize(&desc));
    }
    // Fits only a tree whose output takes the clip directly. With a node between the two the cast
    // would give the wrong type.
    AnimNode* ClipNode() { return static_cast<AnimNode*>(m_Tree.GetParentNode()->m_pChild); }

    static int OnEvent(const char*, unsigned long param)
    {
        AnimTreeTest* pTest = reinterpret_cast<AnimTreeTest*>(param);
        int           looped = 0;
        if (pTest->m_UninitializeInEvent)
        {
            pTest->m_Tree.Uninitialize();
            return 1;
        }
        pTest->m_InnerResult = pTest->m_Tree.Tick(0.1f, &looped);
        return 1;
    }

    std::unique_ptr<AnimTreeAsset> m_Asset;
    AssetHandle*                   m_pHandle = nullptr;
    AnimTree                       m_Tree;
    // Stays -1 until a handler has ticked, so a handler that never ran cannot be mistaken for a
    // result of 0 or 1.
    int                            m_InnerResult = -1;
    int                            m_UninitializeInEvent = 0;
};
} // namespace

TEST_F(AnimTreeTest, TheLastPassIsClampedAndEndsTheTree)
{
    // A one-second clip played once per pass and ticked 0.3 s at a time.
    struct Case
    {
        int         loopCount;
        const char* results;   // per tick: '1' playing, 'L' playing into a new pass, '0' ended
        const char* clamped;   // per tick: "%clampAtEnd" as the clip saw it
    };
    // With three passes, ticks 4 and 7 (1.2 s and 2.1 s) enter the second and third pass. Tick 7
    // still sees the clamp off, since it began in the second pass; it is on from tick 8, and tick
    // 10 reaches 3.0 s and ends. With a count of 0 the same tick 10 wraps into a new pass instead.
    // With one pass the clamp is on from the start.
    const Case cases[] = {
        {1, "1110", "1111"},
        {3, "111L11L110", "0000000111"},
        {0, "111L11L11L", "0000000000"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.loopCount);
        Start(Output(1) + AnimRecord("One", 1));
        m_Tree.ResetLoop(c.loopCount);
        for (size_t tick = 0; c.results[tick] != '\0'; ++tick)
        {
            int looped = -1;
            int result = m_Tree.Tick(0.3f, &looped);
            EXPECT_EQ(c.results[tick] == '0' ? 0 : 1, result) << "tick " << tick + 1;
            EXPECT_EQ(c.results[tick] == 'L' ? 1 : 0, looped) << "tick " << tick + 1;
            EXPECT_EQ(c.clamped[tick] - '0', ClipNode()->m_ClampAtEnd) << "tick " << tick + 1;
        }
        // The fourth tick asks for 1.2 s and the clamp holds the clip at its full length of 1 s.
        if (c.loopCount == 1)
            EXPECT_FLOAT_EQ(1.0f, m_Tree.GetBlendedAnim()->GetLocalTime()) << "held on the last frame";
        m_Tree.Uninitialize();
    }
}

TEST_F(AnimTreeTest, TheStateNameIsTheAssetNameUpToItsFirstDot)
{
    struct Case
    {
        std::string name, stateName;
    };
    const std::string long63(63, 'w');
    // A name without a dot is used whole, but a state name holds 62 characters at most, so the 63
    // letters lose their last one. The full name is not cut.
    const Case        cases[] = {{"Walk.Loop.animtree", "Walk"}, {"Idle", "Idle"}, {long63, long63.substr(0, 62)}};
    for (const Case& c : cases)
    {
        Start(Output(1) + AnimRecord("One", 1), c.name.c_str());
        EXPECT_EQ(c.stateName, m_Tree.GetStateName());
        EXPECT_EQ(c.name, m_Tree.GetFullName());
        m_Tree.Uninitialize();
        // The cases use different names and so different handles. This one is emptied before the
        // next Start replaces the asset, or it would keep pointing to a deleted one.
        m_pHandle->SetAsset(nullptr);
    }
}

TEST_F(AnimTreeTest, AReloadedTreeStartsAgainAtItsNextUse)
{
    Start(Output(1) + Record("FloatValueNodeData", Str("ValueName", "Speed") + Float("Value", 2.0f) + Int("InputFrom", 2)) +
          AnimRecord("One", 1));
    // The new value goes into the tree's own copy of the nodes. The asset keeps its 2, which is
    // what the tree made after the reload reads.
    EXPECT_EQ(1, m_Tree.SetVariable("Speed", 5.0f));
    m_Tree.OnAssetReloaded(m_pHandle);
    EXPECT_EQ(0, m_Tree.IsInitialized()) << "its own asset was reloaded";
    float speed = 0.0f;
    EXPECT_EQ(1, m_Tree.GetVariable("Speed", &speed)) << "the kept arguments make it anew";
    EXPECT_FLOAT_EQ(2.0f, speed) << "a fresh copy of the asset's block";
    EXPECT_EQ(1, m_Tree.IsInitialized());
}

TEST_F(AnimTreeTest, ResettingGivesTheFirstPoseAtOnce)
{
    Start(Output(1) + AnimRecord("One", 1));
    int looped = 0;
    m_Tree.Tick(0.5f, &looped);
    EXPECT_NEAR(0.5f, m_Tree.GetBlendedAnim()->GetBoneLocalSpace(0).m_translation.m_quad[0], 1e-5f);
    m_Tree.ResetAnimations();
    // No tick comes between the reset and this read, so the reset itself must work out the pose at
    // time 0.
    EXPECT_NEAR(0.0f, m_Tree.GetBlendedAnim()->GetBoneLocalSpace(0).m_translation.m_quad[0], 1e-5f);
    EXPECT_NEAR(0.0f, m_Tree.GetCurrentTime(), 1e-6f);
}

TEST_F(AnimTreeTest, ATickFromInsideItsOwnTickIsRefused)
{
    Start(Output(1) + Record("EventNodeData", Int("EventFrame", 0) + Str("EventName", "Step") + Int("InputFrom", 2)) +
          AnimRecord("One", 0));
    DebugTesting::AssertCapture capture;
    int looped = 0;
    // Frame 0 raises the event on this first tick, and the handler asks for another 0.1 s while
    // the tree is locked. Had that been let through, the clock would show 0.3.
    EXPECT_EQ(1, m_Tree.Tick(0.2f, &looped));
    ASSERT_EQ(1u, capture.GetCount());
    EXPECT_NE(std::string::npos, capture.GetReports()[0].message.find("AnimTree is locked.\nFailed to Tick()."));
    EXPECT_EQ(1, m_InnerResult) << "the inner tick returns at once";
    EXPECT_NEAR(0.2f, m_Tree.GetCurrentTime(), 1e-5f) << "only the outer tick moved the clock";
}

// An event's handler that uninitialises the tree from inside its tick is refused like a tick: the
// nodes that run still own their block, and the tree goes on.
TEST_F(AnimTreeTest, AnUninitializeFromInsideItsOwnTickIsRefused)
{
    Start(Output(1) + Record("EventNodeData", Int("EventFrame", 0) + Str("EventName", "Step") + Int("InputFrom", 2)) +
          AnimRecord("One", 0));
    m_UninitializeInEvent = 1;
    DebugTesting::AssertCapture capture;
    int looped = 0;
    EXPECT_EQ(1, m_Tree.Tick(0.2f, &looped));
    ASSERT_EQ(1u, capture.GetCount());
    EXPECT_NE(std::string::npos, capture.GetReports()[0].message.find("AnimTree is locked.\nFailed to Uninitialize()."));
    EXPECT_EQ(1, m_Tree.IsInitialized());
    // Cleared so that an event in a later tick no longer tries to uninitialise the tree. The tick
    // that follows shows that the lock was released when the outer one returned.
    m_UninitializeInEvent = 0;
    EXPECT_EQ(1, m_Tree.Tick(0.1f, &looped));
}

TEST_F(AnimTreeTest, DeletingAnInitialisedTreeIsReportedAndHearsNoLaterReload)
{
    Start(Output(1) + AnimRecord("One", 1));
    DebugTesting::AssertCapture capture;
    AnimTree* pTree = new AnimTree;
    AnimTree::InitializeDesc desc = {nullptr, nullptr, 0, m_pHandle, nullptr, nullptr};
    // This second tree shares the handle with the fixture's tree, so one notice concerns both.
    ASSERT_EQ(1, pTree->Initialize(&desc));
    // Besides the report, the destructor has to take the tree off the database's channel, or the
    // notice below would call into freed memory.
    delete pTree;
    ASSERT_EQ(1u, capture.GetCount());
    EXPECT_EQ("AnimTree is being deleted before UnInitialize() was called on it.", capture.GetReports()[0].message);
    // A reload notice after the delete reaches only the live tree.
    m_pDatabase->GetChannel()->Broadcast("AssetReloaded", EventSignature<void (*)(AssetHandle*)>::Get(),
                                         reinterpret_cast<const char*>(&m_pHandle), sizeof(m_pHandle));
    EXPECT_EQ(0, m_Tree.IsInitialized());
}

// A tree whose clip is a keyframe clip has no root motion: an animated model asks for it every tick
// and gets no move, with no report.
TEST_F(AnimTreeTest, ATreeOfAKeyframeClipGivesNoRootMotion)
{
    animtest::KeyframeWriter keys;
    keys.Float("Glow", {{0.0f, 0.0f}, {1.0f, 1.0f}});
    AddClip("Curve", keys.File());
    Start(Output(1) + AnimRecord("Curve", 0));
    ASSERT_NE(nullptr, m_Tree.GetBlendedAnim());
    EXPECT_EQ(IBlendedAnim::Keyframe, m_Tree.GetBlendedAnim()->GetType());
    DebugTesting::AssertCapture capture;
    for (int tick = 0; tick < 3; ++tick)
    {
        // Read first and clear afterwards, as a model does that consumes the motion of one tick
        // before the next adds to it.
        int looped = 0;
        m_Tree.Tick(0.1f, &looped);
        Matrix delta;
        m_Tree.GetDeltaMatrix(&delta);
        m_Tree.ClearDeltaTransform();
        Vector moved;
        delta.GetTranslation(&moved);
        // The squared length is zero only when x, y and z are all zero, so one comparison covers
        // the three.
        EXPECT_FLOAT_EQ(0.0f, moved.GetX() * moved.GetX() + moved.GetY() * moved.GetY() + moved.GetZ() * moved.GetZ());
    }
    EXPECT_EQ(0u, capture.GetCount());
}
