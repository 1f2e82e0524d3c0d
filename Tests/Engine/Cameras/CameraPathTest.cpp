/*
 * Checks how a camera path turns a frame number or a travelled distance into a camera pose, for a
 * path built from a spline and for one built from an animation clip. Initialize comes first, since
 * it sets the offset matrix and the distance table that later lookups search. The spline has known
 * chord lengths, and the clips are written in memory and must load before a path may use them. A
 * later Reset swaps the clip but keeps the table and the offset.
 */
#include "Engine/Animation/KeyframeBlendedAnim.h"
#include "Engine/Cameras/CameraPath.h"
#include "Engine/Math/Spline.h"
#include "Engine/Math/VXMath.h"
#include "Tests/Engine/Animation/AnimTestSupport.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"

#include <gtest/gtest.h>

using namespace animtest;

namespace
{
// Points at (0,0,0), (10,0,0), (10,20,0): chords of 10 and 20.
void ElbowSpline(Spline* pSpline)
{
    const Vector points[] = {Vector(0, 0, 0), Vector(10, 0, 0), Vector(10, 20, 0)};
    pSpline->Initialize(9);
    // Each point fills three consecutive vertices, so the nine vertices make three keys and the
    // path reports three frames; point 1 lands at indices 3, 4 and 5.
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            pSpline->GetVertexData()[3 * i + k] = points[i];
}

// A camera clip of the given length: "Transform" from the origin to x = speed x seconds, "FOV" from 1 to 2.
Bytes CameraClip(float seconds, float speed)
{
    KeyframeWriter writer;
    // A key is the time, the position and then a rotation whose last component of 1 means no turn.
    // At a speed of 30 the camera moves one unit per frame, as one second makes 30 frames.
    writer.Transform("Transform", {{0.0f, 0, 0, 0, 0, 0, 0, 1}, {seconds, speed * seconds, 0, 0, 0, 0, 0, 1}});
    writer.Float("FOV", {{0.0f, 1.0f}, {seconds, 2.0f}});
    return writer.File();
}

void ExpectAt(const Vector& expected, const Vector& actual, const char* pWhat)
{
    EXPECT_NEAR(expected.GetX(), actual.GetX(), 1e-3f) << pWhat;
    EXPECT_NEAR(expected.GetY(), actual.GetY(), 1e-3f) << pWhat;
    EXPECT_NEAR(expected.GetZ(), actual.GetZ(), 1e-3f) << pWhat;
}
} // namespace

TEST(CameraPathTest, TheCurveRunsThroughTheMiddleKeys)
{
    // The outer keys only shape the curve: fraction 0 gives the second key, 3, and fraction 1
    // gives the third, 8.
    EXPECT_FLOAT_EQ(3.0f, CameraPath::SplineInterpolateFloat(0.0f, 1.0f, 3.0f, 8.0f, 9.0f));
    EXPECT_FLOAT_EQ(8.0f, CameraPath::SplineInterpolateFloat(1.0f, 1.0f, 3.0f, 8.0f, 9.0f));
    // Evenly spaced keys give a straight, evenly paced line.
    EXPECT_FLOAT_EQ(2.5f, CameraPath::SplineInterpolateFloat(0.25f, 0.0f, 2.0f, 4.0f, 6.0f));
    Vector p = CameraPath::SplineInterpolatePoint(0.5f, Vector(0, 0, 0), Vector(1, 2, 3), Vector(2, 4, 6), Vector(3, 6, 9));
    ExpectAt(Vector(1.5f, 3.0f, 4.5f), p, "the middle");
}

TEST(CameraPathTest, DistancesPickTheSegmentThatEndsThere)
{
    Spline spline;
    ElbowSpline(&spline);
    CameraPath path;
    path.Initialize(&spline, Math::IdentityMatrix);
    ASSERT_EQ(3, path.GetTotalFrames());
    EXPECT_FLOAT_EQ(30.0f, path.GetTotalDistance());

    const struct
    {
        float       distance;
        Vector      at;
        const char* pWhat;
    } kCases[] = {
        {0.0f, Vector(0, 0, 0), "the start: first segment, fraction 0"},
        {10.0f, Vector(10, 0, 0), "on the table entry: the segment that ends there"},
        {30.0f, Vector(10, 20, 0), "the end"},
        {45.0f, Vector(10, 20, 0), "beyond the end holds it"},
        {-5.0f, Vector(0, 0, 0), "before the start holds it"},
    };
    for (const auto& c : kCases)
    {
        Vector pos(-1, -1, -1), look(0, 0, 1), up(0, 1, 0);
        float  fov = 0.5f;
        path.GetInterpolatedCameraData(c.distance, &pos, &look, &up, &fov);
        ExpectAt(c.at, pos, c.pWhat);
        EXPECT_FLOAT_EQ(0.5f, fov) << "a spline keeps the field of view: " << c.pWhat;
    }
}

TEST(CameraPathTest, AClipIsCarriedByThePathOffsetAndTheNextClipReadsNoFurtherThanTheTable)
{
    LoadedAnim first(CameraClip(1.0f, 30.0f), "CameraPathA");
    LoadedAnim longer(CameraClip(2.0f, 30.0f), "CameraPathB");
    ASSERT_TRUE(first.loaded && longer.loaded);
    Matrix offset = Math::IdentityMatrix;
    offset.SetTranslation(Vector(0.0f, 5.0f, 0.0f));
    CameraPath path;
    path.Initialize(&first.handle, offset);
    ASSERT_EQ(30, path.GetTotalFrames());
    // Thirty frames have 29 steps between them, each one unit long, so the distance is 29 and not
    // 30.
    EXPECT_NEAR(29.0f, path.GetTotalDistance(), 1e-3f);

    Vector pos, look, up;
    float  fov = 0.0f;
    path.GetCameraData(15, &pos, &look, &up, &fov);
    ExpectAt(Vector(15.0f, 5.0f, 0.0f), pos, "frame 15 through the offset");
    EXPECT_NEAR(1.5f, fov, 1e-5f);
    ExpectAt(Vector(0.0f, 0.0f, 1.0f), look, "the clip's look axis");

    // Moving the camera entity moves its path.
    offset.SetTranslation(Vector(100.0f, 0.0f, 0.0f));
    // The new offset replaces the old one instead of adding to it: y falls back from 5 to 0 and x
    // becomes 15 + 100.
    path.InitializeTranform(offset);
    path.GetCameraData(15, &pos, &look, &up, &fov);
    ExpectAt(Vector(115.0f, 0.0f, 0.0f), pos, "frame 15 after the move");

    // The table stays the first clip's: a longer clip is followed only as far as the table goes.
    path.Reset(&longer.handle);
    EXPECT_EQ(60, path.GetTotalFrames());
    // The lookup stops at the first clip's last entry, frame 29, which gives 29 + 100 = 129.
    // Reading to the longer clip's own end would give 159.
    path.GetInterpolatedCameraData(1000.0f, &pos, &look, &up, &fov);
    ExpectAt(Vector(129.0f, 0.0f, 0.0f), pos, "the table's last frame");
}
