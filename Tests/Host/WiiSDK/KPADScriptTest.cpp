/*
 * Checks the scripts that play the remote: how their text is parsed and refused, and how their
 * lines reach KPADRead as time passes. The fixture replaces the system's clock with s_Now, so time
 * moves only when a test advances it and a line falls due at an exact moment. ReadAt moves that
 * clock to a given script time and takes one sample. Connection changes arrive through callbacks
 * that write into s_Notices. The last test works on real files in a scratch folder.
 */
#include "Host/HostOptions.h"
#include "Host/WiiSDK/KPADHost.h"
#include "Host/WiiSDK/KPADScript.h"
#include "Host/WiiSDK/OSHost.h"
#include "Host/WiiSDK/WPADHost.h"
#include "Tests/TestScratch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace
{
// Never set back between tests, so only differences count. Script times are therefore read from
// KPADHostGetScriptSeconds and not from this value.
OSTime s_Now = 1000;
OSTime Now() { return s_Now; }
void   AdvanceSeconds(double seconds) { s_Now += (OSTime)(seconds * OS_TIMER_CLOCK); }

// Both callbacks write to one list, so the order between them can be checked. A connection result
// on channel 0 is stored as it is and an extension result with 1000 added: 1002 is extension
// result 2, -1 a lost remote.
std::vector<long> s_Notices;
void              OnConnect(long chan, long result) { s_Notices.push_back(chan * 100 + result); }
void              OnExtension(long chan, long result) { s_Notices.push_back(1000 + chan * 100 + result); }

// Resets both host layers before and after each test, so that no script, queued sample or callback
// passes from one to the next, and gives the clock back at the end.
class KPADScriptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        OSHostSetTimeSource(Now);
        WPADHostReset();
        KPADHostReset();
        s_Notices.clear();
    }
    void TearDown() override
    {
        KPADHostReset();
        WPADHostReset();
        OSHostSetTimeSource(nullptr);
    }

    // Advances by the difference from the script's present time, so the times asked for within a
    // test must not go down. Asking for the same time again reads once more without time passing.
    KPADStatus ReadAt(double seconds)
    {
        AdvanceSeconds(seconds - KPADHostGetScriptSeconds());
        KPADStatus status[KPAD_MAX_READ_BUFS];
        EXPECT_EQ(1, KPADRead(WPAD_CHAN0, status, KPAD_MAX_READ_BUFS));
        return status[0];
    }
};
} // namespace

TEST_F(KPADScriptTest, RefusesBadLinesByNumber)
{
    struct Case { const char* pText; const char* pError; };
    // The error names the first bad line, and one bad line refuses the script whole: the good
    // first line of "jump" leaves no lines behind. 1e40 is beyond a float's range, "nan" would
    // slip through plain comparisons with the time before it, and -1.5 must not be rounded to the
    // valid -1.
    const Case kCases[] = {
        {"0 press a\n1 jump\n", "line 2: unknown command \"jump\""},
        {"0 press q\n", "line 1: unknown button \"q\""},
        {"2 press a\n1 release a\n", "line 2: time goes backwards \"1\""},
        {"x press a\n", "line 1: bad time \"x\""},
        {"nan press a\n", "line 1: bad time \"nan\""},
        {"0 stick 2 0\n", "line 1: stick needs X Y within -1..1"},
        {"0 accel 1 1\n", "line 1: accel needs X Y Z [SPEED] within -8..8"},
        {"0 accel 1 1 1e40\n", "line 1: accel needs X Y Z [SPEED] within -8..8"},
        {"0 error -5\n", "line 1: error needs 0, -1, -2, -3 or -4"},
        {"0 error -1.5\n", "line 1: error needs 0, -1, -2, -3 or -4"},
        {"0 extension wheel\n", "line 1: extension needs none, nunchuk or classic"},
        {"0 connect now\n", "line 1: unexpected argument \"now\""},
        {"0\n", "line 1: a time and a command are needed"},
    };
    for (const Case& c : kCases)
    {
        KPADScript  script;
        std::string error;
        EXPECT_EQ(0, script.Parse(c.pText, &error)) << c.pText;
        EXPECT_EQ(c.pError, error) << c.pText;
        EXPECT_EQ(0, script.GetNumLines()) << c.pText;
    }

    std::string longLine(300, 'a');
    KPADScript  script;
    std::string error;
    // The line has 308 characters. The length is reported and not the unknown button, so it is
    // checked before the words are.
    EXPECT_EQ(0, script.Parse(("0 press " + longLine).c_str(), &error));
    EXPECT_EQ("line 1: line longer than 255 characters", error);

    // Comments, empty lines and lines of blanks do not count, and a note after a command is
    // dropped. The same script object parses well after its failure.
    EXPECT_EQ(1, script.Parse("# only comments\n\n  \t\r\n0.5 press a # and a note\n", &error));
    EXPECT_EQ(1, script.GetNumLines());
    EXPECT_EQ(0, KPADHostLoadScript("/nonexistent/remote.script"));
}

TEST_F(KPADScriptTest, PressesHoldTapsLastOneRead)
{
    ASSERT_EQ(1, KPADHostSetScriptText("0.5 press a n_c\n"
                                       "1.0 release a\n"
                                       "1.0 tap 2\n"
                                       "2.0 stick 0.5 -1\n"
                                       "2.0 pointer -1 0.5\n"));
    KPADStatus status = ReadAt(0.0);
    EXPECT_EQ(0u, status.hold);

    status = ReadAt(0.5);
    EXPECT_EQ((uint32_t)(KPAD_BUTTON_A | KPAD_BUTTON_C), status.hold);
    EXPECT_EQ(status.hold, status.trig);

    status = ReadAt(0.6);
    EXPECT_EQ(0u, status.trig);

    status = ReadAt(1.0);
    // Two lines are due at 1.0 and both act in this read: A is released and 2 tapped, while C,
    // pressed at 0.5 and never released, stays held.
    EXPECT_EQ((uint32_t)(KPAD_BUTTON_2 | KPAD_BUTTON_C), status.hold);
    EXPECT_EQ((uint32_t)KPAD_BUTTON_2, status.trig);
    EXPECT_EQ((uint32_t)KPAD_BUTTON_A, status.release);

    status = ReadAt(1.0); // the tap lasted one read, however little time passed
    EXPECT_EQ((uint32_t)KPAD_BUTTON_2, status.release);

    status = ReadAt(2.5);
    EXPECT_EQ(0.5f, status.nunchuk.stick.x);
    EXPECT_EQ(-1.0f, status.nunchuk.stick.y);
    EXPECT_EQ(0, status.dpd_valid_fg); // no camera mode asked for yet
    // The pointer line has been in force since 2.0, but its position is reported as valid only
    // once the program has turned the camera on.
    WPADControlDpd(WPAD_CHAN0, 1, nullptr);
    status = ReadAt(2.6);
    EXPECT_EQ(2, status.dpd_valid_fg);
    EXPECT_EQ(-1.0f, status.pos.x);
}

// With fixed steps the script plays on the frames' game time: a slow frame, however long it took
// on the host's clock, brings no line due before its time in the game.
TEST_F(KPADScriptTest, WithFixedStepsTheScriptCountsTheFramesGameTime)
{
    // Ten seconds pass on the host's clock, yet the press at 0.5 waits for the second frame of
    // 0.25. Both steps are exact in binary, so their sum meets the line's time exactly.
    HostGetOptions()->fixedStep = 1;
    ASSERT_EQ(1, KPADHostSetScriptText("0.5 press a\n"));
    KPADStatus status[KPAD_MAX_READ_BUFS];
    AdvanceSeconds(10.0);
    HostAdvanceFrameClock(0.25);
    EXPECT_EQ(1, KPADRead(WPAD_CHAN0, status, KPAD_MAX_READ_BUFS));
    EXPECT_EQ(0u, status[0].hold);
    HostAdvanceFrameClock(0.25);
    EXPECT_EQ(1, KPADRead(WPAD_CHAN0, status, KPAD_MAX_READ_BUFS));
    EXPECT_EQ((uint32_t)KPAD_BUTTON_A, status[0].hold);
    // The options belong to the process, and the other tests count on the script following the
    // clock they advance.
    HostGetOptions()->fixedStep = 0;
}

// Taps that fall due in one slow frame reach the game one after another, each released before the
// next, so a menu sees HOME, then the move, then A; the same button tapped twice is pressed twice.
TEST_F(KPADScriptTest, TapsDueTogetherComeOneReadEachInTheirOrder)
{
    ASSERT_EQ(1, KPADHostSetScriptText("1.0 tap home\n"
                                       "2.0 tap dp_left\n"
                                       "3.0 tap a\n"
                                       "3.0 tap a\n"));
    // The first read at 3.5 makes all four taps due, and the later reads add no time. Each tap
    // takes one read down and one read up, so four taps fill eight reads; the ninth shows that
    // nothing follows.
    const uint32_t kExpected[] = {KPAD_BUTTON_HOME, 0, KPAD_BUTTON_LEFT, 0, KPAD_BUTTON_A, 0, KPAD_BUTTON_A, 0, 0};
    for (size_t i = 0; i < sizeof(kExpected) / sizeof(kExpected[0]); ++i)
    {
        KPADStatus status = ReadAt(3.5);
        EXPECT_EQ(kExpected[i], status.trig) << "read " << i;
        EXPECT_EQ(kExpected[i], status.hold) << "read " << i;
    }
    EXPECT_EQ(0, KPADHostHasLiveInput()) << "the script has nothing left to press";
}

TEST_F(KPADScriptTest, ConnectionLinesNotifyTheProgram)
{
    WPADSetConnectCallback(WPAD_CHAN0, OnConnect);
    WPADSetExtensionCallback(WPAD_CHAN0, OnExtension);
    ASSERT_EQ(std::vector<long>{0}, s_Notices); // present from the start
    ASSERT_EQ(1, KPADHostSetScriptText("1 extension classic\n2 disconnect\n3 connect\n4 error -3\n"));

    AdvanceSeconds(1.0);
    // Runs the due lines without a read, so the notices come from the script itself. The first run
    // plugs in the extension, the second takes the remote away.
    KPADHostRunScript();
    AdvanceSeconds(1.0);
    KPADHostRunScript();
    EXPECT_FALSE(WPADHostIsPresent(WPAD_CHAN0));
    KPADStatus status;
    // A missing remote still yields one sample, with the error in it. The script counts as live
    // input here because two of its lines are still to come.
    ASSERT_EQ(1, KPADRead(WPAD_CHAN0, &status, 1));
    EXPECT_EQ(WPAD_ERR_NO_CONTROLLER, status.err);
    EXPECT_EQ(1, KPADHostHasLiveInput());

    status = ReadAt(4.0);
    EXPECT_EQ(WPAD_ERR_TRANSFER, status.err);
    EXPECT_EQ((std::vector<long>{0, 1002, -1, 0}), s_Notices);
    EXPECT_EQ(0, KPADHostHasLiveInput()); // headless, and the script is over

    unsigned long type = 0;
    // The scripted error shows in the samples but not in the probe. The type is the bare remote:
    // the classic extension plugged in at 1.0 did not come back with the reconnection.
    EXPECT_EQ(WPAD_ERR_NONE, WPADProbe(WPAD_CHAN0, &type));
    EXPECT_EQ((unsigned long)WPAD_DEV_CORE, type);
}

TEST_F(KPADScriptTest, QueuedReadsComeFirstAndAreCutToTheBuffer)
{
    KPADStatus samples[3] = {};
    samples[0].hold = KPAD_BUTTON_B;
    KPADHostQueueRead(WPAD_CHAN0, samples, 3);
    KPADStatus out[2];
    // Three samples are queued for a buffer of two, so the read must stop at the buffer's end.
    EXPECT_EQ(2, KPADRead(WPAD_CHAN0, out, 2));
    EXPECT_EQ((uint32_t)KPAD_BUTTON_B, out[0].hold);
    EXPECT_EQ(1, KPADRead(WPAD_CHAN0, out, 2)); // back to the live remote
    // Channel 7 is outside the four the system has, and the read gives no samples.
    EXPECT_EQ(0, KPADRead(7, out, 2));
}

TEST_F(KPADScriptTest, OneLineMayPressEveryButton)
{
    // With the time and the command the line has 173 characters, inside the limit of 255, so a
    // script can hold every button in one line.
    const char* pAll = "a b 1 2 plus minus home dp_up dp_down dp_left dp_right n_c n_z cl_a cl_b cl_x cl_y cl_l cl_r "
                       "cl_plus cl_minus cl_home cl_dp_up cl_dp_down cl_dp_left cl_dp_right";
    KPADScript  script;
    std::string error;
    ASSERT_EQ(1, script.Parse((std::string("999999 press ") + pAll + "\n").c_str(), &error)) << error;
    // Asks for a moment just after the line's time of 999999, so that the line is due.
    const KPADScriptLine* pLine = script.NextDue(1.0e6f);
    ASSERT_NE(nullptr, pLine);
    uint32_t buttons = 0, classic = 0;
    for (const char* pName : {"a", "b", "1", "2", "plus", "minus", "home", "dp_up", "dp_down", "dp_left",
                              "dp_right", "n_c", "n_z"})
        KPADScript::ButtonFromName(pName, &buttons, &classic);
    EXPECT_EQ(buttons, pLine->buttons);
    EXPECT_NE(0u, pLine->classicButtons);
}

// A script is checked before it is read: nothing that blocks, nothing that fills the heaps, and
// nothing that the line reader would silently cut short.
TEST_F(KPADScriptTest, ScriptFilesThatCannotBeReplayedAreRefusedBeforeReading)
{
    std::string dir = TestScratch::MakeDir("script-");
    std::string fifo = dir + "/fifo";
    // Opening a pipe for reading waits until someone opens it for writing, and nobody does here,
    // so the file's kind has to be found out before a blocking open.
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    std::string huge = dir + "/huge";
    int fd = open(huge.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // One byte more than 4 MiB, the smallest size that must be refused.
    ASSERT_EQ(0, ftruncate(fd, (4 << 20) + 1));   // sparse: nothing is written
    close(fd);
    std::string nul = dir + "/nul";
    FILE* pFile = fopen(nul.c_str(), "wb");
    // Written by length, since fputs would stop at the NUL. The 23 bytes are the 10 of the first
    // line and 13 of the second, NUL included; read as a C string, the second line would end at "1
    // rel".
    fwrite("0 press a\n1 rel\0ease a\n", 1, 23, pFile);
    fclose(pFile);
    std::string good = dir + "/good";
    pFile = fopen(good.c_str(), "wb");
    fputs("0 press a\n", pFile);
    fclose(pFile);

    struct Case { std::string path; const char* pError; };
    const Case cases[] = {
        {dir, "is a folder, not a script"},
        {fifo, "is not a plain file (a pipe or a device cannot be replayed)"},
        {huge, "script is larger than 4 MiB"},
        {nul, "line 2: a NUL byte"},
        {dir + "/missing", "cannot open: No such file or directory"},
    };
    for (const Case& c : cases)
    {
        // The text starts with a marker to show that a refused file leaves the caller's string as
        // it was.
        std::string text = "untouched", error;
        EXPECT_EQ(0, KPADScript::ReadFile(c.path.c_str(), &text, &error)) << c.path;
        EXPECT_EQ(c.pError, error) << c.path;
        EXPECT_EQ("untouched", text);
    }
    std::string text, error;
    EXPECT_EQ(1, KPADScript::ReadFile(good.c_str(), &text, &error)) << error;
    EXPECT_EQ("0 press a\n", text);
    TestScratch::RemoveTree(dir);
}
