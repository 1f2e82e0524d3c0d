// The demo level's visual script in the running program: read from the level data, bound to the
// sector type channel, and run through a formula, a reference and a global action on each load.
#include "Tests/ProgramRun.h"

#include <gtest/gtest.h>

#include <string>

TEST(VScriptProgramTest, TheDemoScriptCountsEachSectorLoad)
{
    // A still remote: the level streams the meadow, then the burrow.
    ProgramRun run = RunDemo(240, "0 extension nunchuk\n");
    ASSERT_EQ(0, run.exitCode) << run.output;
    EXPECT_GE(run.FramesRun(), 240);
    size_t first = run.output.find("Sector (Meadow)");
    ASSERT_NE(std::string::npos, first) << run.output;
    size_t one = run.output.find("VScript: sector loads 1\n", first);
    ASSERT_NE(std::string::npos, one) << run.output;
    size_t two = run.output.find("VScript: sector loads 2\n", one);
    ASSERT_NE(std::string::npos, two) << run.output;
    EXPECT_NE(std::string::npos, run.output.substr(one, two - one).find("Sector (Burrow)"));
    EXPECT_EQ(0u, run.Count("VScript:  refused"));
    EXPECT_EQ(0u, run.Count("Unable to find channel"));
}
