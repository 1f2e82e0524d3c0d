// The game's flow in the running program: what boot shows first, the startup screens and the front
// end, and "New Game" loading the first chapter's level with its packages and sectors and placing the
// player at the chapter's first checkpoint.
#include "Tests/ProgramRun.h"

#include <gtest/gtest.h>

#include <string>

// The boot decision, by the first scene's name: the settings file's level starts that level at once
// with saving off; "UI_Startup" shows the startup screens (the wrist-strap reminder) and then the
// front end; another "UI" name goes straight to that front end.
TEST(ProgramGameFlowTest, BootShowsTheSceneItsNameCallsFor)
{
    struct BootCase
    {
        const char* pStartup; // null: the settings file's
        bool        startupScreens;
        bool        frontEnd;
        bool        level;
    };
    const BootCase kCases[] = {{nullptr, false, false, true}, {"UI_Startup", true, true, false},
                               {"UI_FrontEnd", false, true, false}};
    for (const BootCase& c : kCases)
    {
        std::vector<std::string> extra;
        if (c.pStartup != nullptr)
            extra = {"--startup", c.pStartup};
        ProgramRun run = RunDemo(c.startupScreens ? 240 : 120, std::string(), extra);
        const std::string which = c.pStartup != nullptr ? c.pStartup : "(settings)";
        EXPECT_EQ(0, run.exitCode) << which << "\n" << run.output;
        EXPECT_EQ(c.startupScreens, run.Has("QMGameEntity: startup UI UI_Startup started")) << which;
        EXPECT_EQ(c.startupScreens, run.Has("Reset Code: 0 (Normal Boot)")) << which;
        EXPECT_EQ(c.frontEnd, run.Has("QMGameEntity: front end UI_FrontEnd started")) << which << "\n" << run.output;
        EXPECT_EQ(c.level, run.Has("QMGameEntity: level -Level- Chapter1 started at PlayerStartCheckpoint, chapter 0"))
            << which;
        EXPECT_EQ(std::string::npos, run.output.find("RegistryHandle does not exist")) << which << "\n" << run.output;
        if (c.startupScreens)
            ExpectInOrder(run, {"QMGameEntity: wrist-strap reminder shown", "QMGameEntity: wrist-strap reminder gone",
                                "QMGameEntity: loading icon Legal_LoadingIcon", "QMGameEntity: front end UI_FrontEnd started"});
        if (c.frontEnd)
            ExpectInOrder(run, {"FrontEndVideos: ready", "Flash movie FrontEndMenu plays",
                                "FrontEndVideos: playing the front end's loop"});
    }
}

// From boot through the strap screen to the front end, where A chooses "New Game": the first
// chapter's database loads its packages and both start sectors, and the player stands at the
// chapter's first checkpoint when the level starts. Taps are repeated, since the menu may come up
// later on a loaded machine; the menu takes the first.
TEST(ProgramGameFlowTest, NewGameFromTheFrontEndStartsTheFirstChapterAtItsFirstCheckpoint)
{
    const char* pScript = "6.0 tap a\n"
                          "8.0 tap a\n"
                          "10.0 tap a\n"
                          "12.0 tap a\n"
                          "14.0 tap a\n";
    ProgramRun run = RunDemo(480, pScript, {"--startup", "UI_Startup"});
    EXPECT_EQ(0, run.exitCode) << run.output;
    ExpectInOrder(run, {"QMGameEntity: startup UI UI_Startup started", "QMGameEntity: front end UI_FrontEnd started",
                        "QMGameEntity: new game in slot 0", "Level:\t-Level- Chapter1",
                        "Chapter:\t1", "---------- Shared Loaded", "Sector (Meadow)", "- Loaded", "Sector (Burrow)",
                        "- Loaded", "QMGameEntity: Player1 placed at checkpoint MeadowCheckpoint (0.0, 0.0, -200.0)",
                        "QMGameEntity: level -Level- Chapter1 started at MeadowCheckpoint, chapter 1",
                        "Hero at 0 0 -200"});
    EXPECT_EQ(1u, run.Count("QMGameEntity: new game in slot 0")) << run.output;
    EXPECT_EQ(std::string::npos, run.output.find("is already initialized")) << run.output;
    EXPECT_EQ(1u, run.Count("QMGameEntity: level -Level- Chapter1 started")) << run.output;
}
