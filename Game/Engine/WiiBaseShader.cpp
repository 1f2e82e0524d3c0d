/*
 * Holds what the console shaders share: tables from plain indices to GX names, and the steps of an
 * unlit draw. Materials, skinning and matrices are handed to the WiiVertexManager singleton, which
 * keeps them until the draw. DrawUnlit binds the vertex arrays, submits the material, sets the
 * colour channels from the material's blend and lets the manager draw. SetMaterial and
 * SetCameraMatrices therefore belong before the draw.
 */
#include "Engine/WiiBaseShader.h"

#include "Engine/ShaderSurface.h"
#include "Engine/VXMath.h"
#include "Engine/WiiVertexManager.h"

const GXTexMapID WiiBaseShader::m_GxTexMap[NUM_TEX_MAPS] = {GX_TEXMAP0, GX_TEXMAP1, GX_TEXMAP2, GX_TEXMAP3,
                                                            GX_TEXMAP4, GX_TEXMAP5, GX_TEXMAP6, GX_TEXMAP7};
const GXTexCoordID WiiBaseShader::m_GxTexCoord[NUM_TEX_COORDS] = {GX_TEXCOORD0, GX_TEXCOORD1, GX_TEXCOORD2,
                                                                  GX_TEXCOORD3, GX_TEXCOORD4, GX_TEXCOORD5,
                                                                  GX_TEXCOORD6, GX_TEXCOORD7};
const GXTevStageID WiiBaseShader::m_GxTevStage[NUM_TEV_STAGES] = {
    GX_TEVSTAGE0, GX_TEVSTAGE1, GX_TEVSTAGE2,  GX_TEVSTAGE3,  GX_TEVSTAGE4,  GX_TEVSTAGE5,  GX_TEVSTAGE6,  GX_TEVSTAGE7,
    GX_TEVSTAGE8, GX_TEVSTAGE9, GX_TEVSTAGE10, GX_TEVSTAGE11, GX_TEVSTAGE12, GX_TEVSTAGE13, GX_TEVSTAGE14, GX_TEVSTAGE15};
// GX does not number its texture matrices consecutively, so an index has to go through this table.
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

void WiiBaseShader::BindArrays(ShaderSurface* pSurface)
{
    typedef void (ShaderSurface::*ArrayGetter)(const ShaderSurface::VertexDesc**, const void**) const;
    static const ArrayGetter kGetters[] = {&ShaderSurface::GetPositions, &ShaderSurface::GetNormals,
                                           &ShaderSurface::GetColor0,    &ShaderSurface::GetColor1,
                                           &ShaderSurface::GetUV0s,      &ShaderSurface::GetUV1s};
    for (ArrayGetter getter : kGetters)
    {
        // Cleared for each getter, so that an array the surface lacks is skipped and not bound
        // with the previous one's data.
        const ShaderSurface::VertexDesc* pDesc = nullptr;
        const void* pData = nullptr;
        (pSurface->*getter)(&pDesc, &pData);
        if (pDesc != nullptr && pData != nullptr && pDesc->bufferSize != 0)
            GXSetArray((GXAttr)pDesc->attr, pData, pDesc->stride);
    }
}

void WiiBaseShader::SetCameraMatrices(const Matrix* pWorld)
{
    WiiVertexManager* pManager = WiiVertexManager::Instance();
    Matrix modelView;
    // World and view are combined once, and the result serves as both the second and the third
    // matrix.
    Math::Multiply(&modelView, *pWorld, pManager->GetFrameViewMatrix());
    pManager->SetMatrices(*pWorld, modelView, modelView, pManager->GetFrameProjection(),
                          pManager->GetFrameProjectionType());
}

void WiiBaseShader::SetChannels(const MaterialAsset::MaterialBlend& blend, int forceOff, uint32_t diffuseMask,
                                GXAttnFn diffuseAttn, uint32_t specularMask, GXAttnFn specularAttn)
{
    // Colour and alpha of channel 0 come first, then those of channel 1, so i < 2 picks the
    // diffuse mask and i = 2 or 3 the specular one.
    const MaterialAsset::ChannelDesc* const order[4] = {&blend.channel[0], &blend.alphaChannel[0], &blend.channel[1],
                                                        &blend.alphaChannel[1]};
    for (int i = 0; i < 4; ++i)
    {
        const MaterialAsset::ChannelDesc& c = *order[i];
        int diffuse = i < 2;
        // forceOff turns lighting off for the channel but still sets its colour sources.
        GXSetChanCtrl((GXChannelID)c.channel, forceOff ? (uint8_t)GX_FALSE : c.enable, (GXColorSrc)c.inputReg[0],
                      (GXColorSrc)c.inputReg[1], diffuse ? diffuseMask : specularMask, GX_DF_CLAMP,
                      diffuse ? diffuseAttn : specularAttn);
    }
}

void WiiBaseShader::DrawUnlit(ShaderSurface* pSurface, int cullSubSurfaces)
{
    WiiVertexManager* pManager = WiiVertexManager::Instance();
    BindArrays(pSurface);
    pManager->SubmitMaterial(this);
    MaterialAsset* pMaterial = pManager->GetMaterial();
    // Used when the material has no blend to name another attribute.
    GXAttr matrixAttr = GX_VA_TEX0MTXIDX;
    if (pMaterial != nullptr && pMaterial->GetMaterialBlend() != nullptr)
    {
        // Empty light masks and GX_AF_NONE keep scene lights out of the result.
        SetChannels(*pMaterial->GetMaterialBlend(), 0, 0, GX_AF_NONE, 0, GX_AF_NONE);
        matrixAttr = (GXAttr)pMaterial->GetMaterialBlend()->rimLightAttr;
    }
    pManager->Draw(pSurface, matrixAttr, cullSubSurfaces);
    // Ends the draw that the calls above set up, with or without a material.
    pManager->Done();
}
