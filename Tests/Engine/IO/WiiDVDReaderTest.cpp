/*
 * Tests the disc reader against a simulated drive: its message texts, its error screen, and reads
 * that wait, fail or meet a fatal drive. The fixture swaps the system's time, sleep and exit calls
 * for fakes and hands the reader services that append to lists, so a test sets a drive state,
 * calls HandleErrors and compares what was recorded. The screen's loop ends because FakeSleep
 * counts main-thread passes and makes the drive ready at a chosen one. This state is file-level
 * and the reader outlives a test, so SetUp resets it and TearDown puts the reader back while the
 * fakes still work.
 */
#include "Engine/IO/WiiDVDReader.h"
#include "Engine/IO/WiiFileInputStream.h"
#include "Engine/Core/Thread.h"
#include "Engine/Data/Registry.h"
#include "Host/HostOptions.h"
#include "Host/WiiSDK/OSHost.h"

#include "Tests/Engine/IO/StreamTestUtil.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace streamtest;

namespace
{
// GetMessageText takes these as plain ints, and loops below walk from English to German and from
// NoDisc to Busy, so both enums must stay free of gaps.
enum { English = 0, French = 1, Spanish = 2, Italian = 3, German = 4 };
enum { NoDisc = 0, WrongDisc = 1, Retry = 2, Busy = 3 };

// Texts are kept apart from the other calls because the screen draws one on every pass, which
// would break up the exact call order that the screen test compares.
std::vector<std::string> s_Events;
std::vector<std::string> s_Texts;
// Atomic because a loader thread waiting in the reader can enter FakeTime and FakeSleep while the
// main thread moves the clock on.
std::atomic<OSTime>      s_Now{0};
std::atomic<int>         s_MainPasses{0};
int                      s_ClearAfterPasses = 0;   // 0: never
OSTime                   s_TicksPerPass = 0;
std::atomic<int>         s_LoaderDone{0};
// Becomes nonzero if the loader is seen finished on a pass before the drive has been freed.
int                      s_LoaderDoneWhileScreenShown = 0;
// -1 means no exit was asked for; the tests expect 0 for the return to the system menu and 1 for a
// fatal drive.
int                      s_ExitCode = -1;

OSTime FakeTime() { return s_Now.load(); }

// Stands in for the system sleep and drives the screen's loop. A sleep on the main thread counts
// as one pass, moves the fake clock and may free the drive; a sleep on another thread changes none
// of this, so a waiting loader can't use up passes.
void FakeSleep(OSTime)
{
    if (Thread::IsMainThread())
    {
        // Sampled before the drive is freed: with a limit of 5 the loader is looked at on passes 1
        // to 5, and a read that completes later is correct.
        if (s_MainPasses < s_ClearAfterPasses)
            s_LoaderDoneWhileScreenShown |= s_LoaderDone.load();
        s_Now += s_TicksPerPass;
        // The equality holds on a single pass, and with a limit of 0 on none, since the count is
        // already 1 at the first comparison.
        if (++s_MainPasses == s_ClearAfterPasses)
        {
            // The check result goes first, so a disc check started as soon as the drive turns
            // ready already finds success.
            DVDHostSetCheckDiskResult(1);
            DVDHostSetDriveStatus(DVD_STATE_END);
        }
    }
    // A short real sleep gives the drive's worker and a loader time to run between passes.
    std::this_thread::sleep_for(std::chrono::microseconds(50));
}

// Returns instead of ending the process, so the code after an exit call runs on and the test can
// read the code.
void RecordExit(int code, const char*) { s_ExitCode = code; }

// The pause services record a different name for pausing and resuming, so a missing or misplaced
// resume shows up in the list.
DiscErrorScreenServices RecordingServices()
{
    DiscErrorScreenServices services = {};
    services.InRenderSafeBlock = [] { return 0; };
    services.FinishFrame = [] { s_Events.push_back("FinishFrame"); };
    services.StopAllForceEffects = [] { s_Events.push_back("StopAllForceEffects"); };
    services.PauseAllSounds = [](int pause) { s_Events.push_back(pause ? "PauseSounds" : "ResumeSounds"); };
    services.PauseAllVideos = [](int pause) { s_Events.push_back(pause ? "PauseVideos" : "ResumeVideos"); };
    services.ResetAllVideos = [] { s_Events.push_back("ResetVideos"); };
    services.ShowText = [](const char* pText) { s_Texts.push_back(pText); };
    services.ShowGameFrame = [] { s_Events.push_back("ShowGameFrame"); };
    services.RestartFrame = [] { s_Events.push_back("RestartFrame"); };
    return services;
}

// Tests start with errors allowed on screen and a drive that is freed on the third main-thread
// pass; a test that needs longer raises the limit itself.
class WiiDVDReaderTest : public testing::Test
{
protected:
    void SetUp() override
    {
        s_Events.clear();
        s_Texts.clear();
        s_Now = 0;
        s_MainPasses = 0;
        s_ClearAfterPasses = 3;
        s_TicksPerPass = 0;
        s_LoaderDone = 0;
        s_LoaderDoneWhileScreenShown = 0;
        s_ExitCode = -1;
        // The options are shared by all tests, so the language a test may replace is kept here for
        // TearDown.
        m_pLanguage = HostGetOptions()->pLanguage;
        OSHostSetTimeSource(FakeTime);
        OSHostSetSleepHook(FakeSleep);
        OSHostSetExitHook(RecordExit);
        m_pReader = WiiDVDReader::Instance();
        m_pReader->SetScreenServices(RecordingServices());
        m_pReader->SetIsSafeToHandleErrors(1);
    }
    // The order matters. The drive is made ready and forced failures are dropped before
    // WaitUntilIdle, so queued work can finish; HandleErrors then runs once more with services and
    // fakes in place, and only afterwards are they removed.
    void TearDown() override
    {
        DVDHostSetDriveStatus(DVD_STATE_END);
        DVDHostSetCheckDiskResult(1);
        DVDHostFailReads(0, 0);
        WaitUntilIdle();
        // Leaves the reader's last disc check a success for the next test.
        s_ClearAfterPasses = 1;
        m_pReader->HandleErrors();
        m_pReader->SetScreenServices(DiscErrorScreenServices());
        m_pReader->SetIsSafeToHandleErrors(0);
        // The failed-read and fatal-drive tests end with blocking reads selected, and the setting
        // is static, so it would carry over.
        WiiDVDReader::SetAsyncReads(1);
        HostGetOptions()->pLanguage = m_pLanguage;
        OSHostSetExitHook(nullptr);
        OSHostSetSleepHook(nullptr);
        OSHostSetTimeSource(nullptr);
    }

    // A busy drive starts a disc check; this one fails. Done while the screen is not yet allowed,
    // since a fast check can fail before HandleErrors looks at it.
    void FailADiscCheck()
    {
        m_pReader->SetIsSafeToHandleErrors(0);
        DVDHostSetDriveStatus(DVD_STATE_BUSY);
        DVDHostSetCheckDiskResult(0);
        m_pReader->HandleErrors();
        // The check finishes on the drive's worker, so its failure is certain only after this
        // wait.
        WaitUntilIdle();
        m_pReader->SetIsSafeToHandleErrors(1);
        // If the check failed while HandleErrors was still running, an exit was recorded because
        // the screen was not allowed; it is wiped so the test starts from no exit.
        s_ExitCode = -1;
    }

    WiiDVDReader* m_pReader = nullptr;
    const char*   m_pLanguage = nullptr;
};

TEST(WiiDVDReaderMessages, AreTheConsoleTextsInLatin1)
{
    struct MessageCase { int us; int language; int error; const char* pText; };
    // The literals are split after \xE9 where an f follows, because f is a hex digit and would be
    // read as part of the escape.
    const MessageCase kMessages[] = {
        {1, English, NoDisc, "Please insert the\nQuillmoth disc."},
        {0, English, NoDisc, "Please insert the\nQuillmoth Disc."},
        {1, English, Retry, "The Game Disc could not be read.\nRefer to the Wii Operations Manual\nfor details."},
        {0, English, Retry, "The Disc could not be read.\nPlease refer to the Wii Operations\nManual for details."},
        {1, French, NoDisc, "Veuillez ins\xE9rer le\ndisque Quillmoth."},
        {1, French, Retry, "Impossible de lire le disque.\nVeuillez vous r\xE9" "f\xE9rer au Mode \nd'emploi de la Wii pour plus \nde d\xE9tails."},
        {0, French, Retry, "Impossible de lire le disque.\nVeuillez vous r\xE9" "f\xE9rer au mode \nd'emploi Wii pour plus de d\xE9tails."},
        {1, Spanish, NoDisc, "Por favor, inserta el\ndisco Quillmoth."},
        {0, Spanish, NoDisc, "Inserta el\ndisco de Quillmoth."},
        {1, Spanish, Retry, "No se puede leer el disco.\nConsulta el manual de operaciones \nde la consola Wii para obtener \nm\xE1s informaci\xF3n."},
        {0, Spanish, Retry, "No se puede leer el disco.\nConsulta el manual de \ninstrucciones de la consola Wii\npara obtener m\xE1s informaci\xF3n."},
        {0, Italian, Retry, "Impossibile leggere il disco. \nPer maggiori informazioni, consulta \nil manuale di istruzioni della \nconsole Wii."},
        {1, German, NoDisc, "Bitte schiebe\ndie Quillmoth-Disc ein."},
        {1, English, Busy, "Loading"}, {1, French, Busy, "Chargement"}, {0, Spanish, Busy, "Cargando"},
        {1, Italian, Busy, "Caricamento"}, {0, German, Busy, "Ladevorgang"},
    };
    for (const MessageCase& c : kMessages)
        EXPECT_STREQ(WiiDVDReader::GetMessageText(c.us, c.language, c.error), c.pText) << c.us << " " << c.language;

    // A wrong disc shares its text with a missing one in both regions and all five languages,
    // which is why the table has no WrongDisc rows.
    for (int us = 0; us < 2; ++us)
        for (int language = English; language <= German; ++language)
            EXPECT_STREQ(WiiDVDReader::GetMessageText(us, language, WrongDisc),
                         WiiDVDReader::GetMessageText(us, language, NoDisc));
    // Italian and German don't differ by region, so a table row for one region covers the other as
    // well.
    for (int language : {Italian, German})
        for (int error = NoDisc; error <= Busy; ++error)
            EXPECT_STREQ(WiiDVDReader::GetMessageText(0, language, error), WiiDVDReader::GetMessageText(1, language, error));
}

TEST_F(WiiDVDReaderTest, AReadyDriveShowsNothing)
{
    m_pReader->HandleErrors();
    EXPECT_TRUE(s_Texts.empty());
    EXPECT_TRUE(s_Events.empty());
}

// With the screen not allowed, the error leads to exit code 0 and no text is drawn.
TEST_F(WiiDVDReaderTest, AnErrorBeforeTheEngineIsSafeReturnsToTheSystemMenu)
{
    m_pReader->SetIsSafeToHandleErrors(0);
    DVDHostSetDriveStatus(DVD_STATE_NO_DISK);
    m_pReader->HandleErrors();
    EXPECT_EQ(s_ExitCode, 0);
    EXPECT_TRUE(s_Texts.empty());
}

// Languages without texts of their own, here Japanese, Dutch and Korean, fall back to English.
TEST_F(WiiDVDReaderTest, TheScreenShowsTheDriveStateInTheConsoleLanguage)
{
    struct ScreenCase { int32_t state; const char* pLanguage; int language; int error; };
    const ScreenCase kScreens[] = {
        {DVD_STATE_NO_DISK, "German", German, NoDisc},     {DVD_STATE_NO_DISK, "French", French, NoDisc},
        {DVD_STATE_NO_DISK, "Spanish", Spanish, NoDisc},   {DVD_STATE_NO_DISK, "Italian", Italian, NoDisc},
        {DVD_STATE_NO_DISK, "English", English, NoDisc},   {DVD_STATE_NO_DISK, "Japanese", English, NoDisc},
        {DVD_STATE_NO_DISK, "Dutch", English, NoDisc},     {DVD_STATE_NO_DISK, "Korean", English, NoDisc},
        {DVD_STATE_WRONG_DISK, "German", German, WrongDisc}, {DVD_STATE_RETRY, "French", French, Retry},
    };
    for (const ScreenCase& c : kScreens)
    {
        s_Texts.clear();
        s_Events.clear();
        // Without this reset the second case would count on from at least 3, the equality in
        // FakeSleep would never hold again, and the drive would stay in its error state.
        s_MainPasses = 0;
        HostGetOptions()->pLanguage = c.pLanguage;
        DVDHostSetDriveStatus(c.state);
        m_pReader->HandleErrors();
        // Once the drive is ready the screen waits for the disc check, as a drive with no disc.
        ASSERT_GE(s_Texts.size(), 3u) << c.pLanguage;
        // Only the first three texts belong to the drive state under test; those drawn while the
        // disc check is running may differ.
        for (int pass = 0; pass < 3; ++pass)
            EXPECT_EQ(s_Texts[pass], WiiDVDReader::GetMessageText(m_pReader->IsUSRegion(), c.language, c.error))
                << c.pLanguage;
        // Each call appears once although the text is drawn at least three times: the pausing
        // happens on entry and the resuming, in reverse order, on exit.
        const std::vector<std::string> kOrder = {"FinishFrame", "StopAllForceEffects", "PauseSounds", "PauseVideos",
                                                 "ResetVideos", "ResumeVideos", "ResumeSounds", "ShowGameFrame",
                                                 "RestartFrame"};
        EXPECT_EQ(s_Events, kOrder);
    }
}

TEST_F(WiiDVDReaderTest, ABusyDriveWithAFailedCheckShowsRunningDots)
{
    FailADiscCheck();

    // Twelve passes of 250 ms give three seconds of fake time, and the dots change every 500 ms,
    // so each step lasts two passes.
    s_TicksPerPass = OSMillisecondsToTicks(250);
    s_ClearAfterPasses = 12;
    m_pReader->HandleErrors();
    ASSERT_GE(s_Texts.size(), 12u);
    const char* const kDots[] = {"", ".", "..", "..."};
    // The sequence starts at three dots: passes 0 and 1 give (0 + 3) % 4 = 3, passes 2 and 3 give
    // 4 % 4 = 0 and so no dots, and passes 8 and 9 are back at three.
    for (int pass = 0; pass < 12; ++pass)
        EXPECT_EQ(s_Texts[pass], std::string("Loading") + kDots[(pass / 2 + 3) % 4]) << pass;
}

// The failed check alone is enough to bring up the screen, though the drive itself reports no
// missing disc.
TEST_F(WiiDVDReaderTest, AFailedCheckOnAnotherDriveStateShowsTheNoDiscText)
{
    FailADiscCheck();
    DVDHostSetDriveStatus(DVD_STATE_WAITING);
    m_pReader->HandleErrors();
    ASSERT_FALSE(s_Texts.empty());
    EXPECT_EQ(s_Texts[0], WiiDVDReader::GetMessageText(m_pReader->IsUSRegion(), English, NoDisc));
}

TEST_F(WiiDVDReaderTest, ALoaderReadWaitsThroughTheScreenAndThenCompletes)
{
    ScratchDisc disc;
    disc.WritePattern("package.bin", 4096);
    DVDHostSetDriveStatus(DVD_STATE_NO_DISK);

    alignas(32) unsigned char buffer[256];
    int result = -1;
    std::thread loader([&] {
        FileInputStream stream;
        if (stream.Open("package.bin"))
            result = stream.Read(buffer, sizeof(buffer));
        s_LoaderDone = 1;
    });
    // Waits until the loader's read is queued; otherwise the screen could come and go before the
    // read had begun.
    while (DVDHostGetPendingCount() == 0)
        std::this_thread::sleep_for(std::chrono::microseconds(100));

    // Safe to change with the loader running, since FakeSleep reads the limit only on the main
    // thread.
    s_ClearAfterPasses = 5;
    FileInputStream::HandleErrors();   // the frame loop's call
    ASSERT_GE(s_Texts.size(), 5u);
    EXPECT_EQ(s_Texts[0], WiiDVDReader::GetMessageText(m_pReader->IsUSRegion(), English, NoDisc));
    // The join also makes the plain result and buffer, written by the loader, ready to be read
    // here.
    loader.join();
    EXPECT_FALSE(s_LoaderDoneWhileScreenShown);
    EXPECT_EQ(result, 256);
    EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + 256), Pattern(256));
}

// A registry load holds the registry while it reads its file; a loader thread's read meanwhile reads
// the reader's settings without that lock, so it completes, by either kind of read.
TEST_F(WiiDVDReaderTest, AReadWhileTheRegistryIsHeldCompletes)
{
    ScratchDisc disc;
    disc.WritePattern("package.bin", 4096);
    DVDFileInfo info;
    ASSERT_TRUE(DVDFastOpen(DVDConvertPathToEntrynum("package.bin"), &info));
    for (int asyncReads : {0, 1})
    {
        SCOPED_TRACE(asyncReads);
        WiiDVDReader::SetAsyncReads(asyncReads);
        alignas(32) unsigned char buffer[256];
        long result = -1;
        // The lock is held until the loader has been joined, so a read that needed the registry
        // would hang the test at the join instead of failing an expectation.
        Registry::Instance()->Lock();
        std::thread loader([&] { result = m_pReader->Read(&info, buffer, sizeof(buffer), 0); });
        loader.join();
        Registry::Instance()->Unlock();
        EXPECT_EQ(result, 256);
        EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + 256), Pattern(256));
    }
    DVDClose(&info);
}

TEST_F(WiiDVDReaderTest, AFailedReadReturnsItsError)
{
    ScratchDisc disc;
    disc.WritePattern("a.bin", 64);
    DVDFileInfo info;
    ASSERT_TRUE(DVDFastOpen(DVDConvertPathToEntrynum("a.bin"), &info));
    alignas(32) unsigned char buffer[64];
    for (int asyncReads : {1, 0})
    {
        WiiDVDReader::SetAsyncReads(asyncReads);
        // Fails one read only: the first returns the drive's error code unchanged and the second,
        // with the same arguments, delivers all 64 bytes.
        DVDHostFailReads(1, DVD_RESULT_FATAL_ERROR);
        EXPECT_EQ(m_pReader->Read(&info, buffer, 64, 0), DVD_RESULT_FATAL_ERROR);
        EXPECT_EQ(m_pReader->Read(&info, buffer, 64, 0), 64);
    }
    DVDClose(&info);
}

// A fatal drive never recovers: the console's own fatal screen takes over and the read hands back its
// error, whether the drive was fatal before the read or went fatal while the read waited.
TEST_F(WiiDVDReaderTest, AFatalDriveShowsTheFatalScreenAndFailsTheRead)
{
    struct Case
    {
        const char* name;
        int         asyncReads;
        int32_t     stateBeforeRead;
    };
    const Case cases[] = {
        {"asynchronous, fatal before the read", 1, DVD_STATE_FATAL_ERROR},
        {"asynchronous, fatal while the read waits", 1, DVD_STATE_NO_DISK},
        {"blocking, fatal before the read", 0, DVD_STATE_FATAL_ERROR},
        {"blocking, fatal while the read waits", 0, DVD_STATE_NO_DISK},
    };
    ScratchDisc disc;
    disc.WritePattern("a.bin", 64);
    DVDFileInfo info;
    ASSERT_TRUE(DVDFastOpen(DVDConvertPathToEntrynum("a.bin"), &info));
    // The setting is global to the DVD library, so the old value is put back at the end.
    int autoFatal = DVDGetAutoFatalMessaging();
    DVDSetAutoFatalMessaging(1);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        s_ExitCode = -1;
        WiiDVDReader::SetAsyncReads(c.asyncReads);
        DVDHostSetDriveStatus(c.stateBeforeRead);
        alignas(32) unsigned char buffer[64];
        std::atomic<long> result{0};
        std::atomic<int>  done{0};
        std::thread loader([&] {
            result = m_pReader->Read(&info, buffer, 64, 0);
            done = 1;
        });
        // Gives the read time to start waiting in the cases that begin without a disc; where the
        // drive is already fatal, setting the state again changes nothing.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        DVDHostSetDriveStatus(DVD_STATE_FATAL_ERROR);
        // Bounds the wait to 2000 sleeps of 1 ms, about two seconds or a little more, so a stuck
        // read is reported. These real sleeps bypass FakeSleep, so no pass is counted and the
        // drive isn't freed meanwhile.
        for (int i = 0; i < 2000 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(done) << "the read still waits on a fatal drive";
        // Lets a read that waits for ever finish, so the test ends.
        DVDHostSetDriveStatus(DVD_STATE_END);
        loader.join();
        EXPECT_EQ(result.load(), DVD_RESULT_FATAL_ERROR);
        EXPECT_EQ(s_ExitCode, 1);
    }
    DVDSetAutoFatalMessaging(autoFatal);
    DVDClose(&info);
}
} // namespace
