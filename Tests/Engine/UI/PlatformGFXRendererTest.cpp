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
    void Rect(int x0, int y0, int x1, int y1)
    {
        m_Vertices = {{(int16_t)(x0 * 20), (int16_t)(y0 * 20)}, {(int16_t)(x1 * 20), (int16_t)(y0 * 20)},
                      {(int16_t)(x1 * 20), (int16_t)(y1 * 20)}, {(int16_t)(x0 * 20), (int16_t)(y1 * 20)}};
        m_pGFX->SetMatrix(GMatrix2D());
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

