// The demo plays its particle effects: the running engine lists each effect as it starts, ends or is
// stopped, with the list of those still playing.
#include "Tests/ProgramRun.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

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

// The player walks over the meadow, up the wall and jumps off the overhang: each footfall of the run
// raises dust where that hind foot is, the landing raises it at both hind feet, and the dust stays
// where it rose.
TEST(ProgramEffectsTest, ThePlayersFeetRaiseDustWhereTheyComeDown)
{
    const std::string script = ReadText(QM_SOURCE_DIR "/Data/Input/ClimbAndJump.input");
    ASSERT_NE("<missing>", script);
    ProgramRun run = RunDemo(420, script);
    ASSERT_EQ(0, run.exitCode) << run.output;
    ASSERT_EQ(420, run.FramesRun()) << run.output;
    EXPECT_EQ(0u, run.Count("FootDust: no player character")) << run.output;
    int    steps = 0;
    int    feet[2] = {0, 0};
    size_t at = 0;
    while ((at = run.output.find("FootDust: step ", at)) != std::string::npos)
    {
        char  bone[32] = {};
        float x = 0, y = 0, z = 0, hx = 0, hy = 0, hz = 0;
        const int read = sscanf(run.output.c_str() + at, "FootDust: step %31s at %f %f %f, hero at %f %f %f", bone,
                                &x, &y, &z, &hx, &hy, &hz);
        ASSERT_EQ(7, read) << run.output.substr(at, 80);
        ++steps;
        feet[strcmp(bone, "HindLeg_L_04") == 0 ? 0 : 1] += 1;
        // A hind foot is within the character's reach of its centre, on whatever surface it walks
        // (on the wall "behind" is down), and at the foot's own place, not at the centre.
        const float reach = sqrtf((x - hx) * (x - hx) + (y - hy) * (y - hy) + (z - hz) * (z - hz));
        EXPECT_LT(reach, 40.0f) << run.output.substr(at, 80);
        EXPECT_GT(reach, 4.0f) << run.output.substr(at, 80);
        at += 15;
    }
    EXPECT_GE(steps, 2) << run.output;
    // Each jump off the overhang ends on the floor: both hind feet puff there after each landing (the
    // last landing may come in the run's last frame, before its puff).
    const size_t landed = run.output.find("Hero: landed at ");
    ASSERT_NE(std::string::npos, landed) << run.output;
    const size_t landings = run.Count("Hero: landed at ");
    for (const char* pBone : {"HindLeg_L_04", "HindLeg_R_04"})
    {
        const std::string line = std::string("FootDust: landing ") + pBone + " at ";
        EXPECT_LE(run.Count(line), landings) << run.output;
        EXPECT_GE(run.Count(line) + 1, landings) << run.output;
        const size_t puff = run.output.find(line);
        ASSERT_NE(std::string::npos, puff) << run.output;
        EXPECT_LT(landed, puff);
        float x = 0, y = 0, z = 0, hx = 0, hy = 0, hz = 0;
        ASSERT_EQ(6, sscanf(run.output.c_str() + puff + line.size(), "%f %f %f, hero at %f %f %f", &x, &y, &z, &hx,
                            &hy, &hz));
        // Under the body wherever it came down (the floor, or a crate it landed on).
        EXPECT_LT(hy - y, 45.0f) << "at the feet";
        EXPECT_GT(hy - y, -10.0f) << "at the feet";
        EXPECT_LT(sqrtf((x - hx) * (x - hx) + (z - hz) * (z - hz)), 40.0f);
    }
    EXPECT_GE(feet[0], 1) << run.output;
    EXPECT_GE(feet[1], 1) << run.output;
    EXPECT_EQ((size_t)steps, run.Count("Play Effect:FootDust\n") - 2 * run.Count("FootDust: landing HindLeg_L_04"))
        << run.output;
}
