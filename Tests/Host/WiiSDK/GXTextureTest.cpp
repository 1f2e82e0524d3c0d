/*
 * Tests how GX textures are laid out, decoded, cached and copied on the host. The codec tests draw
 * nothing: pattern functions give a value for each texel, helpers pack the values into the
 * console's tiles, and the expected colour is worked out again from the same pattern. The
 * GXTextureTest cases load texels through texture objects, draw quads and read the frame buffer
 * back, or copy the frame buffer to memory and then decode or draw the copy. The processor reads
 * copied bytes only after GXDrawDone and DCInvalidateRange.
 */
#include "GXPictureTest.h"

#include "Host/WiiSDK/GX/TextureCodec.h"
#include "Host/WiiSDK/GX/TexturePredecode.h"
#include "Host/WiiSDK/GXHost.h"
#include "Host/WiiSDK/OS.h"

#include <string.h>

namespace
{
// Writes texel values into the console's tiles: blockW × blockH texels of bitsPerTexel each,
// tiles in rows, texels in a tile in rows. RGBA8 is written by its own loop below.
std::vector<uint8_t> Tile(int width, int height, int blockW, int blockH, int bitsPerTexel, uint32_t (*texel)(int x, int y))
{
    // The loops step by whole tiles, so a size that is not a multiple of the tile would still give
    // full tiles, with texel called for positions past the edge. The order of the pushes is the
    // memory order.
    std::vector<uint8_t> out;
    for (int ty = 0; ty < height; ty += blockH)
        for (int tx = 0; tx < width; tx += blockW)
            for (int y = ty; y < ty + blockH; ++y)
                for (int x = tx; x < tx + blockW; ++x)
                {
                    uint32_t v = texel(x, y);
                    if (bitsPerTexel == 4)
                    {
                        // The even column opens a byte with its high nibble and the odd one fills
                        // the low nibble of that same byte. This needs an even blockW, so that a
                        // byte never spans two tile rows.
                        if (((x - tx) & 1) == 0)
                            out.push_back((uint8_t)(v << 4));
                        else
                            out.back() |= (uint8_t)(v & 15);
                    }
                    else if (bitsPerTexel == 8)
                        out.push_back((uint8_t)v);
                    else
                    {
                        // The console is big-endian, so the high byte goes first.
                        out.push_back((uint8_t)(v >> 8));
                        out.push_back((uint8_t)v);
                    }
                }
    return out;
}

uint32_t Pattern4(int x, int y) { return (uint32_t)((x + y) & 15); }
// Serves I8 as a plain intensity and IA4 as two nibbles, alpha in the high one and intensity in
// the low one. Texel (5, 3) is 49 = 0x31: alpha 3, intensity 1.
uint32_t Pattern8(int x, int y) { return (uint32_t)((x * 8 + y * 3) & 255); }
// For IA8: the low byte is the intensity, the same as Pattern8, and the high byte is an alpha that
// falls from left to right.
uint32_t Pattern16(int x, int y) { return (uint32_t)(((x * 8 + y * 3) & 255) | (((255 - x * 8) & 255) << 8)); }
uint32_t PatternRgb565(int x, int y) { return (uint32_t)(((x & 31) << 11) | (((y * 2) & 63) << 5) | ((31 - (x & 31)))); }
uint32_t PatternRgb5A3(int x, int y)
{
    // Left half opaque 5-5-5, right half 3-4-4-4 with alpha.
    if (x < 16)
        return 0x8000u | ((uint32_t)(x & 31) << 10) | ((uint32_t)(y & 31) << 5) | 7u;
    // Bit 15 is clear, which marks the 3-4-4-4 form. Alpha follows y and red follows x, while
    // green stays 3 and blue 12.
    return ((uint32_t)(y & 7) << 12) | ((uint32_t)(x & 15) << 8) | (3u << 4) | 12u;
}
uint32_t PatternIndex4(int x, int y) { return (uint32_t)((x / 4 + y / 4) & 15); }
// Over 32 × 32 texels the index runs from 0 to 15 + 15 × 16 = 255, so every entry of the 256-entry
// palette is used.
uint32_t PatternIndex8(int x, int y) { return (uint32_t)((x / 2 + (y / 2) * 16) & 255); }
uint32_t PatternIndex14(int x, int y) { return (uint32_t)((x + y * 32) & 0x3FFF) | 0xC000u; }  // top bits ignored

// Repeats the top bits at the bottom so that the full range maps to 0 to 255: 31 becomes 248 | 7 =
// 255, where a plain shift would stop at 248.
int Expand5(int v) { return (v << 3) | (v >> 2); }
int Expand6(int v) { return (v << 2) | (v >> 4); }

std::vector<uint8_t> MakeRgba8(int width, int height)
{
    std::vector<uint8_t> out;
    for (int ty = 0; ty < height; ty += 4)
        for (int tx = 0; tx < width; tx += 4)
        {
            // An RGBA8 tile is 64 bytes for 4 × 4 texels: 32 bytes of alpha and red pairs, then 32
            // bytes of green and blue pairs. That split is why Tile cannot write it.
            uint8_t ar[32], gb[32];
            for (int i = 0; i < 16; ++i)
            {
                int x = tx + (i & 3), y = ty + i / 4;
                ar[2 * i] = (uint8_t)(255 - y * 4);
                ar[2 * i + 1] = (uint8_t)(x * 8);
                gb[2 * i] = (uint8_t)(y * 8);
                gb[2 * i + 1] = (uint8_t)((x * 4 + y * 4) & 255);
            }
            out.insert(out.end(), ar, ar + 32);
            out.insert(out.end(), gb, gb + 32);
        }
    return out;
}

// An 8×8 CMPR tile: red, blue, two-thirds red, and a transparent corner block.
std::vector<uint8_t> MakeCmpr()
{
    // Each block holds two big-endian RGB565 colours and sixteen 2-bit indices, the leftmost texel
    // in the top bits: 0xE4 is 11 10 01 00, so 3, 2, 1, 0. The four blocks cover the tile's top
    // left, top right, bottom left and bottom right quarters. The order of the two colours selects
    // four opaque colours or three plus transparent.
    const uint8_t kBlocks[4][8] = {
        {0xF8, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00, 0x00},   // c0 > c1, every index 0
        {0xF8, 0x00, 0x00, 0x1F, 0x55, 0x55, 0x55, 0x55},   // index 1
        {0xF8, 0x00, 0x00, 0x1F, 0xAA, 0xAA, 0xAA, 0xAA},   // index 2: (2 c0 + c1) / 3
        {0x00, 0x1F, 0xF8, 0x00, 0xFF, 0xFF, 0xFF, 0xE4},   // c0 <= c1: index 3 transparent, last row 3,2,1,0
    };
    std::vector<uint8_t> out;
    // Sixteen tiles of 32 bytes make 512 bytes, half a byte for each of the 1024 texels.
    for (int repeat = 0; repeat < 16; ++repeat)   // 32 × 32 texels
        for (const auto& block : kBlocks)
            out.insert(out.end(), block, block + 8);
    return out;
}

std::vector<uint8_t> Palette(int entries, uint32_t format)
{
    std::vector<uint8_t> out;
    // Each entry is computed from its index alone, so a test can work out the expected colour
    // without reading the palette. Entry 5 in RGB565 has red 5, green 20 and blue 26. Entries are
    // stored high byte first.
    for (int i = 0; i < entries; ++i)
    {
        uint16_t v;
        if (format == GX_TL_IA8)
            v = (uint16_t)(((255 - i) & 255) << 8 | (i & 255));
        else if (format == GX_TL_RGB565)
            v = (uint16_t)(((i & 31) << 11) | (((i * 4) & 63) << 5) | (31 - (i & 31)));
        else
            v = (uint16_t)(0x8000 | ((i & 31) << 10) | (((i / 2) & 31) << 5) | 31);
        out.push_back((uint8_t)(v >> 8));
        out.push_back((uint8_t)v);
    }
    return out;
}

// An empty palette marks a format that holds its colours directly. For indexed formats the palette
// has two bytes per entry, so its entry count is half its size.
struct FormatCase
{
    const char*          pName;
    uint32_t             format;
    std::vector<uint8_t> data;
    std::vector<uint8_t> palette;
    uint32_t             paletteFormat;
};

std::vector<FormatCase> AllFormats()
{
    std::vector<FormatCase> cases;
    cases.push_back({"I4", GX_TF_I4, Tile(32, 32, 8, 8, 4, Pattern4), {}, 0});
    cases.push_back({"I8", GX_TF_I8, Tile(32, 32, 8, 4, 8, Pattern8), {}, 0});
    cases.push_back({"IA4", GX_TF_IA4, Tile(32, 32, 8, 4, 8, Pattern8), {}, 0});
    cases.push_back({"IA8", GX_TF_IA8, Tile(32, 32, 4, 4, 16, Pattern16), {}, 0});
    cases.push_back({"RGB565", GX_TF_RGB565, Tile(32, 32, 4, 4, 16, PatternRgb565), {}, 0});
    cases.push_back({"RGB5A3", GX_TF_RGB5A3, Tile(32, 32, 4, 4, 16, PatternRgb5A3), {}, 0});
    cases.push_back({"RGBA8", GX_TF_RGBA8, MakeRgba8(32, 32), {}, 0});
    // The palette sizes match what the index patterns can reach: 16 entries for four bits, 256 for
    // eight, and 1024 for C14X2, whose largest index is 31 + 31 × 32 = 1023. The three indexed
    // cases also use the three palette formats once each.
    cases.push_back({"C4", GX_TF_C4, Tile(32, 32, 8, 8, 4, PatternIndex4), Palette(16, GX_TL_RGB565), GX_TL_RGB565});
    cases.push_back({"C8", GX_TF_C8, Tile(32, 32, 8, 4, 8, PatternIndex8), Palette(256, GX_TL_RGB5A3), GX_TL_RGB5A3});
    cases.push_back({"C14X2", GX_TF_C14X2, Tile(32, 32, 4, 4, 16, PatternIndex14), Palette(1024, GX_TL_IA8), GX_TL_IA8});
    cases.push_back({"CMPR", GX_TF_CMPR, MakeCmpr(), {}, 0});
    return cases;
}

std::vector<uint8_t> Decode(const FormatCase& c)
{
    // A failed decode is reported under the case's name, but the buffer is still returned, so the
    // caller goes on to compare pixels.
    std::vector<uint8_t> rgba(32 * 32 * 4);
    EXPECT_TRUE(TextureCodecDecode(c.data.data(), c.data.size(), 32, 32, c.format, c.palette.empty() ? nullptr : c.palette.data(),
                                   c.palette.size() / 2, c.paletteFormat, rgba.data()))
        << c.pName;
    return rgba;
}
} // namespace

TEST(TextureCodecTest, DecodesEveryFormatFromItsTiles)
{
    for (const FormatCase& c : AllFormats())
    {
        SCOPED_TRACE(c.pName);
        // A wrong size would make the pixel checks meaningless, so the test stops here if the
        // helpers and the codec disagree about it.
        ASSERT_EQ(c.data.size(), TextureCodecLevelSize(32, 32, c.format));
        std::vector<uint8_t> rgba = Decode(c);
        // Steps of 3 and 5 share no factor with the tile sides of 4 and 8, so the samples fall on
        // changing rows and columns inside the tiles and a wrong texel order shows up.
        for (int y = 0; y < 32; y += 3)
            for (int x = 0; x < 32; x += 5)
            {
                const uint8_t* p = &rgba[((size_t)y * 32 + x) * 4];
                int r = 0, g = 0, b = 0, a = 255;
                switch (c.format)
                {
                // Multiplying by 17 widens four bits to eight: 15 × 17 = 255. Intensity-only
                // formats return the intensity as alpha too.
                case GX_TF_I4: r = g = b = a = (int)Pattern4(x, y) * 17; break;
                case GX_TF_I8: r = g = b = a = (int)Pattern8(x, y); break;
                case GX_TF_IA4: r = g = b = (int)(Pattern8(x, y) & 15) * 17; a = (int)(Pattern8(x, y) >> 4) * 17; break;
                case GX_TF_IA8: r = g = b = (int)(Pattern16(x, y) & 255); a = (int)(Pattern16(x, y) >> 8); break;
                case GX_TF_RGB565:
                {
                    uint32_t v = PatternRgb565(x, y);
                    r = Expand5((v >> 11) & 31); g = Expand6((v >> 5) & 63); b = Expand5(v & 31);
                    break;
                }
                case GX_TF_RGB5A3:
                {
                    uint32_t v = PatternRgb5A3(x, y);
                    // Bit 15 chooses the layout. An opaque texel keeps the alpha of 255 set above;
                    // the other form scales three bits of alpha by 255 / 7, which can be one off
                    // from repeating the bits: 2 gives 72 one way and 73 the other, within the
                    // tolerance below.
                    if (v & 0x8000)
                        r = Expand5((v >> 10) & 31), g = Expand5((v >> 5) & 31), b = Expand5(v & 31);
                    else
                        a = (int)(((v >> 12) & 7) * 255 / 7 + 0), r = (int)((v >> 8) & 15) * 17, g = (int)((v >> 4) & 15) * 17, b = (int)(v & 15) * 17;
                    break;
                }
                case GX_TF_RGBA8: a = 255 - y * 4; r = x * 8; g = y * 8; b = (x * 4 + y * 4) & 255; break;
                case GX_TF_C4:
                {
                    int i = (int)PatternIndex4(x, y);
                    r = Expand5(i & 31); g = Expand6((i * 4) & 63); b = Expand5(31 - (i & 31));
                    break;
                }
                case GX_TF_C8:
                {
                    int i = (int)PatternIndex8(x, y);
                    r = Expand5(i & 31); g = Expand5((i / 2) & 31); b = 255;
                    break;
                }
                case GX_TF_C14X2:
                {
                    // The pattern sets the top two bits of each texel. They are masked off here,
                    // so a decoder that kept them would look up a different entry.
                    int i = (int)(PatternIndex14(x, y) & 0x3FFF);
                    r = g = b = i & 255; a = (255 - i) & 255;
                    break;
                }
                default: // CMPR: which block of the 8 × 8 tile the texel is in
                {
                    // Numbers the quarters in the order MakeCmpr writes them. Texel (5, 6) gives 1
                    // × 2 + 1 = 3, the block with transparent texels.
                    int block = ((y & 7) / 4) * 2 + (x & 7) / 4;
                    const int kColors[4][4] = {{255, 0, 0, 255}, {0, 0, 255, 255}, {170, 0, 85, 255}, {0, 0, 0, 0}};
                    r = kColors[block][0]; g = kColors[block][1]; b = kColors[block][2]; a = kColors[block][3];
                    if (block == 3 && (y & 3) == 3)
                    {
                        // Last row of the last block: indices 3, 2, 1, 0 with c0 = blue, c1 = red.
                        const int kRow[4][4] = {{0, 0, 0, 0}, {127, 0, 127, 255}, {255, 0, 0, 255}, {0, 0, 255, 255}};
                        const int* q = kRow[x & 3];
                        r = q[0]; g = q[1]; b = q[2]; a = q[3];
                    }
                    break;
                }
                }
                EXPECT_NEAR(p[0], r, 1) << x << "," << y;
                EXPECT_NEAR(p[1], g, 1) << x << "," << y;
                EXPECT_NEAR(p[2], b, 1) << x << "," << y;
                EXPECT_NEAR(p[3], a, 1) << x << "," << y;
            }
    }
}

TEST(TextureCodecTest, RefusesShortDataAndUnknownFormats)
{
    std::vector<uint8_t> rgba(8 * 8 * 4);
    // An 8 × 8 I4 texture is one 32-byte tile, so 31 bytes is one short.
    std::vector<uint8_t> data(31);
    EXPECT_FALSE(TextureCodecDecode(data.data(), data.size(), 8, 8, GX_TF_I4, nullptr, 0, 0, rgba.data()));
    EXPECT_FALSE(TextureCodecDecode(data.data(), data.size(), 8, 8, 0x7, nullptr, 0, 0, rgba.data()));
    EXPECT_EQ(TextureCodecLevelSize(8, 8, 0x7), 0u);
    // Indices past the palette read as transparent black rather than past its end.
    std::vector<uint8_t> indices(32, 200), palette(4, 0xFF);
    // The palette has two opaque white entries and every index is 200. Alpha 0 therefore shows
    // that the lookup was refused and not satisfied from the palette.
    ASSERT_TRUE(TextureCodecDecode(indices.data(), indices.size(), 8, 4, GX_TF_C8, palette.data(), 2, GX_TL_RGB5A3, rgba.data()));
    EXPECT_EQ(rgba[3], 0);
}

TEST(TextureCodecTest, BufferSizesRoundUpToTiles)
{
    struct Case { int w, h; uint32_t format; uint32_t size; };
    // A 9 × 5 I8 texture needs 2 × 2 tiles of 8 × 4, so 128 bytes. A single CMPR texel still takes
    // a full 32-byte tile, and 5 × 4 in Z24X8 takes two tiles of 64.
    const Case kCases[] = {{640, 456, GX_TF_RGBA8, 640 * 456 * 4}, {320, 228, GX_TF_I8, 320 * 228}, {1, 1, GX_TF_CMPR, 32},
                           {9, 5, GX_TF_I8, 2 * 2 * 32}, {4, 4, GX_TF_RGB565, 32}, {5, 4, GX_TF_Z24X8, 128}};
    for (const Case& c : kCases)
        EXPECT_EQ(GXGetTexBufferSize((uint16_t)c.w, (uint16_t)c.h, c.format, GX_FALSE, 0), c.size) << c.w << "x" << c.h;
    // Four levels: 8 × 8 is four 64-byte tiles, and 4 × 4, 2 × 2 and 1 × 1 take one tile each.
    EXPECT_EQ(GXGetTexBufferSize(8, 8, GX_TF_RGBA8, GX_TRUE, 4), 256u + 64u + 64u + 64u);
}

class GXTextureTest : public GXPictureTest
{
};

// Every format drawn through a texture object, blended by its alpha over grey.
TEST_F(GXTextureTest, EveryFormatDrawn)
{
    GXSetPixelFmt(GX_PF_RGBA6_Z24, GX_ZC_LINEAR);
    GXSetCopyClear(GXColor{96, 96, 96, 255}, 0xFFFFFF);
    static uint8_t s_Xfb[16];
    GXCopyDisp(s_Xfb, GX_TRUE);
    GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
    SetUpTextured();
    // Blending by source alpha lets the grey clear colour show wherever a texel is transparent, so
    // a wrong alpha is as visible as a wrong colour.
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_COPY);
    std::vector<FormatCase> cases = AllFormats();
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const FormatCase& c = cases[i];
        GXTexObj obj;
        GXTlutObj tlut;
        if (!c.palette.empty())
        {
            GXInitTlutObj(&tlut, c.palette.data(), (GXTlutFmt)c.paletteFormat, (uint16_t)(c.palette.size() / 2));
            GXLoadTlut(&tlut, GX_TLUT0);
            GXInitTexObjCI(&obj, c.data.data(), 32, 32, c.format, GX_CLAMP, GX_CLAMP, GX_FALSE, GX_TLUT0);
        }
        else
            GXInitTexObj(&obj, c.data.data(), 32, 32, c.format, GX_CLAMP, GX_CLAMP, GX_FALSE);
        // Nearest filtering keeps texels unmixed. Each one covers 3 × 3 pixels of the 96-pixel
        // quad.
        GXInitTexObjLOD(&obj, GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
        GXLoadTexObj(&obj, GX_TEXMAP0);
        // Six quads to a row. I8 is case 1 and starts at (120, 40); RGB565 is case 4 and starts at
        // (432, 40), which is where the two checks after the loop look.
        float x = 16.0f + (float)(i % 6) * 104.0f, y = 40.0f + (float)(i / 6) * 200.0f;
        TexturedQuad(x, y, x + 96, y + 96);
        GXDrawDone();
    }
    ReadEfb();
    // The first I8 texel is 0 with alpha 0: grey shows through. RGB565 is opaque.
    ExpectPixel(120 + 2, 40 + 2, 96, 96, 96, 1);
    const uint8_t* p = Pixel(16 + 4 * 104 + 1, 41);
    EXPECT_EQ(p[2], 255);  // RGB565 texel (0,0): blue 31
    ExpectPicture("TextureFormats");
}

TEST_F(GXTextureTest, WrapModesAndTextureMatrix)
{
    std::vector<uint8_t> data = Tile(32, 32, 4, 4, 16, PatternRgb565);
    SetUpTextured();
    const GXTexWrapMode kModes[3] = {GX_CLAMP, GX_REPEAT, GX_MIRROR};
    for (int i = 0; i < 3; ++i)
    {
        GXTexObj obj;
        GXInitTexObj(&obj, data.data(), 32, 32, GX_TF_RGB565, kModes[i], kModes[i], GX_FALSE);
        GXInitTexObjLOD(&obj, GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
        GXLoadTexObj(&obj, GX_TEXMAP0);
        // Coordinates run to 3 over 192 pixels, so each 64 pixels is one texture width. Past the
        // first, clamp holds the edge texel, repeat starts over and mirror turns every second copy
        // round.
        TexturedQuad(20.0f + (float)i * 200.0f, 20, 20.0f + (float)i * 200.0f + 192, 212, 3.0f, 3.0f);
    }
    // A texture matrix that scales s and t by 2, generated from positions.
    Mtx scale = {{2.0f / 192.0f, 0, 0, 0}, {0, 2.0f / 192.0f, 0, 0}, {0, 0, 1, 0}};
    // Coordinates now come from the vertex position times 2 / 192 and not from the vertex's own
    // texture coordinates, so 192 pixels span two repeats. The object below uses GX_REPEAT for
    // that reason.
    GXLoadTexMtxImm(scale, GX_TEXMTX0, GX_MTX2x4);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_POS, GX_TEXMTX0);
    GXTexObj obj;
    GXInitTexObj(&obj, data.data(), 32, 32, GX_TF_RGB565, GX_REPEAT, GX_REPEAT, GX_FALSE);
    GXInitTexObjLOD(&obj, GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
    GXLoadTexObj(&obj, GX_TEXMAP0);
    TexturedQuad(0, 240, 192, 432);
    ExpectPicture("WrapModesAndTexGen");
}

TEST_F(GXTextureTest, TextureCacheFollowsRewrittenTexels)
{
    static uint8_t s_Texels[32];
    memset(s_Texels, 40, sizeof(s_Texels));
    SetUpTextured();
    GXTexObj obj;
    GXInitTexObj(&obj, s_Texels, 8, 4, GX_TF_I8, GX_CLAMP, GX_CLAMP, GX_FALSE);
    GXLoadTexObj(&obj, GX_TEXMAP0);
    TexturedQuad(0, 0, 64, 64);
    ReadEfb();
    ExpectPixel(30, 30, 40, 40, 40, 0);
    // The texture object is not loaded again: the same address, size and format stay bound, so
    // only the invalidation can tell the cache that the texels changed.
    memset(s_Texels, 200, sizeof(s_Texels));
    GXInvalidateTexAll();
    TexturedQuad(0, 0, 64, 64);
    ReadEfb();
    ExpectPixel(30, 30, 200, 200, 200, 0);
}

// Texture copies write the console's formats: the texels read back decode to the frame buffer.
TEST_F(GXTextureTest, CopiesWriteConsoleFormats)
{
    GXSetPixelFmt(GX_PF_RGBA6_Z24, GX_ZC_LINEAR);
    GXSetCopyClear(GXColor{0, 0, 0, 255}, 0xFFFFFF);
    static uint8_t s_Xfb[16];
    GXCopyDisp(s_Xfb, GX_TRUE);
    GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
    // Depth is written along with colour, whatever was there before, because the Z formats below
    // copy the depth that these two quads leave.
    GXSetZMode(GX_TRUE, GX_ALWAYS, GX_TRUE);
    Quad(0, 0, 32, 16, GXColor{200, 100, 50, 255}, -0.5f);
    Quad(0, 16, 32, 32, GXColor{10, 250, 130, 255}, 0.0f);
    GXDrawDone();

    struct Case { uint32_t format; int mipmap; };
    const Case kCases[] = {{GX_TF_RGBA8, 0}, {GX_TF_RGBA8, 1}, {GX_TF_RGB565, 0}, {GX_CTF_R8, 0}, {GX_TF_I8, 0}, {GX_TF_Z24X8, 0}, {GX_TF_Z8, 0}};
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.format);
        // A mipmap copy halves the source, so 32 × 32 pixels fill a 16 × 16 destination.
        int size = c.mipmap ? 16 : 32;
        // The 0xEE fill makes bytes that the copy fails to write stand out as wrong colours.
        std::vector<uint8_t> dest(GXGetTexBufferSize((uint16_t)size, (uint16_t)size, c.format, GX_FALSE, 0), 0xEE);
        GXSetTexCopySrc(0, 0, 32, 32);
        GXSetTexCopyDst((uint16_t)size, (uint16_t)size, (GXTexFmt)c.format, c.mipmap ? GX_TRUE : GX_FALSE);
        GXCopyTex(dest.data(), GX_FALSE);
        GXDrawDone();
        DCInvalidateRange(dest.data(), (uint32_t)dest.size());
        std::vector<uint8_t> rgba((size_t)size * size * 4);
        ASSERT_TRUE(TextureCodecDecode(dest.data(), dest.size(), size, size, c.format, nullptr, 0, 0, rgba.data()));
        // Row 2 lies in the upper quad and row size - 2 in the lower one for both sizes, so
        // swapped rows would be caught.
        const uint8_t* top = &rgba[((size_t)2 * size + 2) * 4];
        const uint8_t* bottom = &rgba[((size_t)(size - 2) * size + 2) * 4];
        switch (c.format)
        {
        case GX_TF_RGBA8:
            EXPECT_EQ(top[0], 200); EXPECT_EQ(top[1], 100); EXPECT_EQ(top[2], 50);
            EXPECT_EQ(bottom[1], 250);
            break;
        case GX_TF_RGB565:
            // Rounding down to 5-6-5 and widening again: 200 >> 3 = 25 gives 206, 100 >> 2 = 25
            // gives 101, and 50 >> 3 = 6 gives 49.
            EXPECT_EQ(top[0], 206); EXPECT_EQ(top[1], 101); EXPECT_EQ(top[2], 49);
            break;
        case GX_CTF_R8: EXPECT_EQ(top[0], 200); EXPECT_EQ(bottom[0], 10); break;
        // Intensity copies store luma in the 16 to 235 range: (13200 + 12900 + 1250 + 128) / 256 +
        // 16 = 123.
        case GX_TF_I8: EXPECT_EQ(top[0], (66 * 200 + 129 * 100 + 25 * 50 + 128) / 256 + 16); break;
        case GX_TF_Z24X8:
            // In the 2D set-up z 0 is the near plane (depth 0) and z -0.5 sits half way: high
            // byte in red, middle byte in green.
            EXPECT_NEAR(top[0], 0x80, 1);
            EXPECT_EQ(bottom[0], 0);
            EXPECT_EQ(bottom[1], 0);
            break;
        default: EXPECT_NEAR(top[0], 0x80, 1); break;
        }
    }
}

// A copy drawn straight from the graphics side looks as its bytes do once the processor reads and
// decodes them, in every layout copies write; drawing it decodes nothing.
TEST_F(GXTextureTest, ACopyDrawsAsItsBytesDecode)
{
    GXSetZMode(GX_TRUE, GX_ALWAYS, GX_TRUE);
    // Eight stripes, 4 pixels wide, each with its own colour and depth: stripe 0 is (7, 250, 40)
    // at -0.03 and stripe 7 is (224, 47, 187) at -0.905. Swapped channels or shifted columns
    // therefore change the picture.
    for (int i = 0; i < 8; ++i)
        Quad((float)(4 * i), 0, (float)(4 * i + 4), 32,
             GXColor{(uint8_t)(31 * i + 7), (uint8_t)(250 - 29 * i), (uint8_t)(i * i * 3 + 40), 255}, -(float)i / 8.0f - 0.03f);
    Quad(8, 24, 24, 32, GXColor{0, 0, 0, 255}, -1.0f);   // the far end: the depth's top value
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    struct Case { uint32_t format; int mipmap; };
    const Case kCases[] = {{GX_TF_RGBA8, 0}, {GX_TF_RGBA8, 1}, {GX_TF_RGB565, 0}, {GX_TF_RGB5A3, 0}, {GX_TF_I8, 1},
                           {GX_CTF_R8, 0},   {GX_TF_I4, 0},   {GX_TF_IA8, 0},    {GX_TF_IA4, 0},    {GX_CTF_RG8, 0},
                           {GX_TF_Z8, 0},    {GX_TF_Z16, 0},  {GX_TF_Z24X8, 0},  {GX_TF_Z24X8, 1},  {GX_CTF_Z8L, 0}};
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << "format 0x" << std::hex << c.format << " mipmap " << c.mipmap);
        // Puts back the untextured set-up that SetUpTextured replaced in the previous round,
        // before the next copy is made.
        SetUp2D();
        int size = c.mipmap ? 16 : 32;
        uint32_t bytes = GXGetTexBufferSize((uint16_t)size, (uint16_t)size, c.format, GX_FALSE, 0);
        // The 32 extra bytes are a guard; the first of them is checked after the copy.
        std::vector<uint8_t> dest(bytes + 32, 0xEE);
        GXSetTexCopySrc(0, 0, 32, 32);
        GXSetTexCopyDst((uint16_t)size, (uint16_t)size, (GXTexFmt)c.format, c.mipmap ? GX_TRUE : GX_FALSE);
        GXCopyTex(dest.data(), GX_FALSE);
        SetUpTextured();
        GXTexObj obj;
        // Formats such as GX_CTF_R8 exist only for copies, so the texture object gets the ordinary
        // format that TextureCodecBaseFormat returns for them.
        GXInitTexObj(&obj, dest.data(), (uint16_t)size, (uint16_t)size, (GXTexFmt)TextureCodecBaseFormat(c.format), GX_CLAMP,
                     GX_CLAMP, GX_FALSE);
        GXInitTexObjLOD(&obj, GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
        GXLoadTexObj(&obj, GX_TEXMAP0);
        GXHostStats before, after;
        GXHostGetStats(&before);
        TexturedQuad(100, 100, 100 + (float)size, 100 + (float)size);
        GXHostGetStats(&after);
        // An unchanged count means the quad was drawn from the copy on the graphics side, without
        // decoding bytes from memory.
        EXPECT_EQ(before.texturesDecoded, after.texturesDecoded);
        GXDrawDone();
        // The order matters: the copy has to finish, its bytes have to become readable at dest,
        // and the cached texture has to be dropped. Only then is the second quad drawn from the
        // decoded bytes, which makes the comparison below meaningful.
        DCInvalidateRange(dest.data(), bytes);
        EXPECT_EQ(0xEE, dest[bytes]);
        GXInvalidateTexAll();
        TexturedQuad(200, 100, 200 + (float)size, 100 + (float)size);
        ReadEfb();
        int differ = 0;
        // The two quads lie 100 pixels apart. Red, green and blue must match exactly; alpha, the
        // fourth byte, is left out.
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                differ += memcmp(Pixel(100 + x, 100 + y), Pixel(200 + x, 100 + y), 3) != 0;
        EXPECT_EQ(0, differ);
    }
}

// A texture copy drawn as a texture: render to texture, box filtered.
TEST_F(GXTextureTest, CopiedTextureDrawsBack)
{
    Quad(0, 0, 64, 64, GXColor{255, 0, 0, 255});
    Quad(16, 16, 48, 48, GXColor{0, 255, 255, 255});
    static uint8_t s_Copy[32 * 32 * 4] __attribute__((aligned(32)));
    GXSetTexCopySrc(0, 0, 64, 64);
    // 64 × 64 source pixels are averaged in groups of four into 32 × 32 texels. The coloured edges
    // sit on even pixels, so no texel mixes red and cyan.
    GXSetTexCopyDst(32, 32, GX_TF_RGBA8, GX_TRUE);
    GXCopyTex(s_Copy, GX_TRUE);
    SetUpTextured();
    GXTexObj obj;
    GXInitTexObj(&obj, s_Copy, 32, 32, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, GX_FALSE);
    GXInitTexObjLOD(&obj, GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
    GXLoadTexObj(&obj, GX_TEXMAP0);
    // Each texel covers 4 × 4 pixels here. Pixel (264, 164) is 64 in, so texel 16, which came from
    // source pixel 32 inside the cyan square.
    TexturedQuad(200, 100, 328, 228);
    ReadEfb();
    ExpectPixel(30, 30, 0, 0, 0, 0);        // the copy cleared its source
    ExpectPixel(202, 102, 255, 0, 0, 0);
    ExpectPixel(264, 164, 0, 255, 255, 0);
    ExpectPicture("CopiedTexture");
}

// A colour copy of its source's own size in a frame buffer with alpha draws back texel for texel,
// and its bytes read back as the frame buffer's.
TEST_F(GXTextureTest, SameSizeColourCopyDrawsBackTexelForTexel)
{
    GXSetPixelFmt(GX_PF_RGBA6_Z24, GX_ZC_LINEAR);
    Quad(0, 0, 64, 64, GXColor{255, 0, 0, 255});
    Quad(16, 16, 48, 48, GXColor{0, 200, 120, 255});
    // This quad lies off centre, so a copy that came back flipped or turned would differ; the
    // first two alone are symmetrical.
    Quad(40, 4, 60, 20, GXColor{30, 60, 90, 255});
    static uint8_t s_Copy[64 * 64 * 4] __attribute__((aligned(32)));
    GXSetTexCopySrc(0, 0, 64, 64);
    GXSetTexCopyDst(64, 64, GX_TF_RGBA8, GX_FALSE);
    GXCopyTex(s_Copy, GX_FALSE);
    SetUpTextured();
    GXTexObj obj;
    GXInitTexObj(&obj, s_Copy, 64, 64, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, GX_FALSE);
    GXInitTexObjLOD(&obj, GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
    GXLoadTexObj(&obj, GX_TEXMAP0);
    TexturedQuad(200, 100, 264, 164);
    ReadEfb();
    int differ = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            differ += memcmp(Pixel(x, y), Pixel(200 + x, 100 + y), 3) != 0;
    EXPECT_EQ(0, differ);
    GXDrawDone();
    DCInvalidateRange(s_Copy, sizeof(s_Copy));
    // The first 4 x 4 tile: alpha and red pairs, then green and blue pairs.
    EXPECT_EQ(s_Copy[1], Pixel(0, 0)[0]);
    EXPECT_EQ(s_Copy[32], Pixel(0, 0)[1]);
    EXPECT_EQ(s_Copy[33], Pixel(0, 0)[2]);
}

// Levels follow the first one in memory; a quad a quarter the size samples the second level.
TEST_F(GXTextureTest, MipmapLevelsAndPostMatrix)
{
    std::vector<uint8_t> levels;
    const uint16_t kColors[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    int size = 8;
    for (int level = 0; level < 4; ++level, size /= 2)
    {
        // From 4 × 4 down, a level still takes a whole 32-byte tile, so the sizes are 128, 32, 32
        // and 32 bytes. Each level has one flat colour, so a pixel tells which level was sampled.
        uint32_t bytes = TextureCodecLevelSize(size, size, GX_TF_RGB565);
        for (uint32_t i = 0; i < bytes; i += 2)
        {
            levels.push_back((uint8_t)(kColors[level] >> 8));
            levels.push_back((uint8_t)kColors[level]);
        }
    }
    ASSERT_EQ(levels.size(), GXGetTexBufferSize(8, 8, GX_TF_RGB565, GX_TRUE, 4));
    SetUpTextured();
    GXTexObj obj;
    GXInitTexObj(&obj, levels.data(), 8, 8, GX_TF_RGB565, GX_CLAMP, GX_CLAMP, GX_TRUE);
    GXInitTexObjLOD(&obj, GX_NEAR_MIP_NEAR, GX_NEAR, 0, 3, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
    GXLoadTexObj(&obj, GX_TEXMAP0);
    TexturedQuad(0, 0, 8, 8);
    // Four pixels across eight texels is a step of two texels per pixel, which selects level 1,
    // green. Two pixels make a step of four and select level 2, blue.
    TexturedQuad(20, 0, 24, 4);
    TexturedQuad(40, 0, 42, 2);
    ReadEfb();
    ExpectPixel(4, 4, 255, 0, 0, 0);
    ExpectPixel(21, 1, 0, 255, 0, 0);
    ExpectPixel(40, 0, 0, 0, 255, 0);

    // A post-transform matrix moves the coordinates after the texture matrix.
    std::vector<uint8_t> halves = Tile(32, 32, 4, 4, 16, [](int x, int y) -> uint32_t { return x < 16 ? 0xF800u : 0x001Fu; });
    GXInitTexObj(&obj, halves.data(), 32, 32, GX_TF_RGB565, GX_REPEAT, GX_REPEAT, GX_FALSE);
    GXInitTexObjLOD(&obj, GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
    GXLoadTexObj(&obj, GX_TEXMAP0);
    // Adds 0.5 to s. Pixel 110 of the first quad has s = 10 / 64 = 0.16, which becomes 0.66 and
    // lands in the blue half; the second quad uses the identity and stays red at the same place.
    Mtx shift = {{1, 0, 0, 0.5f}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    GXLoadTexMtxImm(shift, GX_PTTEXMTX2, GX_MTX3x4);
    GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, GX_FALSE, GX_PTTEXMTX2);
    TexturedQuad(100, 100, 164, 164);
    GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, GX_FALSE, GX_PTIDENTITY);
    TexturedQuad(200, 100, 264, 164);
    ReadEfb();
    ExpectPixel(110, 130, 0, 0, 255, 0);
    ExpectPixel(210, 130, 255, 0, 0, 0);
}

// The copy writes the destination size it was given, never past it, whatever the source.
TEST_F(GXTextureTest, CopyWritesOnlyItsDestination)
{
    Quad(0, 0, 640, 456, GXColor{9, 9, 9, 255});
    struct Case { uint16_t srcW, srcH, dstW, dstH; int mipmap; };
    // With the source corner at (600, 400), the widths of 64 and 700 reach past column 640. The
    // last case has a source smaller than its destination. In each case the number of bytes
    // written must follow from the destination alone.
    const Case kCases[] = {{64, 64, 16, 16, 0}, {64, 64, 16, 8, 1}, {700, 500, 8, 8, 0}, {8, 8, 32, 32, 0}};
    for (const Case& c : kCases)
    {
        uint32_t size = GXGetTexBufferSize(c.dstW, c.dstH, GX_TF_RGBA8, GX_FALSE, 0);
        std::vector<uint8_t> dest(size + 64, 0xEE);
        GXSetTexCopySrc(600, 400, c.srcW, c.srcH);
        GXSetTexCopyDst(c.dstW, c.dstH, GX_TF_RGBA8, c.mipmap ? GX_TRUE : GX_FALSE);
        GXCopyTex(dest.data(), GX_FALSE);
        GXDrawDone();
        DCInvalidateRange(dest.data(), (uint32_t)dest.size());
        for (uint32_t i = size; i < dest.size(); ++i)
            ASSERT_EQ(dest[i], 0xEE) << "byte " << i << " past the " << size << "-byte destination";
        // The first texel comes from the corner (600, 400), which the grey quad covers, so the
        // copy did write something.
        EXPECT_EQ(dest[1], 9);   // first texel's red
    }
}

// A texture made ahead of its first draw (decoded on the loader, uploaded in a loading frame) draws as
// the same bytes decoded at the draw do; texels or a palette written after the upload, texels
// forgotten by their owner, or a draw that asks for fewer levels than were made, get a fresh decode.
TEST_F(GXTextureTest, ATextureMadeAheadDrawsAsItsBytesDoNow)
{
    // What happens between the upload and the draw. Only Keep leaves the prepared texture usable
    // as it is; the others must lead to the same picture through a new decode.
    enum { Keep, RewriteTexels, RewritePalette, Forget, FewerLevels };
    struct Case { const char* name; uint32_t format; int mipmap; int change; };
    const Case kCases[] = {{"as loaded", GX_TF_RGB565, 0, Keep},           {"mipmapped", GX_TF_RGB565, 1, Keep},
                           {"indexed", GX_TF_C8, 0, Keep},                 {"texels rewritten", GX_TF_RGB565, 0, RewriteTexels},
                           {"palette rewritten", GX_TF_C8, 0, RewritePalette}, {"forgotten", GX_TF_RGB565, 1, Forget},
                           {"fewer levels drawn", GX_TF_RGB565, 1, FewerLevels}};
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        SetUpTextured();
        const int kSize = 16;
        // Ten is more than the five levels that 16 × 16 texels can have (16, 8, 4, 2, 1), so the
        // whole chain is counted.
        uint32_t  bytes = GXGetTexBufferSize(kSize, kSize, c.format, c.mipmap ? GX_TRUE : GX_FALSE, 10);
        std::vector<uint8_t> texels(bytes), palette(512);
        // Bytes no earlier run drew, so the texture cache cannot already hold them.
        static uint32_t s_Runs = 0;
        // Each case starts from its own seed. The top byte of each step is taken because the low
        // bits of such a generator repeat after a few steps.
        uint32_t seed = ++s_Runs * 7919u;
        for (uint8_t& b : texels)
            b = (uint8_t)((seed = seed * 1664525u + 1013904223u) >> 24);
        for (size_t i = 0; i < palette.size(); i += 2)
            palette[i] = 0x80 | (uint8_t)(i * 5), palette[i + 1] = (uint8_t)(i * 3);   // opaque RGB555 entries
        int indexed = c.format == GX_TF_C8;
        int before = GXHostUploadedAheadCount();
        ASSERT_GT(GXHostPredecodeTexture(texels.data(), bytes, kSize, kSize, c.format, c.mipmap, indexed ? palette.data() : nullptr,
                                         indexed ? 256 : 0, GX_TL_RGB5A3), 0);
        // The decode runs elsewhere, so the upload has to wait for it; uploading too early could
        // find nothing ready.
        GXHostWaitForPredecodes();
        ASSERT_GE(GXHostUploadPredecoded(), 1);
        EXPECT_EQ(before + 1, GXHostUploadedAheadCount());
        // No invalidation follows these writes, so the draw itself has to notice them. The palette
        // change hits the entry that the first texel uses, which makes sure it is visible, and
        // leaves the opaque bit alone.
        if (c.change == RewriteTexels)
            texels[3] ^= 0x5A;
        else if (c.change == RewritePalette)
            palette[2 * texels[0]] ^= 0x1F;
        else if (c.change == Forget)
            GXHostForgetPredecoded(texels.data(), bytes);
        // The same bytes somewhere nothing was made ahead for: what a decode now gives.
        std::vector<uint8_t> fresh = texels, freshPalette = palette;
        // The copies are taken after the change, so both sides hold equal bytes and differ only in
        // address.
        const uint8_t* pSources[2] = {texels.data(), fresh.data()};
        const uint8_t* pPalettes[2] = {palette.data(), freshPalette.data()};
        for (int side = 0; side < 2; ++side)
        {
            GXTexObj  obj;
            GXTlutObj tlut;
            if (indexed)
            {
                GXInitTlutObj(&tlut, (void*)pPalettes[side], GX_TL_RGB5A3, 256);
                GXLoadTlut(&tlut, GX_TLUT0);
                GXInitTexObjCI(&obj, (void*)pSources[side], kSize, kSize, c.format, GX_CLAMP, GX_CLAMP,
                               c.mipmap ? GX_TRUE : GX_FALSE, GX_TLUT0);
            }
            else
                GXInitTexObj(&obj, (void*)pSources[side], kSize, kSize, c.format, GX_CLAMP, GX_CLAMP, c.mipmap ? GX_TRUE : GX_FALSE);
            // A maximum of 1 uses two levels although the whole chain was made ahead. The
            // quarter-size quad below is left out for that case, because it would need a third
            // level.
            if (c.mipmap)
                GXInitTexObjLOD(&obj, GX_NEAR_MIP_NEAR, GX_NEAR, 0, c.change == FewerLevels ? 1.0f : 10.0f, 0, GX_FALSE,
                                GX_FALSE, GX_ANISO_1);
            else
                GXInitTexObjLOD(&obj, GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
            GXLoadTexObj(&obj, GX_TEXMAP0);
            float x = 20.0f + 100.0f * (float)side;
            // Full size, then a half and a quarter that sample the next levels texel for texel (a
            // smaller quad of one level would pick texels on their edges).
            TexturedQuad(x, 20, x + kSize, 20 + kSize);
            if (c.mipmap)
                TexturedQuad(x, 60, x + kSize / 2, 60 + kSize / 2);
            if (c.mipmap && c.change != FewerLevels)
                TexturedQuad(x, 80, x + kSize / 4, 80 + kSize / 4);
        }
        // The count is back where it began in every case, so the prepared texture no longer waits,
        // whether it was drawn, replaced or forgotten.
        EXPECT_EQ(before, GXHostUploadedAheadCount());
        ReadEfb();
        int differ = 0;
        // Rows 20 to 83 take in all three quads: 16 rows from 20, 8 from 60 and 4 from 80. Where a
        // case draws fewer quads, both sides are equally empty.
        for (int y = 20; y < 20 + kSize + 48; ++y)
            for (int x = 20; x < 20 + kSize; ++x)
                differ += memcmp(Pixel(x, y), Pixel(x + 100, y), 3) != 0;
        EXPECT_EQ(0, differ);
        // The forgotten texture's GL name is deleted on the next call; nothing else is left to make.
        EXPECT_EQ(0, GXHostUploadPredecoded());
        // texels is freed at the end of this round and the next case's vector may get the same
        // address, so nothing may stay remembered for it.
        GXHostForgetPredecoded(texels.data(), bytes);
        GXInvalidateTexAll();
    }
}
