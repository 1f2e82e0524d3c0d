// Clips converted by assetconv from a real skinned file: the sampled pose at each of the file's own
// keys (as assimp reads them, written by the clipkeys generator at build time) is that key.
#include "Tests/Engine/Animation/AnimTestSupport.h"
#include "Tests/Engine/Data/XMLTestSupport.h"
#include "ToolRunner.h"

#include "Engine/Animation/AnimHavok.h"
#include "Host/Havok/Animation/hkaAnimatedSkeleton.h"
#include "Host/Havok/Animation/hkaSkeletonUtils.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>

#include <sstream>
#include <string>
#include <vector>

namespace
{
const std::string kWuson = std::string(QM_ASSIMP_MODELS) + "/X/Testwuson.X";

std::string Scratch()
{
    return tooltest::ScratchDir("assetconv-anim");
}

// One key from the generated text file. A translation uses v[0] to v[2] and leaves v[3] at 0; a
// rotation is a quaternion and fills all four.
struct Key
{
    std::string bone;
    char        kind;   // 't' translation, 'r' rotation
    float       time;
    float       v[4];
};

std::vector<Key> ReadKeys(const std::string& path)
{
    XMLTesting::Bytes bytes = XMLTesting::ReadFile(path);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::vector<Key>   keys;
    Key                k;
    // A record is bone, kind, time and three numbers, and an 'r' record has a fourth, read below.
    // Records carry no count, so reading stops at the end of the text or at the first field that
    // does not parse. Bone names therefore cannot contain blanks.
    while (in >> k.bone >> k.kind >> k.time >> k.v[0] >> k.v[1] >> k.v[2])
    {
        k.v[3] = 0.0f;
        if (k.kind == 'r')
            in >> k.v[3];
        keys.push_back(k);
    }
    return keys;
}

// Converts one named clip of the source file and returns the bytes of the result. A failing tool
// is recorded with its error text but does not stop the caller, which has to check that the clip
// loaded.
animtest::Bytes Converted(const char* pClip)
{
    std::string out = Scratch() + pClip + ".anim";
    std::string errors;
    EXPECT_EQ(0, tooltest::RunTool("assetconv", std::string("anim -c ") + pClip + " " + kWuson + " " + out, &errors))
        << errors;
    return XMLTesting::ReadFile(out);
}
} // namespace

TEST(AssetConvClipTest, SampledPosesMatchTheSourceFilesOwnKeys)
{
    std::vector<Key> keys = ReadKeys(std::string(QM_FIXTURE_DIR) + "/Testwuson_Wuson_Run.keys");
    // The comparison below is a loop over the keys, so an empty or badly cut key file would pass
    // without this lower bound.
    ASSERT_GT(keys.size(), 100u);
    animtest::LoadedAnim clip(Converted("Wuson_Run"), "Wuson_Run");
    ASSERT_TRUE(clip.loaded);
    const hkaAnimatedSkeleton* pAnimated = clip.asset.GetAnimHavok()->GetAnimSkeleton();
    const hkaSkeleton&         skeleton = *pAnimated->getSkeleton();
    const hkaAnimation&        animation = *pAnimated->getAnimationControl(0)->getAnimationBinding()->m_animation;
    EXPECT_EQ(38, skeleton.m_numBones) << "37 skinned bones under one root";
    EXPECT_STREQ("Root", skeleton.m_bones[0].m_name);
    // Bone 0 is the root, so the check starts at 1; a negative parent index further on would mean
    // a second root.
    for (int b = 1; b < skeleton.m_numBones; ++b)
        EXPECT_GE(skeleton.m_parentIndices[b], 0) << "one root only";
    std::vector<hkQsTransform> pose(skeleton.m_numBones);
    int                        compared = 0;
    for (const Key& k : keys)
    {
        SCOPED_TRACE(k.bone + " " + k.kind + " at " + std::to_string(k.time));
        int bone = hkaSkeletonUtils::findBoneWithName(skeleton, k.bone.c_str());
        ASSERT_GE(bone, 0);
        // sampleTracks is asked for times within the clip; the small allowance covers rounding of
        // the last key's time in the text file.
        ASSERT_LE(k.time, animation.m_duration + 1e-4f);
        animation.sampleTracks(k.time, pose.data());
        // The tolerance is absolute up to a magnitude of 1 and relative beyond it: a coordinate of
        // 0.2 may differ by 0.0001, one of 50 by 0.005.
        if (k.kind == 't')
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(k.v[i], pose[bone].m_translation.m_quad[i], 1e-4f * fmaxf(1.0f, fabsf(k.v[i])));
        else
        {
            // A quaternion and its negation describe the same rotation, so components cannot be
            // compared one by one. For unit quaternions the dot product is 1 or -1 exactly when
            // the rotations agree.
            const hkReal* q = pose[bone].m_rotation.m_vec.m_quad;
            float dot = q[0] * k.v[0] + q[1] * k.v[1] + q[2] * k.v[2] + q[3] * k.v[3];
            EXPECT_NEAR(1.0f, fabsf(dot), 1e-6f) << "the same rotation, either sign";
        }
        ++compared;
    }
    EXPECT_EQ((int)keys.size(), compared);
}

TEST(AssetConvClipTest, EveryClipOfTheFileIsListedAndConverted)
{
    std::string listing = Scratch() + "clips.txt";
    // The listing goes to standard output, so the shell redirects it to a file that can be read
    // back.
    ASSERT_EQ(0, system((tooltest::ToolPath("assetconv") + " anim -l " + kWuson + " >" + listing + " 2>/dev/null").c_str()));
    XMLTesting::Bytes text = XMLTesting::ReadFile(listing);
    std::string       names(text.begin(), text.end());
    for (const char* pClip : {"Wuson_Run", "Wuson_Walk", "Wuson_Bind"})
    {
        SCOPED_TRACE(pClip);
        // The newline is part of the search, so a longer name that merely begins with the clip's
        // name does not count.
        EXPECT_NE(std::string::npos, names.find(std::string(pClip) + "\n"));
        animtest::LoadedAnim clip(Converted(pClip), pClip);
        EXPECT_TRUE(clip.loaded);
    }
}

TEST(AssetConvClipTest, FilesWithoutASkinOrTheClipAreRefused)
{
    struct Case
    {
        std::string arguments;
        const char* error;
    };
    const std::string out = Scratch() + "x.anim";
    const Case        cases[] = {
        {"anim -c Wuson_Fly " + kWuson + " " + out, "no clip Wuson_Fly"},
        {"anim -c 7 " + kWuson + " " + out, "no clip 7"},
        {"anim " + std::string(QM_ASSIMP_MODELS) + "/OBJ/box.obj " + out, "no skinned mesh"},
        {"anim " + Scratch() + "missing.x " + out, "missing.x"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments);
        std::string errors;
        EXPECT_EQ(1, tooltest::RunTool("assetconv", c.arguments, &errors));
        EXPECT_NE(std::string::npos, errors.find(c.error)) << errors;
    }
    // The cases share one output path, so a single look after the loop covers them together.
    EXPECT_EQ(nullptr, fopen(out.c_str(), "rb")) << "no output is left behind";
}
