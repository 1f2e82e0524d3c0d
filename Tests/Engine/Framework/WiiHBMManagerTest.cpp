// The HOME button over a running engine on the demo disc: the menu, its answers, the ban icon, and
// the disc-error screen that the engine joins to its managers.
#include "Engine/Audio/SoundManager.h"
#include "Engine/Core/Core.h"
#include "Engine/Core/Thread.h"
#include "Engine/Framework/Engine.h"
#include "Engine/Framework/WiiHBMManager.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Input/InputManager.h"
#include "Engine/IO/WiiDVDReader.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/Heap.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Render/Renderer.h"
#include "Engine/Render/RendererSettings.h"
#include "Host/HostOptions.h"
#include "Host/WiiSDK/DVDHost.h"
#include "Host/WiiSDK/HBM/HBM.h"
#include "Host/WiiSDK/KPADHost.h"
#include "Host/WiiSDK/OSHost.h"
#include "Host/WiiSDK/VI.h"
#include "Host/WiiSDK/VIHost.h"
#include "Host/WiiSDK/WPADHost.h"
#include "Tests/Host/WiiSDK/GXPictureTest.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string.h>
#include <string>
#include <thread>
#include <vector>

namespace
{
// A clock the test moves; sleeping advances it, and each reading by one tick, far below the
// milliseconds the menu counts.
std::atomic<OSTime> s_Now{OS_TIMER_CLOCK * 1000};

// What the remote's thread may know of the engine: the main thread publishes it each time it reads
// the clock, so the helper thread never reads the engine's own state while the engine writes it.
std::atomic<int>          s_MenuInitialized{0};
std::atomic<int>          s_SoundPauses{0};
std::atomic<unsigned int> s_Frame{0};
Engine*                   s_pEngine = nullptr;
void PublishEngineState()
{
    if (!Thread::IsMainThread())
        return;
    s_MenuInitialized = WiiHBMManager::Instance.GetHBM().IsInitialized();
    SoundManager* pSound = Core::GetSoundManager();
    s_SoundPauses = pSound != nullptr ? pSound->GetPauseCount() : 0;
    if (s_pEngine != nullptr)
        s_Frame = s_pEngine->GetCurrentFrame();
}
OSTime Now()
{
    PublishEngineState();
    return ++s_Now;
}
void   Sleep(OSTime ticks) { s_Now += ticks; }
void   AdvanceMilliseconds(double ms) { s_Now += (OSTime)(ms * (OS_TIMER_CLOCK / 1000)); }

std::vector<std::string> s_Steps;
void RecordStep(const char* pStep) { s_Steps.push_back(pStep); }

std::atomic<int> s_Exits{0};
void ObserveExit(int, const char*) { ++s_Exits; }


KPADStatus Sample(uint32_t trig)
{
    KPADStatus status;
    memset(&status, 0, sizeof(status));
    status.hold = status.trig = trig;
    status.acc = {0.0f, -1.0f, 0.0f};
    status.acc_value = 1.0f;
    return status;
}

// A helper thread's wait, bounded so that a menu or screen that never comes fails the test rather
// than hanging the whole test program.
template <class Condition> bool WaitUntil(Condition condition)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

void QueuePress(uint32_t trig)
{
    KPADStatus press = Sample(trig);
    KPADHostQueueRead(WPAD_CHAN0, &press, 1);
}

class HBMEngineTest : public testing::Test
{
protected:
    void SetUp() override
    {
        OSHostSetTimeSource(Now);
        OSHostSetSleepHook(Sleep);
        Thread::SetMainThreadId(Thread::GetCurrentThreadId());
        HostGetOptions()->headless = 1;
        DVDHostSetRoot(QM_DISC_DIR);
        WPADHostReset();
        KPADHostReset();
        s_Exits = 0;
        OSHostSetExitHook(ObserveExit);
        OSHostClearLastRestartCode();
        // Frames are drawn on this thread, so that the ban icon reads the test's clock in the frame.
        g_Renderer_Multithreaded = false;
        s_pEngine = &m_Engine;
        ASSERT_EQ(1, m_Engine.Initialize("Engine", nullptr, 0));
        m_pManager = &WiiHBMManager::Instance;
        Tick();
        // The game root loads the demo level over the first frames, with the menu held off until
        // the level has started.
        for (int i = 0; i < 600 && (SceneManager::Instance()->GetEntityFromLookup("PlayerStart") == nullptr ||
                                    SceneManager::Instance()->IsPaused());
             ++i)
        {
            usleep(5000);
            Tick();
        }
        m_pManager->SetIsHBMAllowed(1);
    }

    void TearDown() override
    {
        Engine::SetStepObserver(nullptr);
        // The manager outlives the engine: an icon still showing would swallow the next test's HOME.
        for (int phase = 0; phase < 3 && m_pManager != nullptr && m_pManager->IsBanIconActive(); ++phase)
            Tick(1100.0);
        m_Engine.Uninitialize();
        OSHostSetExitHook(nullptr);
        OSHostSetTimeSource(nullptr);
        s_pEngine = nullptr;
        OSHostSetSleepHook(nullptr);
        g_FPSLock = 30.0f;
        g_Renderer_Multithreaded = true;
        KPADHostReset();
        VISetBlack(0);
        VIFlush();
    }

    void Tick(double milliseconds = 34.0)
    {
        AdvanceMilliseconds(milliseconds);
        m_Engine.Tick();
    }

    Engine          m_Engine;
    WiiHBMManager*  m_pManager = nullptr;
};
} // namespace

TEST_F(HBMEngineTest, HomeOpensTheMenuThatHoldsTheGameUntilItCloses)
{
    QueuePress(KPAD_BUTTON_HOME);
    Tick();
    // The press frame ends as usual with the menu requested and the frame lock raised.
    ASSERT_EQ(1, m_pManager->IsHBMActive());
    EXPECT_EQ(0, m_pManager->GetHBM().IsInitialized());
    EXPECT_FLOAT_EQ(60.0f, (float)g_FPSLock);

    // The next frame runs the menu until it closes: from another thread, once the game is paused
    // under it, the remote presses B.
    std::atomic<int> soundPausesSeen{-1};
    std::thread player([&] {
        if (!WaitUntil([] { return s_MenuInitialized != 0; }))
            return;
        // The menu pauses the game's sounds as it starts: seen at the next clock reading.
        WaitUntil([] { return s_SoundPauses != 0; });
        soundPausesSeen = s_SoundPauses.load();
        QueuePress(KPAD_BUTTON_B);
    });
    s_Steps.clear();
    Engine::SetStepObserver(RecordStep);
    Tick();
    Engine::SetStepObserver(nullptr);
    player.join();

    EXPECT_EQ(1, soundPausesSeen.load());
    EXPECT_EQ(0, Core::GetSoundManager()->GetPauseCount());
    EXPECT_EQ(0, m_pManager->IsHBMActive());
    EXPECT_FLOAT_EQ(30.0f, (float)g_FPSLock);
    // The game's input was not read in the frame the menu ran in; the rest of the frame went on.
    EXPECT_EQ(s_Steps.end(), std::find(s_Steps.begin(), s_Steps.end(), "InputManager::Tick"));
    EXPECT_NE(s_Steps.end(), std::find(s_Steps.begin(), s_Steps.end(), "GameEntity::RenderSafeUpdate"));
    EXPECT_EQ(0, s_Exits.load());

    // Input is read again from the next frame on.
    s_Steps.clear();
    Engine::SetStepObserver(RecordStep);
    Tick();
    Engine::SetStepObserver(nullptr);
    EXPECT_NE(s_Steps.end(), std::find(s_Steps.begin(), s_Steps.end(), "InputManager::Tick"));
}

// The menu sounds through its own output from the disc's archives while the game's sound is paused.
TEST_F(HBMEngineTest, TheMenuSoundsOverTheGamesPausedSound)
{
    QueuePress(KPAD_BUTTON_HOME);
    Tick();
    HBMHostClearSounds();
    std::atomic<int> soundPausesSeen{-1};
    std::thread player([&] {
        if (!WaitUntil([] { return s_MenuInitialized != 0; }))
            return;
        // The menu pauses the game's sounds as it starts: seen at the next clock reading.
        WaitUntil([] { return s_SoundPauses != 0; });
        soundPausesSeen = s_SoundPauses.load();
        QueuePress(0);
        QueuePress(KPAD_BUTTON_RIGHT);
        QueuePress(KPAD_BUTTON_PLUS);
        QueuePress(KPAD_BUTTON_B);
    });
    HBMHostSetSpeakerVolume(3);
    Tick();
    player.join();

    EXPECT_EQ(1, soundPausesSeen.load());
    EXPECT_EQ(0, Core::GetSoundManager()->GetPauseCount());
    EXPECT_EQ(0, m_pManager->IsHBMActive());
    std::vector<std::string> names;
    HBMHostSoundPlay play;
    while (HBMHostPopSound(&play))
    {
        names.push_back(play.name);
        EXPECT_EQ(1, play.reachedOutput) << play.name;
    }
    EXPECT_EQ((std::vector<std::string>{"open", "focus", "volume", "close"}), names);
    EXPECT_EQ(4, HBMHostGetSpeakerVolume());
    HBMHostSetSpeakerVolume(3);
}

TEST_F(HBMEngineTest, TheMenusEntriesLeaveForTheSystemMenuOrRestart)
{
    struct Case
    {
        uint32_t move;
        int      softReset;
        int64_t  restartCode;   // -1: back to the system menu
    };
    const Case kCases[] = {{KPAD_BUTTON_LEFT, 0, -1}, {KPAD_BUTTON_RIGHT, 1, 1}, {KPAD_BUTTON_RIGHT, 0, 0}};
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.restartCode);
        s_Exits = 0;
        OSHostClearLastRestartCode();
        Core::GetInputManager()->EnableSoftReset(c.softReset);
        QueuePress(0);
        Tick();
        QueuePress(KPAD_BUTTON_HOME);
        Tick();
        // The menu reads the move and then A; the host lets the program go on after leaving, and
        // the menu closes.
        QueuePress(0);
        QueuePress(c.move);
        QueuePress(KPAD_BUTTON_A);
        Tick();
        EXPECT_EQ(1, s_Exits.load());
        EXPECT_EQ(c.restartCode, OSHostGetLastRestartCode());
        EXPECT_EQ(0, m_pManager->IsHBMActive());
        // The screen was blacked before leaving.
        std::vector<uint8_t> rgba;
        int width = 0, height = 0;
        ASSERT_TRUE(VIHostReadDisplayedFrame(&rgba, &width, &height));
        int lit = 0;
        for (size_t i = 0; i < rgba.size(); i += 4)
            lit += rgba[i] != 0 || rgba[i + 1] != 0 || rgba[i + 2] != 0;
        EXPECT_EQ(0, lit);
        VISetBlack(0);
        VIFlush();
    }
}

TEST_F(HBMEngineTest, ABannedHomeShowsTheIconAfterTheWristStrapScreen)
{
    // Unlocked frames: each takes exactly the time the test gives it.
    g_FPSLock = 0.0f;
    m_pManager->SetIsHBMAllowed(0);
    m_pManager->SetIsBanIconAllowed(1);
    m_pManager->BeginWristStrapDisplay();

    // 2500 ms after the wrist-strap screen began a press is ignored; a ms later it shows the icon.
    AdvanceMilliseconds(2499.0);
    QueuePress(KPAD_BUTTON_HOME);
    Tick(1.0);
    EXPECT_EQ(0, m_pManager->IsBanIconActive());
    EXPECT_EQ(0, m_pManager->IsHBMActive());
    QueuePress(0);
    Tick(0.5);
    QueuePress(KPAD_BUTTON_HOME);
    Tick(0.5);
    EXPECT_EQ(1, m_pManager->IsBanIconActive());

    // Fade in over 250 ms, hold 1000 ms, fade out over 250 ms; presses meanwhile are ignored.
    struct Step
    {
        double           milliseconds;
        HBMBanIcon_State state;
        int              alpha;
        int              active;
    };
    const Step kSteps[] = {
        {125.0, HBMBanIcon_AlphaInIcon, 127, 1}, {125.0, HBMBanIcon_PauseIcon, 255, 1},
        {999.0, HBMBanIcon_PauseIcon, 255, 1},   {1.0, HBMBanIcon_AlphaOutIcon, 255, 1},
        {125.0, HBMBanIcon_AlphaOutIcon, 127, 1}, {125.0, HBMBanIcon_AlphaInIcon, 0, 0},
    };
    for (const Step& step : kSteps)
    {
        SCOPED_TRACE(step.milliseconds);
        QueuePress(KPAD_BUTTON_HOME);
        Tick(step.milliseconds);
        EXPECT_EQ(step.state, m_pManager->GetBanIconState());
        EXPECT_NEAR(step.alpha, m_pManager->GetBanIconAlpha(), 1);
        EXPECT_EQ(step.active, m_pManager->IsBanIconActive());
    }
    EXPECT_EQ(0, m_pManager->IsHBMActive());

    // After the cycle a press starts a new one.
    QueuePress(0);
    Tick();
    QueuePress(KPAD_BUTTON_HOME);
    Tick();
    EXPECT_EQ(1, m_pManager->IsBanIconActive());
}

// More than 70 s after the wrist-strap screen the 32-bit tick difference would have wrapped.
TEST_F(HBMEngineTest, TheWristStrapWaitHoldsBeyondTheTickWrap)
{
    m_pManager->SetIsHBMAllowed(0);
    m_pManager->SetIsBanIconAllowed(1);
    m_pManager->BeginWristStrapDisplay();
    AdvanceMilliseconds(4294967296.0 / (OS_TIMER_CLOCK / 1000) + 100.0);
    QueuePress(KPAD_BUTTON_HOME);
    Tick();
    EXPECT_EQ(1, m_pManager->IsBanIconActive());
    EXPECT_FLOAT_EQ(70799.0f, WiiHBMManager::MillisecondsBetween(0, (OSTime)70799 * (OS_TIMER_CLOCK / 1000) + 5));
}

TEST_F(HBMEngineTest, ADiscErrorDuringPlayPausesTheGameAndGivesItsFrameBack)
{
    Renderer::FrameData* pShown = Core::GetRenderer()->GetInUseFrameData();
    ASSERT_NE(nullptr, pShown);
    unsigned int frame = m_Engine.GetCurrentFrame();

    std::atomic<int> soundPausesSeen{-1};
    std::atomic<int> framesSeen{-1};
    DVDHostSetCheckDiskResult(0);
    DVDHostSetDriveStatus(DVD_STATE_NO_DISK);
    std::thread player([&] {
        // The screen is up once the sounds are paused; the player puts the disc back.
        // Put back in any case, so that a screen that never paused the sounds cannot hold the frame.
        if (WaitUntil([] { return s_SoundPauses != 0; }))
        {
            soundPausesSeen = s_SoundPauses.load();
            framesSeen = (int)s_Frame.load();
        }
        DVDHostSetCheckDiskResult(1);
        DVDHostSetDriveStatus(DVD_STATE_END);
    });
    Tick();
    player.join();

    EXPECT_EQ(1, soundPausesSeen.load());
    EXPECT_EQ((int)frame, framesSeen.load());
    EXPECT_EQ(0, Core::GetSoundManager()->GetPauseCount());
    EXPECT_EQ(0, s_Exits.load());
    // The game's frame is shown again and the loop goes on.
    EXPECT_EQ(frame + 1, m_Engine.GetCurrentFrame());
    Tick();
    EXPECT_EQ(frame + 2, m_Engine.GetCurrentFrame());
}

TEST(WiiHBMTest, TheConsoleLanguageChoosesTheLayoutArchive)
{
    struct Case
    {
        int         language;
        const char* pFile;
        int         region;
    };
    const Case kCases[] = {{0, "hbm/homeBtn.arc", 0},     {1, "hbm/homeBtn_ENG.arc", 1}, {2, "hbm/homeBtn_GER.arc", 2},
                           {3, "hbm/homeBtn_FRA.arc", 3}, {4, "hbm/homeBtn_SPA.arc", 4}, {5, "hbm/homeBtn_ITA.arc", 5},
                           {6, "hbm/homeBtn_NED.arc", 6}, {7, "hbm/homeBtn_CHN.arc", 7}, {8, "hbm/homeBtn.arc", 0},
                           {9, "hbm/homeBtn_KOR.arc", 9}, {10, "hbm/homeBtn.arc", 0},    {-1, "hbm/homeBtn.arc", 0}};
    for (const Case& c : kCases)
    {
        int region = -5;
        EXPECT_STREQ(c.pFile, WiiHBM::GetLayoutFileName(c.language, &region)) << c.language;
        EXPECT_EQ(c.region, region) << c.language;
    }
}

// "HBM" holds one menu's files. A manager other than the program's (one a test makes) gives its
// share back, so that the next one, and the program's, still find room for the whole menu, and
// the library lets go of the blocks it was made from.
TEST(WiiHBMTest, AReleasedManagerLeavesTheNextTheWholeMenu)
{
    DVDHostSetRoot(QM_DISC_DIR);
    Heap* pHeap = MemoryManager::Instance()->GetHeap("HBM");
    ASSERT_NE(nullptr, pHeap);
    const unsigned int usedBefore = pHeap->GetSizeUsed();
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        WiiHBMManager manager;
        manager.Initialize();
        ASSERT_TRUE(manager.GetHBM().IsAllocated());
        EXPECT_TRUE(manager.GetHBM().HasLayout());
        EXPECT_NE(nullptr, manager.GetBanIconTpl());
        EXPECT_EQ(1, HBMHostIsCreated());
        EXPECT_GT(pHeap->GetSizeUsed(), usedBefore);
        manager.Release();
        EXPECT_EQ(0, HBMHostIsCreated());
        EXPECT_FALSE(manager.GetHBM().IsAllocated());
        EXPECT_EQ(nullptr, manager.GetBanIconTpl());
        EXPECT_EQ(usedBefore, pHeap->GetSizeUsed());
    }
    DVDHostSetRoot(nullptr);
}

TEST_F(HBMEngineTest, TheSetUpRecordFollowsTheTelevisionAndTheScreen)
{
    struct Case
    {
        int   pal, wide;
        float frameDelta, adjustX;
    };
    const Case kCases[] = {{0, 0, 1.0f, 1.0f}, {1, 0, 1.2f, 1.0f}, {0, 1, 1.0f, 1.3684211f}};
    for (const Case& c : kCases)
    {
        HostGetOptions()->pal = c.pal;
        HostGetOptions()->wideAspect = c.wide;
        WiiHBM hbm;
        HBMDataInfo info = {};
        {
            // The fixture's menu holds its own record in the menu's heap; the test's extra records,
            // freed below, are the test's.
            AllocationScope scope(MemoryManager::Instance()->GetHostHeap());
            EXPECT_EQ(1, hbm.InitializeHBMDataInfo(info));
        }
        EXPECT_FLOAT_EQ(c.frameDelta, info.frameDelta);
        EXPECT_EQ(c.adjustX, info.adjust.x);
        EXPECT_EQ(1.0f, info.adjust.y);
        EXPECT_EQ(0x80000u, info.memSize);
        EXPECT_EQ(1, info.backFlag);
        EXPECT_EQ(nullptr, info.pAllocator);
        EXPECT_NE(nullptr, info.layoutBuf);
        EXPECT_EQ(0u, info.configBufSize % 32);
        EXPECT_NE(0u, info.configBufSize);
        // The menu keeps these for the program's life; the test's copies go.
        for (void* pBlock : {info.mem, info.layoutBuf, info.spkSeBuf, info.msgBuf, info.configBuf})
            VXfree(pBlock);
    }
    HostGetOptions()->pal = 0;
    HostGetOptions()->wideAspect = 0;
}

// A missing or empty file is refused with a line instead of an empty block read from a closed stream.
TEST_F(HBMEngineTest, LoadFileRefusesWhatItCannotRead)
{
    unsigned long length = 123;
    EXPECT_EQ(nullptr, LoadFile("hbm/NoSuchFile.arc", &length));
    EXPECT_EQ(0ul, length);
    EXPECT_EQ(nullptr, LoadFile(nullptr, nullptr));

    void* pBlock = LoadFile("hbm/config.txt", &length);
    ASSERT_NE(nullptr, pBlock);
    EXPECT_EQ(0ul, length % 32);
    EXPECT_EQ(0, memcmp(pBlock, "backColor=", 10));
    // The tail past the file is cleared.
    EXPECT_EQ('\0', static_cast<char*>(pBlock)[length - 1]);
    VXfree(pBlock);
}

// The menu passes a remote whose probe says it is there (even with an error), and none otherwise.
TEST_F(HBMEngineTest, TheMenuSeesTheRemotesTheProbeReports)
{
    WiiHBM hbm;
    KPADStatus pointing = Sample(0);
    pointing.dpd_valid_fg = 1;
    pointing.pos = {0.25f, -0.5f};
    KPADHostQueueRead(WPAD_CHAN0, &pointing, 1);
    hbm.ReadControllerData();
    const ControllerData& data = hbm.GetInputData();
    EXPECT_NE(nullptr, data.m_HBMControllerData.wiiCon[0].kpad);
    EXPECT_FLOAT_EQ(0.25f, data.m_HBMControllerData.wiiCon[0].pos.x);
    EXPECT_EQ(nullptr, data.m_HBMControllerData.wiiCon[1].kpad);
    EXPECT_EQ(-1, data.m_Channels[1].m_PadResult);

    // Lost from view: the sample keeps the last position seen.
    KPADStatus away = Sample(0);
    KPADHostQueueRead(WPAD_CHAN0, &away, 1);
    hbm.ReadControllerData();
    EXPECT_FLOAT_EQ(0.25f, data.m_Channels[0].m_KPadStatus[0].pos.x);
    EXPECT_FLOAT_EQ(-0.5f, data.m_Channels[0].m_KPadStatus[0].pos.y);
}

namespace
{
class BanIconPictureTest : public GXPictureTest
{
protected:
    void SetUp() override
    {
        m_HBMUsedBefore = HBMHeapUsed();
        GXPictureTest::SetUp();
        HostGetOptions()->wideAspect = 0;
        DVDHostSetRoot(QM_DISC_DIR);
        // The icon reads the render mode of a renderer that need not be running.
        if (Core::GetRenderer() == nullptr)
        {
            Core::CreateRenderer();
            m_MadeRenderer = 1;
        }
        m_Manager.Initialize();
        ASSERT_NE(nullptr, m_Manager.GetBanIconTpl());
        // A grey backdrop, so that the icon's blending shows.
        Quad(0, 0, 640, 456, GXColor{90, 90, 90, 255});
    }
    void TearDown() override
    {
        m_Manager.Release();
        if (m_MadeRenderer)
        {
            Renderer* pRenderer = Core::GetRenderer();
            Core::SetRenderer(nullptr);
            delete pRenderer;
        }
        DVDHostSetRoot(nullptr);
        // "HBM" holds one menu's files: a second manager's left behind starves the program's.
        EXPECT_EQ(m_HBMUsedBefore, HBMHeapUsed()) << "the test's manager left blocks in \"HBM\"";
    }

    static unsigned int HBMHeapUsed()
    {
        Heap* pHeap = MemoryManager::Instance()->GetHeap("HBM");
        if (pHeap == nullptr)
            return 0;
        pHeap->ReleaseHeldBlocks();
        return pHeap->GetSizeUsed();
    }

    WiiHBMManager m_Manager;
    int           m_MadeRenderer = 0;
    unsigned int  m_HBMUsedBefore = 0;
};
} // namespace

TEST_F(BanIconPictureTest, TheIconInTheUpperLeftAtFullAndHalfAlpha)
{
    m_Manager.DrawBanIcon(255);
    ExpectPicture("HBMBanIcon");

    // At half alpha the ring's white lies halfway between the backdrop and white.
    SetUp2D();
    Quad(0, 0, 640, 456, GXColor{90, 90, 90, 255});
    m_Manager.DrawBanIcon(127);
    ReadEfb();
    int brightest = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 100; x < 260; ++x)
            brightest = std::max(brightest, (int)Pixel(x, y)[0]);
    EXPECT_NEAR(90 + (255 - 90) / 2, brightest, 4);
}
