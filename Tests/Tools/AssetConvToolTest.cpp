// The assetconv tool, run as the disc build runs it: texture and material files checked against their
// record layouts, and the font's sheet against its document.
#include "Tests/Engine/Data/AssetTestSupport.h"
#include "Tests/Engine/UI/FontTestSupport.h"
#include "ToolRunner.h"

#include "Engine/Core/Core.h"
#include "Engine/Data/Database.h"
#include "Engine/UI/FontAsset.h"
#include "Engine/Render/MaterialAsset.h"
#include "Engine/Render/ModelAsset.h"
#include "Engine/Render/TextureAsset.h"
#include "Engine/Render/WiiBaseShader.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Data/XMLReader.h"
#include "Host/WiiSDK/DVDHost.h"
#include "Host/WiiSDK/GX/TextureCodec.h"
#include "Host/WiiSDK/GXEnums.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"

#include <stb/stb_image_write.h>

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace
{
typedef std::vector<unsigned char> Bytes;

std::string Scratch()
{
    return tooltest::ScratchDir("assetconv");
}

// Fixes the tool's name so that the tests below pass arguments alone. The error text is collected
// only if the caller supplies a string.
int RunTool(const std::string& arguments, std::string* pErrors = nullptr)
{
    return tooltest::RunTool("assetconv", arguments, pErrors);
}

using tooltest::WriteText;

// Reads two bytes with the high byte first, the order the converted files use: 0x01 0x3C gives
// 316. There is no bounds check, so callers test the file's size beforehand.
unsigned U16(const Bytes& b, size_t at)
{
    return (unsigned)b[at] << 8 | b[at + 1];
}

unsigned U32(const Bytes& b, size_t at)
{
    return U16(b, at) << 16 | U16(b, at + 2);
}

// Copies the bit pattern instead of casting a pointer, which would break the aliasing rules.
float F32(const Bytes& b, size_t at)
{
    unsigned bits = U32(b, at);
    float    value;
    memcpy(&value, &bits, 4);
    return value;
}

// Reads up to the first zero byte, so the name field must be terminated within the buffer.
std::string Text(const Bytes& b, size_t at)
{
    return std::string(reinterpret_cast<const char*>(&b[at]));
}

// Rounds up to the next multiple of step: 13 with step 8 gives 16, and 16 stays 16. Meant for
// values of 0 or more and a positive step.
int RoundUp(int value, int step)
{
    return (value + step - 1) / step * step;
}

// The texture file's header checked, its texels decoded to RGBA8.
std::vector<uint8_t> DecodeTexture(const Bytes& file, int* pWidth, int* pHeight)
{
    EXPECT_GE(file.size(), 16u);
    // The size field leaves out the 16 header bytes, as the tests of the other file types here
    // also expect.
    EXPECT_EQ(file.size() - 16, U32(file, 0)) << "totalSize";
    EXPECT_EQ(0xCD, file[8]);
    EXPECT_EQ(2, file[9]);
    EXPECT_EQ(16, file[10]);
    EXPECT_EQ(1, file[12]) << "one level, no mipmaps";
    int width = (int)U16(file, 4), height = (int)U16(file, 6);
    *pWidth = width, *pHeight = height;
    // The result has the image's size even if no decoder accepts the data; in that case it stays
    // zero and the check at the end reports it.
    std::vector<uint8_t> rgba((size_t)width * height * 4);
    const uint8_t*       pData = file.data() + 16;
    int                  decoded = 0;
    if (file[11] == 2)
    {
        // The palette takes 512 bytes, 256 entries of two bytes, and comes before the texels.
        // Indices take a byte each in tiles of 8 by 4, and partial tiles are stored whole: 13 by 7
        // pixels become 16 by 8, so 512 + 128 = 640 bytes.
        EXPECT_EQ(512u + RoundUp(width, 8) * RoundUp(height, 4), U32(file, 0));
        decoded = TextureCodecDecode(pData + 512, file.size() - 16 - 512, width, height, GX_TF_C8, pData, 256,
                                     GX_TL_RGB5A3, rgba.data());
    }
    else if (file[11] == 14)
    {
        // Half a byte per texel in tiles of 8 by 8: 21 by 9 pixels are padded to 24 by 16, which
        // gives 192 bytes. This format has no palette, so the texels start right after the header.
        EXPECT_EQ((unsigned)(RoundUp(width, 8) * RoundUp(height, 8) / 2), U32(file, 0));
        decoded = TextureCodecDecode(pData, file.size() - 16, width, height, GX_TF_CMPR, nullptr, 0, 0, rgba.data());
    }
    // A format that neither branch handles leaves decoded at 0 and fails at this point.
    EXPECT_EQ(1, decoded) << "format " << (int)file[11];
    return rgba;
}

// Four single bytes without padding, so a whole pixel can be copied into the image with one
// memcpy.
struct Rgba
{
    uint8_t r, g, b, a;
};
} // namespace

TEST(AssetConvToolTest, TexturesDecodeBackToTheirImage)
{
    // Odd sizes reach into the padding of the last tiles; colours differ by position so a tile
    // order mistake shows.
    const Rgba colours[] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 0}, {40, 80, 120, 160}};
    struct Case
    {
        int format;
        int width, height;
        int blockSize; // pixels of one solid square
        // Largest difference allowed per channel after the round trip. Four-bit colour has steps
        // of 17 and three-bit alpha has steps of about 36, so the palette rows allow roughly one
        // step.
        int maxColourError, maxAlphaError;
    };
    const Case cases[] = {
        {2, 13, 7, 1, 17, 36},   // palette: 5 bits opaque, 4 bits and 3 alpha bits translucent
        {2, 40, 12, 3, 17, 36},
        {14, 16, 8, 4, 8, 0},    // block-compressed: solid 4x4 blocks are exact to 5/6 bits
        {14, 21, 9, 4, 8, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " " << c.width << "x" << c.height);
        std::vector<uint8_t> image((size_t)c.width * c.height * 4);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
            {
                // Moving one square right advances the colour by 1 and moving one down by 2, so
                // neighbours differ in both directions: squares (0,0), (1,0) and (0,1) pick 0, 1
                // and 2. Format 14 leaves out the fifth colour, whose alpha of 160 is neither
                // clear nor opaque.
                int  pick = (x / c.blockSize + 2 * (y / c.blockSize)) % (c.format == 14 ? 4 : 5);
                Rgba colour = colours[pick];
                memcpy(&image[((size_t)y * c.width + x) * 4], &colour, 4);
            }
        std::string png = Scratch() + "image.png", out = Scratch() + "image.texture";
        // The last argument is the length of a row in bytes, four per pixel without padding.
        ASSERT_EQ(1, stbi_write_png(png.c_str(), c.width, c.height, 4, image.data(), c.width * 4));
        ASSERT_EQ(0, RunTool("texture -f " + std::to_string(c.format) + " " + png + " " + out));
        Bytes file = XMLTesting::ReadFile(out);
        // The number given with -f is stored in the header unchanged, and DecodeTexture uses it to
        // choose the decoder.
        EXPECT_EQ(c.format, file[11]);
        int                  width = 0, height = 0;
        std::vector<uint8_t> decoded = DecodeTexture(file, &width, &height);
        ASSERT_EQ(c.width, width);
        ASSERT_EQ(c.height, height);
        int worstColour = 0, worstAlpha = 0;
        for (size_t i = 0; i < decoded.size(); i += 4)
        {
            // Bytes are promoted to int before the subtraction, so a decoded value below the
            // original gives a negative difference that abs can handle. Alpha is compared even for
            // clear texels, whose colour is skipped.
            worstAlpha = std::max(worstAlpha, abs(decoded[i + 3] - image[i + 3]));
            if (image[i + 3] == 0)
                continue; // a clear texel's colour is nobody's business
            for (int k = 0; k < 3; ++k)
                worstColour = std::max(worstColour, abs(decoded[i + k] - image[i + k]));
        }
        EXPECT_LE(worstColour, c.maxColourError);
        EXPECT_LE(worstAlpha, c.maxAlphaError);
    }
}

TEST(AssetConvToolTest, ManyColoursAreReducedToThePalette)
{
    std::vector<uint8_t> image(32 * 32 * 4);
    // Red depends on the column and green on the row, each in steps of 8 from 0 to 248, so the 32
    // by 32 pixels are 1024 different colours, four times what the palette can hold.
    for (int i = 0; i < 32 * 32; ++i)
    {
        image[i * 4] = (uint8_t)((i % 32) * 8);
        image[i * 4 + 1] = (uint8_t)((i / 32) * 8);
        image[i * 4 + 2] = 0;
        image[i * 4 + 3] = 255;
    }
    std::string png = Scratch() + "ramp.png", out = Scratch() + "ramp.texture";
    ASSERT_EQ(1, stbi_write_png(png.c_str(), 32, 32, 4, image.data(), 32 * 4));
    std::string errors;
    // No format is given, and the reduction reported below shows that the palette format is the
    // default.
    ASSERT_EQ(0, RunTool("texture " + png + " " + out, &errors));
    // The reduction is a notice, not a failure: the text arrives with the error output although
    // the tool exits with 0.
    EXPECT_NE(std::string::npos, errors.find("1024 colours reduced to 256")) << errors;
    int width = 0, height = 0;
    // Reduced colours cannot match the source exactly, so the pixels are ignored and just the
    // header checks inside DecodeTexture matter.
    DecodeTexture(XMLTesting::ReadFile(out), &width, &height);
}

TEST(AssetConvToolTest, BadRequestsAreRefused)
{
    std::string png = Scratch() + "one.png";
    const uint8_t texel[4] = {1, 2, 3, 4};
    // A readable image, so that the format and scale cases fail because of their options and not
    // because of a missing input.
    ASSERT_EQ(1, stbi_write_png(png.c_str(), 1, 1, 4, texel, 4));
    std::string desc = Scratch() + "bad.txt";
    // The misspelt field stands on the second line, which the expected message must point to.
    WriteText(desc, "shader DefaultIcon\nblend colr=1\n");
    struct Case
    {
        std::string arguments;
        // The tool tells two kinds of failure apart: 1 when a request is understood but cannot be
        // carried out, 2 with the usage text when the command line itself makes no sense.
        int         status;
        const char* error;
    };
    const Case cases[] = {
        {"texture -f 3 " + png + " " + Scratch() + "x.texture", 1, "format 3 is not written; 2 and 14 are"},
        {"texture " + Scratch() + "missing.png " + Scratch() + "x.texture", 1, "cannot read the image"},
        {"material " + desc + " " + Scratch() + "x.material", 1, "bad.txt:2: blend has no field 'colr'"},
        {"font -t " + Scratch() + "missing.ttf " + Scratch() + "x.texture " + Scratch() + "x.font", 1,
         "cannot read the TrueType font"},
        {"font -p 2 " + Scratch() + "x.texture " + Scratch() + "x.font", 1, "the pixel height is 4 to 128"},
        {"model -s 0 " + png + " " + Scratch() + " x", 1, "the scale must be a positive number: 0"},
        {"model -s big " + png + " " + Scratch() + " x", 1, "the scale must be a positive number: big"},
        {"falloff spiral " + Scratch() + "x.texture", 2, "usage: assetconv"},
        {"sculpt x y", 2, "usage: assetconv"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments);
        std::string errors;
        EXPECT_EQ(c.status, RunTool(c.arguments, &errors));
        EXPECT_NE(std::string::npos, errors.find(c.error)) << errors;
    }
    // The texture cases write to the same name, so one look after the loop is enough for them.
    EXPECT_EQ(nullptr, fopen((Scratch() + "x.texture").c_str(), "rb")) << "no output is left behind";
    EXPECT_EQ(nullptr, fopen((Scratch() + "x.material").c_str(), "rb"));
}

TEST(AssetConvToolTest, MaterialRecordsSitAtTheirOffsets)
{
    std::string desc = Scratch() + "two.txt", out = Scratch() + "two.material";
    // Sets a few fields to unusual values and leaves the others out, so the checks below can tell
    // written values from defaults. The second texCoordGen, sampler and blend exist to prove the
    // distance from one record to the next.
    WriteText(desc,
              "# two samplers, two stages\n"
              "shader Default\n"
              "renderStates alphaBlend=GX_BM_SUBTRACT alphaRef=128 zEnable=0\n"
              "material shininess=8 kColor2=1,2,3,4 needLights=1\n"
              "texCoordGen\n"
              "texCoordGen sourceTexCoord=GX_TG_POS texMatrix=GX_TEXMTX3\n"
              "channel enable=1 inputReg=GX_SRC_VTX,GX_SRC_REG\n"
              "sampler textureName=Rock addressU=GX_REPEAT mipMapLodBias=-0.5\n"
              "sampler textureName=Moss texMap=GX_TEXMAP3\n"
              "blend\n"
              "blend tevStage=GX_TEVSTAGE1 color=GX_CC_CPREV,GX_CC_TEXC,GX_CC_TEXA,GX_CC_ZERO kColor=GX_TEV_KCSEL_K2\n"
              "uvModifier uSpeed=0.25 tileSpeedType=Loop texPtMatrix=GX_PTTEXMTX2\n"
              "parameter name=g_Tint value=1,0.5,0.25,1\n");
    std::string errors;
    ASSERT_EQ(0, RunTool("material " + desc + " " + out, &errors)) << errors;
    Bytes m = XMLTesting::ReadFile(out);

    const size_t kHeader = 80, kBlend = 316, kSampler = 88, kStage = 108, kUV = 60, kParameter = 48;
    // The records follow each other without gaps: 80 + 316 + 2 * 88 + 2 * 108 + 8 * 60 + 48 = 1316
    // bytes. Checking this first keeps the fixed offsets below inside the buffer.
    ASSERT_EQ(kHeader + kBlend + 2 * kSampler + 2 * kStage + 8 * kUV + kParameter, m.size());
    EXPECT_EQ(m.size() - kHeader, U32(m, 0));
    const unsigned char sizes[] = {0x01, 0x3C, 0x30, 13, 80, 28, 48, 108, 16, 20, 88, 60};
    EXPECT_EQ(0, memcmp(sizes, &m[4], sizeof(sizes))) << "record sizes, id and version";
    EXPECT_EQ("Default", Text(m, 16));

    // Offsets from b are relative to the material block, which begins at 80, right behind the
    // header.
    const size_t b = kHeader;
    EXPECT_EQ((unsigned)GX_BM_SUBTRACT, U32(m, b + 20));
    EXPECT_EQ((unsigned)GX_BL_ONE, U32(m, b + 0)) << "fields not given keep their defaults";
    EXPECT_EQ(0, m[b + 25]);
    EXPECT_EQ(1, m[b + 24]);
    EXPECT_EQ(128, m[b + 26]);
    // Generators start 28 bytes into the block and take 20 bytes each, so 28 + 20 reaches the
    // second one, which has the position as its source.
    EXPECT_EQ((unsigned)GX_TG_POS, U32(m, b + 28 + 20 + 8));
    EXPECT_EQ((unsigned)GX_TEXMTX3, U32(m, b + 28 + 20 + 12));
    EXPECT_EQ((unsigned)GX_TEXCOORD1, U32(m, b + 28 + 20 + 0)) << "the n-th generator feeds coordinate n";
    EXPECT_EQ((unsigned)GX_SRC_VTX, U32(m, b + 188 + 4));
    EXPECT_EQ(1, m[b + 188 + 12]);
    EXPECT_EQ((unsigned)GX_ALPHA0, U32(m, b + 220));
    // Combining the four words with OR gives 0 only if each of them is 0.
    EXPECT_EQ(0u, U32(m, b + 252) | U32(m, b + 256) | U32(m, b + 260) | U32(m, b + 264)) << "pointers are set at load";
    EXPECT_EQ((unsigned)GX_MAX_KCOLOR, U32(m, b + 276)) << "no rim light";
    EXPECT_EQ(1.0f, F32(m, b + 280));
    EXPECT_EQ(8.0f, F32(m, b + 284));
    // The constant colours begin at 288 with four bytes each, so kColor2 lies 8 bytes further on.
    // Its parts 1,2,3,4 are stored as single bytes in the order given.
    EXPECT_EQ(0x01020304u, U32(m, b + 288 + 8));
    // The counts give what the description contains, so the modifier count is 1 even though eight
    // modifier records are stored.
    const unsigned char counts[] = {2, 1, 2, 1, 2, 1, 1};
    EXPECT_EQ(0, memcmp(counts, &m[b + 308], sizeof(counts))) << "texgens, chans, blends, params, samplers, uv, lights";

    // Samplers begin at 80 + 316 = 396. Each takes 88 bytes with its texture name at 24, so the
    // second name sits at 396 + 88 + 24 = 508.
    const size_t s = b + kBlend;
    EXPECT_EQ((unsigned)GX_REPEAT, U32(m, s));
    EXPECT_EQ(-0.5f, F32(m, s + 20));
    EXPECT_EQ("Rock", Text(m, s + 24));
    EXPECT_EQ((unsigned)GX_TEXMAP3, U32(m, s + kSampler + 16));
    EXPECT_EQ("Moss", Text(m, s + kSampler + 24));

    // Stages begin at 396 + 176 = 572. The four colour inputs are words starting at 32, so the
    // third one, GX_CC_TEXA, is found at 40.
    const size_t t = s + 2 * kSampler;
    EXPECT_EQ((unsigned)GX_TEVSTAGE0, U32(m, t));
    EXPECT_EQ((unsigned)GX_TEVSTAGE1, U32(m, t + kStage));
    EXPECT_EQ((unsigned)GX_CC_CPREV, U32(m, t + kStage + 32));
    EXPECT_EQ((unsigned)GX_CC_TEXA, U32(m, t + kStage + 40));
    EXPECT_EQ((unsigned)GX_TEV_KCSEL_K2, U32(m, t + kStage + 80));
    EXPECT_EQ(1, m[t + kStage + 88]);

    // Modifiers begin at 572 + 216 = 788. The eighth lies 7 * 60 = 420 bytes further and must hold
    // its defaults although the description has one modifier.
    const size_t u = t + 2 * kStage;
    EXPECT_EQ(0.25f, F32(m, u + 24));
    EXPECT_EQ(1u, U32(m, u + 52));
    EXPECT_EQ((unsigned)GX_PTTEXMTX2, U32(m, u + 56));
    EXPECT_EQ(1.0f, F32(m, u + 7 * kUV)) << "all eight modifiers are written";

    // Eight modifier records of 60 bytes put the parameter at 788 + 480 = 1268. Its value comes
    // first, four floats in 16 bytes, followed by the name.
    const size_t p = u + 8 * kUV;
    EXPECT_EQ(0.5f, F32(m, p + 4));
    EXPECT_EQ("g_Tint", Text(m, p + 16));
}

TEST(AssetConvToolTest, BadMaterialDescriptionsNameTheirLine)
{
    struct Case
    {
        const char* text;
        const char* error;
    };
    std::string seventeen = "shader Default\n";
    for (int i = 0; i < 17; ++i)
        seventeen += "blend\n";
    // Three kinds of mistake are covered: statements that do not parse, descriptions that lack
    // something required, and values that parse but fall outside what the hardware field accepts.
    // The last kind is refused for names as well as numbers: GX_PTIDENTITY is a known name and
    // still fails as 125. Messages about a missing statement or texture name are expected without
    // a line.
    const Case cases[] = {
        {"blend\n", "no shader statement"},
        {"shader Default\nsurface x=1\n", ":2: unknown statement 'surface'"},
        {"shader Default\nrenderStates cullMode=GX_CULL_SIDEWAYS\n", ":2: 'GX_CULL_SIDEWAYS' is neither a number nor a known name"},
        {"shader Default\nrenderStates cullMode\n", ":2: 'cullMode' is not FIELD=VALUE"},
        {"shader Default\nblend color=1,2\n", ":2: color takes 4 value(s)"},
        {"shader Default\nrenderStates alphaRef=300\n", ":2: '300' does not fit a byte"},
        {"shader Default\nsampler addressU=GX_CLAMP\n", "a sampler has no textureName"},
        {seventeen.c_str(), ":18: at most 16 blend"},
        {"shader Default\nuvModifier\nuvModifier texPtMatrix=GX_PTIDENTITY\n", ":3: uvModifier texPtMatrix=125 is out of the graphics processor's range"},
        {"shader Default\nuvModifier texPtMatrix=124\n", ":2: uvModifier texPtMatrix=124 is out of the graphics processor's range"},
        {"shader Default\nrenderStates alphaBlend=4\n", ":2: renderStates alphaBlend=4 is out of the graphics processor's range"},
        {"shader Default\nrenderStates zFunction=8\n", ":2: renderStates zFunction=8 is out of the graphics processor's range"},
        {"shader Default\nchannel inputReg=GX_SRC_REG,2\n", ":2: channel inputReg=2 is out of the graphics processor's range"},
        {"shader Default\nblend\nblend colorOp=5\n", ":3: blend colorOp=5 is out of the graphics processor's range"},
        {"shader Default\nblend alpha=GX_CA_ZERO,GX_CA_ZERO,8,GX_CA_ZERO\n", ":2: blend alpha=8 is out of the graphics processor's range"},
        {"shader Default\nsampler textureName=Rock minFilter=6\n", ":2: sampler minFilter=6 is out of the graphics processor's range"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        std::string desc = Scratch() + "bad.txt", out = Scratch() + "bad.material", errors;
        WriteText(desc, c.text);
        EXPECT_EQ(1, RunTool("material " + desc + " " + out, &errors));
        EXPECT_NE(std::string::npos, errors.find(c.error)) << errors;
    }
}

TEST(AssetConvToolTest, FontDocumentPlacesEveryGlyphOnItsSheet)
{
    std::string texture = Scratch() + "font.texture", document = Scratch() + "font.font";
    ASSERT_EQ(0, RunTool("font -p 16 " + texture + " " + document));
    int                  sheetWidth = 0, sheetHeight = 0;
    std::vector<uint8_t> sheet = DecodeTexture(XMLTesting::ReadFile(texture), &sheetWidth, &sheetHeight);
    // A sheet without area would leave nothing for the alpha lookups below to read.
    ASSERT_GT(sheetWidth * sheetHeight, 0);
    // Fetches the fourth byte of an RGBA texel. It does not check its arguments, so the asserts on
    // a cell's edges must come before the loops that use it.
    auto alpha = [&](int x, int y) { return (int)sheet[((size_t)y * sheetWidth + x) * 4 + 3]; };

    // Created before the font is loaded, so that reports raised during loading are counted.
    AssertCapture capture;
    FontAsset     font;
    XMLTesting::Bytes bytes = XMLTesting::ReadFile(document);
    ASSERT_EQ(1, fonttest::LoadFont(font, std::string(bytes.begin(), bytes.end())));
    EXPECT_EQ(0u, capture.GetCount()) << "no kerning pairs, so no report of them";
    EXPECT_EQ(0, font.GetFontSpacing());
    float lineHeight = font.GetMaximumHeight();
    EXPECT_GE(lineHeight, 16.0f);
    EXPECT_LE(lineHeight, 20.0f);

    for (int code = 0; code < 256; ++code)
    {
        SCOPED_TRACE(code);
        const CharacterCell* pCell = font.GetCell(code);
        // Cells exist for the two line breaks, for 0x20 to 0x7E and for 0xA0 to 0xFF, 2 + 95 + 96
        // = 193 in all. The remaining control codes and 0x7F to 0x9F must have none.
        bool expected = code == '\n' || code == '\r' || (code >= 0x20 && code < 0x7F) || code >= 0xA0;
        ASSERT_EQ(expected, pCell != nullptr);
        if (pCell == nullptr)
            continue;
        const KerningData& metrics = pCell->m_KerningData;
        EXPECT_EQ(lineHeight, metrics.m_Height) << "every glyph spans the whole line";
        // Cell edges are fractions of the sheet, so multiplying by the sheet's size gives pixels
        // to compare with the metrics.
        EXPECT_NEAR(metrics.m_Height, (pCell->m_Bottom - pCell->m_Top) * sheetHeight, 1e-3);
        // Line breaks have no width and nothing to draw, so the checks of their pixels are
        // skipped.
        if (code < 0x20)
        {
            EXPECT_EQ(0, metrics.m_Width) << "line breaks have no width";
            continue;
        }
        EXPECT_NEAR(metrics.m_Width, pCell->GetWidth() * sheetWidth, 1e-3) << "quads are not stretched";
        // The cell's frame stays clear, so filtering never pulls in a neighbour.
        int left = (int)lroundf(pCell->m_Left * sheetWidth), top = (int)lroundf(pCell->m_Top * sheetHeight);
        // right and bottom lie one past the last pixel of the glyph, so column right already
        // belongs to the frame that must stay clear.
        int right = left + metrics.m_Width, bottom = top + metrics.m_Height;
        // The scan reads one column on either side of the cell, so both columns have to be on the
        // sheet; these asserts end the test before an index could leave it.
        ASSERT_GE(left, 1);
        ASSERT_LE(right + 1, sheetWidth);
        ASSERT_LE(bottom + 1, sheetHeight);
        // Highest alpha found inside the cell; 0 means that the glyph draws nothing.
        int ink = 0;
        for (int y = top; y < bottom; ++y)
        {
            EXPECT_EQ(0, alpha(left - 1, y));
            EXPECT_EQ(0, alpha(right, y));
            for (int x = left; x < right; ++x)
                ink = std::max(ink, alpha(x, y));
        }
        // The ordinary and the no-break space are the two printable cells that must stay empty.
        if (code == ' ' || code == 0xA0)
        {
            EXPECT_EQ(0, ink);
        }
        else
        {
            EXPECT_GT(ink, 0) << "every other glyph has ink";
        }
        if (code == 'A' || code == 'H' || code == 0xC9)
        {
            EXPECT_GE(ink, 0xDB) << "strokes are fully covered";
        }
    }
    EXPECT_GT(font.GetWidth("Assert"), font.GetWidth("Asser"));
    // Spacing counts only between glyphs: the After of the first i and the Before of the second
    // are added, while the outer sides of the word are not. With a width of 3 and 1 on either
    // side, the sum would be 3 + 1 + 1 + 3 = 8.
    EXPECT_EQ(font.GetWidth("ii"), 2 * font.GetCell('i')->m_KerningData.m_Width + font.GetCell('i')->m_KerningData.m_After +
                                       font.GetCell('i')->m_KerningData.m_Before);
}

// The converter's files go through the engine's own readers byte for byte.
class AssetConvReadersTest : public assettest::AssetTypesFixture
{
protected:
    void SetUp() override
    {
        AssetTypesFixture::SetUp();
        // The registrar outlives a single test, so a type is registered only if an earlier test
        // has not done so already.
        if (!g_AssetTypeRegistrar.IsRegistered(FontAsset::Type.Id))
            FontAsset::Type.Register();
        if (!g_AssetTypeRegistrar.IsRegistered(TextureAsset::Type.Id))
            TextureAsset::Type.Register();
        if (!g_AssetTypeRegistrar.IsRegistered(MaterialAsset::Type.Id))
            MaterialAsset::Type.Register();
        // The global database is replaced by the fixture's own, so handles that assets look up by
        // name while loading can be compared with those a test requests from m_Database. The
        // former one is kept for TearDown.
        m_pPrevious = Core::GetDatabase();
        Core::SetDatabase(&m_Database);
    }
    void TearDown() override
    {
        // Resets the disc root for the test that sets one, then puts the former database back
        // before the base fixture cleans up.
        DVDHostSetRoot(nullptr);
        Core::SetDatabase(m_pPrevious);
        AssetTypesFixture::TearDown();
    }

    // Loads a converted file through the engine's stream interface and returns what Load returns,
    // 1 for success. The name is set before loading, and the file's contents are held in memory,
    // so no disc setup is needed.
    static int LoadFile(Asset& asset, const std::string& path, const char* pName)
    {
        XMLTesting::Bytes bytes = XMLTesting::ReadFile(path);
        asset.SetName(pName);
        MemoryInputStream stream;
        fonttest::FillStream(stream, std::string(bytes.begin(), bytes.end()));
        return asset.Load(&stream);
    }

    Database  m_Database;
    Database* m_pPrevious = nullptr;
};

TEST_F(AssetConvReadersTest, TheConsoleFontLoadsAsTextureAndMaterial)
{
    std::string texture = Scratch() + "DebugFont.texture", document = Scratch() + "DebugFont.font";
    std::string material = Scratch() + "DebugFont.material";
    ASSERT_EQ(0, RunTool("font " + texture + " " + document));
    ASSERT_EQ(0, RunTool("material " + std::string(QM_SOURCE_DIR) + "/Data/Database/DebugFont.material.txt " + material));
    // Requested before the material is loaded; finding the same handle in the sampler later proves
    // that its texture was looked up by name and type in this database.
    AssetHandle* pTextureHandle = m_Database.GetAssetHandle("DebugFont", TextureAsset::Type.Id, 0);

    AssertCapture capture;
    TextureAsset  sheet;
    ASSERT_EQ(1, LoadFile(sheet, texture, "DebugFont"));
    // The texture object is examined only after Bind, which the compressed texture test does in
    // the same order.
    sheet.Bind();
    EXPECT_EQ((uint8_t)TextureAsset::FORMAT_PALETTE8, sheet.GetFileHeader().format);
    EXPECT_NE(nullptr, sheet.GetPalette());
    EXPECT_EQ(256u, GXGetTexObjWidth(sheet.GetTexture()));
    EXPECT_EQ((uint32_t)GX_TF_C8, GXGetTexObjFmt(sheet.GetTexture()));

    MaterialAsset font;
    ASSERT_EQ(1, LoadFile(font, material, "DebugFont"));
    // GoogleTest evaluates the streamed message only when the check fails, so report 0 is accessed
    // only if there is one.
    EXPECT_EQ(0u, capture.GetCount()) << capture.GetReports()[0].message;
    EXPECT_STREQ("DefaultIcon", font.GetShader()->GetName());
    EXPECT_EQ(Renderer::RenderStage_Transparency, font.GetRenderStage());
    const MaterialAsset::MaterialBlend* pBlend = font.GetMaterialBlend();
    ASSERT_NE(nullptr, pBlend);
    EXPECT_EQ(1, pBlend->numSamplers);
    EXPECT_EQ(pTextureHandle, pBlend->pSamplerStates[0].pTextureHandle);
    EXPECT_EQ((uint32_t)GX_NEAR, pBlend->pSamplerStates[0].magFilter);
    EXPECT_EQ(1, pBlend->numBlends);
    // A stage computes d + (1 - c) * a + c * b. With the vertex colour as d and texture alpha and
    // vertex alpha as b and c, the text takes its colour from the vertices and its shape from the
    // sheet.
    EXPECT_EQ((uint32_t)GX_CC_RASC, pBlend->pBlends[0].color[3]);
    EXPECT_EQ((uint32_t)GX_CA_TEXA, pBlend->pBlends[0].alpha[1]);
    EXPECT_EQ((uint32_t)GX_CA_RASA, pBlend->pBlends[0].alpha[2]);
    EXPECT_EQ((uint32_t)GX_BL_INVSRCALPHA, pBlend->renderStates.destinationBlend);
    EXPECT_EQ(0, pBlend->renderStates.zEnable);
    EXPECT_EQ(1, pBlend->numTexGens);
    EXPECT_EQ(1, pBlend->numChans);
    EXPECT_EQ((uint32_t)GX_MAX_KCOLOR, pBlend->rimLightColorIndex);
    font.Unload();
    sheet.Unload();
}

TEST_F(AssetConvReadersTest, EveryRecordOfADescriptionReachesTheMaterial)
{
    std::string desc = Scratch() + "full.txt", out = Scratch() + "full.material";
    // Much like the description used for the offset test, but checked through MaterialAsset's own
    // fields, so the converter and the engine's reader have to agree on the layout.
    WriteText(desc,
              "shader Particle\n"
              "renderStates alphaBlend=GX_BM_SUBTRACT alphaRef=128 cullMode=GX_CULL_FRONT\n"
              "material shininess=8 kColor2=1,2,3,4 needLights=1 requiredNormal=GX_VA_NRM numChans=2\n"
              "texCoordGen\n"
              "texCoordGen sourceTexCoord=GX_TG_POS texMatrix=GX_TEXMTX3\n"
              "channel enable=1 inputReg=GX_SRC_VTX,GX_SRC_REG\n"
              "alphaChannel\n"
              "sampler textureName=Rock addressU=GX_REPEAT minFilter=GX_LIN_MIP_LIN mipMapLodBias=-0.5\n"
              "sampler textureName=Moss texMap=GX_TEXMAP3\n"
              "blend\n"
              "blend tevStage=GX_TEVSTAGE1 color=GX_CC_CPREV,GX_CC_TEXC,GX_CC_TEXA,GX_CC_ZERO kColor=GX_TEV_KCSEL_K2 "
              "colorTevScale=GX_CS_SCALE_2 alphaOutputReg=GX_TEVREG1\n"
              "uvModifier uSpeed=0.25 tileSpeedType=Loop uTileMax=2 texPtMatrix=GX_PTTEXMTX2\n"
              "parameter name=g_Tint value=1,0.5,0.25,1\n");
    ASSERT_EQ(0, RunTool("material " + desc + " " + out));
    // Both handles exist before loading, so each sampler can be compared with the texture it
    // names; swapped samplers would show.
    AssetHandle* pRock = m_Database.GetAssetHandle("Rock", TextureAsset::Type.Id, 0);
    AssetHandle* pMoss = m_Database.GetAssetHandle("Moss", TextureAsset::Type.Id, 0);

    AssertCapture capture;
    MaterialAsset material;
    ASSERT_EQ(1, LoadFile(material, out, "full"));
    EXPECT_EQ(0u, capture.GetCount());
    EXPECT_STREQ("Particle", material.GetShader()->GetName());
    EXPECT_EQ(Renderer::RenderStage_Opaque, material.GetRenderStage());
    const MaterialAsset::MaterialBlend* p = material.GetMaterialBlend();
    ASSERT_NE(nullptr, p);
    EXPECT_EQ((uint32_t)GX_CULL_FRONT, p->renderStates.cullMode);
    EXPECT_EQ(128, p->renderStates.alphaRef);
    EXPECT_EQ(8.0f, p->shininess);
    // kColor2 was given as 1,2,3,4 in the order red, green, blue, alpha, so blue is 3.
    EXPECT_EQ(3, p->kColor[2].b);
    EXPECT_EQ(1, p->needLights);
    EXPECT_EQ((uint32_t)GX_VA_NRM, p->requiredNormal);
    // The description has one channel statement but sets numChans=2 itself, and the stated number
    // is the one that arrives.
    EXPECT_EQ(2, p->numChans);
    EXPECT_EQ(2, p->numTexGens);
    EXPECT_EQ((uint32_t)GX_TEXMTX3, p->texCoordGen[1].texMatrix);
    EXPECT_EQ((uint32_t)GX_SRC_VTX, p->channel[0].inputReg[0]);
    EXPECT_EQ(1, p->channel[0].enable);
    // The alphaChannel statement has no fields, so this value is its default.
    EXPECT_EQ((uint32_t)GX_ALPHA0, p->alphaChannel[0].channel);
    ASSERT_EQ(2, p->numSamplers);
    EXPECT_EQ(pRock, p->pSamplerStates[0].pTextureHandle);
    EXPECT_EQ(pMoss, p->pSamplerStates[1].pTextureHandle);
    EXPECT_EQ((uint32_t)GX_REPEAT, p->pSamplerStates[0].addressU);
    EXPECT_EQ(-0.5f, p->pSamplerStates[0].mipMapLodBias);
    EXPECT_EQ((uint32_t)GX_TEXMAP3, p->pSamplerStates[1].texMap);
    ASSERT_EQ(2, p->numBlends);
    EXPECT_EQ((uint32_t)GX_TEV_KCSEL_K2, p->pBlends[1].kColor);
    EXPECT_EQ((uint32_t)GX_CS_SCALE_2, p->pBlends[1].colorTevScale);
    EXPECT_EQ((uint32_t)GX_TEVREG1, p->pBlends[1].alphaOutputReg);
    // colorClamp, like uTileDirection below, does not appear in the description; both must reach
    // the engine with the default of 1.
    EXPECT_EQ(1, p->pBlends[1].colorClamp);
    EXPECT_EQ(1, p->numUVModifiers);
    EXPECT_EQ(0.25f, p->pUVModifiers[0].uSpeed);
    EXPECT_EQ(2.0f, p->pUVModifiers[0].uTileMax);
    EXPECT_EQ((uint32_t)MaterialAsset::TileSpeedType_Loop, p->pUVModifiers[0].tileSpeedType);
    EXPECT_EQ(1, p->pUVModifiers[0].uTileDirection);
    ASSERT_EQ(1, p->numParameterDescs);
    EXPECT_STREQ("g_Tint", p->pParameterDescs[0].name);
    EXPECT_EQ(0.25f, p->pParameterDescs[0].value[2]);
    material.Unload();
}

// A modifier's matrix goes into its own texture matrix slot, which the material reader accepts.
TEST_F(AssetConvReadersTest, UVModifiersWithoutASlotLoadIntoTheirOwnTextureMatrix)
{
    std::string desc = Scratch() + "scroll.txt", out = Scratch() + "scroll.material";
    WriteText(desc, "shader Default\nuvModifier uSpeed=0.25\nuvModifier vSpeed=1\nuvModifier texPtMatrix=GX_PTTEXMTX7\n");
    std::string errors;
    ASSERT_EQ(0, RunTool("material " + desc + " " + out, &errors)) << errors;
    AssertCapture capture;
    MaterialAsset material;
    ASSERT_EQ(1, LoadFile(material, out, "scroll"));
    EXPECT_EQ(0u, capture.GetCount());
    const MaterialAsset::MaterialBlend* p = material.GetMaterialBlend();
    ASSERT_NE(nullptr, p);
    ASSERT_EQ(3, p->numUVModifiers);
    // The first two modifiers name no slot and receive the one matching their position, 0 and 1.
    // The third asks for slot 7 and keeps it, although its position is 2.
    const uint32_t kSlots[] = {GX_PTTEXMTX0, GX_PTTEXMTX1, GX_PTTEXMTX7};
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(kSlots[i], p->pUVModifiers[i].texPtMatrix) << i;
        Matrix m;
        GXPTTexMtx slot;
        // Asks for the slot a second way, through the call that also computes the matrix, at time
        // zero.
        material.GetUVModifier(&m, &slot, i, 0.0f, 0.0f);
        EXPECT_EQ(kSlots[i], (uint32_t)slot) << i;
    }
    material.Unload();
}

TEST_F(AssetConvReadersTest, CompressedTexturesLoadWithoutAPalette)
{
    // Fills all four channels with 200. The pixels are not compared afterwards; this test is about
    // the size, the format and the absence of a palette.
    std::vector<uint8_t> image(24 * 16 * 4, 200);
    std::string          png = Scratch() + "grey.png", out = Scratch() + "grey.texture";
    ASSERT_EQ(1, stbi_write_png(png.c_str(), 24, 16, 4, image.data(), 24 * 4));
    ASSERT_EQ(0, RunTool("texture -f 14 " + png + " " + out));
    AssertCapture capture;
    TextureAsset  texture;
    ASSERT_EQ(1, LoadFile(texture, out, "grey"));
    texture.Bind();
    EXPECT_EQ(0u, capture.GetCount());
    EXPECT_EQ(nullptr, texture.GetPalette());
    EXPECT_EQ(24u, GXGetTexObjWidth(texture.GetTexture()));
    EXPECT_EQ(16u, GXGetTexObjHeight(texture.GetTexture()));
    EXPECT_EQ((uint32_t)GX_TF_CMPR, GXGetTexObjFmt(texture.GetTexture()));
    texture.Unload();
}

TEST_F(AssetConvReadersTest, TheDemoDiscCarriesTheFontTheSettingNames)
{
    // Stays in force until TearDown resets it, so the registry and the database below are both
    // read from the built disc folder.
    DVDHostSetRoot(QM_DISC_DIR);
    XMLReader registry;
    ASSERT_EQ(1, registry.LoadFromBXML("Engine.registry"));
    std::string fontName;
    registry.SetCurrentTag(registry.GetRootTag());
    registry.SetCurrentTag(ObjectUtil::GetObjectTag(&registry, "RootKey", 0));
    // Descends from the root key through Debug and Console to the value called Font. GetString
    // receives no element, so it depends on the reader's current tag, which the nested
    // ForEachElement calls move along.
    ObjectUtil::ForEachElement(&registry, "Keys", [&](void*) {
        if (strcmp(ObjectUtil::GetString(&registry, "Name", ""), "Debug") != 0)
            return true;
        ObjectUtil::ForEachElement(&registry, "Keys", [&](void*) {
            if (strcmp(ObjectUtil::GetString(&registry, "Name", ""), "Console") != 0)
                return true;
            ObjectUtil::ForEachElement(&registry, "Values", [&](void*) {
                if (strcmp(ObjectUtil::GetString(&registry, "Name", ""), "Font") == 0)
                    fontName = ObjectUtil::GetString(&registry, "Data", "");
                return true;
            });
            return true;
        });
        return true;
    });
    // An empty or different name ends the test here, before it would be used to look up assets.
    ASSERT_EQ("DebugFont", fontName);

    {
        // The capture lives only within this block, so it covers loading and unloading the package
        // but not the reading of the registry.
        AssertCapture capture;
        Database&     database = m_Database;
        database.LoadDB("Database\\", "Engine");
        ASSERT_NE(0u, database.LoadPackage("Engine", "Engine", "Engine", 1, 0.0f));
        EXPECT_EQ(0u, capture.GetCount()) << capture.GetReports()[0].message;
        AssetHandle* pMaterial = database.GetAssetHandle(fontName.c_str(), MaterialAsset::Type.Id, 1);
        AssetHandle* pTexture = database.GetAssetHandle(fontName.c_str(), TextureAsset::Type.Id, 1);
        ASSERT_NE(nullptr, pMaterial);
        ASSERT_NE(nullptr, pTexture);
        EXPECT_EQ(1, pMaterial->IsAssetLoaded());
        EXPECT_EQ(1, pTexture->IsAssetLoaded());
        MaterialAsset* pFontMaterial = static_cast<MaterialAsset*>(pMaterial->GetAssetPointer());
        // The material's sampler must refer to the very handle the database returns for the
        // texture, not to a second one with the same name.
        EXPECT_EQ(pTexture, pFontMaterial->GetMaterialBlend()->pSamplerStates[0].pTextureHandle);
        EXPECT_EQ(1, pFontMaterial->HasAllDependencies());
        AssetHandle* pFont = database.GetAssetHandle(fontName.c_str(), FontAsset::Type.Id, 1);
        ASSERT_NE(nullptr, pFont);
        ASSERT_EQ(1, pFont->IsAssetLoaded());
        FontAsset* pAsset = static_cast<FontAsset*>(pFont->GetAssetPointer());
        EXPECT_NE(nullptr, pAsset->GetCell(' ')) << "text icons put spaces for missing glyphs";
        EXPECT_GT(pAsset->CalculateWidthOfNewlinedString("Assertion failed\nsecond line"), 0.0f);
        // Unloading comes last because the checks above use handles and assets obtained from this
        // database.
        database.UnloadDB("Engine");
    }
}

// Real files of Debian's assimp test models, converted as the disc build converts them.
TEST_F(AssetConvReadersTest, ModelsFromRealFilesLoadWithTheirMaterials)
{
    const std::string models = "/usr/share/assimp/models/";
    std::string errors;
    // The arguments after the options are the source, the output folder and a name. The name
    // prefixes what is written, giving box.model, box_0.material and box_0.texture; -s multiplies
    // the model's size.
    ASSERT_EQ(0, RunTool("model -s 100 " + models + "glTF2/BoxTextured-glTF/BoxTextured.gltf " + Scratch() + " box", &errors))
        << errors;
    ASSERT_EQ(0, RunTool("model " + models + "glTF2/simple_skin/simple_skin.gltf " + Scratch() + " skin", &errors)) << errors;

    DebugTesting::AssertCapture capture;   // materials look for shaders in no database
    ModelAsset box;
    ASSERT_EQ(1, LoadFile(box, Scratch() + "box.model", "box"));
    ASSERT_EQ(1u, box.GetNumSurfaces());
    // The box is one unit a side; scaled a hundredfold its half size is 50.
    EXPECT_NEAR(50.0f, box.GetBoundingBoxHalf().GetX(), 0.01f);
    // The box has no skin, so its rig is empty, in contrast to the skinned model below.
    EXPECT_EQ(0, box.GetRig().GetNumBones());
    MaterialAsset boxMaterial;
    ASSERT_EQ(1, LoadFile(boxMaterial, Scratch() + "box_0.material", "box_0"));
    EXPECT_NE(nullptr, fopen((Scratch() + "box_0.texture").c_str(), "rb")) << "its picture";

    ModelAsset skin;
    ASSERT_EQ(1, LoadFile(skin, Scratch() + "skin.model", "skin"));
    EXPECT_EQ(2, skin.GetRig().GetNumBones());
    // Its surface has no normals: its material must not ask for them, or it could only be drawn pink.
    MaterialAsset skinMaterial;
    ASSERT_EQ(1, LoadFile(skinMaterial, Scratch() + "skin_0.material", "skin_0"));
    ASSERT_NE(nullptr, skinMaterial.GetMaterialBlend());
    // The two models form a pair: without normals the material asks for neither a normal nor
    // lights, while the box, which has normals, must ask for both.
    EXPECT_EQ(0u, skinMaterial.GetMaterialBlend()->requiredNormal);
    EXPECT_EQ(0, skinMaterial.GetMaterialBlend()->needLights);
    ASSERT_NE(nullptr, boxMaterial.GetMaterialBlend());
    EXPECT_EQ((uint32_t)GX_VA_NRM, boxMaterial.GetMaterialBlend()->requiredNormal);
    EXPECT_EQ(1, boxMaterial.GetMaterialBlend()->needLights);
    box.Unload();
    skin.Unload();
    boxMaterial.Unload();
    skinMaterial.Unload();
}

TEST(AssetConvToolTest, MalformedModelFilesAreRefusedNamingTheFile)
{
    const std::string models = "/usr/share/assimp/models/glTF2/";
    std::string truncated = Scratch() + "truncated.gltf";
    // The JSON stops in the middle of an object, so the importer has to fail while parsing.
    WriteText(truncated, "{ \"asset\": { \"version\": \"2.0\" }, \"meshes\": [ { \"primitives\": [ {");
    std::string empty = Scratch() + "empty.obj";
    // A file that opens and reads without trouble yet contains no geometry.
    WriteText(empty, "# nothing\n");
    const std::string kFiles[] = {models + "IndexOutOfRange/AllIndicesOutOfRange.gltf", models + "wrongTypes/badArray.gltf",
                                  models + "SchemaFailures/sceneWrongType.gltf", truncated, empty,
                                  Scratch() + "missing.gltf"};
    for (const std::string& file : kFiles)
    {
        SCOPED_TRACE(file);
        std::string errors;
        EXPECT_EQ(1, RunTool("model " + file + " " + Scratch() + " refused", &errors));
        // The message must start with the tool's name and the full path as it was given, so a
        // failure within a long build can be traced to its file.
        EXPECT_NE(std::string::npos, errors.find("assetconv: " + file + ": ")) << errors;
    }
    // The cases share the output name refused, so one look covers the whole loop.
    EXPECT_EQ(nullptr, fopen((Scratch() + "refused.model").c_str(), "rb")) << "no output is left behind";
}

// Files that read but hold nothing to draw, or numbers the engine cannot draw, are refused with the
// reason.
TEST(AssetConvToolTest, ModelFilesWithoutMeshesOrWithNonFiniteNumbersAreRefusedWithTheReason)
{
    const std::string models = "/usr/share/assimp/models/";
    struct RefusalCase { std::string file, reason; };
    // The first three files can be parsed but yield no meshes. The last one does have a mesh, but
    // infinite numbers in it stop the conversion.
    const RefusalCase kCases[] = {
        {models + "Collada/cameras.dae", "no meshes"},
        {models + "Collada/lights.dae", "no meshes"},
        {models + "glTF2/TestNoRootNode/SceneWithoutNodes.gltf", "no meshes"},
        {models + "glTF2/BoxWithInfinites-glTF-Binary/BoxWithInfinites.glb", "not a finite number"},
    };
    for (const RefusalCase& c : kCases)
    {
        SCOPED_TRACE(c.file);
        std::string errors;
        EXPECT_EQ(1, RunTool("model " + c.file + " " + Scratch() + " refused", &errors));
        // Two separate searches, because the wording between the file's name and the reason is
        // left open.
        EXPECT_NE(std::string::npos, errors.find("assetconv: " + c.file + ": ")) << errors;
        EXPECT_NE(std::string::npos, errors.find(c.reason)) << errors;
    }
    EXPECT_EQ(nullptr, fopen((Scratch() + "refused.model").c_str(), "rb")) << "no output is left behind";
}
