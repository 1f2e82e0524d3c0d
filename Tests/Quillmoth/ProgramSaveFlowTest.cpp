// Saving and continuing in the running program: a new game from the front end walks past the
// meadow's second checkpoint, whose save point writes the game to flash memory; the program started
// again on the same flash memory continues at that checkpoint.
#include "Tests/ProgramRun.h"
#include "Tests/TestScratch.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/stat.h>

#include <string>

namespace
{
long SizeOf(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? (long)info.st_size : -1;
}
} // namespace

TEST(ProgramSaveFlowTest, ANewGameSavedAtTheSecondCheckpointContinuesThereAfterARestart)
{
    std::string dir = TestScratch::MakeDir("saveflow-");
    std::string nand = dir + "/nand";
    mkdir(nand.c_str(), 0700);

    // "New Game" (A, repeated in case the menu comes up late; it takes the first), then forward.
    const char* pNewGame = "0 extension nunchuk\n"
                           "0.5 stick 0 1\n"
                           "3.0 tap a\n"
                           "4.0 tap a\n"
                           "5.0 tap a\n"
                           "6.0 tap a\n";
    ProgramRun first = RunOnFlash(nand, 420, pNewGame, dir);
    ASSERT_EQ(0, first.exitCode) << first.output;
    ExpectInOrder(first, {"QMGameEntity: front end UI_FrontEnd started", "QMGameEntity: new game in slot 0",
                          "QMGameEntity: level -Level- Chapter1 started at MeadowCheckpoint, chapter 1",
                          "QMSaveFlow: checkpoint MeadowCheckpoint2 reached in chapter 1",
                          "Creating Save File... QMSlot0.dat", "Save Data File Created Successfully!"});
    EXPECT_EQ(1u, first.Count("QMGameEntity: new game in slot 0")) << first.output;
    const std::string home = nand + "/title/00010000/514d4f54/data/";
    EXPECT_EQ(131072, SizeOf(home + "QMSlot0.dat"));
    EXPECT_EQ(16384, SizeOf(home + "QMShared.dat"));
    EXPECT_EQ(61600, SizeOf(home + "banner.bin"));

    // The same flash memory: the cursor rests on "Continue", and A takes it.
    const char* pContinue = "0 extension nunchuk\n"
                            "3.0 tap a\n"
                            "4.0 tap a\n"
                            "5.0 tap a\n"
                            "6.0 tap a\n";
    ProgramRun second = RunOnFlash(nand, 300, pContinue, dir);
    ASSERT_EQ(0, second.exitCode) << second.output;
    ExpectInOrder(second, {"Loading Shared Data File...", "QMGameEntity: front end UI_FrontEnd started",
                           "Loading Save File... QMSlot0.dat",
                           "QMGameEntity: Player1 placed at checkpoint MeadowCheckpoint2 (0.0, 0.0, 300.0)",
                           "QMGameEntity: level -Level- Chapter1 started at MeadowCheckpoint2, chapter 1"});
    EXPECT_FALSE(second.Has("QMGameEntity: new game in slot")) << second.output;
    EXPECT_FALSE(second.Has("Not Found!")) << second.output;
    TestScratch::RemoveTree(dir);
}

// A damaged save banner on the flash memory: the front end's check asks the player through the
// system-message popup, the pause holds the menu back, and the button the player presses reaches
// the save flow as its answer. A deletes the damaged data and writes fresh; B goes on without it.
TEST(ProgramSaveFlowTest, ThePopupsAnswerToADamagedBannerReachesTheSaveFlow)
{
    struct AnswerCase
    {
        const char* pButton;
        const char* pEvent;
        bool        writesAgain;
    };
    const AnswerCase kCases[] = {{"a", "*** TRC Event: NAND_07_Delete\n", true}, {"b", "*** TRC Event: NAND_07_Continue\n", false}};
    for (const AnswerCase& c : kCases)
    {
        SCOPED_TRACE(c.pButton);
        std::string dir = TestScratch::MakeDir("saveflow-trc-");
        std::string home = dir + "/nand";
        // The title's home folder, as the console names it.
        for (const char* pPart : {"", "/title", "/00010000", "/514d4f54", "/data"})
        {
            home += pPart;
            mkdir(home.c_str(), 0700);
        }
        FILE* pBanner = fopen((home + "/banner.bin").c_str(), "wb");
        ASSERT_NE(nullptr, pBanner);
        fputs("not a banner", pBanner);
        fclose(pBanner);

        ProgramRun run = RunOnFlash(dir + "/nand", 400, std::string("3.0 tap ") + c.pButton + "\n", dir);
        ASSERT_EQ(0, run.exitCode) << run.output;
        EXPECT_EQ(1u, run.Count("System message NAND_07\n")) << run.output;
        EXPECT_EQ(1u, run.Count(c.pEvent)) << run.output;
        EXPECT_EQ(0u, run.Count("TRC Popup Movie is not available")) << run.output;
        ExpectInOrder(run, {"Registered TRC Popup Movie: TRCPopup", "System message NAND_07", "Flash movie TRCPopup plays",
                            "Flash movie TRCPopup stops", c.pEvent});
        const size_t answered = run.output.find(c.pEvent);
        ASSERT_NE(std::string::npos, answered);
        const std::string after = run.output.substr(answered);
        if (c.writesAgain)
        {
            EXPECT_NE(std::string::npos, after.find("SaveManager::Delete - NANDDelete Result: NAND_RESULT_OK")) << after;
            EXPECT_NE(std::string::npos, after.find("Shared Save Data File Created Successfully!")) << after;
        }
        else
            EXPECT_EQ(std::string::npos, after.find("Creating Save File")) << after;
        EXPECT_EQ(61600, SizeOf(home + "/banner.bin"));
        TestScratch::RemoveTree(dir);
    }
}
