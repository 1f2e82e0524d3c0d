// The assert window drawn for real: the engine started headless on the demo disc, an assert raised on
// the main thread, and the frame buffer the window shows read back while the record waits.
#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Framework/DebugMessageWindow.h"
#include "Engine/Framework/Engine.h"
#include "Engine/Render/Renderable.h"
#include "Engine/Render/Renderer.h"
#include "Engine/Core/ShortRect.h"
#include "Engine/Events/EventSystem.h"
#include "Engine/UI/TextIcon.h"
#include "Engine/Core/Thread.h"
#include "Host/HostOptions.h"
#include "Host/WiiSDK/DVDHost.h"
#include "Host/WiiSDK/GXHost.h"
#include "Tests/Support/UnexpectedAssert.h"

#include <gtest/gtest.h>

#include <stdint.h>

#include <atomic>
#include <vector>

namespace
{
struct Shot
{
    std::vector<uint8_t> rgba;
    int                  width = 0;
    int                  height = 0;
    int                  taken = 0;
};
Shot s_Shot;

// The user's input as the window polls it after each frame: the first frame is drawn over what the
// game left in the frame buffer, every later one over the window's own clear colour, so the picture is
// taken after the second and then the user continues.
int s_Polls;
bool AnswerOnSecondFrame(AssertAction& action)
{
    if (++s_Polls < 2)
        return false;
    const unsigned char* pBuffer = Core::GetRenderer()->GetInUseFrameData()->pBuffer;
    s_Shot.taken = GXHostReadFrameBuffer(pBuffer, &s_Shot.rgba, &s_Shot.width, &s_Shot.height);
    action = AssertAction_Continue;
    return true;
}

bool Near(int value, int expected) { return value >= expected - 12 && value <= expected + 12; }

// Pixels of a band of rows: those of the dark blue background and those of light text.
void CountBand(const Shot& shot, int firstRow, int lastRow, int* pBlue, int* pText)
{
    *pBlue = *pText = 0;
    for (int y = firstRow; y <= lastRow && y < shot.height; ++y)
    {
        for (int x = 0; x < shot.width; ++x)
        {
            const uint8_t* p = &shot.rgba[((size_t)y * shot.width + x) * 4];
            if (Near(p[0], 5) && Near(p[1], 5) && Near(p[2], 100))
                ++*pBlue;
            else if (p[0] > 160 && p[1] > 160 && p[2] > 160)
                ++*pText;
        }
    }
}

class DebugMessageWindowDrawTest : public testing::Test
{
protected:
    void SetUp() override
    {
        Thread::SetMainThreadId(Thread::GetCurrentThreadId());
        DVDHostSetRoot(QM_DISC_DIR);
        HostGetOptions()->headless = 1;
        ASSERT_EQ(1, m_Engine.Initialize("Engine", nullptr, 0));
    }
    void TearDown() override
    {
        m_Engine.Uninitialize();
        // The channels the shutdown unregistered are freed by the next flush, and this engine ran no
        // frame: without one they would hold their share of "Engine" after every test.
        EventSystem::Instance()->Flush();
        DVDHostSetRoot(nullptr);
    }

    Engine m_Engine;
};
} // namespace

TEST_F(DebugMessageWindowDrawTest, AShownRecordIsLightTextOnDarkBlue)
{
    DebugMessageWindow* pWindow = DebugMessageWindow::Instance();
    ASSERT_TRUE(pWindow->IsInitialized());
    ASSERT_NE(nullptr, pWindow->GetTitleIcon()) << "the demo disc carries the window's font";
    float titleX, titleY;
    pWindow->GetTitleIcon()->GetPosition(&titleX, &titleY);
    const float lineHeight = const_cast<TextIcon*>(pWindow->GetTitleIcon())->GetHeight();
    ASSERT_GT(lineHeight, 4.0f);

    s_Shot = Shot();
    s_Polls = 0;
    HostAssertPolicy savedPolicy = HostGetOptions()->assertPolicy;
    SetAssertCaptureHook(nullptr);   // the window itself answers
    HostGetOptions()->assertPolicy = HostAssertPolicy_Ask;
    DebugMessage* pRecord = pWindow->GetFreeDebugMessage();
    pRecord->SetFileInfo(AnswerOnSecondFrame, 95, "TestBody", "DebugMessageWindowDrawTest.cpp", "false", "Assert");
    pRecord->SetMessage("The window draws this line");
    pWindow->Show(pRecord);
    HostGetOptions()->assertPolicy = savedPolicy;
    EndAssertCapture();
    EXPECT_EQ(AssertAction_Continue, pRecord->GetAction());
    pWindow->FreeDebugMessage(pRecord);
    EXPECT_EQ(2, s_Polls);
    ASSERT_EQ(1, s_Shot.taken);
    ASSERT_GT(s_Shot.width, 0);

    ShortRect rect;
    Core::GetRenderer()->GetBackBufferRect(&rect);
    const float backBufferHeight = (float)(rect.m_Bottom - rect.m_Top);
    // The frame buffer holds the back buffer's lines one to one.
    const float scale = 1.0f;
    auto row = [&](float backBufferY) { return (int)(backBufferY * scale); };

    int blue, text;
    CountBand(s_Shot, 0, s_Shot.height - 1, &blue, &text);
    EXPECT_GT(blue, s_Shot.width * s_Shot.height / 2) << "cleared to dark blue";

    // Title, then one blank line, then the message's first line.
    CountBand(s_Shot, row(titleY), row(titleY + lineHeight) - 1, &blue, &text);
    EXPECT_GT(text, 20) << "the title \"Assert\"";
    float messageY = titleY + 2.0f * lineHeight;
    CountBand(s_Shot, row(messageY), row(messageY + lineHeight) - 1, &blue, &text);
    EXPECT_GT(text, 60) << "the message line";
    // Empty message lines draw nothing.
    CountBand(s_Shot, row(messageY + 5.0f * lineHeight), row(messageY + 12.0f * lineHeight) - 1, &blue, &text);
    EXPECT_EQ(0, text);
    // The file information block starts at seven tenths of the height; the legend is last.
    float fileY = (float)(int)(0.7f * backBufferHeight);
    CountBand(s_Shot, row(fileY), row(fileY + lineHeight) - 1, &blue, &text);
    EXPECT_GT(text, 40) << "File: ...";
    float legendY = fileY + 5.0f * lineHeight;
    CountBand(s_Shot, row(legendY), row(legendY + lineHeight) - 1, &blue, &text);
    EXPECT_GT(text, 40) << "the legend";
    // Text starts at seven hundredths of the width: nothing lies left of it.
    int leftText = 0;
    for (int y = 0; y < s_Shot.height; ++y)
        for (int x = 0; x < (int)(titleX * scale) - 1; ++x)
        {
            const uint8_t* p = &s_Shot.rgba[((size_t)y * s_Shot.width + x) * 4];
            leftText += p[0] > 160 && p[1] > 160 && p[2] > 160;
        }
    EXPECT_EQ(0, leftText);
}

TEST_F(DebugMessageWindowDrawTest, CreateLaysTheLinesOutFromTheBackBuffer)
{
    DebugMessageWindow* pWindow = DebugMessageWindow::Instance();
    ASSERT_NE(nullptr, pWindow->GetTitleIcon());
    ShortRect rect;
    Core::GetRenderer()->GetBackBufferRect(&rect);
    const float width = (float)(rect.m_Right - rect.m_Left);
    const float height = (float)(rect.m_Bottom - rect.m_Top);
    TextIcon* pTitle = const_cast<TextIcon*>(pWindow->GetTitleIcon());
    const float line = pTitle->GetHeight();
    EXPECT_GT(line, 0.0f) << "an empty line measures one line";

    struct Expected
    {
        const TextIcon* pIcon;
        float           y;
    };
    const float top = (float)(int)(0.1f * height);
    const float info = (float)(int)(0.7f * height);
    std::vector<Expected> expected = {{pWindow->GetTitleIcon(), top}};
    for (int i = 0; i < DebugMessageWindow::NUM_MESSAGE_LINES; ++i)
        expected.push_back({pWindow->GetMessageIcon(i), top + (2 + i) * line});
    for (int i = 0; i < 4; ++i)
        expected.push_back({pWindow->GetFileInfoIcon(i), info + i * line});
    expected.push_back({pWindow->GetFileInfoIcon(4), info + 5 * line});

    for (size_t i = 0; i < expected.size(); ++i)
    {
        ASSERT_NE(nullptr, expected[i].pIcon) << i;
        float x, y;
        expected[i].pIcon->GetPosition(&x, &y);
        EXPECT_EQ((float)(int)(0.07f * width), x) << i;
        EXPECT_EQ((float)(int)expected[i].y, y) << i;
        EXPECT_EQ(DebugMessageWindow::LINE_SIZE, expected[i].pIcon->GetMaxTextLength()) << i;
        EXPECT_EQ(0xFFFFFFFFu, expected[i].pIcon->GetColor()) << "opaque white";
    }
}

namespace
{
// Raises a record through the window from the render thread, a while into the frame: by then the
// main thread is showing its own.
class AssertingRenderable : public Renderable
{
public:
    void PerformRenderEvent(AssetHandle*) override
    {
        Thread::Sleep(100);
        DebugMessageWindow* pWindow = DebugMessageWindow::Instance();
        DebugMessage* pRecord = pWindow->GetFreeDebugMessage();
        pRecord->SetFileInfo(nullptr, 2, "PerformRenderEvent", "render.cpp", "false", "Assert");
        pRecord->SetMessage("raised while drawing");
        pWindow->Show(pRecord);
        m_Action = pRecord->GetAction();
        pWindow->FreeDebugMessage(pRecord);
    }

    std::atomic<int> m_Action{AssertAction_Invalid};
};
} // namespace

// The main thread waits for the frame in flight before it shows a record; the render thread, raising
// one of its own meanwhile, must get the window in turn rather than wait on it for ever.
TEST_F(DebugMessageWindowDrawTest, AnAssertOnTheRenderThreadWhileTheMainThreadShowsOneEndsBoth)
{
    HostAssertPolicy savedPolicy = HostGetOptions()->assertPolicy;
    SetAssertCaptureHook(nullptr);   // the window itself answers
    HostGetOptions()->assertPolicy = HostAssertPolicy_Continue;
    DebugMessageWindow* pWindow = DebugMessageWindow::Instance();
    ASSERT_NE(nullptr, pWindow->GetTitleIcon()) << "the window draws only with its font";
    Renderer* pRenderer = Core::GetRenderer();
    {
        AssertingRenderable renderable;
        // The engine starts its first frame in Initialize: it ends before the test builds its own.
        pRenderer->FinishFrame();
        pRenderer->InitializeFrame(nullptr);
        pRenderer->Insert(Renderer::RenderStage_Opaque, Renderer::RenderEventDesc(&renderable, nullptr, 0.0f));
        pRenderer->SetupFrame();
        pRenderer->StartFrame();

        DebugMessage* pRecord = pWindow->GetFreeDebugMessage();
        pRecord->SetFileInfo(nullptr, 1, "TestBody", "DebugMessageWindowDrawTest.cpp", "false", "Assert");
        pRecord->SetMessage("raised on the main thread");
        pWindow->Show(pRecord);
        EXPECT_EQ(AssertAction_Continue, pRecord->GetAction());
        pWindow->FreeDebugMessage(pRecord);
        EXPECT_EQ(AssertAction_Continue, renderable.m_Action.load());
        // The window started the game's frame again behind it.
        EXPECT_TRUE(pRenderer->IsRendering());
        pRenderer->FinishFrame();
    }
    // Leave a frame in flight without the renderable, as Initialize did, for Uninitialize to end.
    pRenderer->InitializeFrame(nullptr);
    pRenderer->SetupFrame();
    pRenderer->StartFrame();
    HostGetOptions()->assertPolicy = savedPolicy;
    EndAssertCapture();
}
