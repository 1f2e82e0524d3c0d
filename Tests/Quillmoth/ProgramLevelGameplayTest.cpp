// The level's gameplay on the demo disc, played from the remote: the running engine's log names each
// gem consumed and the HUD's count, the breadcrumbs, the jump spot's cone, the web shot's hit and the
// mites' chase.
#include "Tests/ProgramRun.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string>

TEST(ProgramLevelGameplayTest, GemsAreConsumedAndCountedTheJumpSpotTakesThePlayerAndTheWebShotHitsTheWall)
{
    const std::string script = ReadText(QM_SOURCE_DIR "/Data/Input/GemsAndJumpSpot.input");
    ASSERT_NE("<missing>", script);
    ProgramRun run = RunDemo(360, script);
    ASSERT_EQ(0, run.exitCode) << run.output;
    EXPECT_EQ(360, run.FramesRun()) << run.output;

    // Each gem once: consumed by the engine, then counted by the script and shown by the HUD.
    for (int gem = 1; gem <= 3; ++gem)
    {
        const std::string name = "Gem" + std::to_string(gem);
        SCOPED_TRACE(name);
        EXPECT_EQ(1u, run.Count("CollectibleEntity " + name + ": Consume\n")) << run.output;
        const size_t consumed = run.output.find("CollectibleEntity " + name + ": Consume");
        const size_t counted = run.output.find("Hero: picked up " + name + ", " + std::to_string(gem) + " gems");
        const size_t shown = run.output.find("UI event GemsShown" + std::to_string(gem) + " from HUD");
        ASSERT_NE(std::string::npos, counted) << run.output;
        ASSERT_NE(std::string::npos, shown) << run.output;
        EXPECT_LT(consumed, counted);
        EXPECT_LT(counted, shown);
    }
    EXPECT_EQ(0u, run.Count("GemsShown4"));

    // The trail marks each next crumb as the character reaches the one before.
    const size_t first = run.output.find("BreadcrumbEntity Crumb1: Entered");
    const size_t marked = run.output.find("BreadcrumbEntity Crumb2: MarkedAsNext");
    ASSERT_NE(std::string::npos, first) << run.output;
    ASSERT_NE(std::string::npos, marked) << run.output;
    EXPECT_LT(first, marked);
    EXPECT_TRUE(run.Has("BreadcrumbEntity Crumb3: Entered")) << run.output;

    // Up the wall the character stands in the jump spot's cone, and the script sees it there.
    const size_t cone = run.output.find("JumpSpotEntity JumpToOverhang: EnteredCone");
    ASSERT_NE(std::string::npos, cone) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("Hero: in the cone of the jump spot JumpToOverhang", cone));
    EXPECT_NE(std::string::npos, run.output.find("JumpSpotEntity JumpToOverhang: ExitedCone", cone));

    // The web shot flies through its shooter and ends on the wall's face.
    const size_t hit = run.output.find("Projectile WebShot hit ClimbWall at ");
    ASSERT_NE(std::string::npos, hit) << run.output;
    int x = 0, y = 0, z = 0;
    ASSERT_EQ(3, sscanf(run.output.c_str() + hit + 36, "%d %d %d", &x, &y, &z));
    EXPECT_NEAR(350, x, 5);
    EXPECT_NEAR(-680, z, 5);
    EXPECT_EQ(0u, run.Count("Projectile WebShot hit Player1"));

    // The swarm notices the character, rushes it and bites.
    const size_t noticed = run.output.find("MiteEntity Mites: Entered");
    ASSERT_NE(std::string::npos, noticed) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("MiteEntity Mites: bite Player1", noticed)) << run.output;
}
