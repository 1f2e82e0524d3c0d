#include "Tests/ProgramRun.h"
#include "Tests/Support/DiscCopy.h"

#include <gtest/gtest.h>

#include <string>

// A disc whose HOME menu settings are damaged: the menu's library refuses them with a line at
// start, HOME then closes the menu at once, and the game goes on playing.
TEST(ProgramHBMConfigTest, ADamagedMenuConfigurationIsRefusedAndTheGameGoesOn)
{
    struct Case
    {
        const char* pName;
        std::string config;
        const char* pRefusal;
    };
    const Case kCases[] = {
        {"cut inside a colour", "backColor=24 28 44\naccentColor=70 1", "HBMCreate: the configuration is missing or malformed"},
        {"hostile bytes", std::string("backColor=4294967297 0 0\n\xff\xfe\0\0accentColor=\x80\x80", 40),
         "HBMCreate: the configuration is missing or malformed"},
        {"empty", "", "LoadFile: hbm/config.txt is empty"},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.pName);
        std::string disc = disccopy::MakeDiscCopy("hbm-config-disc", {"hbm/config.txt"});
        ASSERT_TRUE(disccopy::WriteFile(disc + "/hbm/config.txt", c.config));
        // HOME after the wrist-strap reminder, and again later; each press shows the menu for the
        // one frame in which it closes, a frame of the limit the game does not play. Five seconds
        // after the second press leave the demo's patrol (a step about every second) room to move.
        const int kFrames = 450;
        ProgramRun run = RunDemo(kFrames, "8.0 tap home\n10.0 tap home\n", {"--disc", disc});
        EXPECT_EQ(0, run.exitCode) << run.output;
        EXPECT_GE(run.FramesRun(), kFrames - 10) << run.output;
        EXPECT_TRUE(run.Has(c.pRefusal)) << run.output;
        EXPECT_EQ(2u, run.Count("WiiHBM: the HOME menu could not be made from its files: it closes at once")) << run.output;
        size_t closed = run.output.rfind("WiiHBM: the HOME menu could not be made");
        ASSERT_NE(std::string::npos, closed) << run.output;
        EXPECT_NE(std::string::npos, run.output.find("DemoPatrol: Test moved CameraTarget", closed)) << run.output;
        EXPECT_EQ(0u, run.Count("ERROR: AddressSanitizer")) << run.output;
    }
}
