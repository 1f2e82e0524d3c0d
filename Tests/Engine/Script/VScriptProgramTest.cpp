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

// The player walks into the trigger on the way to the wall: the demo's visual script counts the entry
// in the registry, opens the burrow's gate, rings a chime where the player stands and tints the
// player's character until its blend ends, all in the running engine.
TEST(VScriptProgramTest, EnteringTheTriggerOpensTheGateRingsAndTints)
{
    ProgramRun run = RunDemo(240, "0 extension nunchuk\n0.5 stick 0 1\n");
    ASSERT_EQ(0, run.exitCode) << run.output;
    // Closed at load, before anybody walked in.
    size_t closed = run.output.find("Gate BurrowGate: closed\n");
    ASSERT_NE(std::string::npos, closed) << run.output;
    size_t entry = run.output.find("VScript: nest entries 1\n", closed);
    ASSERT_NE(std::string::npos, entry) << run.output;
    size_t open = run.output.find("Gate BurrowGate: open\n", entry);
    ASSERT_NE(std::string::npos, open) << run.output;
    size_t chime = run.output.find("VScript: chime at Player1\n", entry);
    ASSERT_NE(std::string::npos, chime) << run.output;
    size_t tint = run.output.find("Tint Player1 to (255, 96, 64, 255) over 0.40 s\n", entry);
    ASSERT_NE(std::string::npos, tint) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("Tint Player1 cleared\n", tint)) << run.output;
    // The gate opens once however often the player comes back; each entry is counted on.
    EXPECT_EQ(1u, run.Count("Gate BurrowGate: open\n"));
    size_t second = run.output.find("VScript: nest entries 2\n");
    if (second != std::string::npos)
        EXPECT_LT(entry, second);
    EXPECT_EQ(0u, run.Count("VScript:  refused"));
    EXPECT_EQ(0u, run.Count("Unable to find channel"));
    EXPECT_EQ(0u, run.Count("was not loaded in VScript"));
    EXPECT_EQ(0u, run.Count("Unrecognized entity type"));
}
