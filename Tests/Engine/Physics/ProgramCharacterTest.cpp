// The player's character on the demo disc, driven by the remote the way a player would: the running
// engine's log says where it stands each second and on which kind of surface.
#include "Tests/ProgramRun.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string>

// Over the meadow, up the wall, along the overhang's underside, off it with the jump key and down
// onto the course's floor, within a bounded number of frames.
TEST(ProgramCharacterTest, ThePlayersCharacterClimbsTheWallClingsToTheOverhangAndJumpsOff)
{
    const std::string script = ReadText(QM_SOURCE_DIR "/Data/Input/ClimbAndJump.input");
    ASSERT_NE("<missing>", script);
    ProgramRun run = RunDemo(360, script);
    ASSERT_EQ(0, run.exitCode) << run.output;
    EXPECT_EQ(360, run.FramesRun()) << run.output;
    EXPECT_TRUE(run.Has("Hero: ready")) << run.output;
    EXPECT_TRUE(run.Has("on TraversableType_Ground")) << run.output;
    EXPECT_TRUE(run.Has("on TraversableType_Wall")) << run.output;
    // The jump is only taken from a ceiling the character has clung to for a moment.
    const size_t jump = run.output.find("Hero: jump from the ceiling at ");
    ASSERT_NE(std::string::npos, jump) << run.output;
    const size_t wall = run.output.find("on TraversableType_Wall");
    EXPECT_LT(wall, jump);
    // Under the overhang, whose underside is 300 above the meadow.
    const std::string at = run.output.substr(jump + 31, 20);
    int x = 0, y = 0, z = 0;
    ASSERT_EQ(3, sscanf(at.c_str(), "%d %d %d", &x, &y, &z)) << at;
    EXPECT_NEAR(300, y, 5);
    EXPECT_GE(x, 210);
    EXPECT_LE(x, 390);
    const size_t fall = run.output.find("Hero: falling", jump);
    const size_t landed = run.output.find("Hero: landed at ", jump);
    ASSERT_NE(std::string::npos, fall) << run.output;
    ASSERT_NE(std::string::npos, landed) << run.output;
    EXPECT_LT(fall, landed);
    int lx = 0, ly = 100, lz = 0;
    ASSERT_EQ(3, sscanf(run.output.c_str() + landed + 16, "%d %d %d", &lx, &ly, &lz));
    EXPECT_NEAR(0, ly, 2);
    EXPECT_NEAR(x, lx, 5);   // straight down from where it let go
}
