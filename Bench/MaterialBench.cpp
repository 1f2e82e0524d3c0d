// Applying a typical material: its blend record turned into GX state through the vertex manager,
// which skips unchanged vertex formats and descriptors, beside the same GX calls made directly with
// nothing cached, in one run.
#include "Bench/ThroughputRatio.h"
#include "Tests/Engine/Render/MaterialFileWriter.h"

#include "Engine/Data/AssetHandle.h"
#include "Engine/Render/MaterialAsset.h"
#include "Engine/IO/MemoryInputStream.h"
#include "Engine/Render/TextureAsset.h"
#include "Engine/Core/Thread.h"
#include "Engine/Render/WiiShaderManager.h"
#include "Engine/Render/WiiVertexManager.h"
#include "Host/HostOptions.h"
#include "Host/WiiSDK/GXHost.h"

#include <benchmark/benchmark.h>
#include <stdio.h>

using namespace MaterialFiles;

namespace
{
// Measures what it costs to apply one material through the vertex manager against issuing the GX
// calls by hand. LoadTypicalMaterial fills the four statics below, and both cases then read them:
// one hands the material's handle to the manager, the other walks the same loaded blend record
// itself. Loading therefore has to succeed before a case runs, and main leaves early if it does
// not. Neither loop draws anything, so only state setting is timed. main then divides the two
// median rates into one time ratio and unloads the assets.
TextureAsset  s_Texture;
MaterialAsset s_Material;
AssetHandle   s_TextureHandle;
AssetHandle   s_MaterialHandle;

// The GX_VA_NULL entry ends the list. GXSetVtxDescv gets no length and reads until it finds that
// entry, so it must stay last.
const GXVtxDescList kDesc[] = {{GX_VA_POS, GX_INDEX16}, {GX_VA_NRM, GX_INDEX16}, {GX_VA_TEX0, GX_INDEX16},
                               {GX_VA_NULL, GX_NONE}};
// Ended by GX_VA_NULL in the same way. Its attributes match those of kDesc, since each attribute
// described there needs a format here.
const GXVtxAttrFmtList kFormat[] = {{GX_VA_POS, GX_POS_XYZ, GX_F32, 0}, {GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0},
                                    {GX_VA_TEX0, GX_TEX_ST, GX_F32, 0}, {GX_VA_NULL, GX_POS_XYZ, GX_F32, 0}};


// A compressed texture modulated by the lit colour in a second stage, one scrolling UV modifier, a
// parameter for the shader.
int LoadTypicalMaterial()
{
    // Returns 1 once both assets are loaded and linked, 0 as soon as either fails to load.
    TextureFile texture;
    texture.width = 64;
    texture.height = 64;
    // CMPR takes 4 bits a texel, so 64 by 64 without mipmaps comes to 2048 bytes, all with the
    // same filler value.
    texture.data.assign(GXGetTexBufferSize(64, 64, GX_TF_CMPR, GX_FALSE, 0), 0x33);
    if (!LoadAsset(s_Texture, Write(texture), "stone"))
        return 0;
    s_Texture.Bind();
    s_TextureHandle.SetType(TextureAsset::Type.Id);
    s_TextureHandle.SetAsset(&s_Texture);

    MaterialFile file;
    file.shader = "DefaultIcon";
    file.samplers.push_back(Sampler("", GX_TEXMAP0, GX_LIN_MIP_LIN));
    file.AddPassColorStage();
    file.AddPassColorStage();
    file.blends[0].texCoord = GX_TEXCOORD0;
    file.blends[0].texMap = GX_TEXMAP0;
    // The colour inputs are a, b, c, d of the TEV sum d + (1 - c) * a + c * b. Stage 0 brings the
    // texture colour in through d.
    file.blends[0].color[3] = GX_CC_TEXC;
    // Stage 1 multiplies: with b the lit colour, c the previous stage's result and d zero, the c *
    // b term gives, for example, 0.5 * 0.8 = 0.4. Input a stays as AddPassColorStage left it.
    file.blends[1].color[1] = GX_CC_RASC;
    file.blends[1].color[2] = GX_CC_CPREV;
    file.blends[1].color[3] = GX_CC_ZERO;
    file.blend.numTexGens = 1;
    file.blend.numChans = 1;
    // The generated coordinate passes through post-transform matrix GX_PTTEXMTX0. The UV modifier
    // below must name the same matrix, or its scroll would land where this coordinate does not
    // read it.
    file.blend.texCoordGen[0] = {GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, GX_PTTEXMTX0};
    file.blend.numUVModifiers = 1;
    file.uvModifiers[0].uSpeed = 0.5f;
    file.uvModifiers[0].texPtMatrix = GX_PTTEXMTX0;
    file.parameters.push_back(Parameter("g_IconDepth", 1.0f, 0.0f, 0.0f, 0.0f));
    if (!LoadAsset(s_Material, Write(file), "typical"))
        return 0;
    // The sampler of the loaded record is pointed at the texture's handle by hand, and the cast is
    // needed because the getter returns a const record. The handle is a static because the record
    // keeps its address after this function returns.
    const_cast<MaterialAsset::MaterialBlend*>(s_Material.GetMaterialBlend())->pSamplerStates[0].pTextureHandle =
        &s_TextureHandle;
    s_MaterialHandle.SetType(MaterialAsset::Type.Id);
    s_MaterialHandle.SetAsset(&s_Material);
    return 1;
}

// Times one full application per iteration, from vertex format to Done. The manager, the shader
// and the matrices are fetched or built before the loop, so their cost stays out of the result.
void BM_VertexManager(benchmark::State& state)
{
    WiiVertexManager* pManager = WiiVertexManager::Instance();
    WiiBaseShader* pShader = WiiShaderManager::Instance()->GetShader("DefaultIcon");
    Matrix identity;
    identity.SetIdentity();
    Matrix4x4 projection = {};
    for (auto _ : state)
    {
        GXVtxFmt format;
        // Sizes are given in bytes, not entries, and count the closing GX_VA_NULL entry too.
        pManager->SetVertexFormat(kFormat, sizeof(kFormat), &format);
        pManager->SetVertexDesc(kDesc, sizeof(kDesc));
        pManager->SetMaterial(nullptr, &s_MaterialHandle);
        pManager->SetMatrices(identity, identity, identity, projection, GX_PERSPECTIVE);
        pManager->SubmitMaterial(pShader);
        pManager->Done();
    }
    state.SetItemsProcessed(state.iterations());
}

// Every call the material makes, with the values it holds, and the formats and descriptors sent
// again each time.
void BM_DirectGX(benchmark::State& state)
{
    const MaterialAsset::MaterialBlend& blend = *s_Material.GetMaterialBlend();
    Mtx identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    Mtx44 projection = {};
    // Stands in for a clock: it grows by a sixtieth of a second per iteration, so the scroll
    // matrix is worked out from a moving time.
    float t = 0.0f;
    for (auto _ : state)
    {
        GXSetVtxAttrFmtv(GX_VTXFMT0, kFormat);
        // Clearing first turns off attributes enabled earlier; GXSetVtxDescv sets only the ones it
        // lists.
        GXClearVtxDesc();
        GXSetVtxDescv(kDesc);
        GXSetColorUpdate(GX_TRUE);
        for (int k = 0; k < 4; ++k)
            GXSetTevKColor((GXTevKColorID)k, blend.kColor[k]);
        GXSetNumTexGens(blend.numTexGens);
        GXSetNumTevStages(blend.numBlends);
        GXSetNumChans(blend.numChans);
        const MaterialAsset::RenderStates& rs = blend.renderStates;
        // The logic operation has an effect only in GX's logic blend mode, so GX_LO_CLEAR is just
        // a filler for the others.
        GXSetBlendMode((GXBlendMode)rs.alphaBlend, (GXBlendFactor)rs.sourceBlend, (GXBlendFactor)rs.destinationBlend,
                       GX_LO_CLEAR);
        // The second comparison always passes and is joined by AND, so the material's own alpha
        // test alone decides.
        GXSetAlphaCompare((GXCompare)rs.alphaTest, rs.alphaRef, GX_AOP_AND, GX_ALWAYS, 0);
        GXSetZCompLoc(GX_TRUE);
        GXSetCullMode((GXCullMode)rs.cullMode);
        GXSetZMode(rs.zEnable, (GXCompare)rs.zFunction, rs.zWriteEnable);
        GXSetAlphaUpdate(GX_FALSE);
        GXSetClipMode(GX_CLIP_ENABLE);
        GXSetTevSwapModeTable(GX_TEV_SWAP0, GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_ALPHA);
        // Tables 1 to 3 each spread one channel over all four outputs, so a stage can pick red,
        // green or blue alone as a grey value. Table 0 leaves the channels in place.
        GXSetTevSwapModeTable(GX_TEV_SWAP1, GX_CH_RED, GX_CH_RED, GX_CH_RED, GX_CH_RED);
        GXSetTevSwapModeTable(GX_TEV_SWAP2, GX_CH_GREEN, GX_CH_GREEN, GX_CH_GREEN, GX_CH_GREEN);
        GXSetTevSwapModeTable(GX_TEV_SWAP3, GX_CH_BLUE, GX_CH_BLUE, GX_CH_BLUE, GX_CH_BLUE);
        Mtx scroll = {{1, 0, 0, -0.5f * t}, {0, 1, 0, 0.25f * t}, {0, 0, 1, 0}};
        GXLoadTexMtxImm(scroll, GX_PTTEXMTX0, GX_MTX3x4);
        const MaterialAsset::TexCoordGen& gen = blend.texCoordGen[0];
        GXSetTexCoordGen2((GXTexCoordID)gen.texCoord, (GXTexGenType)gen.texGenType, (GXTexGenSrc)gen.sourceTexCoord,
                          gen.texMatrix, GX_FALSE, gen.texPtMatrix);
        const MaterialAsset::SamplerStates& sampler = blend.pSamplerStates[0];
        GXTexObj* pObj = s_Texture.GetTexture();
        GXInitTexObjWrapMode(pObj, (GXTexWrapMode)sampler.addressU, (GXTexWrapMode)sampler.addressV);
        // Only the LOD bias comes from the sampler here. The other arguments hand back the
        // object's own values, because the call sets them all at once.
        GXInitTexObjLOD(pObj, (GXTexFilter)pObj->minFilter, (GXTexFilter)pObj->magFilter, pObj->minLod, pObj->maxLod,
                        sampler.mipMapLodBias, GX_FALSE, pObj->edgeLod, (GXAnisotropy)pObj->maxAniso);
        // The sampler's filters go in after the LOD call, which has just written the object's old
        // ones. GXLoadTexObj comes last, as it sends the object as it stands at that moment.
        GXInitTexObjFilter(pObj, (GXTexFilter)sampler.minFilter, (GXTexFilter)sampler.magFilter);
        GXLoadTexObj(pObj, (GXTexMapID)sampler.texMap);
        for (uint32_t i = 0; i < blend.numBlends; ++i)
        {
            const MaterialAsset::Blend& b = blend.pBlends[i];
            // The stage comes from the record, not from the loop index.
            GXTevStageID stage = (GXTevStageID)b.tevStage;
            GXSetTevKColorSel(stage, (GXTevKColorSel)b.kColor);
            GXSetTevKAlphaSel(stage, (GXTevKAlphaSel)b.kAlpha);
            GXSetTevSwapMode(stage, (GXTevSwapSel)b.rasterSwap, (GXTevSwapSel)b.textureSwap);
            GXSetTevOrder(stage, (GXTexCoordID)b.texCoord, b.texMap, (GXChannelID)b.channel);
            GXSetTevColorIn(stage, (GXTevColorArg)b.color[0], (GXTevColorArg)b.color[1], (GXTevColorArg)b.color[2],
                            (GXTevColorArg)b.color[3]);
            GXSetTevColorOp(stage, (GXTevOp)b.colorOp, (GXTevBias)b.colorTevBias, (GXTevScale)b.colorTevScale,
                            b.colorClamp, (GXTevRegID)b.outputReg);
            GXSetTevAlphaIn(stage, (GXTevAlphaArg)b.alpha[0], (GXTevAlphaArg)b.alpha[1], (GXTevAlphaArg)b.alpha[2],
                            (GXTevAlphaArg)b.alpha[3]);
            GXSetTevAlphaOp(stage, (GXTevOp)b.alphaOp, (GXTevBias)b.alphaTevBias, (GXTevScale)b.alphaTevScale,
                            b.alphaClamp, (GXTevRegID)b.alphaOutputReg);
        }
        GXSetProjection(projection, GX_PERSPECTIVE);
        GXLoadPosMtxImm(identity, GX_PNMTX0);
        // The normal matrix goes into the same slot as the position matrix, so one matrix index
        // selects both.
        GXLoadNrmMtxImm(identity, GX_PNMTX0);
        t += 1.0f / 60.0f;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

// The repetition count becomes part of the reported name, and main looks up "/repeats:5_median".
// Changing the 5 here means changing those strings too.
BENCHMARK(BM_VertexManager)->Repetitions(5)->ReportAggregatesOnly(false);
BENCHMARK(BM_DirectGX)->Repetitions(5)->ReportAggregatesOnly(false);
} // namespace

int main(int argc, char** argv)
{
    Thread::SetMainThreadId(Thread::GetCurrentThreadId());
    HostGetOptions()->headless = 1;
    // Static because GX goes on using the FIFO memory after GXInit returns.
    static uint8_t s_Fifo[256];
    GXInit(s_Fifo, sizeof(s_Fifo));
    if (!LoadTypicalMaterial())
    {
        fprintf(stderr, "MaterialBench: the typical material did not load\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A case left out by a command-line filter has no entry and reads as 0, which leads to the "no
    // result" line.
    double engine = reporter.itemsPerSecond["BM_VertexManager/repeats:5_median"];
    double peer = reporter.itemsPerSecond["BM_DirectGX/repeats:5_median"];
    // Rates are the inverse of times, so the peer's rate goes on top: 500,000 a second for the
    // engine against 1,000,000 direct prints 2.000.
    if (engine > 0 && peer > 0)
        printf("time ratio vertex manager / direct GX = %.3f (materials applied a second: %.0f / %.0f)\n",
               peer / engine, engine, peer);
    else
        printf("no result for BM_VertexManager or BM_DirectGX\n");
    // The material goes first, since its sampler still points at the handle of the texture.
    s_Material.Unload();
    s_Texture.Unload();
    return 0;
}
