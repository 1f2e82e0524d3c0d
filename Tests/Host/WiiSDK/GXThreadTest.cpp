#include "GXPictureTest.h"

#include <thread>

class GXThreadTest : public GXPictureTest
{
};

// The graphics FIFO moves to a render thread and back, as the renderer and the HOME menu do.
TEST_F(GXThreadTest, AnotherThreadTakesTheFifo)
{
    static uint8_t s_Xfb[16];
    GXSetCopyClear(GXColor{0, 0, 0, 255}, 0xFFFFFF);
    GXCopyDisp(s_Xfb, GX_TRUE);
    Quad(0, 0, 64, 64, GXColor{255, 0, 0, 255});
    GXDrawDone();
    std::thread render([this] {
        GXSetCurrentGXThread();
        Quad(64, 0, 128, 64, GXColor{0, 255, 0, 255});
        GXDrawDone();
    });
    render.join();
    GXSetCurrentGXThread();
    Quad(128, 0, 192, 64, GXColor{0, 0, 255, 255});
    ReadEfb();
    ExpectPixel(32, 32, 255, 0, 0, 0);
    ExpectPixel(96, 32, 0, 255, 0, 0);
    ExpectPixel(160, 32, 0, 0, 255, 0);
}

// Draw-sync tokens come back once the work before them is done; another thread may read them.
TEST_F(GXThreadTest, DrawSyncTokensComeBack)
{
    for (uint16_t t = 1; t <= 3; ++t)
    {
        Quad(0, 0, 640, 456, GXColor{(uint8_t)t, 0, 0, 255});
        GXSetDrawSync((uint16_t)(0xFF00 | t));
    }
    GXDrawDone();
    uint16_t seen = 0;
    std::thread watchdog([&] { seen = GXReadDrawSync(); });
    watchdog.join();
    EXPECT_EQ(seen, 0xFF03);
}
