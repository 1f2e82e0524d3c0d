/*
 * Checks skeletal animation against values worked out by hand: loading a clip from bytes, sampling
 * and mixing it, converting and mapping poses, and refusing damaged input. Each test starts from a
 * Rig, which builds a skeleton and clip in memory and also writes them as bytes. The loading tests
 * feed those bytes through a BytesReader, while the others use the rig's own objects. Poses and
 * readers work on buffers held by the test's locals, so these are declared first and destroyed
 * last.
 */
#include "Host/Havok/Animation/hkQsTransformOps.h"
#include "Host/Havok/Animation/hkaAnimatedSkeleton.h"
#include "Host/Havok/Animation/hkaAnimationLoader.h"
#include "Host/Havok/Animation/hkaPose.h"
#include "Host/Havok/Animation/hkaSkeletonMapper.h"
#include "Host/Havok/Animation/hkaSkeletonUtils.h"
#include "Host/Havok/Base/StreamReader.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <memory>
#include <vector>

namespace
{
class BytesReader : public hkStreamReader
{
public:
    // Keeps a reference to the bytes, not a copy, so the vector must outlive the reader. The chunk
    // caps what one read hands over, which lets a test force short reads.
    explicit BytesReader(const std::vector<unsigned char>& bytes, size_t chunk = 1000) : m_Bytes(bytes), m_Chunk(chunk) {}
    hkBool isOk() const override { return true; }
    int    read(void* buf, int nbytes) override
    {
        // Hands over the smallest of what is left, what was asked for and the chunk. With a chunk
        // of 7, a request for 12 bytes gets 7 and the next request carries on from there; at the
        // end the result is 0.
        size_t n = m_Bytes.size() - m_Pos;
        if ((size_t)nbytes < n)
            n = (size_t)nbytes;
        if (m_Chunk < n)
            n = m_Chunk;
        if (n > 0)
            memcpy(buf, m_Bytes.data() + m_Pos, n);
        m_Pos += n;
        return (int)n;
    }

private:
    const std::vector<unsigned char>& m_Bytes;
    size_t                            m_Chunk;
    size_t                            m_Pos = 0;
};

hkQsTransform Translation(float x, float y, float z)
{
    hkQsTransform t;
    t.setIdentity();
    t.m_translation.set(x, y, z, 0.0f);
    return t;
}

hkQsTransform RotationZ(float radians, float x = 0.0f)
{
    hkQsTransform t = Translation(x, 0.0f, 0.0f);
    t.m_rotation.m_vec.set(0.0f, 0.0f, sinf(radians / 2), cosf(radians / 2));
    return t;
}

// Three bones in a chain; a 1 s clip of 5 frames: bone 1 moves x = frame, bone 2 turns about z by
// 22.5° a frame; bone 0 has no track.
struct Rig
{
    Rig()
    {
        skeleton.setNumBones(3);
        const char* names[] = {"Root", "Spine", "Head"};
        for (int i = 0; i < 3; ++i)
        {
            strcpy(skeleton.m_bones[i].m_name, names[i]);
            skeleton.m_parentIndices[i] = (short)(i - 1);
            skeleton.m_referencePose[i] = Translation(i == 0 ? 0.0f : 1.0f, 0.0f, 0.0f);
        }
        animation.m_duration = 1.0f;
        animation.m_numFrames = 5;
        hkQsTransform still;
        still.setIdentity();
        animation.addTrack(hkaAnimation::DYNAMIC_TRANSLATION, still);
        animation.addTrack(hkaAnimation::DYNAMIC_ROTATION, Translation(1.0f, 0.0f, 0.0f));
        for (int f = 0; f < 5; ++f)
        {
            float* t = &animation.m_floats[animation.m_tracks[0].m_translationOffset + 3 * f];
            t[0] = (float)f;
            t[1] = t[2] = 0.0f;
            float  angle = f * 3.14159265f / 8.0f;
            short* q = &animation.m_rotations[animation.m_tracks[1].m_rotationOffset + 4 * f];
            q[0] = q[1] = 0;
            // Each component is stored as a 16-bit integer scaled by 32767. Frame 2 is 45°, so z
            // is sin 22.5° = 0.3827 and is stored as 12539.
            q[2] = (short)lrintf(sinf(angle / 2) * 32767.0f);
            q[3] = (short)lrintf(cosf(angle / 2) * 32767.0f);
        }
        for (int f = 0; f < 5; ++f)
            animation.m_referenceFrames.push_back(Translation(10.0f * f, 0.0f, 0.0f));
        binding.m_transformTrackToBoneIndices = {1, 2};
        // The binding points at the animation beside it, so a copied Rig would still refer to the
        // first one's animation.
        binding.m_animation = &animation;
        hkaAnimationLoader::write(skeleton, animation, binding, &bytes);
    }

    hkaSkeleton                skeleton;
    hkaAnimation               animation;
    hkaAnimationBinding        binding;
    std::vector<unsigned char> bytes;
};

float ZAngle(const hkQsTransform& t)
{
    return 2.0f * atan2f(t.m_rotation.m_vec(2), t.m_rotation.m_vec(3));
}
} // namespace

TEST(AnimationKitTest, ALoadedClipSamplesItsFramesAndInterpolatesBetweenThem)
{
    Rig                rig;
    BytesReader        reader(rig.bytes, 7); // odd pieces cross every field boundary
    hkaAnimationLoader loader;
    hkaAnimationContainer* pContainer = loader.load(&reader);
    ASSERT_NE(nullptr, pContainer);
    ASSERT_EQ(1, pContainer->m_numSkeletons);
    EXPECT_STREQ("Head", pContainer->m_skeletons[0]->m_bones[2].m_name);

    hkaAnimatedSkeleton animated(pContainer->m_skeletons[0]);
    hkaDefaultAnimationControl* pControl = new hkaDefaultAnimationControl(pContainer->m_bindings[0]);
    animated.addAnimationControl(pControl);
    // The skeleton now holds the control, so the test gives up its own reference and goes on using
    // the pointer while animated lives.
    pControl->removeReference();

    struct Case { float time, spineX, headDegrees; };
    // Five frames span four intervals of 0.25 s, so the frame is four times the time: 0.9 s is
    // frame 3.6, giving x 3.6 and 3.6 * 22.5 = 81°. A time of 1.25 s comes round to 0.25 s, which
    // is frame 1.
    const Case cases[] = {{0.0f, 0.0f, 0.0f}, {0.125f, 0.5f, 11.25f}, {0.5f, 2.0f, 45.0f}, {0.9f, 3.6f, 81.0f},
                          {1.25f, 1.0f, 22.5f} /* wraps */};
    hkQsTransform pose[3];
    for (const Case& c : cases)
    {
        // Steps add to the local time, so it goes back to 0 to make c.time count from the start of
        // the clip.
        pControl->setLocalTime(0.0f);
        animated.stepDeltaTime(c.time);
        animated.sampleAndCombineAnimations(pose, nullptr);
        EXPECT_NEAR(c.spineX, pose[1].m_translation(0), 1e-5f) << c.time;
        EXPECT_NEAR(c.headDegrees, ZAngle(pose[2]) * 180.0f / 3.14159265f, 0.05f) << c.time;
        EXPECT_FLOAT_EQ(1.0f, pose[2].m_translation(0)) << "the static part comes back at full precision";
        EXPECT_FLOAT_EQ(0.0f, pose[0].m_translation(0)) << "a bone without a track keeps the reference pose";
    }
}

TEST(AnimationKitTest, ControlsCombineByWeightAndLockedBonesKeepTheirReferenceTranslation)
{
    Rig                 rig;
    hkaAnimatedSkeleton animated(&rig.skeleton);
    hkaDefaultAnimationControl* pA = new hkaDefaultAnimationControl(&rig.binding);
    hkaDefaultAnimationControl* pB = new hkaDefaultAnimationControl(&rig.binding);
    pA->setLocalTime(0.0f);
    pB->setLocalTime(0.5f);
    pB->setWeight(3.0f);
    animated.addAnimationControl(pA);
    animated.addAnimationControl(pB);
    pA->removeReference();
    pB->removeReference();
    hkQsTransform pose[3];
    animated.sampleAndCombineAnimations(pose, nullptr);
    EXPECT_NEAR(1.5f, pose[1].m_translation(0), 1e-5f) << "x 0 weighted 1 and x 2 weighted 3";
    // Adding quaternions that differ gives a sum shorter than one, so unit length here shows that
    // the mix was normalised.
    EXPECT_NEAR(1.0f, sqrtf(pose[2].m_rotation.m_vec(2) * pose[2].m_rotation.m_vec(2) +
                            pose[2].m_rotation.m_vec(3) * pose[2].m_rotation.m_vec(3)), 1e-5f);

    // Locking takes effect through the skeleton that animated points to, with no need to rebuild
    // it. The root is left unlocked, while bone 1 goes from 1.5 back to its reference x of 1.
    hkaSkeletonUtils::lockTranslations(rig.skeleton, true);
    EXPECT_FALSE(rig.skeleton.m_bones[0].m_lockTranslation);
    animated.sampleAndCombineAnimations(pose, nullptr);
    EXPECT_FLOAT_EQ(1.0f, pose[1].m_translation(0));

    hkQsTransform motion;
    // Both controls stand at the same time, so their weights of 1 and 3 do not alter the motion.
    // The reference frame is at x 30 after 0.75 s and at 40 at the end.
    pA->setLocalTime(0.75f);
    pB->setLocalTime(0.75f);
    animated.getDeltaReferenceFrame(0.5f, motion);
    EXPECT_NEAR(40.0f - 30.0f + 10.0f, motion.m_translation(0), 1e-3f) << "0.75 to the end, then 0 to 0.25";
}

TEST(AnimationKitTest, APoseRebuildsEachSpaceFromTheOtherOnlyWhenAsked)
{
    Rig                        rig;
    std::vector<unsigned char> memory(hkaPose::getRequiredMemorySize(&rig.skeleton));
    hkaPose                    pose(&rig.skeleton, memory.data());
    pose.setToReferencePose();
    EXPECT_FLOAT_EQ(2.0f, pose.getBoneModelSpace(2).m_translation(0));

    // Model space was read just above, so this also checks that a local change makes the earlier
    // result stale. The quarter turn swings the child's offset of 1 from x to y, which puts it at
    // (1, 1).
    pose.setBoneLocalSpace(1, RotationZ(3.14159265f / 2, 1.0f));
    EXPECT_NEAR(1.0f, pose.getBoneModelSpace(2).m_translation(0), 1e-5f);
    EXPECT_NEAR(1.0f, pose.getBoneModelSpace(2).m_translation(1), 1e-5f);

    // Moving a bone in model space: with propagation the child follows; without, it stays.
    pose.setBoneModelSpace(1, Translation(5.0f, 0.0f, 0.0f), hkaPose::PROPAGATE);
    EXPECT_NEAR(6.0f, pose.getBoneModelSpace(2).m_translation(0), 1e-5f);
    pose.setBoneModelSpace(1, Translation(0.0f, 0.0f, 0.0f), hkaPose::DONT_PROPAGATE);
    EXPECT_NEAR(6.0f, pose.getBoneModelSpace(2).m_translation(0), 1e-5f);
    EXPECT_NEAR(6.0f, pose.getBoneLocalSpace(2).m_translation(0), 1e-5f);
    EXPECT_NEAR(0.0f, pose.getPoseLocalSpace()[1].m_translation(0), 1e-5f);
}

TEST(AnimationKitTest, BonesAreFoundByNameWithoutCaseAndPosesBlendOnTheShortPath)
{
    Rig rig;
    strcpy(rig.skeleton.m_bones[2].m_name, "spine");
    EXPECT_EQ(1, hkaSkeletonUtils::findBoneWithName(rig.skeleton, "SPINE"));
    EXPECT_EQ(-1, hkaSkeletonUtils::findBoneWithName(rig.skeleton, "Tail"));

    hkQsTransform a = RotationZ(0.2f), b = RotationZ(0.6f), out;
    for (int i = 0; i < 4; ++i)
        b.m_rotation.m_vec(i) = -b.m_rotation.m_vec(i); // the same rotation from the other hemisphere
    b.m_translation.set(4.0f, 0.0f, 0.0f, 0.0f);
    // The short way from 0.2 to 0.6 radians passes 0.3 after a quarter, and x reaches 4 * 0.25 =
    // 1. Mixed as they stand, the two quaternions would partly cancel because their signs are
    // opposite.
    hkaSkeletonUtils::blendPoses(1, &a, &b, 0.25f, &out);
    // A quaternion and its negative are the same rotation, but ZAngle would report them a full
    // turn apart, so a negative w is flipped first.
    if (out.m_rotation.m_vec(3) < 0.0f)
        for (int i = 0; i < 4; ++i)
            out.m_rotation.m_vec(i) = -out.m_rotation.m_vec(i);
    EXPECT_NEAR(0.3f, ZAngle(out), 5e-3f);
    EXPECT_FLOAT_EQ(1.0f, out.m_translation(0));

    hkQsTransform inverse, back;
    hkQsTransform t = RotationZ(0.7f, 3.0f);
    t.m_scale.set(2.0f, 2.0f, 2.0f, 0.0f);
    hkQsTransformOps::setInverse(inverse, t);
    hkQsTransformOps::setMul(back, t, inverse);
    EXPECT_NEAR(0.0f, back.m_translation(0), 1e-5f);
    EXPECT_NEAR(1.0f, back.m_scale(0), 1e-6f);
    EXPECT_NEAR(1.0f, fabsf(back.m_rotation.m_vec(3)), 1e-6f);
}

TEST(AnimationKitTest, TheMapperPlacesMappedBonesAndLeavesTheRest)
{
    Rig                        rig;
    std::vector<unsigned char> memoryA(hkaPose::getRequiredMemorySize(&rig.skeleton));
    std::vector<unsigned char> memoryB(hkaPose::getRequiredMemorySize(&rig.skeleton));
    hkaPose                    poseA(&rig.skeleton, memoryA.data()), poseB(&rig.skeleton, memoryB.data());
    poseA.setToReferencePose();
    poseB.setToReferencePose();
    // The source root goes up by 7. The mapping puts bone 1 of the target 1 further along z from
    // it, so that bone belongs at (0, 7, 1) in model space.
    poseA.setBoneLocalSpace(0, Translation(0.0f, 7.0f, 0.0f));
    hkaSkeletonMapperData data;
    data.m_simpleMappings.push_back({0, 1, Translation(0.0f, 0.0f, 1.0f)});
    data.m_simpleMappings.push_back({0, 9, Translation(0.0f, 0.0f, 0.0f)}); // no such bone
    hkaSkeletonMapper(data).mapPose(poseA, poseB, hkaSkeletonMapper::CURRENT_POSE);
    EXPECT_FLOAT_EQ(7.0f, poseB.getBoneModelSpace(1).m_translation(1));
    EXPECT_FLOAT_EQ(1.0f, poseB.getBoneModelSpace(1).m_translation(2));
    EXPECT_FLOAT_EQ(0.0f, poseB.getBoneModelSpace(0).m_translation(1));
    EXPECT_FLOAT_EQ(7.0f, poseB.getBoneModelSpace(2).m_translation(1)) << "the child moves with its bone";
}

TEST(AnimationKitTest, TruncatedAndHostileBodiesAreRefused)
{
    Rig rig;
    // Every length below 200 is tried and then every 37th byte; the loop stops short of the whole
    // body, which is valid.
    for (size_t n = 0; n < rig.bytes.size(); n += (n < 200 ? 1 : 37))
    {
        std::vector<unsigned char> cut(rig.bytes.begin(), rig.bytes.begin() + n);
        BytesReader                reader(cut);
        hkaAnimationLoader         loader;
        EXPECT_EQ(nullptr, loader.load(&reader)) << n << " bytes";
    }
    struct Patch { size_t offset; unsigned char value; const char* what; };
    // A header of 12 bytes comes first, then 76 bytes for each of the three bones, so the clip
    // starts at 240. Numbers are stored high byte first: 0xFF at offset 10 turns the bone count 3
    // into 0xFF03, and 0x80 at bone1 + 32 makes the parent negative.
    const size_t bone0 = 12, bone1 = bone0 + 76, afterBones = 12 + 3 * 76;
    const Patch patches[] = {
        {0, 0x00, "magic"},
        {11, 0x00, "no bones"},
        {10, 0xFF, "too many bones"},
        {bone1 + 33, 0x05, "parent after the bone"},
        {bone1 + 32, 0x80, "parent below -1"},
        {bone0 + 31, 'x', "name without a terminator"},
        {afterBones + 4, 0xFF, "too many frames"},
        {afterBones + 11, 0x09, "more tracks than bones"},
        {afterBones + 15, 0x02, "motion flag"},
        {afterBones + 16 + 1, 0x03, "track bone past the skeleton"},
        {afterBones + 16 + 2, 0x08, "track flags"},
        {afterBones + 0, 0x7F, "duration not finite"},
    };
    for (const Patch& p : patches)
    {
        std::vector<unsigned char> bad = rig.bytes;
        // Two patches change more than one byte. The zero after Root would still end the name, so
        // all 32 bytes are filled; the duration becomes 0x7FC00000, a NaN.
        if (strcmp(p.what, "name without a terminator") == 0)
            memset(&bad[bone0], 'x', 32);
        else if (strcmp(p.what, "duration not finite") == 0)
            bad[p.offset] = 0x7F, bad[p.offset + 1] = 0xC0;
        else
            bad[p.offset] = p.value;
        BytesReader        reader(bad);
        hkaAnimationLoader loader;
        EXPECT_EQ(nullptr, loader.load(&reader)) << p.what;
    }
}
