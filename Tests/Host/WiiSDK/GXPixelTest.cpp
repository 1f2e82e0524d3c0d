/*
 * Checks what happens to a pixel after shading: blending, write masks, scissor, depth test, alpha
 * test and fog. The tests clear the frame buffer, set the state in question, draw quads and read
 * the result back to compare pixels, in two cases also a reference picture. In the base fixture's
 * 2D view a quad at z gives depth -z, so z -0.25 is nearer than -0.5. SetUp2D sets neither the
 * pixel format nor the write masks, so tests that change them put them back.
 */
#include "GXPictureTest.h"

class GXPixelTest : public GXPictureTest
{
protected:
    // The colour and depth are set first because the copy itself clears with them. The default
    // depth is the farthest value, 0 the nearest.
    void ClearTo(GXColor color, uint32_t z = 0xFFFFFF)
    {
        static uint8_t s_Xfb[16];
        GXSetCopyClear(color, z);
        GXCopyDisp(s_Xfb, GX_TRUE);
    }
};

// Destination (40, 80, 160, 128) under a source (200, 100, 50, 64) in each mode.
TEST_F(GXPixelTest, BlendModes)
{
    struct Case { const char* pName; GXBlendMode mode; GXBlendFactor src, dst; GXLogicOp logic; int r, g, b; };
    // Source alpha 64 is 0.251, so alpha blending gives red 200 * 0.251 + 40 * 0.749 = 80.
    // Multiplying gives 200 * 40 / 255 = 31, the same in each channel. Subtract takes the source
    // from the destination and stops at 0: blue is 160 - 50 = 110, red 40 - 200 becomes 0.
    const Case kCases[] = {
        {"none", GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY, 200, 100, 50},
        {"alpha", GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_COPY, 80, 85, 132},
        {"additive", GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_COPY, 240, 180, 210},
        {"multiply", GX_BM_BLEND, GX_BL_DSTCLR, GX_BL_ZERO, GX_LO_COPY, 31, 31, 31},
        {"source colour", GX_BM_BLEND, GX_BL_ZERO, GX_BL_SRCCLR, GX_LO_COPY, 31, 31, 31},
        {"subtract", GX_BM_SUBTRACT, GX_BL_ONE, GX_BL_ONE, GX_LO_COPY, 0, 0, 110},
        {"logic xor", GX_BM_LOGIC, GX_BL_ONE, GX_BL_ZERO, GX_LO_XOR, 200 ^ 40, 100 ^ 80, 50 ^ 160},
        {"logic invert", GX_BM_LOGIC, GX_BL_ONE, GX_BL_ZERO, GX_LO_INV, 255 - 40, 255 - 80, 255 - 160},
        {"logic clear", GX_BM_LOGIC, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR, 0, 0, 0},
    };
    ClearTo(GXColor{40, 80, 160, 128});
    const int kCount = (int)(sizeof(kCases) / sizeof(kCases[0]));
    for (int i = 0; i < kCount; ++i)
    {
        const Case& c = kCases[i];
        GXSetBlendMode(c.mode, c.src, c.dst, c.logic);
        Quad((float)i * 70.0f + 5, 5, (float)i * 70.0f + 65, 65, GXColor{200, 100, 50, 64});
    }
    ReadEfb();
    for (int i = 0; i < kCount; ++i)
    {
        SCOPED_TRACE(kCases[i].pName);
        ExpectPixel(i * 70 + 35, 35, kCases[i].r, kCases[i].g, kCases[i].b, 1);
    }
    ExpectPicture("BlendModes", 1);
}

// The constant destination alpha replaces what is written; alpha updates off keep the old one.
TEST_F(GXPixelTest, DestinationAlphaAndUpdateMasks)
{
    // This format keeps alpha in the frame buffer but only 6 bits a channel, which is why red 10
    // is later compared with a tolerance.
    GXSetPixelFmt(GX_PF_RGBA6_Z24, GX_ZC_LINEAR);
    ClearTo(GXColor{0, 0, 0, 0});
    GXSetDstAlpha(GX_TRUE, 255);
    // The quad's own alpha is 0, so the 255 read back can only come from the constant.
    Quad(0, 0, 32, 32, GXColor{10, 20, 30, 0});
    GXSetDstAlpha(GX_FALSE, 0);
    GXSetAlphaUpdate(GX_FALSE);
    Quad(32, 0, 64, 32, GXColor{10, 20, 30, 255});
    GXSetAlphaUpdate(GX_TRUE);
    GXSetColorUpdate(GX_FALSE);
    Quad(64, 0, 96, 32, GXColor{10, 20, 30, 255});
    GXSetColorUpdate(GX_TRUE);
    ReadEfb();
    EXPECT_EQ(Pixel(16, 16)[3], 255);
    EXPECT_NEAR(Pixel(16, 16)[0], 8, 4);
    EXPECT_EQ(Pixel(48, 16)[3], 0);
    EXPECT_EQ(Pixel(80, 16)[0], 0);
    EXPECT_EQ(Pixel(80, 16)[3], 255);
    GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
}

// A mask clear (no colour, constant alpha, depth always written) resets exactly the pixels its quad
// covers inside the scissor box: on whole pixels, across the box's edge, and on half pixels.
TEST_F(GXPixelTest, MaskClearQuadsResetExactlyTheirPixels)
{
    GXSetPixelFmt(GX_PF_RGBA6_Z24, GX_ZC_LINEAR);
    ClearTo(GXColor{64, 128, 192, 0});
    GXSetScissor(0, 0, 200, 100);
    GXSetColorUpdate(GX_FALSE);
    GXSetAlphaUpdate(GX_TRUE);
    GXSetDstAlpha(GX_TRUE, 255);
    GXSetZMode(GX_TRUE, GX_ALWAYS, GX_TRUE);
    Quad(20, 10, 40, 30, GXColor{255, 255, 255, 0}, -0.5f);
    Quad(180, 80, 260, 130, GXColor{255, 255, 255, 0}, -0.5f);
    Quad(60.5f, 10, 80.5f, 30, GXColor{255, 255, 255, 0}, -0.5f);
    GXSetDstAlpha(GX_FALSE, 0);
    GXSetColorUpdate(GX_TRUE);
    GXSetScissor(0, 0, 640, 456);
    ReadEfb();
    struct Probe { int x, y, alpha; };
    // The first two rows probe both sides of each edge; the scissor box cuts the second quad to
    // columns 180 to 199 and rows 80 to 99. Columns 60, 61, 80 and 81, at the ends of the
    // half-pixel quad, are left out.
    const Probe kProbes[] = {
        {20, 10, 255}, {39, 29, 255}, {19, 20, 0}, {40, 20, 0}, {30, 9, 0}, {30, 30, 0},
        {180, 80, 255}, {199, 99, 255}, {200, 90, 0}, {190, 100, 0}, {179, 90, 0}, {190, 79, 0},
        {62, 20, 255}, {79, 20, 255}, {59, 20, 0}, {82, 20, 0},
    };
    // This point lies inside the scissor box but in no quad, so it holds the clear colour as the
    // 6-bit format stores it, and the probes need no rounding allowance.
    const uint8_t* pOutside = Pixel(100, 60);
    for (const Probe& probe : kProbes)
    {
        SCOPED_TRACE(testing::Message() << probe.x << "," << probe.y);
        const uint8_t* pPixel = Pixel(probe.x, probe.y);
        EXPECT_EQ(pPixel[3], probe.alpha);
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(pPixel[c], pOutside[c]);
    }
    // Depth 0.5 was written where alpha was: a probe at 0.75 shows only outside.
    GXSetZMode(GX_TRUE, GX_LESS, GX_FALSE);
    // The quad covers all the probes. Where 0.5 is stored, 0.75 fails GX_LESS; elsewhere the
    // cleared depth lets it through and red becomes 255.
    Quad(0, 0, 300, 150, GXColor{255, 255, 255, 255}, -0.75f);
    ReadEfb();
    for (const Probe& probe : kProbes)
    {
        SCOPED_TRACE(testing::Message() << probe.x << "," << probe.y);
        EXPECT_EQ(Pixel(probe.x, probe.y)[0] == 255, probe.alpha == 0);
    }
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
}

// A quad at depth 0.5 against one at 0.25 (drawn first), for each compare function.
TEST_F(GXPixelTest, DepthModes)
{
    struct Case { GXCompare func; GXBool update; bool secondWins; bool writesDepth; };
    // The function compares the new 0.5 with the stored 0.25, so GX_GREATER passes and GX_LESS
    // fails. The last row passes without writing depth, so the colour changes but 0.25 stays.
    const Case kCases[] = {
        {GX_NEVER, GX_TRUE, false, false}, {GX_LESS, GX_TRUE, false, false}, {GX_EQUAL, GX_TRUE, false, false},
        {GX_LEQUAL, GX_TRUE, false, false}, {GX_GREATER, GX_TRUE, true, true}, {GX_NEQUAL, GX_TRUE, true, true},
        {GX_GEQUAL, GX_TRUE, true, true}, {GX_ALWAYS, GX_TRUE, true, true}, {GX_ALWAYS, GX_FALSE, true, false},
    };
    for (int i = 0; i < (int)(sizeof(kCases) / sizeof(kCases[0])); ++i)
    {
        const Case& c = kCases[i];
        SCOPED_TRACE(i);
        ClearTo(GXColor{0, 0, 0, 255});
        GXSetZMode(GX_TRUE, GX_ALWAYS, GX_TRUE);
        Quad(0, 0, 64, 64, GXColor{255, 0, 0, 255}, -0.25f);
        GXSetZMode(GX_TRUE, c.func, c.update);
        Quad(0, 0, 64, 64, GXColor{0, 255, 0, 255}, -0.5f);
        // A probe at depth 0.375 shows whether the second quad wrote its depth.
        GXSetZMode(GX_TRUE, GX_LESS, GX_FALSE);
        // This covers the left half only, so column 48 still shows the outcome of the second quad.
        // Depth 0.375 passes against 0.5 and fails against 0.25.
        Quad(0, 0, 32, 64, GXColor{0, 0, 255, 255}, -0.375f);
        ReadEfb();
        ExpectPixel(48, 32, c.secondWins ? 0 : 255, c.secondWins ? 255 : 0, 0, 0);
        bool probeDrawn = c.writesDepth;
        EXPECT_EQ(Pixel(16, 32)[2], probeDrawn ? 255 : 0);
    }
    // Depth off draws over everything and writes nothing.
    ClearTo(GXColor{0, 0, 0, 255}, 0);
    // Depth was cleared to 0 and the function is GX_NEVER: either would reject the quad if the
    // test still ran.
    GXSetZMode(GX_FALSE, GX_NEVER, GX_TRUE);
    Quad(0, 0, 64, 64, GXColor{255, 255, 255, 255}, -0.5f);
    ReadEfb();
    ExpectPixel(10, 10, 255, 255, 255, 0);
}

// A horizontal alpha ramp 0..255 cut by two references joined by each operator.
TEST_F(GXPixelTest, AlphaCompare)
{
    struct Case { GXCompare c0; uint8_t r0; GXAlphaOp op; GXCompare c1; uint8_t r1; };
    const Case kCases[] = {
        {GX_GREATER, 64, GX_AOP_AND, GX_LESS, 192},
        {GX_LESS, 64, GX_AOP_OR, GX_GEQUAL, 192},
        {GX_GREATER, 64, GX_AOP_XOR, GX_GREATER, 192},
        {GX_GREATER, 64, GX_AOP_XNOR, GX_GREATER, 192},
        {GX_EQUAL, 128, GX_AOP_OR, GX_NEVER, 0},
        {GX_ALWAYS, 0, GX_AOP_AND, GX_NEQUAL, 0},
    };
    ClearTo(GXColor{0, 0, 0, 255});
    for (int i = 0; i < (int)(sizeof(kCases) / sizeof(kCases[0])); ++i)
    {
        const Case& c = kCases[i];
        GXSetAlphaCompare(c.c0, c.r0, c.op, c.c1, c.r1);
        float y = (float)i * 40.0f + 10.0f;
        // Alpha equals the column at each pixel centre.
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        // Alpha runs from 0 to 255 over 255 pixels starting at x 0.5, and pixel x has its centre
        // at x + 0.5, so column 64 has alpha 64.
        GXPosition3f32(0.5f, y, 0); GXColor4u8(255, 255, 255, 0);
        GXPosition3f32(255.5f, y, 0); GXColor4u8(255, 255, 255, 255);
        GXPosition3f32(255.5f, y + 30, 0); GXColor4u8(255, 255, 255, 255);
        GXPosition3f32(0.5f, y + 30, 0); GXColor4u8(255, 255, 255, 0);
        GXEnd();
    }
    ReadEfb();
    // Works out the expected result in plain code. In the first case alpha 64 fails > 64, 65 and
    // 191 pass both halves, and 192 fails < 192. The default branches stand for GX_ALWAYS and
    // GX_AOP_XNOR.
    auto passes = [](const Case& c, int a) {
        auto cmp = [](GXCompare f, int a, int r) {
            switch (f)
            {
            case GX_NEVER: return false;
            case GX_LESS: return a < r;
            case GX_EQUAL: return a == r;
            case GX_LEQUAL: return a <= r;
            case GX_GREATER: return a > r;
            case GX_NEQUAL: return a != r;
            case GX_GEQUAL: return a >= r;
            default: return true;
            }
        };
        bool p0 = cmp(c.c0, a, c.r0), p1 = cmp(c.c1, a, c.r1);
        switch (c.op)
        {
        case GX_AOP_AND: return p0 && p1;
        case GX_AOP_OR: return p0 || p1;
        case GX_AOP_XOR: return p0 != p1;
        default: return p0 == p1;
        }
    };
        // Values on and beside the references 64, 128 and 192 show a strict comparison mistaken
        // for an inclusive one.
        const int kColumns[] = {10, 64, 65, 127, 128, 129, 191, 192, 250};
    for (int i = 0; i < (int)(sizeof(kCases) / sizeof(kCases[0])); ++i)
        for (int x : kColumns)
        {
            int alpha = x;
            bool expected = passes(kCases[i], alpha);
            EXPECT_EQ(Pixel(x, i * 40 + 25)[0], expected ? 255 : 0) << "case " << i << " alpha " << alpha;
        }
}

// Fog on a floor running away from the eye, for each fog function.
TEST_F(GXPixelTest, FogTypes)
{
    float n = 1.0f, f = 1000.0f;
    SetPerspective(n, f);
    ClearTo(GXColor{0, 0, 0, 255});
    const GXFogType kTypes[5] = {GX_FOG_PERSP_LIN, GX_FOG_PERSP_EXP, GX_FOG_PERSP_EXP2, GX_FOG_PERSP_REVEXP, GX_FOG_PERSP_REVEXP2};
    for (int i = 0; i < 5; ++i)
    {
        // The near and far planes have to match the projection, since fog recovers eye distance
        // from depth.
        GXSetFog(kTypes[i], 10.0f, 100.0f, n, f, GXColor{0, 128, 255, 255});
        // A strip at x from -48 + 19 i, on the floor y = -20, z from -5 to -150.
        float x0 = -48.0f + 19.0f * (float)i, x1 = x0 + 15.0f;
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        GXPosition3f32(x0, -20.0f, -5.0f); GXColor4u8(255, 64, 0, 255);
        GXPosition3f32(x1, -20.0f, -5.0f); GXColor4u8(255, 64, 0, 255);
        GXPosition3f32(x1, -20.0f, -150.0f); GXColor4u8(255, 64, 0, 255);
        GXPosition3f32(x0, -20.0f, -150.0f); GXColor4u8(255, 64, 0, 255);
        GXEnd();
    }
    GXSetFog(GX_FOG_NONE, 0, 1, n, f, GXColor{0, 0, 0, 0});
    ReadEfb();
    // Linear fog at eye depth 55 is half way: the floor at z -55 lies at screen row 228 + 228 * 20 / 55.
    int row = 228 + (int)(228.0f * 20.0f / 55.0f + 0.5f);
    // Strip 0, the linear one, has its middle at x -40.5, which at 55 away is about 168 pixels
    // left of the centre. Fog there is (55 - 10) / 90 = 0.5, so the pixel is the mean of (255, 64,
    // 0) and (0, 128, 255). The other four strips are checked by the picture alone.
    int column = 320 + (int)((-48.0f + 7.5f) / 55.0f * 228.0f);
    ExpectPixel(column, row, 128, 96, 128, 6);
    ExpectPicture("FogTypes", 1);
}
