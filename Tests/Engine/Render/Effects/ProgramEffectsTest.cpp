// The demo plays its particle effects: the running engine lists each effect as it starts, ends or is
// stopped, with the list of those still playing.
#include "Tests/ProgramRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The lines of the last listing printed before the power button ends the run: the effects then
// playing (the level's teardown stops them all afterwards).
std::string LastEffectList(const std::string& fullOutput)
{
    const std::string output = fullOutput.substr(0, fullOutput.find("*** Calling OSReturnToMenu() ***"));
    std::vector<std::string> lines;
    size_t                   at = 0;
    while (at < output.size())
    {
        size_t end = output.find('\n', at);
        if (end == std::string::npos)
            end = output.size();
        lines.push_back(output.substr(at, end - at));
        at = end + 1;
    }
    int last = (int)lines.size() - 1;
    while (last >= 0 && lines[last].compare(0, 7, "EMList ") != 0)
        --last;
    std::string list;
    for (int i = last; i >= 0 && lines[i].compare(0, 7, "EMList ") == 0; --i)
        list = lines[i] + "\n" + list;
    return list;
}
} // namespace

// The player presses nothing but A once; the checkpoint glows throughout, the crates' dust rises and
// the burrow's pebbles play while the burrow is streamed in, and then stop with it.
TEST(ProgramEffectsTest, TheCheckpointGlowsAndTheBurrowPlaysItsPebblesWhileItIsStreamedIn)
{
    ProgramRun run = RunDemo(240, "1.0 press a\n1.2 release a\n");
    ASSERT_EQ(0, run.exitCode) << run.output;
    ASSERT_EQ(240, run.FramesRun()) << run.output;
    EXPECT_EQ(1u, run.Count("Play Effect:CheckpointGlow\n")) << run.output;
    EXPECT_EQ(1u, run.Count("Play Effect:CrateDust\n")) << run.output;
    EXPECT_EQ(1u, run.Count("Play Effect:BurrowPebbles\n")) << run.output;
    // The pebbles end with their sector, the glow never does.
    size_t loaded = run.output.find("Sector (Burrow)");
    size_t stopped = run.output.find("Stop Effect:BurrowPebbles\n");
    size_t unloaded = run.output.find("- Unloaded", loaded);
    ASSERT_NE(std::string::npos, stopped) << run.output;
    EXPECT_LT(run.output.find("Play Effect:BurrowPebbles\n"), stopped);
    EXPECT_LT(stopped, unloaded);
    EXPECT_EQ(0u, run.Count("Stop Effect:CheckpointGlow")) << run.output;
    EXPECT_EQ(0u, run.Count("Remove:CheckpointGlow")) << run.output;

    const std::string last = LastEffectList(run.output);
    EXPECT_NE(std::string::npos, last.find("(ACTIVE): CheckpointGlow")) << last;
    EXPECT_NE(std::string::npos, last.find("(ACTIVE): CrateDust")) << last;
    EXPECT_EQ(std::string::npos, last.find("BurrowPebbles")) << last;
}
