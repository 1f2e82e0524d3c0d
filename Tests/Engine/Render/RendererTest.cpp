#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Engine/Render/Renderable.h"
#include "Engine/Render/Renderer.h"
#include "Engine/Render/RendererSettings.h"
#include "Engine/Core/ShortRect.h"
#include "Engine/Render/WiiVertexManager.h"
#include "Tests/Engine/Core/FunctionThread.h"
#include "Tests/Host/WiiSDK/GXPictureTest.h"
#include "Host/HostOptions.h"
#include "Host/WiiSDK/GX.h"
#include "Host/WiiSDK/GXHost.h"
#include "Host/WiiSDK/GX/GXState.h"
#include "Host/WiiSDK/OSHost.h"
#include "Host/WiiSDK/VI.h"
#include "Host/WiiSDK/VIHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
OSTime s_Now = 0;
OSTime FrozenTime() { return s_Now; }
void   SetSeconds(double seconds) { s_Now = (OSTime)(seconds * OS_TIMER_CLOCK); }

// Writes down what it was asked to draw, and on which thread.
class RecordingRenderable : public Renderable
{
public:
    RecordingRenderable(std::vector<std::string>* pLog, const char* pName) : m_pLog(pLog), m_pName(pName) {}
    void PerformRenderEvent(AssetHandle* pMaterial) override
    {
        m_pLog->push_back(m_pName);
        m_LastMaterial = pMaterial;
        m_DrawThread = Thread::GetCurrentThreadId();
    }

    std::vector<std::string>* m_pLog;
    const char*               m_pName;
    AssetHandle*              m_LastMaterial = nullptr;
    unsigned int              m_DrawThread = 0;
};

// Draws through whatever the test gives it, on the thread that replays the stages.
class DrawingRenderable : public Renderable
{
public:
    explicit DrawingRenderable(std::function<void()> draw) : m_Draw(std::move(draw)) {}
    void PerformRenderEvent(AssetHandle*) override
    {
        m_Draw();
        // Set behind the vertex manager's back: it must not trust its cache.
        WiiVertexManager::Instance()->InvalidateVertexFormats();
    }

private:
    std::function<void()> m_Draw;
};

class RendererTest : public GXPictureTest
{
protected:
    void SetUp() override
    {
        m_Options = *HostGetOptions();
        GXPictureTest::SetUp();
        HostGetOptions()->pal = 0;
        HostGetOptions()->wideAspect = 0;
        // Retraces step when waited for (manual retraces), so a hand-off never waits for a clock.
        g_Renderer_DebugGpuHangs = false;
        g_Renderer_Multithreaded = true;
        SetSeconds(1.0);
    }
    void TearDown() override
    {
        *HostGetOptions() = m_Options;
        g_Renderer_DebugGpuHangs = true;
        g_Renderer_Multithreaded = true;
        g_Renderer_DisableFog = false;
        OSHostSetTimeSource(nullptr);
    }

    template <typename Insert>
    static void Frame(Renderer& renderer, Insert insert)
    {
        renderer.InitializeFrame(nullptr);
        insert();
        renderer.SetupFrame();
        renderer.StartFrame();
        renderer.FinishFrame();
    }

    // The frame buffer keeps 6 bits a channel, so colours come back within 4 of what was drawn.
    void ReadShownFrame(Renderer& renderer)
    {
        ASSERT_TRUE(GXHostReadFrameBuffer(renderer.GetInUseFrameData()->pBuffer, &m_Pixels, &m_Width, &m_Height));
        ASSERT_EQ(456, m_Height);
    }
    void ExpectShown(int x, int y, GXColor expected) const { ExpectPixel(x, y, expected.r, expected.g, expected.b, 4); }

    HostOptions m_Options;
};

Renderer::RenderEventDesc MakeEvent(Renderable* pRenderable, float depth)
{
    return Renderer::RenderEventDesc(pRenderable, nullptr, depth);
}
} // namespace

TEST_F(RendererTest, DepthsWithinAThousandthCompareEqual)
{
    struct Case
    {
        float a, b;
        int   ascending;   // sign of SortRenderList(a, b)
    };
    const Case cases[] = {
        {1.0f, 1.0004f, 0}, {1.0f, 1.002f, -1}, {1.002f, 1.0f, 1}, {-5.0f, 3.0f, -1}, {0.0f, 0.0f, 0}, {-0.0005f, 0.0f, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
        Renderer::RenderEventDesc a(nullptr, nullptr, c.a), b(nullptr, nullptr, c.b);
        int ascending = SortRenderList(&a, &b);
        int descending = SortTransparentRenderList(&a, &b);
        EXPECT_EQ(c.ascending, (ascending > 0) - (ascending < 0));
        EXPECT_EQ(-c.ascending, (descending > 0) - (descending < 0));
    }
}

// Stages draw in their fixed order whatever the insertion order; the transparent stage goes back
// to front, every other one front to back; the post-screen-effects list is never drawn.
TEST_F(RendererTest, AFrameDrawsTheStagesInTheirOrder)
{
    for (int multithreaded = 1; multithreaded >= 0; --multithreaded)
    {
        SCOPED_TRACE(multithreaded ? "render thread" : "inline");
        g_Renderer_Multithreaded = multithreaded != 0;
        Renderer renderer;
        renderer.Initialize();

        std::vector<std::string> log;
        const char* kNames[] = {"Custom1", "Opaque", "Custom2", "ShadowReceiver", "Transparency", "Custom3",
                                "PostScreenEffects", "Custom4", "Bink", "Scaleform", "UI", "Custom5"};
        std::vector<RecordingRenderable*> byStage;
        for (const char* pName : kNames)
            byStage.push_back(new RecordingRenderable(&log, pName));
        RecordingRenderable near(&log, "near"), middle(&log, "middle"), far(&log, "far");
        int material = 0;

        renderer.InitializeFrame(nullptr);
        for (int stage = Renderer::RenderStage_Count - 1; stage >= 0; --stage)
            renderer.Insert((Renderer::RenderStage)stage, MakeEvent(byStage[stage], 0.0f));
        renderer.Insert(Renderer::RenderStage_Opaque, MakeEvent(&far, 30.0f));
        renderer.Insert(Renderer::RenderStage_Opaque, Renderer::RenderEventDesc(&near, (AssetHandle*)&material, -10.0f));
        renderer.Insert(Renderer::RenderStage_Opaque, MakeEvent(&middle, 2.0f));
        renderer.Insert(Renderer::RenderStage_Transparency, MakeEvent(&middle, 2.0f));
        renderer.Insert(Renderer::RenderStage_Transparency, Renderer::RenderEventDesc(&near, (AssetHandle*)&material, -10.0f));
        renderer.Insert(Renderer::RenderStage_Transparency, MakeEvent(&far, 30.0f));
        renderer.SetupFrame();
        renderer.StartFrame();
        if (!multithreaded)
        {
            EXPECT_EQ(17u, log.size()) << "drawn before StartFrame returns";
        }
        renderer.FinishFrame();

        std::vector<std::string> wanted = {"Custom1", "near", "Opaque", "middle", "far", "Custom2", "ShadowReceiver",
                                           "far", "middle", "Transparency", "near", "Custom3", "Custom4", "Bink",
                                           "Scaleform", "UI", "Custom5"};
        EXPECT_EQ(wanted, log);
        EXPECT_EQ((AssetHandle*)&material, near.m_LastMaterial);
        if (multithreaded)
            EXPECT_NE(Thread::GetCurrentThreadId(), near.m_DrawThread);
        else
            EXPECT_EQ(Thread::GetCurrentThreadId(), near.m_DrawThread);
        EXPECT_EQ(1, renderer.GetCurrentFrameNumber());

        // The next frame starts from empty lists, the never-drawn one included.
        renderer.InitializeFrame(nullptr);
        for (int stage = 0; stage < Renderer::RenderStage_Count; ++stage)
            EXPECT_EQ(0, renderer.GetRenderList((Renderer::RenderStage)stage).GetSize());
        renderer.SetupFrame();
        renderer.StartFrame();
        renderer.FinishFrame();
        for (RecordingRenderable* pRenderable : byStage)
            delete pRenderable;
    }
}

// Starting the graphics again resets its vertex formats (a second start-up in one process): the
// vertex manager, which outlives the renderer, sets a list again rather than trusting its cache.
TEST_F(RendererTest, ARendererStartedAgainHasTheVertexFormatsSetAgain)
{
    const GXVtxAttrFmtList list[] = {{GX_VA_POS, GX_POS_XYZ, GX_F32, 5}, {GX_VA_NULL, GX_POS_XYZ, GX_F32, 0}};
    WiiVertexManager* pManager = WiiVertexManager::Instance();
    GXVtxFmt          format = GX_MAX_VTXFMT;
    {
        Renderer renderer;
        renderer.Initialize();
        pManager->SetVertexFormat(list, sizeof(list), &format);
        ASSERT_EQ(5, g_GXState.vtxFmt[format][GX_VA_POS].frac);
    }
    Renderer renderer;
    renderer.Initialize();
    pManager->SetVertexFormat(list, sizeof(list), &format);
    EXPECT_EQ(5, g_GXState.vtxFmt[format][GX_VA_POS].frac);
}

TEST_F(RendererTest, TheLockRefusesWhileAFrameIsOpen)
{
    Renderer renderer;
    renderer.Initialize();
    EXPECT_EQ(1, renderer.TryLock());
    renderer.Unlock();

    renderer.InitializeFrame(nullptr);
    EXPECT_EQ(1, renderer.IsRendering());
    EXPECT_EQ(0, renderer.TryLock());
    {
        AssertCapture capture;
        renderer.InitializeFrame(nullptr);
        std::vector<CapturedAssert> reports = capture.GetReports();
        ASSERT_EQ(1u, reports.size());
        EXPECT_EQ("Multithreaded Rendering Bug: Something locked the renderer - but the renderer needs to render",
                  reports[0].message);
    }
    renderer.SetupFrame();
    renderer.StartFrame();
    renderer.FinishFrame();
    EXPECT_EQ(0, renderer.IsRendering());

    // The refused start took nothing, so the frame gave the lock back completely.
    int takenElsewhere = 0;
    FunctionThread other([&] {
        takenElsewhere = renderer.TryLock();
        if (takenElsewhere)
            renderer.Unlock();
    });
    other.RunToEnd();
    EXPECT_EQ(1, takenElsewhere);
}

// The first frame goes to buffer 1 while buffer 0 is shown, then they alternate.
TEST_F(RendererTest, FrameBuffersAlternateStartingWithTheSecond)
{
    Renderer renderer;
    renderer.Initialize();
    unsigned char* pFirst = renderer.GetInUseFrameData()->pBuffer;
    unsigned char* pSecond = renderer.GetFreeFrameData()->pBuffer;
    EXPECT_LT(pFirst, pSecond);
    EXPECT_EQ(0u, (uintptr_t)pFirst % 32);
    EXPECT_EQ(0u, (uintptr_t)pSecond % 32);
    EXPECT_GE((size_t)(pSecond - pFirst), (size_t)640 * 456 * 2);

    unsigned char* pExpected[] = {pSecond, pFirst, pSecond};
    for (unsigned char* pShown : pExpected)
    {
        Frame(renderer, [] {});
        EXPECT_EQ(pShown, renderer.GetInUseFrameData()->pBuffer);
        EXPECT_NE(renderer.GetInUseFrameData(), renderer.GetFreeFrameData());
    }
    EXPECT_EQ(3, renderer.GetCurrentFrameNumber());
}

TEST_F(RendererTest, VideoModeFollowsTheConsoleSettings)
{
    struct Case
    {
        int      pal, wide;
        uint16_t viXOrigin, viYOrigin, viWidth, viHeight, xfbHeight;
        float    aspect;
    };
    const Case cases[] = {
        {0, 1, 17, 12, 686, 456, 456, 16.0f / 9.0f},
        {1, 0, 27, 16, 666, 542, 542, 4.0f / 3.0f},
        {0, 0, 25, 12, 670, 456, 456, 4.0f / 3.0f},
        {1, 1, 19, 16, 682, 542, 542, 16.0f / 9.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "pal " << c.pal << " wide " << c.wide);
        HostGetOptions()->pal = c.pal;
        HostGetOptions()->wideAspect = c.wide;
        Renderer renderer;
        renderer.Initialize();
        const GXRenderModeObj* pMode = renderer.GetRenderMode();
        EXPECT_EQ(c.viXOrigin, pMode->viXOrigin);
        EXPECT_EQ(c.viYOrigin, pMode->viYOrigin);
        EXPECT_EQ(c.viWidth, pMode->viWidth);
        EXPECT_EQ(c.viHeight, pMode->viHeight);
        EXPECT_EQ(c.xfbHeight, pMode->xfbHeight);
        EXPECT_EQ(640, pMode->fbWidth);
        EXPECT_EQ(456, pMode->efbHeight);
        EXPECT_FLOAT_EQ(c.aspect, renderer.GetAspectRatio());

        ShortRect rect;
        renderer.GetBackBufferRect(&rect);
        EXPECT_EQ(0, rect.m_Top);
        EXPECT_EQ(0, rect.m_Left);
        EXPECT_EQ(456, rect.m_Bottom);
        EXPECT_EQ(640, rect.m_Right);
        renderer.InitializeFrame(nullptr);
        EXPECT_EQ(0, renderer.GetCurrentViewport().x);
        EXPECT_EQ(0, renderer.GetCurrentViewport().y);
        EXPECT_EQ(640, renderer.GetCurrentViewport().width);
        EXPECT_EQ(456, renderer.GetCurrentViewport().height);
        renderer.SetupFrame();
        renderer.StartFrame();
        renderer.FinishFrame();
    }
}

// The back colour fills only what the scene left at the cleared depth.
TEST_F(RendererTest, TheBackColourFillsOnlyWhereNothingWasDrawn)
{
    const GXColor green = {0, 255, 0, 255}, red = {255, 0, 0, 255}, black = {0, 0, 0, 255};
    Renderer renderer;
    renderer.Initialize();
    DrawingRenderable quad([&] {
        SetUp2D();
        GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
        Quad(0, 0, 64, 64, green, -0.5f);
    });
    for (int enable = 1; enable >= 0; --enable)
    {
        SCOPED_TRACE(enable ? "back colour on" : "back colour off");
        Frame(renderer, [&] {
            renderer.SetBackColor(Vector(1.0f, 0.0f, 0.0f), enable);
            renderer.Insert(Renderer::RenderStage_Opaque, MakeEvent(&quad, 0.0f));
        });
        ReadShownFrame(renderer);
        ExpectShown(32, 32, green);
        ExpectShown(320, 300, enable ? red : black);
        ExpectShown(639, 455, enable ? red : black);
    }
}

TEST_F(RendererTest, BackColourComponentsSaturate)
{
    Renderer renderer;
    renderer.SetBackColor(Vector(2.0f, -1.0f, 0.5f), 1);
    EXPECT_EQ(255, renderer.GetBackColor().gxColor.r);
    EXPECT_EQ(0, renderer.GetBackColor().gxColor.g);
    EXPECT_EQ(127, renderer.GetBackColor().gxColor.b);
    EXPECT_EQ(1, renderer.GetBackColor().enable);
}

TEST_F(RendererTest, TheLoadingIndicatorCountsDownEveryHalfSecond)
{
    struct Case
    {
        float seconds;
        int   squares;
    };
    const Case cases[] = {{0.0f, 3}, {0.49f, 3}, {0.5f, 2}, {1.0f, 1}, {1.5f, 0}, {1.99f, 0}, {2.0f, 3}, {2.5f, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(c.squares, Renderer::LoadingImagesToShow(c.seconds)) << c.seconds << " s";

    OSHostSetTimeSource(FrozenTime);
    Renderer renderer;
    renderer.Initialize();
    Frame(renderer, [] {});   // not shown: the indicator's clock restarts
    renderer.ShowLoading(1);
    Frame(renderer, [] {});
    ReadShownFrame(renderer);
    const GXColor square = {73, 74, 67, 255}, black = {0, 0, 0, 255};
    ExpectShown(565, 50, square);
    ExpectShown(568, 53, square);
    ExpectShown(569, 50, black);
    ExpectShown(575, 51, square);
    ExpectShown(583, 52, square);
    ExpectShown(587, 52, black);
}

// Behind a loading screen the renderer makes its render targets' kinds of copy once, so the level's
// first frame finds them made; the copies read the frame buffer and leave what was drawn as it was.
TEST_F(RendererTest, ALoadingFrameMakesTheTargetCopiesAndLeavesThePictureAsDrawn)
{
    const GXColor green = {0, 255, 0, 255}, black = {0, 0, 0, 255};
    // The loading indicator keeps its own clock: frozen, both frames show it alike on a slow machine.
    OSHostSetTimeSource(FrozenTime);
    Renderer renderer;
    renderer.Initialize();
    renderer.ShowLoading(1);
    DrawingRenderable quad([&] {
        SetUp2D();
        Quad(0, 0, 64, 64, green);
    });
    std::vector<uint8_t> shown[2];
    for (int frame = 0; frame < 2; ++frame)
    {
        SCOPED_TRACE(frame == 0 ? "the frame that makes the copies" : "a later one");
        Frame(renderer, [&] { renderer.Insert(Renderer::RenderStage_Opaque, MakeEvent(&quad, 0.0f)); });
        ReadShownFrame(renderer);
        ExpectShown(0, 0, green);
        ExpectShown(7, 7, green);
        ExpectShown(63, 63, green);
        ExpectShown(100, 100, black);
        shown[frame] = m_Pixels;
    }
    EXPECT_TRUE(shown[0] == shown[1]);
}

TEST_F(RendererTest, TheFogStackDecidesTheFarClip)
{
    const Renderer::GXFogDesc base = {GX_FOG_NONE, {0, 0, 0, 0}, 0.0f, 1000.0f};
    const Renderer::GXFogDesc linear = {GX_FOG_PERSP_LIN, {10, 20, 30, 255}, 10.0f, 200.0f};
    Renderer renderer;
    renderer.PushFog(base);
    renderer.PushFog(linear);
    EXPECT_FLOAT_EQ(200.0f, renderer.GetFrameFarClip());
    renderer.PopFog();
    EXPECT_FLOAT_EQ(1000.0f, renderer.GetFrameFarClip());
    EXPECT_EQ(1, renderer.GetFogStack().GetSize());

    struct Case
    {
        float end;
        float farClip;
    };
    const Case editorCases[] = {{500.0f, 10000.0f}, {20000.0f, 20000.0f}};
    renderer.SetLevelEditorMode(1);
    for (const Case& c : editorCases)
    {
        renderer.PushFog(Renderer::GXFogDesc{GX_FOG_PERSP_EXP, {0, 0, 0, 0}, 0.0f, c.end});
        EXPECT_FLOAT_EQ(c.farClip, renderer.GetFrameFarClip()) << "end " << c.end;
        renderer.PopFog();
    }
    renderer.SetLevelEditorMode(0);
    renderer.PopFog();

    g_Renderer_DisableFog = true;
    renderer.PushFog(linear);
    EXPECT_FLOAT_EQ(1000.0f, renderer.GetFrameFarClip());
}

TEST_F(RendererTest, AScreenShotIsATopDownBitmap)
{
    // 8 x 4 pixels: two tiles; each pixel's channels say where it came from.
    unsigned char tiled[2 * 64];
    for (int tile = 0; tile < 2; ++tile)
        for (int i = 0; i < 16; ++i)
        {
            tiled[tile * 64 + i * 2] = (unsigned char)(0xA0 + tile);           // alpha
            tiled[tile * 64 + i * 2 + 1] = (unsigned char)(tile * 16 + i);     // red
            tiled[tile * 64 + 32 + i * 2] = (unsigned char)(0x40 + i);         // green
            tiled[tile * 64 + 32 + i * 2 + 1] = (unsigned char)(0x80 + i);     // blue
        }
    unsigned int   size = 0;
    unsigned char* pFile = Renderer::BuildScreenShotBitmap(tiled, 8, 4, &size);
    ASSERT_EQ(8u * 4 * 4 + 54, size);
    auto u32 = [&](int offset) {
        return (unsigned int)pFile[offset] | pFile[offset + 1] << 8 | pFile[offset + 2] << 16 | (unsigned int)pFile[offset + 3] << 24;
    };
    EXPECT_EQ('B', pFile[0]);
    EXPECT_EQ('M', pFile[1]);
    EXPECT_EQ(size, u32(2));
    EXPECT_EQ(54u, u32(10));
    EXPECT_EQ(40u, u32(14));
    EXPECT_EQ(8u, u32(18));
    EXPECT_EQ((unsigned int)-4, u32(22));
    EXPECT_EQ(1, pFile[26]);
    EXPECT_EQ(32, pFile[28]);
    EXPECT_EQ(0u, u32(30));
    EXPECT_EQ(128u, u32(34));

    struct Case
    {
        int           x, y;
        unsigned char b, g, r, a;
    };
    const Case cases[] = {{0, 0, 0x80, 0x40, 0, 0xA0}, {3, 2, 0x8B, 0x4B, 11, 0xA0}, {5, 2, 0x89, 0x49, 25, 0xA1}, {7, 3, 0x8F, 0x4F, 31, 0xA1}};
    for (const Case& c : cases)
    {
        const unsigned char* p = pFile + 54 + (c.y * 8 + c.x) * 4;
        EXPECT_EQ(c.b, p[0]) << c.x << "," << c.y;
        EXPECT_EQ(c.g, p[1]) << c.x << "," << c.y;
        EXPECT_EQ(c.r, p[2]) << c.x << "," << c.y;
        EXPECT_EQ(c.a, p[3]) << c.x << "," << c.y;
    }
    delete[] pFile;

    unsigned char* pFull = Renderer::BuildScreenShotBitmap(std::vector<unsigned char>(640 * 456 * 4).data(), 640, 456, &size);
    EXPECT_EQ(1167414u, size);
    delete[] pFull;
}

TEST_F(RendererTest, ValidationTokensWrapAndRecordOnlyWhileTheWatchdogRuns)
{
    Renderer::GpuValidateThread watchdog;
    EXPECT_EQ(1, watchdog.BeginValidateGpu("Off"));
    EXPECT_EQ(nullptr, watchdog.GetRecord(1));
    watchdog.EndValidateGpu(1);
    EXPECT_EQ(1, watchdog.GetLastSubmittedToken());

    watchdog.AllocateRecords();
    unsigned char token = 0;
    for (int i = 0; i < 255; ++i)
        token = watchdog.BeginValidateGpu("On");
    EXPECT_EQ(0, token);
    EXPECT_EQ(1, watchdog.GetNextToken());
    EXPECT_STREQ("On", watchdog.GetRecord(0)->pName);
}

// The walk from the last completed token to the last submitted one crosses the wrap, and only a
// scope older than five seconds (a minute under fixed steps, which a loaded machine stretches) while
// the main thread waits counts as a hang.
TEST_F(RendererTest, TheWatchdogReportsOnlyOldScopesTheMainThreadWaitsFor)
{
    OSHostSetTimeSource(FrozenTime);
    SetSeconds(0.0);
    Renderer renderer;
    renderer.Initialize();
    Renderer::GpuValidateThread* pWatchdog = renderer.GetGpuValidateThread();
    pWatchdog->AllocateRecords();
    while (pWatchdog->GetNextToken() != 1)
        pWatchdog->EndValidateGpu(pWatchdog->BeginValidateGpu("Old"));
    SetSeconds(10.0);
    pWatchdog->EndValidateGpu(pWatchdog->BeginValidateGpu("Young"));
    GXDrawDone();

    struct Case
    {
        unsigned char completed;   // what the GPU last wrote back
        int           waiting;
        double        now;
        int           hang;
        int           fixedStep = 0;
    };
    const Case cases[] = {
        {1, 1, 10.1, 0},     // caught up
        {255, 1, 10.1, 1},   // token 0, past the wrap, is ten seconds old
        {255, 0, 10.1, 0},   // the main thread is not waiting
        {0, 1, 10.1, 0},     // only the young scope is open
        {0, 1, 15.5, 1},
        {0, 1, 15.5, 0, 1},  // behind on a loaded machine under fixed steps
        {0, 1, 70.5, 1, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "completed " << (int)c.completed << " at " << c.now << " fixed steps "
                                        << c.fixedStep);
        HostGetOptions()->fixedStep = c.fixedStep;
        GXSetDrawSync((uint16_t)(0xFF00 | c.completed));
        GXDrawDone();
        ASSERT_EQ(0xFF00 | c.completed, GXReadDrawSync());
        pWatchdog->SetMainThreadWaiting(c.waiting != 0);
        SetSeconds(c.now);
        AssertCapture capture;
        EXPECT_EQ(c.hang, pWatchdog->Check());
        std::vector<CapturedAssert> reports = capture.GetReports();
        ASSERT_EQ(c.hang ? 1u : 0u, reports.size());
        if (c.hang)
        {
            EXPECT_EQ("GPU Hang: GP is in unknown state.\n", reports[0].message);
        }
    }
    HostGetOptions()->fixedStep = 0;
    pWatchdog->SetMainThreadWaiting(false);
    pWatchdog->FreeRecords();
}

// Between its checks the watchdog sleeps. Retraces here step only when someone waits for one, as in
// a frame that is not paced by them: the watchdog neither wakes over an idle span nor steps them.
TEST_F(RendererTest, TheWatchdogSleepsBetweenItsChecks)
{
    Renderer::GpuValidateThread watchdog;
    uint32_t retraces = VIGetRetraceCount();
    watchdog.Start(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(retraces, VIGetRetraceCount());
    EXPECT_EQ(0u, watchdog.GetNumChecks());
    watchdog.Stop();
    EXPECT_TRUE(watchdog.IsDone());
    EXPECT_EQ(nullptr, watchdog.GetRecord(0));
}

// The switch starts and stops the watchdog from the frame set-up; scopes still submit tokens.
TEST_F(RendererTest, TheWatchdogFollowsItsSwitch)
{
    Renderer renderer;
    renderer.Initialize();
    g_Renderer_DebugGpuHangs = true;
    Frame(renderer, [] {});
    EXPECT_FALSE(renderer.GetGpuValidateThread()->IsDone());
    g_Renderer_DebugGpuHangs = false;
    Frame(renderer, [] {});
    EXPECT_TRUE(renderer.GetGpuValidateThread()->IsDone());
    EXPECT_EQ(nullptr, renderer.GetGpuValidateThread()->GetRecord(0));
}

// The engine destroys the renderer with its last frame set up or started: destruction waits for a
// frame the render thread is drawing, then ends; a frame that was never started is not drawn.
TEST_F(RendererTest, DestroyingTheRendererWithAFrameInFlightEnds)
{
    struct Case
    {
        const char* name;
        bool        started;
    };
    const Case cases[] = {{"the render thread is drawing the frame", true}, {"the frame was only set up", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::atomic<int> drawing(0), released(0), draws(0);
        DrawingRenderable held([&] {
            draws.fetch_add(1);
            drawing.store(1);
            while (!released.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        // One thread sets the frame up and destroys the renderer, as the engine's main thread does:
        // the frame lock is released by the thread that took it.
        std::atomic<int> ready(0), destroyed(0);
        std::thread      destroyer([&] {
            Renderer* pRenderer = new Renderer;
            pRenderer->Initialize();
            pRenderer->InitializeFrame(nullptr);
            pRenderer->Insert(Renderer::RenderStage_UI, MakeEvent(&held, 0.0f));
            pRenderer->SetupFrame();
            if (c.started)
            {
                pRenderer->StartFrame();
                while (!drawing.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ready.store(1);
            delete pRenderer;
            destroyed.store(1);
        });
        while (!ready.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (c.started)
            EXPECT_FALSE(destroyed.load()) << "the renderer went while its frame was being drawn";
        released.store(1);
        for (int ms = 0; ms < 5000 && !destroyed.load(); ++ms)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!destroyed.load())
        {
            ADD_FAILURE() << "destruction did not end";
            destroyer.detach();
            return;
        }
        destroyer.join();
        EXPECT_EQ(c.started ? 1 : 0, draws.load());
    }
}

// A stage number from a damaged material must not write past the twelve lists.
TEST_F(RendererTest, AStageOutsideTheListsIsRefused)
{
    Renderer renderer;
    std::vector<std::string> log;
    RecordingRenderable      renderable(&log, "x");
    const int                badStages[] = {Renderer::RenderStage_Invalid, Renderer::RenderStage_Count, 1000};
    for (int stage : badStages)
    {
        AssertCapture capture;
        renderer.Insert((Renderer::RenderStage)stage, MakeEvent(&renderable, 0.0f));
        EXPECT_EQ(1u, capture.GetCount()) << stage;
    }
    for (int stage = 0; stage < Renderer::RenderStage_Count; ++stage)
        EXPECT_EQ(0, renderer.GetRenderList((Renderer::RenderStage)stage).GetSize());
}

// A frame begun while the last one is still on the render thread is refused whole: its set-up must not
// edit the lists being drawn, and its start must not hand the drawn frame over a second time.
TEST_F(RendererTest, AFrameBegunWhileOneIsDrawnLeavesItAlone)
{
    Renderer renderer;
    renderer.Initialize();
    std::atomic<int> drawing(0), released(0), heldDraws(0), lateDraws(0);
    DrawingRenderable held([&] {
        heldDraws.fetch_add(1);
        drawing.store(1);
        while (!released.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    DrawingRenderable late([&] { lateDraws.fetch_add(1); });

    renderer.InitializeFrame(nullptr);
    renderer.Insert(Renderer::RenderStage_Opaque, MakeEvent(&held, 0.0f));
    renderer.SetupFrame();
    renderer.StartFrame();
    while (!drawing.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    {
        AssertCapture capture;
        renderer.InitializeFrame(nullptr);
        renderer.Insert(Renderer::RenderStage_Opaque, MakeEvent(&late, 0.0f));
        renderer.SetupFrame();
        renderer.StartFrame();
        EXPECT_EQ(2u, capture.GetCount()) << "the refused start and the refused event";
    }
    EXPECT_EQ(1, renderer.GetRenderList(Renderer::RenderStage_Opaque).GetSize());
    released.store(1);
    renderer.FinishFrame();
    EXPECT_EQ(0, renderer.IsRendering());
    EXPECT_EQ(1, renderer.GetCurrentFrameNumber());

    // The next frame is the engine's own again: drawn once, and its finish does not wait for a second.
    renderer.InitializeFrame(nullptr);
    renderer.Insert(Renderer::RenderStage_Opaque, MakeEvent(&late, 0.0f));
    renderer.SetupFrame();
    renderer.StartFrame();
    renderer.FinishFrame();
    EXPECT_EQ(1, heldDraws.load());
    EXPECT_EQ(1, lateDraws.load());
    EXPECT_EQ(2, renderer.GetCurrentFrameNumber());
}
