// The demo played with the remote: the cameras as the running engine reports them while the
// player's character walks to the wall and climbs it.
#include "Tests/ProgramRun.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <iterator>
#include <string>
#include <vector>

// The follow camera follows the player's character; B held aims over its shoulder; beside the
// sparring partner near the wall the second combat camera frames the two; the camera
// trigger before the wall gives the region camera the view and the next one takes it back; on the
// wall the climb camera watches the climb; the lookout's body stays with the lookout; the spline pulls the view during the opening and lets go; landing crates shake the view; and the view
// never enters level geometry. What happened is checked, and in which order, never at which frame.
TEST(ProgramCameraTest, TheViewFollowsThePlayerAimsAndWatchesTheClimb)
{
    const std::string script = ReadText(QM_SOURCE_DIR "/Data/Input/CameraTour.input");
    ASSERT_NE("<missing>", script);
    ProgramRun run = RunDemo(360, script);
    ASSERT_EQ(0, run.exitCode) << run.output;
    ASSERT_EQ(360, run.FramesRun()) << run.output;

    EXPECT_TRUE(run.Has("QMDemoCameras: the follow camera follows Player1")) << run.output;
    // Two chains, each in its order: the walk through the region and up the wall, and the aim on
    // the way (which a trigger or the opening's views may cut short).
    const char* const kWalk[] = {
        "MainCamera: Fly -> Follow3D",
        "CameraTriggerEntity: Player1 entered WallApproachTrigger",
        "-> Region",
        "CameraTriggerEntity: Player1 entered MeadowReturnTrigger",
        "-> Follow3D",
        "Hero: climbing",
        "-> Climb",
    };
    const char* const kAim[] = {"Hero: aiming", "-> Aiming", "Hero: done aiming"};
    const char* const kSpar[] = {"Sparrer: ready", "Hero: squaring up to the sparring partner", "-> Combat2"};
    for (const auto& chain : {std::vector<const char*>(std::begin(kWalk), std::end(kWalk)),
                              std::vector<const char*>(std::begin(kAim), std::end(kAim)),
                              std::vector<const char*>(std::begin(kSpar), std::end(kSpar))})
    {
        size_t last = 0;
        for (const char* pLine : chain)
        {
            size_t at = run.output.find(pLine, last);
            ASSERT_NE(std::string::npos, at) << pLine << "\n" << run.output;
            last = at;
        }
    }
    // While the climb camera is current the view stays outside the rock, on the climber's side.
    for (size_t at = run.output.find(", view Climb at ("); at != std::string::npos;
         at = run.output.find(", view Climb at (", at + 1))
    {
        float cx = 0, cy = 0, cz = 0, px = 0, py = 0, pz = 0;
        if (sscanf(run.output.c_str() + at, ", view Climb at (%f, %f, %f), Player1 at (%f, %f, %f)", &cx, &cy, &cz, &px,
                   &py, &pz) == 6)
            EXPECT_LT(cx, 350.0f) << run.output.substr(at, 80);
    }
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
    // Once the walk is under way the follow view lies below the spline, further than it holds on.
    EXPECT_TRUE(run.Has("CameraSplineEntity: the view left OpeningSpline")) << run.output;
    EXPECT_EQ(3u, run.Count("landed, the view shakes")) << run.output;
    // Counted from the level's start, which comes a few frames after boot once its packages and
    // start sector are in.
    const std::string kNever = "QMDemoCameras: the view was inside geometry on 0 of ";
    const size_t      never = run.output.find(kNever);
    ASSERT_NE(std::string::npos, never) << run.output;
    EXPECT_GE(atoi(run.output.c_str() + never + kNever.size()), 300) << run.output;
    EXPECT_EQ(0u, run.Count("QMDemoCameras: the view is inside")) << run.output;
    EXPECT_EQ(0u, run.Count("LuaVM - Error")) << run.output;
}

// The player's character stands still while the scorpion comes out of the burrow, notices it and
// strikes: from the encounter's start the combat camera frames the two, from above the ground and
// near them, until the stung scorpion is defeated and the view goes back to the follow camera. The
// view never enters level geometry.
TEST(ProgramCameraTest, AnEncounterWithTheScorpionGivesTheViewToTheCombatCamera)
{
    const std::string script = ReadText(QM_SOURCE_DIR "/Data/Input/ScorpionEncounter.input");
    ASSERT_NE("<missing>", script);
    ProgramRun run = RunDemo(450, script);
    ASSERT_EQ(0, run.exitCode) << run.output;
    ASSERT_EQ(450, run.FramesRun()) << run.output;

    const char* const kFight[] = {
        "Encounter: BurrowScorpion joined",
        "QMDemoCameras: Player1 meets BurrowScorpion, the combat camera frames the two",
        "-> Combat\n",
        "Scorpion: defeated",
        "Encounter: BurrowScorpion left (0 in the encounter)",
        "QMDemoCameras: the encounter is over",
        "MainCamera: Combat -> ",
    };
    size_t steps[sizeof(kFight) / sizeof(kFight[0])];
    size_t last = 0;
    for (size_t i = 0; i < sizeof(kFight) / sizeof(kFight[0]); ++i)
    {
        steps[i] = run.output.find(kFight[i], last);
        ASSERT_NE(std::string::npos, steps[i]) << kFight[i] << "\n" << run.output;
        last = steps[i];
    }
    const size_t met = steps[1], left = steps[4], over = steps[5];
    const size_t again = run.output.find("the combat camera frames the two", over);

    // Sampled once a second: during the fight the combat camera holds the view, above the ground and
    // within a few metres of the player; after it, until the scorpion comes back, it never does.
    int during = 0;
    for (size_t at = run.output.find(", view Combat at ("); at != std::string::npos;
         at = run.output.find(", view Combat at (", at + 1))
    {
        EXPECT_FALSE(at > over && (again == std::string::npos || at < again)) << run.output.substr(at, 80);
        float cx = 0, cy = 0, cz = 0, px = 0, py = 0, pz = 0;
        if (at < met || at > left ||
            sscanf(run.output.c_str() + at, ", view Combat at (%f, %f, %f), Player1 at (%f, %f, %f)", &cx, &cy, &cz,
                   &px, &py, &pz) != 6)
            continue;
        ++during;
        EXPECT_GT(cy, py + 30.0f) << run.output.substr(at, 80);
        EXPECT_LT((cx - px) * (cx - px) + (cz - pz) * (cz - pz), 600.0f * 600.0f) << run.output.substr(at, 80);
    }
    EXPECT_GE(during, 3) << run.output;

    const std::string kNever = "QMDemoCameras: the view was inside geometry on 0 of ";
    const size_t      never = run.output.find(kNever);
    ASSERT_NE(std::string::npos, never) << run.output;
    EXPECT_GE(atoi(run.output.c_str() + never + kNever.size()), 400) << run.output;
    EXPECT_EQ(0u, run.Count("QMDemoCameras: the view is inside")) << run.output;
    EXPECT_EQ(0u, run.Count("LuaVM - Error")) << run.output;
}

namespace
{
// One report of the view: which behaviour placed it, where it is, where the player stands and faces.
struct DemoViewReport
{
    char  behaviour[16] = {};
    float view[3] = {}, player[3] = {}, facing[3] = {};
};

std::vector<DemoViewReport> DemoViewReports(const std::string& output, const char* pWhen)
{
    std::vector<DemoViewReport> reports;
    const std::string           start = std::string("QMDemoCameras: ") + pWhen + " ";
    for (size_t at = output.find(start); at != std::string::npos; at = output.find(start, at + 1))
    {
        DemoViewReport r;
        int            frame = 0;
        const std::string format = start + "%d, view %15s at (%f, %f, %f), Player1 at (%f, %f, %f), facing (%f, %f, %f)";
        if (sscanf(output.c_str() + at, format.c_str(), &frame, r.behaviour, &r.view[0], &r.view[1], &r.view[2],
                   &r.player[0], &r.player[1], &r.player[2], &r.facing[0], &r.facing[1], &r.facing[2]) == 11)
            reports.push_back(r);
    }
    return reports;
}

// The follow camera is behind the player: within about 25 degrees of straight behind it, above
// the ground and at about the tuning's distance.
void ExpectBehindThePlayer(const DemoViewReport& r, const std::string& line)
{
    EXPECT_STREQ("Follow3D", r.behaviour) << line;
    const float dx = r.view[0] - r.player[0], dz = r.view[2] - r.player[2];
    const float across = sqrtf(dx * dx + dz * dz);
    const float facing = sqrtf(r.facing[0] * r.facing[0] + r.facing[2] * r.facing[2]);
    ASSERT_GT(across, 1.0f) << line;
    ASSERT_GT(facing, 0.5f) << line;
    EXPECT_LT((dx * r.facing[0] + dz * r.facing[2]) / (across * facing), -0.9f) << line;
    EXPECT_GT(r.view[1], r.player[1] + 50.0f) << line;
    EXPECT_GT(across, 200.0f) << line;
    EXPECT_LT(across, 700.0f) << line;
}
} // namespace

// After the fight with the scorpion the player's character steps a little way ahead and stands: the
// follow camera holds the view from behind it, above the ground and out of the level's geometry,
// until the last picture of the run (the one a screenshot keeps).
TEST(ProgramCameraTest, AfterAShortStepTheFollowCameraWatchesThePlayerFromBehind)
{
    const std::string script = ReadText(QM_SOURCE_DIR "/Data/Input/StepAfterTheFight.input");
    ASSERT_NE("<missing>", script);
    // Short of the scorpion's return, which gives the view to the combat camera again.
    ProgramRun run = RunDemo(430, script);
    ASSERT_EQ(0, run.exitCode) << run.output;
    ASSERT_EQ(430, run.FramesRun()) << run.output;
    ExpectInOrder(run, {"MainCamera: Fly -> Follow3D", "QMDemoCameras: the encounter is over", "MainCamera: Combat -> "});

    // Every report after the step, once a second and the last picture's.
    const float kStart[2] = {130.0f, -680.0f};
    auto        stepped = [&](const DemoViewReport& r) {
        return hypotf(r.player[0] - kStart[0], r.player[2] - kStart[1]) >= 2.0f;
    };
    for (const DemoViewReport& r : DemoViewReports(run.output, "frame"))
        if (stepped(r))
            ExpectBehindThePlayer(r, std::string("once a second, ") + r.behaviour);
    const std::vector<DemoViewReport> last = DemoViewReports(run.output, "last frame");
    ASSERT_EQ(1u, last.size()) << run.output;
    EXPECT_TRUE(stepped(last[0])) << run.output;
    ExpectBehindThePlayer(last[0], "the last picture");

    const std::string kNever = "QMDemoCameras: the view was inside geometry on 0 of ";
    ASSERT_NE(std::string::npos, run.output.find(kNever)) << run.output;
    EXPECT_EQ(0u, run.Count("QMDemoCameras: the view is inside")) << run.output;
    EXPECT_EQ(0u, run.Count("LuaVM - Error")) << run.output;
}
