/*
 * Raises assert records on a window owned by each test and checks the decision, the text laid into
 * the lines, the console output and the reports a capture hook receives. A record is taken from
 * the window's pool, filled, shown, read for its action and given back. The answer comes from a
 * capture hook, the host's assert policy or remote reads queued in advance. Exit and sleep are
 * hooked, so a halt is recorded instead of ending the program. Hooks, policy, optimized flag and
 * draw function are shared by the whole process, so every test must leave them as it found them.
 */
#include "Engine/Framework/DebugMessageWindow.h"

#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Support/UnexpectedAssert.h"
#include "Tests/Engine/Core/FunctionThread.h"
#include "Tests/Engine/UI/IconTestSupport.h"
#include "Engine/Core/Core.h"
#include "Engine/Input/InputManager.h"
#include "Engine/Core/Thread.h"
#include "Engine/Memory/Heap.h"
#include "Engine/Memory/MemoryManager.h"
#include "Host/WiiSDK/KPADHost.h"
#include "Host/WiiSDK/WPADHost.h"
#include "Host/HostOptions.h"
#include "Host/WiiSDK/OSHost.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string.h>
#include <string>
#include <vector>

namespace
{
// Filled by the exit hook. The count tells a halt from no halt, and the code and message are those
// of the latest one.
struct ExitRecord
{
    int         count;
    int         code;
    std::string message;
};
ExitRecord s_Exit;

// Returns instead of ending the process, so the code that asked for the exit runs on and the test
// can look at what it did next. A null message is kept as an empty string.
void RecordExit(int code, const char* pMessage)
{
    ++s_Exit.count;
    s_Exit.code = code;
    s_Exit.message = pMessage != nullptr ? pMessage : "";
}

// Installed as the sleep hook, so a wait that goes through it costs the tests no time.
void NoSleep(OSTime) {}


// A window of the test's own, so no state leaks into the program's window.
class DebugMessageWindowTest : public testing::Test
{
protected:
    void SetUp() override
    {
        s_Exit = {0, 0, ""};
        // These tests show records to the window itself: no test hook answers in its place.
        SetAssertCaptureHook(nullptr);
        OSHostSetExitHook(RecordExit);
        OSHostSetSleepHook(NoSleep);
        // Both settings outlive the test, so they are saved before any test body changes them and
        // put back in TearDown.
        m_SavedPolicy = HostGetOptions()->assertPolicy;
        m_SavedOptimized = DebugMessageWindow::IsOptimizedBehavior();
        // The font database comes first, so it is there when a test calls Create on the window.
        // TearDown releases the two in the opposite order.
        m_Fonts.reset(new IconTesting::FontDatabase("DebugFont"));
        m_pWindow.reset(new DebugMessageWindow());
    }
    void TearDown() override
    {
        EndAssertCapture();
        OSHostSetExitHook(nullptr);
        OSHostSetSleepHook(nullptr);
        HostGetOptions()->assertPolicy = m_SavedPolicy;
        DebugMessageWindow::SetOptimizedBehavior(m_SavedOptimized);
        DebugMessageWindow::SetDrawFunction(nullptr);
        m_pWindow.reset();
        m_Fonts.reset();
    }

    // The caller owns the returned record until it calls FreeDebugMessage. A free record must be
    // left in the pool, since the pointer is used at once.
    DebugMessage* Raise(int line, const char* pFile, const char* pMessage)
    {
        DebugMessage* pRecord = m_pWindow->GetFreeDebugMessage();
        pRecord->SetFileInfo(DefaultDebugInputCallback, line, "Raise", pFile, "false", "Assert");
        // Passing the text through "%s" keeps a percent sign in it from being read as a format.
        pRecord->SetMessage("%s", pMessage);
        return pRecord;
    }

    // Shows the record and frees it, returning the decision.
    AssertAction ShowAndFree(int line, const char* pFile, const char* pMessage)
    {
        DebugMessage* pRecord = Raise(line, pFile, pMessage);
        m_pWindow->Show(pRecord);
        // Read before the record is freed: from then on the pool may hand the same record out
        // again.
        AssertAction action = pRecord->GetAction();
        m_pWindow->FreeDebugMessage(pRecord);
        return action;
    }

    std::unique_ptr<IconTesting::FontDatabase> m_Fonts;   // the window's font, as the disc has it
    std::unique_ptr<DebugMessageWindow> m_pWindow;
    HostAssertPolicy m_SavedPolicy;
    int m_SavedOptimized;
};
} // namespace

TEST_F(DebugMessageWindowTest, ShowsTheFirstFifteenLinesAndTheFileInformation)
{
    AssertCapture capture(AssertAction_Continue);
    DebugMessageWindow::SetOptimizedBehavior(0);
    std::string text;
    // The last line gets no newline, so the text has exactly 20 lines and no empty one after them.
    for (int i = 1; i <= 20; ++i)
        text += "line " + std::to_string(i) + (i < 20 ? "\n" : "");

    EXPECT_EQ(AssertAction_Continue, ShowAndFree(77, "Heap.cpp", text.c_str()));

    for (int i = 0; i < DebugMessageWindow::NUM_MESSAGE_LINES; ++i)
        EXPECT_EQ("line " + std::to_string(i + 1), m_pWindow->GetMessageText(i));
    EXPECT_STREQ("Assert", m_pWindow->GetTitleText());
    EXPECT_STREQ("File: Heap.cpp", m_pWindow->GetFileInfoText(0));
    EXPECT_STREQ("Line: 77", m_pWindow->GetFileInfoText(1));
    EXPECT_STREQ("Func: Raise", m_pWindow->GetFileInfoText(2));
    EXPECT_STREQ("Cond: false", m_pWindow->GetFileInfoText(3));
    EXPECT_STREQ("(A) Continue (1) Break (2) Skip", m_pWindow->GetFileInfoText(4));

    ASSERT_EQ(1u, capture.GetCount());
    // The cut to fifteen lines concerns the window alone: the report carries all twenty.
    EXPECT_EQ(text, capture.GetReports()[0].message);
    EXPECT_EQ("Assert", capture.GetReports()[0].title);

    // A shorter record empties the lines of the previous one.
    ShowAndFree(78, "Heap.cpp", "one line");
    EXPECT_STREQ("one line", m_pWindow->GetMessageText(0));
    EXPECT_STREQ("", m_pWindow->GetMessageText(1));
}

// What a test's hook keeps of the reports it sees lasts past the assert: none of it is made in
// "Debug", where the window shows the record, or each kept report would stay in that heap's middle.
std::vector<std::string> s_KeptReports;
AssertAction KeepReport(const AssertReport& report)
{
    // Longer than the heaps' pooled sizes: a block of the free list, which a lasting one parts.
    s_KeptReports.push_back(std::string(report.pMessage) + std::string(200, '.'));
    return AssertAction_Continue;
}

TEST_F(DebugMessageWindowTest, WhatAHookKeepsOfAReportIsNotMadeInDebug)
{
    Heap* pDebug = MemoryManager::Instance()->GetHeap("Debug");
    ASSERT_NE(nullptr, pDebug);
    // Room for all nine reports is made up front, so the vector itself does not grow while the
    // heap is being measured.
    s_KeptReports.reserve(16);
    SetAssertCaptureHook(KeepReport);
    ShowAndFree(1, "DebugMessageWindowTest.cpp", "a first report, for whatever the window makes once");
    // Taken after one full report, so that memory the window allocates once and keeps does not
    // count as growth.
    const unsigned int usedBefore = pDebug->GetSizeUsed();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(AssertAction_Continue, ShowAndFree(10 + i, "DebugMessageWindowTest.cpp", "a report the hook keeps"));
    SetAssertCaptureHook(nullptr);
    // One report before the measurement and eight after it.
    EXPECT_EQ(9u, s_KeptReports.size());
    EXPECT_EQ(usedBefore, pDebug->GetSizeUsed());
    // Swapping with an empty temporary releases the vector's storage too, which clear() would keep
    // until the program ends.
    std::vector<std::string>().swap(s_KeptReports);
}

TEST_F(DebugMessageWindowTest, OptimizedLegendOffersNoBreak)
{
    AssertCapture capture;
    DebugMessageWindow::SetOptimizedBehavior(1);
    ShowAndFree(1, "a.cpp", "x");
    // Only the break entry goes; skip keeps its number 2, so the button for it is the same in both
    // configurations.
    EXPECT_STREQ("(A) Continue (2) Skip", m_pWindow->GetFileInfoText(4));
}

// Holds every record of the pool at once without freeing any, then asks for one more.
TEST_F(DebugMessageWindowTest, SeventeenthRecordHaltsWithTheCriticalMessage)
{
    DebugMessage* records[DebugMessageWindow::NUM_MESSAGES];
    for (DebugMessage*& pRecord : records)
    {
        pRecord = m_pWindow->GetFreeDebugMessage();
        ASSERT_NE(nullptr, pRecord);
        // A record is handed out with its line at zero, not with a leftover value.
        EXPECT_EQ(0, pRecord->GetLine());
    }
    EXPECT_EQ(0, s_Exit.count);

    testing::internal::CaptureStdout();
    DebugMessage* pSeventeenth = m_pWindow->GetFreeDebugMessage();
    std::string out = testing::internal::GetCapturedStdout();

    // Null comes back only because the exit hook returned.
    EXPECT_EQ(nullptr, pSeventeenth);
    EXPECT_EQ(1, s_Exit.count);
    EXPECT_EQ(1, s_Exit.code);
    // Function, file and line are empty or zero because no assert site belongs to this halt. The
    // console gets the same text plus a newline.
    EXPECT_EQ("No free debug messages left - halting\n.  Func: , File: , Line: 0", s_Exit.message);
    EXPECT_EQ("No free debug messages left - halting\n.  Func: , File: , Line: 0\n", out);

    // A freed record is handed out again.
    m_pWindow->FreeDebugMessage(records[5]);
    // records[5] is the only free record at this point, so no other could be returned.
    EXPECT_EQ(records[5], m_pWindow->GetFreeDebugMessage());
}

// Create is not called anywhere in this test. With the Ask policy the window cannot be used for
// the question, so the record's own message becomes the exit message.
TEST_F(DebugMessageWindowTest, BeforeCreateTheConsoleHaltsUnlessTheHeadlessPolicyAnswers)
{
    HostGetOptions()->assertPolicy = HostAssertPolicy_Ask;
    testing::internal::CaptureStdout();
    AssertAction action = ShowAndFree(9, "Early.cpp", "too early");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(1, s_Exit.count);
    EXPECT_EQ(1, s_Exit.code);
    EXPECT_EQ("too early", s_Exit.message);
    EXPECT_NE(std::string::npos, out.find("DebugMesageWindow was not initialized, program will halt\n"));
    EXPECT_EQ(AssertAction_Continue, action);   // only an observed exit returns

    struct PolicyCase { HostAssertPolicy policy; AssertAction action; };
    const PolicyCase cases[] = {{HostAssertPolicy_Continue, AssertAction_Continue}, {HostAssertPolicy_Skip, AssertAction_Skip}};
    for (const PolicyCase& c : cases)
    {
        HostGetOptions()->assertPolicy = c.policy;
        EXPECT_EQ(c.action, ShowAndFree(10, "Early.cpp", "headless"));
    }
    // Still the one exit of the Ask case: the Continue and Skip policies answered without halting.
    EXPECT_EQ(1, s_Exit.count);
    EXPECT_EQ(0, m_pWindow->IsInitialized());
}

TEST_F(DebugMessageWindowTest, AbortPolicyStopsTheConsoleAndContinuePolicyDoesNot)
{
    m_pWindow->Create();
    HostGetOptions()->assertPolicy = HostAssertPolicy_Abort;
    ShowAndFree(3, "a.cpp", "stop here");
    EXPECT_EQ(1, s_Exit.count);
    EXPECT_EQ("stop here", s_Exit.message);

    HostGetOptions()->assertPolicy = HostAssertPolicy_Continue;
    EXPECT_EQ(AssertAction_Continue, ShowAndFree(3, "a.cpp", "go on"));
    // The count stays at the one exit made under the Abort policy.
    EXPECT_EQ(1, s_Exit.count);
}

namespace
{
// The program's input manager over the remote stand-in, answering through reads queued by the test.
class RemoteAnswers
{
public:
    // Starts from a reset host, so no read queued by an earlier test is left. Two ticks later the
    // manager has seen a remote with no button down, and a press queued next counts as new.
    RemoteAnswers()
    {
        WPADHostReset();
        KPADHostReset();
        m_pManager = new InputManager;
        Core::SetInputManager(m_pManager);
        m_pManager->Tick(0.0f);
        Queue(0); // one idle read, so the buttons have been up
        m_pManager->Tick(0.1f);
    }
    ~RemoteAnswers()
    {
        // Core lets go of the manager before it is deleted, so nothing can reach a dead object
        // through Core.
        Core::SetInputManager(nullptr);
        delete m_pManager;
        KPADHostReset();
        WPADHostReset();
    }

    // Queues one sample for channel 0. Reads are taken in the order they are queued, so a series
    // of calls scripts what the window will see.
    static void Queue(uint32_t hold, uint32_t release = 0)
    {
        KPADStatus status;
        memset(&status, 0, sizeof(status));
        // The held buttons are also marked as just pressed, so a button queued in two reads
        // running counts as a press in both.
        status.hold = status.trig = hold;
        status.release = release;
        // An acceleration of length one, straight along one axis: a remote lying still.
        status.acc = {0.0f, -1.0f, 0.0f};
        status.acc_value = 1.0f;
        KPADHostQueueRead(WPAD_CHAN0, &status, 1);
    }
    InputManager* Manager() { return m_pManager; }

private:
    InputManager* m_pManager;
};
} // namespace

TEST_F(DebugMessageWindowTest, AskWaitsForKeyReleaseThenForTheRemote)
{
    HostGetOptions()->assertPolicy = HostAssertPolicy_Ask;
    DebugMessageWindow::SetOptimizedBehavior(0);
    RemoteAnswers remote;
    m_pWindow->Create();

    struct AskCase { uint32_t button; AssertAction action; };
    const AskCase cases[] = {{KPAD_BUTTON_A, AssertAction_Continue}, {KPAD_BUTTON_1, AssertAction_Break},
                             {KPAD_BUTTON_2, AssertAction_Skip}};
    for (const AskCase& c : cases)
    {
        // B pressed in the game's frame is still down when the window opens; A pressed now would answer.
        RemoteAnswers::Queue(KPAD_BUTTON_B);
        remote.Manager()->Tick(0.1f);
        RemoteAnswers::Queue(KPAD_BUTTON_B | KPAD_BUTTON_A); // held: the window keeps waiting
        RemoteAnswers::Queue(0, KPAD_BUTTON_B | KPAD_BUTTON_A);
        RemoteAnswers::Queue(0);
        RemoteAnswers::Queue(c.button);
        // The window takes the four reads in turn: B and A held, both released, idle, then the
        // button of the case. Had A in the first read been accepted, the cases for 1 and 2 would
        // return Continue. In the A case the action would look right, and only the reads left over
        // would show the mistake.
        EXPECT_EQ(c.action, ShowAndFree(5, "a.cpp", "ask"));
        EXPECT_EQ(0, KPADHostHasLiveInput()); // every queued read was taken
        // The answering button is released in a tick of its own, so the next case does not begin
        // with it down.
        RemoteAnswers::Queue(0, c.button);
        remote.Manager()->Tick(0.1f);
    }
}

TEST_F(DebugMessageWindowTest, APressReleasedInItsOwnReadDoesNotHoldTheWindow)
{
    HostGetOptions()->assertPolicy = HostAssertPolicy_Ask;
    RemoteAnswers remote;
    m_pWindow->Create();
    // The game's frame saw a press and its release in one read: no key is down to wait for.
    RemoteAnswers::Queue(KPAD_BUTTON_PLUS, KPAD_BUTTON_PLUS);
    remote.Manager()->Tick(0.1f);
    // Checks the starting point: unless this tick saw the press, the window would have nothing to
    // mistake for a held key.
    ASSERT_TRUE(remote.Manager()->WasAnyKeyPressed());
    RemoteAnswers::Queue(0);
    RemoteAnswers::Queue(KPAD_BUTTON_2);
    EXPECT_EQ(AssertAction_Skip, ShowAndFree(5, "a.cpp", "tap"));
}

TEST_F(DebugMessageWindowTest, AnOffThreadWindowPollsBesideTheFrameLoopsTicks)
{
    HostGetOptions()->assertPolicy = HostAssertPolicy_Ask;
    DebugMessageWindow::SetOptimizedBehavior(0);
    RemoteAnswers remote;
    m_pWindow->Create();

    // A script with a line far ahead keeps the window waiting for the remote.
    ASSERT_EQ(1, KPADHostSetScriptText("1000 press b\n"));
    AssertAction   action = AssertAction_Invalid;
    // The action is written on the loader thread and read by the test only after IsDone has ended
    // the loop.
    FunctionThread loader([&] { action = ShowAndFree(7, "Loader.cpp", "off the main thread"); });
    loader.Start(0);
    // The frame loop goes on ticking; whichever tick reads the press, the window sees it.
    int frame = 0;
    // The press is queued in pass 200, so the loop cannot end on it before the counter has reached
    // 201. A smaller count would mean the window was answered by something else.
    for (; !loader.IsDone(); ++frame)
    {
        if (frame == 200)
            RemoteAnswers::Queue(KPAD_BUTTON_A);
        remote.Manager()->Tick(0.0f);
        // Gives up the processor between ticks, so the loader thread gets its turn to poll.
        Thread::Sleep(0);
    }
    EXPECT_EQ(AssertAction_Continue, action);
    EXPECT_GT(frame, 200);
}

// Calls the input callback directly, with no record and no window shown. No tick comes between
// queuing the press and the call, so the callback has to take the read itself.
TEST_F(DebugMessageWindowTest, TheOneButtonDoesNothingInTheOptimizedConfiguration)
{
    RemoteAnswers remote;
    struct BreakCase { int optimized; bool decided; AssertAction action; };
    const BreakCase cases[] = {{0, true, AssertAction_Break}, {1, false, AssertAction_Invalid}};
    for (const BreakCase& c : cases)
    {
        DebugMessageWindow::SetOptimizedBehavior(c.optimized);
        RemoteAnswers::Queue(KPAD_BUTTON_1);
        AssertAction action = AssertAction_Invalid;
        // In the optimized case the callback reports no decision and leaves the action at the
        // Invalid it was given.
        EXPECT_EQ(c.decided, DefaultDebugInputCallback(action));
        EXPECT_EQ(c.action, action);
        RemoteAnswers::Queue(0, KPAD_BUTTON_1);
        remote.Manager()->Tick(0.1f);
    }
}

TEST_F(DebugMessageWindowTest, AskWithoutAnyInputContinues)
{
    HostGetOptions()->assertPolicy = HostAssertPolicy_Ask;
    m_pWindow->Create();
    testing::internal::CaptureStdout();
    // No RemoteAnswers exists yet, so this part runs without an input manager from the test. The
    // part below has one, but its queue is empty.
    EXPECT_EQ(AssertAction_Continue, ShowAndFree(5, "a.cpp", "nobody there"));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("No input to answer the assert - continuing\n"));

    // Headless with a remote but no script and no window: nobody can press, so it goes on too.
    RemoteAnswers remote;
    testing::internal::CaptureStdout();
    EXPECT_EQ(AssertAction_Continue, ShowAndFree(5, "a.cpp", "nobody there"));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("No input to answer the assert - continuing\n"));
}

namespace
{
int s_Draws;
std::string s_DrawnLine;
// Draws nothing. Keeping the first message line shows that the record's text was already laid into
// the window when the draw function was called.
void CountDraw(const DebugMessageWindow* pWindow)
{
    ++s_Draws;
    s_DrawnLine = pWindow->GetMessageText(0);
}
} // namespace

TEST_F(DebugMessageWindowTest, OnlyTheMainThreadDrawsAndOnlyOnceCreated)
{
    AssertCapture capture;
    DebugMessageWindow::SetOptimizedBehavior(0);
    DebugMessageWindow::SetDrawFunction(CountDraw);
    s_Draws = 0;

    // The window has not been created, so the record reaches the capture but not the draw
    // function.
    ShowAndFree(1, "a.cpp", "not yet");
    EXPECT_EQ(0, s_Draws);

    m_pWindow->Create();
    ShowAndFree(2, "a.cpp", "drawn");
    EXPECT_EQ(1, s_Draws);
    EXPECT_EQ("drawn", s_DrawnLine);

    // Debug configuration: decided at once on the raising thread, through the log alone.
    FunctionThread worker([this] { ShowAndFree(3, "a.cpp", "loader"); });
    worker.RunToEnd();
    EXPECT_EQ(1, s_Draws);
    // All three records were captured, the one before Create, the drawn one and the worker's,
    // though only one was drawn.
    EXPECT_EQ(3u, capture.GetCount());
}

TEST_F(DebugMessageWindowTest, OptimizedConfigurationQueuesOffThreadAssertsUntilTheFrameLoopFlushes)
{
    AssertCapture capture(AssertAction_Continue);
    DebugMessageWindow::SetOptimizedBehavior(1);
    m_pWindow->Create();

    // One array serves all three raises, so the first two agree in file and line and differ only
    // in their message.
    static const char kFile[] = "Loader.cpp";
    AssertAction actions[3];
    testing::internal::CaptureStdout();
    FunctionThread loader([&] {
        actions[0] = ShowAndFree(10, kFile, "first");
        actions[1] = ShowAndFree(10, kFile, "second instance of the same site");
        actions[2] = ShowAndFree(11, kFile, "third");
    });
    loader.RunToEnd();
    std::string out = testing::internal::GetCapturedStdout();

    for (AssertAction action : actions)
        EXPECT_EQ(AssertAction_Skip, action);
    EXPECT_EQ(0u, capture.GetCount());
    EXPECT_EQ(2u, m_pWindow->GetNumQueuedMessages());
    size_t queued = out.find("message was queued\n");
    size_t already = out.find("assert is already in the message queue\n");
    EXPECT_NE(std::string::npos, queued);
    EXPECT_NE(std::string::npos, already);
    // The order of the two notes matters: the first raise is queued, and only then can the second
    // be found in the queue.
    EXPECT_LT(queued, already);

    m_pWindow->FlushQueue();
    EXPECT_EQ(0u, m_pWindow->GetNumQueuedMessages());
    std::vector<CapturedAssert> reports = capture.GetReports();
    ASSERT_EQ(2u, reports.size());
    EXPECT_EQ(10, reports[0].line);
    EXPECT_EQ("first", reports[0].message);
    EXPECT_EQ(11, reports[1].line);
    EXPECT_EQ("third", reports[1].message);

    // On the main thread nothing is queued.
    ShowAndFree(12, kFile, "main");
    // Two from the flush and this one, which was reported at once although the optimized behaviour
    // is still on.
    EXPECT_EQ(3u, capture.GetCount());
}

TEST_F(DebugMessageWindowTest, AFullQueueDropsTheRecord)
{
    AssertCapture capture;
    DebugMessageWindow::SetOptimizedBehavior(1);
    m_pWindow->Create();
    testing::internal::CaptureStdout();
    FunctionThread loader([&] {
        // Each raise has its own line number, so none is dropped as a repeat. ShowAndFree gives
        // every record back before taking the next, so it is the queue that fills up and not the
        // pool of records.
        for (int line = 1; line <= DebugMessageWindow::NUM_MESSAGES + 1; ++line)
            EXPECT_EQ(AssertAction_Skip, ShowAndFree(line, "Loader.cpp", "many"));
    });
    loader.RunToEnd();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ((unsigned)DebugMessageWindow::NUM_MESSAGES, m_pWindow->GetNumQueuedMessages());
    EXPECT_NE(std::string::npos, out.find("message queue was full, MESSAGE WAS NOT QUEUED\n"));
    m_pWindow->FlushQueue();
    // The flush reports what the queue held; the one record raised beyond that is lost, and its
    // thread still got Skip.
    EXPECT_EQ((size_t)DebugMessageWindow::NUM_MESSAGES, capture.GetCount());
}
