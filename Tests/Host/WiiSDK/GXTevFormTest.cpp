// The reduced fragment programs against the general ones: the same set-up drawn both ways gives
// the same pixels, and the common set-ups come out without the arithmetic they make identities.
#include "GXPictureTest.h"
#include "Host/WiiSDK/GX/GXState.h"
#include "Host/WiiSDK/GX/TevProgram.h"
#include "Host/WiiSDK/GX/VertexDecoder.h"

#include <string>
#include <vector>

namespace
{
// 32 × 32 RGBA8 in the console's tiles, every channel varying on its own so that a swapped,
// dropped or clamped channel shows.
std::vector<uint8_t> TevFormTexture()
{
    // Tiles follow each other row by row, 4 × 4 texels and 64 bytes each, so 64 tiles make 4096
    // bytes.
    std::vector<uint8_t> out;
    for (int ty = 0; ty < 32; ty += 4)
        for (int tx = 0; tx < 32; tx += 4)
        {
            // A tile keeps its alpha and red pairs in the first 32 bytes and its green and blue
            // pairs in the next 32, so the two halves are gathered apart and appended in that
            // order.
            uint8_t ar[32], gb[32];
            for (int i = 0; i < 16; ++i)
            {
                // In the tile at (4, 8), i = 6 is texel (6, 9): alpha 6 * 8 + 9 = 57, red 255 - 42
                // = 213, green 75, blue (78 + 261) & 255 = 83.
                int x = tx + (i & 3), y = ty + i / 4;
                ar[2 * i] = (uint8_t)(x * 8 + y);
                ar[2 * i + 1] = (uint8_t)(255 - x * 7);
                gb[2 * i] = (uint8_t)(y * 8 + 3);
                gb[2 * i + 1] = (uint8_t)((x * 13 + y * 29) & 255);
            }
            out.insert(out.end(), ar, ar + 32);
            out.insert(out.end(), gb, gb + 32);
        }
    return out;
}

void TevFormStage(int stage, GXTevColorArg a, GXTevColorArg b, GXTevColorArg c, GXTevColorArg d, GXTevAlphaArg aa, GXTevAlphaArg ab,
                  GXTevAlphaArg ac, GXTevAlphaArg ad, GXTevOp op = GX_TEV_ADD, GXTevBias bias = GX_TB_ZERO, GXTevScale scale = GX_CS_SCALE_1,
                  GXBool clamp = GX_TRUE, GXTevRegID out = GX_TEVPREV)
{
    // A stage computes d plus or minus the mix of a and b by c, adds the bias, scales, and writes
    // the register out. Colour and alpha share bias, scale, clamp and register here. The texture
    // and channel the stage reads are left as GXSetTevOrder last set them.
    GXTevStageID id = (GXTevStageID)stage;
    GXSetTevColorIn(id, a, b, c, d);
    GXSetTevAlphaIn(id, aa, ab, ac, ad);
    GXSetTevColorOp(id, op, bias, scale, clamp, out);
    // Add and subtract apply to alpha as well, but a comparison is given to colour only and alpha
    // falls back to GX_TEV_ADD. A case that wants alpha compared sets it after this call.
    GXSetTevAlphaOp(id, op <= GX_TEV_SUB ? op : GX_TEV_ADD, bias, scale, clamp, out);
}

struct TevFormCase
{
    const char* pName;
    // A plain function pointer, so a set-up captures nothing. It runs four times per case, twice
    // for each form, and must give the same state each time.
    void (*pSetUp)();
};

// Each set-up states only what differs from TevFormDefaults, which runs before it. That function
// resets stages 0 to 3 and the alpha view adds a stage after the last, so a case may use at most
// three stages unless the reset grows with it.
const TevFormCase kTevFormCases[] = {
    {"texture times colour", [] { GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE); }},
    {"texture alone", [] { GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE); }},
    {"colour alone", [] { GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR); }},
    {"decal", [] { GXSetTevOp(GX_TEVSTAGE0, GX_DECAL); }},
    {"blend", [] { GXSetTevOp(GX_TEVSTAGE0, GX_BLEND); }},
    {"constant colour",
     [] {
         // GX_CC_KONST and GX_CA_KONST read whatever the stage has selected, so both selections
         // are needed. With a, b and c at zero only d remains, and the result is GX_KCOLOR1: 64,
         // 128, 250 with alpha 190.
         GXSetTevKColorSel(GX_TEVSTAGE0, GX_TEV_KCSEL_K1);
         GXSetTevKAlphaSel(GX_TEVSTAGE0, GX_TEV_KASEL_K1_A);
         TevFormStage(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_KONST, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
     }},
    {"konstant fraction times texture",
     [] {
         GXSetTevKColorSel(GX_TEVSTAGE0, GX_TEV_KCSEL_3_8);
         GXSetTevKAlphaSel(GX_TEVSTAGE0, GX_TEV_KASEL_5_8);
         // With a and d at zero the mix comes down to b times c, so colour is the texel times 3/8
         // and alpha the texel times 5/8.
         TevFormStage(0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_ZERO, GX_CA_ZERO, GX_CA_TEXA, GX_CA_KONST, GX_CA_ZERO);
     }},
    {"lerp by the colour's alpha",
     [] { TevFormStage(0, GX_CC_TEXC, GX_CC_RASC, GX_CC_RASA, GX_CC_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_TEXA, GX_CA_ZERO); }},
    {"signed registers unclamped",
     [] {
         GXSetNumTevStages(2);
         // Red starts at -300 in C0, so a texel of 100 gives (-300 - 100) * 2 = -800, kept because
         // the stage does not clamp to 0 to 255. Green starts at 700 and gives 1200, past the
         // register's upper limit of 1023. GX_TEVREG1 is what stage 1 reads as C1.
         TevFormStage(0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_ONE, GX_CC_C0, GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_A0, GX_TEV_SUB,
                      GX_TB_ZERO, GX_CS_SCALE_2, GX_FALSE, GX_TEVREG1);
         TevFormStage(1, GX_CC_RASC, GX_CC_ZERO, GX_CC_HALF, GX_CC_C1, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_A1, GX_TEV_ADD,
                      GX_TB_ADDHALF, GX_CS_SCALE_1, GX_TRUE);
     }},
    {"scale 4 subtract half", [] {
         // The bias comes before the scale: a sum of 150 gives (150 - 128) * 4 = 88, while 100
         // gives -112, which clamps to 0.
         TevFormStage(0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_RASC, GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO, GX_TEV_ADD,
                      GX_TB_SUBHALF, GX_CS_SCALE_4, GX_TRUE);
     }},
    {"divide 2 unclamped into register", [] {
         GXSetNumTevStages(2);
         // Stage 0 reads C2 and then overwrites it through GX_TEVREG2, so a program that dropped
         // the register's starting value would show here. Stage 1 passes the result on through its
         // clamp.
         TevFormStage(0, GX_CC_TEXC, GX_CC_C2, GX_CC_TEXA, GX_CC_C0, GX_CA_TEXA, GX_CA_A2, GX_CA_RASA, GX_CA_A0, GX_TEV_SUB,
                      GX_TB_ADDHALF, GX_CS_DIVIDE_2, GX_FALSE, GX_TEVREG2);
         TevFormStage(1, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_C2, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_A2);
     }},
    {"compare R8 greater", [] {
         // The red of a and b decides for all three channels. A texel red of 213 against a vertex
         // red of 70 adds GX_CC_ONE to the vertex colour and gives white; where the texel's red is
         // not greater, the vertex colour comes through alone.
         TevFormStage(0, GX_CC_TEXC, GX_CC_RASC, GX_CC_ONE, GX_CC_RASC, GX_CA_TEXA, GX_CA_RASA, GX_CA_TEXA, GX_CA_ZERO,
                      GX_TEV_COMP_R8_GT, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE);
     }},
    {"compare GR16 equal and BGR24 greater", [] {
         GXSetNumTevStages(2);
         // The texture is compared with itself, so the test holds everywhere and the stage gives
         // the vertex colour.
         TevFormStage(0, GX_CC_TEXC, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO, GX_CA_TEXA, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO,
                      GX_TEV_COMP_GR16_EQ, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE);
         // Blue is the highest byte of the 24-bit comparison. The stage is the last and does not
         // clamp, so values such as the -300 and 700 of C0 reach the output, and the way each form
         // brings them down to 8 bits is compared too.
         TevFormStage(1, GX_CC_RASC, GX_CC_TEXC, GX_CC_CPREV, GX_CC_C0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV,
                      GX_TEV_COMP_BGR24_GT, GX_TB_ZERO, GX_CS_SCALE_1, GX_FALSE);
     }},
    {"compare RGB8 and A8", [] {
         TevFormStage(0, GX_CC_TEXC, GX_CC_RASC, GX_CC_KONST, GX_CC_C0, GX_CA_TEXA, GX_CA_RASA, GX_CA_KONST, GX_CA_A0,
                      GX_TEV_COMP_RGB8_GT, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE);
         // Has to follow TevFormStage, which has just given alpha GX_TEV_ADD in place of the
         // comparison.
         GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_COMP_A8_GT, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
     }},
    {"swap tables", [] {
         // The first table is for the vertex colour, the second for the texture. Through the
         // tables in TevFormDefaults, red comes out as vertex blue times texel green, and alpha as
         // vertex green times texel red.
         GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP2, GX_TEV_SWAP3);
         GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
     }},
    {"no texture read as texture", [] {
         // The inputs still name the texture although the stage has none, so both forms must put
         // the same value in its place.
         GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
         TevFormStage(0, GX_CC_RASC, GX_CC_TEXC, GX_CC_HALF, GX_CC_ZERO, GX_CA_RASA, GX_CA_TEXA, GX_CA_KONST, GX_CA_ZERO);
     }},
    {"no colour channel read as colour", [] {
         // GX_MODULATE still reads the vertex colour, so the forms must also agree on what a
         // missing channel gives.
         GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
         GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
     }},
    {"three stages through the registers", [] {
         GXSetNumTevStages(3);
         GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
         GXSetTevOrder(GX_TEVSTAGE2, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
         TevFormStage(0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO, GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO, GX_TEV_ADD,
                      GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVREG0);
         // Reads C1 as TevFormDefaults loaded it, before writing its own result there.
         TevFormStage(1, GX_CC_C0, GX_CC_C1, GX_CC_TEXA, GX_CC_ZERO, GX_CA_A0, GX_CA_A1, GX_CA_TEXA, GX_CA_ZERO, GX_TEV_ADD, GX_TB_ZERO,
                      GX_CS_SCALE_2, GX_TRUE, GX_TEVREG1);
         // Neither earlier stage writes CPREV, so this also needs both forms to start that
         // register with the same value.
         TevFormStage(2, GX_CC_C1, GX_CC_CPREV, GX_CC_A0, GX_CC_C0, GX_CA_A1, GX_CA_APREV, GX_CA_A0, GX_CA_ZERO, GX_TEV_SUB,
                      GX_TB_ADDHALF, GX_CS_SCALE_1, GX_TRUE);
     }},
    {"alpha test greater", [] {
         GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
         GXSetAlphaCompare(GX_GREATER, 100, GX_AOP_AND, GX_ALWAYS, 0);
     }},
    {"alpha test always by or", [] {
         GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
         // GX_ALWAYS under an or lets every pixel through, which makes the first comparison
         // irrelevant.
         GXSetAlphaCompare(GX_LESS, 30, GX_AOP_OR, GX_ALWAYS, 0);
     }},
    {"alpha test xor", [] {
         GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
         // Passes where just one side holds: 30 meets only the first and 220 only the second, but
         // 100 meets both and is rejected.
         GXSetAlphaCompare(GX_LESS, 200, GX_AOP_XOR, GX_GREATER, 60);
     }},
    {"alpha test xor always", [] {
         GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
         // One side is fixed at true, so the test turns into the opposite of the other: alpha
         // below 128 passes.
         GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_XOR, GX_GEQUAL, 128);
     }},
    {"alpha test xnor never", [] {
         GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
         // With one side fixed at false, xnor also inverts the other, so alpha above 90 passes.
         GXSetAlphaCompare(GX_NEVER, 0, GX_AOP_XNOR, GX_LEQUAL, 90);
     }},
    {"alpha test never", [] {
         GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
         // No pixel can pass, so both squares must be left as the cleared background.
         GXSetAlphaCompare(GX_EQUAL, 5, GX_AOP_AND, GX_NEVER, 0);
     }},
};

// Everything a case may change, back as the cases start from it.
void TevFormDefaults()
{
    GXSetNumTevStages(1);
    // Goes past the one active stage because a case may have switched on more, and the alpha view
    // uses the stage after those.
    for (int s = 0; s < 4; ++s)
    {
        GXTevStageID stage = (GXTevStageID)s;
        GXSetTevOrder(stage, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
        GXSetTevSwapMode(stage, GX_TEV_SWAP0, GX_TEV_SWAP0);
        GXSetTevKColorSel(stage, GX_TEV_KCSEL_K0);
        GXSetTevKAlphaSel(stage, GX_TEV_KASEL_K0_A);
        GXSetTevDirect(stage);
        GXSetTevOp(stage, GX_PASSCLR);
    }
    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
    GXSetTevSwapModeTable(GX_TEV_SWAP0, GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_ALPHA);
    GXSetTevSwapModeTable(GX_TEV_SWAP2, GX_CH_BLUE, GX_CH_RED, GX_CH_ALPHA, GX_CH_GREEN);
    GXSetTevSwapModeTable(GX_TEV_SWAP3, GX_CH_GREEN, GX_CH_GREEN, GX_CH_RED, GX_CH_RED);
    // The values lie outside 0 to 255, up to the limits 1023 and -1024, so a form that treated
    // registers as unsigned bytes would differ.
    GXSetTevColorS10(GX_TEVREG0, GXColorS10{-300, 700, 45, -20});
    GXSetTevColorS10(GX_TEVREG1, GXColorS10{1023, -1024, 128, 300});
    GXSetTevColor(GX_TEVREG2, GXColor{12, 250, 99, 170});
    GXSetTevKColor(GX_KCOLOR0, GXColor{200, 17, 90, 33});
    GXSetTevKColor(GX_KCOLOR1, GXColor{64, 128, 250, 190});
}
} // namespace

class GXTevFormTest : public GXPictureTest
{
protected:
    // The form is global and the comparison test ends with the general one, so it is put back here
    // for the tests that follow, even after an early exit.
    void TearDown() override { TevProgramSetForm(TevForm_Reduced); }

    void SetUpDraw()
    {
        SetUp2D();
        SetUpTexCoordVertices(true);
        m_Texture = TevFormTexture();
        // The texture object refers to the texels and does not own them, which is why they are
        // held in a member that lasts through the draws.
        GXInitTexObj(&m_TexObj, m_Texture.data(), 32, 32, GX_TF_RGBA8, GX_REPEAT, GX_REPEAT, GX_FALSE);
        GXInitTexObjLOD(&m_TexObj, GX_LINEAR, GX_LINEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
        GXLoadTexObj(&m_TexObj, GX_TEXMAP0);
    }

    // Sixteen cells of one vertex colour each (the extremes among them) over a magnified, filtered
    // texture. One colour per cell: an interpolated colour that lands on a rounding boundary may
    // round either way in two programs that keep different parts of it, whatever they compute.
    void Square(float x, float y)
    {
        // Four cells of 15 pixels each way make the square 60 pixels wide and high.
        const float kCell = 15.0f;
        for (int cell = 0; cell < 16; ++cell)
        {
            // The products wrap at 256 to spread the colours: cell 5 has red 282 - 256 = 26, green
            // 173, blue 235 and alpha 104.
            uint8_t r = (uint8_t)(cell * 53 + 17), g = (uint8_t)(cell * 97 + 200), b = (uint8_t)(cell * 29 + 90), a = (uint8_t)(cell * 71 + 5);
            if (cell == 0)
                r = g = b = a = 0;
            else if (cell == 15)
                r = g = b = a = 255;
            float x0 = x + kCell * (float)(cell & 3), y0 = y + kCell * (float)(cell >> 2);
            // Coordinates run to 1.3 and 1.1 over the square, so the far cells cross the repeating
            // edge of the texture. A cell covers about 10 by 9 texels on 15 pixels, hence
            // magnified.
            float s0 = 1.3f * (float)(cell & 3) / 4.0f, t0 = 1.1f * (float)(cell >> 2) / 4.0f;
            float s1 = s0 + 1.3f / 4.0f, t1 = t0 + 1.1f / 4.0f;
            ColoredTexturedQuad(x0, y0, x0 + kCell, y0 + kCell, GXColor{r, g, b, a}, s0, t0, s1, t1);
        }
    }

    GXTexObj             m_TexObj;
    std::vector<uint8_t> m_Texture;
};

// Each set-up is drawn with the reduced and the general program, once as it stands and once with
// a stage after it that shows its alpha as colour; the two programs' squares must match exactly.
TEST_F(GXTevFormTest, TheReducedProgramDrawsWhatTheGeneralOneDraws)
{
    SetUpDraw();
    // This format stores no alpha, so a wrong alpha would mostly go unseen without the second
    // view.
    GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
    // Pixels the alpha test rejects keep this colour, so a difference in the test shows as a
    // difference in the picture.
    GXSetCopyClear(GXColor{7, 70, 140, 255}, 0xFFFFFF);
    static uint8_t s_Xfb[16];
    for (const TevFormCase& c : kTevFormCases)
    {
        SCOPED_TRACE(c.pName);
        // Called for its clear, which wipes the squares of the case before; the copied picture is
        // not looked at.
        GXCopyDisp(s_Xfb, GX_TRUE);
        for (int form = 0; form < 2; ++form)
        {
            TevProgramSetForm(form == 0 ? TevForm_Reduced : TevForm_General);
            for (int view = 0; view < 2; ++view)
            {
                // Repeated for each view, because the alpha view adds a stage to the state that
                // the next draw must not inherit.
                TevFormDefaults();
                c.pSetUp();
                if (view == 1)
                {
                    // The last stage's alpha register, as colour.
                    uint8_t stages = g_GXState.numTevStages;
                    // Stage count and register are read back after the set-up has run, so the view
                    // follows a case's own choice of them.
                    int     reg = g_GXState.tev[stages - 1].alpha.reg & 3;
                    GXTevStageID next = (GXTevStageID)stages;
                    GXSetNumTevStages((uint8_t)(stages + 1));
                    GXSetTevOrder(next, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
                    GXSetTevDirect(next);
                    GXSetTevSwapMode(next, GX_TEV_SWAP0, GX_TEV_SWAP0);
                    // Colour arguments alternate colour and alpha for each register, hence the
                    // step of 2, while alpha arguments step by 1: register 2 gives GX_CC_A1 and
                    // GX_CA_A1. Passing alpha on unchanged keeps the alpha test deciding as it did
                    // without this stage.
                    TevFormStage(stages, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, (GXTevColorArg)(GX_CC_APREV + 2 * reg), GX_CA_ZERO, GX_CA_ZERO,
                                 GX_CA_ZERO, (GXTevAlphaArg)(GX_CA_APREV + reg));
                }
                // The squares start at x = 8 and 88 for the plain view, then 168 and 248 for
                // alpha, reduced before general in each pair.
                Square(8.0f + 80.0f * (float)(2 * view + form), 8.0f);
            }
        }
        // All four squares of the case have to be drawn by now, since the comparison reads the
        // picture fetched here.
        ReadEfb();
        size_t differing = 0;
        for (int view = 0; view < 2; ++view)
            for (int y = 0; y < 76; ++y)
                for (int x = 0; x < 76; ++x)
                {
                    const uint8_t* pReduced = Pixel(80 * (2 * view) + x, y);
                    const uint8_t* pGeneral = Pixel(80 * (2 * view + 1) + x, y);
                    // The counter moves only for pixels that differ. The first three are reported
                    // in full, and the rest only add to the total checked below.
                    if (memcmp(pReduced, pGeneral, 4) != 0 && differing++ < 3)
                        ADD_FAILURE() << "view " << view << " at " << x << "," << y << ": reduced " << (int)pReduced[0] << " "
                                      << (int)pReduced[1] << " " << (int)pReduced[2] << ", general " << (int)pGeneral[0] << " "
                                      << (int)pGeneral[1] << " " << (int)pGeneral[2];
                }
        EXPECT_EQ(differing, 0u);
    }
    TevFormDefaults();
}

// The two forms of one set-up are two programs: a key that left the form out would hand the
// general program's draws the reduced one, and the comparison above would compare a program with itself.
TEST_F(GXTevFormTest, EachFormHasAProgramOfItsOwn)
{
    SetUpDraw();
    TevFormDefaults();
    GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
    GXSetTevKColorSel(GX_TEVSTAGE0, GX_TEV_KCSEL_K3_B);   // a set-up no other test draws with
    VertexLayout layout = {};
    layout.slotMask = (1u << VertexSlot_Position) | (1u << VertexSlot_Color0) | (1u << VertexSlot_Tex0);
    TevProgramKey reduced, general;
    // The form is not an argument: the key takes it from the last TevProgramSetForm. State and
    // layout are the same in both calls, so the form is all that can set the keys apart.
    TevProgramMakeKey(g_GXState, layout, &reduced);
    TevProgramSetForm(TevForm_General);
    TevProgramMakeKey(g_GXState, layout, &general);
    TevProgramSetForm(TevForm_Reduced);
    EXPECT_NE(memcmp(&reduced, &general, sizeof(reduced)), 0);
    EXPECT_NE(TevProgramFragmentSource(reduced), TevProgramFragmentSource(general));

    // Drawn: once the reduced program is made, the general one is made beside it (in a process
    // that drew both before, neither is made again).
    GXHostStats start, between, end;
    GXHostGetStats(&start);
    Square(8, 8);
    GXHostGetStats(&between);
    TevProgramSetForm(TevForm_General);
    Square(8, 8);
    TevProgramSetForm(TevForm_Reduced);
    Square(8, 8);
    GXHostGetStats(&end);
    // In a fresh process the first square builds one program, the second builds the other and the
    // third builds none, so both sides are 1. A shared program would give 0 against 1, and a
    // reduced program made again for the third square 2 against 1.
    EXPECT_EQ(end.programsBuilt - between.programsBuilt, between.programsBuilt - start.programsBuilt);
    TevFormDefaults();
}

// The set-ups most draws use come out as the few instructions they need: no mask, clamp, alpha
// test or uniform block that the set-up leaves nothing to do.
TEST_F(GXTevFormTest, CommonSetUpsCarryNoIdentityArithmetic)
{
    struct SourceCase
    {
        const char* pName;
        void (*pSetUp)();
        // Whether the fragment program still needs the uniform block that holds the constants.
        bool readsBlock;
    };
    const SourceCase kCases[] = {
        {"texture times colour", [] { GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE); }, false},
        {"texture alone", [] { GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE); }, false},
        {"colour alone", [] { GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR); }, false},
        {"constant colour",
         [] {
             // The colour comes from a constant register, whose value is known only when drawing,
             // so this case has to keep the block.
             GXSetTevKColorSel(GX_TEVSTAGE0, GX_TEV_KCSEL_K1);
             GXSetTevKAlphaSel(GX_TEVSTAGE0, GX_TEV_KASEL_1);
             TevFormStage(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_KONST, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
         },
         true},
        {"texture colour, constant alpha, alpha test always by or",
         [] {
             // GX_TEV_KASEL_1 is a fixed one and not a register, so it can be written into the
             // program and no block is needed.
             GXSetTevKAlphaSel(GX_TEVSTAGE0, GX_TEV_KASEL_1);
             TevFormStage(0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_ONE, GX_CC_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
             GXSetAlphaCompare(GX_GREATER, 10, GX_AOP_OR, GX_ALWAYS, 0);
         },
         false},
    };
    VertexLayout layout = {};
    layout.slotMask = (1u << VertexSlot_Position) | (1u << VertexSlot_Color0) | (1u << VertexSlot_Tex0);
    SetUpDraw();
    for (const SourceCase& c : kCases)
    {
        SCOPED_TRACE(c.pName);
        TevFormDefaults();
        c.pSetUp();
        TevProgramKey key;
        // Made in the reduced form, which TearDown leaves set after each test.
        TevProgramMakeKey(g_GXState, layout, &key);
        std::string source = TevProgramFragmentSource(key);
        // Inputs within 0 to 255 stay there when multiplied as fractions, so these cases need no
        // clamp or mask. The searches below go by the generator's exact spelling and must change
        // along with it, because a check for absence also passes on text that is never written.
        EXPECT_EQ(source.find(", 0, 255)"), std::string::npos) << source;
        EXPECT_EQ(source.find("-1024"), std::string::npos) << source;
        EXPECT_EQ(source.find("& 255"), std::string::npos) << source;
        EXPECT_EQ(source.find("discard"), std::string::npos) << source;
        EXPECT_EQ(source.find("uniform XF"), std::string::npos) << source;
        EXPECT_EQ(source.find("= u_TevReg"), std::string::npos) << source;
        // Checked in both directions: the constant colour must keep the block and the other cases
        // must lose it.
        EXPECT_EQ(source.find("uniform PE") != std::string::npos, c.readsBlock) << source;
    }
    TevFormDefaults();
}
