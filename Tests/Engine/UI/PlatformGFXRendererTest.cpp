// The Flash back end on the GX stand-in: scripted renderer sequences drawn onto the headless frame
// buffer (solid and vertex-coloured fills, the blend table, a mask inside a mask) and compared with
// expected pixels and reference pictures; and the state rules that need no pixels.
#include "Tests/Engine/Render/HeadlessRenderer.h"
#include "Tests/Host/WiiSDK/GXPictureTest.h"

#include "Engine/Core/Core.h"
#include "Engine/Render/Renderer.h"
#include "Engine/Render/WiiVertexManager.h"
#include "Engine/UI/PlatformGFXRenderer.h"
#include "Engine/UI/PlatformGFXTexture.h"
#include "Engine/UI/SWFFileReader.h"
#include "Engine/IO/MemoryInputStream.h"
#include "Host/GFx/GFxMovieWriter.h"
#include "Host/GFx/GFxPlayer.h"

#include <string.h>

#include <vector>

namespace
{
class PlatformGFXRendererTest : public GXPictureTest
{
protected:
    void SetUp() override
    {
        m_Renderer.Use();
        GXPictureTest::SetUp();
        // The engine's frame buffer, which has the alpha the masks live in.
        GXSetPixelFmt(GX_PF_RGBA6_Z24, GX_ZC_LINEAR);
        Quad(0, 0, 640, 456, GXColor{0, 0, 0, 255});
        WiiVertexManager::Instance()->InvalidateVertexFormats();
        PlatformGFXRendererBase::InitShaders();
        m_pGFX = PlatformGFXRenderer::CreateRenderer();
        m_pGFX->SetDependentVideoMode(Core::GetRenderer()->GetRenderMode(), 0, 0);
    }
    void TearDown() override
    {
        m_pGFX = nullptr;
        WiiVertexManager::Instance()->Done();
        WiiVertexManager::Instance()->InvalidateVertexFormats();
        m_Renderer.Release();
    }

    // A frame of 640 x 456 pixels in twips, as a movie of that stage shows it.
    void Begin()
    {
        m_pGFX->BeginDisplay(GColor(), GViewport(640, 456, 0, 0, 640, 456), 0.0f, 640.0f * 20.0f, 0.0f, 456.0f * 20.0f);
    }
    // A rectangle in pixels, drawn as two triangles of frame twips.
    void Rect(int x0, int y0, int x1, int y1, const GMatrix2D& matrix = GMatrix2D())
    {
        m_Vertices = {{(int16_t)(x0 * 20), (int16_t)(y0 * 20)}, {(int16_t)(x1 * 20), (int16_t)(y0 * 20)},
                      {(int16_t)(x1 * 20), (int16_t)(y1 * 20)}, {(int16_t)(x0 * 20), (int16_t)(y1 * 20)}};
        m_pGFX->SetMatrix(matrix);
        m_pGFX->SetVertexData(m_Vertices.data(), 4, GRenderer::Vertex_XY16i, nullptr);
        m_pGFX->SetIndexData(kQuadIndices, 6, GRenderer::Index_16, nullptr);
        m_pGFX->DrawIndexedTriList(0, 4, 0, 2);
    }
    void Fill(int r, int g, int b, int a) { m_pGFX->FillStyleColor(GColor((unsigned)r, (unsigned)g, (unsigned)b, (unsigned)a)); }

    static const uint16_t                  kQuadIndices[6];
    HeadlessRenderer                       m_Renderer;
    GPtr<PlatformGFXRenderer>              m_pGFX;
    std::vector<GRenderer::VertexXY16i>    m_Vertices;
};
const uint16_t PlatformGFXRendererTest::kQuadIndices[6] = {0, 1, 2, 0, 2, 3};
} // namespace

TEST_F(PlatformGFXRendererTest, SolidFillsCoverTheirPixelsThroughTheColourTransform)
{
    Begin();
    Fill(255, 0, 0, 255);
    Rect(10, 10, 110, 60);
    Cxform half;
    half.M_[Cxform::R][0] = 0.0f;
    half.M_[Cxform::G][1] = 128.0f;
    m_pGFX->SetCxform(half);
    Fill(255, 0, 0, 255);
    Rect(200, 10, 300, 60);
    m_pGFX->EndDisplay();
    ReadEfb();
    ExpectPixel(10, 10, 255, 0, 0);
    ExpectPixel(109, 59, 255, 0, 0);
    ExpectPixel(110, 60, 0, 0, 0);
    ExpectPixel(250, 30, 0, 128, 0, 4);   // six bits a channel
    GRenderer::Stats stats;
    m_pGFX->GetRenderStats(&stats, true);
    EXPECT_EQ(stats.Triangles, 4u);
    EXPECT_EQ(stats.Primitives, 2u);
}

TEST_F(PlatformGFXRendererTest, TheBlendTableMixesByMode)
{
    struct Case
    {
        GRenderer::BlendType mode;
        int                  expectRed;   // 50% red over red 100
    };
    const Case cases[] = {
        {GRenderer::Blend_Normal, 177}, {GRenderer::Blend_Add, 227}, {GRenderer::Blend_Screen, 255},
        {GRenderer::Blend_Subtract, 0},
    };
    int x = 10;
    Begin();
    for (const Case& c : cases)
    {
        Fill(100, 0, 0, 255);
        Rect(x, 100, x + 60, 160);
        m_pGFX->PushBlendMode(c.mode);
        Fill(255, 0, 0, 128);
        Rect(x, 100, x + 60, 160);
        m_pGFX->PopBlendMode();
        x += 100;
    }
    m_pGFX->EndDisplay();
    ReadEfb();
    x = 10;
    for (const Case& c : cases)
    {
        EXPECT_NEAR(Pixel(x + 30, 130)[0], c.expectRed, 6) << "mode " << (int)c.mode;
        x += 100;
    }
    ExpectPicture("GFXBlendTable");
}

TEST_F(PlatformGFXRendererTest, AMaskInsideAMaskShowsOnlyWhereBothAre)
{
    Begin();
    m_pGFX->BeginSubmitMask(GRenderer::Mask_Clear);
    Fill(255, 255, 255, 255);
    Rect(100, 100, 300, 300);
    m_pGFX->EndSubmitMask();
    m_pGFX->BeginSubmitMask(GRenderer::Mask_Increment);
    Fill(255, 255, 255, 255);
    Rect(200, 200, 400, 400);
    m_pGFX->EndSubmitMask();
    EXPECT_EQ(m_pGFX->GetStencilCounter(), 2);
    Fill(0, 255, 0, 255);
    Rect(0, 0, 500, 450);
    m_pGFX->DisableMask();
    m_pGFX->EndDisplay();
    ReadEfb();
    ExpectPixel(250, 250, 0, 255, 0);   // in both
    ExpectPixel(150, 150, 0, 0, 0);     // in the outer mask only
    ExpectPixel(350, 350, 0, 0, 0);     // in the inner mask only
    ExpectPixel(20, 20, 0, 0, 0);       // in neither
    ExpectPicture("GFXNestedMask");
}

// A 4 x 4 texture of four colours in 2 x 2 blocks: clamped over a square of 128 pixels (32 pixels a
// texel), repeated twice over another, and tinted by the colour transform over a third. Block
// edges blend: the texture filters linearly whatever the fill asks.
TEST_F(PlatformGFXRendererTest, BitmapFillsMapTheirTexelsByTheFillMatrixWrapAndTint)
{
    const uint8_t kQuadrants[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    uint8_t       texels[4 * 4 * 4];
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            memcpy(&texels[(y * 4 + x) * 4], kQuadrants[(y / 2) * 2 + x / 2], 4);
    GImageBase image;
    image.Format = GImageBase::Image_ARGB_8888;
    image.Width = image.Height = 4;
    image.Pitch = 16;
    image.pData = texels;
    image.DataSize = sizeof(texels);
    GPtr<GTexture> pTexture = m_pGFX->CreateTexture();
    ASSERT_TRUE(pTexture->InitTexture(&image, 4, 4));

    // Frame twips to texels: a square from x0 of the given pixel size holds the texture `times` times.
    auto fill = [&](int x0, int y0, int size, float times, GRenderer::BitmapWrapMode wrap) {
        GRenderer::FillTexture f;
        f.pTexture = pTexture;
        f.WrapMode = wrap;
        f.SampleMode = GRenderer::Sample_Point;   // not used: the texture's own linear filter stays
        const float k = 4.0f * times / (size * 20.0f);
        f.TextureMatrix.M_[0][0] = k;
        f.TextureMatrix.M_[1][1] = k;
        f.TextureMatrix.M_[0][2] = -k * x0 * 20.0f;
        f.TextureMatrix.M_[1][2] = -k * y0 * 20.0f;
        m_pGFX->FillStyleBitmap(&f);
        Rect(x0, y0, x0 + size, y0 + size);
    };
    Begin();
    fill(20, 20, 128, 1.0f, GRenderer::Wrap_Clamp);
    fill(200, 20, 128, 2.0f, GRenderer::Wrap_Repeat);
    Cxform half;
    half.M_[Cxform::R][0] = 0.5f;
    half.M_[Cxform::G][0] = 0.5f;
    half.M_[Cxform::B][0] = 0.5f;
    m_pGFX->SetCxform(half);
    fill(380, 20, 128, 1.0f, GRenderer::Wrap_Clamp);
    m_pGFX->EndDisplay();
    ReadEfb();
    // Clamped: one block of each colour, 64 pixels a block.
    ExpectPixel(52, 52, 255, 0, 0);
    ExpectPixel(116, 52, 0, 255, 0);
    ExpectPixel(52, 116, 0, 0, 255);
    ExpectPixel(116, 116, 255, 255, 255);
    // Repeated: the pattern again after 64 pixels, so red at both ends of the top row.
    ExpectPixel(216, 36, 255, 0, 0);
    ExpectPixel(280, 36, 255, 0, 0);
    ExpectPixel(248, 36, 0, 255, 0);
    ExpectPixel(312, 68, 255, 255, 255);
    ExpectPixel(312, 100, 0, 255, 0);
    // Tinted to half: white becomes grey, red half red; outside the squares nothing is drawn.
    ExpectPixel(476, 116, 128, 128, 128, 6);
    ExpectPixel(412, 52, 128, 0, 0, 6);
    ExpectPixel(10, 10, 0, 0, 0);
    ExpectPixel(160, 100, 0, 0, 0);
    ExpectPicture("GFXBitmapFill");
}

namespace
{
// The movie file from memory, through the engine's own reader; its bitmap from the test.
class BitmapMovieOpener : public GFxFileOpener
{
public:
    MemoryInputStream stream;
    GFile*            OpenFile(const char*) override { return new SWFFileReader(&stream); }
};

class BitmapMovieImages : public GFxImageCreator
{
public:
    GTexture*   pTexture = nullptr;
    int         made = 0;
    GImageInfo* CreateImage(const GFxImageCreateInfo& info) override
    {
        ++made;
        const bool named = info.pFileInfo != nullptr && info.pFileInfo->FileName == "checker";
        return named ? new GImageInfo(pTexture, 64, 64) : nullptr;
    }
};
} // namespace

// A movie's bitmap rectangles drawn by its own runtime through the back end: one texel a pixel where
// they are placed, and the placement's alpha blends them over what is below.
TEST_F(PlatformGFXRendererTest, AMoviesBitmapRectanglesDrawTheirTexelsWhereTheyArePlaced)
{
    const uint8_t kQuadrants[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    std::vector<uint8_t> texels(64 * 64 * 4);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            memcpy(&texels[(size_t)(y * 64 + x) * 4], kQuadrants[(y / 32) * 2 + x / 32], 4);
    GImageBase image;
    image.Format = GImageBase::Image_ARGB_8888;
    image.Width = image.Height = 64;
    image.Pitch = 64 * 4;
    image.pData = texels.data();
    image.DataSize = (unsigned)texels.size();
    GPtr<GTexture> pTexture = m_pGFX->CreateTexture();
    ASSERT_TRUE(pTexture->InitTexture(&image, 64, 64));

    std::vector<unsigned char> file;
    std::string                error;
    ASSERT_TRUE(GFxWriteMovie("stage 640 456\nbitmap 5 64 64 checker\nbitmaprect 1 5 0 0 64 64\n"
                              "rect 2 0 0 80 80 FFFFFF\nplace 1 2 290 90\nplace 2 1 100 100\n"
                              "place 3 1 300 100 alpha=0.5\nframe\n",
                              true, &file, &error))
        << error;
    GPtr<BitmapMovieOpener> pOpener = new BitmapMovieOpener;
    pOpener->stream.Initialize((int)file.size());
    void* pData = nullptr;
    int   size = 0;
    pOpener->stream.Lock(&pData, &size);
    memcpy(pData, file.data(), file.size());
    pOpener->stream.Unlock();
    GPtr<BitmapMovieImages> pImages = new BitmapMovieImages;
    pImages->pTexture = pTexture;
    GFxLoader loader;
    loader.SetFileOpener(pOpener);
    loader.SetImageCreator(pImages);
    GFxRenderConfig* pConfig = new GFxRenderConfig(m_pGFX);
    loader.SetRenderConfig(pConfig);
    pConfig->Release();
    GPtr<GFxMovieDef> pDef = loader.CreateMovie("checker.swf", 0);
    ASSERT_NE(nullptr, pDef.GetPtr());
    EXPECT_EQ(1, pImages->made);
    GPtr<GFxMovieView> pView = pDef->CreateInstance(true);
    ASSERT_NE(nullptr, pView.GetPtr());
    pView->SetViewport(GViewport(640, 456, 0, 0, 640, 456));
    pView->Advance(0.0f);
    pView->Display();
    ReadEfb();
    ExpectPixel(116, 116, 255, 0, 0);
    ExpectPixel(148, 116, 0, 255, 0);
    ExpectPixel(116, 148, 0, 0, 255);
    ExpectPixel(148, 148, 255, 255, 255);
    ExpectPixel(99, 99, 0, 0, 0);
    ExpectPixel(164, 164, 0, 0, 0);
    // Half over the white square: red halfway to white, blue likewise.
    ExpectPixel(316, 116, 255, 128, 128, 6);
    ExpectPixel(316, 148, 128, 128, 255, 6);
    ExpectPicture("GFXMovieBitmapRect");
}

TEST_F(PlatformGFXRendererTest, TrivialModesInsideAnotherKeepItAndPopsFindTheModeBelow)
{
    Begin();
    m_pGFX->PushBlendMode(GRenderer::Blend_Add);
    EXPECT_EQ(m_pGFX->GetBlendMode(), (int)GRenderer::Blend_Add);
    m_pGFX->PushBlendMode(GRenderer::Blend_Normal);
    EXPECT_EQ(m_pGFX->GetBlendMode(), (int)GRenderer::Blend_Add);
    m_pGFX->PopBlendMode();
    EXPECT_EQ(m_pGFX->GetBlendMode(), (int)GRenderer::Blend_Add);
    m_pGFX->PopBlendMode();
    EXPECT_EQ(m_pGFX->GetBlendMode(), (int)GRenderer::Blend_None);
    m_pGFX->EndDisplay();
}

TEST_F(PlatformGFXRendererTest, UnsupportedDataDrawsNothingAndCapsFollowTheVideoMode)
{
    Begin();
    Fill(255, 255, 255, 255);
    m_Vertices = {{0, 0}, {2000, 0}, {2000, 2000}};
    const uint32_t wide[3] = {0, 1, 2};
    m_pGFX->SetVertexData(m_Vertices.data(), 3, GRenderer::Vertex_XY16i, nullptr);
    m_pGFX->SetIndexData(wide, 3, GRenderer::Index_32, nullptr);
    m_pGFX->DrawIndexedTriList(0, 3, 0, 1);
    m_pGFX->DrawBitmaps(nullptr, 0, 0, 0, nullptr, GMatrix2D(), nullptr);
    m_pGFX->EndDisplay();
    GRenderer::Stats stats;
    m_pGFX->GetRenderStats(&stats, false);
    EXPECT_EQ(stats.Triangles, 0u);
    EXPECT_EQ(stats.Primitives, 0u);
    GRenderer::RenderCaps caps = {};
    EXPECT_TRUE(m_pGFX->GetRenderCaps(&caps));
    EXPECT_EQ(caps.CapBits, 0x330Du);
    EXPECT_EQ(caps.VertexFormats, 0x1Bu);
    EXPECT_EQ(caps.BlendModes, 0x30Bu);
    EXPECT_EQ(caps.MaxTextureSize, 1024u);
    m_pGFX->ResetVideoMode();
    GRenderer::RenderCaps after = {1, 2, 3, 4};
    EXPECT_FALSE(m_pGFX->GetRenderCaps(&after));
    EXPECT_EQ(after.CapBits, 1u);
}

// The texture object is mipmapped up to level 1, so an image's texture carries that level too, each
// texel the mean of the four it covers: the graphics processor never reads past the texture's block.
TEST_F(PlatformGFXRendererTest, AnImagesTextureHoldsItsFirstSmallerLevel)
{
    uint8_t texels[4 * 4 * 4];
    for (int i = 0; i < 16; ++i)
    {
        const int x = i % 4;
        texels[i * 4 + 0] = x < 2 ? 200 : 100;   // red halves
        texels[i * 4 + 1] = (uint8_t)(x * 10);   // green steps
        texels[i * 4 + 2] = 0;
        texels[i * 4 + 3] = 255;
    }
    GImageBase image;
    image.Format = GImageBase::Image_ARGB_8888;
    image.Width = image.Height = 4;
    image.Pitch = 16;
    image.pData = texels;
    image.DataSize = sizeof(texels);
    GPtr<GTexture> pTexture = m_pGFX->CreateTexture();
    ASSERT_TRUE(pTexture->InitTexture(&image, 4, 4));
    const PlatformGFXTexture* pGX = static_cast<const PlatformGFXTexture*>(pTexture.GetPtr());
    ASSERT_NE(nullptr, pGX->pTexData);
    // Level 1 follows the 64 bytes of level 0: 2 x 2 texels in one tile, alpha-red then green-blue.
    const unsigned char* pLevel1 = pGX->pTexData + 64;
    const int kRed[2] = {200, 100}, kGreen[2] = {5, 25};
    for (int k = 0; k < 4; ++k)
    {
        const int col = k % 2;
        const int at = (k / 2) * 4 + col;
        EXPECT_EQ(255, pLevel1[2 * at]) << k;
        EXPECT_EQ(kRed[col], pLevel1[2 * at + 1]) << k;
        EXPECT_EQ(kGreen[col], pLevel1[32 + 2 * at]) << k;
        EXPECT_EQ(0, pLevel1[32 + 2 * at + 1]) << k;
    }
}

TEST(PlatformGFXTextureLayout, SizesAndUpdateOffsets)
{
    struct SizeCase
    {
        int bpp, w, h, bytes;
    };
    const SizeCase sizes[] = {{1, 9, 5, 128}, {4, 5, 5, 256}, {1, 8, 4, 32}, {4, 4, 4, 64}, {2, 3, 3, 32}};
    for (const SizeCase& c : sizes)
        EXPECT_EQ(PlatformGFXTexture::GetTextureSize(c.bpp, c.w, c.h), c.bytes) << c.bpp << " " << c.w << "x" << c.h;
}


// Masks of one level, and a level reached again after a nested mask: drawing shows only inside the
// shapes in force, and the frame buffer's alpha holds the mask levels (0 cleared, 4 a level).
TEST_F(PlatformGFXRendererTest, MasksOfOneLevelShowOnlyInsideTheirShapes)
{
    struct Case
    {
        const char* name;
        int         kind;   // 0: one mask; 1: a mask, then another in its place; 2: a nested mask taken off again;
                            // 3: as 1, the first mask placed by its matrix
        int         shown[2], hidden[2][2];
        int         alphaInside;
    };
    const Case kCases[] = {
        {"one mask", 0, {150, 150}, {{50, 50}, {350, 350}}, 4},
        {"a second mask clears the first", 1, {350, 350}, {{150, 150}, {50, 50}}, 4},
        {"back to the outer level", 2, {150, 150}, {{350, 350}, {50, 50}}, 4},
        {"a second mask clears the first where its matrix put it", 3, {350, 350}, {{150, 150}, {50, 50}}, 4},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        SetUp2D();
        GXSetColorUpdate(GX_TRUE);
        GXSetAlphaUpdate(GX_TRUE);
        Quad(0, 0, 640, 456, GXColor{0, 0, 0, 255});
        WiiVertexManager::Instance()->InvalidateVertexFormats();
        Begin();
        m_pGFX->BeginSubmitMask(GRenderer::Mask_Clear);
        Fill(255, 255, 255, 255);
        // Twice as large and 100 pixels on: the same pixels as the others' first mask.
        GMatrix2D placed;
        placed.M_[0][0] = placed.M_[1][1] = 2.0f;
        placed.M_[0][2] = placed.M_[1][2] = 2000.0f;
        if (c.kind == 3)
            Rect(0, 0, 100, 100, placed);
        else
            Rect(100, 100, 300, 300);
        m_pGFX->EndSubmitMask();
        if (c.kind == 1 || c.kind == 3)
        {
            m_pGFX->DisableMask();
            m_pGFX->BeginSubmitMask(GRenderer::Mask_Clear);
            Fill(255, 255, 255, 255);
            Rect(320, 320, 400, 400);
            m_pGFX->EndSubmitMask();
        }
        if (c.kind == 2)
        {
            m_pGFX->BeginSubmitMask(GRenderer::Mask_Increment);
            Rect(200, 200, 400, 400);
            m_pGFX->EndSubmitMask();
            m_pGFX->BeginSubmitMask(GRenderer::Mask_Decrement);
            Rect(200, 200, 400, 400);
            m_pGFX->EndSubmitMask();
            EXPECT_EQ(m_pGFX->GetStencilCounter(), 1);
        }
        Fill(0, 255, 0, 255);
        Rect(0, 0, 500, 450);
        m_pGFX->DisableMask();
        // Unmasked again: everything is drawn.
        Fill(0, 0, 255, 255);
        Rect(600, 0, 640, 40);
        m_pGFX->EndDisplay();
        ReadEfb();
        ExpectPixel(c.shown[0], c.shown[1], 0, 255, 0);
        for (const auto& p : c.hidden)
            ExpectPixel(p[0], p[1], 0, 0, 0);
        ExpectPixel(620, 20, 0, 0, 255);
        EXPECT_EQ(Pixel(c.shown[0], c.shown[1])[3], c.alphaInside);
        EXPECT_EQ(Pixel(c.hidden[1][0], c.hidden[1][1])[3], 0);
    }
}

// Every triangle list is one GL draw, whether masked or not, and a movie's text is one draw for all
// its glyphs; clearing a mask adds its one quad.
TEST_F(PlatformGFXRendererTest, EachTriangleListAndEachTextIsOneDraw)
{
    struct Case
    {
        const char* name;
        const char* movie;
        uint32_t    draws;
    };
    const Case kCases[] = {
        {"shapes", "stage 640 456\nrect 1 0 0 40 40 FF0000FF\nrect 2 50 0 40 40 00FF00FF\nplace 1 1\nplace 2 2\nframe\n", 2},
        {"a text", "stage 640 456\ntext 1 0 0 300 12 8 FFFFFFFF left - ~TWENTY GLYPHS OF TEXT\nplace 1 1 20 20\nframe\n", 1},
        {"under a mask",
         "stage 640 456\nrect 1 0 0 200 200 FFFFFFFF\nrect 2 10 10 40 40 FF0000FF\nrect 3 60 10 40 40 00FF00FF\n"
         "text 4 0 0 300 12 8 FFFFFFFF left - ~MASKED TEXT\nplace 1 1 clip=9\nplace 2 2\nplace 3 3\nplace 4 4 10 100\nframe\n",
         1 + 1 + 3},
        {"under a mask in a mask",
         "stage 640 456\nrect 1 0 0 200 200 FFFFFFFF\nrect 2 0 0 100 100 FFFFFFFF\nrect 3 10 10 40 40 FF0000FF\n"
         "place 1 1 clip=9\nplace 2 2 clip=8\nplace 3 3\nframe\n",
         1 + 1 + 1 + 1 + 1},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> swf;
        std::string                error;
        ASSERT_TRUE(GFxWriteMovie(c.movie, true, &swf, &error)) << error;
        GPtr<GFxRenderConfig> pConfig = new GFxRenderConfig(m_pGFX);
        GPtr<GFxMovieDef>     pDef = GFxParseMovie(swf.data(), swf.size(), "draws.swf", nullptr, pConfig, &error);
        ASSERT_NE(nullptr, pDef.GetPtr()) << error;
        GPtr<GFxMovieView> pView = pDef->CreateInstance(true);
        pView->SetViewport(GViewport(640, 456, 0, 0, 640, 456));
        pView->Advance(0.0f);
        GXHostStats before, after;
        GXHostGetStats(&before);
        pView->Display();
        GXHostGetStats(&after);
        EXPECT_EQ(after.draws - before.draws, c.draws);
    }
}
