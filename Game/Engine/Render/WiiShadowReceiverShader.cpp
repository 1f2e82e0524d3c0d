/*
 * Receiving a shadow takes two calls: SetLights turns a container's shadowing lights into matrices
 * and shadow map pointers, and Draw turns those into texture coordinates and TEV stages before
 * handing the surface to WiiVertexManager. The light count links the two. SetLights raises it
 * light by light, and Draw loops over it and sets it back to zero, so SetLights has to run again
 * before the next draw. The material is submitted first and the shadow stages are then laid over
 * its state. Receivers must be rigid: a skinned one ends in an assert and no draw.
 */
#include "Engine/Render/WiiShadowReceiverShader.h"

#include "Engine/Cameras/Camera.h"
#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Math/Matrix4x4.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Math/Vector.h"
#include "Engine/Render/Light.h"
#include "Engine/Render/LightContainer.h"
#include "Engine/Render/Renderer.h"
#include "Engine/Render/RenderTarget.h"
#include "Engine/Render/ShaderSurface.h"
#include "Engine/Render/TextureAsset.h"
#include "Engine/Render/WiiVertexManager.h"

WiiShadowReceiverShader* WiiShadowReceiverShader::Instance()
{
    static WiiShadowReceiverShader s_Shader;
    return &s_Shader;
}

WiiShadowReceiverShader::WiiShadowReceiverShader()
    : m_NumShadowLights(0), m_Intensity{0, 0, 0, 0}, m_LastStageCount(0), m_LastTexCoordCount(0)
{
    for (int i = 0; i < MAX_SHADOW_LIGHTS; ++i)
    {
        m_LightWVPMatrix[i].SetIdentity();
        m_LightMWVPMatrix[i].SetIdentity();
        m_LightWVTMatrix[i].SetIdentity();
        m_pShadowMap[i] = nullptr;
    }
}

void WiiShadowReceiverShader::SetLights(LightContainer* pLights, const Matrix* pLocalToWorld)
{
    // The count drops to zero before the arguments are tested, so a missing container or matrix
    // leaves none of an earlier object's lights for Draw.
    m_NumShadowLights = 0;
    if (pLights == nullptr || pLocalToWorld == nullptr)
        return;
    const LightList& shadowLights = pLights->GetLightShadowList();
    // Lights past the second are ignored: a list of five gives a count of 2, and an empty list
    // gives 0, on which Draw returns early.
    uint32_t count = shadowLights.GetNumLights() < MAX_SHADOW_LIGHTS ? shadowLights.GetNumLights() : MAX_SHADOW_LIGHTS;
    for (uint32_t i = 0; i < count; ++i)
    {
        Light*      pLight = shadowLights.GetLight(i);
        ShadowDesc* pDesc = pLight->GetWritableShadowDesc();
        int         type = pLight->GetType();
        if (type != Light::Type_DirectionalLight && type != Light::Type_SpotLight)
        {
            VX_ASSERT(FALSE, "Unrecognized shadow light type: %d", type);
            // One unusable light drops them all, even when the light before it is complete.
            m_NumShadowLights = 0;
            return;
        }
        // A light that has not been prepared has no view to project from.
        if (pDesc->pCamera == nullptr)
        {
            m_NumShadowLights = 0;
            return;
        }
        Matrix4x4 projection;
        pDesc->pCamera->GetProjectionMatrix(&projection);
        Matrix lightProjection;
        if (type == Light::Type_DirectionalLight)
            Math::ComputeOrthoLightProjectionMatrix(&lightProjection, projection);
        else
            Math::ComputePerspectiveLightProjectionMatrix(&lightProjection, projection);
        m_pShadowMap[i] = pDesc->pRenderTarget;

        Matrix view, modelView;
        pDesc->pCamera->GetViewMatrix(&view);
        // The products read left to right: local to world, world to the light's view, then its
        // projection. Draw can therefore feed in untransformed vertex positions.
        Math::Multiply(&modelView, *pLocalToWorld, view);
        Math::Multiply(&m_LightWVPMatrix[i], modelView, lightProjection);

        // (x, z, 1.8 d): after the divide, light-space x and depth against 1.8 times the casters' nearest.
        float  d = pDesc->minimumShadowDepth;
        // The third row ignores the point and yields the constant 1.8 d, which becomes the
        // divisor. With d = 10 it is 18, so a point at light-space z 9 samples the falloff at t =
        // 9 / 18 = 0.5, and one at z 18 samples it at t = 1.
        Matrix depthFalloff;
        depthFalloff.SetIdentity();
        depthFalloff.matrix[0][0] = 1.0f, depthFalloff.matrix[0][1] = 0.0f, depthFalloff.matrix[0][2] = 0.0f;
        depthFalloff.matrix[1][0] = 0.0f, depthFalloff.matrix[1][1] = 0.0f, depthFalloff.matrix[1][2] = 1.0f;
        depthFalloff.matrix[2][0] = 0.0f, depthFalloff.matrix[2][1] = 0.0f, depthFalloff.matrix[2][2] = 0.0f;
        depthFalloff.matrix[0][3] = 0.0f, depthFalloff.matrix[1][3] = 0.0f, depthFalloff.matrix[2][3] = 1.8f * d;
        Math::Multiply(&m_LightMWVPMatrix[i], modelView, depthFalloff);

        // Normals are directions, so the translation is cleared to keep the positions of object
        // and light from shifting the lookup.
        Matrix rotation = modelView;
        rotation.SetTranslation(Vector(0.0f, 0.0f, 0.0f));
        Math::Multiply(&m_LightWVTMatrix[i], rotation, Math::TextureMatrix);
        // Raised after the light's last matrix, so the count does not cover a light that is only
        // half built.
        m_NumShadowLights = i + 1;
    }
}

void WiiShadowReceiverShader::Draw(ShaderSurface* pSurface, int cullSubSurfaces)
{
    WiiVertexManager* pManager = WiiVertexManager::Instance();
    m_LastStageCount = 0;
    m_LastTexCoordCount = 0;
    if (pManager->GetSkinning() != nullptr)
    {
        AssetHandle* pModel = pManager->GetModelHandle();
        VX_ASSERT(NULL == WiiVertexManager::Instance( )->GetSkinning( ),
                  "Because of performance, we do not supporting skinnned shadow receiving objects\nMaterial: %s, Model: %s",
                  pManager->GetMaterialName(), pModel != nullptr ? pModel->GetName() : "");
        m_NumShadowLights = 0;
        return;
    }
    // Nothing to take off, and no stage to draw it with.
    if (m_NumShadowLights == 0)
        return;

    GXSetChanMatColor(GX_COLOR0A0, m_Intensity);
    BindArrays(pSurface);
    pManager->SubmitMaterial(this);
    pManager->InvalidateMaterial();
    // Has to follow SubmitMaterial, which sets the material's own blend mode. Subtract mode
    // ignores both blend factors.
    GXSetBlendMode(GX_BM_SUBTRACT, GX_BL_ZERO, GX_BL_ZERO, GX_LO_CLEAR);

    Renderer* pRenderer = Core::GetRenderer();
    // Both lights share the two falloff textures in maps 0 and 1, which is why the shadow maps
    // start at map 2.
    LoadTexture(pRenderer != nullptr ? pRenderer->GetShadowDepthFalloffTexture() : nullptr, GX_TEXMAP0, GX_TLUT0, 1);
    LoadTexture(pRenderer != nullptr ? pRenderer->GetShadowRadialFalloffTexture() : nullptr, GX_TEXMAP1, GX_TLUT1, 1);
    GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_CLAMP, GX_AF_NONE);
    GXSetChanCtrl(GX_COLOR1A1, GX_FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_CLAMP, GX_AF_NONE);

    const ShaderSurface::VertexDesc* pNormalDesc = nullptr;
    const void*                      pNormals = nullptr;
    pSurface->GetNormals(&pNormalDesc, &pNormals);
    // Without normals the radial stage is skipped, and a light needs 3 stages and 2 coordinates
    // instead of 4 and 3. Two lights with normals come to 8 stages and 6 coordinates.
    int hasNormals = pNormalDesc != nullptr && pNormalDesc->stride != 0;

    int    mtx = 0, coord = 0, map = 2, stage = 0;
    GXAttr matrixAttr = GX_VA_TEX0MTXIDX;
    // With its first input zero, a stage computes b x c + d, clamped. Each call takes the next TEV
    // stage, so the order of the calls is the order of evaluation.
    auto   colourStage = [&](GXTexCoordID texCoord, GXTexMapID texMap, GXTevColorArg b, GXTevColorArg c,
                           GXTevColorArg d, GXTevRegID out) {
        GXTevStageID id = m_GxTevStage[stage++];
        GXSetTevSwapMode(id, GX_TEV_SWAP0, GX_TEV_SWAP0);
        GXSetTevOrder(id, texCoord, texMap, GX_COLOR_NULL);
        GXSetTevColorIn(id, GX_CC_ZERO, b, c, d);
        GXSetTevColorOp(id, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, out);
        GXSetTevAlphaIn(id, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO);
        GXSetTevAlphaOp(id, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, out);
    };
    for (uint32_t i = 0; i < m_NumShadowLights; ++i)
    {
        GXTexMtx     matrixA = m_GxTexMtx[mtx++];
        GXTexCoordID coordA = m_GxTexCoord[coord++];
        GXLoadTexMtxImm(m_LightWVPMatrix[i].matrix, matrixA, GX_MTX3x4);
        GXSetTexCoordGen2(coordA, GX_TG_MTX3x4, GX_TG_POS, matrixA, GX_FALSE, GX_PTIDENTITY);
        GXTexMapID shadowMap = m_GxTexMap[map++];
        RenderTarget* pTarget = m_pShadowMap[i];
        if (pTarget != nullptr && pTarget->GetTexture() != nullptr)
            GXLoadTexObj(pTarget->GetTexture()->GetTexture(), shadowMap);
        colourStage(coordA, shadowMap, GX_CC_ONE, GX_CC_TEXC, GX_CC_ZERO, GX_TEVREG0);

        GXTexMtx     matrixB = m_GxTexMtx[mtx++];
        GXTexCoordID coordB = m_GxTexCoord[coord++];
        GXLoadTexMtxImm(m_LightMWVPMatrix[i].matrix, matrixB, GX_MTX3x4);
        GXSetTexCoordGen2(coordB, GX_TG_MTX3x4, GX_TG_POS, matrixB, GX_FALSE, GX_PTIDENTITY);

        if (hasNormals)
        {
            GXTexMtx     matrixC = m_GxTexMtx[mtx++];
            int          coordIndex = coord++;
            GXTexCoordID coordC = m_GxTexCoord[coordIndex];
            GXLoadTexMtxImm(m_LightWVTMatrix[i].matrix, matrixC, GX_MTX3x4);
            GXSetTexCoordGen2(coordC, GX_TG_MTX2x4, GX_TG_NRM, matrixC, GX_FALSE, GX_PTIDENTITY);
            matrixAttr = m_GxTexMtxAttr[coordIndex];
            colourStage(coordC, GX_TEXMAP1, GX_CC_C0, GX_CC_TEXC, GX_CC_ZERO, GX_TEVREG0);
        }
        colourStage(coordB, GX_TEXMAP0, GX_CC_C0, GX_CC_TEXC, GX_CC_ZERO, GX_TEVREG0);
        // Adds the light's result in register 0 to the running sum. The first light adds zero
        // instead, because the previous register holds no sum yet. The clamp caps the total: 0.7
        // and 0.7 give 1, not 1.4.
        colourStage(GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_CC_ONE, i == 0 ? GX_CC_ZERO : GX_CC_CPREV, GX_CC_C0,
                    GX_TEVPREV);
    }
    // These replace the counts SubmitMaterial set for the material, so they have to come after it.
    GXSetNumTevStages((uint8_t)stage);
    GXSetNumTexGens((uint8_t)coord);
    GXSetNumChans(1);
    m_LastStageCount = stage;
    m_LastTexCoordCount = coord;
    pManager->Draw(pSurface, matrixAttr, cullSubSurfaces);
    pManager->Done();
    m_NumShadowLights = 0;
}
