/*
 * Checks console output, critical stops and what happens after a failed assert. Output is seen
 * through captured stdout, through a sink that fills s_Mirrored, and through an exit hook that
 * stores the code and message and lets the test run on. In the assert tests an AssertCapture gives
 * the answer and keeps the reports. A Skip answer outlives its test, so sites that get one come
 * from NextSite, which hands out a different copy at each call until the copies run out.
 */
#include "Engine/Core/Debug.h"

#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/UI/IconTestSupport.h"
#include "Engine/Framework/DebugMessageWindow.h"
#include "Engine/Core/Thread.h"
#include "Host/WiiSDK/OSHost.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace
{
std::vector<std::string> s_Mirrored;
void Mirror(const char* pText) { s_Mirrored.push_back(pText); }

class DebugTest : public testing::Test
{
protected:
    void SetUp() override
    {
        s_Mirrored.clear();
        SetConsoleMessageSink(Mirror);
    }
    void TearDown() override { SetConsoleMessageSink(nullptr); }
};

int s_ExitCode;
std::string s_ExitMessage;
void RecordExit(int code, const char* pMessage)
{
    s_ExitCode = code;
    s_ExitMessage = pMessage;
}
} // namespace

TEST_F(DebugTest, StatusPrintfWritesTheTextAsDataAndMirrorsIt)
{
    testing::internal::CaptureStdout();
    StatusPrintf(SU_Engine, SI_Warning, "Heap %d low\n", 3);
    // The percent signs are in an argument, so they must come out unchanged; a second pass through
    // a formatter would read them as conversions.
    StatusPrintf(SU_All, SI_Info, "%s", "100%d %s literal\n");
    std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ("Heap 3 low\n100%d %s literal\n", out);
    ASSERT_EQ(2u, s_Mirrored.size());
    EXPECT_EQ("Heap 3 low\n", s_Mirrored[0]);
    EXPECT_EQ("100%d %s literal\n", s_Mirrored[1]);
}

TEST_F(DebugTest, StatusPrintfFiltersUsersAndImportances)
{
    struct FilterCase { int users; int importance; bool written; };
    // Importances 4 and -1 and user value 2 must be dropped on both paths, stdout and the sink
    // alike.
    const FilterCase cases[] = {{SU_Engine, SI_Info, true}, {SU_Engine, SI_Error, true}, {SU_All, SI_CriticalInfo, true},
                                {SU_Engine, 4, false},      {SU_Engine, -1, false},      {2, SI_Error, false}};
    for (const FilterCase& c : cases)
    {
        s_Mirrored.clear();
        testing::internal::CaptureStdout();
        StatusPrintf((StatusUsers)c.users, (StatusImportance)c.importance, "line\n");
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(c.written ? "line\n" : "", out) << c.users << "/" << c.importance;
        EXPECT_EQ(c.written ? 1u : 0u, s_Mirrored.size());
    }
}

TEST_F(DebugTest, StatusPrintfKeeps2047Characters)
{
    std::string longText(3000, 'q');
    testing::internal::CaptureStdout();
    StatusPrintf(SU_Engine, SI_Info, "%s", longText.c_str());
    EXPECT_EQ(std::string(2047, 'q'), testing::internal::GetCapturedStdout());
}

TEST_F(DebugTest, CriticalMessageComposesTheLineAndStopsTheConsole)
{
    // Starts at -1, so an exit hook that never runs cannot pass for the exit code 1.
    s_ExitCode = -1;
    OSHostSetExitHook(RecordExit);
    testing::internal::CaptureStdout();
    ShowCriticalMessage("Lost %d records", 4);
    std::string out = testing::internal::GetCapturedStdout();
    OSHostSetExitHook(nullptr);

    EXPECT_EQ(1, s_ExitCode);
    EXPECT_EQ("Lost 4 records.  Func: , File: , Line: 0", s_ExitMessage);
    EXPECT_EQ("Lost 4 records.  Func: , File: , Line: 0\n", out);
}

namespace
{
int FailingSite(int value)
{
    // ASiteReportsWhereAndWhatFailed works out this line as its own __LINE__ minus 8, so adding or
    // removing a line between the two breaks its line check.
    VX_ASSERT(value > 10, "value %d is too small", value);
    return value + 1;   // the code after a failed check runs on
}
} // namespace

TEST(DebugAssertTest, ASiteReportsWhereAndWhatFailed)
{
    AssertCapture capture(AssertAction_Continue);
    const int line = __LINE__ - 8;
    EXPECT_EQ(4, FailingSite(3));
    EXPECT_EQ(21, FailingSite(20));
    ASSERT_EQ(1u, capture.GetCount());
    CapturedAssert report = capture.GetReports()[0];
    EXPECT_EQ(line, report.line);
    EXPECT_EQ("FailingSite", report.function);
    EXPECT_EQ("DebugTest.cpp", report.file);
    EXPECT_EQ("value > 10", report.condition);
    EXPECT_EQ("value 3 is too small", report.message);
    EXPECT_EQ("Assert", report.title);
}

namespace
{
// Skip switches a site off for the rest of the run, so a test that skips takes a copy of its site
// that no earlier run of it (--gtest_repeat) has switched off: the copies differ only in N.
const int kSiteCopies = 8;
template <template <int> class Site, int... N> auto SiteTable(std::integer_sequence<int, N...>)
{
    // The pack expands to one pointer for each copy, and they fit one array because the signature
    // of Run does not depend on N.
    return std::array<decltype(&Site<0>::Run), sizeof...(N)>{&Site<N>::Run...};
}
template <template <int> class Site> auto NextSite()
{
    static const auto s_Table = SiteTable<Site>(std::make_integer_sequence<int, kSiteCopies>());
    // Each site template has its own counter. Calls take copies 0 to 7 and the ninth starts again
    // at 0, so a site that was skipped comes back after eight calls.
    static int        s_Next = 0;
    return s_Table[s_Next++ % kSiteCopies];
}

template <int N> struct SiteFailing
{
    static int Run(AssertAction answer)
    {
        AssertCapture capture(answer);
        for (int i = 0; i < 3; ++i)
            VX_ASSERT(false, "failure %d", i);
        // Of three failures, Continue lets three through to the capture and Skip one, since the
        // site is off from then on.
        return (int)capture.GetCount();
    }
};
} // namespace

TEST(DebugAssertTest, SkipSilencesTheSiteForTheRestOfTheRunAndContinueDoesNot)
{
    auto site = NextSite<SiteFailing>();
    EXPECT_EQ(3, site(AssertAction_Continue));
    EXPECT_EQ(1, site(AssertAction_Skip));
    EXPECT_EQ(0, site(AssertAction_Continue));
}

namespace
{
int s_InnerCalls;
template <int N> struct InnerSite
{
    static void Run()
    {
        ++s_InnerCalls;
        // The count was just raised, so the condition is false and the check fails while the site
        // is on.
        VX_ASSERT(s_InnerCalls == 0, "raised while the window shows a record");
    }
};
} // namespace

TEST(DebugAssertTest, AnAssertRaisedWhileShowingIsAnsweredWithSkip)
{
    auto InnerSite = NextSite<::InnerSite>();
    AssertCapture capture(AssertAction_Continue);
    capture.SetOnAssert(InnerSite);
    s_InnerCalls = 0;

    testing::internal::CaptureStdout();
    // The outer failure reaches the capture, whose hook calls the inner site; that check fails
    // while the outer one is still being answered.
    VX_ASSERT(false, "outer");
    std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(1, s_InnerCalls);
    EXPECT_EQ(1u, capture.GetCount());   // the inner record never reached the hook
    EXPECT_NE(std::string::npos, out.find("Assert is recursive - skipping\n"));

    // The Skip switched the inner site off.
    capture.SetOnAssert(nullptr);
    // s_InnerCalls rises to 2 and the condition is false again, yet no report comes.
    InnerSite();
    EXPECT_EQ(1u, capture.GetCount());
}

TEST(DebugAssertTest, SiteWithAllRecordsInUseStopsAndRunsOn)
{
    AssertCapture capture;
    s_ExitCode = -1;
    OSHostSetExitHook(RecordExit);
    DebugMessageWindow* pWindow = DebugMessageWindow::Instance();
    DebugMessage* records[DebugMessageWindow::NUM_MESSAGES];
    // Takes every record, so the failing check below finds none free and ends in the exit hook
    // instead of the capture.
    for (DebugMessage*& pRecord : records)
        pRecord = pWindow->GetFreeDebugMessage();

    EXPECT_EQ(4, FailingSite(3));
    EXPECT_EQ(1, s_ExitCode);
    EXPECT_EQ("No free debug messages left - halting\n.  Func: , File: , Line: 0", s_ExitMessage);
    EXPECT_EQ(0u, capture.GetCount());

    // The records go back, or later checks would have none to use.
    for (DebugMessage* pRecord : records)
        pWindow->FreeDebugMessage(pRecord);
    OSHostSetExitHook(nullptr);
}

namespace
{
template <int N> struct LoaderSite
{
    static void Run(int i) { VX_ASSERT(i < 0, "loader failure %d", i); }
};
} // namespace

TEST(DebugAssertTest, OffThreadSiteInTheOptimizedConfigurationSwitchesItselfOffAndIsShownByTheFrameLoop)
{
    IconTesting::FontDatabase font("DebugFont");   // the window's font, as the disc has it
    AssertCapture capture(AssertAction_Continue);
    const int savedOptimized = DebugMessageWindow::IsOptimizedBehavior();
    DebugMessageWindow::SetOptimizedBehavior(1);
    DebugMessageWindow* pWindow = DebugMessageWindow::Instance();
    pWindow->Create();

    struct Loader : Thread
    {
        int calls = 0;
        // The copy is picked when the loader is built, before its thread starts, so the loader's
        // thread does not touch NextSite's counter.
        void (*pSite)(int) = NextSite<LoaderSite>();
        void OnThreadRun() override
        {
            for (int i = 0; i < 2; ++i)
            {
                pSite(i);
                ++calls;
            }
        }
    } loader;
    loader.Start(0);
    while (!loader.IsDone())
        Thread::Sleep(1);

    EXPECT_EQ(2, loader.calls);
    // The loader's failure waits in the queue; the capture sees it when FlushQueue runs on this
    // thread.
    EXPECT_EQ(0u, capture.GetCount());
    EXPECT_EQ(1u, pWindow->GetNumQueuedMessages());   // the Skip silenced the site after one record

    pWindow->FlushQueue();
    ASSERT_EQ(1u, capture.GetCount());
    EXPECT_EQ("loader failure 0", capture.GetReports()[0].message);
    DebugMessageWindow::SetOptimizedBehavior(savedOptimized);
    // The lines draw with the test's font, which goes with the test.
    pWindow->ReleaseIcons();
}
