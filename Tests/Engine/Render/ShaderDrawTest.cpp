// Materials drawn through the shaders and the vertex manager onto the headless frame buffer.
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Render/MaterialFileWriter.h"
#include "Tests/Engine/Render/ShaderTestSurface.h"
#include "Tests/Host/WiiSDK/GXPictureTest.h"

#include "Engine/Data/AssetHandle.h"
#include "Engine/DevTools/DebugGraphicsSurface.h"
#include "Engine/UI/IconSurface.h"
#include "Engine/IO/MemoryInputStream.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Render/ShaderSubSurface.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Render/WiiDebugGraphicsShader.h"
#include "Engine/Render/WiiDefaultIconShader.h"
#include "Engine/Render/WiiVertexManager.h"

#include <algorithm>
#include <vector>

using namespace MaterialFiles;

namespace
{

// GX orthographic form over -1..1 in x and y, eye depths 0..1000.
Matrix4x4 Ortho()
{
    // With z' = -z / 1000 - 1, an eye z of 0 gives -1 and an eye z of -1000 gives 0, the two ends
    // of the depth range GX clips to. The bottom row stays 0 0 0 1, so w is 1 and x and y pass
    // through unscaled.
    Matrix4x4 p;
    memset(p.matrix, 0, sizeof(p.matrix));
    p.matrix[0][0] = 1.0f;
    p.matrix[1][1] = 1.0f;
    p.matrix[2][2] = -1.0f / 1000.0f;
    p.matrix[2][3] = -1.0f;
    p.matrix[3][3] = 1.0f;
    return p;
}

// An icon quad over x, y in -0.5..0.5 showing the whole texture.
struct TestIcon : IconSurface
{
    TestIcon()
    {
        // Each row packs x, y, u, v into one Vector. v grows downwards while y grows upwards, so
        // the top corners (y = 0.5) carry v = 0.
        const float kCorners[4][4] = {{-0.5f, 0.5f, 0, 0}, {0.5f, 0.5f, 1, 0}, {0.5f, -0.5f, 1, 1}, {-0.5f, -0.5f, 0, 1}};
        m_pVertices = static_cast<Vector*>(VXmalloc(4 * sizeof(Vector), __FILE__, __LINE__));
        for (int i = 0; i < 4; ++i)
            m_pVertices[i] = Vector(kCorners[i][0], kCorners[i][1], kCorners[i][2], kCorners[i][3]);
        m_VertexCount = 4;
        m_PrimitiveType = PrimitiveType_Quads;
        // Both descriptors have the stride of one whole Vector, because position and texture
        // coordinate share the same four elements: x and y are the position, z and w the
        // coordinate.
        m_PositionDesc = {4 * sizeof(Vector), GX_VA_POS, GX_DIRECT, 0, GX_F32, sizeof(Vector)};
        m_UVDesc = {4 * sizeof(Vector), GX_VA_TEX0, GX_DIRECT, 0, GX_F32, sizeof(Vector)};
    }
};

// Fixture that owns the materials and handles a test makes and puts the shared vertex manager into
// a known state before and after each test. Manager and icon shader are process-wide instances, so
// whatever a test sets in them outlasts it.
class ShaderDrawTest : public GXPictureTest
{
protected:
    void SetUp() override
    {
        GXPictureTest::SetUp();
        // Black over the whole 640 x 456 picture gives the tests a known colour to expect wherever
        // nothing should be drawn.
        Quad(0, 0, 640, 456, GXColor{0, 0, 0, 255});
        // The fixture set the hardware behind the caches.
        m_pManager->InvalidateVertexFormats();
        Matrix identity;
        identity.SetIdentity();
        // With an identity camera, world x and y are already clip coordinates: pixel x = 320 +
        // 320x and pixel y = 228 - 228y. World (0.5, 0.5) therefore lands on pixel (480, 114). The
        // expected pixels in the tests are worked out this way.
        m_pManager->SetFrameCamera(identity, Ortho(), GX_ORTHOGRAPHIC);
        m_Identity.SetIdentity();
    }
    void TearDown() override
    {
        // The manager finishes first, while the materials it drew with still exist. Its formats
        // are then invalidated so that the next user of the hardware does not start from what this
        // test cached.
        m_pManager->Done();
        m_pManager->InvalidateVertexFormats();
        for (MaterialAsset* pMaterial : m_Materials)
        {
            pMaterial->Unload();
            delete pMaterial;
        }
        for (AssetHandle* pHandle : m_Handles)
            delete pHandle;
    }

    // The fixture keeps the handle and deletes it in TearDown, so callers must not. The type has
    // to match the asset, because DrawIcon casts the pointer back without checking.
    AssetHandle* Handle(Asset* pAsset, long long type)
    {
        AssetHandle* pHandle = new AssetHandle();
        pHandle->SetType(type);
        pHandle->SetAsset(pAsset);
        m_Handles.push_back(pHandle);
        return pHandle;
    }

    AssetHandle* LoadMaterial(const MaterialFile& file)
    {
        MaterialAsset* pMaterial = new MaterialAsset();
        // Recorded before loading, so TearDown releases the material even when the load fails. The
        // EXPECT below does not stop the test, and a handle is returned either way.
        m_Materials.push_back(pMaterial);
        AssertCapture capture;   // no database: texture names are resolved by the test
        EXPECT_EQ(1, LoadAsset(*pMaterial, Write(file), "IconMaterial"));
        return Handle(pMaterial, MaterialAsset::Type.Id);
    }

    // The handle must hold a MaterialAsset. States and matrices are set before the draw that uses
    // them, and the icon parameters must already be in the shader, through SetIcon.
    void DrawIcon(AssetHandle* pMaterialHandle, const Matrix& world, IconSurface* pIcon)
    {
        MaterialAsset* pMaterial = static_cast<MaterialAsset*>(pMaterialHandle->GetAssetPointer());
        pMaterial->SetStates(nullptr, pMaterialHandle);
        pMaterial->SetMatrices(&world);
        pMaterial->Draw(pIcon, 0);
    }

    // The values stay in the shared shader until they are overwritten, so a test sets them before
    // it draws rather than relying on what an earlier one left.
    void SetIcon(const Vector& colour, const Vector& scale, const Vector& offset)
    {
        WiiDefaultIconShader* pShader = WiiDefaultIconShader::Instance();
        pShader->SetParameter("g_IconColor", &colour, sizeof(Vector));
        pShader->SetParameter("g_IconScale", &scale, sizeof(Vector));
        pShader->SetParameter("g_IconOffset", &offset, sizeof(Vector));
        float depth = 1.0f;
        pShader->SetParameter("g_IconDepth", &depth, sizeof(float));
    }

    WiiVertexManager*           m_pManager = WiiVertexManager::Instance();
    Matrix                      m_Identity;
    std::vector<MaterialAsset*> m_Materials;
    std::vector<AssetHandle*>   m_Handles;
};
} // namespace

TEST_F(ShaderDrawTest, IconsAreScaledAfterTheirOffsetAndTakeTheIconColour)
{
    AssetHandle* pMaterial = LoadMaterial(IconColourMaterial());
    SetIcon(Vector(1.0f, 0.0f, 0.0f, 1.0f), Vector(0.5f, 0.5f, 1.0f), Vector(0.5f, 0.0f, 0.0f));
    TestIcon icon;
    DrawIcon(pMaterial, m_Identity, &icon);
    ReadEfb();
    // x = (v + 0.5) x 0.5 for v in -0.5..0.5: 0..0.5 of the half width right of the centre.
    ExpectPixel(400, 228, 255, 0, 0);
    // The icon covers x 320..480 and y 171..285. Scaling before the offset would give v x 0.5 +
    // 0.5, which is 0.25..0.75 or pixels 400..560: this pixel would then be black and the one at
    // 490 red.
    ExpectPixel(330, 200, 255, 0, 0);
    ExpectPixel(310, 228, 0, 0, 0);
    ExpectPixel(490, 228, 0, 0, 0);
    ExpectPixel(400, 160, 0, 0, 0);
}

TEST_F(ShaderDrawTest, TheMaterialsOwnParametersComeAfterTheCallers)
{
    MaterialFile file = IconColourMaterial();
    // Green here against the caller's red: only the value applied last can show, so a green centre
    // proves that the material's own parameter overrides SetIcon.
    file.parameters.push_back(Parameter("g_IconColor", 0.0f, 1.0f, 0.0f, 1.0f));
    AssetHandle* pMaterial = LoadMaterial(file);
    SetIcon(Vector(1.0f, 0.0f, 0.0f, 1.0f), Vector(1.0f, 1.0f, 1.0f), Vector(0.0f, 0.0f, 0.0f));
    TestIcon icon;
    DrawIcon(pMaterial, m_Identity, &icon);
    ReadEfb();
    ExpectPixel(320, 228, 0, 255, 0);
    // The colour stays with the shader for the next draw.
    EXPECT_EQ(255, WiiDefaultIconShader::Instance()->GetIconColor().g);
}

TEST_F(ShaderDrawTest, CompressedAndPalettisedTexturesDrawThroughTheirMaterials)
{
    // 8 x 8 texels: four CMPR blocks of one red colour; palette entry 0 opaque blue in RGB5A3.
    TextureFile compressed;
    for (int block = 0; block < 4; ++block)
    {
        // The first colour, 0xF800, is full red in RGB565 and the second is 0. The four zero index
        // bytes pick the first colour for all 16 texels of the block.
        const uint8_t kRed[8] = {0xF8, 0x00, 0x00, 0x00, 0, 0, 0, 0};
        compressed.data.insert(compressed.data.end(), kRed, kRed + 8);
    }
    TextureFile palettised;
    palettised.format = TextureAsset::FORMAT_PALETTE8;
    // 512 bytes are 256 palette entries of two bytes, and the 64 after them are one index per
    // texel. All indices are 0, so only entry 0 shows.
    palettised.data.assign(512 + 64, 0);
    // Big-endian 0x801F: the top bit selects the opaque five-bits-a-channel form of RGB5A3, and
    // the low five bits are full blue.
    palettised.data[0] = 0x80;
    palettised.data[1] = 0x1F;
    TextureAsset red, blue;
    ASSERT_EQ(1, LoadAsset(red, Write(compressed), "red"));
    ASSERT_EQ(1, LoadAsset(blue, Write(palettised), "blue"));
    red.Bind();
    blue.Bind();

    SetIcon(Vector(1.0f, 1.0f, 1.0f, 1.0f), Vector(0.5f, 0.5f, 1.0f), Vector(-0.5f, 0.0f, 0.0f));
    const struct
    {
        TextureAsset* pTexture;
        float         offset;
    } kIcons[] = {{&red, -1.0f}, {&blue, 1.0f}};
    for (const auto& c : kIcons)
    {
        MaterialFile file = IconColourMaterial();
        file.samplers.push_back(Sampler("", GX_TEXMAP0, GX_LIN_MIP_LIN));
        file.blend.numTexGens = 1;
        // The identity matrices hand the icon's own coordinates on unchanged.
        file.blend.texCoordGen[0] = {GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, GX_PTIDENTITY};
        MaterialAsset::Blend& stage = file.blends[0];
        stage.texCoord = GX_TEXCOORD0;
        stage.texMap = GX_TEXMAP0;
        // The stage computes d + (1 - c) x a + c x b. With a and d zero this is texture times
        // rasterised colour, so the white icon colour leaves the texture as it is.
        stage.color[0] = GX_CC_ZERO; stage.color[1] = GX_CC_TEXC; stage.color[2] = GX_CC_RASC;
        stage.color[3] = GX_CC_ZERO;
        AssetHandle* pMaterial = LoadMaterial(file);
        MaterialAsset* pAsset = static_cast<MaterialAsset*>(pMaterial->GetAssetPointer());
        // The load resolved no texture, so the handle is put into the loaded sampler state by
        // hand. The accessor returns a const pointer, hence the cast.
        const_cast<MaterialAsset::MaterialBlend*>(pAsset->GetMaterialBlend())->pSamplerStates[0].pTextureHandle =
            Handle(c.pTexture, TextureAsset::Type.Id);
        // Replaces the offset given to SetIcon. (v - 1) x 0.5 covers pixels 80..240 and (v + 1) x
        // 0.5 covers 400..560, so the icons do not overlap and their centres are at 160 and 480.
        Vector offset(c.offset, 0.0f, 0.0f);
        WiiDefaultIconShader::Instance()->SetParameter("g_IconOffset", &offset, sizeof(Vector));
        TestIcon icon;
        DrawIcon(pMaterial, m_Identity, &icon);
    }
    ReadEfb();
    ExpectPixel(160, 228, 255, 0, 0, 8);
    ExpectPixel(480, 228, 0, 0, 255, 8);
    red.Unload();
    blue.Unload();
}

TEST_F(ShaderDrawTest, IconParametersOtherThanItsFourAssertWithTheirName)
{
    AssertCapture capture;
    Vector tint(1.0f, 1.0f, 1.0f, 1.0f);
    WiiDefaultIconShader::Instance()->SetParameter("g_ModColor", &tint, sizeof(Vector));
    ASSERT_EQ(1u, capture.GetCount());
    EXPECT_EQ("unrecognized default icon shader parameter: g_ModColor", capture.GetReports()[0].message);
}

TEST_F(ShaderDrawTest, IconPositionsThatAreNotVectorsAreNotDrawn)
{
    AssetHandle* pMaterial = LoadMaterial(IconColourMaterial());
    SetIcon(Vector(1.0f, 1.0f, 1.0f, 1.0f), Vector(1.0f, 1.0f, 1.0f), Vector(0.0f, 0.0f, 0.0f));
    TestIcon icon;
    // Twelve bytes is three packed floats, less than the Vector stride the shader demands. The
    // icon is white over black, so the centre pixel would show it if it were drawn after the
    // assert.
    icon.m_PositionDesc.stride = 12;
    AssertCapture capture;
    DrawIcon(pMaterial, m_Identity, &icon);
    ASSERT_EQ(1u, capture.GetCount());
    EXPECT_EQ("Only vector verts are allowed for default icon shader", capture.GetReports()[0].message);
    ReadEfb();
    ExpectPixel(320, 228, 0, 0, 0);
}

TEST_F(ShaderDrawTest, DebugLinesAreIndexedPositionsAndColours)
{
    MaterialFile file;
    file.shader = "DebugGraphics";
    file.blend.renderStates.zEnable = 0;
    file.blend.numChans = 1;
    // Colour and alpha both come from the vertices, so the line shows the colour array below.
    file.blend.channel[0].inputReg[1] = GX_SRC_VTX;
    file.blend.alphaChannel[0].inputReg[1] = GX_SRC_VTX;
    file.AddPassColorStage();
    AssetHandle* pMaterial = LoadMaterial(file);

    // A vertical yellow segment down the middle, in front of the camera. Arrays the graphics
    // processor reads are in its byte order.
    BigEndianWriter w;
    const float kEnds[2][4] = {{0.0f, -0.5f, 10.0f, 0.0f}, {0.0f, 0.5f, 10.0f, 0.0f}};
    for (const auto& end : kEnds)
        for (float v : end)
            w.F32(v);
    alignas(16) Vector positions[2];
    // The bytes are copied as written, so on a little-endian host these Vectors do not hold
    // readable floats. The colours need no such step, being single bytes.
    memcpy(positions, w.Get().data(), sizeof(positions));
    GXColor colours[2] = {{255, 255, 0, 255}, {255, 255, 0, 255}};
    DebugGraphicsSurface lines;
    lines.m_VertexCount = 2;
    lines.m_pPositions = positions;
    lines.m_pColors = colours;
    lines.m_PositionDesc = {sizeof(positions), GX_VA_POS, GX_INDEX16, 0, GX_F32, sizeof(Vector)};
    lines.m_ColorDesc = {sizeof(colours), GX_VA_CLR0, GX_INDEX16, 0, GX_RGBA8, sizeof(GXColor)};
    MaterialAsset* pAsset = static_cast<MaterialAsset*>(pMaterial->GetAssetPointer());
    pAsset->SetStates(nullptr, pMaterial);
    pAsset->SetMatrices(&m_Identity);
    pAsset->Draw(&lines, 0);
    ReadEfb();
    int lit = 0;
    // x = 0 falls on the border between pixels 319 and 320, so the test accepts the thin line in
    // any column near the middle instead of fixing one.
    for (int x = 316; x <= 324; ++x)
        lit += Pixel(x, 228)[0] > 200 && Pixel(x, 228)[1] > 200 && Pixel(x, 228)[2] < 50;
    EXPECT_GE(lit, 1);
    ExpectPixel(330, 228, 0, 0, 0);
    // The segment spans y 114..342, so this pixel lies above its upper end.
    ExpectPixel(320, 100, 0, 0, 0);
}

namespace
{
// Sub-surfaces of one coloured quad each, drawn from display lists of direct positions and colours.
class QuadSurface : public ShaderTestSurface
{
public:
    explicit QuadSurface(uint32_t count) : ShaderTestSurface(count, GX_DIRECT, 1), m_Groups(count)
    {
        m_pLists = static_cast<uint8_t*>(VXmalloc(96 * count, __FILE__, __LINE__));
        // A list uses 67 bytes: a command byte, a two-byte count and four vertices of 16 bytes.
        // The zeros left up to 96, a multiple of the 32 bytes GX requires, are read as
        // no-operations.
        memset(m_pLists, 0, 96 * count);
        for (uint32_t i = 0; i < count; ++i)
        {
            m_Subs[i].m_pDisplayList = m_pLists + 96 * i;
            m_Subs[i].m_DisplayListSize = 96;
            m_Groups[i].m_DisplayListSize = 96;
            // These pointers into the vector stay valid because it gets its full size in the
            // constructor and is not resized afterwards.
            m_Subs[i].m_pGroups = &m_Groups[i];
            m_Subs[i].m_NumGroups = 1;
        }
    }
    ~QuadSurface() override { VXfree(m_pLists); }

    // A quad over x0..x1, y -0.2..0.2 at depth z in the colour; its box as given.
    void SetQuad(uint32_t i, float x0, float x1, float z, GXColor colour, const Vector& center, const Vector& half)
    {
        uint8_t* p = m_pLists + 96 * i;
        BigEndianWriter w;
        // The low three bits of a draw command name the vertex format. They are zero here, so the
        // list draws with GX_VTXFMT0, which the culling test expects the manager to have assigned.
        w.U8(GX_QUADS);
        w.U16(4);
        const float kCorners[4][2] = {{x0, 0.2f}, {x1, 0.2f}, {x1, -0.2f}, {x0, -0.2f}};
        for (const auto& corner : kCorners)
        {
            // Position comes before colour, as GX reads direct attributes in that fixed order. A
            // change to the vertex layout must also keep the list within its 96 bytes.
            w.F32(corner[0]); w.F32(corner[1]); w.F32(z);
            w.U8(colour.r); w.U8(colour.g); w.U8(colour.b); w.U8(colour.a);
        }
        memcpy(p, w.Get().data(), w.Get().size());
        // The box is not derived from the corners, so a test can make it disagree with what is
        // drawn.
        m_Subs[i].m_Center = center;
        m_Subs[i].m_Extents = half;
    }

private:
    std::vector<ShaderSubSurface::Group> m_Groups;
    uint8_t*                             m_pLists;
};
} // namespace

TEST_F(ShaderDrawTest, CulledSubSurfacesAreTestedByTheirBoxesInTheSurfacesSpace)
{
    QuadSurface surface(3);
    const GXColor kGreen = {0, 255, 0, 255};
    // The third quad lies on screen, but its box says it is far to the right: culling skips it.
    surface.SetQuad(0, -0.9f, -0.5f, 10.0f, kGreen, Vector(-0.7f, 0.0f, 10.0f), Vector(0.2f, 0.2f, 0.1f));
    surface.SetQuad(1, -0.2f, 0.2f, 10.0f, kGreen, Vector(0.0f, 0.0f, 10.0f), Vector(0.2f, 0.2f, 0.1f));
    surface.SetQuad(2, 0.5f, 0.9f, 10.0f, kGreen, Vector(5.0f, 0.0f, 10.0f), Vector(0.2f, 0.2f, 0.1f));
    // The surface sits 0.1 to the left of the world origin; the camera is moved into its space.
    Matrix world;
    world.SetIdentity();
    world.SetTranslation(Vector(-0.1f, 0.0f, 0.0f));

    for (int cull = 0; cull <= 1; ++cull)
    {
        // Each pass repaints the picture, or the third quad from the pass without culling would
        // still be there in the second. The repaint sets formats directly, so the manager's cache
        // is invalidated again.
        SetUp2D();
        Quad(0, 0, 640, 456, GXColor{0, 0, 0, 255});
        m_pManager->InvalidateVertexFormats();
        Matrix view;
        Math::Multiply(&view, world, m_pManager->GetFrameViewMatrix());
        m_pManager->SetMatrices(world, view, view, Ortho(), GX_ORTHOGRAPHIC);
        m_pManager->SubmitMaterial(WiiDefaultIconShader::Instance());
        m_pManager->Draw(&surface, GX_VA_TEX0MTXIDX, cull);
        ReadEfb();
        // The quad's centre -0.7 moves with the surface to -0.8, which is pixel 64. The others
        // move to -0.1 and 0.6, pixels 288 and 512.
        ExpectPixel(320 + (int)(-0.8f * 320), 228, 0, 255, 0);
        ExpectPixel(320 + (int)(-0.1f * 320), 228, 0, 255, 0);
        int third = cull ? 0 : 255;
        ExpectPixel(320 + (int)(0.6f * 320), 228, 0, third, 0);
        EXPECT_EQ(GX_VTXFMT0, surface.GetSubSurface(1)->GetGXVertexFormat());
    }
}

// The list grows to exactly the count it must hold, and never shrinks.
TEST_F(ShaderDrawTest, TheVisibleListGrowsToTheSubSurfaceCount)
{
    struct Case
    {
        uint32_t subSurfaces, maxVisible;
    };
    const Case cases[] = {{1500, 1500}, {1200, 1500}, {1700, 1700}};
    m_pManager->SetMatrices(m_Identity, m_pManager->GetFrameViewMatrix(), m_Identity, Ortho(), GX_ORTHOGRAPHIC);
    // The manager lives for the process: an earlier draw may have grown its list already.
    const uint32_t before = m_pManager->GetMaxVisible();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.subSurfaces);
        QuadSurface surface(c.subSurfaces);
        // Every box sits in the middle of the view, so culling has no reason to drop a quad and
        // the list must hold them all.
        for (uint32_t i = 0; i < c.subSurfaces; ++i)
            surface.SetQuad(i, -0.01f, 0.01f, 10.0f, GXColor{255, 255, 255, 255}, Vector(0.0f, 0.0f, 10.0f),
                            Vector(0.01f, 0.2f, 0.1f));
        m_pManager->Draw(&surface, GX_VA_TEX0MTXIDX, 1);
        // From a shorter list the cases give 1500, still 1500 after the draw of 1200, then 1700.
        // Had an earlier test already reached 2000, all three would expect 2000.
        EXPECT_EQ(std::max(before, c.maxVisible), m_pManager->GetMaxVisible());
    }
}
