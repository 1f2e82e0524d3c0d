/*
 * Mixes several running animation trees into one pose for a model and checks the result bone by
 * bone. The clips hold their bones still at x = 2 or x = 4, so the expected mix can be worked out
 * by hand from the blend amounts. Trees come from Play and are handed over with AddAdditiveTree;
 * Process then writes the proposed pose, SwapPoses makes it the current one, and Apply turns the
 * current pose into matrices on a Skeleton. An expectation therefore has to look at the pose that
 * matches the last of these calls.
 */
#include "Engine/Animation/AnimTree.h"
#include "Engine/Animation/AnimTreeComposite.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Render/ModelAsset.h"
#include "Engine/Render/Skeleton.h"
#include "Host/Havok/Animation/hkaPose.h"

#include "Tests/Engine/Animation/AnimTreeTestSupport.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Render/MaterialFileWriter.h"
#include "Tools/assetconv/ModelWriter.h"

#include <functional>
#include <math.h>
#include <memory>

using namespace treetest;
using namespace AnimTreeNodes;

namespace
{
// A model of one triangle whose rig is a chain of bones, each at the origin in its bind pose.
std::vector<uint8_t> ChainModel(int numBones)
{
    ModelWriter::Model   model;
    ModelWriter::Surface s;
    s.vertices.resize(3);
    s.vertices[1].position[0] = 1.0f;
    s.vertices[2].position[1] = 1.0f;
    s.indices = {0, 1, 2};
    model.surfaces.push_back(s);
    model.bones.resize(numBones);
    for (int b = 0; b < numBones; ++b)
    {
        model.bones[b].name = "Bone" + std::to_string(b);
        // Bone 0 gets parent -1, which makes it the root; every other bone hangs from the one
        // before it.
        model.bones[b].parent = b - 1;
    }
    std::string file, error;
    // A non-fatal check, as the fatal kind can only be used in functions that return void.
    EXPECT_EQ(1, ModelWriter::Write(model, &file, &error)) << error;
    return std::vector<uint8_t>(file.begin(), file.end());
}

// Every bone of the clip stands still at (x, 0, 0) from its parent (clips keep the skeleton's
// translations below the root, so the skeleton has them too).
animtest::Bytes StandingClip(int numBones, float x)
{
    hkaSkeleton skeleton;
    animtest::ChainSkeleton(skeleton, numBones);
    for (int b = 0; b < numBones; ++b)
        skeleton.m_referencePose[b].m_translation.set(x, 0.0f, 0.0f, 0.0f);
    hkaAnimation animation;
    animation.m_duration = 1.0f;
    animation.m_numFrames = 2;
    hkaAnimationBinding binding;
    for (int b = 0; b < numBones; ++b)
    {
        hkQsTransform still;
        still.setIdentity();
        still.m_translation.set(x, 0.0f, 0.0f, 0.0f);
        animation.addTrack(0, still);
        // Track b drives bone b, so a track has to be added for each entry pushed here.
        binding.m_transformTrackToBoneIndices.push_back((short)b);
    }
    return animtest::SkeletalFile(skeleton, animation, binding);
}

// Owns everything a mix needs: the tree assets, the running trees, the model and the composite.
// The handles hold plain pointers to the assets, so they have to be emptied before the owners let
// go. The handles of the trees come from the database and are not deleted here.
class AnimTreeCompositeTest : public TreeFixture
{
protected:
    void SetUp() override
    {
        TreeFixture::SetUp();
        m_TreeAsset.reset(new AnimTreeAsset);
        AddClip("Two", StandingClip(3, 2.0f));
        AddClip("Four", StandingClip(3, 4.0f));
        LoadModel(3);
    }
    void TearDown() override
    {
        // Users go before what they use: first the trees, then the composite, then the handles are
        // emptied while the assets still exist. The base comes last, because the tree handles were
        // taken from its database.
        for (auto& pTree : m_Trees)
            pTree->Uninitialize();
        m_Trees.clear();
        m_Composite.Uninitialize();
        for (AssetHandle* pHandle : m_TreeHandles)
            pHandle->SetAsset(nullptr);
        m_ModelHandle.SetAsset(nullptr);
        TreeFixture::TearDown();
    }
    void LoadModel(int numBones)
    {
        // Also called by a test in the middle of its run to change the rig, so the composite and
        // the handle release the old model before the reset below destroys it.
        m_Composite.Uninitialize();
        m_ModelHandle.SetAsset(nullptr);
        m_Model.reset(new ModelAsset);
        // A fatal failure in here ends only LoadModel; the calling test carries on.
        ASSERT_EQ(1, MaterialFiles::LoadAsset(*m_Model, ChainModel(numBones), "Chain"));
        m_ModelHandle.SetName("Chain");
        m_ModelHandle.SetType(ModelAsset::Type.Id);
        m_ModelHandle.SetAsset(m_Model.get());
        // Comes last, since the composite takes its skeleton from the model behind the handle.
        ASSERT_EQ(1, m_Composite.Initialize(&m_ModelHandle));
    }
    // A running tree playing the clip, ticked once, with its blend amount.
    AnimTree* Play(const char* pClip, float amount)
    {
        // The number of trees so far gives each one its own name, and so its own handle in the
        // database: Tree0, Tree1 and so on.
        std::string name = std::string("Tree") + std::to_string(m_Trees.size());
        m_TreeAssets.emplace_back(new AnimTreeAsset);
        EXPECT_TRUE(LoadTree(*m_TreeAssets.back(),
                             Output(1) + Record("AnimNodeData", Clip("Animation", pClip) + Int("LoopCount", 0))));
        AssetHandle* pHandle = m_pDatabase->GetAssetHandle(name.c_str(), AnimTreeAsset::Type.Id, 0);
        pHandle->SetAsset(m_TreeAssets.back().get());
        m_TreeHandles.push_back(pHandle);
        m_Trees.emplace_back(new AnimTree);
        AnimTree::InitializeDesc desc = {nullptr, nullptr, 0, pHandle, nullptr, nullptr};
        EXPECT_EQ(1, m_Trees.back()->Initialize(&desc));
        int looped = 0;
        m_Trees.back()->Tick(0.1f, &looped);
        m_Trees.back()->SetAdditiveBlendAmount(amount);
        // The pointer stays good while more trees are added, because the vector moves only the
        // owning pointers and not the trees.
        return m_Trees.back().get();
    }
    // Reads the x relative to the parent bone, so a mix of the clips gives the same number all
    // along the chain. It shows what Process wrote, before any swap.
    float ProposedX(int bone) { return m_Composite.GetProposedPose()->getBoneLocalSpace(bone).m_translation.m_quad[0]; }

    std::unique_ptr<AnimTreeAsset>              m_TreeAsset;
    std::vector<std::unique_ptr<AnimTreeAsset>> m_TreeAssets;
    std::vector<AssetHandle*>                   m_TreeHandles;
    std::vector<std::unique_ptr<AnimTree>>      m_Trees;
    std::unique_ptr<ModelAsset>                 m_Model;
    AssetHandle                                 m_ModelHandle;
    AnimTreeComposite                           m_Composite;
};
} // namespace

TEST_F(AnimTreeCompositeTest, ATreeOnPartOfTheBodyMixesThereAndLeavesTheRestToTheOther)
{
    // The 0 in RemoveBonesFromPartialBlend takes out the named bone alone, without those below it.
    // Bone 0 then has only the 2.0 of the first tree, which also takes over the other's share; the
    // remaining bones get 0.5 * 2 + 0.5 * 4 = 3.
    AnimTree* pWhole = Play("Two", 0.5f);
    AnimTree* pUpper = Play("Four", 0.5f);
    pUpper->RemoveBonesFromPartialBlend("Bone00", 0);
    ASSERT_EQ(1, m_Composite.AddAdditiveTree(pWhole));
    ASSERT_EQ(1, m_Composite.AddAdditiveTree(pUpper));
    m_Composite.Process();
    EXPECT_FLOAT_EQ(2.0f, ProposedX(0)) << "the whole-body tree alone, with the other's half";
    EXPECT_FLOAT_EQ(3.0f, ProposedX(1)) << "half and half";
    EXPECT_FLOAT_EQ(3.0f, ProposedX(2));
}

TEST_F(AnimTreeCompositeTest, RootMotionIsSharedByTheTreesThatKeepTheirs)
{
    // The third tree gives up its root motion, and its 0.5 is split evenly between the other two,
    // not in proportion to their amounts: 0.2 + 0.25 along x and 0.3 + 0.25 along y.
    const float amounts[3] = {0.2f, 0.3f, 0.5f};
    const float moves[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int t = 0; t < 3; ++t)
    {
        AnimTree* pTree = Play("Two", amounts[t]);
        // Each tree moves along an axis of its own, so every component of the result shows the
        // share of one tree. The move is written after the tick made by Play, and no other tick
        // follows before Process.
        pTree->GetBlendedAnim()->WriteDeltaFrame()->m_translation.set(moves[t][0], moves[t][1], moves[t][2], 0.0f);
        if (t == 2)
            pTree->IncludeDeltaTransform(0);
        m_Composite.AddAdditiveTree(pTree);
    }
    m_Composite.Process();
    Matrix delta;
    m_Composite.GetProposedDeltaMatrix(&delta);
    Vector moved;
    delta.GetTranslation(&moved);
    EXPECT_NEAR(0.2f + 0.25f, moved.vector.x, 1e-6f);
    EXPECT_NEAR(0.3f + 0.25f, moved.vector.y, 1e-6f);
    EXPECT_NEAR(0.0f, moved.vector.z, 1e-6f);
}

TEST_F(AnimTreeCompositeTest, WithoutARootMotionTreeTheMoveIsNoneAndNothingDividesByZero)
{
    AnimTree* pTree = Play("Two", 1.0f);
    // A move that would be noticed if it leaked through; the result has to be the identity all the
    // same.
    pTree->GetBlendedAnim()->WriteDeltaFrame()->m_translation.set(5.0f, 0.0f, 0.0f, 0.0f);
    pTree->IncludeDeltaTransform(0);
    m_Composite.AddAdditiveTree(pTree);
    DebugTesting::AssertCapture capture;
    m_Composite.Process();
    ASSERT_EQ(1u, capture.GetCount());
    EXPECT_EQ("deltaUsers > 0", capture.GetReports()[0].condition);
    Matrix delta, identity;
    m_Composite.GetProposedDeltaMatrix(&delta);
    identity.SetIdentity();
    EXPECT_TRUE(delta == identity);
}

TEST_F(AnimTreeCompositeTest, ASeventeenthTreeIsRefused)
{
    AnimTree* pTree = Play("Two", 1.0f);
    // The same tree may be added repeatedly, so one is enough to fill every place.
    for (int i = 0; i < AnimTreeComposite::MaxAdditiveTrees; ++i)
        ASSERT_EQ(1, m_Composite.AddAdditiveTree(pTree));
    DebugTesting::AssertCapture capture;
    // A refusal returns 0, reports once and leaves the trees already added as they are.
    EXPECT_EQ(0, m_Composite.AddAdditiveTree(pTree));
    EXPECT_EQ(1u, capture.GetCount());
    EXPECT_EQ((unsigned)AnimTreeComposite::MaxAdditiveTrees, m_Composite.GetAdditiveTreeCount());
}

TEST_F(AnimTreeCompositeTest, ABoneNoTreeDrivesIsReportedAndHeld)
{
    // Bone02 is the name in the clip's skeleton, while the report below uses Bone2 from the model;
    // tree and rig agree on the bone although the names differ.
    AnimTree* pTree = Play("Four", 1.0f);
    pTree->RemoveBonesFromPartialBlend("Bone02", 0);
    m_Composite.AddAdditiveTree(pTree);
    DebugTesting::AssertCapture capture;
    m_Composite.Process();
    ASSERT_EQ(1u, capture.GetCount());
    EXPECT_NE(std::string::npos, capture.GetReports()[0].message.find("There are no animtrees using bone 2(Bone2) in Chain"));
    EXPECT_FLOAT_EQ(4.0f, ProposedX(1));
    EXPECT_FLOAT_EQ(0.0f, ProposedX(2)) << "where the current pose has it: the bind pose";
}

TEST_F(AnimTreeCompositeTest, ApplyWritesTheAcceptedPoseAsSkinningMatrices)
{
    AnimTree* pTree = Play("Two", 1.0f);
    m_Composite.AddAdditiveTree(pTree);
    m_Composite.Process();
    // Two bones more than the rig has, all set to the identity, to show where Apply stops.
    Skeleton skeleton(5);
    for (int b = 0; b < 5; ++b)
        skeleton.WriteBones()[b].SetIdentity();
    // Process has filled only the proposed pose. Apply reads the current one, which is still the
    // bind pose, so bone 2 stays at 0.
    m_Composite.Apply(&skeleton);
    Vector t;
    skeleton.WriteBones()[2].GetTranslation(&t);
    EXPECT_FLOAT_EQ(0.0f, t.vector.x) << "not accepted yet";
    m_Composite.SwapPoses();
    m_Composite.Apply(&skeleton);
    // Each bone stands 2 from its parent, so the distances add up along the chain to 2, 4 and 6.
    // The bind pose is at the origin and adds nothing.
    for (int b = 0; b < 3; ++b)
    {
        skeleton.WriteBones()[b].GetTranslation(&t);
        EXPECT_FLOAT_EQ(2.0f * (b + 1), t.vector.x) << "bone " << b << " in model space";
    }
    skeleton.WriteBones()[3].GetTranslation(&t);
    EXPECT_FLOAT_EQ(0.0f, t.vector.x) << "bones beyond the rig are left alone";
    // A swap exchanges the two poses and discards neither, so a pair of swaps returns to the same
    // state.
    m_Composite.SwapPoses();
    m_Composite.SwapPoses();
    Matrix root;
    m_Composite.GetRootBoneMatrix(&root);
    root.GetTranslation(&t);
    EXPECT_FLOAT_EQ(2.0f, t.vector.x) << "two swaps leave the accepted pose current";
}

TEST_F(AnimTreeCompositeTest, AModelOfMoreBonesThanTheMixHoldsIsMixedOverItsFirstBones)
{
    // Created before LoadModel because the report about the bone count comes while the model is
    // being set up. The count is read before Process and so covers loading only.
    DebugTesting::AssertCapture capture;
    LoadModel(AnimTreeComposite::MaxBones + 5);
    EXPECT_EQ(1u, capture.GetCount());
    EXPECT_EQ(AnimTreeComposite::MaxBones, m_Composite.GetSkeleton()->m_numBones);
    // No tree has been added, and the skeleton has five bones more than the mix; both calls have
    // to cope with that and run through.
    m_Composite.Process();
    Skeleton skeleton(AnimTreeComposite::MaxBones + 5);
    for (int b = 0; b < AnimTreeComposite::MaxBones + 5; ++b)
        skeleton.WriteBones()[b].SetIdentity();
    m_Composite.Apply(&skeleton);
}

TEST_F(AnimTreeCompositeTest, TheMixFollowsBoneSetsTreesAndAmountsThatChangeBetweenFrames)
{
    AnimTree* pWhole = Play("Two", 0.5f);
    AnimTree* pUpper = Play("Four", 0.5f);
    // Steps build on each other: a change stays in force for all later rows. The lambdas capture
    // the two tree pointers by reference, so what the swap does is seen by the steps after it.
    struct Step
    {
        const char* what;
        std::function<void()> change;
        float x0, x1;
    };
    // With amounts 0.25 and 0.75 the shared bones give 0.25 * 2 + 0.75 * 4 = 3.5. After the swap
    // pWhole is the "Four" tree at 0.75, and alone it gives 0.75 * 4 = 3, because amounts that add
    // up to less than one are not scaled up.
    const Step kSteps[] = {
        {"both trees on every bone", [] {}, 3.0f, 3.0f},
        {"a bone leaves a tree", [&] { pUpper->RemoveBonesFromPartialBlend("Bone00", 0); }, 2.0f, 3.0f},
        {"the amounts change", [&] { pWhole->SetAdditiveBlendAmount(0.25f), pUpper->SetAdditiveBlendAmount(0.75f); },
         2.0f, 3.5f},
        {"the bone comes back", [&] { pUpper->AddBonesToPartialBlend("Bone00", 0); }, 3.5f, 3.5f},
        {"the trees swap places", [&] { std::swap(pWhole, pUpper); }, 3.5f, 3.5f},
        {"one tree alone", [&] { pUpper = nullptr; }, 3.0f, 3.0f},
        {"the tree starts again with a bone less",
         [&] {
             // The tick after Uninitialize brings the tree back to life; amount and bone set are
             // given again after it. Nothing drives bone 1 then, so it is held where the current
             // pose has it.
             pWhole->Uninitialize();
             pWhole->Tick(0.1f, nullptr);
             pWhole->SetAdditiveBlendAmount(1.0f);
             pWhole->RemoveBonesFromPartialBlend("Bone01", 0);
         },
         4.0f, 0.0f},
    };
    // Takes in the report about the undriven bone in the last step.
    DebugTesting::AssertCapture capture;
    for (const Step& step : kSteps)
    {
        step.change();
        // The list is built anew for every step, so the order in which the trees are added follows
        // the pointers. SwapPoses is never called, and the current pose therefore remains the bind
        // pose throughout.
        m_Composite.ClearAdditiveTrees();
        m_Composite.AddAdditiveTree(pWhole);
        if (pUpper != nullptr)
            m_Composite.AddAdditiveTree(pUpper);
        m_Composite.Process();
        EXPECT_FLOAT_EQ(step.x0, ProposedX(0)) << step.what;
        EXPECT_FLOAT_EQ(step.x1, ProposedX(1)) << step.what;
    }
}

TEST_F(AnimTreeCompositeTest, ApplyGivesTheBindTimesTheModelSpaceMatrixOfEveryBone)
{
    // Turned and scaled bones, so that every term of the matrix counts.
    hkQsTransform* pLocal = m_Composite.AccessCurrentPose()->writeAccessPoseLocalSpace();
    for (int b = 0; b < 3; ++b)
    {
        // Half the turning angle, as a quaternion needs it, and different for every bone. The axis
        // (0.6, 0.8, 0) has length 1, which keeps the quaternion at unit length.
        float half = 0.3f + 0.4f * (float)b;
        pLocal[b].m_rotation.m_vec.set(sinf(half) * 0.6f, sinf(half) * 0.8f, 0.0f, cosf(half));
        pLocal[b].m_translation.set(1.0f + (float)b, -2.0f, 0.5f * (float)b, 0.0f);
        pLocal[b].m_scale.set(1.0f, 1.5f + (float)b, 0.75f, 0.0f);
    }
    Skeleton skeleton(3);
    // The pose was written straight into the current one, so neither Process nor a swap is needed
    // first.
    m_Composite.Apply(&skeleton);
    for (int b = 0; b < 3; ++b)
    {
        Matrix posed, expected;
        posed = m_Composite.GetCurrentPose()->getBoneModelSpace(b);
        // The order matters: the bind matrix of the bone comes first and the posed model-space
        // matrix second.
        Math::Multiply(&expected, m_Model->GetRig().GetBones()[b].matrix, posed);
        EXPECT_TRUE(expected == skeleton.WriteBones()[b]) << "bone " << b;
    }
}
