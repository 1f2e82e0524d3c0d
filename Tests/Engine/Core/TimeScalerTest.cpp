/*
 * Plays a keyframe clip whose "TimeScale" track drives the global scale, and checks how a curve, a
 * fixed value and a clip lacking the track replace one another. Curve time advances by the frame's
 * delta times the scale then in force, so the curve slows its own playback.
 */
#include "Engine/Core/TimeScaler.h"

#include "Tests/Engine/Animation/AnimTestSupport.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"

#include <gtest/gtest.h>

using namespace animtest;

namespace
{
// 1.0 at 0 s down to 0.5 at 1 s.
Bytes Curve(const char* pTrack = "TimeScale")
{
    KeyframeWriter writer;
    writer.Float(pTrack, {{0.0f, 1.0f}, {1.0f, 0.5f}});
    return writer.File("TimeScale");
}
} // namespace

TEST(TimeScalerTest, TheCurvePlaysAtItsOwnScaleAndEndsOnItsStartValue)
{
    LoadedAnim clip(Curve(), "SlowMo");
    ASSERT_TRUE(clip.loaded);
    TimeScaler scaler;
    EXPECT_FLOAT_EQ(1.0f, scaler.GetTimeScale());
    EXPECT_EQ(0, scaler.IsPlayingCurve());

    // Moves the scale away from its default of 1.0, so that the 1.0 read below must come from the
    // track.
    scaler.SetTimeScaleValue(3.0f, 0);
    scaler.SetTimeScaleAnim(&clip.handle, 0);
    EXPECT_FLOAT_EQ(1.0f, scaler.GetTimeScale()) << "the track's first value, at once";
    EXPECT_EQ(1, scaler.IsPlayingCurve());

    // Each step is the frame's delta times the current scale.
    struct Step { float delta, scale; int playing; };
    // On the line from 1.0 to 0.5 the scale is 1 − 0.5 × time: 0.75 at 0.5 and 0.6 at 0.8. The
    // third step would reach 1.4, beyond the last key at 1.0.
    const Step steps[] = {
        {0.5f, 0.75f, 1}, // curve time 0.5
        {0.4f, 0.6f, 1},  // + 0.4 × 0.75 = 0.8
        {1.0f, 1.0f, 0},  // + 0.6 passes the end: cut, released, back to the start value
        {1.0f, 1.0f, 0},
    };
    for (const Step& s : steps)
    {
        scaler.Tick(s.delta);
        EXPECT_NEAR(s.scale, scaler.GetTimeScale(), 1e-5f);
        EXPECT_EQ(s.playing, scaler.IsPlayingCurve());
    }
}

TEST(TimeScalerTest, AFixedValueStopsTheCurveAndAClipWithoutTheTrackKeepsTheScale)
{
    LoadedAnim clip(Curve(), "SlowMo");
    TimeScaler scaler;
    scaler.SetTimeScaleAnim(&clip.handle, 0);
    scaler.Tick(0.5f);
    scaler.SetTimeScaleValue(0.5f, 0);
    EXPECT_EQ(0, scaler.IsPlayingCurve());
    // A curve still playing would change the scale on this tick.
    scaler.Tick(0.5f);
    EXPECT_FLOAT_EQ(0.5f, scaler.GetTimeScale());

    LoadedAnim    other(Curve("Speed"), "NoTrack");
    AssertCapture capture;
    scaler.SetTimeScaleAnim(&other.handle, 0);
    EXPECT_FLOAT_EQ(0.5f, scaler.GetTimeScale());
    ASSERT_GE(capture.GetCount(), 1u);
    EXPECT_EQ("TimeScale was not found in the keyframe animation", capture.GetReports()[0].message);
}
