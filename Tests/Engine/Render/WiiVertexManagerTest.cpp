/*
 * Checks how WiiVertexManager turns vertex formats, descriptors, materials, matrices and skins
 * into GX state, which is read back from the recorded g_GXState. Material and matrices are handed
 * over first; SubmitMaterial or Draw then works from what the manager holds. The manager is one
 * shared instance that caches format slots and descriptors, so the fixture empties it before and
 * after a test. Small structs between the tests build display lists, skins and surfaces in memory
 * whose bytes or numbers show afterwards what was patched, loaded or culled.
 */
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Render/MaterialFileWriter.h"
#include "Tests/Engine/Render/ShaderTestSurface.h"

#include "Engine/Data/AssetHandle.h"
#include "Engine/Render/GpuSurfaceSkin.h"
#include "Engine/IO/MemoryInputStream.h"
#include "Engine/Render/ShaderSubSurface.h"
#include "Engine/Render/ShaderSurface.h"
#include "Engine/Render/TextureAsset.h"
#include "Engine/Render/WiiDefaultIconShader.h"
#include "Engine/Render/WiiVertexManager.h"
#include "Engine/Cameras/WiiCamera.h"
#include "Engine/Math/VXMath.h"
#include "Host/WiiSDK/GX/GXState.h"

#include <gtest/gtest.h>

#include <vector>

using namespace MaterialFiles;

namespace
{
// A position-only list whose attribute count tells the lists apart.
std::vector<GXVtxAttrFmtList> FormatList(int variant)
{
    std::vector<GXVtxAttrFmtList> list;
    // The variant lands in the fourth field, which the recorded state reports as frac. Nothing
    // else differs between two lists, so this value alone decides whether they match.
    list.push_back({GX_VA_POS, GX_POS_XYZ, GX_F32, (uint8_t)variant});
    list.push_back({GX_VA_NULL, GX_POS_XYZ, GX_F32, 0});
    return list;
}

GXVtxFmt Select(const std::vector<GXVtxAttrFmtList>& list)
{
    // The start value is no valid slot, so a call that writes nothing would show. The size is
    // passed in bytes and includes the terminating entry.
    GXVtxFmt format = GX_MAX_VTXFMT;
    WiiVertexManager::Instance()->SetVertexFormat(list.data(), (unsigned int)(list.size() * sizeof(list[0])), &format);
    return format;
}


class WiiVertexManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Recorded state and caches are reset together. A cache that still remembered an old
        // descriptor list would skip commands that the fresh state needs.
        GXStateSetDefaults(&g_GXState);
        m_pManager->InvalidateVertexFormats();
        m_pManager->Done();
    }
    void TearDown() override
    {
        // Done makes the manager let go of its material handle, which may be a local of the test
        // that has just ended.
        m_pManager->Done();
        m_pManager->InvalidateVertexFormats();
    }

    WiiVertexManager* m_pManager = WiiVertexManager::Instance();
};
} // namespace

TEST_F(WiiVertexManagerTest, TheSameFormatListSelectsTheSameSlotAndCountsItsUse)
{
    GXVtxFmt first = Select(FormatList(1));
    GXVtxFmt second = Select(FormatList(2));
    EXPECT_NE(first, second);
    EXPECT_EQ(first, Select(FormatList(1)));
    // The second request for list 1 found its slot again instead of filling a third, so that slot
    // counts two uses.
    EXPECT_EQ(2u, m_pManager->GetVertexFormatSlot(first).usageCount);
    EXPECT_EQ(1u, m_pManager->GetVertexFormatSlot(second).usageCount);
    EXPECT_EQ(1, g_GXState.vtxFmt[first][GX_VA_POS].frac);
    EXPECT_EQ(2, g_GXState.vtxFmt[second][GX_VA_POS].frac);
}

TEST_F(WiiVertexManagerTest, ANinthListReplacesTheLeastUsedSlotLowestFirst)
{
    // Eight different lists fill the eight slots from 0 upwards, with one use each.
    for (int variant = 0; variant < 8; ++variant)
        EXPECT_EQ((GXVtxFmt)variant, Select(FormatList(variant)));
    // Slots 0, 1 and 3 are used twice; 2 is the lowest of the least used.
    Select(FormatList(0));
    Select(FormatList(1));
    Select(FormatList(3));
    EXPECT_EQ(GX_VTXFMT2, Select(FormatList(8)));
    // The count starts again with the new list instead of continuing from the replaced one.
    EXPECT_EQ(1u, m_pManager->GetVertexFormatSlot(2).usageCount);
    EXPECT_EQ(8, g_GXState.vtxFmt[2][GX_VA_POS].frac);
    // Slot 2 now holds the ninth list; the replaced one comes back into the next least used slot.
    EXPECT_EQ(GX_VTXFMT2, Select(FormatList(8)));
    // Slots 0 to 3 now stand at two uses and 4 to 7 at one, so 4 is the lowest of the least used.
    EXPECT_EQ(GX_VTXFMT4, Select(FormatList(2)));
}

TEST_F(WiiVertexManagerTest, AnUnchangedDescriptorListIssuesNoHardwareCommand)
{
    GXVtxDescList list[] = {{GX_VA_POS, GX_INDEX16}, {GX_VA_CLR0, GX_DIRECT}, {GX_VA_NULL, GX_NONE}};
    m_pManager->SetVertexDesc(list, sizeof(list));
    EXPECT_EQ(GX_INDEX16, g_GXState.vtxDesc[GX_VA_POS]);
    // Changed behind the cache: the same list again must not touch the hardware.
    GXClearVtxDesc();
    m_pManager->SetVertexDesc(list, sizeof(list));
    EXPECT_EQ(GX_NONE, g_GXState.vtxDesc[GX_VA_POS]);
    // Until the cache is told.
    m_pManager->InvalidateVertexFormats();
    m_pManager->SetVertexDesc(list, sizeof(list));
    EXPECT_EQ(GX_INDEX16, g_GXState.vtxDesc[GX_VA_POS]);
    EXPECT_EQ(GX_DIRECT, g_GXState.vtxDesc[GX_VA_CLR0]);
}

TEST_F(WiiVertexManagerTest, ListsLongerThanTheCacheAreRefused)
{
    // 28 entries are already too many. Neither long list has a terminator, so the length can come
    // from the byte size alone.
    std::vector<GXVtxAttrFmtList> longList(28, GXVtxAttrFmtList{GX_VA_POS, GX_POS_XYZ, GX_F32, 0});
    AssertCapture capture;
    GXVtxFmt format = GX_MAX_VTXFMT;
    m_pManager->SetVertexFormat(longList.data(), (unsigned int)(longList.size() * sizeof(longList[0])), &format);
    // A refused list still yields slot 0 instead of leaving the caller's variable at its
    // out-of-range start value.
    EXPECT_EQ(GX_VTXFMT0, format);
    std::vector<GXVtxDescList> longDesc(28, GXVtxDescList{GX_VA_POS, GX_DIRECT});
    m_pManager->SetVertexDesc(longDesc.data(), (unsigned int)(longDesc.size() * sizeof(longDesc[0])));
    EXPECT_EQ(GX_NONE, g_GXState.vtxDesc[GX_VA_POS]);
    EXPECT_EQ(2u, capture.GetCount());
}

TEST_F(WiiVertexManagerTest, WithoutAMaterialOnlyTheProjectionAndMatricesAreLoaded)
{
    Matrix world, position, normal;
    world.SetIdentity();
    position.SetIdentity();
    // One odd element per matrix shows which of them reached which memory. The projection elements
    // hold their own index, so [1][2] is 1 * 4 + 2 = 6.
    position.matrix[0][3] = 7.0f;
    normal.SetIdentity();
    normal.matrix[1][1] = 3.0f;
    Matrix4x4 projection;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            projection.matrix[r][c] = (float)(r * 4 + c);
    // Set by hand before the submit: with no material to apply, these values have to come through
    // unchanged.
    GXSetNumTevStages(5);
    GXSetBlendMode(GX_BM_SUBTRACT, GX_BL_ONE, GX_BL_ONE, GX_LO_CLEAR);

    m_pManager->SetMatrices(world, position, normal, projection, GX_ORTHOGRAPHIC);
    m_pManager->SubmitMaterial(WiiDefaultIconShader::Instance());

    EXPECT_EQ(7.0f, g_GXState.posMem[GX_PNMTX0][3]);
    EXPECT_EQ(3.0f, g_GXState.nrmMem[GX_PNMTX0 + 1][1]);
    EXPECT_EQ(6.0f, g_GXState.proj[1][2]);
    EXPECT_EQ(GX_ORTHOGRAPHIC, g_GXState.projType);
    EXPECT_EQ(5, g_GXState.numTevStages);
    EXPECT_EQ(GX_BM_SUBTRACT, g_GXState.blendMode);
}

TEST_F(WiiVertexManagerTest, AMaterialBecomesGXState)
{
    // One palettised and one compressed texture, both asking for trilinear filtering.
    TextureFile palettised;
    palettised.format = TextureAsset::FORMAT_PALETTE8;
    palettised.data.assign(512 + 64, 0);
    TextureFile compressed;
    compressed.data.assign(32, 0);
    TextureAsset paletteTexture, compressedTexture;
    ASSERT_EQ(1, LoadAsset(paletteTexture, Write(palettised), "asset"));
    ASSERT_EQ(1, LoadAsset(compressedTexture, Write(compressed), "asset"));
    paletteTexture.Bind();
    compressedTexture.Bind();
    AssetHandle paletteHandle, compressedHandle, materialHandle;
    paletteHandle.SetType(TextureAsset::Type.Id);
    paletteHandle.SetAsset(&paletteTexture);
    compressedHandle.SetType(TextureAsset::Type.Id);
    compressedHandle.SetAsset(&compressedTexture);

    MaterialFile file;
    file.AddPassColorStage();
    file.AddPassColorStage();
    file.blends[1].colorOp = GX_TEV_SUB;
    file.blends[1].rasterSwap = GX_TEV_SWAP2;
    file.blend.kColor[3] = GXColor{10, 20, 30, 40};
    file.blend.normalScale = 2.0f;
    file.blend.numChans = 2;
    file.blend.numTexGens = 1;
    file.blend.texCoordGen[0] = {GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX1, GX_TEXMTX1, GX_PTTEXMTX4};
    file.blend.numUVModifiers = 1;
    file.uvModifiers[0].uTileMin = 3.0f;
    file.uvModifiers[0].uTileMax = 4.0f;
    file.uvModifiers[0].texPtMatrix = GX_PTTEXMTX4;
    file.blend.renderStates.alphaTest = GX_GREATER;
    file.blend.renderStates.alphaRef = 99;
    file.blend.renderStates.cullMode = GX_CULL_BACK;
    // Maps 3 and 6 will share the palettised texture, with the compressed one on map 5 between
    // them, so the palette slot has to advance for palettised samplers alone.
    file.samplers.push_back(Sampler("", GX_TEXMAP3, GX_LIN_MIP_LIN));
    file.samplers.push_back(Sampler("", GX_TEXMAP5, GX_LIN_MIP_LIN));
    file.samplers.push_back(Sampler("", GX_TEXMAP6, GX_NEAR_MIP_LIN));
    file.parameters.push_back(Parameter("g_IconDepth", 12.5f, 0, 0, 0));
    MaterialAsset material;
    {
        AssertCapture capture;   // the empty texture names
        ASSERT_EQ(1, LoadAsset(material, Write(file), "asset"));
    }
    // The samplers name no texture, so their handles are filled in after loading. GetMaterialBlend
    // gives read-only access, hence the const_cast.
    MaterialAsset::MaterialBlend* pBlend = const_cast<MaterialAsset::MaterialBlend*>(material.GetMaterialBlend());
    pBlend->pSamplerStates[0].pTextureHandle = &paletteHandle;
    pBlend->pSamplerStates[1].pTextureHandle = &compressedHandle;
    pBlend->pSamplerStates[2].pTextureHandle = &paletteHandle;
    materialHandle.SetType(MaterialAsset::Type.Id);
    materialHandle.SetAsset(&material);

    Matrix identity;
    identity.SetIdentity();
    Matrix4x4 projection = {};
    // Both setters come before the submit, which combines them: the normal scale belongs to the
    // material, the matrix it scales comes from SetMatrices.
    m_pManager->SetMaterial(nullptr, &materialHandle);
    m_pManager->SetMatrices(identity, identity, identity, projection, GX_PERSPECTIVE);
    m_pManager->SubmitMaterial(WiiDefaultIconShader::Instance());

    EXPECT_EQ(2, g_GXState.numTevStages);
    EXPECT_EQ(2, g_GXState.numChans);
    EXPECT_EQ(1, g_GXState.numTexGens);
    EXPECT_EQ(30, g_GXState.kColors[3].b);
    EXPECT_EQ(GX_TEV_SUB, g_GXState.tev[1].color.op);
    EXPECT_EQ(GX_TEV_SWAP2, g_GXState.tev[1].rasSwap);
    EXPECT_EQ(GX_CC_RASC, g_GXState.tev[1].color.in[3]);
    EXPECT_EQ(GX_TG_TEX1, g_GXState.texGens[0].src);
    EXPECT_EQ(GX_PTTEXMTX4, g_GXState.texGens[0].postMtx);
    EXPECT_EQ(0, g_GXState.texGens[0].normalize);
    EXPECT_EQ(GX_GREATER, g_GXState.alphaComp0);
    EXPECT_EQ(99, g_GXState.alphaRef0);
    // An alpha test can reject a pixel after texturing. If depth were handled before that,
    // rejected pixels would still write their depth.
    EXPECT_EQ(0, g_GXState.zBeforeTex);
    EXPECT_EQ(GX_CULL_BACK, g_GXState.cullMode);
    // Swap table 2 feeds green into the red channel; the second stage picks this table through its
    // rasterSwap.
    EXPECT_EQ(GX_CH_GREEN, g_GXState.swapTable[2][0]);
    EXPECT_EQ(0, g_GXState.alphaUpdate);
    // The normal matrix carries the normal scale; the UV modifier's tiling sits in its slot.
    EXPECT_EQ(2.0f, g_GXState.nrmMem[0][0]);
    EXPECT_EQ(3.0f, g_GXState.postMem[GX_PTTEXMTX4 - GX_PTTEXMTX0][0]);
    // Palettised textures cannot blend between levels; each takes the next palette memory.
    EXPECT_EQ(GX_LIN_MIP_NEAR, g_GXState.texMaps[3].minFilter);
    EXPECT_EQ(GX_LIN_MIP_LIN, g_GXState.texMaps[5].minFilter);
    EXPECT_EQ(GX_NEAR_MIP_NEAR, g_GXState.texMaps[6].minFilter);
    // Map 3 takes TLUT0, map 5 needs none and map 6 takes TLUT1. Palettes are therefore assigned
    // per sampler, even when two samplers share one texture.
    EXPECT_EQ((uint32_t)GX_TLUT0, g_GXState.texMaps[3].tlut);
    EXPECT_EQ((uint32_t)GX_TLUT1, g_GXState.texMaps[6].tlut);
    EXPECT_EQ(paletteTexture.GetPalette(), g_GXState.tluts[GX_TLUT1].pData);
    // The material's parameters reach the shader.
    EXPECT_EQ(12.5f, WiiDefaultIconShader::Instance()->GetIconDepth());
    // The shader is shared, so 12.5 would stay behind for later tests. Four zero bytes are the
    // float 0.
    WiiDefaultIconShader::Instance()->SetParameter("g_IconDepth", "\0\0\0\0", 4);

    // This has to precede the unloads: until then the manager holds a handle to the material,
    // whose samplers refer to the textures.
    m_pManager->Done();
    EXPECT_EQ(nullptr, m_pManager->GetMaterialHandle());
    material.Unload();
    paletteTexture.Unload();
    compressedTexture.Unload();
}

namespace
{
// Three groups of a display list, each a one-vertex point command of 32 bytes.
struct PatchFixture
{
    // sub points into list and groups of the same object, so a fixture must not be copied or moved
    // once built.
    PatchFixture()
    {
        memset(list, 0, sizeof(list));
        for (int i = 0; i < 3; ++i)
        {
            // The low three bits of a command byte name the vertex format slot, so 0x98 belongs to
            // slot 0.
            list[32 * i] = 0x98;
            groups[i].m_DisplayListSize = 32;
        }
        sub.m_pDisplayList = list;
        sub.m_DisplayListSize = sizeof(list);
        sub.m_pGroups = groups;
        sub.m_NumGroups = 3;
    }

    // GX expects display lists to start on a 32-byte boundary and to have a size that is a
    // multiple of 32.
    alignas(32) uint8_t list[96];
    ShaderSubSurface::Group groups[3];
    ShaderSubSurface sub;
};
} // namespace

TEST_F(WiiVertexManagerTest, DisplayListsArePatchedForTheirFormatSlotOnce)
{
    PatchFixture f;
    f.sub.SetDisplayListFormat(GX_VTXFMT3);
    // Slot 3 in the low bits turns 0x98 into 0x9B. Group sizes of 32 put the other two commands at
    // offsets 32 and 64.
    EXPECT_EQ(0x9B, f.list[0]);
    EXPECT_EQ(0x9B, f.list[32]);
    EXPECT_EQ(0x9B, f.list[64]);
    EXPECT_EQ(GX_VTXFMT3, f.sub.GetGXVertexFormat());
    // The first byte decides: with it already right, nothing else is touched.
    f.list[32] = 0x98;
    f.sub.SetDisplayListFormat(GX_VTXFMT3);
    EXPECT_EQ(0x98, f.list[32]);
}

TEST_F(WiiVertexManagerTest, GroupSizesThatLeaveTheListStopThePatch)
{
    // The list has 96 bytes. A second size of 1000 would put the third group at 1032, and a first
    // size of 96 puts the second group right on the guard bytes. The last size wraps around: 64 +
    // 0xFFFFFFF0 is 48 in 32 bits, which would look as if it were inside the list.
    const uint32_t kSizes[][3] = {{32, 1000, 32}, {0, 32, 32}, {96, 32, 32}, {32, 32, 0xFFFFFFF0u}};
    for (const auto& sizes : kSizes)
    {
        // The sub-surface is told of 96 bytes; the 32 behind them are a guard. All hold 0x98, so a
        // patch that ran past the end would find a plausible command there and change it.
        alignas(32) uint8_t guarded[96 + 32];
        memset(guarded, 0x98, sizeof(guarded));
        PatchFixture f;
        f.sub.m_pDisplayList = guarded;
        for (int i = 0; i < 3; ++i)
            f.groups[i].m_DisplayListSize = sizes[i];
        f.sub.SetDisplayListFormat(GX_VTXFMT5);
        // The first command is patched in all four cases, even where its group claims no bytes:
        // slot 5 makes 0x98 into 0x9D.
        EXPECT_EQ(0x9D, guarded[0]);
        EXPECT_EQ(0x98, guarded[96]) << "byte past the list changed";
    }
}

namespace
{
// Sub-surfaces without display lists: the draw loads their skinning matrices and calls nothing.
struct SkinnedSurface : ShaderTestSurface
{
    explicit SkinnedSurface(uint32_t count) : ShaderTestSurface(count, GX_INDEX16, 0) {}
};

// Twelve bones whose matrices carry their number in the translation.
struct Skin
{
    // Bone i puts i into the position matrix, 100 + i into the texture matrix and 200 + i into the
    // normal matrix, so a value read back names both the bone and the kind of matrix. skin points
    // at arrays in this same object, which therefore has to stay in place while it is used.
    Skin()
    {
        for (int i = 0; i < 12; ++i)
        {
            position[i].SetIdentity();
            position[i].matrix[0][3] = (float)i;
            texture[i].SetIdentity();
            texture[i].matrix[1][3] = (float)(100 + i);
            memset(normal[i], 0, sizeof(normal[i]));
            normal[i][2][2] = (float)(200 + i);
        }
        skin.pGpuPosMatrices = position;
        skin.pGpuTexMatrices = texture;
        skin.pGpuNrmMatrices = normal;
        skin.numGpuBones = 12;
    }

    Matrix         position[12];
    Matrix         texture[12];
    float          normal[12][3][3];
    GpuSurfaceSkin skin;
};
} // namespace

TEST_F(WiiVertexManagerTest, SkinnedSubSurfacesLoadTheirMatricesIntoEveryThirdSlot)
{
    Skin bones;
    // Bones are dealt out in order: the first sub-surface takes 0 and 1, the second 2, 3 and 4.
    const uint8_t kCounts[] = {2, 3};
    bones.skin.pGpuSubSurfaces = kCounts;
    SkinnedSurface surface(2);
    m_pManager->SetSkinning(&bones.skin);
    // Bone 5 leaves 105 in the translation of texture matrix 9, so the 0 checked below can come
    // from the draw's reset alone.
    GXLoadTexMtxImm(bones.texture[5].matrix, GX_TEXMTX9, GX_MTX3x4);
    m_pManager->Draw(&surface, GX_VA_TEX2MTXIDX, 0);

    // The second sub-surface's three bones (2, 3, 4) are the last loaded: position and normal
    // matrices 0, 3 and 6, texture matrices 30, 33 and 36 (rows of three).
    EXPECT_EQ(2.0f, g_GXState.posMem[0][3]);
    EXPECT_EQ(3.0f, g_GXState.posMem[3][3]);
    EXPECT_EQ(4.0f, g_GXState.posMem[6][3]);
    EXPECT_EQ(102.0f, g_GXState.posMem[GX_TEXMTX0 + 1][3]);
    EXPECT_EQ(104.0f, g_GXState.posMem[GX_TEXMTX2 + 1][3]);
    // Row 2 of the normal matrix in slot 6, with the 200 + 4 of bone 4.
    EXPECT_EQ(204.0f, g_GXState.nrmMem[6 + 2][2]);
    // Texture matrix 9 is the identity again, and the matrix index attribute is off.
    EXPECT_EQ(0.0f, g_GXState.posMem[GX_TEXMTX9 + 1][3]);
    EXPECT_EQ(1.0f, g_GXState.posMem[GX_TEXMTX9 + 1][1]);
    EXPECT_EQ(GX_NONE, g_GXState.vtxDesc[GX_VA_TEX2MTXIDX]);
}

TEST_F(WiiVertexManagerTest, SkinsThatAskForMoreMatricesThanTheHardwareHoldsStopTheDraw)
{
    // A matrix takes three rows and texture matrices begin at row 30, so ten position matrices
    // fit. Each case breaks a single limit: 11 and 1 stay within the 12 bones, while 10 and 3 both
    // fit the slots but add up to 13.
    const struct
    {
        uint8_t     counts[2];
        uint16_t    bones;
        const char* pName;
    } kCases[] = {{{11, 1}, 12, "eleven matrices"}, {{10, 3}, 12, "more than the skin's bones"}};
    for (const auto& c : kCases)
    {
        GXStateSetDefaults(&g_GXState);
        Skin bones;
        bones.skin.pGpuSubSurfaces = c.counts;
        bones.skin.numGpuBones = c.bones;
        SkinnedSurface surface(2);
        AssertCapture capture;
        m_pManager->SetSkinning(&bones.skin);
        m_pManager->Draw(&surface, GX_VA_TEX0MTXIDX, 0);
        EXPECT_EQ(1u, capture.GetCount()) << c.pName;
        // Nothing of the refused sub-surface reached matrix memory past the position matrices.
        EXPECT_NE(10.0f, g_GXState.posMem[30][3]) << c.pName;
        // The index attribute has to be off again even when the draw gives up early, or later
        // draws would inherit it.
        EXPECT_EQ(GX_NONE, g_GXState.vtxDesc[GX_VA_TEX0MTXIDX]) << c.pName;
    }
}

namespace
{
// Sub-surfaces of one point command each, first byte naming format slot 7 until a draw patches it.
struct CullSurface : ShaderTestSurface
{
    // The sub-surfaces keep pointers into m_Lists and m_Groups, so both vectors get their full
    // size at once and must not grow afterwards.
    explicit CullSurface(const std::vector<std::pair<Vector, Vector>>& boxes)
        : ShaderTestSurface((uint32_t)boxes.size(), GX_DIRECT, 0), m_Lists(boxes.size() * 32, 0), m_Groups(boxes.size())
    {
        for (size_t i = 0; i < boxes.size(); ++i)
        {
            m_Lists[32 * i] = 0x9F;
            m_Groups[i].m_DisplayListSize = 32;
            m_Subs[i].m_pDisplayList = &m_Lists[32 * i];
            m_Subs[i].m_DisplayListSize = 32;
            m_Subs[i].m_pGroups = &m_Groups[i];
            m_Subs[i].m_NumGroups = 1;
            m_Subs[i].m_Center = boxes[i].first;
            m_Subs[i].m_Extents = boxes[i].second;
        }
    }
    // A draw patches the command byte to the slot of its own format, so low bits other than 7 mean
    // drawn. This holds as long as that slot is not 7 itself; the fixture empties the slots and
    // they fill from 0.
    int Drawn(size_t i) const { return (m_Lists[32 * i] & 7) != 7; }

    std::vector<uint8_t>                 m_Lists;
    std::vector<ShaderSubSurface::Group> m_Groups;
};
} // namespace

// Sub-surfaces are culled against the frame camera through the model's whole world matrix, scale
// included: a camera at the origin looking down +z, far clip 1000, a model scaled 10 times at z 100.
TEST_F(WiiVertexManagerTest, ScaledModelsCullTheirSubSurfacesWhereTheyAre)
{
    // World z is 100 + 10 * center z: 50 gives 600 and 95 gives 1050. Without the scale, 95 would
    // land at 195, inside the far clip, and the third case would be drawn by mistake.
    const struct
    {
        Vector      center;
        Vector      extents;
        int         drawn;
        const char* pName;
    } kCases[] = {
        {Vector(0, 0, 0), Vector(1, 1, 1), 1, "in front, at z 100"},
        {Vector(0, 0, 50), Vector(1, 1, 1), 1, "at z 600, inside the far clip"},
        {Vector(0, 0, 95), Vector(1, 1, 1), 0, "at z 1050, beyond the far clip"},
        {Vector(-20, 0, 0), Vector(1, 1, 1), 0, "200 to the left at z 100, outside the side"},
    };
    std::vector<std::pair<Vector, Vector>> boxes;
    for (const auto& c : kCases)
        boxes.push_back({c.center, c.extents});
    CullSurface surface(boxes);

    WiiCamera camera;
    // Aspect ratio and far clip are set before the projection is fetched, because the culling
    // volume is given to the manager through that matrix.
    camera.SetAspectRatio(1.0f);
    camera.SetFarClipPlane(1000.0f);
    Matrix4x4 projection;
    camera.GetWiiGPUProjectionMatrix(&projection);
    m_pManager->SetFrameCamera(camera.GetWorldMatrix(), projection, GX_PERSPECTIVE);
    Matrix world;
    Math::Scale(&world, Vector(10.0f, 10.0f, 10.0f));
    world.SetTranslation(Vector(0.0f, 0.0f, 100.0f));
    Matrix identity;
    identity.SetIdentity();
    // Position and normal matrices stay at identity, so the scale and offset can reach the culling
    // through the world matrix alone.
    m_pManager->SetMatrices(world, identity, identity, projection, GX_PERSPECTIVE);
    m_pManager->Draw(&surface, GX_VA_TEX2MTXIDX, 1);
    for (size_t i = 0; i < boxes.size(); ++i)
        EXPECT_EQ(kCases[i].drawn, surface.Drawn(i)) << kCases[i].pName;
}
