#include "GXPictureTest.h"

#include <sanitizer/asan_interface.h>
#include <string.h>

class GXVertexTest : public GXPictureTest
{
};

// Each component type of positions, with fraction bits, lands the same square.
TEST_F(GXVertexTest, PositionComponentTypes)
{
    struct Case { GXCompType type; uint8_t frac; int bytes; int scale; };
    const Case kCases[] = {{GX_U8, 0, 1, 1}, {GX_S8, 0, 1, 1}, {GX_U16, 4, 2, 16}, {GX_S16, 8, 2, 256}, {GX_F32, 0, 4, 1}};
    for (size_t i = 0; i < sizeof(kCases) / sizeof(kCases[0]); ++i)
    {
        const Case& c = kCases[i];
        SetUp2D();
        GXClearVtxDesc();
        GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
        GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_POS, GX_POS_XY, c.type, c.frac);
        GXSetChanMatColor(GX_COLOR0A0, GXColor{255, 255, 0, 255});
        GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
        GXSetCopyClear(GXColor{0, 0, 0, 255}, 0xFFFFFF);
        static uint8_t s_Xfb[16];
        GXCopyDisp(s_Xfb, GX_TRUE);
        std::vector<uint8_t> list;
        list.push_back(GX_QUADS | GX_VTXFMT1);
        PutU16(&list, 4);
        const int corners[4][2] = {{20, 30}, {60, 30}, {60, 70}, {20, 70}};
        for (const auto& corner : corners)
            for (int axis = 0; axis < 2; ++axis)
            {
                int v = corner[axis] * c.scale;
                if (c.type == GX_F32)
                    PutF32(&list, (float)corner[axis]);
                else if (c.bytes == 1)
                    list.push_back((uint8_t)v);
                else
                    PutU16(&list, (uint16_t)v);
            }
        Pad32(&list);
        GXCallDisplayList(list.data(), (uint32_t)list.size());
        ReadEfb();
        SCOPED_TRACE(i);
        ExpectPixel(40, 50, 255, 255, 0, 0);
        ExpectPixel(20, 30, 255, 255, 0, 0);
        ExpectPixel(59, 69, 255, 255, 0, 0);
        ExpectPixel(60, 50, 0, 0, 0, 0);
        ExpectPixel(40, 70, 0, 0, 0, 0);
    }
}

TEST_F(GXVertexTest, ColorFormats)
{
    struct Case { GXCompType type; std::vector<uint8_t> bytes; int r, g, b; };
    const Case kCases[] = {
        {GX_RGB565, {0xF8, 0x1F}, 255, 0, 255},
        {GX_RGB8, {10, 20, 30}, 10, 20, 30},
        {GX_RGBX8, {40, 50, 60, 0}, 40, 50, 60},
        {GX_RGBA4, {0xF0, 0x8F}, 255, 0, 136},
        {GX_RGBA6, {0xFC, 0x0F, 0xFF}, 255, 0, 255},
        {GX_RGBA8, {70, 80, 90, 255}, 70, 80, 90},
    };
    for (const Case& c : kCases)
    {
        SetUp2D();
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, c.type, 0);
        std::vector<uint8_t> list;
        list.push_back(GX_TRIANGLESTRIP | GX_VTXFMT0);
        PutU16(&list, 4);
        const float corners[4][2] = {{100, 100}, {200, 100}, {100, 200}, {200, 200}};
        for (const auto& corner : corners)
        {
            PutF32(&list, corner[0]);
            PutF32(&list, corner[1]);
            PutF32(&list, 0.0f);
            list.insert(list.end(), c.bytes.begin(), c.bytes.end());
        }
        Pad32(&list);
        GXCallDisplayList(list.data(), (uint32_t)list.size());
        ReadEfb();
        SCOPED_TRACE(c.type);
        ExpectPixel(150, 150, c.r, c.g, c.b, 1);
    }
}

// Indexed attributes read big-endian arrays; strips and fans expand into the same triangles.
TEST_F(GXVertexTest, IndexedArraysStripsAndFans)
{
    static int16_t s_Positions[8 * 3];
    static uint8_t s_Colors[4 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    const int16_t kPositions[8][3] = {{50, 50, 0}, {250, 50, 0}, {50, 200, 0}, {250, 200, 0},
                                      {450, 125, 0}, {350, 50, 0}, {550, 50, 0}, {550, 200, 0}};
    for (int i = 0; i < 8; ++i)
        for (int c = 0; c < 3; ++c)
        {
            uint16_t v = (uint16_t)(kPositions[i][c] * 4);   // 2 fraction bits
            uint8_t* p = (uint8_t*)&s_Positions[i * 3 + c];
            p[0] = (uint8_t)(v >> 8);
            p[1] = (uint8_t)v;
        }
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_INDEX16);
    GXSetVtxDesc(GX_VA_CLR0, GX_INDEX8);
    GXSetVtxAttrFmt(GX_VTXFMT2, GX_VA_POS, GX_POS_XYZ, GX_S16, 2);
    GXSetVtxAttrFmt(GX_VTXFMT2, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetArray(GX_VA_POS, s_Positions, 6);
    GXSetArray(GX_VA_CLR0, s_Colors, 4);
    std::vector<uint8_t> list;
    list.push_back(GX_TRIANGLESTRIP | GX_VTXFMT2);
    PutU16(&list, 4);
    const uint8_t kStripColors[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i)
    {
        PutU16(&list, (uint16_t)i);
        list.push_back(kStripColors[i]);
    }
    list.push_back(GX_NOP);
    list.push_back(GX_TRIANGLEFAN | GX_VTXFMT2);
    PutU16(&list, 4);
    const uint8_t kFan[4] = {4, 5, 6, 7};
    for (uint8_t index : kFan)
    {
        PutU16(&list, index);
        list.push_back(2);
    }
    Pad32(&list);
    GXCallDisplayList(list.data(), (uint32_t)list.size());
    ReadEfb();
    ExpectPixel(150, 52, 255, 0, 0, 4);     // top of the strip
    ExpectPixel(150, 198, 0, 255, 0, 4);    // bottom of the strip
    ExpectPixel(540, 100, 0, 0, 255, 0);    // inside the fan
    ExpectPixel(360, 190, 0, 0, 0, 0);      // outside it
    ExpectPicture("IndexedStripAndFan");
}

// Per-vertex matrix indices pick a position matrix each, as skinned meshes do with slots 3k.
TEST_F(GXVertexTest, MatrixIndicesPickPositionMatrices)
{
    Mtx left = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    Mtx right = {{1, 0, 0, 300}, {0, 1, 0, 100}, {0, 0, 1, 0}};
    GXLoadPosMtxImm(left, GX_PNMTX0);
    GXLoadPosMtxImm(right, GX_PNMTX3);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_PNMTXIDX, GX_DIRECT);
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    for (int quad = 0; quad < 2; ++quad)
    {
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        const float corners[4][2] = {{50, 50}, {150, 50}, {150, 150}, {50, 150}};
        for (const auto& c : corners)
        {
            GXMatrixIndex1x8((uint8_t)(quad == 0 ? GX_PNMTX0 : GX_PNMTX3));
            GXPosition3f32(c[0], c[1], 0);
            GXColor4u8(quad == 0 ? 255 : 0, quad == 0 ? 0 : 255, 0, 255);
        }
        GXEnd();
    }
    ReadEfb();
    ExpectPixel(100, 100, 255, 0, 0, 0);
    ExpectPixel(400, 200, 0, 255, 0, 0);
    ExpectPixel(400, 100, 0, 0, 0, 0);
}

// Clockwise on screen is the front face.
TEST_F(GXVertexTest, CullModesUseClockwiseFront)
{
    struct Case { GXCullMode mode; bool clockwiseDrawn; bool counterDrawn; };
    const Case kCases[] = {{GX_CULL_NONE, true, true}, {GX_CULL_BACK, true, false}, {GX_CULL_FRONT, false, true}, {GX_CULL_ALL, false, false}};
    for (const Case& c : kCases)
    {
        SetUp2D();
        static uint8_t s_Xfb[16];
        GXSetCopyClear(GXColor{0, 0, 0, 255}, 0xFFFFFF);
        GXCopyDisp(s_Xfb, GX_TRUE);
        GXSetCullMode(c.mode);
        GXBegin(GX_TRIANGLES, GX_VTXFMT0, 6);
        // Clockwise with y down: left, top right, bottom right.
        GXPosition3f32(50, 50, 0); GXColor4u8(255, 255, 255, 255);
        GXPosition3f32(150, 50, 0); GXColor4u8(255, 255, 255, 255);
        GXPosition3f32(150, 150, 0); GXColor4u8(255, 255, 255, 255);
        // The same triangle counter-clockwise, further right.
        GXPosition3f32(250, 50, 0); GXColor4u8(255, 255, 255, 255);
        GXPosition3f32(350, 150, 0); GXColor4u8(255, 255, 255, 255);
        GXPosition3f32(350, 50, 0); GXColor4u8(255, 255, 255, 255);
        GXEnd();
        ReadEfb();
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(Pixel(130, 70)[0], c.clockwiseDrawn ? 255 : 0);
        EXPECT_EQ(Pixel(330, 70)[0], c.counterDrawn ? 255 : 0);
    }
}

// A perspective projection with depth test: the nearer quad wins whatever the drawing order.
TEST_F(GXVertexTest, PerspectiveAndDepthTest)
{
    SetPerspective(1.0f, 100.0f);
    GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
    static uint8_t s_Xfb[16];
    GXSetCopyClear(GXColor{0, 0, 0, 255}, 0xFFFFFF);
    GXCopyDisp(s_Xfb, GX_TRUE);
    auto drawQuad = [](float z, float size, GXColor color) {
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        GXPosition3f32(-size, size, z); GXColor4u8(color.r, color.g, color.b, 255);
        GXPosition3f32(size, size, z); GXColor4u8(color.r, color.g, color.b, 255);
        GXPosition3f32(size, -size, z); GXColor4u8(color.r, color.g, color.b, 255);
        GXPosition3f32(-size, -size, z); GXColor4u8(color.r, color.g, color.b, 255);
        GXEnd();
    };
    drawQuad(-5.0f, 1.0f, GXColor{255, 0, 0, 255});    // near, small
    drawQuad(-20.0f, 10.0f, GXColor{0, 0, 255, 255});  // far, large, drawn after
    ReadEfb();
    // The near quad spans ±1/5 of the half height around the centre (320, 228).
    ExpectPixel(320, 228, 255, 0, 0, 0);
    ExpectPixel(320 + 40, 228, 255, 0, 0, 0);
    ExpectPixel(320 + 60, 228, 0, 0, 255, 0);
    ExpectPicture("PerspectiveDepth");
}

// The list cache notices rewritten arrays after GXInvalidateVtxCache and nothing else.
TEST_F(GXVertexTest, ListCacheFollowsInvalidatedArrays)
{
    static float s_Positions[4 * 3];
    static const float kCorners[4][2] = {{10, 10}, {60, 10}, {60, 60}, {10, 60}};
    auto fill = [](float dx) {
        for (int i = 0; i < 4; ++i)
        {
            float v[3] = {kCorners[i][0] + dx, kCorners[i][1], 0.0f};
            for (int c = 0; c < 3; ++c)
            {
                uint32_t bits;
                memcpy(&bits, &v[c], 4);
                uint8_t* p = (uint8_t*)&s_Positions[i * 3 + c];
                p[0] = (uint8_t)(bits >> 24); p[1] = (uint8_t)(bits >> 16); p[2] = (uint8_t)(bits >> 8); p[3] = (uint8_t)bits;
            }
        }
    };
    fill(0.0f);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_INDEX8);
    GXSetVtxAttrFmt(GX_VTXFMT3, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetArray(GX_VA_POS, s_Positions, 12);
    GXSetChanMatColor(GX_COLOR0A0, GXColor{255, 255, 255, 255});
    GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
    static uint8_t s_List[32] = {GX_QUADS | GX_VTXFMT3, 0, 4, 0, 1, 2, 3};
    GXHostStats before, after;
    GXHostGetStats(&before);
    GXCallDisplayList(s_List, sizeof(s_List));
    GXInvalidateVtxCache();
    GXCallDisplayList(s_List, sizeof(s_List));
    GXHostGetStats(&after);
    EXPECT_EQ(after.listsDecoded - before.listsDecoded, 1u);

    fill(200.0f);
    GXInvalidateVtxCache();
    GXCallDisplayList(s_List, sizeof(s_List));
    GXHostGetStats(&after);
    EXPECT_EQ(after.listsDecoded - before.listsDecoded, 2u);
    ReadEfb();
    ExpectPixel(230, 30, 255, 255, 255, 0);
}

// One list drawn in turn from two sets of arrays, as instances of a model draw their surfaces, is
// decoded once for each set, not again at every change.
TEST_F(GXVertexTest, AListDrawnFromTwoArraySetsDecodesEachOnce)
{
    static float s_Left[12], s_Right[12];
    auto fill = [](float* pPositions, float x) {
        const float v[4][3] = {{x, 200, 0}, {x + 40, 200, 0}, {x + 40, 240, 0}, {x, 240, 0}};
        for (int i = 0; i < 4; ++i)
            for (int c = 0; c < 3; ++c)
            {
                uint32_t bits;
                memcpy(&bits, &v[i][c], 4);
                uint8_t* p = (uint8_t*)&pPositions[i * 3 + c];
                p[0] = (uint8_t)(bits >> 24); p[1] = (uint8_t)(bits >> 16); p[2] = (uint8_t)(bits >> 8); p[3] = (uint8_t)bits;
            }
    };
    fill(s_Left, 300.0f);
    fill(s_Right, 400.0f);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_INDEX8);
    GXSetVtxAttrFmt(GX_VTXFMT3, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetChanMatColor(GX_COLOR0A0, GXColor{255, 255, 255, 255});
    GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
    static uint8_t s_List[32] = {GX_QUADS | GX_VTXFMT3, 0, 4, 0, 1, 2, 3};
    // The first round decodes each set at most once (a run before may have left them decoded);
    // the later rounds decode nothing.
    GXHostStats before, first, after;
    GXHostGetStats(&before);
    for (int round = 0; round < 3; ++round)
    {
        GXSetArray(GX_VA_POS, s_Left, 12);
        GXCallDisplayList(s_List, sizeof(s_List));
        GXSetArray(GX_VA_POS, s_Right, 12);
        GXCallDisplayList(s_List, sizeof(s_List));
        if (round == 0)
            GXHostGetStats(&first);
    }
    GXHostGetStats(&after);
    EXPECT_LE(first.listsDecoded - before.listsDecoded, 2u);
    EXPECT_EQ(after.listsDecoded, first.listsDecoded);
    ReadEfb();
    ExpectPixel(320, 220, 255, 255, 255, 0);
    ExpectPixel(420, 220, 255, 255, 255, 0);
}

namespace
{
// Big-endian float positions, as the console's arrays hold them.
void PutPosition(float* pArray, int index, float x, float y)
{
    const float v[3] = {x, y, 0.0f};
    for (int c = 0; c < 3; ++c)
    {
        uint32_t bits;
        memcpy(&bits, &v[c], 4);
        uint8_t* p = (uint8_t*)&pArray[index * 3 + c];
        p[0] = (uint8_t)(bits >> 24); p[1] = (uint8_t)(bits >> 16); p[2] = (uint8_t)(bits >> 8); p[3] = (uint8_t)bits;
    }
}

void SetUpIndexedPositions(float* pArray)
{
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_INDEX8);
    GXSetVtxAttrFmt(GX_VTXFMT3, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetArray(GX_VA_POS, pArray, 12);
    GXSetChanMatColor(GX_COLOR0A0, GXColor{255, 255, 255, 255});
    GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
}
} // namespace

// Lists that read parts of one array: a change is looked for once per invalidation, and only the
// lists whose part it touched are decoded again.
TEST_F(GXVertexTest, AChangedArrayPartDecodesOnlyTheListsThatReadIt)
{
    // A reads vertices 0-3, B 4-7, C 2-5; each vertex is a corner of an 8-pixel square.
    static float s_Positions[8 * 3];
    static uint8_t s_ListA[32] = {GX_QUADS | GX_VTXFMT3, 0, 4, 0, 1, 2, 3};
    static uint8_t s_ListB[32] = {GX_QUADS | GX_VTXFMT3, 0, 4, 4, 5, 6, 7};
    static uint8_t s_ListC[32] = {GX_QUADS | GX_VTXFMT3, 0, 4, 2, 3, 4, 5};
    auto fill = [](int moved, float dx) {
        const float kCorners[4][2] = {{0, 0}, {8, 0}, {8, 8}, {0, 8}};
        for (int i = 0; i < 8; ++i)
            PutPosition(s_Positions, i, 20.0f * (float)(i / 4) + kCorners[i & 3][0] + (i == moved ? dx : 0.0f), 300.0f + kCorners[i & 3][1]);
    };
    struct Case { const char* pName; int moved; uint32_t decodes; };
    const Case kCases[] = {{"nothing", -1, 0}, {"A only", 0, 1}, {"B only", 6, 1}, {"A and C", 3, 2}, {"B and C", 4, 2}};
    SetUpIndexedPositions(s_Positions);
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.pName);
        fill(-1, 0.0f);
        GXInvalidateVtxCache();
        GXCallDisplayList(s_ListA, sizeof(s_ListA));
        GXCallDisplayList(s_ListB, sizeof(s_ListB));
        GXCallDisplayList(s_ListC, sizeof(s_ListC));
        fill(c.moved, 1.0f);
        GXInvalidateVtxCache();
        GXHostStats before, after;
        GXHostGetStats(&before);
        for (int round = 0; round < 3; ++round)
        {
            GXCallDisplayList(s_ListA, sizeof(s_ListA));
            GXCallDisplayList(s_ListB, sizeof(s_ListB));
            GXCallDisplayList(s_ListC, sizeof(s_ListC));
        }
        GXHostGetStats(&after);
        EXPECT_EQ(after.listsDecoded - before.listsDecoded, c.decodes);
    }
}

// A model whose list read the far part of an array has given that memory back (poisoned here, as
// the heap poisons a freed block): a list that reads only the near part compares only that part,
// and finds a change there.
TEST_F(GXVertexTest, ADrawComparesOnlyTheArrayBytesItsListReads)
{
    alignas(64) static float s_Positions[8 * 3];
    static uint8_t s_Whole[32] = {GX_QUADS | GX_VTXFMT3, 0, 8, 0, 1, 2, 3, 4, 5, 6, 7};
    static uint8_t s_Near[32] = {GX_QUADS | GX_VTXFMT3, 0, 4, 0, 1, 2, 3};
    const float kCorners[4][2] = {{0, 0}, {8, 0}, {8, 8}, {0, 8}};
    for (int i = 0; i < 8; ++i)
        PutPosition(s_Positions, i, 20.0f * (float)(i / 4) + kCorners[i & 3][0], 300.0f + kCorners[i & 3][1]);
    SetUpIndexedPositions(s_Positions);
    GXInvalidateVtxCache();
    GXCallDisplayList(s_Whole, sizeof(s_Whole));
    GXCallDisplayList(s_Near, sizeof(s_Near));
    ASAN_POISON_MEMORY_REGION(s_Positions + 4 * 3, 4 * 3 * sizeof(float));
    GXHostStats before, after;
    GXHostGetStats(&before);
    GXInvalidateVtxCache();
    GXCallDisplayList(s_Near, sizeof(s_Near));
    PutPosition(s_Positions, 1, 9.0f, 300.0f);
    GXInvalidateVtxCache();
    GXCallDisplayList(s_Near, sizeof(s_Near));
    GXHostGetStats(&after);
    ASAN_UNPOISON_MEMORY_REGION(s_Positions + 4 * 3, 4 * 3 * sizeof(float));
    EXPECT_EQ(1u, after.listsDecoded - before.listsDecoded);
}

// Bytes a list was decoded from mid-way between invalidations, written back to what they were
// before: the list is decoded again though memory now equals what the other lists last saw.
TEST_F(GXVertexTest, AListDecodedFromBytesLaterWrittenBackIsDecodedAgain)
{
    static float s_Positions[4 * 3];
    static uint8_t s_ListA[32] = {GX_QUADS | GX_VTXFMT3, 0, 4, 0, 1, 2, 3};
    static uint8_t s_ListB[64] = {GX_QUADS | GX_VTXFMT3, 0, 4, 0, 1, 2, 3};   // the same vertices, a list of its own
    auto square = [](float x) {
        const float kCorners[4][2] = {{0, 0}, {30, 0}, {30, 30}, {0, 30}};
        for (int i = 0; i < 4; ++i)
            PutPosition(s_Positions, i, x + kCorners[i][0], 100.0f + kCorners[i][1]);
    };
    SetUp2D();
    static uint8_t s_Xfb[16];
    GXSetCopyClear(GXColor{0, 0, 0, 255}, 0xFFFFFF);
    SetUpIndexedPositions(s_Positions);
    square(100.0f);
    GXInvalidateVtxCache();
    GXCallDisplayList(s_ListA, sizeof(s_ListA));
    square(200.0f);                                   // no invalidation: B is decoded from this
    GXCallDisplayList(s_ListB, sizeof(s_ListB));
    square(100.0f);
    GXInvalidateVtxCache();
    GXCopyDisp(s_Xfb, GX_TRUE);
    GXCallDisplayList(s_ListB, sizeof(s_ListB));
    ReadEfb();
    ExpectPixel(115, 115, 255, 255, 255, 0);
    ExpectPixel(215, 115, 0, 0, 0, 0);
}

// A skinned model points the matrix arrays at each instance's matrices: the list's vertices read
// none of them, so one decoded copy serves every instance.
TEST_F(GXVertexTest, MatrixArraysPerInstanceDecodeTheListOnce)
{
    static float s_Positions[4 * 3];
    static float s_Matrices[6][12];
    static uint8_t s_List[32] = {GX_QUADS | GX_VTXFMT3, 0, 4, 0, 1, 2, 3};
    const float kCorners[4][2] = {{0, 0}, {30, 0}, {30, 30}, {0, 30}};
    for (int i = 0; i < 4; ++i)
        PutPosition(s_Positions, i, 400.0f + kCorners[i][0], 100.0f + kCorners[i][1]);
    SetUp2D();
    SetUpIndexedPositions(s_Positions);
    GXHostStats before, after;
    GXHostGetStats(&before);
    for (int round = 0; round < 3; ++round)
        for (int instance = 0; instance < 6; ++instance)
        {
            GXSetArray(GX_POS_MTX_ARRAY, s_Matrices[instance], 48);
            GXSetArray(GX_NRM_MTX_ARRAY, s_Matrices[instance], 36);
            GXCallDisplayList(s_List, sizeof(s_List));
        }
    GXHostGetStats(&after);
    EXPECT_LE(after.listsDecoded - before.listsDecoded, 1u);
    ReadEfb();
    ExpectPixel(415, 115, 255, 255, 255, 0);
}

// A list cut inside a primitive or holding an unknown command draws what came before it.
TEST_F(GXVertexTest, TruncatedAndUnknownCommandsStopTheList)
{
    std::vector<uint8_t> good;
    good.push_back(GX_TRIANGLES | GX_VTXFMT0);
    PutU16(&good, 3);
    const float kTri[3][2] = {{10, 10}, {100, 10}, {100, 100}};
    for (const auto& v : kTri)
    {
        PutF32(&good, v[0]); PutF32(&good, v[1]); PutF32(&good, 0.0f);
        good.push_back(255); good.push_back(255); good.push_back(255); good.push_back(255);
    }
    struct Case { std::vector<uint8_t> tail; };
    std::vector<Case> cases;
    cases.push_back({{GX_TRIANGLES | GX_VTXFMT0, 0xFF, 0xFF, 1, 2, 3}});  // 65535 vertices promised, 3 bytes given
    cases.push_back({{0x07, 0x01}});                                    // not a command
    cases.push_back({{GX_LOAD_XF_REG, 0x00}});                          // cut inside the header
    for (const Case& c : cases)
    {
        SetUp2D();
        static uint8_t s_Xfb[16];
        GXCopyDisp(s_Xfb, GX_TRUE);
        std::vector<uint8_t> list = good;
        list.insert(list.end(), c.tail.begin(), c.tail.end());
        GXCallDisplayList(list.data(), (uint32_t)list.size());
        ReadEfb();
        ExpectPixel(90, 20, 255, 255, 255, 0);
    }
}

// Drawing lands inside the viewport and the scissor box only.
TEST_F(GXVertexTest, ViewportAndScissor)
{
    static uint8_t s_Xfb[16];
    GXSetCopyClear(GXColor{0, 0, 0, 255}, 0xFFFFFF);
    GXCopyDisp(s_Xfb, GX_TRUE);
    // The 2D projection covers 640 × 456; squeezed into the right half of the frame.
    GXSetViewport(320, 0, 320, 456, 0, 1);
    GXSetScissor(0, 100, 640, 200);
    Quad(0, 0, 640, 456, GXColor{255, 255, 255, 255});
    ReadEfb();
    ExpectPixel(400, 150, 255, 255, 255, 0);
    ExpectPixel(200, 150, 0, 0, 0, 0);   // left of the viewport
    ExpectPixel(400, 50, 0, 0, 0, 0);    // above the scissor box
    ExpectPixel(400, 350, 0, 0, 0, 0);   // below it
    // Half the projection's width maps to the middle of the viewport.
    GXSetScissor(0, 0, 640, 456);
    Quad(0, 0, 320, 456, GXColor{255, 0, 0, 255});
    ReadEfb();
    ExpectPixel(470, 150, 255, 0, 0, 0);
    ExpectPixel(490, 150, 255, 255, 255, 0);
}

// Screens drawn with near 1 and far 0 reverse the depth range: nearer now means a larger depth.
TEST_F(GXVertexTest, ReversedDepthRange)
{
    static uint8_t s_Xfb[16];
    GXSetCopyClear(GXColor{0, 0, 0, 255}, 0);
    GXCopyDisp(s_Xfb, GX_TRUE);
    GXSetViewport(0, 0, 640, 456, 1.0f, 0.0f);
    GXSetZMode(GX_TRUE, GX_GREATER, GX_TRUE);
    Quad(0, 0, 64, 64, GXColor{255, 0, 0, 255}, 0.0f);     // depth 1
    Quad(0, 0, 64, 64, GXColor{0, 255, 0, 255}, -0.5f);    // depth 0.5: fails GREATER
    ReadEfb();
    ExpectPixel(32, 32, 255, 0, 0, 0);
}

// A list rewritten in place is read again even without a cache invalidation, as the hardware would.
TEST_F(GXVertexTest, RewrittenListIsReadAgain)
{
    static uint8_t s_List[96] __attribute__((aligned(32)));
    auto write = [](uint8_t red) {
        std::vector<uint8_t> list;
        list.push_back(GX_QUADS | GX_VTXFMT0);
        PutU16(&list, 4);
        const float kCorners[4][2] = {{0, 0}, {32, 0}, {32, 32}, {0, 32}};
        for (const auto& c : kCorners)
        {
            PutF32(&list, c[0]); PutF32(&list, c[1]); PutF32(&list, 0.0f);
            list.push_back(red); list.push_back(0); list.push_back(0); list.push_back(255);
        }
        Pad32(&list);
        memcpy(s_List, list.data(), list.size());
    };
    write(100);
    GXCallDisplayList(s_List, sizeof(s_List));
    write(200);
    GXCallDisplayList(s_List, sizeof(s_List));
    ReadEfb();
    ExpectPixel(16, 16, 200, 0, 0, 0);
}
