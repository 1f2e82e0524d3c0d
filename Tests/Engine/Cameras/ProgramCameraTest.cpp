// The demo played with the remote: the cameras as the running engine reports them while the
// player's character walks to the wall and climbs it.
#include "Tests/ProgramRun.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string>

// The follow camera follows the player's character; the camera trigger before the wall gives the
// region camera the view and the next one takes it back; on the wall the climb camera watches the
// climb; the spline pulls the view during the opening; landing crates shake the view; and the view
// never enters level geometry. What happened is checked, and in which order, never at which frame.
TEST(ProgramCameraTest, TheViewFollowsThePlayerThroughTheRegionAndUpTheWall)
{
    const std::string script = ReadText(QM_SOURCE_DIR "/Data/Input/CameraTour.input");
    ASSERT_NE("<missing>", script);
    ProgramRun run = RunDemo(240, script);
    ASSERT_EQ(0, run.exitCode) << run.output;
    ASSERT_EQ(240, run.FramesRun()) << run.output;

    EXPECT_TRUE(run.Has("QMDemoCameras: the follow camera follows Player1")) << run.output;
    const char* const kInOrder[] = {
        "MainCamera: Fly -> Follow3D",
        "CameraTriggerEntity: Player1 entered WallApproachTrigger",
        "-> Region",
        "CameraTriggerEntity: Player1 entered MeadowReturnTrigger",
        "MainCamera: Region -> Follow3D",
        "Hero: climbing",
        "MainCamera: Follow3D -> Climb",
    };
    size_t last = 0;
    for (const char* pLine : kInOrder)
    {
        size_t at = run.output.find(pLine, last);
        ASSERT_NE(std::string::npos, at) << pLine << "\n" << run.output;
        last = at;
    }
    // While the climb camera is current the view stays near the climber, outside the rock.
    int seen = 0;
    for (size_t at = run.output.find(", view Climb at ("); at != std::string::npos;
         at = run.output.find(", view Climb at (", at + 1))
    {
        float cx = 0, cy = 0, cz = 0, px = 0, py = 0, pz = 0;
        if (sscanf(run.output.c_str() + at, ", view Climb at (%f, %f, %f), Player1 at (%f, %f, %f)", &cx, &cy, &cz, &px,
                   &py, &pz) == 6)
        {
            ++seen;
            EXPECT_LT(cx, 350.0f) << run.output.substr(at, 80);
        }
    }
    EXPECT_GT(seen, 0) << run.output;
    // The lookout's body stands where its animation puts the lookout, every second of the run.
    int lookouts = 0;
    for (size_t at = run.output.find("QMDemoCameras: Lookout at ("); at != std::string::npos;
         at = run.output.find("QMDemoCameras: Lookout at (", at + 1))
    {
        float ex = 0, ey = 0, ez = 0, bx = 1e9f, by = 1e9f, bz = 1e9f;
        ASSERT_EQ(6, sscanf(run.output.c_str() + at, "QMDemoCameras: Lookout at (%f, %f, %f), its body at (%f, %f, %f)",
                            &ex, &ey, &ez, &bx, &by, &bz));
        EXPECT_NEAR(ex, bx, 1.0f);
        EXPECT_NEAR(ey, by, 1.0f);
        EXPECT_NEAR(ez, bz, 1.0f);
        ++lookouts;
    }
    EXPECT_GT(lookouts, 0) << run.output;
    EXPECT_TRUE(run.Has("CameraSplineEntity: the view is on OpeningSpline")) << run.output;
    EXPECT_EQ(3u, run.Count("landed, the view shakes")) << run.output;
    EXPECT_TRUE(run.Has("QMDemoCameras: the view was inside geometry on 0 of 239 frames")) << run.output;
    EXPECT_EQ(0u, run.Count("QMDemoCameras: the view is inside")) << run.output;
    EXPECT_EQ(0u, run.Count("LuaVM - Error")) << run.output;
}
