// The demo disc played headless: what the engine's frame loop ticks is asked of the running game
// through the lines the game root prints as it shuts down.
#include "Tests/ProgramRun.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string>

namespace
{
// The first "(x, y, z)" after the text in the run's output: 0 when there is none.
int ReadPoint(const std::string& output, const std::string& text, float* pX, float* pY, float* pZ)
{
    size_t at = output.find(text);
    size_t open = at != std::string::npos ? output.find('(', at + text.size()) : std::string::npos;
    return open != std::string::npos && sscanf(output.c_str() + open, "(%f, %f, %f)", pX, pY, pZ) == 3;
}
} // namespace

TEST(ProgramTickTest, TheSoundManagerAttachmentsAndThePhysicsOfEnabledAndDisabledEntitiesRunInTheGame)
{
    ProgramRun run = RunDemo(90);
    ASSERT_EQ(0, run.exitCode) << run.output;
    EXPECT_EQ(90, run.FramesRun());

    // The sound manager is ticked by the scene and hears from where the main camera is.
    ASSERT_TRUE(run.Has("SoundManager: ticked, listener at ")) << run.output;
    float lx = 0, ly = 0, lz = 0, cx = 0, cy = 0, cz = 0;
    ASSERT_TRUE(ReadPoint(run.output, "listener at ", &lx, &ly, &lz)) << run.output;
    ASSERT_TRUE(ReadPoint(run.output, "main camera at ", &cx, &cy, &cz)) << run.output;
    EXPECT_GT(lx * lx + ly * ly + lz * lz, 1.0f) << "the listener left the origin";
    // The manager ticks after the camera entity, so the listener stands where the last frame's view
    // stands (both printed to a tenth).
    EXPECT_NEAR(cx, lx, 0.15f);
    EXPECT_NEAR(cy, ly, 0.15f);
    EXPECT_NEAR(cz, lz, 0.15f);

    // The rider attached to the creature's spine bone at load rides where the level put it, within
    // the run's bob, rather than at the origin.
    float rx = 0, ry = 0, rz = 0;
    ASSERT_TRUE(run.Has("Saddle: Rider at ")) << run.output;
    ASSERT_TRUE(ReadPoint(run.output, "Saddle: Rider at ", &rx, &ry, &rz)) << run.output;
    EXPECT_TRUE(run.Has(") on bone Spine_Back02")) << run.output;
    EXPECT_NEAR(-150.0f, rx, 5.0f);
    EXPECT_NEAR(120.0f, ry, 5.0f);
    EXPECT_NEAR(-480.0f, rz, 5.0f);

    // An enabled crate falls onto the floor; the disabled one has no body in the world and hangs
    // where the level put it.
    float x = 0, y = 0, z = 0;
    ASSERT_TRUE(ReadPoint(run.output, "Stored Crate: at rest at ", &x, &y, &z)) << run.output;
    EXPECT_NEAR(600.0f, y, 0.5f);
    ASSERT_TRUE(ReadPoint(run.output, "Falling Crate 3: ", &x, &y, &z)) << run.output;
    // How far it fell depends on how much time the run's frames took, not on which frame it is.
    EXPECT_LT(y, 550.0f) << "it fell from 600";
}

// With fixed steps the frame waits for the loader, so a run repeats on a loaded machine: the first
// sector's whole chain lands behind the loading screen on the frame it began, and the streamed
// sector takes each of its stages on the frame after the last, as on a disc that keeps up.
TEST(ProgramTickTest, WithFixedStepsASectorsStagesLandOnTheFramesTheirRequestsAllow)
{
    ProgramRun run = RunDemo(45);
    ASSERT_EQ(0, run.exitCode) << run.output;
    // The stamp of a sector's stage, in game seconds; -1 when it is missing.
    auto stamp = [&run](const char* pSector, const char* pStage) {
        const std::string prefix = std::string("Sector (") + pSector + ")[";
        for (size_t at = run.output.find(prefix); at != std::string::npos; at = run.output.find(prefix, at + 1))
        {
            float seconds = 0.0f;
            char  stage[32] = {};
            if (sscanf(run.output.c_str() + at + prefix.size(), "%f] - %31[A-Za-z ]", &seconds, stage) == 2 &&
                std::string(stage) == pStage)
                return seconds;
        }
        return -1.0f;
    };
    const float begun = stamp("Meadow", "Loading");
    ASSERT_GE(begun, 0.0f) << run.output;
    EXPECT_FLOAT_EQ(begun, stamp("Meadow", "Loaded")) << run.output;

    const char* const kStages[] = {"Loading", "Block Requested", "Preloaded", "Loaded"};
    const float       kFrame = 1.0f / 30.0f;
    float             last = stamp("Burrow", kStages[0]);
    ASSERT_GE(last, 0.0f) << run.output;
    for (int i = 1; i < 4; ++i)
    {
        SCOPED_TRACE(kStages[i]);
        const float at = stamp("Burrow", kStages[i]);
        EXPECT_NEAR(last + kFrame, at, 0.011f) << run.output; // stamps print to a hundredth
        last = at;
    }
}
