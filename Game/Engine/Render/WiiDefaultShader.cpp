#include "Engine/Render/WiiDefaultShader.h"

#include "Engine/Data/AssetHandle.h"
#include "Engine/Core/Core.h"
#include "Engine/Data/Database.h"
#include "Engine/Core/Debug.h"
#include "Engine/Render/GpuSurfaceSkin.h"
#include "Engine/Render/ShaderSurface.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Render/WiiVertexManager.h"
#include "Host/WiiSDK/OS.h"

#include <string.h>

RegistryBool g_ForceSimpleMaterials("Renderer", "ForceSimpleMaterials", false);

namespace
{
uint8_t UnitToByte(float value)
{
    return (uint8_t)(Math::Clamp(value, 0.0f, 1.0f) * 255.0f);
}

// The rotation of a matrix followed by the texture-space mapping: a view-space normal indexes the
// rim texture.
void RimMatrix(const Matrix& view, Matrix* pOut)
{
    Matrix rotation = view;
    rotation.SetTranslation(Vector(0.0f, 0.0f, 0.0f));
    Math::Multiply(pOut, rotation, Math::TextureMatrix);
}
} // namespace

WiiDefaultShader* WiiDefaultShader::Instance()
{
    static WiiDefaultShader s_Shader;
    return &s_Shader;
}

WiiDefaultShader::WiiDefaultShader() : m_ModulatedColor(1.0f, 1.0f, 1.0f, 1.0f), m_UseModulatedColor(0)
{
    m_WorldMatrix.SetIdentity();
}

void WiiDefaultShader::SetMatrices(const Matrix* pWorld)
{
    SetCameraMatrices(pWorld);
    m_WorldMatrix = *pWorld;
}

void WiiDefaultShader::SetParameter(const char* pName, const void* pData, uint32_t size)
{
    if (strcmp(pName, "g_ModColor") != 0 || size < sizeof(Vector))
        return;
    memcpy(&m_ModulatedColor, pData, sizeof(Vector));
    m_UseModulatedColor = 1;
}

int WiiDefaultShader::ValidateMaterial(const ShaderSurface::VertexDesc* pColorDesc1,
                                       const ShaderSurface::VertexDesc* pNormalDesc)
{
    WiiVertexManager* pManager = WiiVertexManager::Instance();
    MaterialAsset* pMaterial = pManager->GetMaterial();
    if (pMaterial == nullptr || pMaterial->GetMaterialBlend() == nullptr)
        return 1;
    const MaterialAsset::MaterialBlend& blend = *pMaterial->GetMaterialBlend();
    const char* pMaterialName = pManager->GetMaterialHandle()->GetName();
    const char* pModelName = pManager->GetModelHandle() != nullptr ? pManager->GetModelHandle()->GetName() : "";

    int success = 1;
    if (blend.numChans == 2 && (pColorDesc1 == nullptr || pColorDesc1->bufferSize == 0))
    {
        success = 0;
        VX_ASSERT(success,
                  "Material %s has specularity but is rendering model %s which was compressed without a second color "
                  "channel.  This material will not be rendered. You can change the compression settings in the "
                  "metadata",
                  pMaterialName, pModelName);
    }
    if (blend.requiredNormal != 0)
    {
        int hasNormals = pNormalDesc != nullptr && pNormalDesc->bufferSize != 0;
        if (hasNormals && pNormalDesc->attr != blend.requiredNormal && pNormalDesc->attr != GX_VA_NBT &&
            pNormalDesc->attr == GX_VA_NRM)
        {
            success = 0;
            VX_ASSERT(success,
                      "Material %s needs normals, binormals, tangents but is rendering model %s which was compressed "
                      "without binormals and tangents.  You can change the compression settings in the metadata.",
                      pMaterialName, pModelName);
        }
        else if (!hasNormals)
        {
            success = 0;
            VX_ASSERT(success,
                      "Material %s needs normals but is rendering model %s which was compressed without normals.  You "
                      "can change the compression settings in the metadata.",
                      pMaterialName, pModelName);
        }
    }
    if (g_ForceSimpleMaterials || !success)
    {
        Database* pDatabase = Core::GetDatabase();
        AssetHandle* pPink = pDatabase != nullptr ? pDatabase->GetAssetHandle("pink", MaterialAsset::Type.Id, 1) : nullptr;
        pManager->SetMaterial(pManager->GetModelHandle(), pPink);
    }
    return success;
}

void WiiDefaultShader::GetRimLight(Vector* pColour, Matrix* pMatrix) const
{
    // The first rim light of the container gives the colour; without lights there is none.
    *pColour = Vector(0.0f, 0.0f, 0.0f, 0.0f);
    Matrix modelView;
    Math::Multiply(&modelView, m_WorldMatrix, WiiVertexManager::Instance()->GetFrameViewMatrix());
    RimMatrix(modelView, pMatrix);
}

void WiiDefaultShader::CalculateRimlightMatrices() const
{
    GpuSurfaceSkin* pSkin = WiiVertexManager::Instance()->GetSkinning();
    for (uint16_t i = 0; i < pSkin->numGpuBones; ++i)
        RimMatrix(pSkin->pGpuPosMatrices[i], &pSkin->pGpuTexMatrices[i]);
    DCStoreRange(pSkin->pGpuTexMatrices, pSkin->numGpuBones * (uint32_t)sizeof(Matrix));
    WiiVertexManager::Instance()->NeedsPPCSync();
}

void WiiDefaultShader::AddTintStage(const MaterialAsset::MaterialBlend& blend) const
{
    WiiVertexManager::Instance()->InvalidateMaterial();
    GXTevStageID stage = m_GxTevStage[blend.numBlends];
    GXSetNumTevStages((uint8_t)(blend.numBlends + 1));
    GXSetTevKColor(GX_KCOLOR3, GXColor{UnitToByte(m_ModulatedColor.vector.x), UnitToByte(m_ModulatedColor.vector.y),
                                       UnitToByte(m_ModulatedColor.vector.z), UnitToByte(m_ModulatedColor.constant)});
    GXSetTevKColorSel(stage, GX_TEV_KCSEL_K3);
    GXSetTevKAlphaSel(stage, GX_TEV_KASEL_K3_A);
    GXSetTevSwapMode(stage, GX_TEV_SWAP0, GX_TEV_SWAP0);
    GXSetTevOrder(stage, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
    GXSetTevColorIn(stage, GX_CC_ZERO, GX_CC_KONST, GX_CC_CPREV, GX_CC_ZERO);
    GXSetTevColorOp(stage, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    // An opaque model fades out by the tint's alpha; a blended one has its alpha scaled by it.
    if (blend.renderStates.alphaBlend == GX_BM_NONE)
    {
        GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
        GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
    }
    else
        GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_KONST, GX_CA_APREV, GX_CA_ZERO);
    GXSetTevAlphaOp(stage, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_FALSE, GX_TEVPREV);
}

void WiiDefaultShader::Draw(ShaderSurface* pSurface, int cullSubSurfaces)
{
    WiiVertexManager* pManager = WiiVertexManager::Instance();
    // Steps after the submission read the material the surface was recorded with, even when "pink"
    // replaces it for the submission.
    MaterialAsset* pMaterial = pManager->GetMaterial();
    const MaterialAsset::MaterialBlend* pBlend = pMaterial != nullptr ? pMaterial->GetMaterialBlend() : nullptr;

    BindArrays(pSurface);
    const ShaderSurface::VertexDesc* pColorDesc1 = nullptr;
    const ShaderSurface::VertexDesc* pNormalDesc = nullptr;
    const void* pData = nullptr;
    pSurface->GetColor1(&pColorDesc1, &pData);
    pSurface->GetNormals(&pNormalDesc, &pData);
    ValidateMaterial(pColorDesc1, pNormalDesc);

    // Lights are loaded here once the scene's light containers exist; channels see the ambient colour.
    SubmitWithChannels(0);
    GXAttr matrixAttr = GX_VA_TEX0MTXIDX;
    if (pBlend != nullptr)
    {
        matrixAttr = (GXAttr)pBlend->rimLightAttr;
        if (pBlend->rimLightColorIndex != GX_MAX_KCOLOR)
        {
            Vector colour;
            Matrix rim;
            GetRimLight(&colour, &rim);
            GXLoadTexMtxImm(rim.matrix, pBlend->rimLightMatrix, GX_MTX3x4);
            if (pManager->GetSkinning() != nullptr)
                CalculateRimlightMatrices();
            GXSetTevKColor((GXTevKColorID)pBlend->rimLightColorIndex,
                           GXColor{(uint8_t)(colour.vector.x * 255.0f), (uint8_t)(colour.vector.y * 255.0f),
                                   (uint8_t)(colour.vector.z * 255.0f), 255});
        }
        if (m_UseModulatedColor == 1 && pBlend->numBlends < NUM_TEV_STAGES)
            AddTintStage(*pBlend);
    }
    pManager->Draw(pSurface, matrixAttr, cullSubSurfaces);
    pManager->Done();
    m_UseModulatedColor = 0;
}
