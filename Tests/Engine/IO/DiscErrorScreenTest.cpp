#include "Engine/IO/WiiDVDReader.h"

#include "Engine/Core/Core.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Render/Renderer.h"
#include "Engine/Memory/MemoryManager.h"
#include "../../Host/WiiSDK/GXPictureTest.h"
#include "Host/WiiSDK/OSFont.h"
#include "Host/WiiSDK/VI.h"

#include <vector>

namespace
{
enum { English = 0, French = 1 };
enum { NoDisc = 0, Retry = 2 };

// The screen's projection centres on the render mode's frame.
const int kCentreX = 640 / 2;
const int kCentreY = 480 / 2;

std::vector<uint8_t> s_FrameBuffer;
int                  s_FrameBufferRequests = 0;

void* FreeFrameData()
{
    ++s_FrameBufferRequests;
    return s_FrameBuffer.data();
}

class DiscErrorScreenTest : public GXPictureTest
{
protected:
    void SetUp() override
    {
        GXPictureTest::SetUp();
        const GXRenderModeObj& mode = GXNtsc480IntDf;
        HostGetOptions()->pal = 0;
        // What the renderer's bring-up leaves behind: the display copy of the whole frame.
        GXSetDispCopySrc(0, 0, mode.fbWidth, mode.efbHeight);
        GXSetDispCopyDst(mode.fbWidth, mode.xfbHeight);
        GXSetDispCopyYScale(GXGetYScaleFactor(mode.efbHeight, mode.xfbHeight));
        {
            // The television may still show it after the test: it stays, outside the engine's heaps.
            AllocationScope hostScope(MemoryManager::Instance()->GetHostHeap());
            s_FrameBuffer.assign((size_t)mode.fbWidth * mode.xfbHeight * 2, 0);
        }
        s_FrameBufferRequests = 0;
        m_Font.assign(OS_FONT_SIZE_ANSI, 0);
        ASSERT_EQ(OSInitFont(m_Font.data()), 1);
        m_pReader = WiiDVDReader::Instance();
        DiscErrorScreenServices services = {};
        services.GetFreeFrameData = FreeFrameData;
        m_pReader->SetScreenServices(services);
    }
    void TearDown() override
    {
        m_pReader->SetScreenServices(DiscErrorScreenServices());
        OSHostReleaseFont(m_Font.data());
    }

    // Draws one frame of the screen and reads the picture the television shows after the retrace.
    void Show(const char* pText)
    {
        m_pReader->ShowError(reinterpret_cast<OSFontHeader*>(m_Font.data()), pText);
        VIHostRetrace();
        ASSERT_TRUE(VIHostReadDisplayedFrame(&m_Shown, &m_ShownWidth, &m_ShownHeight));
    }

    // Bounds of the lit pixels of the shown frame.
    void InkBounds(int* pLeft, int* pTop, int* pRight, int* pBottom) const
    {
        *pLeft = m_ShownWidth, *pTop = m_ShownHeight, *pRight = -1, *pBottom = -1;
        for (int y = 0; y < m_ShownHeight; ++y)
            for (int x = 0; x < m_ShownWidth; ++x)
                if (m_Shown[((size_t)y * m_ShownWidth + x) * 4 + 1] > 64)
                {
                    *pLeft = x < *pLeft ? x : *pLeft;
                    *pTop = y < *pTop ? y : *pTop;
                    *pRight = x > *pRight ? x : *pRight;
                    *pBottom = y > *pBottom ? y : *pBottom;
                }
    }

    std::vector<uint8_t> m_Font;
    WiiDVDReader*        m_pReader = nullptr;
    std::vector<uint8_t> m_Shown;
    int                  m_ShownWidth = 0;
    int                  m_ShownHeight = 0;
};
} // namespace

TEST_F(DiscErrorScreenTest, TheEnglishNoDiscScreen)
{
    Show(WiiDVDReader::GetMessageText(1, English, NoDisc));
    EXPECT_EQ(s_FrameBufferRequests, 1);
    EXPECT_EQ(VIGetCurrentFrameBuffer(), (void*)s_FrameBuffer.data());
    ExpectPictureOf("DiscErrorEnglishNoDisc", m_Shown, m_ShownWidth, m_ShownHeight, 2);

    // Two lines, from 200 pixels left of the centre, the first line's top at the centre.
    int left, top, right, bottom;
    InkBounds(&left, &top, &right, &bottom);
    EXPECT_GE(left, kCentreX - 200);
    EXPECT_LE(left, kCentreX - 200 + 4);
    EXPECT_GE(top, kCentreY);
    EXPECT_LE(bottom, kCentreY + 2 * 24);
    EXPECT_GT(bottom, kCentreY + 24);
}

TEST_F(DiscErrorScreenTest, TheFrenchRetryScreenWithAccents)
{
    Show(WiiDVDReader::GetMessageText(0, French, Retry));
    ExpectPictureOf("DiscErrorFrenchRetry", m_Shown, m_ShownWidth, m_ShownHeight, 2);
    int left, top, right, bottom;
    InkBounds(&left, &top, &right, &bottom);
    EXPECT_GT(bottom, kCentreY + 2 * 24);   // three lines
}

TEST_F(DiscErrorScreenTest, CarriageReturnOverprintsTheLine)
{
    Show("ab\rab");
    std::vector<uint8_t> overprinted = m_Shown;
    Show("ab");
    // Additive blending of the same glyphs at the same place: no pixel gets darker.
    size_t lit = 0;
    for (size_t i = 0; i < m_Shown.size(); i += 4)
    {
        EXPECT_GE(overprinted[i], m_Shown[i]);
        lit += m_Shown[i] > 64;
    }
    EXPECT_GT(lit, 0u);
    int left, top, right, bottom;
    InkBounds(&left, &top, &right, &bottom);
    EXPECT_LT(bottom, kCentreY + 24);
}

TEST_F(DiscErrorScreenTest, WithoutTheRenderersFreeBufferTheShownOneIsUsed)
{
    static std::vector<uint8_t> s_Shown;
    {
        AllocationScope hostScope(MemoryManager::Instance()->GetHostHeap());
        s_Shown.assign(s_FrameBuffer.size(), 0);
    }
    VISetNextFrameBuffer(s_Shown.data());
    VIFlush();
    VIHostRetrace();
    m_pReader->SetScreenServices(DiscErrorScreenServices());
    Show(WiiDVDReader::GetMessageText(1, English, NoDisc));
    EXPECT_EQ(s_FrameBufferRequests, 0);
    EXPECT_EQ(VIGetCurrentFrameBuffer(), (void*)s_Shown.data());
    ExpectPictureOf("DiscErrorEnglishNoDisc", m_Shown, m_ShownWidth, m_ShownHeight, 2);
}

// With the renderer up, the screen takes its viewport and projection from the renderer's mode, whose
// frame is shorter than the console's: the text's first line starts at that frame's centre.
TEST_F(DiscErrorScreenTest, TheScreenCentresOnTheRenderersFrame)
{
    Renderer renderer;
    ASSERT_LT(renderer.GetRenderMode()->efbHeight, GXNtsc480IntDf.efbHeight);
    const int centreY = renderer.GetRenderMode()->efbHeight / 2;
    Core::SetRenderer(&renderer);
    Show(WiiDVDReader::GetMessageText(1, English, NoDisc));
    Core::SetRenderer(nullptr);
    int left, top, right, bottom;
    InkBounds(&left, &top, &right, &bottom);
    EXPECT_GE(top, centreY);
    EXPECT_LT(top, kCentreY);
}
