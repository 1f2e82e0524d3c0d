// The demo played with the remote: the cameras as the running engine reports them.
#include "Tests/ProgramRun.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

namespace
{
// Where in the run's output a line first appears; npos when it never does.
size_t FirstAt(const ProgramRun& run, const std::string& text)
{
    return run.output.find(text);
}
} // namespace

// The opening views hand over to the follow camera behind the walking figure; the camera trigger at
// the burrow's mouth gives the region camera the view and the one in the meadow takes it back; the
// spline pulls the view as the walk begins and lets go; landing crates shake the view; the correct
// action re-centres the follow camera; and the view never enters level geometry.
TEST(ProgramCameraTest, TheViewFollowsTheWalkThroughTheRegionAndBack)
{
    std::string script = "0 extension nunchuk\n";
    // Taps of C all through the run: whichever come while the follow camera is current re-centre it.
    for (int i = 0; i < 40; ++i)
        script += std::to_string(1 + i) + ".5 tap n_c\n";
    ProgramRun run = RunDemo(200, script);
    ASSERT_EQ(0, run.exitCode) << run.output;
    ASSERT_EQ(200, run.FramesRun()) << run.output;

    const char* const kInOrder[] = {
        "MainCamera: Fly -> Follow3D",
        "MainCamera: Follow3D -> Cut",
        "QMGameEntity: EndCamera Overlook",
        "MainCamera: Cut -> Follow3D",
        "CameraTriggerEntity: Wuson entered BurrowMouthTrigger",
        "MainCamera: Follow3D -> Region",
        "CameraTriggerEntity: Wuson entered MeadowReturnTrigger",
        "MainCamera: Region -> Follow3D",
    };
    size_t last = 0;
    for (const char* pLine : kInOrder)
    {
        size_t at = run.output.find(pLine, last);
        ASSERT_NE(std::string::npos, at) << pLine << "\n" << run.output;
        last = at;
    }
    // Once a second the run names the view in use: the cut during the opening, the region camera
    // while the figure is in the burrow's mouth.
    EXPECT_TRUE(run.Has("QMDemoCameras: frame 30, view Cut")) << run.output;
    EXPECT_TRUE(run.Has(", view Region at (")) << run.output;

    EXPECT_NE(std::string::npos, FirstAt(run, "CameraSplineEntity: the view is on OpeningSpline")) << run.output;
    EXPECT_LT(FirstAt(run, "CameraSplineEntity: the view is on OpeningSpline"),
              FirstAt(run, "CameraSplineEntity: the view left OpeningSpline"))
        << run.output;
    EXPECT_EQ(3u, run.Count("landed, the view shakes")) << run.output;
    EXPECT_TRUE(run.Has("FollowCamera3D: re-centring behind Wuson")) << run.output;
    // Counted from the level's start, which comes a few frames after boot once its packages and
    // start sector are in.
    const std::string kNever = "QMDemoCameras: the view was inside geometry on 0 of ";
    const size_t      never = run.output.find(kNever);
    ASSERT_NE(std::string::npos, never) << run.output;
    EXPECT_GE(atoi(run.output.c_str() + never + kNever.size()), 150) << run.output;
    EXPECT_EQ(0u, run.Count("QMDemoCameras: the view is inside")) << run.output;
}
