// The program as a player starts it: options, the power button after a number of frames, and the
// screenshot at the end.
#include "Tests/ProgramRun.h"
#include "Tests/TestScratch.h"
#include "Tests/Host/WiiSDK/GXPictureTest.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
// The reference pictures' comparison, outside a rendering test.
struct PictureCheck : GXPictureTest
{
    using GXPictureTest::ExpectPictureOf;
};
} // namespace

TEST(ProgramTest, ABadOptionStopsTheProgramWithCodeTwo)
{
    ProgramRun run = RunProgram({"--frames", "18446744073709551616"});
    EXPECT_EQ(2, run.exitCode);
    EXPECT_NE(std::string::npos, run.output.find("--frames \"18446744073709551616\": not a number of frames")) << run.output;
    EXPECT_EQ(std::string::npos, run.output.find("Ran ")) << run.output;
}

TEST(ProgramTest, ZeroFramesRunsNoFrame)
{
    std::string nand = TestScratch::MakeDir("program-nand-");
    ProgramRun run = RunProgram({"--disc", ProgramDisc(), "--nand", nand, "--headless", "--frames", "0"});
    EXPECT_EQ(0, run.exitCode) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("Ran 0 frames")) << run.output;
    TestScratch::RemoveTree(nand);
}

// A screenshot that cannot be written says why, keeps the old file and fails the run.
TEST(ProgramTest, AFailedScreenshotKeepsTheOldFileAndFailsTheRun)
{
    std::string dir = TestScratch::MakeDir("program-");
    std::string nand = dir + "/nand";
    ASSERT_EQ(0, mkdir(nand.c_str(), 0700));
    std::string shot = dir + "/shot.png";
    FILE* pFile = fopen(shot.c_str(), "wb");
    ASSERT_NE(nullptr, pFile);
    fputs("the old picture", pFile);
    fclose(pFile);

    ProgramRun run = RunProgram({"--disc", ProgramDisc(), "--nand", nand, "--headless", "--frames", "1", "--screenshot", shot}, 1024);
    EXPECT_EQ(1, run.exitCode) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("png: cannot write " + shot + ": ")) << run.output;
    EXPECT_EQ("the old picture", ReadText(shot));
    TestScratch::RemoveTree(dir);
}

// The power button reaches the engine through the console's callback: the input manager blacks the
// screen and returns to the system menu, and the program shuts down in order after the frames asked.
TEST(ProgramTest, ThePowerButtonEndsTheRunThroughItsCallback)
{
    std::string dir = TestScratch::MakeDir("program-power-");
    std::string nand = dir + "/nand";
    ASSERT_EQ(0, mkdir(nand.c_str(), 0700));
    std::string shot = dir + "/shot.png";
    // Enough frames for the level to come up after boot: its first frames are drawn while it loads.
    ProgramRun run = RunProgram({"--disc", ProgramDisc(), "--nand", nand, "--headless", "--fixed-step", "--frames", "60",
                                 "--screenshot", shot});
    EXPECT_EQ(0, run.exitCode) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("*** Calling OSReturnToMenu() ***\nRelease mode calls OSShutdownSystem()")) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("Ran 60 frames")) << run.output;
    // The screenshot is the last picture before the screen went black.
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    ASSERT_TRUE(PngRead(shot.c_str(), &rgba, &width, &height));
    int lit = 0;
    for (size_t i = 0; i < rgba.size(); i += 4)
        lit += rgba[i] + rgba[i + 1] + rgba[i + 2] > 0;
    EXPECT_GT(lit, width * height / 2);
    TestScratch::RemoveTree(dir);
}

// A script presses HOME during play, moves to the system menu entry and chooses it: the run ends
// there, long before its frames, with the menu as the last picture.
TEST(ProgramTest, TheHomeMenuChosenFromAScriptReturnsToTheSystemMenu)
{
    std::string dir = TestScratch::MakeDir("program-home-");
    std::string nand = dir + "/nand";
    ASSERT_EQ(0, mkdir(nand.c_str(), 0700));
    std::string script = dir + "/home.txt";
    FILE* pFile = fopen(script.c_str(), "w");
    ASSERT_NE(nullptr, pFile);
    // After the wrist-strap reminder has gone. In fixed steps of game time, on which the script
    // counts: in wall-clock seconds a loaded machine was still starting when HOME came.
    fputs("8.0 tap home\n11.0 tap dp_left\n12.0 tap a\n", pFile);
    fclose(pFile);
    std::string shot = dir + "/shot.png";
    ProgramRun run = RunProgram({"--disc", ProgramDisc(), "--nand", nand, "--headless", "--fixed-step", "--frames", "3000",
                                 "--input", script, "--screenshot", shot});
    EXPECT_EQ(0, run.exitCode) << run.output;
    EXPECT_EQ(std::string::npos, run.output.find("*** Calling OSReturnToMenu()")) << run.output;
    unsigned frames = 0;
    size_t at = run.output.find("Ran ");
    ASSERT_NE(std::string::npos, at) << run.output;
    frames = (unsigned)strtoul(run.output.c_str() + at + 4, nullptr, 10);
    EXPECT_LT(frames, 3000u);
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    ASSERT_TRUE(PngRead(shot.c_str(), &rgba, &width, &height));
    PictureCheck::ExpectPictureOf("HBMProgramMenu", rgba, width, height, 2);
    TestScratch::RemoveTree(dir);
}

// A script that opens the HOME menu and never closes it: the menu's frames count towards "--frames",
// and at the limit the power button closes the menu and ends the run.
TEST(ProgramTest, TheFrameLimitEndsARunWhoseHomeMenuStaysOpen)
{
    std::string dir = TestScratch::MakeDir("program-home-open-");
    std::string nand = dir + "/nand";
    ASSERT_EQ(0, mkdir(nand.c_str(), 0700));
    std::string script = dir + "/home.txt";
    FILE* pFile = fopen(script.c_str(), "w");
    ASSERT_NE(nullptr, pFile);
    // After the wrist-strap reminder, which keeps the menu shut.
    fputs("8.0 tap home\n", pFile);
    fclose(pFile);
    ProgramRun run = RunProgram({"--disc", ProgramDisc(), "--nand", nand, "--headless", "--fixed-step", "--frames", "600", "--input", script});
    EXPECT_EQ(0, run.exitCode) << run.output;
    EXPECT_TRUE(run.Has("quillmoth: 600 frames shown, the HOME menu open: the power button closes it")) << run.output;
    size_t at = run.output.find("Ran ");
    ASSERT_NE(std::string::npos, at) << run.output;
    EXPECT_LT(strtoul(run.output.c_str() + at + 4, nullptr, 10), 600ul) << "the game stood still under the menu";
    TestScratch::RemoveTree(dir);
}

// The demo level streams its second sector in and out on its time line while the program runs, and
// its state machine rests, then patrols: each of the game root's pulses reaches the patrol's script,
// which moves the marker one step, until three steps send the machine back to rest.
TEST(ProgramTest, TheDemoLevelStreamsItsSecondSectorAndItsMachinePatrols)
{
    std::string nand = TestScratch::MakeDir("program-nand-");
    ProgramRun run = RunProgram({"--disc", ProgramDisc(), "--nand", nand, "--headless", "--frames", "240", "--assert", "continue"});
    EXPECT_EQ(0, run.exitCode) << run.output;
    const char* const kLines[] = {"Sector (Meadow)", "- Loaded", "Sector (Burrow)", "- Loading", "Sector (Burrow)",
                                  "- Loaded", "Sector (Burrow)", "- Unloaded"};
    size_t at = 0;
    for (const char* pText : kLines)
    {
        at = run.output.find(pText, at);
        ASSERT_NE(std::string::npos, at) << pText << "\n" << run.output;
    }

    const std::string kMoved = "DemoPatrol: Test moved CameraTarget to x = ";
    at = run.output.find("DemoWait: resting");
    ASSERT_NE(std::string::npos, at) << run.output;
    at = run.output.find("DemoPatrol: patrolling", at);
    ASSERT_NE(std::string::npos, at) << run.output;
    double previous = 0.0;
    for (int step = 0; step < 3; ++step)
    {
        at = run.output.find(kMoved, at);
        ASSERT_NE(std::string::npos, at) << "step " << step << "\n" << run.output;
        at += kMoved.size();
        const double x = atof(run.output.c_str() + at);
        if (step > 0)
            EXPECT_EQ(previous + 25.0, x) << "step " << step;
        previous = x;
    }
    const size_t rest = run.output.find("DemoWait: resting", at);
    ASSERT_NE(std::string::npos, rest) << run.output;
    EXPECT_EQ(std::string::npos, run.output.substr(at, rest - at).find(kMoved)) << "three steps, then rest";
    // Nothing the level loads or plays raises an assert (the sparring partner once had no tuning
    // for the difficulty the game starts in).
    EXPECT_EQ(0u, run.Count("\nAssert\n")) << run.output;
    TestScratch::RemoveTree(nand);
}

// After boot the wrist-strap reminder covers the first seconds, once: an early picture is the
// reminder's dark screen with its light text, and after its seconds the level shows and the
// reminder does not come back.
TEST(ProgramTest, TheWristStrapReminderShowsOnceAtStartUp)
{
    std::string dir = TestScratch::MakeDir("program-strap-");
    std::string nand = dir + "/nand";
    ASSERT_EQ(0, mkdir(nand.c_str(), 0700));
    const struct
    {
        const char* pFrames;
        bool        strapShown;
    } cases[] = {{"10", true}, {"150", false}};
    for (const auto& c : cases)
    {
        std::string shot = dir + "/shot" + c.pFrames + ".png";
        ProgramRun run = RunProgram({"--disc", ProgramDisc(), "--nand", nand, "--headless", "--frames", c.pFrames,
                                     "--assert", "continue", "--screenshot", shot});
        EXPECT_EQ(0, run.exitCode) << run.output;
        const std::string line = "QMGameEntity: wrist-strap reminder shown";
        size_t shown = run.output.find(line);
        ASSERT_NE(std::string::npos, shown) << run.output;
        EXPECT_EQ(std::string::npos, run.output.find(line, shown + line.size())) << run.output;
        std::vector<uint8_t> rgba;
        int width = 0, height = 0;
        ASSERT_TRUE(PngRead(shot.c_str(), &rgba, &width, &height));
        // The reminder's backdrop is one dark blue (within the display copy's colour rounding); its
        // text is light.
        int backdrop = 0, light = 0;
        for (size_t i = 0; i < rgba.size(); i += 4)
        {
            backdrop += abs(rgba[i] - 16) <= 4 && abs(rgba[i + 1] - 22) <= 4 && abs(rgba[i + 2] - 38) <= 4;
            light += rgba[i] > 200 && rgba[i + 1] > 150 && rgba[i + 2] > 100;
        }
        if (c.strapShown)
        {
            EXPECT_GT(backdrop, width * height * 9 / 10) << c.pFrames;
            EXPECT_GT(light, 500) << c.pFrames;
        }
        else
        {
            EXPECT_LT(backdrop, width * height / 100) << c.pFrames;
            EXPECT_NE(std::string::npos, run.output.find("QMGameEntity: wrist-strap reminder gone after", shown))
                << run.output;
        }
    }
    TestScratch::RemoveTree(dir);
}
