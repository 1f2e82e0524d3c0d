/*
 * Draws through the default shader and inspects the GX state it leaves behind, without comparing
 * pictures. Draw writes a MaterialFile to bytes, loads it, sets states, matrices and an optional
 * tint, and draws a surface that has vertex arrays but no sub-surfaces. The tests then read stage
 * counts, blend modes, constant colours and matrix memory from g_GXState. That state is global, so
 * it is reset before a draw whose result must not depend on earlier ones.
 */
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Render/MaterialFileWriter.h"
#include "Tests/Engine/Render/ShaderTestSurface.h"

#include "Engine/Data/AssetHandle.h"
#include "Engine/Data/AssetTypeRegistrar.h"
#include "Engine/Core/Core.h"
#include "Engine/Data/Database.h"
#include "Engine/Render/ShaderSurface.h"
#include "Engine/Core/Thread.h"
#include "Engine/Render/WiiDefaultShader.h"
#include "Engine/Render/WiiVertexManager.h"
#include "Host/WiiSDK/GX/GXState.h"

#include <gtest/gtest.h>

using namespace MaterialFiles;

namespace
{
// A surface with the arrays a test gives it and no sub-surfaces.
class ArraySurface : public ShaderTestSurface
{
public:
    // The sizes stand for four normals of 12 bytes and four colours of 4 bytes. A test sets a
    // bufferSize to 0 to make the surface lack that array.
    ArraySurface() : ShaderTestSurface(0, GX_INDEX16, 0)
    {
        m_Normal = {48, GX_VA_NRM, GX_INDEX16, 0, GX_F32, 12};
        m_Color1 = {16, GX_VA_CLR1, GX_INDEX16, 0, GX_RGBA8, 4};
    }
    void GetNormals(const VertexDesc** ppDesc, const void** ppData) const override
    {
        *ppDesc = &m_Normal;
        *ppData = m_Bytes;
    }
    void GetColor1(const VertexDesc** ppDesc, const void** ppData) const override
    {
        *ppDesc = &m_Color1;
        *ppData = m_Bytes;
    }
    VertexDesc m_Normal;
    VertexDesc m_Color1;

private:
    // Shared by both arrays. Its contents do not matter, since there are no sub-surfaces to draw
    // from it; it just has to be at least as large as the bigger array, 48 bytes.
    uint8_t m_Bytes[64] = {};
};

// Provides a database holding the fallback material "pink", plus the material, handle and model
// name that Draw uses.
class WiiDefaultShaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Thread::SetMainThreadId(Thread::GetCurrentThreadId());
        if (!g_AssetTypeRegistrar.IsRegistered(MaterialAsset::Type.Id))
            MaterialAsset::Type.Register();
        m_pPrevious = Core::GetDatabase();
        Core::SetDatabase(&m_Database);
        GXStateSetDefaults(&g_GXState);
        // "pink" is told apart by its konstant colour 0.
        MaterialFile pink;
        pink.shader = "Default";
        pink.AddPassColorStage();
        pink.blend.kColor[0] = GXColor{255, 0, 255, 255};
        ASSERT_EQ(1, LoadAsset(m_Pink, Write(pink), "pink"));
        // The fallback is found through the database by this name, so it has to be attached before
        // a test draws.
        m_Database.GetAssetHandle("pink", MaterialAsset::Type.Id, 0)->SetAsset(&m_Pink);
        m_Handle.SetType(MaterialAsset::Type.Id);
        // These two names appear in the assert messages that the tests compare word for word.
        m_Handle.SetName("rock");
        m_Model.SetName("boulder");
    }
    void TearDown() override
    {
        // Cleared here so that the simple materials test does not affect the ones after it.
        g_ForceSimpleMaterials = false;
        // The handle lets go of the material before it is unloaded.
        m_Database.GetAssetHandle("pink", MaterialAsset::Type.Id, 0)->SetAsset(nullptr);
        m_Material.Unload();
        m_Pink.Unload();
        Core::SetDatabase(m_pPrevious);
        WiiVertexManager::Instance()->InvalidateVertexFormats();
    }

    // Loads the file as material "rock" and draws the surface with it. A null pTint sets no tint
    // and a null pWorld means the identity. If loading fails, the ASSERT ends this function alone
    // and the calling test continues with whatever state is there.
    void Draw(const MaterialFile& file, ShaderSurface* pSurface, const Vector* pTint = nullptr,
              const Matrix* pWorld = nullptr)
    {
        // Tests call Draw several times, so the material from the previous call is dropped before
        // the same object is loaded again.
        m_Material.Unload();
        ASSERT_EQ(1, LoadAsset(m_Material, Write(file), "rock"));
        m_Handle.SetAsset(&m_Material);
        Matrix world;
        world.SetIdentity();
        if (pWorld != nullptr)
            world = *pWorld;
        m_Material.SetStates(&m_Model, &m_Handle);
        m_Material.SetMatrices(&world);
        if (pTint != nullptr)
            m_Material.SetParameter("g_ModColor", pTint, sizeof(Vector));
        m_Material.Draw(pSurface, 0);
    }

    // Makes a default-shader material with the given number of colour stages and blend mode.
    static MaterialFile Stages(int count, uint32_t alphaBlend)
    {
        MaterialFile file;
        file.shader = "Default";
        file.blend.renderStates.alphaBlend = alphaBlend;
        for (int i = 0; i < count; ++i)
            file.AddPassColorStage();
        return file;
    }

    Database      m_Database;
    Database*     m_pPrevious = nullptr;
    MaterialAsset m_Pink;
    MaterialAsset m_Material;
    AssetHandle   m_Handle;
    AssetHandle   m_Model;
};
} // namespace

TEST_F(WiiDefaultShaderTest, ATintIsOneMoreStageThatFadesOpaqueModelsAndScalesBlendedAlpha)
{
    const Vector tint(1.0f, 0.5f, 0.0f, 0.5f);
    const struct
    {
        // The stages in the material, then what is expected after a tinted draw. The tint adds a
        // stage where there is room; a material already using all 16 TEV stages of the hardware is
        // drawn without it and keeps its blend mode.
        int      stages;
        uint32_t alphaBlend;
        int      drawnStages;
        uint8_t  blendMode;
        // A TEV stage computes d + (1 - c) * a + c * b. For the opaque material the tint's alpha
        // is in d, so it becomes the result, and blending is switched on to make it show. For the
        // blended one b is the tint and c the previous alpha, so the two are multiplied.
        uint8_t  alphaIn[4];
    } kCases[] = {
        {2, GX_BM_NONE, 3, GX_BM_BLEND, {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST}},
        {2, GX_BM_BLEND, 3, GX_BM_BLEND, {GX_CA_ZERO, GX_CA_KONST, GX_CA_APREV, GX_CA_ZERO}},
        {16, GX_BM_NONE, 16, GX_BM_NONE, {}},
    };
    for (const auto& c : kCases)
    {
        GXStateSetDefaults(&g_GXState);
        ArraySurface surface;
        Draw(Stages(c.stages, c.alphaBlend), &surface, &tint);
        EXPECT_EQ(c.drawnStages, g_GXState.numTevStages) << c.stages << " " << c.alphaBlend;
        EXPECT_EQ(c.blendMode, g_GXState.blendMode);
        if (c.drawnStages > c.stages)
        {
            const GXTevStageState& stage = g_GXState.tev[c.stages];
            // The same formula for colour: the tint times the colour of the previous stage.
            EXPECT_EQ(GX_CC_KONST, stage.color.in[1]);
            EXPECT_EQ(GX_CC_CPREV, stage.color.in[2]);
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(c.alphaIn[i], stage.alpha.in[i]) << i;
            // 0.5 * 255 is 127.5, which is cut to 127 rather than rounded. The tint sits in
            // constant colour 3.
            EXPECT_EQ(127, g_GXState.kColors[3].g);
            EXPECT_EQ(127, g_GXState.kColors[3].a);
        }
        // The tint belongs to one draw.
        GXStateSetDefaults(&g_GXState);
        // Drawn again without a tint: the extra stage must be gone.
        Draw(Stages(c.stages, c.alphaBlend), &surface);
        EXPECT_EQ(c.stages, g_GXState.numTevStages);
    }
}

TEST_F(WiiDefaultShaderTest, SurfacesLackingWhatTheMaterialNeedsAreDrawnWithPink)
{
    struct Case
    {
        const char* pName;
        void (*prepare)(MaterialFile&, ArraySurface&);
        const char* pMessage;   // null: no assert, drawn with its own material
    };
    // The first three cases each take away, or ask for, something the surface then lacks; the last
    // two ask for what it has and must draw without an assert.
    const Case kCases[] = {
        {"specular without a second colour",
         [](MaterialFile& m, ArraySurface& s) {
             // Two colour channels make the material need the surface's second colour array.
             m.blend.numChans = 2;
             s.m_Color1.bufferSize = 0;
         },
         "Material rock has specularity but is rendering model boulder which was compressed without a second color "
         "channel.  This material will not be rendered. You can change the compression settings in the metadata"},
        {"binormals wanted, plain normals given", [](MaterialFile& m, ArraySurface&) { m.blend.requiredNormal = GX_VA_NBT; },
         "Material rock needs normals, binormals, tangents but is rendering model boulder which was compressed without "
         "binormals and tangents.  You can change the compression settings in the metadata."},
        {"normals wanted, none given",
         [](MaterialFile& m, ArraySurface& s) {
             m.blend.requiredNormal = GX_VA_NRM;
             s.m_Normal.bufferSize = 0;
         },
         "Material rock needs normals but is rendering model boulder which was compressed without normals.  You can "
         "change the compression settings in the metadata."},
        {"normals wanted and given", [](MaterialFile& m, ArraySurface&) { m.blend.requiredNormal = GX_VA_NRM; }, nullptr},
        {"specular with a second colour", [](MaterialFile& m, ArraySurface&) { m.blend.numChans = 2; }, nullptr},
    };
    for (const Case& c : kCases)
    {
        GXStateSetDefaults(&g_GXState);
        MaterialFile file = Stages(1, GX_BM_NONE);
        // Red tells which material was used: 1 is the material's own, 255 is pink's.
        file.blend.kColor[0] = GXColor{1, 2, 3, 4};
        ArraySurface surface;
        c.prepare(file, surface);
        // Made anew for each case, so the count starts from zero.
        AssertCapture capture;
        Draw(file, &surface);
        if (c.pMessage != nullptr)
        {
            ASSERT_EQ(1u, capture.GetCount()) << c.pName;
            EXPECT_EQ(c.pMessage, capture.GetReports()[0].message);
            EXPECT_EQ(255, g_GXState.kColors[0].r) << c.pName;
        }
        else
        {
            EXPECT_EQ(0u, capture.GetCount()) << c.pName;
            EXPECT_EQ(1, g_GXState.kColors[0].r) << c.pName;
        }
    }
}

TEST_F(WiiDefaultShaderTest, TheSimpleMaterialsSettingDrawsEverythingWithPink)
{
    g_ForceSimpleMaterials = true;
    MaterialFile file = Stages(1, GX_BM_NONE);
    file.blend.kColor[0] = GXColor{1, 2, 3, 4};
    // This surface has everything the material needs, so pink can come from the setting alone.
    ArraySurface surface;
    Draw(file, &surface);
    EXPECT_EQ(255, g_GXState.kColors[0].r);
}

// The rim term looks the texture up by the view-space normal: the model's and the camera's turns
// count, their positions do not. With no rim light the rim colour is black, whatever the register held.
TEST_F(WiiDefaultShaderTest, ARimLitMaterialWithoutARimLightGetsABlackRimColour)
{
    MaterialFile file = Stages(1, GX_BM_NONE);
    // Selects constant colour 2 for the rim colour and texture matrix 4 for the lookup, the two
    // places read back below.
    file.blend.rimLightColorIndex = GX_KCOLOR2;
    file.blend.rimLightMatrix = GX_TEXMTX4;
    file.blend.kColor[2] = GXColor{9, 9, 9, 9};
    WiiVertexManager* pManager = WiiVertexManager::Instance();
    // The vertex manager is a singleton and TearDown does not restore its camera, so the test
    // saves it and puts it back itself.
    const Matrix      savedCamera = pManager->GetFrameCameraWorld();
    Matrix            camera;
    camera.SetIdentity();
    // A camera that is moved but not turned: its position must leave no trace in the lookup
    // matrix.
    camera.SetTranslation(Vector(1.0f, 2.0f, -3.0f));
    pManager->SetFrameCamera(camera, pManager->GetFrameProjection(), pManager->GetFrameProjectionType());
    // A quarter turn about z (x becomes y, y becomes -x), moved away from the origin.
    const Matrix world(Vector(0.0f, 1.0f, 0.0f), Vector(-1.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f),
                       Vector(5.0f, 6.0f, 7.0f));
    ArraySurface surface;
    Draw(file, &surface, nullptr, &world);
    pManager->SetFrameCamera(savedCamera, pManager->GetFrameProjection(), pManager->GetFrameProjectionType());

    EXPECT_EQ(0, g_GXState.kColors[2].r);
    EXPECT_EQ(0, g_GXState.kColors[2].g);
    EXPECT_EQ(0, g_GXState.kColors[2].b);
    EXPECT_EQ(255, g_GXState.kColors[2].a);

    // s = 0.5 x + 0.5 and t = 0.5 - 0.5 y of the normal in view space.
    struct NormalCase
    {
        Vector normal;
        float  s, t;
    };
    // Traced for the first normal: the world turn takes (1, 0, 0) to (0, 1, 0), so s = 0.5 * 0 +
    // 0.5 = 0.5 and t = 0.5 - 0.5 * 1 = 0. The second becomes (-1, 0, 0), giving s = 0 and t =
    // 0.5. The third lies on the axis of the turn and lands in the middle.
    const NormalCase normals[] = {
        {Vector(1.0f, 0.0f, 0.0f), 0.5f, 0.0f},
        {Vector(0.0f, 1.0f, 0.0f), 0.0f, 0.5f},
        {Vector(0.0f, 0.0f, 1.0f), 0.5f, 0.5f},
    };
    // The matrix memory holds rows of four floats; the first row yields s and the next one t.
    const float* pS = g_GXState.posMem[GX_TEXMTX4];
    const float* pT = g_GXState.posMem[GX_TEXMTX4 + 1];
    for (const NormalCase& c : normals)
    {
        // The fourth component is 1, so the last column of each row is added in full. It should
        // hold just the 0.5 offset; a model or camera position that slipped in would change the
        // sums.
        const float n[4] = {c.normal.vector.x, c.normal.vector.y, c.normal.vector.z, 1.0f};
        EXPECT_FLOAT_EQ(c.s, pS[0] * n[0] + pS[1] * n[1] + pS[2] * n[2] + pS[3] * n[3]);
        EXPECT_FLOAT_EQ(c.t, pT[0] * n[0] + pT[1] * n[1] + pT[2] * n[2] + pT[3] * n[3]);
    }
}
