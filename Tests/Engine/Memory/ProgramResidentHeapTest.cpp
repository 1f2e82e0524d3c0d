// The demo disc played headless: the heap table on the disc gives the program its resident heap, and
// what the running game makes for the whole run never runs the Engine heap out.
#include "Tests/ProgramRun.h"

#include <gtest/gtest.h>

TEST(ProgramResidentHeapTest, TheProgramMakesItsResidentHeapAndItsEngineHeapNeverRunsOut)
{
    ProgramRun run = RunDemo(60);
    ASSERT_EQ(0, run.exitCode) << run.output;
    EXPECT_EQ(60, run.FramesRun());
    EXPECT_EQ(1u, run.Count("Memory:  Creating Heap Resident [BestFit][Bank 2]")) << run.output;
    EXPECT_FALSE(run.Has("Malloc from 'Engine' heap failed")) << run.output;
    EXPECT_FALSE(run.Has("Malloc from 'Resident' heap failed")) << run.output;
    EXPECT_FALSE(run.Has("Realloc from 'Resident' heap failed")) << run.output;
}
