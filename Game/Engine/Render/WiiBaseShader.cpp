/*
 * Gives the fixed-function shaders their shared steps for turning a recorded material and a
 * surface into GX state. SetMaterial and SetSkinning only record their arguments in the
 * WiiVertexManager singleton; nothing is drawn until a Draw method submits the material and the
 * geometry. DrawUnlit shows the full order: bind arrays, submit the material, override the colour
 * channels, draw, then call Done. The remaining helpers set up matrices, small vertex formats and
 * textures for shaders that need them.
 */
#include "Engine/Render/WiiBaseShader.h"

#include "Engine/Data/AssetHandle.h"
#include "Engine/Render/ShaderSurface.h"
#include "Engine/Render/TextureAsset.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Render/WiiVertexManager.h"

#include <string.h>

const GXTexMapID WiiBaseShader::m_GxTexMap[NUM_TEX_MAPS] = {GX_TEXMAP0, GX_TEXMAP1, GX_TEXMAP2, GX_TEXMAP3,
                                                            GX_TEXMAP4, GX_TEXMAP5, GX_TEXMAP6, GX_TEXMAP7};
const GXTexCoordID WiiBaseShader::m_GxTexCoord[NUM_TEX_COORDS] = {GX_TEXCOORD0, GX_TEXCOORD1, GX_TEXCOORD2,
                                                                  GX_TEXCOORD3, GX_TEXCOORD4, GX_TEXCOORD5,
                                                                  GX_TEXCOORD6, GX_TEXCOORD7};
const GXTevStageID WiiBaseShader::m_GxTevStage[NUM_TEV_STAGES] = {
    GX_TEVSTAGE0, GX_TEVSTAGE1, GX_TEVSTAGE2,  GX_TEVSTAGE3,  GX_TEVSTAGE4,  GX_TEVSTAGE5,  GX_TEVSTAGE6,  GX_TEVSTAGE7,
    GX_TEVSTAGE8, GX_TEVSTAGE9, GX_TEVSTAGE10, GX_TEVSTAGE11, GX_TEVSTAGE12, GX_TEVSTAGE13, GX_TEVSTAGE14, GX_TEVSTAGE15};
// GX numbers texture matrices by their row in matrix memory, three rows apiece, so adding i to
// GX_TEXMTX0 would not give matrix i; the table does.
const GXTexMtx WiiBaseShader::m_GxTexMtx[NUM_TEX_MTX] = {GX_TEXMTX0, GX_TEXMTX1, GX_TEXMTX2, GX_TEXMTX3, GX_TEXMTX4,
                                                         GX_TEXMTX5, GX_TEXMTX6, GX_TEXMTX7, GX_TEXMTX8, GX_TEXMTX9};
const GXAttr WiiBaseShader::m_GxTexMtxAttr[NUM_TEX_MTX_ATTR] = {GX_VA_TEX0MTXIDX, GX_VA_TEX1MTXIDX, GX_VA_TEX2MTXIDX,
                                                                GX_VA_TEX3MTXIDX, GX_VA_TEX4MTXIDX, GX_VA_TEX5MTXIDX,
                                                                GX_VA_TEX6MTXIDX, GX_VA_TEX7MTXIDX};

void WiiBaseShader::SetMaterial(AssetHandle* pModel, AssetHandle* pMaterial)
{
    WiiVertexManager::Instance()->SetMaterial(pModel, pMaterial);
}

void WiiBaseShader::SetSkinning(GpuSurfaceSkin* pSkin)
{
    WiiVertexManager::Instance()->SetSkinning(pSkin);
}

// Runs the same test on six attribute getters through member pointers, so supporting another array
// means adding one entry to the table.
void WiiBaseShader::BindArrays(ShaderSurface* pSurface)
{
    typedef void (ShaderSurface::*ArrayGetter)(const ShaderSurface::VertexDesc**, const void**) const;
    static const ArrayGetter kGetters[] = {&ShaderSurface::GetPositions, &ShaderSurface::GetNormals,
                                           &ShaderSurface::GetColor0,    &ShaderSurface::GetColor1,
                                           &ShaderSurface::GetUV0s,      &ShaderSurface::GetUV1s};
    for (ArrayGetter getter : kGetters)
    {
        const ShaderSurface::VertexDesc* pDesc = nullptr;
        const void* pData = nullptr;
        (pSurface->*getter)(&pDesc, &pData);
        // An attribute the surface lacks is skipped, which leaves the array address GX already had
        // for it; the vertex descriptor must therefore not index an attribute that is missing
        // here.
        if (pDesc != nullptr && pData != nullptr && pDesc->bufferSize != 0)
            GXSetArray((GXAttr)pDesc->attr, pData, pDesc->stride);
    }
}

void WiiBaseShader::SetCameraMatrices(const Matrix* pWorld)
{
    WiiVertexManager* pManager = WiiVertexManager::Instance();
    Matrix modelView;
    // Multiply applies its second argument first and its third after it: vertices go from model to
    // world space, then to view space. The frame's view and projection must already be set in the
    // manager.
    Math::Multiply(&modelView, *pWorld, pManager->GetFrameViewMatrix());
    pManager->SetMatrices(*pWorld, modelView, modelView, pManager->GetFrameProjection(),
                          pManager->GetFrameProjectionType());
}

GXVtxFmt WiiBaseShader::SetTwoAttributes(const ShaderSurface::VertexDesc& first, GXAttrType firstType,
                                         GXCompCnt firstCount, const ShaderSurface::VertexDesc& second,
                                         GXAttrType secondType, GXCompCnt secondCount)
{
    // Both lists end with a GX_VA_NULL entry, which is how GX finds their end, so each array has
    // one slot more than its attributes.
    GXVtxDescList desc[3] = {{(GXAttr)first.attr, firstType}, {(GXAttr)second.attr, secondType}, {GX_VA_NULL, GX_NONE}};
    GXVtxAttrFmtList format[3];
    memset(format, 0, sizeof(format));
    format[0] = {(GXAttr)first.attr, firstCount, (GXCompType)first.vertexType, first.fractionBits};
    format[1] = {(GXAttr)second.attr, secondCount, (GXCompType)second.vertexType, second.fractionBits};
    format[2] = {GX_VA_NULL, GX_POS_XYZ, GX_F32, 0};
    // The manager may pick another format slot, so callers must pass the returned value to GXBegin
    // rather than assume GX_VTXFMT0.
    GXVtxFmt vtxFormat = GX_VTXFMT0;
    WiiVertexManager* pManager = WiiVertexManager::Instance();
    pManager->SetVertexFormat(format, sizeof(format), &vtxFormat);
    pManager->SetVertexDesc(desc, sizeof(desc));
    return vtxFormat;
}

// Channel control is written after SubmitMaterial so that these settings are the ones in force for
// the draw. The light mask is 0, so an enabled channel gets no light beyond its ambient term,
// while channelsOff passes the material colour source straight through.
const MaterialAsset::MaterialBlend* WiiBaseShader::SubmitWithChannels(int channelsOff)
{
    WiiVertexManager* pManager = WiiVertexManager::Instance();
    pManager->SubmitMaterial(this);
    MaterialAsset* pMaterial = pManager->GetMaterial();
    const MaterialAsset::MaterialBlend* pBlend = pMaterial != nullptr ? pMaterial->GetMaterialBlend() : nullptr;
    if (pBlend == nullptr)
        return nullptr;
    const MaterialAsset::ChannelDesc* const order[4] = {&pBlend->channel[0], &pBlend->alphaChannel[0],
                                                        &pBlend->channel[1], &pBlend->alphaChannel[1]};
    for (const MaterialAsset::ChannelDesc* pChannel : order)
        GXSetChanCtrl((GXChannelID)pChannel->channel, channelsOff ? (uint8_t)GX_FALSE : pChannel->enable,
                      (GXColorSrc)pChannel->inputReg[0], (GXColorSrc)pChannel->inputReg[1], 0, GX_DF_CLAMP,
                      GX_AF_NONE);
    return pBlend;
}

void WiiBaseShader::DrawUnlit(ShaderSurface* pSurface, int cullSubSurfaces)
{
    BindArrays(pSurface);
    const MaterialAsset::MaterialBlend* pBlend = SubmitWithChannels(0);
    WiiVertexManager* pManager = WiiVertexManager::Instance();
    // Without a material record there is no rim attribute to pass on, so the first texture matrix
    // index stands in.
    pManager->Draw(pSurface, pBlend != nullptr ? (GXAttr)pBlend->rimLightAttr : GX_VA_TEX0MTXIDX, cullSubSurfaces);
    pManager->Done();
}

int WiiBaseShader::LoadTexture(AssetHandle* pHandle, GXTexMapID map, uint32_t tlut, int clampNearest)
{
    // The type is compared before the cast below, since a handle can refer to an asset of another
    // class.
    if (pHandle == nullptr || pHandle->GetType() != TextureAsset::Type.Id || pHandle->GetAssetPointer() == nullptr)
        return 0;
    TextureAsset* pTexture = static_cast<TextureAsset*>(pHandle->GetAssetPointer());
    GXTexObj*     pObj = pTexture->GetTexture();
    // These modes are written into the asset's own texture object and stay there after the call;
    // without clampNearest the object keeps whatever modes it was last given.
    if (clampNearest)
    {
        GXInitTexObjWrapMode(pObj, GX_CLAMP, GX_CLAMP);
        GXInitTexObjFilter(pObj, GX_NEAR, GX_NEAR);
    }
    if (pTexture->GetPalette() != nullptr)
    {
        // The palette is loaded and its TLUT name stored in the object before GXLoadTexObj, which
        // sends the object's current contents to the hardware.
        GXLoadTlut(pTexture->GetTlut(), tlut);
        GXInitTexObjTlut(pObj, tlut);
    }
    GXLoadTexObj(pObj, map);
    return 1;
}
