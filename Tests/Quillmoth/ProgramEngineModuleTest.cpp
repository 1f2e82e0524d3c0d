#include "Tests/ProgramRun.h"

#include <gtest/gtest.h>

// The demo machine's first rest looks at the level through the module "Engine": the web spot and the
// mites' path through their own classes and the type records, the marker refusing a script's delete
// and drawing its axes, and a deleted vector refused by name.
TEST(ProgramEngineModuleTest, TheDemoScriptsReachTheLevelThroughTheModulesClasses)
{
    ProgramRun run = RunDemo(150);
    EXPECT_EQ(0, run.exitCode) << run.output;
    EXPECT_EQ(1u, run.Count("DemoWait: Web is a web spot true, an animated model true, a character false, health "))
        << run.output;
    EXPECT_EQ(1u, run.Count("DemoWait: MitePath has ")) << run.output;
    EXPECT_EQ(1u, run.Count("delete_MarkerEntity: the MarkerEntity * belongs to the engine and is not destroyed"))
        << run.output;
    EXPECT_EQ(1u, run.Count("DemoWait: the engine kept CameraTarget")) << run.output;
    EXPECT_EQ(1u, run.Count("DemoWait: RenderMatrix drew CameraTarget's axes")) << run.output;
    EXPECT_EQ(1u, run.Count("DemoWait: a deleted vector: Error in Vector_GetX, the Vector * at argument number 1 "
                            "has been deleted"))
        << run.output;
    EXPECT_EQ(0u, run.Count("script stopped")) << run.output;
}
