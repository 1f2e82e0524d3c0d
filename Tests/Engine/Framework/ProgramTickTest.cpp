// The demo disc played headless: what the engine's frame loop ticks is asked of the running game
// through the lines the game root prints as it shuts down.
#include "Tests/ProgramRun.h"

#include <gtest/gtest.h>

#include <math.h>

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
    // On one of the views the camera takes: the opening cuts between views far apart, and a cut in
    // the last frame may come after the sound manager's tick placed the listener (a listener left
    // behind stays at the origin, below every view of the level).
    const float moved = sqrtf((cx - lx) * (cx - lx) + (cy - ly) * (cy - ly) + (cz - lz) * (cz - lz));
    EXPECT_LT(moved, 1500.0f) << "listener (" << lx << ", " << ly << ", " << lz << ")";
    EXPECT_GT(ly, 100.0f) << "the listener stands where a camera looks from, above the meadow";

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
    EXPECT_LT(y, 300.0f) << "it fell from 600";
}
