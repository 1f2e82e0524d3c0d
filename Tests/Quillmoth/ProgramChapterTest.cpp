// Chapters in the running program: a game saved at the meadow's second checkpoint has its chapter
// reset from the front end, so that "Continue" starts it again at the chapter's first checkpoint, and
// the pause menu's "Next Chapter" ends the chapter and loads the next one at its start.
#include "Tests/ProgramRun.h"
#include "Tests/TestScratch.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/stat.h>

#include <string>

TEST(ProgramChapterTest, AResetChapterContinuesAtItsStartAndNextChapterLoadsTheNextOne)
{
    std::string dir = TestScratch::MakeDir("chapters-");
    std::string nand = dir + "/nand";
    mkdir(nand.c_str(), 0700);

    // "New Game", then forward past the second checkpoint, whose save point writes the slot file.
    const char* pNewGame = "0 extension nunchuk\n"
                           "0.5 stick 0 1\n"
                           "3.0 tap a\n"
                           "4.0 tap a\n"
                           "5.0 tap a\n"
                           "6.0 tap a\n";
    ProgramRun first = RunOnFlash(nand, 420, pNewGame, dir);
    ASSERT_EQ(0, first.exitCode) << first.output;
    ExpectInOrder(first, {"QMGameEntity: new game in slot 0", "QMSaveFlow: checkpoint MeadowCheckpoint2 reached in chapter 1",
                                      "Save Data File Created Successfully!"});

    // Down to the last entry ("Reset Chapter"; repeated taps stay there, however late the menu
    // comes up) and A; then up to the top and down once to "Continue", and A. In the level, plus
    // opens the pause menu, down to its last entry ("Next Chapter") and A.
    const char* pResetAndNext = "0 extension nunchuk\n"
                                "3.0 tap dp_down\n"
                                "4.0 tap dp_down\n"
                                "5.0 tap dp_down\n"
                                "6.0 tap dp_down\n"
                                "7.0 tap dp_down\n"
                                "8.0 tap a\n"
                                "9.0 tap dp_up\n"
                                "9.5 tap dp_up\n"
                                "10.0 tap dp_up\n"
                                "10.5 tap dp_down\n"
                                "11.0 tap a\n"
                                "20.0 tap plus\n"
                                "21.0 tap dp_down\n"
                                "21.5 tap dp_down\n"
                                "22.0 tap dp_down\n"
                                "22.5 tap dp_down\n"
                                "23.0 tap a\n";
    ProgramRun second = RunOnFlash(nand, 1080, pResetAndNext, dir);
    ASSERT_EQ(0, second.exitCode) << second.output;
    ExpectInOrder(second, {"QMGameEntity: front end UI_FrontEnd started", "Loading Save File... QMSlot0.dat",
                                       "Resetting Progress for Chapter 1...",
                                       "Reloading save Template: \"SaveData_Chapter1.registry\"",
                                       "Progress for Chapter 1 was been reset.",
                                       "QMGameEntity: Player1 placed at checkpoint MeadowCheckpoint (",
                                       "QMGameEntity: level -Level- Chapter1 started at MeadowCheckpoint, chapter 1",
                                       "Flash movie PauseMenu plays", "QMSaveFlow: chapter 1 completed",
                                       "Level:\t-Level- Chapter2", "Chapter:\t2",
                                       "QMGameEntity: level -Level- Chapter2 started at MeadowCheckpoint, chapter 2"});
    EXPECT_EQ(1u, second.Count("QMSaveFlow: chapter 1 completed")) << second.output;
    EXPECT_FALSE(second.Has("started at MeadowCheckpoint2")) << second.output;
    EXPECT_FALSE(second.Has("Must be in Front End")) << second.output;
    TestScratch::RemoveTree(dir);
}
