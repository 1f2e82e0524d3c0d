/*
 * Writes small curve files with KeyframeWriter, loads them and reads their tracks back through
 * KeyframeBlendedAnim. CalculateKeyframes stores the value at a given time, while Tick advances
 * the clock and stores the change over the step, so the same getters return different things
 * depending on which ran last. Tracks are read by index, in the order they were written, or by
 * name. The last test damages a good file byte by byte and expects each variant to be refused.
 */
#include "Engine/Animation/AnimKeyframe.h"
#include "Engine/Animation/KeyframeBlendedAnim.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Math/VXMath.h"

#include "Tests/Engine/Animation/AnimTestSupport.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"

#include <gtest/gtest.h>

#include <math.h>

using namespace animtest;

TEST(AnimKeyframeTest, FloatKeysInterpolateAndExtrapolateAlongTheirSegments)
{
    KeyframeWriter writer;
    writer.Float("Fade", {{0.0f, 0.0f}, {1.0f, 10.0f}});
    LoadedAnim clip(writer.File(), "Fade");
    ASSERT_TRUE(clip.loaded);
    KeyframeBlendedAnim source(&clip.handle);
    struct Case { float time, value; };
    // Past the last key the final segment's slope goes on, so 1.5 gives 15. Before the first key
    // its value holds: -1 gives 0, not -10.
    const Case cases[] = {{0.5f, 5.0f}, {-1.0f, 0.0f}, {1.5f, 15.0f}, {1.0f, 10.0f}, {0.0f, 0.0f}};
    for (const Case& c : cases)
    {
        source.CalculateKeyframes(c.time);
        // A value that no case expects, so a getter that writes nothing is noticed.
        float value = -99.0f;
        source.GetValueFloat(0, &value);
        EXPECT_FLOAT_EQ(c.value, value) << c.time;
        source.GetValueFloat("Fade", &value);
        EXPECT_FLOAT_EQ(c.value, value) << c.time;
    }
    EXPECT_STREQ("Curve", clip.asset.GetAnimKeyframe()->GetType());
}

TEST(AnimKeyframeTest, OddFloatTracksArePaddedAndTheDurationIsThatOfTheFirstController)
{
    struct Case { int firstKeys; };
    for (int firstKeys : {2, 3})
    {
        KeyframeWriter writer;
        std::vector<std::pair<float, float>> keys;
        for (int i = 0; i < firstKeys; ++i)
            keys.push_back({(float)i, (float)i});
        writer.Float("A", keys);
        writer.Float("B", {{0.0f, 100.0f}, {5.0f, 200.0f}});
        // Float keys take 8 bytes. Two keys fill 16, while three take 24 and are padded to 32; the
        // second track adds 16, for 32 or 48 in total.
        EXPECT_EQ(firstKeys == 3 ? 16u * 2 + 16 : 16u * 2, writer.KeyBytes());
        LoadedAnim clip(writer.File(), "Pad");
        ASSERT_TRUE(clip.loaded) << firstKeys;
        KeyframeBlendedAnim source(&clip.handle);
        source.CalculateKeyframes(2.5f);
        float b = 0.0f;
        source.GetValueFloat("B", &b);
        EXPECT_FLOAT_EQ(150.0f, b) << "the second track is read after the padding";
        // The first track ends at 1 or 2 s and sets the duration, although the second runs to 5 s.
        EXPECT_FLOAT_EQ((float)(firstKeys - 1), source.GetDuration());
    }
}

TEST(AnimKeyframeTest, TicksStoreChangesAndTheWrapStepsBackByTheWholeCurve)
{
    KeyframeWriter writer;
    writer.Float("Track", {{0.0f, 0.0f}, {2.0f, 4.0f}});
    LoadedAnim clip(writer.File(), "Wrap");
    KeyframeBlendedAnim source(&clip.handle);
    // The curve rises 2 units a second, so each half-second tick adds 1. The fourth reaches 2.0
    // and wraps to 0, taking the value from 3 back to 0, a change of -3.
    const float expected[] = {1.0f, 1.0f, 1.0f, -3.0f, 1.0f};
    for (float change : expected)
    {
        source.Tick(0.5f);
        float value = 0.0f;
        source.GetValueFloat(0, &value);
        EXPECT_FLOAT_EQ(change, value);
    }
    EXPECT_FLOAT_EQ(0.5f, source.GetLocalTime());
}

TEST(AnimKeyframeTest, VectorColourAndTransformTracks)
{
    KeyframeWriter writer;
    writer.Vector("Offset", {{0.0f, 0, 0, 0, 0}, {1.0f, 2, 4, 6, 8}});
    writer.Vector("Tint", {{0.0f, 1, 1, 1, 1}, {1.0f, 0, 0, 0, 0}}, 2);
    // Sine and cosine of 45 degrees, which makes the last key's quaternion a 90 degree turn about
    // y.
    const float h = sqrtf(0.5f);
    writer.Transform("Path", {{0.0f, 0, 0, 0, 0, 0, 0, 1}, {1.0f, 10, 0, 0, 0, h, 0, h}});
    LoadedAnim clip(writer.File(), "Mixed");
    ASSERT_TRUE(clip.loaded);
    KeyframeBlendedAnim source(&clip.handle);
    source.CalculateKeyframes(0.25f);
    Vector offset, tint;
    source.GetValueVector(0, &offset);
    source.GetValueColor(1, &tint);
    EXPECT_FLOAT_EQ(0.5f, offset.vector.x);
    EXPECT_FLOAT_EQ(2.0f, offset.constant);
    EXPECT_FLOAT_EQ(0.75f, tint.vector.y);

    // The change over a tick, in the previous value's frame: last · change = now.
    source.Tick(0.25f);
    source.Tick(0.5f);
    Matrix change, last, now, rebuilt;
    source.GetValueMatrix("Path", &change);
    // The cast holds because the transform track was written third and so has index 2.
    const AnimKeyframe::TransformController* pPath =
        static_cast<const AnimKeyframe::TransformController*>(source.GetController(2));
    pPath->GetValue(0.25f, &last);
    pPath->GetValue(0.75f, &now);
    // Argument order matters, since the matrices combine rotation with translation and do not
    // commute.
    Math::Multiply(&rebuilt, change, last);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(now.matrix[r][c], rebuilt.matrix[r][c], 1e-4f) << r << "," << c;
}

TEST(AnimKeyframeTest, BadIndicesAndUnknownNamesAssertAndWriteNothing)
{
    KeyframeWriter writer;
    writer.Float("Only", {{0.0f, 1.0f}});
    LoadedAnim clip(writer.File(), "One");
    KeyframeBlendedAnim source(&clip.handle);
    source.CalculateKeyframes(0.0f);
    AssertCapture capture;
    float value = 7.0f;
    source.GetValueFloat(0, &value);
    EXPECT_EQ(0u, capture.GetCount());
    EXPECT_FLOAT_EQ(1.0f, value);
    source.GetValueFloat(1, &value);
    ASSERT_EQ(1u, capture.GetCount());
    EXPECT_EQ("Controller index out of range", capture.GetReports()[0].message);
    Matrix m = Math::IdentityMatrix;
    // A marker in the translation column shows whether a failed lookup or a short copy touched the
    // rest of the matrix.
    m.matrix[0][3] = 42.0f;
    source.GetValueMatrix("Missing", &m);
    ASSERT_EQ(2u, capture.GetCount());
    EXPECT_EQ("Missing was not found in the keyframe animation", capture.GetReports()[1].message);
    EXPECT_FLOAT_EQ(42.0f, m.matrix[0][3]);
    // A matrix asked of a float track copies only the float's bytes.
    source.GetValueMatrix(0, &m);
    EXPECT_FLOAT_EQ(1.0f, m.matrix[0][0]);
    EXPECT_FLOAT_EQ(42.0f, m.matrix[0][3]);
}

TEST(AnimKeyframeTest, CountsThatDoNotFitTheKeyBlockAreRefusedBeforeAnyKeyIsRead)
{
    AssertCapture capture;
    KeyframeWriter good;
    good.Float("A", {{0.0f, 0.0f}, {1.0f, 1.0f}});
    good.Vector("V", {{0.0f, 0, 0, 0, 0}});
    const Bytes file = good.File();

    struct Case { const char* what; Bytes bytes; };
    std::vector<Case> cases;
    {
        Bytes b = file;
        // Header fields are big-endian with the key block size at byte 16, so this turns 48 (0x30)
        // into 16.
        b[16 + 3] = 0x10; // key block 16 bytes short of the keys
        b[16 + 2] = 0x00;
        cases.push_back({"key block too small", b});
    }
    {
        Bytes b = file;
        // The first controller starts at byte 52, with its count at 56. The count becomes
        // 0x40000002, and at 8 bytes a key a 32-bit product wraps to 16, exactly the size of the
        // two real keys, so a check must not multiply in 32 bits.
        b[52 + 4] = 0x40; // a float track claiming a billion keys
        cases.push_back({"key count beyond the block", b});
    }
    {
        Bytes b = file;
        // The writer produces types 0 to 3 only.
        b[52 + 3] = 7;
        cases.push_back({"unknown controller type", b});
    }
    {
        Bytes b = file;
        b[12] = 0x7F;
        cases.push_back({"huge controller count", b});
    }
    {
        Bytes b = file;
        b[16] = 0x7F;
        cases.push_back({"huge key block", b});
    }
    {
        Bytes b = file;
        b[19] = 0x18; // not a multiple of 16
        cases.push_back({"ragged key block", b});
    }
    // The file is 180 bytes long, so the cuts from 0 to 175 land in the header, the controller
    // records and the keys.
    for (size_t n = 0; n < file.size(); n += 5)
        cases.push_back({"cut short", Bytes(file.begin(), file.begin() + n)});
    for (const Case& c : cases)
    {
        LoadedAnim clip(c.bytes, "Hostile");
        EXPECT_FALSE(clip.loaded) << c.what << " " << c.bytes.size();
        EXPECT_EQ(nullptr, clip.asset.GetAnimKeyframe()) << c.what;
    }
    // The undamaged file must still load, which ties the refusals above to the edits.
    LoadedAnim clip(file, "Good");
    EXPECT_TRUE(clip.loaded);
}
