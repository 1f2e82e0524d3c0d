/*
 * Tests how a drawn picture reaches the display: GXCopyDisp takes the frame buffer into an
 * external buffer, VISetNextFrameBuffer and VIFlush put that buffer forward, and VIHostRetrace
 * makes it the shown one. The picture tests follow that order and then read the result back as
 * RGBA or as a PNG. The others cover the callbacks run around a retrace, including their removal
 * from another thread or from inside themselves, and the television format. The callbacks are
 * plain functions, so they report through the file's static variables.
 */
#include "GXPictureTest.h"

#include "Host/WiiSDK/VI.h"
#include "Tests/TestScratch.h"

#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
// Retrace numbers with the kind of callback in the last digit: for retrace 6 the pre-retrace
// callback records 61 and the post-retrace one 62, so a single list shows both order and count.
std::vector<uint32_t> s_Events;
void PreRetrace(uint32_t count) { s_Events.push_back(count * 10 + 1); }
void PostRetrace(uint32_t count) { s_Events.push_back(count * 10 + 2); }

// Atomic because the callback may set them on a retrace thread while the test's thread reads them.
std::atomic<int> s_Entered{0};
std::atomic<int> s_Finished{0};
// The sleep holds the callback open long enough for the test to remove it meanwhile; a removal
// that didn't wait would return with s_Finished still 0.
void SlowPostRetrace(uint32_t)
{
    s_Entered = 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    s_Finished = 1;
}
// Removal waits for a running callback, but here the caller is that callback: waiting for itself
// would hang the retrace for good.
void SelfRemovingPostRetrace(uint32_t)
{
    VISetPostRetraceCallback(nullptr);
    s_Finished = 1;
}
} // namespace

class VITest : public GXPictureTest
{
};

TEST_F(VITest, CopyClearsAndShowsAfterTheNextRetrace)
{
    static uint8_t s_Xfb0[640 * 456 * 2], s_Xfb1[640 * 456 * 2];
    GXSetCopyClear(GXColor{10, 20, 30, 255}, 0x00FFFFFF);
    GXSetDispCopySrc(0, 0, 640, 456);
    GXSetDispCopyDst(640, 456);
    GXSetDispCopyYScale(1.0f);
    GXCopyDisp(s_Xfb0, GX_TRUE);     // clears to the copy colour
    // Drawn after the first copy has cleared the frame buffer, so the second copy holds red on the
    // clear colour, and its own clear then wipes the quad.
    Quad(100, 100, 200, 200, GXColor{255, 0, 0, 255});
    GXCopyDisp(s_Xfb1, GX_TRUE);
    GXDrawDone();

    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    VISetNextFrameBuffer(s_Xfb1);
    VIFlush();
    VIHostRetrace();
    EXPECT_EQ(VIGetCurrentFrameBuffer(), (void*)s_Xfb1);
    ASSERT_TRUE(VIHostReadDisplayedFrame(&rgba, &width, &height));
    ASSERT_EQ(width, 640);
    ASSERT_EQ(height, 456);
    // Four bytes a pixel, row by row: (150, 150) lies in the quad at byte (150 × 640 + 150) × 4 =
    // 384600, and (50, 50) lies outside it.
    const uint8_t* pInside = &rgba[((size_t)150 * 640 + 150) * 4];
    const uint8_t* pOutside = &rgba[((size_t)50 * 640 + 50) * 4];
    EXPECT_EQ(pInside[0], 255);
    EXPECT_EQ(pInside[1], 0);
    EXPECT_EQ(pOutside[0], 10);
    EXPECT_EQ(pOutside[1], 20);
    EXPECT_EQ(pOutside[2], 30);

    // After the clearing copy the frame buffer holds the clear colour again.
    ReadEfb();
    ExpectPixel(150, 150, 10, 20, 30, 0);
}

TEST_F(VITest, RetraceCallbacksBracketTheLatch)
{
    s_Events.clear();
    VISetPreRetraceCallback(PreRetrace);
    VISetPostRetraceCallback(PostRetrace);
    uint32_t start = VIGetRetraceCount();
    VIWaitForRetrace();
    VIHostRetrace();
    // Both callbacks are taken out before the list is read, so a later retrace can't add to it.
    // The wait and the explicit retrace make two events each, four in all.
    VISetPreRetraceCallback(nullptr);
    VISetPostRetraceCallback(nullptr);
    ASSERT_EQ(s_Events.size(), 4u);
    EXPECT_EQ(s_Events[0], (start + 1) * 10 + 1);
    EXPECT_EQ(s_Events[1], (start + 1) * 10 + 2);
    EXPECT_EQ(s_Events[3], (start + 2) * 10 + 2);
}

// The owner of a callback frees what it uses once the callback is removed: a callback still running
// on the retrace thread must have returned by then.
TEST_F(VITest, RemovingACallbackWaitsForTheOneRunning)
{
    s_Entered = 0;
    s_Finished = 0;
    VISetPostRetraceCallback(SlowPostRetrace);
    std::thread retrace([] { VIHostRetrace(); });
    // Without this wait the removal could come before the callback has started, and there would be
    // nothing running to wait for.
    while (!s_Entered)
        std::this_thread::yield();
    VISetPostRetraceCallback(nullptr);
    // EXPECT and not ASSERT: an early return here would destroy a thread that hasn't been joined,
    // which ends the whole process.
    EXPECT_EQ(1, s_Finished.load());
    retrace.join();
}

TEST_F(VITest, ACallbackMayRemoveItself)
{
    s_Finished = 0;
    VISetPostRetraceCallback(SelfRemovingPostRetrace);
    VIHostRetrace();
    EXPECT_EQ(1, s_Finished.load());
    // The setter returns the callback it replaces, so null shows that the removal from inside took
    // hold.
    EXPECT_EQ(nullptr, VISetPostRetraceCallback(nullptr));
}

TEST_F(VITest, NextBufferIsNotShownBeforeTheRetrace)
{
    // Far too small for 640×456 pixels: the test relies on the host keeping the copied picture
    // elsewhere and using the buffer's address to tell pictures apart.
    static uint8_t s_XfbA[64], s_XfbB[64];
    GXSetDispCopySrc(0, 0, 640, 456);
    GXSetDispCopyDst(640, 456);
    GXSetDispCopyYScale(1.0f);
    GXCopyDisp(s_XfbA, GX_TRUE);
    GXCopyDisp(s_XfbB, GX_TRUE);
    VISetNextFrameBuffer(s_XfbA);
    VIFlush();
    VIHostRetrace();
    VISetNextFrameBuffer(s_XfbB);
    VIFlush();
    EXPECT_EQ(VIGetCurrentFrameBuffer(), (void*)s_XfbA);
    VIHostRetrace();
    EXPECT_EQ(VIGetCurrentFrameBuffer(), (void*)s_XfbB);
}

TEST_F(VITest, ScreenshotWritesTheShownFrameAsPng)
{
    static uint8_t s_Xfb[64];
    GXSetCopyClear(GXColor{0, 0, 0, 255}, 0x00FFFFFF);
    GXSetDispCopySrc(0, 0, 640, 456);
    GXSetDispCopyDst(640, 456);
    GXSetDispCopyYScale(1.0f);
    GXCopyDisp(s_Xfb, GX_TRUE);
    // Green fills the top left quarter and blue the bottom right, leaving the other two in the
    // clear colour. A picture flipped or with its channels swapped would fail the pixel checks
    // below.
    Quad(0, 0, 320, 228, GXColor{0, 255, 0, 255});
    Quad(320, 228, 640, 456, GXColor{0, 0, 255, 255});
    GXCopyDisp(s_Xfb, GX_TRUE);
    VISetNextFrameBuffer(s_Xfb);
    VIFlush();
    VIHostRetrace();

    std::string path = TestScratch::ProcessDir() + "/screenshot.png";
    ASSERT_TRUE(VIHostWriteScreenshot(path.c_str()));
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    ASSERT_TRUE(PngRead(path.c_str(), &rgba, &width, &height));
    // Removed before the size checks, since a failing ASSERT would leave the test with the file
    // still there.
    unlink(path.c_str());
    ASSERT_EQ(width, 640);
    ASSERT_EQ(height, 456);
    EXPECT_EQ(rgba[((size_t)10 * 640 + 10) * 4 + 1], 255);          // top left green
    EXPECT_EQ(rgba[((size_t)400 * 640 + 600) * 4 + 2], 255);        // bottom right blue
    EXPECT_EQ(rgba[((size_t)400 * 640 + 10) * 4 + 0], 0);           // bottom left black
    EXPECT_EQ(rgba[((size_t)400 * 640 + 10) * 4 + 3], 255);
    ExpectPictureOf("ScreenshotQuadrants", rgba, width, height, 0);
}

TEST_F(VITest, ScreenshotWithoutAFrameFails)
{
    VISetNextFrameBuffer(nullptr);
    VIFlush();
    VIHostRetrace();
    std::string path = TestScratch::ProcessDir() + "/never-written.png";
    EXPECT_FALSE(VIHostWriteScreenshot(path.c_str()));
    EXPECT_NE(0, access(path.c_str(), F_OK));
}

TEST_F(VITest, BlackScreenShowsBlack)
{
    static uint8_t s_Xfb[64];
    GXSetCopyClear(GXColor{200, 200, 200, 255}, 0x00FFFFFF);
    GXSetDispCopySrc(0, 0, 640, 456);
    GXSetDispCopyDst(640, 456);
    GXCopyDisp(s_Xfb, GX_TRUE);
    GXCopyDisp(s_Xfb, GX_TRUE);
    VISetNextFrameBuffer(s_Xfb);
    // Like the next buffer, blanking is flushed and then takes a retrace to show. It hides the
    // picture without destroying it: the 200 grey is back once blanking is lifted, with no new
    // copy.
    VISetBlack(1);
    VIFlush();
    VIHostRetrace();
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    ASSERT_TRUE(VIHostReadDisplayedFrame(&rgba, &width, &height));
    EXPECT_EQ(rgba[0], 0);
    VISetBlack(0);
    VIFlush();
    VIHostRetrace();
    ASSERT_TRUE(VIHostReadDisplayedFrame(&rgba, &width, &height));
    EXPECT_EQ(rgba[0], 200);
}

TEST_F(VITest, TelevisionFormatFollowsTheOptions)
{
    // The format is asked for after each change, so it has to come from the options at the time of
    // the call and not from a value kept earlier.
    HostGetOptions()->pal = 1;
    EXPECT_EQ(VIGetTvFormat(), (uint32_t)VI_PAL);
    EXPECT_EQ(VIGetDTVStatus(), 0u);   // PAL stays interlaced
    HostGetOptions()->pal = 0;
    EXPECT_EQ(VIGetTvFormat(), (uint32_t)VI_NTSC);
    EXPECT_NE(VIGetDTVStatus(), 0u);
    EXPECT_EQ(VIGetScanMode(), (uint32_t)VI_PROGRESSIVE);
}

// The display copy scales the frame buffer's lines to the external frame buffer's.
TEST_F(VITest, DisplayCopyScalesLines)
{
    static uint8_t s_Xfb[16];
    Quad(0, 0, 640, 228, GXColor{255, 0, 0, 255});
    GXSetDispCopySrc(0, 0, 640, 456);
    uint32_t lines = GXSetDispCopyYScale(GXGetYScaleFactor(456, 228));
    EXPECT_EQ(lines, 228u);
    GXSetDispCopyDst(640, (uint16_t)lines);
    GXCopyDisp(s_Xfb, GX_TRUE);
    GXDrawDone();
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    ASSERT_TRUE(GXHostReadFrameBuffer(s_Xfb, &rgba, &width, &height));
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 228);
    EXPECT_EQ(rgba[((size_t)50 * 640 + 10) * 4], 255);
    EXPECT_EQ(rgba[((size_t)200 * 640 + 10) * 4], 0);
}
