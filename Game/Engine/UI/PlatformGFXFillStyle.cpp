// The renderer's fill styles as TEV chains, with the mask test and the premultiply stage appended.
#include "Engine/Render/TextureAsset.h"
#include "Engine/UI/PlatformGFXRenderer.h"

namespace
{
// What the fill has used so far. Stages appended later take the next free stage, coordinate and
// map from these counts, so each branch of Apply must keep them exact.
struct GFXStageCounters
{
    int stages = 0, coords = 0, maps = 0;
};

GXTevStageID GFXStage(int s) { return (GXTevStageID)(GX_TEVSTAGE0 + s); }

// Programs one stage to give input × multiplier + offset, clamped to 0..255. The offset goes to
// register 0, signed so that it can darken, and the multiplier to register 1 as 8 bits. A
// multiplier of 0.5 becomes 127, so with an offset of 20 an input of 200 gives about 120. Both
// registers are shared by the whole chain, so a chain has room for one such stage.
void GFXApplyCxform(int stage, const Cxform& cx, GXTevColorArg colorIn, GXTevAlphaArg alphaIn)
{
    GXColorS10 add = {(int16_t)cx.M_[Cxform::R][1], (int16_t)cx.M_[Cxform::G][1], (int16_t)cx.M_[Cxform::B][1],
                      (int16_t)cx.M_[Cxform::A][1]};
    GXSetTevColorS10(GX_TEVREG0, add);
    GXColor mult = {(uint8_t)(int)(255.0f * cx.M_[Cxform::R][0]), (uint8_t)(int)(255.0f * cx.M_[Cxform::G][0]),
                    (uint8_t)(int)(255.0f * cx.M_[Cxform::B][0]), (uint8_t)(int)(255.0f * cx.M_[Cxform::A][0])};
    GXSetTevColor(GX_TEVREG1, mult);
    GXSetTevColorIn(GFXStage(stage), GX_CC_ZERO, colorIn, GX_CC_C1, GX_CC_C0);
    GXSetTevAlphaIn(GFXStage(stage), GX_CA_ZERO, alphaIn, GX_CA_A1, GX_CA_A0);
    GXSetTevColorOp(GFXStage(stage), GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXSetTevAlphaOp(GFXStage(stage), GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
}

// Plain addition with no bias or scaling, written to the previous-stage register that the next
// stage reads. Without clamp the result may leave 0..255.
void GFXOps(int stage, bool clamp)
{
    GXSetTevColorOp(GFXStage(stage), GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, clamp ? GX_TRUE : GX_FALSE, GX_TEVPREV);
    GXSetTevAlphaOp(GFXStage(stage), GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, clamp ? GX_TRUE : GX_FALSE, GX_TEVPREV);
}

PlatformGFXTexture* GFXTextureOf(const GRenderer::FillTexture& fill)
{
    return static_cast<PlatformGFXTexture*>(fill.pTexture);
}

// An alpha-only texture has no colour of its own, so it counts as white and the other inputs
// supply the tint.
GXTevColorArg GFXTexc(const PlatformGFXTexture* pTexture)
{
    return pTexture != nullptr && pTexture->IsAlpha ? GX_CC_ONE : GX_CC_TEXC;
}

// The vertex factor multiplies the alpha (colour 1's alpha).
void GFXFactorStage(int stage)
{
    // Needs two colour channels enabled, because the factor arrives in the second.
    GXSetTevOrder(GFXStage(stage), GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR1A1);
    GXSetTevColorIn(GFXStage(stage), GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_CPREV);
    GXSetTevAlphaIn(GFXStage(stage), GX_CA_ZERO, GX_CA_APREV, GX_CA_RASA, GX_CA_ZERO);
    GFXOps(stage, true);
}
} // namespace

// Loads the fill's texture into the given map; without a texture or texture object the map keeps
// what it had.
void PlatformGFXRenderer::BindTexture(const FillTexture& fill, int map, bool clampAlways)
{
    PlatformGFXTexture* pTexture = GFXTextureOf(fill);
    if (pTexture == nullptr)
        return;
    pTexture->SetWrapMode(clampAlways || fill.WrapMode == Wrap_Clamp ? GX_CLAMP : GX_REPEAT);
    TextureAsset* pAsset = pTexture->GetTextureAsset();
    GXTexObj*     pObj = pTexture->GetTexObj();
    if (pObj == nullptr)
        return;
    if (pAsset != nullptr && pAsset->GetPalette() != nullptr)
    {
        // The palette slot follows the map number, so two palette textures in maps 0 and 1 do not
        // overwrite each other. The object must name its slot before it is loaded.
        GXLoadTlut(pAsset->GetTlut(), (uint32_t)(GX_TLUT0 + map));
        GXInitTexObjTlut(pObj, (uint32_t)(GX_TLUT0 + map));
    }
    GXLoadTexObj(pObj, (GXTexMapID)(GX_TEXMAP0 + map));
}

// With this mode Apply adds no fill stages of its own.
void PlatformGFXRenderer::GFxFillStyle::Disable()
{
    Mode = FM_None;
    Fill.pTexture = nullptr;
}

void PlatformGFXRenderer::GFxFillStyle::SetColor(GColor color)
{
    Mode = FM_Color;
    Color = color;
}

void PlatformGFXRenderer::GFxFillStyle::SetBitmap(const FillTexture* pFill, const Cxform& cx)
{
    Mode = FM_Bitmap;
    if (pFill != nullptr)
        Fill = *pFill;
    else
        Fill = FillTexture();
    Color = GColor(0xFFFFFFFFu);
    BitmapColorTransform = cx;
}

// White leaves the glyph unchanged in Apply's first stage, so the tint comes from the colour
// transform alone.
void PlatformGFXRenderer::GFxFillStyle::SetBitmapText(GTexture* pTexture, const Cxform& cx)
{
    Mode = FM_BitmapText;
    Color = GColor(0xFFFFFFFFu);
    Fill.pTexture = pTexture;
    Fill.TextureMatrix.SetIdentity();
    Fill.WrapMode = Wrap_Clamp;
    Fill.SampleMode = Sample_Linear;
    BitmapColorTransform = cx;
}

// The third texture is ignored. If just the second is given, it serves as both Fill and Fill2.
void PlatformGFXRenderer::GFxFillStyle::SetGouraudFill(GouraudFillType type, const FillTexture* pT0, const FillTexture* pT1,
                                                       const FillTexture*, const Cxform& cx)
{
    if (pT0 != nullptr || pT1 != nullptr)
    {
        SetBitmap(pT0 != nullptr ? pT0 : pT1, cx);
        if (pT1 != nullptr)
            Fill2 = *pT1;
    }
    else
    {
        BitmapColorTransform = cx;
        // A null texture is how Apply recognises a fill made of vertex colours alone.
        Fill.pTexture = nullptr;
    }
    // Set last, because SetBitmap has just stored FM_Bitmap.
    Mode = FM_Gouraud;
    GouraudType = type;
}

// Programs the whole chain and returns its stage count. The fill comes first, then the mask test,
// then the premultiply stage, each reading the previous result. The matrix is used only by the
// mask test, to place the shape over the mask texture.
int PlatformGFXRenderer::GFxFillStyle::Apply(PlatformGFXRenderer* pRenderer, const GMatrix2D& matrix) const
{
    GFXStageCounters n;
    // A solid fill after another, with no mask stage and no blend stage after it, differs only in its colour.
    bool plainColor = Mode == FM_Color && !pRenderer->IsDrawingMasks() &&
                      (pRenderer->GetStencilCounter() <= 0 || pRenderer->IsMaskInDepth()) &&
                      pRenderer->GetBlendMode() != Blend_Multiply && pRenderer->GetBlendMode() != Blend_Subtract;
    // The stages already pass the channel colour through, so changing that colour is enough.
    if (plainColor && pRenderer->AreColorStagesSet())
    {
        pRenderer->ApplyColor(Color);
        return 1;
    }
    // Recorded before any return below, so that another kind of fill makes the next solid one
    // program its stages again.
    pRenderer->SetColorStagesSet(plainColor ? 1 : 0);
    if (pRenderer->IsDrawingMasks())
    {
        GXSetNumChans(1);
        GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GX_TEV_SWAP0);
        // Mask shapes write a constant alpha of 4 and no colour. The mask test multiplies the
        // stencil counter by the same 4, so the two must change together.
        GXColorS10 step = {0, 0, 0, 4};
        GXSetTevColorS10(GX_TEVREG0, step);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
        GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO);
        GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_A0);
        GFXOps(0, false);
        GXSetNumTevStages(1);
        GXSetNumTexGens(0);
        return 1;
    }
    switch (Mode)
    {
    case FM_Color:
        GXSetNumChans(1);
        // Textured gouraud fills leave stage 1 on swap table 1; this puts it back for any stage
        // that follows.
        GXSetTevSwapMode(GX_TEVSTAGE1, GX_TEV_SWAP0, GX_TEV_SWAP0);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
        GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC);
        GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA);
        GFXOps(0, false);
        pRenderer->ApplyColor(Color);
        n.stages = 1;
        break;
    case FM_Bitmap:
        GXSetNumChans(1);
        GXSetTevSwapMode(GX_TEVSTAGE1, GX_TEV_SWAP0, GX_TEV_SWAP0);
        // Without a texture nothing is counted, and the appended stages begin at stage 0.
        if (Fill.pTexture != nullptr)
        {
            GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
            GFXApplyCxform(0, BitmapColorTransform, GFXTexc(GFXTextureOf(Fill)), GX_CA_TEXA);
            pRenderer->BindTexture(Fill, 0, false);
            pRenderer->SetTexgenState(GFXTextureOf(Fill), Fill.TextureMatrix, 0, 0);
            n.stages = n.coords = n.maps = 1;
        }
        break;
    case FM_BitmapText:
        pRenderer->ApplyColor(Color);
        GXSetNumChans(1);
        GXSetTevSwapMode(GX_TEVSTAGE1, GX_TEV_SWAP0, GX_TEV_SWAP0);
        if (Fill.pTexture != nullptr)
        {
            GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
            // Texture times channel colour, for both colour and alpha; the next stage applies the
            // transform to the product.
            GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO);
            GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO);
            GFXOps(0, true);
            GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
            GFXApplyCxform(1, BitmapColorTransform, GX_CC_CPREV, GX_CA_APREV);
            // Clamped whatever the fill says, so that a glyph's edge does not pick up texels from
            // the opposite side of the texture.
            pRenderer->BindTexture(Fill, 0, true);
            // Glyph coordinates are used as they come, which matches the identity matrix
            // SetBitmapText stores.
            GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
            n.stages = 2;
            n.coords = n.maps = 1;
        }
        break;
    case FM_Gouraud:
        // Lighting is off and both channels take their colour from the vertices, unlike the fills
        // that set one colour through ApplyColor.
        GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_VTX, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
        GXSetChanCtrl(GX_COLOR1A1, GX_FALSE, GX_SRC_VTX, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
        pRenderer->NoteChannelsFromVertices();
        if (Fill.pTexture == nullptr)
        {
            GXSetTevSwapMode(GX_TEVSTAGE1, GX_TEV_SWAP0, GX_TEV_SWAP0);
            GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
            GFXApplyCxform(0, BitmapColorTransform, GX_CC_RASC, GX_CA_RASA);
            n.stages = 1;
            // This vertex format gets a single channel and no factor stage; the others use the
            // alpha of a second vertex colour as a factor.
            if (pRenderer->GetVertexFormat() == Vertex_XY16iC32)
                GXSetNumChans(1);
            else
            {
                GXSetNumChans(2);
                GFXFactorStage(1);
                n.stages = 2;
            }
        }
        else if (GouraudType == GFill_1Texture || GouraudType == GFill_1TextureColor)
        {
            GXSetNumChans(2);
            pRenderer->BindTexture(Fill, 0, false);
            pRenderer->SetTexgenState(GFXTextureOf(Fill), Fill.TextureMatrix, 0, 0);
            GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
            GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC);
            GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA);
            GFXOps(0, true);
            GXSetTevSwapMode(GX_TEVSTAGE1, GX_TEV_SWAP1, GX_TEV_SWAP0);
            GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR1A1);
            // Mixes by colour 1, read through swap table 1: weight 0 keeps the vertex colour and
            // 255 gives the texture.
            GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_CPREV, GFXTexc(GFXTextureOf(Fill)), GX_CC_RASC, GX_CC_ZERO);
            GXSetTevAlphaIn(GX_TEVSTAGE1, GX_CA_APREV, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO);
            GFXOps(1, true);
            GXSetTevOrder(GX_TEVSTAGE2, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
            GFXApplyCxform(2, BitmapColorTransform, GX_CC_CPREV, GX_CA_APREV);
            GFXFactorStage(3);
            n.stages = 4;
            n.coords = n.maps = 1;
        }
        else
        {
            // Two textures take three stages: the first texture, the mix with the second, then the
            // colour transform. There is no factor stage here.
            GXSetNumChans(2);
            GXSetTevSwapMode(GX_TEVSTAGE1, GX_TEV_SWAP1, GX_TEV_SWAP0);
            pRenderer->BindTexture(Fill, 0, false);
            pRenderer->SetTexgenState(GFXTextureOf(Fill), Fill.TextureMatrix, 0, 0);
            pRenderer->BindTexture(Fill2, 1, false);
            pRenderer->SetTexgenState(GFXTextureOf(Fill2), Fill2.TextureMatrix, 1, 1);
            GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
            GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GFXTexc(GFXTextureOf(Fill)));
            GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
            GFXOps(0, true);
            GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD1, GX_TEXMAP1, GX_COLOR1A1);
            // The weight runs the other way from the single-texture mix: 255 gives the first
            // texture and 0 the second. A weight of 64 is about a quarter of the first and three
            // quarters of the second.
            GXSetTevColorIn(GX_TEVSTAGE1, GFXTexc(GFXTextureOf(Fill2)), GX_CC_CPREV, GX_CC_RASC, GX_CC_ZERO);
            GXSetTevAlphaIn(GX_TEVSTAGE1, GX_CA_TEXA, GX_CA_APREV, GX_CA_RASA, GX_CA_ZERO);
            GFXOps(1, true);
            GXSetTevOrder(GX_TEVSTAGE2, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
            GFXApplyCxform(2, BitmapColorTransform, GX_CC_CPREV, GX_CA_APREV);
            n.stages = 3;
            n.coords = n.maps = 2;
        }
        break;
    default:
        break;
    }

    // Keeps only pixels where the mask texture's alpha matches the current mask depth. It is
    // skipped when the mask lives in the depth buffer.
    if (pRenderer->GetStencilCounter() > 0 && !pRenderer->IsMaskInDepth())
    {
        GMatrix2D m = pRenderer->GetViewportMatrix2() * matrix;
        // Widens the 2×3 matrix to the 2×4 form GX takes: z contributes nothing and the
        // translation moves to the last column.
        float mtx[2][4] = {{m.M_[0][0], m.M_[0][1], 0.0f, m.M_[0][2]}, {m.M_[1][0], m.M_[1][1], 0.0f, m.M_[1][2]}};
        GXLoadTexMtxImm(mtx, GX_TEXMTX7, GX_MTX2x4);
        // The coordinate is generated from the vertex position, so any fill can be masked whatever
        // texture coordinates its vertices carry.
        GXSetTexCoordGen((GXTexCoordID)n.coords, GX_TG_MTX2x4, GX_TG_POS, GX_TEXMTX7);
        GXLoadTexObj(pRenderer->GetAlphaTexture(), (GXTexMapID)(GX_TEXMAP0 + n.maps));
        GXSetTevOrder(GFXStage(n.stages), (GXTexCoordID)n.coords, (uint32_t)(GX_TEXMAP0 + n.maps), GX_COLOR0A0);
        GXSetTevColorIn(GFXStage(n.stages), GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_CPREV);
        GXSetTevColorOp(GFXStage(n.stages), GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_FALSE, GX_TEVPREV);
        // At depth 2 the reference is 8. The value has to fit in 8 bits, which holds up to depth
        // 63 (252). Register 2 is used because the colour transform occupies 0 and 1.
        GXColor ref = {0, 0, 0, (uint8_t)(4 * pRenderer->GetStencilCounter())};
        GXSetTevColor(GX_TEVREG2, ref);
        // Passes the earlier alpha where the texel equals the reference and gives 0 elsewhere: at
        // depth 2 a texel of 8 stays, while one of 4 becomes 0 and fails the alpha compare below.
        GXSetTevAlphaIn(GFXStage(n.stages), GX_CA_TEXA, GX_CA_A2, GX_CA_APREV, GX_CA_ZERO);
        GXSetTevAlphaOp(GFXStage(n.stages), GX_TEV_COMP_A8_EQ, GX_TB_ZERO, GX_CS_SCALE_1, GX_FALSE, GX_TEVPREV);
        GXSetAlphaCompare(GX_GREATER, 0, GX_AOP_AND, GX_ALWAYS, 0);
        pRenderer->NoteAlphaTest();
        // Depth is compared after texturing, so pixels the alpha test rejects do not write depth.
        GXSetZCompLoc(GX_FALSE);
        ++n.stages;
        ++n.coords;
        ++n.maps;
    }
    // Multiplies the colour by its alpha for these two blend modes. It must follow the mask test,
    // so that pixels with alpha 0 also lose their colour.
    if (pRenderer->GetBlendMode() == Blend_Multiply || pRenderer->GetBlendMode() == Blend_Subtract)
    {
        GXSetTevOrder(GFXStage(n.stages), GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
        GXSetTevColorIn(GFXStage(n.stages), GX_CC_ZERO, GX_CC_CPREV, GX_CC_APREV, GX_CC_ZERO);
        GXSetTevAlphaIn(GFXStage(n.stages), GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
        GFXOps(n.stages, false);
        ++n.stages;
    }
    // GX needs at least one stage, even when the fill programmed none; the return value still
    // reports 0 then. The longest chain is a single-texture gouraud fill with mask and
    // premultiply: 4 + 1 + 1 = 6 stages and 2 coordinates.
    GXSetNumTevStages((uint8_t)(n.stages > 0 ? n.stages : 1));
    GXSetNumTexGens((uint8_t)n.coords);
    return n.stages;
}
