#include "GXPictureTest.h"
#include "Host/WiiSDK/GXHost.h"

#include <string.h>

#include <atomic>
#include <thread>
#include <vector>

class GXThreadTest : public GXPictureTest
{
};

// The graphics FIFO moves to a render thread and back, as the renderer and the HOME menu do. Each
// thread draws the vertices it sent, whatever amounts of vertex data the other sent in between.
TEST_F(GXThreadTest, AnotherThreadTakesTheFifo)
{
    static uint8_t s_Xfb[16];
    GXSetCopyClear(GXColor{0, 0, 0, 255}, 0xFFFFFF);
    GXCopyDisp(s_Xfb, GX_TRUE);
    Quad(0, 0, 64, 64, GXColor{255, 0, 0, 255});
    GXDrawDone();
    std::thread render([this] {
        GXSetCurrentGXThread();
        GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
        GXPosition3f32(0, 64, 0); GXColor4u8(255, 255, 0, 255);
        GXPosition3f32(64, 64, 0); GXColor4u8(255, 255, 0, 255);
        GXPosition3f32(0, 128, 0); GXColor4u8(255, 255, 0, 255);
        GXEnd();
        Quad(64, 0, 128, 64, GXColor{0, 255, 0, 255});
        GXDrawDone();
    });
    render.join();
    GXSetCurrentGXThread();
    Quad(128, 0, 192, 64, GXColor{0, 0, 255, 255});
    ReadEfb();
    ExpectPixel(32, 32, 255, 0, 0, 0);
    ExpectPixel(10, 70, 255, 255, 0, 0);
    ExpectPixel(96, 32, 0, 255, 0, 0);
    ExpectPixel(160, 32, 0, 0, 255, 0);
}

// A frame buffer read on another thread while this one keeps drawing and copying into it shows one
// whole copy each time, never part of one, and leaves the drawing thread's state alone.
TEST_F(GXThreadTest, AFrameBufferReadWhileAnotherThreadCopiesIsWhole)
{
    static uint8_t s_Xfb[16];
    GXSetCopyClear(GXColor{0, 0, 0, 255}, 0xFFFFFF);
    Quad(0, 0, 640, 456, GXColor{200, 0, 0, 255});
    GXCopyDisp(s_Xfb, GX_FALSE);
    GXDrawDone();
    std::atomic<int> done{0};
    int torn = 0, reads = 0;
    std::thread reader([&] {
        std::vector<uint8_t> rgba;
        int width = 0, height = 0;
        while (!done.load() || reads == 0)
        {
            if (!GXHostReadFrameBuffer(s_Xfb, &rgba, &width, &height))
                continue;
            ++reads;
            for (size_t i = 0; i < rgba.size(); i += 4)
                if (memcmp(&rgba[i], &rgba[0], 3) != 0)
                {
                    ++torn;
                    break;
                }
        }
    });
    for (int frame = 0; frame < 30; ++frame)
    {
        // Many small quads, so a copy sent half way would show both colours.
        uint8_t shade = (uint8_t)(frame % 2 ? 200 : 40);
        for (int y = 0; y < 456; y += 24)
            Quad(0, (float)y, 640, (float)(y + 24), GXColor{shade, (uint8_t)(frame * 8), 0, 255});
        GXCopyDisp(s_Xfb, GX_FALSE);
    }
    GXDrawDone();
    done.store(1);
    reader.join();
    EXPECT_GT(reads, 0);
    EXPECT_EQ(0, torn);
    Quad(0, 0, 64, 64, GXColor{0, 0, 255, 255});
    ReadEfb();
    ExpectPixel(32, 32, 0, 0, 255, 0);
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

// A display list whose vertices another thread changed draws its new vertices on this thread too.
TEST_F(GXThreadTest, AListChangedOnAnotherThreadDrawsItsNewVertices)
{
    // One buffer of 96 bytes: a red quad first, then a green triangle elsewhere.
    static uint8_t s_List[96];
    static uint8_t s_Xfb[16];
    auto write = [](GXPrimitive primitive, const float (*pCorners)[2], int numCorners, GXColor color) {
        std::vector<uint8_t> list;
        list.push_back((uint8_t)(primitive | GX_VTXFMT0));
        PutU16(&list, (uint16_t)numCorners);
        for (int i = 0; i < numCorners; ++i)
        {
            PutF32(&list, pCorners[i][0]); PutF32(&list, pCorners[i][1]); PutF32(&list, 0.0f);
            list.insert(list.end(), {color.r, color.g, color.b, color.a});
        }
        // The same size for both, as a list rewritten in place keeps it.
        ASSERT_LE(list.size(), sizeof(s_List));
        list.resize(sizeof(s_List), 0);
        memcpy(s_List, list.data(), list.size());
    };
    const float kQuad[4][2] = {{0, 0}, {64, 0}, {64, 64}, {0, 64}};
    const float kTriangle[3][2] = {{128, 0}, {192, 0}, {128, 64}};
    write(GX_QUADS, kQuad, 4, GXColor{255, 0, 0, 255});
    GXCallDisplayList(s_List, sizeof(s_List));
    GXDrawDone();
    std::thread render([&] {
        GXSetCurrentGXThread();
        write(GX_TRIANGLES, kTriangle, 3, GXColor{0, 255, 0, 255});
        GXCallDisplayList(s_List, sizeof(s_List));
        GXDrawDone();
    });
    render.join();
    GXSetCurrentGXThread();
    GXSetCopyClear(GXColor{0, 0, 0, 255}, 0xFFFFFF);
    GXCopyDisp(s_Xfb, GX_TRUE);
    GXCallDisplayList(s_List, sizeof(s_List));
    ReadEfb();
    ExpectPixel(32, 32, 0, 0, 0, 0);
    ExpectPixel(140, 10, 0, 255, 0, 0);
}
