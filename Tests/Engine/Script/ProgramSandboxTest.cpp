#include "Tests/ProgramRun.h"

#include <gtest/gtest.h>

// The demo's scripts run under the sandbox's bounds: the interpreter the game makes says so at start,
// and the demo machine's scripts go on moving the marker on the pulse.
TEST(ProgramSandboxTest, TheDemoScriptsRunWithinTheBounds)
{
    ProgramRun run = RunDemo(150);
    EXPECT_EQ(0, run.exitCode) << run.output;
    EXPECT_TRUE(run.Has("LuaVM: each call from the engine runs on at most 20000000 instructions; scripts hold at most "
                        "3072 KiB"))
        << run.output;
    EXPECT_GE(run.Count("DemoPatrol: Test moved CameraTarget"), 1u) << run.output;
    EXPECT_EQ(0u, run.Count("script stopped")) << run.output;
    EXPECT_EQ(0u, run.Count("pattern too costly")) << run.output;
}
