#include "Engine/Animation/HavokBlendedAnim.h"

#include "Host/Havok/Animation/hkaPose.h"
#include "Host/Havok/Animation/hkaSkeleton.h"
#include "Tests/Engine/Animation/AnimTreeTestSupport.h"

#include <gtest/gtest.h>

// The editor pushes a clip of the same name with a bigger skeleton while a pose source of the old
// clip lives: the next tick samples the new clip into a pose made for it, not past the old one.
TEST(HavokBlendedAnimTest, AClipReplacedByOneWithMoreBonesIsSampledIntoAPoseOfItsOwnSize)
{
    struct PushCase { int before, after; };
    const PushCase kPushes[] = {{2, 40}, {40, 2}, {3, 3}};
    for (const PushCase& c : kPushes)
    {
        animtest::LoadedAnim first(treetest::SkeletalClip(1.0f, c.before, "Tip"), "Walk");
        animtest::LoadedAnim pushed(treetest::SkeletalClip(1.0f, c.after, "Tip"), "Walk", RUNTIME_PACKAGE_ID);
        ASSERT_TRUE(first.loaded && pushed.loaded);
        HavokBlendedAnim source(&first.handle);
        source.Tick(0.1f);
        EXPECT_EQ(c.before, source.GetBoneCount());

        first.handle.SetAsset(&pushed.asset);
        source.Tick(0.1f);
        EXPECT_EQ(c.after, source.GetBoneCount()) << c.before << " -> " << c.after;
        EXPECT_EQ(c.after - 1, source.GetBoneIndex("Tip"));
        EXPECT_EQ(c.after, source.GetPose()->getSkeleton()->m_numBones);

        // A blend into it reads only what both sources hold.
        HavokBlendedAnim other(&pushed.handle);
        other.Tick(0.1f);
        source.Blend(&other, &other, 0.5f);
        first.handle.SetAsset(&first.asset);
    }
}
