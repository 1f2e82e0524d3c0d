/*
 * Checks the TEV colour combiner of the host's GX by drawing flat quads and reading their pixels
 * back. The main test walks a table of one- and two-stage set-ups, draws each in its own screen
 * cell and compares the cell's centre with the colour the table expects. Further tests cover the
 * alpha compare, the reuse of generated programs and a four-stage YUV to RGB conversion. GX state
 * is global and a quad uses what is set when it is drawn, so registers and stages come first, then
 * the quad, then ReadEfb, and only then the pixel checks.
 */
#include "GXPictureTest.h"

#include <string.h>

namespace
{
// One stage's settings as the GX setters take them. c and a hold the inputs A, B, C and D in that
// order. An add or subtract gives (D ± (A(1 - C) + B C) + bias) × scale; a compare gives D + C
// when A passes against B, and D alone when it does not.
struct TevStep
{
    GXTevColorArg  c[4];
    GXTevAlphaArg  a[4];
    GXTevOp        colorOp;
    GXTevBias      bias;
    GXTevScale     scale;
    GXBool         clamp;
    GXTevRegID     out;
    GXTevOp        alphaOp;
    // Decides what GX_CC_KONST reads in this stage, as kasel does for GX_CA_KONST.
    GXTevKColorSel kcsel;
    GXTevKAlphaSel kasel;
    GXTevSwapSel   rasSwap;
};

struct TevCase
{
    const char* pName;
    int         numSteps;
    TevStep     steps[2];
    int         r, g, b, a;
};

// Alpha is input D alone, so the result carries C0's alpha, 255, whatever the colour side does.
#define PASS_A {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_A0}
// With A, B and C zero only D is left, so the colour is the selected konstant. Swap tables act on
// vertex and texture colours, not on konstants.
#define KONST(kcsel, swap) \
    {{GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_KONST}, PASS_A, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV, GX_TEV_ADD, kcsel, GX_TEV_KASEL_K0_A, swap}
#define RAS(swap) \
    {{GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC}, PASS_A, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV, GX_TEV_ADD, GX_TEV_KCSEL_K0, GX_TEV_KASEL_K0_A, swap}
// The konstant selection is fixed at K0, so GX_CC_KONST inside a STEP reads (10, 20, 30).
#define STEP(ca, cb, cc, cd, op, bias, scale, clamp) \
    {{ca, cb, cc, cd}, PASS_A, op, bias, scale, clamp, GX_TEVPREV, GX_TEV_ADD, GX_TEV_KCSEL_K0, GX_TEV_KASEL_K0_A, GX_TEV_SWAP0}

// Registers: C0 = (200, 100, 50, 255), C1 = (100, 100, 200, 128), C2 = (60, 0, 255, 64),
// K0 = (10, 20, 30, 40), K1 = (1, 2, 3, 4); the vertex colour is (255, 128, 0, 255).
const TevCase kCases[] = {
    {"modulate", 1, {STEP(GX_CC_ZERO, GX_CC_C0, GX_CC_C1, GX_CC_ZERO, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE)}, 78, 39, 39, 255},
    {"lerp", 1, {STEP(GX_CC_C0, GX_CC_C1, GX_CC_HALF, GX_CC_ZERO, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE)}, 150, 100, 126, 255},
    {"add and clamp", 1, {STEP(GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_C0, GX_TEV_ADD, GX_TB_ADDHALF, GX_CS_SCALE_1, GX_TRUE)}, 255, 228, 178, 255},
    {"subtract", 1, {STEP(GX_CC_ZERO, GX_CC_C1, GX_CC_ONE, GX_CC_C0, GX_TEV_SUB, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE)}, 100, 0, 0, 255},
    {"subtract half", 1, {STEP(GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_C0, GX_TEV_ADD, GX_TB_SUBHALF, GX_CS_SCALE_1, GX_TRUE)}, 72, 0, 0, 255},
    {"scale 2", 1, {STEP(GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_C1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_2, GX_TRUE)}, 200, 200, 255, 255},
    {"scale 4", 1, {STEP(GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_C2, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_4, GX_TRUE)}, 240, 0, 255, 255},
    {"divide 2", 1, {STEP(GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_C0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_DIVIDE_2, GX_TRUE)}, 100, 50, 25, 255},
    {"vertex colour", 1, {RAS(GX_TEV_SWAP0)}, 255, 128, 0, 255},
    {"konst K0", 1, {KONST(GX_TEV_KCSEL_K0, GX_TEV_SWAP0)}, 10, 20, 30, 255},
    {"konst K1 green", 1, {KONST(GX_TEV_KCSEL_K0_G, GX_TEV_SWAP0)}, 20, 20, 20, 255},
    {"konst 1/4", 1, {KONST(GX_TEV_KCSEL_1_4, GX_TEV_SWAP0)}, 63, 63, 63, 255},
    {"konst 1/8", 1, {KONST(GX_TEV_KCSEL_1_8, GX_TEV_SWAP0)}, 31, 31, 31, 255},
    {"compare R8 greater", 1, {STEP(GX_CC_C0, GX_CC_C1, GX_CC_KONST, GX_CC_ZERO, GX_TEV_COMP_R8_GT, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE)}, 10, 20, 30, 255},
    {"compare R8 equal fails", 1, {STEP(GX_CC_C0, GX_CC_C1, GX_CC_KONST, GX_CC_C2, GX_TEV_COMP_R8_EQ, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE)}, 60, 0, 255, 255},
    {"compare GR16 greater", 1, {STEP(GX_CC_C1, GX_CC_C0, GX_CC_KONST, GX_CC_ZERO, GX_TEV_COMP_GR16_GT, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE)}, 0, 0, 0, 255},
    {"compare BGR24 greater", 1, {STEP(GX_CC_C1, GX_CC_C0, GX_CC_KONST, GX_CC_ZERO, GX_TEV_COMP_BGR24_GT, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE)}, 10, 20, 30, 255},
    {"compare RGB8 per component", 1, {STEP(GX_CC_C0, GX_CC_C1, GX_CC_ONE, GX_CC_ZERO, GX_TEV_COMP_RGB8_GT, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE)}, 255, 0, 0, 255},
    {"compare RGB8 equal", 1, {STEP(GX_CC_C0, GX_CC_C1, GX_CC_ONE, GX_CC_ZERO, GX_TEV_COMP_RGB8_EQ, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE)}, 0, 255, 0, 255},
    {"swap table red", 1, {RAS(GX_TEV_SWAP1)}, 255, 255, 255, 255},
    {"swap table green", 1, {RAS(GX_TEV_SWAP2)}, 128, 128, 128, 255},
    {"swap table rgbb", 1, {RAS(GX_TEV_SWAP3)}, 255, 128, 0, 255},
    // Unclamped: the first stage leaves -100 in C0's slot, the second adds 250 back.
    {"unclamped register", 2,
     {{{GX_CC_ZERO, GX_CC_C0, GX_CC_ONE, GX_CC_C1}, PASS_A, GX_TEV_SUB, GX_TB_ZERO, GX_CS_SCALE_1, GX_FALSE, GX_TEVREG2, GX_TEV_ADD, GX_TEV_KCSEL_K0, GX_TEV_KASEL_K0_A, GX_TEV_SWAP0},
      {{GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_C2}, PASS_A, GX_TEV_ADD, GX_TB_ADDHALF, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV, GX_TEV_ADD, GX_TEV_KCSEL_K0, GX_TEV_KASEL_K0_A, GX_TEV_SWAP0}},
     28, 128, 255, 255},
    {"alpha compare A8", 1,
     {{{GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_APREV}, {GX_CA_A0, GX_CA_A1, GX_CA_KONST, GX_CA_ZERO}, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV, GX_TEV_COMP_A8_GT, GX_TEV_KCSEL_K0, GX_TEV_KASEL_K1_A, GX_TEV_SWAP0}},
     0, 0, 0, 4},
};
} // namespace

class GXTevTest : public GXPictureTest
{
};

TEST_F(GXTevTest, CombinerArithmetic)
{
    GXSetPixelFmt(GX_PF_RGBA6_Z24, GX_ZC_LINEAR);
    // The copy's GX_TRUE clears the frame buffer to this colour. The format with alpha is set
    // around it so that the clear covers alpha too, which GX_PF_RGB8_Z24 does not store.
    GXSetCopyClear(GXColor{0, 0, 0, 0}, 0xFFFFFF);
    static uint8_t s_Xfb[16];
    GXCopyDisp(s_Xfb, GX_TRUE);
    GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
    GXSetTevSwapModeTable(GX_TEV_SWAP0, GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_ALPHA);
    // Tables 1 and 2 spread red or green of the vertex colour (255, 128, 0) over three channels,
    // giving 255 or 128 in each. Table 3 changes only alpha, so the colour comes out as it went
    // in.
    GXSetTevSwapModeTable(GX_TEV_SWAP1, GX_CH_RED, GX_CH_RED, GX_CH_RED, GX_CH_ALPHA);
    GXSetTevSwapModeTable(GX_TEV_SWAP2, GX_CH_GREEN, GX_CH_GREEN, GX_CH_GREEN, GX_CH_ALPHA);
    GXSetTevSwapModeTable(GX_TEV_SWAP3, GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_BLUE);
    GXSetTevColor(GX_TEVREG0, GXColor{200, 100, 50, 255});
    GXSetTevColor(GX_TEVREG1, GXColor{100, 100, 200, 128});
    GXSetTevColor(GX_TEVREG2, GXColor{60, 0, 255, 64});
    GXSetTevKColor(GX_KCOLOR0, GXColor{10, 20, 30, 40});
    GXSetTevKColor(GX_KCOLOR1, GXColor{1, 2, 3, 4});
    const int kCount = (int)(sizeof(kCases) / sizeof(kCases[0]));
    for (int i = 0; i < kCount; ++i)
    {
        const TevCase& c = kCases[i];
        GXSetNumTevStages((uint8_t)c.numSteps);
        for (int s = 0; s < c.numSteps; ++s)
        {
            const TevStep& st = c.steps[s];
            GXTevStageID stage = (GXTevStageID)s;
            GXSetTevOrder(stage, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
            GXSetTevColorIn(stage, st.c[0], st.c[1], st.c[2], st.c[3]);
            GXSetTevAlphaIn(stage, st.a[0], st.a[1], st.a[2], st.a[3]);
            GXSetTevColorOp(stage, st.colorOp, st.bias, st.scale, st.clamp, st.out);
            GXSetTevAlphaOp(stage, st.alphaOp, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, st.out);
            GXSetTevKColorSel(stage, st.kcsel);
            GXSetTevKAlphaSel(stage, st.kasel);
            GXSetTevSwapMode(stage, st.rasSwap, GX_TEV_SWAP0);
        }
        // Registers the cases write are restored for the next one.
        GXSetTevColor(GX_TEVREG2, GXColor{60, 0, 255, 64});
        // Eight cells of 80 pixels fill a row of 640. Index 10 lands in column 2, row 1: its quad
        // runs from (164, 84) to (236, 156) and is sampled at (200, 120).
        float x = (float)(i % 8) * 80.0f, y = (float)(i / 8) * 80.0f;
        Quad(x + 4, y + 4, x + 76, y + 76, GXColor{255, 128, 0, 255});
    }
    GXSetPixelFmt(GX_PF_RGBA6_Z24, GX_ZC_LINEAR);
    ReadEfb();
    for (int i = 0; i < kCount; ++i)
    {
        const TevCase& c = kCases[i];
        SCOPED_TRACE(c.pName);
        ExpectPixel((i % 8) * 80 + 40, (i / 8) * 80 + 40, c.r, c.g, c.b, 0);
    }
    GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
    ExpectPicture("TevCombiners", 0);
}

// The alpha result of a stage: the A8 compare adds the konstant alpha when A0 > A1.
TEST_F(GXTevTest, AlphaCompareStageWritesAlpha)
{
    GXSetPixelFmt(GX_PF_RGBA6_Z24, GX_ZC_LINEAR);
    GXSetTevColor(GX_TEVREG0, GXColor{0, 0, 0, 255});
    GXSetTevColor(GX_TEVREG1, GXColor{0, 0, 0, 128});
    // 252 is 63 × 4, so it fits in six bits without loss. Both quads have vertex alpha 0, so a
    // high reading cannot come from the vertex colour.
    GXSetTevKColor(GX_KCOLOR1, GXColor{0, 0, 0, 252});
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO);
    GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_A0, GX_CA_A1, GX_CA_KONST, GX_CA_ZERO);
    GXSetTevKAlphaSel(GX_TEVSTAGE0, GX_TEV_KASEL_K1_A);
    GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_COMP_A8_GT, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    Quad(0, 0, 64, 64, GXColor{0, 0, 0, 0});
    // With the inputs swapped, 128 > 255 fails, the konstant is not added and D leaves 0.
    GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_A1, GX_CA_A0, GX_CA_KONST, GX_CA_ZERO);
    Quad(64, 0, 128, 64, GXColor{0, 0, 0, 0});
    ReadEfb();
    EXPECT_NEAR(Pixel(32, 32)[3], 252, 2);   // 6-bit alpha in the frame buffer
    EXPECT_EQ(Pixel(96, 32)[3], 0);
}

// Programs are generated once per distinct state and found again afterwards.
TEST_F(GXTevTest, ProgramsAreCachedByState)
{
    // Draws with GX_PASSCLR before the first count, so that only GX_BLEND can need a new program
    // inside the loop.
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    Quad(0, 0, 10, 10, GXColor{1, 2, 3, 255});
    GXHostStats before, after;
    GXHostGetStats(&before);
    for (int i = 0; i < 10; ++i)
    {
        GXSetTevOp(GX_TEVSTAGE0, (i & 1) ? GX_PASSCLR : GX_BLEND);
        // A konstant's value must not be part of the state that tells programs apart, or these ten
        // values would build ten programs.
        GXSetTevKColor(GX_KCOLOR0, GXColor{(uint8_t)i, 0, 0, 0});
        Quad(0, 0, 10, 10, GXColor{1, 2, 3, 255});
    }
    GXHostGetStats(&after);
    // At most one rather than exactly one, since a GX_BLEND program may already exist from earlier
    // drawing.
    EXPECT_LE(after.programsBuilt - before.programsBuilt, 1u);
}

// The movie player's four stages turn Y, Cr and Cb planes into RGB with signed registers and
// konstants: R = 1.164 Y + 1.596 Cr - 222, G = 1.164 Y - 0.813 Cr - 0.391 Cb + 136, B = 1.164 Y + 2 Cb - 274.
TEST_F(GXTevTest, YuvPlanesToRgb)
{
    struct Case { uint8_t y, cr, cb; };
    const Case kCases[] = {{128, 160, 100}, {16, 128, 128}, {235, 128, 128}, {81, 240, 90}, {145, 34, 54}};
    // An 8 × 4 I8 texture is one 32-byte tile. Each case has planes of its own, so no texels
    // change at an address already drawn.
    static uint8_t s_Planes[5][3][32] __attribute__((aligned(32)));
    SetUpTexCoordVertices(true);
    // Half of the formula's offsets, because stage 2 doubles the sum: -111 for red, -137 for blue
    // and, held in alpha, 68 for green. Negative values need the S10 setter.
    GXSetTevColorS10(GX_TEVREG0, GXColorS10{-111, 0, -137, 68});
    GXSetTevKColor(GX_KCOLOR0, GXColor{0, 0, 255, 50});
    GXSetTevKColor(GX_KCOLOR1, GXColor{204, 0, 0, 104});
    GXSetTevKColor(GX_KCOLOR2, GXColor{255, 0, 255, 128});
    GXSetTevKColor(GX_KCOLOR3, GXColor{149, 0, 149, 149});
    GXSetNumTevStages(4);
    const GXTexMapID kMaps[3] = {GX_TEXMAP4, GX_TEXMAP3, GX_TEXMAP0};   // cB, cR, Y
    const GXTevKColorSel kColorSel[3] = {GX_TEV_KCSEL_K0, GX_TEV_KCSEL_K1, GX_TEV_KCSEL_K3};
    const GXTevKAlphaSel kAlphaSel[3] = {GX_TEV_KASEL_K0_A, GX_TEV_KASEL_K1_A, GX_TEV_KASEL_K3_A};
    // Red and blue are summed in the colour channels and green in alpha. Stage 0 brings in Cb,
    // stage 1 Cr and stage 2 Y, each multiplied by its konstant; alpha subtracts the first two and
    // adds Y.
    for (int s = 0; s < 3; ++s)
    {
        GXTevStageID stage = (GXTevStageID)s;
        GXSetTevOrder(stage, GX_TEXCOORD0, kMaps[s], GX_COLOR_NULL);
        GXSetTevKColorSel(stage, kColorSel[s]);
        GXSetTevKAlphaSel(stage, kAlphaSel[s]);
        GXSetTevColorIn(stage, GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, s == 0 ? GX_CC_C0 : GX_CC_CPREV);
        GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_TEXA, GX_CA_KONST, s == 0 ? GX_CA_A0 : GX_CA_APREV);
        // Stages 0 and 1 stay unclamped because partial sums go negative. With Cb 100 and Y 128,
        // blue is 100 - 137 = -37, then Y adds about 75 and doubling gives about 76; the formula
        // gives 75.
        GXSetTevColorOp(stage, GX_TEV_ADD, GX_TB_ZERO, s == 2 ? GX_CS_SCALE_2 : GX_CS_SCALE_1, s == 2, GX_TEVPREV);
        GXSetTevAlphaOp(stage, s == 2 ? GX_TEV_ADD : GX_TEV_SUB, GX_TB_ZERO, s == 2 ? GX_CS_SCALE_2 : GX_CS_SCALE_1, s == 2, GX_TEVPREV);
    }
    GXSetTevOrder(GX_TEVSTAGE3, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevKColorSel(GX_TEVSTAGE3, GX_TEV_KCSEL_K2);
    GXSetTevKAlphaSel(GX_TEVSTAGE3, GX_TEV_KASEL_1);
    // K2 is (255, 0, 255), so as input C it picks CPREV for red and blue and APREV for green,
    // which moves the green sum out of alpha.
    GXSetTevColorIn(GX_TEVSTAGE3, GX_CC_APREV, GX_CC_CPREV, GX_CC_KONST, GX_CC_ZERO);
    GXSetTevAlphaIn(GX_TEVSTAGE3, GX_CA_ZERO, GX_CA_KONST, GX_CA_RASA, GX_CA_ZERO);
    GXSetTevColorOp(GX_TEVSTAGE3, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXSetTevAlphaOp(GX_TEVSTAGE3, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    for (int i = 0; i < 5; ++i)
    {
        const Case& c = kCases[i];
        const uint8_t kValues[3] = {c.y, c.cr, c.cb};
        const GXTexMapID kPlaneMaps[3] = {GX_TEXMAP0, GX_TEXMAP3, GX_TEXMAP4};
        for (int p = 0; p < 3; ++p)
        {
            memset(s_Planes[i][p], kValues[p], 32);
            GXTexObj obj;
            GXInitTexObj(&obj, s_Planes[i][p], 8, 4, GX_TF_I8, GX_CLAMP, GX_CLAMP, GX_FALSE);
            GXLoadTexObj(&obj, kPlaneMaps[p]);
        }
        float x = (float)i * 40.0f;
        ColoredTexturedQuad(x, 0, x + 32, 32, GXColor{255, 255, 255, 255}, 0, 0, 1, 1);
    }
    ReadEfb();
    for (int i = 0; i < 5; ++i)
    {
        const Case& c = kCases[i];
        auto clamp255 = [](float v) { return v < 0.0f ? 0 : (v > 255.0f ? 255 : (int)(v + 0.5f)); };
        int r = clamp255(1.164f * c.y + 1.596f * c.cr - 222.0f);
        int g = clamp255(1.164f * c.y - 0.813f * c.cr - 0.391f * c.cb + 136.0f);
        int b = clamp255(1.164f * c.y + 2.0f * c.cb - 274.0f);
        SCOPED_TRACE(i);
        // The tolerance leaves room for konstants being 8-bit fractions: Y is scaled by 2 × 149 /
        // 255 = 1.169, not 1.164. The first case expects (182, 116, 75).
        ExpectPixel(i * 40 + 16, 16, r, g, b, 3);
    }
}
