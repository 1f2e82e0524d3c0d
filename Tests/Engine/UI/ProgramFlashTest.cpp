// The demo's Flash UI in the running program: plus opens the pause menu over the level, the d-pad
// moves through its entries and A chooses one, and the game hears what the menu asked for.
#include "Tests/ProgramRun.h"
#include "Tests/TestScratch.h"
#include "Tests/Host/WiiSDK/GXPictureTest.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string>
#include <vector>

TEST(ProgramFlashTest, PlusOpensThePauseMenuAndItsEntriesReachTheGame)
{
    // Taps are one read of the remote each, so a slow frame cannot lose them; late enough that the
    // wrist-strap reminder is gone. HOME and "Wii Menu" end the run once the menu is closed.
    const char* pScript = "8.0 tap plus\n"
                          "10.0 tap dp_down\n"
                          "11.0 tap a\n"
                          "12.0 tap dp_up\n"
                          "13.0 tap a\n"
                          "15.0 tap home\n"
                          "18.0 tap dp_left\n"
                          "19.0 tap a\n";
    ProgramRun run = RunDemo(3000, pScript);
    EXPECT_EQ(0, run.exitCode) << run.output;
    EXPECT_GT(run.FramesRun(), 0);
    EXPECT_LT(run.FramesRun(), 3000) << "the run should end through the HOME menu";
    EXPECT_EQ(1u, run.Count("TRC Movie found: TRCPopup"));
    EXPECT_EQ(1u, run.Count("Flash movie HUD plays"));
    // Stopped once at start-up, opened by plus, chosen "Resume" closes it again.
    EXPECT_EQ(1u, run.Count("Flash movie PauseMenu plays")) << run.output;
    EXPECT_EQ(2u, run.Count("Flash movie PauseMenu stops")) << run.output;
    // The second entry, reached with the d-pad, sends its event to the game.
    EXPECT_EQ(1u, run.Count("UI event CheckCollections from PauseMenu")) << run.output;
    // The order: open, ask, close.
    size_t opened = run.output.find("Flash movie PauseMenu plays");
    size_t asked = run.output.find("UI event CheckCollections from PauseMenu");
    size_t closed = run.output.rfind("Flash movie PauseMenu stops");
    EXPECT_LT(opened, asked);
    EXPECT_LT(asked, closed);
    EXPECT_EQ(std::string::npos, run.output.find("SWF action refused")) << run.output;
    EXPECT_EQ(std::string::npos, run.output.find("No UIFlashEntity found")) << run.output;
}

// The remote drops out during play: the game layer raises the system-message popup with the
// console's message for it, and the popup is on the last picture, over the shaded screen. A level
// booted straight from the settings shows no system popups, so the game starts from its front end.
TEST(ProgramFlashTest, ALostRemoteRaisesTheSystemMessagePopupOnScreen)
{
    std::string dir = TestScratch::MakeDir("program-trc-");
    std::string shot = dir + "/shot.png";
    ProgramRun  run = RunDemo(600, "2.0 tap a\n4.0 tap a\n6.0 tap a\n8.0 tap a\n10.0 tap a\n17.0 disconnect\n",
                              {"--startup", "UI_FrontEnd", "--screenshot", shot});
    ASSERT_EQ(0, run.exitCode) << run.output;
    EXPECT_EQ(1u, run.Count("System message CONT_10\n")) << run.output;
    const size_t raised = run.output.find("System message CONT_10");
    const size_t plays = run.output.find("Flash movie TRCPopup plays");
    ASSERT_NE(std::string::npos, plays) << run.output;
    EXPECT_LT(raised, plays);
    std::vector<uint8_t> rgba;
    int                  width = 0, height = 0;
    ASSERT_TRUE(PngRead(shot.c_str(), &rgba, &width, &height));
    auto pixel = [&](int x, int y) { return &rgba[((size_t)y * width + x) * 4]; };
    // The popup's box (stage 120..520 by 180..300, the stage fitted to the screen's height) is red.
    const int kInBox[][2] = {{140, 180}, {500, 270}};
    for (const auto& at : kInBox)
    {
        const uint8_t* p = pixel(at[0], at[1]);
        EXPECT_GT(p[0], 100) << at[0] << "," << at[1];
        EXPECT_LT(p[1], 60) << at[0] << "," << at[1];
        EXPECT_LT(p[2], 60) << at[0] << "," << at[1];
    }
    // Outside it the shade darkens whatever is below.
    const uint8_t* pShade = pixel(60, 60);
    EXPECT_LT(pShade[0] + pShade[1] + pShade[2], 120);
    TestScratch::RemoveTree(dir);
}
