/*
 * Loads clips built in memory and checks what comes out: which headers are refused, which type
 * string selects a skeletal body, and how poses and root motion are sampled and blended. WalkFile
 * makes the skeletal clips, and its speed parameter serves as a fingerprint, since the root's x
 * after one second equals the speed of the body being played. The later tests use this to tell
 * shared bodies apart. Bodies are shared by clip name, so reference counts depend on which
 * LoadedAnim objects are still in scope.
 */
#include "Engine/Animation/AnimAsset.h"
#include "Engine/Animation/AnimHavok.h"
#include "Engine/Animation/AnimKeyframe.h"
#include "Engine/Animation/HavokBlendedAnim.h"
#include "Engine/Animation/KeyframeBlendedAnim.h"
#include "Host/Havok/Animation/hkaAnimatedSkeleton.h"

#include "Tests/Engine/Animation/AnimTestSupport.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"

#include <gtest/gtest.h>

#include <math.h>

#include <list>
#include <memory>
#include <vector>

using namespace animtest;

namespace
{
// Two bones; the root moves along x by 4 units a second over a 2 s clip (the other bones' translations
// are locked) and its reference frame travels 10 units a second.
Bytes WalkFile(float duration = 2.0f, float speed = 4.0f, int numFrames = 3)
{
    hkaSkeleton skeleton;
    ChainSkeleton(skeleton, 2);
    strcpy(skeleton.m_bones[1].m_name, "Hand");
    hkaAnimation animation;
    animation.m_duration = duration;
    animation.m_numFrames = numFrames;
    hkQsTransform still;
    still.setIdentity();
    animation.addTrack(hkaAnimation::DYNAMIC_TRANSLATION, still);
    for (int f = 0; f < numFrames; ++f)
    {
        // With the defaults the frames stand at 0, 1 and 2 s, giving root x 0, 4 and 8 and
        // reference frames at 0, 10 and 20. A single frame takes time 0, which avoids dividing by
        // zero.
        float t = numFrames > 1 ? duration * f / (numFrames - 1) : 0.0f;
        // Three floats per frame hold x, y and z, and only x is written here.
        animation.m_floats[3 * f] = speed * t;
        hkQsTransform frame;
        frame.setIdentity();
        frame.m_translation.set(10.0f * t, 0.0f, 0.0f, 0.0f);
        animation.m_referenceFrames.push_back(frame);
    }
    hkaAnimationBinding binding;
    // The only track drives bone 0. Bone 1 has none, so it keeps its reference offset of one unit
    // from its parent.
    binding.m_transformTrackToBoneIndices = {0};
    return SkeletalFile(skeleton, animation, binding);
}
} // namespace

TEST(AnimAssetTest, TheHeaderIsCheckedAndABadOneRefused)
{
    struct Case { const char* what; Bytes bytes; const char* message; };
    Bytes unterminated = Header(0, 0, "Curve");
    Bytes whole = Header(0, 0, "Curve");
    // Five 4-byte fields come before the type, so its 32 characters fill bytes 20 to 51.
    // Overwriting all of them leaves no terminator inside the field.
    for (int i = 20; i < 52; ++i)
        unterminated[i] = 'x';
    const Case cases[] = {
        {"file id", Header(0, 0, "Curve", 0xFEEDBEEEu), "Invalid anim file"},
        {"version", Header(0, 0, "Curve", 0xFEEDBEEFu, 3), "Invalid anim version 3, expected 2"},
        {"size", Header(0, 0, "Curve", 0xFEEDBEEFu, 2, 48),
         "AnimHeader struct size (52) does not match what was written in the converter (48)"},
        {"short", Bytes(whole.begin(), whole.begin() + 51), nullptr},
        {"type without terminator", unterminated, nullptr},
    };
    for (const Case& c : cases)
    {
        AssertCapture capture;
        LoadedAnim    clip(c.bytes, "Bad");
        EXPECT_FALSE(clip.loaded) << c.what;
        EXPECT_EQ(nullptr, clip.asset.GetAnimKeyframe());
        EXPECT_EQ(nullptr, clip.asset.GetAnimHavok());
        // A null message means that the case only requires refusal, with no demand on what is
        // reported.
        if (c.message != nullptr)
        {
            // This has to be an ASSERT, because the next line indexes the first report and would
            // read past an empty list.
            ASSERT_EQ(1u, capture.GetCount()) << c.what;
            EXPECT_EQ(c.message, capture.GetReports()[0].message);
        }
    }
}

TEST(AnimAssetTest, OnlyTheExactTypeHavokIsASkeletalClip)
{
    KeyframeWriter writer;
    writer.Float("TimeScale", {{0.0f, 1.0f}});
    struct Case { const char* type; bool skeletal; };
    const Case cases[] = {{"havok", false}, {"HAVOK", false}, {"Camera", false}};
    for (const Case& c : cases)
    {
        LoadedAnim clip(writer.File(c.type), "Typed");
        ASSERT_TRUE(clip.loaded) << c.type;
        ASSERT_NE(nullptr, clip.asset.GetAnimKeyframe()) << c.type;
        EXPECT_STREQ(c.type, clip.asset.GetAnimKeyframe()->GetType());
    }
    // SkeletalFile writes the type as "Havok", the one spelling that yields a skeletal clip
    // instead of a keyframe one.
    LoadedAnim skeletal(WalkFile(), "TypedWalk");
    ASSERT_TRUE(skeletal.loaded);
    EXPECT_NE(nullptr, skeletal.asset.GetAnimHavok());
    EXPECT_EQ(nullptr, skeletal.asset.GetAnimKeyframe());
}

TEST(AnimAssetTest, TheClockWrapsIntoTheClipWhenSampled)
{
    LoadedAnim clip(WalkFile(), "Walk");
    ASSERT_TRUE(clip.loaded);
    HavokBlendedAnim source(&clip.handle);
    EXPECT_FLOAT_EQ(2.0f, source.GetDuration());
    EXPECT_EQ(2, source.GetBoneCount());
    EXPECT_EQ(1, source.GetBoneIndex("HAND"));
    EXPECT_EQ(-1, source.GetBoneIndex("Foot"));
    struct Case { float localTime, handX; };
    // With a length of 2 s, 5.0 wraps to 1.0 and gives 4, -1.0 also wraps to 1.0, and -0.5 wraps
    // to 1.5 and gives 6.
    const Case cases[] = {{5.0f, 4.0f} /* 2.5 durations: half way */, {-1.0f, 4.0f}, {-0.5f, 6.0f}, {0.5f, 2.0f}};
    for (const Case& c : cases)
    {
        source.SetLocalTime(c.localTime);
        // A step of zero samples the pose without moving the clock.
        source.Tick(0.0f);
        EXPECT_NEAR(c.handX, source.GetBoneLocalSpace(0).m_translation(0), 1e-4f) << c.localTime;
        EXPECT_NEAR(c.handX + 1.0f, source.GetBoneModelSpace(1).m_translation(0), 1e-4f) << c.localTime;
        // Wrapping applies to the sampling time only: the clock itself keeps the value that was
        // set, even when negative or beyond the end.
        EXPECT_FLOAT_EQ(c.localTime, source.GetLocalTime());
    }
    // The root motion over the next step, taken before the step.
    source.SetLocalTime(0.5f);
    // The step runs from 0.5 to 0.75 s, and the reference frame covers 10 * 0.25 = 2.5 units in
    // that time.
    source.Tick(0.25f);
    EXPECT_NEAR(2.5f, source.GetDeltaFrame()->m_translation(0), 1e-4f);
    EXPECT_FLOAT_EQ(0.75f, source.GetLocalTime());
    hkQsTransform between;
    source.GetDeltaFrame(0.5f, 1.5f, &between);
    EXPECT_NEAR(10.0f, between.m_translation(0), 1e-4f);
    source.ExtractMotion();
    EXPECT_FLOAT_EQ(0.0f, source.GetDeltaFrame()->m_translation(0));
    // The delta is already zero after ExtractMotion, so a nonzero value is written first to give
    // ClearDeltaFrame something to clear.
    source.WriteDeltaFrame()->m_translation.set(3.0f, 0.0f, 0.0f, 0.0f);
    source.ClearDeltaFrame();
    EXPECT_FLOAT_EQ(0.0f, source.GetDeltaFrame()->m_translation(0));

    // 3.0 wraps to 1.0, so the source stands at x = 4. The copy's clock of 0 and x of 0 therefore
    // show that neither clock nor pose was carried over.
    source.SetLocalTime(3.0f);
    source.Tick(0.0f);
    std::unique_ptr<AnimTreeNodes::IBlendedAnim> pCopy(source.Copy());
    EXPECT_FLOAT_EQ(0.0f, pCopy->GetLocalTime());
    EXPECT_FLOAT_EQ(0.0f, pCopy->GetBoneLocalSpace(0).m_translation(0)) << "the reference pose";
}

TEST(AnimAssetTest, AClipWithoutLengthPlaysItsOnlyFrame)
{
    // Zero duration and one frame: wrapping a clock by a zero length could produce NaN, so two
    // ticks push the clock past the end before the pose and the root motion are checked.
    LoadedAnim clip(WalkFile(0.0f, 4.0f, 1), "Still");
    ASSERT_TRUE(clip.loaded);
    HavokBlendedAnim source(&clip.handle);
    source.Tick(0.5f);
    source.Tick(0.5f);
    const hkQsTransform& hand = source.GetBoneLocalSpace(0);
    EXPECT_FLOAT_EQ(0.0f, hand.m_translation(0));
    EXPECT_FALSE(isnan(source.GetDeltaFrame()->m_translation(0)));
}

TEST(AnimAssetTest, BlendingMixesPosesAndRootMotion)
{
    LoadedAnim       slow(WalkFile(2.0f, 4.0f), "Slow");
    LoadedAnim       fast(WalkFile(2.0f, 8.0f), "Fast");
    HavokBlendedAnim a(&slow.handle), b(&fast.handle), out(&slow.handle);
    a.SetLocalTime(1.0f);
    b.SetLocalTime(1.0f);
    // Both clocks go from 1.0 to 1.5 s, putting the roots at 6 and 12. The weight belongs to the
    // second source, so 0.25 gives 4.5 + 3 = 7.5. Both reference frames travel 5 units, so any
    // weight yields 5.
    a.Tick(0.5f);
    b.Tick(0.5f);
    out.Blend(&a, &b, 0.25f);
    // Each pose stands at its clock after the step: 1.5 s.
    EXPECT_NEAR(6.0f * 0.75f + 12.0f * 0.25f, out.GetBoneLocalSpace(0).m_translation(0), 1e-4f);
    EXPECT_NEAR(5.0f, out.GetDeltaFrame()->m_translation(0), 1e-4f);

    KeyframeWriter writer;
    writer.Float("X", {{0.0f, 1.0f}});
    LoadedAnim          curve(writer.File(), "NotBones");
    KeyframeBlendedAnim keyframe(&curve.handle);
    AssertCapture       capture;
    // A keyframe source has no bones to mix, so the call must report and leave the 7.5 of the
    // earlier blend in place.
    out.Blend(&a, &keyframe, 0.5f);
    ASSERT_EQ(1u, capture.GetCount());
    EXPECT_EQ("HavokBlend was called with interfaces which is not havok Animation", capture.GetReports()[0].message);
    EXPECT_NEAR(7.5f, out.GetBoneLocalSpace(0).m_translation(0), 1e-4f) << "refused: the pose stays";
}

TEST(AnimAssetTest, SkeletalBodiesAreSharedByNameWithoutCase)
{
    // The header is valid and names a skeletal clip, but a single byte follows as its body.
    Bytes corrupt = Header(0, 0, "Havok");
    corrupt.push_back(1); // not a body: only a shared entry lets this load
    {
        LoadedAnim first(WalkFile(), "Run");
        ASSERT_TRUE(first.loaded);
        EXPECT_EQ(1, AnimAsset::GetCachedRefCount("RUN"));
        {
            LoadedAnim second(corrupt, "rUn");
            ASSERT_TRUE(second.loaded);
            EXPECT_EQ(2, AnimAsset::GetCachedRefCount("run"));
            // Equal skeleton pointers prove that both clips use one body, not two equal ones.
            EXPECT_EQ(first.asset.GetAnimHavok()->GetAnimSkeleton()->getSkeleton(),
                      second.asset.GetAnimHavok()->GetAnimSkeleton()->getSkeleton());
        }
        EXPECT_EQ(1, AnimAsset::GetCachedRefCount("Run"));
        // Releasing the second user must leave the body intact for the first, which still samples
        // x = 4 at 1 s.
        HavokBlendedAnim source(&first.handle);
        source.SetLocalTime(1.0f);
        source.Tick(0.0f);
        EXPECT_NEAR(4.0f, source.GetBoneLocalSpace(0).m_translation(0), 1e-4f);
    }
    EXPECT_EQ(0, AnimAsset::GetCachedRefCount("Run"));
    AssertCapture capture;
    LoadedAnim    alone(corrupt, "Run");
    EXPECT_FALSE(alone.loaded) << "with no entry the body is read, and refused";
    ASSERT_EQ(1u, capture.GetCount());
    EXPECT_EQ("Could not load rig for Run", capture.GetReports()[0].message);
    // A failed load must leave no entry behind, or the next clip of that name would share
    // something unusable.
    EXPECT_EQ(0, AnimAsset::GetCachedRefCount("Run"));
}

TEST(AnimAssetTest, AnEditorPushReplacesTheSharedBodyForLaterUsers)
{
    LoadedAnim first(WalkFile(2.0f, 4.0f), "Jump");
    HavokBlendedAnim before(&first.handle);
    {
        // The package id marks this load as a push, so its own body is read although the name
        // already has an entry.
        LoadedAnim pushed(WalkFile(2.0f, 8.0f), "Jump", RUNTIME_PACKAGE_ID);
        ASSERT_TRUE(pushed.loaded);
        // This file's speed is 1, yet the clip plays at 8: a plain load takes the pushed body and
        // ignores its own.
        LoadedAnim later(WalkFile(2.0f, 1.0f), "JUMP");
        HavokBlendedAnim after(&later.handle);
        after.SetLocalTime(1.0f);
        after.Tick(0.0f);
        EXPECT_NEAR(8.0f, after.GetBoneLocalSpace(0).m_translation(0), 1e-4f);
        // The count is taken over the name, not one body: the first clip on the old body plus two
        // on the pushed one.
        EXPECT_EQ(3, AnimAsset::GetCachedRefCount("Jump"));
    }
    // The first user still plays from the body it was built on.
    before.SetLocalTime(1.0f);
    before.Tick(0.0f);
    EXPECT_NEAR(4.0f, before.GetBoneLocalSpace(0).m_translation(0), 1e-4f);
}

// Every push of a name keeps the bodies that live clips play from, however many pushes come, and the
// clips of each push play their own body.
TEST(AnimAssetTest, ManyEditorPushesOfOneNameKeepEveryBodyStillPlayed)
{
    // Each source is built on the address of a handle inside a clip. A list keeps its elements in
    // place as it grows, where a vector could move them and leave those addresses dangling.
    std::list<LoadedAnim>                         clips;
    std::vector<std::unique_ptr<HavokBlendedAnim>> sources;
    clips.emplace_back(WalkFile(2.0f, 1.0f), "Hop");
    sources.emplace_back(new HavokBlendedAnim(&clips.back().handle));
    const int kPushes = 7;
    for (int push = 1; push <= kPushes; ++push)
    {
        // Speeds run from 1 for the first load to 8 for the seventh push, so clip i must show x =
        // 1 + i at 1 s.
        clips.emplace_back(WalkFile(2.0f, 1.0f + (float)push), "Hop", RUNTIME_PACKAGE_ID);
        ASSERT_TRUE(clips.back().loaded) << push;
        sources.emplace_back(new HavokBlendedAnim(&clips.back().handle));
        // A push nobody keeps goes at once; its body must go with it, not the ones still played.
        LoadedAnim dropped(WalkFile(2.0f, 50.0f), "Hop", RUNTIME_PACKAGE_ID);
        ASSERT_TRUE(dropped.loaded);
    }
    // Seven pushes and the first load are held, which makes 8; the dropped clips no longer count.
    EXPECT_EQ(kPushes + 1, AnimAsset::GetCachedRefCount("Hop"));
    for (size_t i = 0; i < sources.size(); ++i)
    {
        sources[i]->SetLocalTime(1.0f);
        sources[i]->Tick(0.0f);
        EXPECT_NEAR(1.0f + (float)i, sources[i]->GetBoneLocalSpace(0).m_translation(0), 1e-4f) << i;
    }
    // A later plain load shares the newest body that is still kept: the last dropped push's.
    LoadedAnim later(WalkFile(2.0f, 3.0f), "hop");
    HavokBlendedAnim after(&later.handle);
    after.SetLocalTime(1.0f);
    after.Tick(0.0f);
    EXPECT_NEAR(50.0f, after.GetBoneLocalSpace(0).m_translation(0), 1e-4f);
    // Sources go before clips, since they refer to the handles the clips own.
    sources.clear();
    clips.clear();
}
