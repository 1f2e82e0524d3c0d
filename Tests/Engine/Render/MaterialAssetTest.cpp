/*
 * Loads material files built in memory into MaterialAsset and checks what comes out: records and
 * pointers, render stage, refusals, shader and texture lookups, and the texture matrices of UV
 * modifiers. A test fills a MaterialFile, alters it and passes it through Write and LoadAsset. The
 * fixture puts its own database in place, with a handle for the stone texture, and collects
 * console text through a global sink; TearDown undoes both. The tiling tests call GetUVModifier
 * repeatedly on one asset, which keeps the tiling travelled so far, so the order of those calls
 * matters.
 */
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Render/MaterialFileWriter.h"

#include "Engine/Data/AssetTypeRegistrar.h"
#include "Engine/Core/Core.h"
#include "Engine/Data/Database.h"
#include "Engine/Render/MaterialAsset.h"
#include "Engine/IO/MemoryInputStream.h"
#include "Engine/Render/TextureAsset.h"
#include "Engine/Core/Thread.h"
#include "Engine/Render/WiiBaseShader.h"
#include "Engine/Render/WiiShaderManager.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string>

using namespace MaterialFiles;

namespace
{
// The console sink is a plain function with no object to carry along, so the text it collects
// lives in a static. It outlasts a single test, and SetUp has to clear it.
std::string& StatusLines()
{
    static std::string s_Lines;
    return s_Lines;
}

void KeepStatus(const char* pText)
{
    StatusLines() += pText;
}


// A material drawn by the icon shader: a CMPR texture modulated by the raster colour, one parameter.
MaterialFile TexturedMaterial()
{
    MaterialFile m;
    m.samplers.push_back(Sampler("stone", GX_TEXMAP0, GX_LINEAR));
    m.AddPassColorStage();
    m.AddPassColorStage();
    // Taken after both stages have been added, so no later addition can move the element it refers
    // to.
    MaterialAsset::Blend& textured = m.blends[1];
    textured.texCoord = GX_TEXCOORD0;
    textured.texMap = GX_TEXMAP0;
    // The four arguments a, b, c, d combine as d + (1 - c) * a + c * b. With zero, texture,
    // previous and zero this leaves texture times previous, which is the modulation by the raster
    // colour from the first stage.
    textured.color[0] = GX_CC_ZERO; textured.color[1] = GX_CC_TEXC; textured.color[2] = GX_CC_CPREV;
    textured.color[3] = GX_CC_ZERO;
    m.blend.numTexGens = 1;
    m.blend.numChans = 1;
    // Texture coordinate 0 is generated from the vertex's first texture coordinate with identity
    // matrices, so it arrives unchanged.
    m.blend.texCoordGen[0] = {GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, GX_PTIDENTITY};
    m.parameters.push_back(Parameter("g_IconColor", 1.0f, 0.5f, 0.25f, 1.0f));
    return m;
}

// Gives each test an empty database and one known texture handle. The handle has no asset until a
// test sets one.
class MaterialAssetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Thread::SetMainThreadId(Thread::GetCurrentThreadId());
        // The registrar is global and outlives the fixture, so the texture type is registered by
        // whichever test comes first and skipped by the others.
        if (!g_AssetTypeRegistrar.IsRegistered(TextureAsset::Type.Id))
            TextureAsset::Type.Register();
        // The previous database is kept so that TearDown can put it back; the one set here is a
        // member and disappears with the fixture.
        m_pPrevious = Core::GetDatabase();
        Core::SetDatabase(&m_Database);
        // Made before a material is loaded, so that a test can check that the loader finds this
        // very handle by the sampler's name.
        m_pStone = m_Database.GetAssetHandle("stone", TextureAsset::Type.Id, 0);
        StatusLines().clear();
        SetConsoleMessageSink(KeepStatus);
    }
    void TearDown() override
    {
        SetConsoleMessageSink(nullptr);
        // A test may have left the address of a local texture in the handle. That texture is gone
        // by now, so the handle must let go of it before the database is destroyed.
        m_pStone->SetAsset(nullptr);
        Core::SetDatabase(m_pPrevious);
    }

    Database     m_Database;
    Database*    m_pPrevious = nullptr;
    AssetHandle* m_pStone = nullptr;
};
} // namespace

// Puts a telltale value into several records and looks for each at the place where the loaded
// pointers lead. A record read with a wrong size or in a wrong order would shift the values behind
// it.
TEST_F(MaterialAssetTest, RecordsAreReadInFileOrderWithTheirPointersSetAtLoad)
{
    MaterialFile file = TexturedMaterial();
    file.blend.kColor[2] = GXColor{1, 2, 3, 4};
    file.blend.normalScale = 2.5f;
    file.blends[1].colorTevScale = GX_CS_SCALE_2;
    // The last modifier is filled although the file counts none as used. It can be found after
    // loading only if the unused records are read as well.
    file.uvModifiers[7].texPtMatrix = GX_PTTEXMTX3;
    MaterialAsset asset;
    ASSERT_EQ(1, LoadAsset(asset, Write(file), "rock"));

    const MaterialAsset::MaterialBlend* pBlend = asset.GetMaterialBlend();
    ASSERT_NE(nullptr, pBlend);
    EXPECT_EQ(1, pBlend->numSamplers);
    EXPECT_EQ(2, pBlend->numBlends);
    EXPECT_EQ(1, pBlend->numParameterDescs);
    EXPECT_EQ(0, pBlend->numUVModifiers);
    EXPECT_EQ(3, pBlend->kColor[2].b);
    EXPECT_EQ(2.5f, pBlend->normalScale);
    // The sampler's name has been resolved into the handle that SetUp created, not into a second
    // one.
    EXPECT_EQ(m_pStone, pBlend->pSamplerStates[0].pTextureHandle);
    EXPECT_EQ((uint32_t)GX_CC_TEXC, pBlend->pBlends[1].color[1]);
    EXPECT_EQ((uint32_t)GX_CS_SCALE_2, pBlend->pBlends[1].colorTevScale);
    // Eight modifiers are always stored, so the parameters follow all of them.
    EXPECT_EQ((uint32_t)GX_PTTEXMTX3, pBlend->pUVModifiers[7].texPtMatrix);
    EXPECT_STREQ("g_IconColor", pBlend->pParameterDescs[0].name);
    EXPECT_EQ(0.25f, pBlend->pParameterDescs[0].value[2]);
    EXPECT_STREQ("DefaultIcon", asset.GetShader()->GetName());
    EXPECT_EQ(0.0f, asset.GetRenderPosition());
    asset.Unload();
    EXPECT_EQ(nullptr, asset.GetMaterialBlend());
}

// The stage follows from the blend mode at load, and BLEND alone leads to transparency. LOGIC and
// SUBTRACT stay opaque, although they are modes other than NONE.
TEST_F(MaterialAssetTest, OnlyBlendingSelectsTheTransparencyStage)
{
    const struct
    {
        uint32_t              alphaBlend;
        Renderer::RenderStage stage;
    } kCases[] = {{GX_BM_NONE, Renderer::RenderStage_Opaque},
                  {GX_BM_BLEND, Renderer::RenderStage_Transparency},
                  {GX_BM_LOGIC, Renderer::RenderStage_Opaque},
                  {GX_BM_SUBTRACT, Renderer::RenderStage_Opaque}};
    for (const auto& c : kCases)
    {
        MaterialFile file;
        file.blend.renderStates.alphaBlend = c.alphaBlend;
        MaterialAsset asset;
        ASSERT_EQ(1, LoadAsset(asset, Write(file), "rock"));
        EXPECT_EQ(c.stage, asset.GetRenderStage()) << c.alphaBlend;
        // The return value is the blend mode itself, not a yes or no. It is nonzero for LOGIC and
        // SUBTRACT as well, so it does not tell which stage the material is in.
        EXPECT_EQ((int)c.alphaBlend, asset.IsSemiTransparent());
        // An explicit order replaces both the stage chosen at load and the position, which was 0.
        asset.SetRenderOrder(Renderer::RenderStage_Custom2, 3.0f);
        EXPECT_EQ(Renderer::RenderStage_Custom2, asset.GetRenderStage());
        EXPECT_EQ(3.0f, asset.GetRenderPosition());
    }
}

TEST_F(MaterialAssetTest, HeaderMismatchesAssertInOrderAndRefuseTheFile)
{
    // Each row spoils a single header field and leaves the others right. In the size rows the
    // written number is four bytes off the real struct size, as in 84 against 80. The condition
    // text shows which check caught it.
    const struct
    {
        int         sizeIndex;   // -1: version, -2: id
        uint32_t    value;
        const char* pCondition;
        const char* pMessage;
    } kCases[] = {
        {-2, 0x31, "fileId == fileHeader.fileId", "Invalid material file"},
        {-1, 12, "version == fileHeader.version", "Invalid material version: 12 when 13 was expected"},
        {0, 84, "sizeof(fileHeader) == fileHeader.sizeofMaterialHeader",
         "MaterialHeader struct size (80) does not match what was written in the converter (84)"},
        {1, 32, "sizeof(RenderStates) == fileHeader.sizeofRenderStates",
         "RenderStates struct size (28) does not match what was written in the converter (32)"},
        {2, 44, "sizeof(ParameterDesc) == fileHeader.sizeofParameterDesc",
         "ParameterDesc struct size (48) does not match what was written in the converter (44)"},
        {3, 112, "sizeof(Blend) == fileHeader.sizeofBlendBlock",
         "BlendBlock struct size (108) does not match what was written in the converter (112)"},
        {4, 12, "sizeof(ChannelDesc) == fileHeader.sizeofChannelDesc",
         "ChannelDesc struct size (16) does not match what was written in the converter (12)"},
        {5, 24, "sizeof(TexCoordGen) == fileHeader.sizeofTexCoordGen",
         "TexCoordGen struct size (20) does not match what was written in the converter (24)"},
        {6, 92, "sizeof(SamplerStates) == fileHeader.sizeofSamplerStates",
         "SamplerStates struct size (88) does not match what was written in the converter (92)"},
        {7, 64, "sizeof(UVModifier) == fileHeader.sizeofUVModifier",
         "UVModifier struct size (60) does not match what was written in the converter (64)"},
        {8, 320, "sizeof(MaterialBlend) == fileHeader.sizeofMaterialBlend",
         "MaterialBlend struct size (316) does not match what was written in the converter (320)"},
    };
    for (const auto& c : kCases)
    {
        AssertCapture capture;
        MaterialFile file;
        // Ids and versions are single bytes in the header, while the table holds them in the wider
        // type of the sizes.
        if (c.sizeIndex == -2)
            file.fileId = (uint8_t)c.value;
        else if (c.sizeIndex == -1)
            file.version = (uint8_t)c.value;
        else
            file.sizes[c.sizeIndex] = c.value;
        MaterialAsset asset;
        EXPECT_EQ(0, LoadAsset(asset, Write(file), "rock")) << c.pMessage;
        // Exactly one report means that loading stops at the first mismatch instead of carrying on
        // with a header it cannot read.
        ASSERT_EQ(1u, capture.GetCount()) << c.pMessage;
        EXPECT_EQ(c.pCondition, capture.GetReports()[0].condition);
        EXPECT_EQ(c.pMessage, capture.GetReports()[0].message);
        EXPECT_EQ(nullptr, asset.GetMaterialBlend());
    }
}

// Starts from a material that loads, spoils one thing and expects a refusal with no material left
// behind. Unlike header mismatches, these refusals raise no assert. Enumeration values are checked
// even in entries that the counts leave unused: a bad channel in alphaChannel[1] is refused
// although just one channel is in use.
TEST_F(MaterialAssetTest, CountsAndSlotsTheFileCannotBackAreRefused)
{
    struct Case
    {
        const char* pName;
        // A plain function pointer is enough because the lambdas capture nothing. It changes the
        // description before the file is written, whereas the kept length cuts the bytes
        // afterwards.
        void (*spoil)(MaterialFile&);
        size_t keep;   // bytes of the file kept; 0 = all
    };
    // The cuts fall in different parts: 60 within the 80-byte header, 80 + 200 within the 316-byte
    // blend record and 80 + 316 + 100 in the records behind it. A declared size of 316 + 480
    // covers the blend record and the eight modifiers of 60 bytes, which leaves no room for the
    // sampler, the two stages and the parameter.
    const Case kCases[] = {
        {"nothing", [](MaterialFile&) {}, 1},
        {"header cut", [](MaterialFile&) {}, 60},
        {"blend record cut", [](MaterialFile&) {}, 80 + 200},
        {"records cut", [](MaterialFile&) {}, 80 + 316 + 100},
        {"size below the blend record", [](MaterialFile& m) { m.totalSizeOverride = 100; }, 0},
        {"size below the counts", [](MaterialFile& m) { m.totalSizeOverride = 316 + 480; }, 0},
        {"counts beyond the file",
         [](MaterialFile& m) {
             // Lets the counts set here reach the file in place of the real ones.
             m.countsFromBlend = 1;
             m.blend.numSamplers = 255;
             m.blend.numBlends = 2;
             m.blend.numParameterDescs = 1;
             // 255 samplers of 88 bytes take 22440 bytes, well within the declared 1048576. The
             // declared size and the counts therefore agree with each other, and the contradiction
             // lies in the bytes that are really there.
             m.totalSizeOverride = 1 << 20;
         },
         0},
        {"seventeen stages",
         [](MaterialFile& m) {
             for (int i = 0; i < 15; ++i)
                 m.AddPassColorStage();
             m.AddPassColorStage();
             m.blends.back().tevStage = 15;
             m.AddPassColorStage();
             m.blends.back().tevStage = 15;
         },
         0},
        {"stage number 16", [](MaterialFile& m) { m.blends[0].tevStage = 16; }, 0},
        {"texture map 8", [](MaterialFile& m) { m.samplers[0].texMap = 8; }, 0},
        {"stage texture map 9", [](MaterialFile& m) { m.blends[1].texMap = 9; }, 0},
        {"output register 4", [](MaterialFile& m) { m.blends[0].outputReg = 4; }, 0},
        {"nine texture coordinates", [](MaterialFile& m) { m.blend.numTexGens = 9; }, 0},
        {"coordinate 8", [](MaterialFile& m) { m.blend.texCoordGen[0].texCoord = 8; }, 0},
        {"three channels", [](MaterialFile& m) { m.blend.numChans = 3; }, 0},
        {"nine modifiers", [](MaterialFile& m) { m.blend.numUVModifiers = 9; }, 0},
        {"modifier slot between matrices",
         [](MaterialFile& m) {
             m.blend.numUVModifiers = 1;
             // A post-transform matrix takes up three rows, so valid slots lie three apart. One
             // past the first would write across two matrices.
             m.uvModifiers[0].texPtMatrix = GX_PTTEXMTX0 + 1;
         },
         0},
        {"modifier slot past the last matrix",
         [](MaterialFile& m) {
             m.blend.numUVModifiers = 1;
             // This slot fits the spacing of three but lies beyond the last matrix, so a check of
             // the spacing alone would let it through.
             m.uvModifiers[0].texPtMatrix = GX_PTTEXMTX19 + 3;
         },
         0},
        {"modifier into the identity",
         [](MaterialFile& m) {
             m.blend.numUVModifiers = 1;
             // The identity is a valid choice for reading, but a modifier writes its matrix into
             // the slot, and other coordinates depend on the identity staying as it is.
             m.uvModifiers[0].texPtMatrix = GX_PTIDENTITY;
         },
         0},
        // Values that go to the graphics processor as one of an enumeration's.
        {"blend mode 4", [](MaterialFile& m) { m.blend.renderStates.alphaBlend = 4; }, 0},
        {"blend factor 0xFE", [](MaterialFile& m) { m.blend.renderStates.sourceBlend = 0xFE; }, 0},
        {"destination factor 8", [](MaterialFile& m) { m.blend.renderStates.destinationBlend = 8; }, 0},
        {"depth function 8", [](MaterialFile& m) { m.blend.renderStates.zFunction = 8; }, 0},
        {"alpha test 9", [](MaterialFile& m) { m.blend.renderStates.alphaTest = 9; }, 0},
        {"cull mode 4", [](MaterialFile& m) { m.blend.renderStates.cullMode = 4; }, 0},
        {"generator type 11", [](MaterialFile& m) { m.blend.texCoordGen[0].texGenType = 11; }, 0},
        {"generator source 21", [](MaterialFile& m) { m.blend.texCoordGen[0].sourceTexCoord = 21; }, 0},
        {"unused channel 9", [](MaterialFile& m) { m.blend.alphaChannel[1].channel = 9; }, 0},
        {"channel source 2", [](MaterialFile& m) { m.blend.channel[0].inputReg[1] = 2; }, 0},
        {"wrap mode 3", [](MaterialFile& m) { m.samplers[0].addressV = 3; }, 0},
        {"filter 6", [](MaterialFile& m) { m.samplers[0].magFilter = 6; }, 0},
        {"stage swap 4", [](MaterialFile& m) { m.blends[0].textureSwap = 4; }, 0},
        {"stage channel 9", [](MaterialFile& m) { m.blends[1].channel = 9; }, 0},
        {"colour argument 16", [](MaterialFile& m) { m.blends[1].color[3] = 16; }, 0},
        {"alpha argument 8", [](MaterialFile& m) { m.blends[0].alpha[0] = 8; }, 0},
        {"colour operation 2", [](MaterialFile& m) { m.blends[0].colorOp = 2; }, 0},
        {"alpha operation 16", [](MaterialFile& m) { m.blends[1].alphaOp = 16; }, 0},
        {"constant colour between ranges", [](MaterialFile& m) { m.blends[0].kColor = 0x0A; }, 0},
        {"constant alpha 0x20", [](MaterialFile& m) { m.blends[0].kAlpha = 0x20; }, 0},
        {"bias 3", [](MaterialFile& m) { m.blends[1].alphaTevBias = 3; }, 0},
        {"scale 4", [](MaterialFile& m) { m.blends[0].colorTevScale = 4; }, 0},
        {"rim colour register 5", [](MaterialFile& m) { m.blend.rimLightColorIndex = 5; }, 0},
        {"rim matrix attribute 12", [](MaterialFile& m) { m.blend.rimLightAttr = 12; }, 0},
    };
    for (const Case& c : kCases)
    {
        AssertCapture capture;
        // Built anew for each row, so that one row's damage does not carry over into the next.
        MaterialFile file = TexturedMaterial();
        c.spoil(file);
        std::vector<uint8_t> bytes = Write(file);
        if (c.keep != 0)
            bytes.resize(c.keep);
        MaterialAsset asset;
        EXPECT_EQ(0, LoadAsset(asset, bytes, "rock")) << c.pName;
        EXPECT_EQ(nullptr, asset.GetMaterialBlend()) << c.pName;
        EXPECT_EQ(0u, capture.GetCount()) << c.pName;
    }
}

// Shader names are case sensitive, so "default" is unknown although "Default" exists. The material
// still loads, and the substitution is reported as console text rather than as an assert.
TEST_F(MaterialAssetTest, AnUnknownShaderFallsBackToTheDefaultOneAndSaysSo)
{
    MaterialFile file;
    file.shader = "default";
    MaterialAsset asset;
    ASSERT_EQ(1, LoadAsset(asset, Write(file), "rock"));
    EXPECT_STREQ("Default", asset.GetShader()->GetName());
    EXPECT_NE(std::string::npos,
              StatusLines().find("WiiShaderManager: default shader not found, reverting to Default shader\r\n"));
}

TEST_F(MaterialAssetTest, ShadersAreFoundByTheirExactNames)
{
    // The order is that of the manager's indices, and the loop below reads this list up to
    // ShaderCount. A new shader needs its name added here at the same position.
    const char* const kNames[] = {"Default", "DefaultIcon", "DebugGraphics", "ShadowCaster", "ShadowReceiver",
                                  "Particle"};
    WiiShaderManager* pManager = WiiShaderManager::Instance();
    pManager->Initialize();
    for (unsigned int i = 0; i < WiiShaderManager::ShaderCount; ++i)
    {
        EXPECT_STREQ(kNames[i], pManager->GetShader(i)->GetName());
        // Looking up by index and by name must give the same object, not merely an equal name.
        EXPECT_EQ(pManager->GetShader(i), pManager->GetShader(kNames[i]));
    }
    // The fallback of an unknown name prints a line, so silence shows that each name was matched
    // directly.
    EXPECT_TRUE(StatusLines().empty());
}

// Neither of the two added samplers stops the material from loading, but they end differently. The
// one without a name keeps a null handle, while "moss", which the database did not know, is
// reported and still gets a handle that a texture can be put into later.
TEST_F(MaterialAssetTest, TexturesAreLookedUpByNameAndAnEmptyNameAsserts)
{
    MaterialFile file = TexturedMaterial();
    file.samplers.push_back(Sampler("", GX_TEXMAP1, GX_LINEAR));
    file.samplers.push_back(Sampler("moss", GX_TEXMAP2, GX_LINEAR));
    AssertCapture capture;
    MaterialAsset asset;
    ASSERT_EQ(1, LoadAsset(asset, Write(file), "wall"));
    std::vector<CapturedAssert> reports = capture.GetReports();
    // Fatal because both reports are read by index below. They come in the order of the samplers,
    // and "stone" adds none since its handle exists.
    ASSERT_EQ(2u, reports.size());
    EXPECT_EQ("pAssetHandle", reports[0].condition);
    EXPECT_EQ("material wall Cannot find texture '.texture'.", reports[0].message);
    EXPECT_EQ("Cannot find asset handle moss.texture.", reports[1].message);

    const MaterialAsset::MaterialBlend* pBlend = asset.GetMaterialBlend();
    EXPECT_EQ(nullptr, pBlend->pSamplerStates[1].pTextureHandle);
    AssetHandle* pMoss = pBlend->pSamplerStates[2].pTextureHandle;
    ASSERT_NE(nullptr, pMoss);
    // A later lookup returns the same handle, so a texture loaded afterwards under this name
    // reaches the material without loading the material again.
    EXPECT_EQ(pMoss, m_Database.GetAssetHandle("moss", TextureAsset::Type.Id, 0));
    EXPECT_EQ(0, asset.HasAllDependencies());
}

// The answer is worked out when asked, not stored at load: the same material goes from 0 to 1 as
// soon as the stone handle gets an asset.
TEST_F(MaterialAssetTest, DependenciesHoldOnceEveryTextureIsLoaded)
{
    MaterialAsset asset;
    ASSERT_EQ(1, LoadAsset(asset, Write(TexturedMaterial()), "rock"));
    EXPECT_EQ(0, asset.HasAllDependencies());
    TextureAsset texture;
    // The handle now points at a local of this test. TearDown clears it after the local is gone
    // and before the database goes.
    m_pStone->SetAsset(&texture);
    EXPECT_EQ(1, asset.HasAllDependencies());
}

namespace
{
// Loads a bare material with this one modifier in slot 0. The asset belongs to the caller because
// it carries the tiling state from call to call. A failed load gives null, which the calling test
// can assert on before it asks for a matrix.
MaterialAsset* LoadModifier(MaterialAsset& asset, const MaterialAsset::UVModifier& modifier)
{
    MaterialFile file;
    file.blend.numUVModifiers = 1;
    file.uvModifiers[0] = modifier;
    return LoadAsset(asset, Write(file), "rock") == 1 ? &asset : nullptr;
}

// A modifier that tiles and does nothing else. Clearing the record leaves scrolling and rotation
// at speed 0, and the v tiling too, so u alone changes over time while v stays at the minimum.
MaterialAsset::UVModifier Tiling(uint32_t type, float minimum, float maximum, float speed)
{
    MaterialAsset::UVModifier m;
    memset(&m, 0, sizeof(m));
    m.uTileMin = m.vTileMin = minimum;
    m.uTileMax = m.vTileMax = maximum;
    m.uTileSpeed = speed;
    // Both directions start as growing, from the minimum towards the maximum.
    m.uTileDirection = m.vTileDirection = 1;
    m.tileSpeedType = type;
    m.texPtMatrix = GX_PTTEXMTX2;
    return m;
}
} // namespace

// The scale is the minimum plus the tiling travelled so far, and a step past either end is
// reflected. From 2.0 the next quarter would reach 2.25 and shows 1.75; from 1.0 it would reach
// 0.75 and shows 1.25.
TEST_F(MaterialAssetTest, PingPongTilingTurnsAtBothEnds)
{
    MaterialAsset asset;
    ASSERT_NE(nullptr, LoadModifier(asset, Tiling(MaterialAsset::TileSpeedType_PingPong, 1.0f, 2.0f, 1.0f)));
    // Quarter-second frames: up to 2 after one second, back towards 1, turning again below it. The
    // turn at the bottom restarts the travelled tiling at 0, so the frame after it repeats 1.25.
    const float kExpected[] = {1.25f, 1.5f, 1.75f, 2.0f, 1.75f, 1.5f, 1.25f, 1.0f, 1.25f, 1.25f, 1.5f};
    for (float expected : kExpected)
    {
        Matrix m;
        GXPTTexMtx slot;
        // The last two arguments are the time, which drives scrolling and rotation, and the length
        // of the frame, which drives the tiling. With the time held at 0 the tiling moves alone.
        asset.GetUVModifier(&m, &slot, 0, 0.0f, 0.25f);
        EXPECT_FLOAT_EQ(expected, m.matrix[0][0]);
        // The slot comes straight from the modifier's record and tells the caller where the matrix
        // belongs.
        EXPECT_EQ(GX_PTTEXMTX2, slot);
    }
    // Overshooting the top by 0.1 lands 0.1 below it.
    MaterialAsset overshoot;
    ASSERT_NE(nullptr, LoadModifier(overshoot, Tiling(MaterialAsset::TileSpeedType_PingPong, 1.0f, 2.0f, 1.0f)));
    Matrix m;
    GXPTTexMtx slot;
    overshoot.GetUVModifier(&m, &slot, 0, 0.0f, 1.1f);
    EXPECT_NEAR(1.9f, m.matrix[0][0], 1e-6f);
    // The direction has turned along with the overshoot, so 0.4 is now taken away: 1.9 - 0.4 =
    // 1.5.
    overshoot.GetUVModifier(&m, &slot, 0, 0.0f, 0.4f);
    EXPECT_NEAR(1.5f, m.matrix[0][0], 1e-6f);
}

TEST_F(MaterialAssetTest, LoopTilingRestartsPastTheEndByTheOvershoot)
{
    MaterialAsset asset;
    ASSERT_NE(nullptr, LoadModifier(asset, Tiling(MaterialAsset::TileSpeedType_Loop, 1.0f, 2.0f, 1.0f)));
    Matrix m;
    GXPTTexMtx slot;
    asset.GetUVModifier(&m, &slot, 0, 0.0f, 1.1f);
    EXPECT_NEAR(1.1f, m.matrix[0][0], 1e-6f);
    // The overshoot is shown for this one frame and then dropped. The travelled tiling restarts at
    // 0, so three further quarter frames give 1.75; had the 0.1 been carried over, they would give
    // 1.85.
    EXPECT_EQ(0.0f, asset.GetMaterialBlend()->pUVModifiers[0].uTileInc);
    // Every call is one frame of tiling, however often the material is drawn.
    asset.GetUVModifier(&m, &slot, 0, 0.0f, 0.25f);
    asset.GetUVModifier(&m, &slot, 0, 0.0f, 0.25f);
    asset.GetUVModifier(&m, &slot, 0, 0.0f, 0.25f);
    EXPECT_NEAR(1.75f, m.matrix[0][0], 1e-6f);
}

// The tiling minimums stand on the diagonal and the scroll in the last column. After 2 seconds u
// has moved by 0.5 * 2 = 1 and v by 0.25 * 2 = 0.5, with opposite signs: u is subtracted and v is
// added.
TEST_F(MaterialAssetTest, WithoutRotationTheMatrixIsScaleAndScroll)
{
    MaterialAsset::UVModifier modifier = Tiling(MaterialAsset::TileSpeedType_Loop, 2.0f, 4.0f, 0.0f);
    // Differs from the u minimum, so that swapped rows would be noticed.
    modifier.vTileMin = 3.0f;
    modifier.uSpeed = 0.5f;
    modifier.vSpeed = 0.25f;
    MaterialAsset asset;
    ASSERT_NE(nullptr, LoadModifier(asset, modifier));
    Matrix m;
    GXPTTexMtx slot;
    asset.GetUVModifier(&m, &slot, 0, 2.0f, 0.0f);
    const float kRows[3][4] = {{2.0f, 0.0f, 0.0f, -1.0f}, {0.0f, 3.0f, 0.0f, 0.5f}, {0.0f, 0.0f, 1.0f, 0.0f}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(kRows[r][c], m.matrix[r][c]) << r << "," << c;
}

TEST_F(MaterialAssetTest, AnyRotationSpeedComposesTheRotationEvenAtTimeZero)
{
    MaterialAsset::UVModifier modifier = Tiling(MaterialAsset::TileSpeedType_Loop, 2.0f, 4.0f, 0.0f);
    // A quarter turn per second, in radians.
    modifier.wSpeed = 3.14159265f / 2.0f;
    MaterialAsset asset;
    ASSERT_NE(nullptr, LoadModifier(asset, modifier));
    Matrix m;
    GXPTTexMtx slot;
    // The nonzero speed decides, not the angle. At time 0 the angle is zero, yet the third row
    // already differs from the plain scale and scroll matrix, so callers must not expect the two
    // forms to match at rest.
    asset.GetUVModifier(&m, &slot, 0, 0.0f, 0.0f);
    // At t = 0 the rotation is zero: the texture-space round trip leaves s and t, then the tiling;
    // the third row takes q = 1 from the texture matrix.
    const float kRows[3][4] = {{2.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 2.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(kRows[r][c], m.matrix[r][c], 1e-6f) << r << "," << c;

    // A quarter turn a second, applied twice: after one second (1, 0.5), right of the centre, is
    // mirrored to (0, 0.5), then tiled by 2.
    asset.GetUVModifier(&m, &slot, 0, 1.0f, 0.0f);
    // Applies the first two rows by hand to the point (1, 0.5), leaving out the third column. The
    // half turn around the centre (0.5, 0.5) gives (0, 0.5), and the tiling by 2 makes that (0,
    // 1).
    float s = m.matrix[0][0] * 1.0f + m.matrix[0][1] * 0.5f + m.matrix[0][3];
    float t = m.matrix[1][0] * 1.0f + m.matrix[1][1] * 0.5f + m.matrix[1][3];
    EXPECT_NEAR(0.0f, s, 1e-5f);
    EXPECT_NEAR(1.0f, t, 1e-5f);
}
