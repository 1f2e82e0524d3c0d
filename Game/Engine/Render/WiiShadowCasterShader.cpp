/*
 * Draws a shadow-casting model as a flat intensity multiplied by a radial falloff texture.
 * SetMatrices derives the matrix that projects positions onto that texture and tracks the smallest
 * caster depth; SetIntensity and SetParameter supply the constants. Draw submits the shader's
 * material, then overwrites the TEV setup with two stages, or three for a faded model. For a
 * skinned model it also builds one texture matrix per GPU bone from the projection, so SetMatrices
 * has to come before Draw.
 */
#include "Engine/Render/WiiShadowCasterShader.h"

#include "Engine/Cameras/WiiCamera.h"
#include "Engine/Core/Core.h"
#include "Engine/Math/Matrix4x4.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Math/Vector.h"
#include "Engine/Render/GpuSurfaceSkin.h"
#include "Engine/Render/Renderer.h"
#include "Engine/Render/WiiVertexManager.h"
#include "Host/WiiSDK/OS.h"

#include <string.h>

WiiShadowCasterShader* WiiShadowCasterShader::Instance()
{
    static WiiShadowCasterShader s_Shader;
    return &s_Shader;
}

WiiShadowCasterShader::WiiShadowCasterShader()
    : m_Intensity{0, 0, 0, 0}, m_MinimumDepthFromCaster(3.4028235e38f), m_ModulatedAlpha(255), m_LastStageCount(0)
{
    m_LightWVPMatrix.SetIdentity();
    m_LightProjectionMatrix.SetIdentity();
}

void WiiShadowCasterShader::SetIntensity(float intensity)
{
    // Expects 0 to 1; the fraction is cut off, so 0.5 becomes 127.
    uint8_t value = (uint8_t)(int)(255.0f * intensity);
    m_Intensity = GXColor{value, value, value, value};
}

// Takes the tint's constant as alpha and ignores its colour. Other names, and data shorter than a
// Vector, leave the alpha as it was.
void WiiShadowCasterShader::SetParameter(const char* pName, const void* pData, uint32_t size)
{
    if (strcmp(pName, "g_ModColor") != 0 || size < sizeof(Vector))
        return;
    Vector colour;
    memcpy(&colour, pData, sizeof(Vector));
    m_ModulatedAlpha = (uint8_t)(int)(255.0f * colour.constant);
}

void WiiShadowCasterShader::SetMatrices(const Matrix* pWorld)
{
    WiiVertexManager* pManager = WiiVertexManager::Instance();
    Renderer*         pRenderer = Core::GetRenderer();
    WiiCamera*        pCamera = pRenderer != nullptr ? static_cast<WiiCamera*>(pRenderer->GetFrameCamera()) : nullptr;
    Matrix            modelView;
    if (pCamera != nullptr)
    {
        Matrix view;
        pCamera->GetViewMatrix(&view);
        Math::Multiply(&modelView, *pWorld, view);
        Matrix4x4 projection;
        pCamera->GetProjectionMatrix(&projection);
        if (pCamera->GetProjectionType() == 0)
            Math::ComputePerspectiveLightProjectionMatrix(&m_LightProjectionMatrix, projection);
        else
            Math::ComputeOrthoLightProjectionMatrix(&m_LightProjectionMatrix, projection);
    }
    else
    {
        // No renderer: the vertex manager's view, turned back to look down +z.
        Matrix view = pManager->GetFrameViewMatrix();
        view.NegateZ();
        Math::Multiply(&modelView, *pWorld, view);
    }
    // Has to come before NegateZ: the light projection is combined with a view that looks down +z,
    // while GX wants -z.
    Math::Multiply(&m_LightWVPMatrix, modelView, m_LightProjectionMatrix);
    modelView.NegateZ();
    Vector translation;
    modelView.GetTranslation(&translation);
    // The flip made points in front negative, so the sign is turned back: an origin 12 units ahead
    // has z = -12 and depth 12.
    float depth = -translation.vector.z;
    if (depth < m_MinimumDepthFromCaster)
        m_MinimumDepthFromCaster = depth;
    pManager->SetMatrices(*pWorld, modelView, modelView, pManager->GetFrameProjection(),
                          pManager->GetFrameProjectionType());
}

// Skinned vertices pick a matrix per bone, so the single m_LightWVPMatrix cannot serve them. Each
// bone's position matrix is combined with the light projection, replacing the contents of
// pGpuTexMatrices, and the result is written back from the CPU cache for the graphics hardware to
// read.
void WiiShadowCasterShader::CalculateRadialMatrices()
{
    WiiVertexManager* pManager = WiiVertexManager::Instance();
    GpuSurfaceSkin*   pSkin = pManager->GetSkinning();
    if (pSkin == nullptr)
        return;
    for (uint16_t i = 0; i < pSkin->numGpuBones; ++i)
        Math::Multiply(&pSkin->pGpuTexMatrices[i], pSkin->pGpuPosMatrices[i], m_LightProjectionMatrix);
    DCStoreRange(pSkin->pGpuTexMatrices, pSkin->numGpuBones * (uint32_t)sizeof(Matrix));
    pManager->NeedsPPCSync();
}

void WiiShadowCasterShader::Draw(ShaderSurface* pSurface, int cullSubSurfaces)
{
    WiiVertexManager* pManager = WiiVertexManager::Instance();
    BindArrays(pSurface);
    Renderer* pRenderer = Core::GetRenderer();
    LoadTexture(pRenderer != nullptr ? pRenderer->GetShadowRadialFalloffTexture() : nullptr, GX_TEXMAP0, GX_TLUT0, 1);
    pManager->SubmitMaterial(this);
    if (pManager->GetSkinning() != nullptr)
        CalculateRadialMatrices();
    // The calls below replace state that SubmitMaterial set up, so the material may not count as
    // loaded any more.
    pManager->InvalidateMaterial();

    // At 255 the third stage would multiply by one, so it is left out.
    int stages = m_ModulatedAlpha < 255 ? 3 : 2;
    GXSetNumTevStages((uint8_t)stages);
    GXSetNumTexGens(1);
    GXSetNumChans(1);
    GXSetTevKColor(GX_KCOLOR0, m_Intensity);
    GXSetTevKColorSel(GX_TEVSTAGE0, GX_TEV_KCSEL_K0);
    GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_CLAMP, GX_AF_NONE);
    GXSetChanCtrl(GX_COLOR1A1, GX_FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_CLAMP, GX_AF_NONE);

    GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GX_TEV_SWAP0);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_KONST);
    GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO);
    // Zero inputs plus a bias of one half, doubled, give (0 + 0.5) * 2 = 1: opaque alpha without
    // spending a constant on it. Stage 1 does the same.
    GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ADDHALF, GX_CS_SCALE_2, GX_TRUE, GX_TEVPREV);

    GXLoadTexMtxImm(m_LightWVPMatrix.matrix, GX_TEXMTX0, GX_MTX3x4);
    // The 3x4 form yields a third coordinate that s and t are divided by, which makes the falloff
    // texture a projection in perspective.
    GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX3x4, GX_TG_POS, GX_TEXMTX0, GX_FALSE, GX_PTIDENTITY);

    GXSetTevSwapMode(GX_TEVSTAGE1, GX_TEV_SWAP0, GX_TEV_SWAP0);
    GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
    // Falloff texel times intensity: 0.5 and 0.5 give 0.25.
    GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_ZERO, GX_CC_TEXC, GX_CC_CPREV, GX_CC_ZERO);
    GXSetTevColorOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXSetTevAlphaIn(GX_TEVSTAGE1, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO);
    GXSetTevAlphaOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ADDHALF, GX_CS_SCALE_2, GX_TRUE, GX_TEVPREV);

    // A fading model casts a fading shadow.
    if (stages == 3)
    {
        uint8_t a = m_ModulatedAlpha;
        GXSetTevKColor(GX_KCOLOR3, GXColor{a, a, a, a});
        GXSetTevKColorSel(GX_TEVSTAGE2, GX_TEV_KCSEL_K3);
        GXSetTevSwapMode(GX_TEVSTAGE2, GX_TEV_SWAP0, GX_TEV_SWAP0);
        GXSetTevOrder(GX_TEVSTAGE2, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
        GXSetTevColorIn(GX_TEVSTAGE2, GX_CC_ZERO, GX_CC_KONST, GX_CC_CPREV, GX_CC_ZERO);
        GXSetTevColorOp(GX_TEVSTAGE2, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
        GXSetTevAlphaIn(GX_TEVSTAGE2, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
        GXSetTevAlphaOp(GX_TEVSTAGE2, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_FALSE, GX_TEVPREV);
    }
    m_LastStageCount = stages;

    pManager->Draw(pSurface, GX_VA_TEX0MTXIDX, cullSubSurfaces);
    pManager->Done();
    // The fade lasts for one draw; without this the next model would inherit it.
    m_ModulatedAlpha = 255;
}
