#include "Engine/Render/WiiParticleShader.h"

#include "Engine/Render/ShaderAsset.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Render/WiiVertexManager.h"

WiiParticleShader* WiiParticleShader::Instance()
{
    static WiiParticleShader s_Shader;
    return &s_Shader;
}

WiiParticleShader::WiiParticleShader() : m_NumLights(0), m_WorldPosition(0.0f, 0.0f, 0.0f) {}

void WiiParticleShader::SetMatrices(const Matrix* pWorld)
{
    pWorld->GetTranslation(&m_WorldPosition);
    WiiVertexManager* pManager = WiiVertexManager::Instance();
    pManager->SetMatrices(Math::IdentityMatrix, pManager->GetFrameViewMatrix(), pManager->GetFrameViewMatrix(),
                          pManager->GetFrameProjection(), pManager->GetFrameProjectionType());
}

// Light containers are filled by the scene's lights, which this build does not have yet: a system
// is lit by the samples given to it, and by the ambient colour.
void WiiParticleShader::SetLights(LightContainer* pLights, const Matrix* pLocalToWorld)
{
    if (pLights == nullptr)
        m_NumLights = 0;
}

void WiiParticleShader::SetLightSamples(const LightSample* pSamples, unsigned int count)
{
    m_NumLights = count < MAX_LIGHTS ? count : (unsigned int)MAX_LIGHTS;
    for (unsigned int i = 0; i < m_NumLights; ++i)
        m_Lights[i] = pSamples[i];
}

void WiiParticleShader::AddLight(const LightSample& light, const Vector& worldPosition, Vector* pColour)
{
    float f = 0.0f;
    switch (light.type)
    {
    case LightType_Point:
    {
        Vector d;
        Math::Subtract(&d, worldPosition, light.position);
        float distance2 = d.vector.x * d.vector.x + d.vector.y * d.vector.y + d.vector.z * d.vector.z;
        float radius2 = light.radius * light.radius;
        float s = radius2 > 0.0f ? Math::Min(distance2 / radius2, 1.0f) : 1.0f;
        f = 1.0f - s;
        if (f != 0.0f)
            f = Math::Sqrt(f);
        break;
    }
    case LightType_Directional:
        f = 1.0f;
        break;
    case LightType_Spot:
    {
        Vector d;
        Math::Subtract(&d, worldPosition, light.position);
        float length = Math::Sqrt(d.vector.x * d.vector.x + d.vector.y * d.vector.y + d.vector.z * d.vector.z);
        if (length > 0.0f)
            f = (d.vector.x * light.direction.vector.x + d.vector.y * light.direction.vector.y +
                 d.vector.z * light.direction.vector.z) /
                length;
        if (f < 0.0f)
            f = 0.0f;
        break;
    }
    case LightType_Rim:
        return;
    }
    *pColour = Vector(pColour->vector.x + light.color.vector.x * f, pColour->vector.y + light.color.vector.y * f,
                      pColour->vector.z + light.color.vector.z * f, pColour->constant);
}

void WiiParticleShader::CalculateLights(Vector* pColour) const
{
    *pColour = ShaderAsset::m_sGlobalConstants.m_AmbientColor;
    for (unsigned int i = 0; i < m_NumLights; ++i)
        AddLight(m_Lights[i], m_WorldPosition, pColour);
}

void WiiParticleShader::Draw(ShaderSurface* pSurface, int cullSubSurfaces)
{
    WiiVertexManager* pManager = WiiVertexManager::Instance();
    BindArrays(pSurface);
    const MaterialAsset::MaterialBlend* pBlend = SubmitWithChannels(1);
    GXAttr matrixAttr = GX_VA_TEX0MTXIDX;
    if (pBlend != nullptr)
    {
        const MaterialAsset::MaterialBlend& blend = *pBlend;
        matrixAttr = (GXAttr)blend.rimLightAttr;
        // The hardware has sixteen stages: a material that uses them all is drawn unlit.
        if (blend.needLights != 0 && blend.numBlends < NUM_TEV_STAGES)
        {
            pManager->InvalidateMaterial();
            Vector colour;
            CalculateLights(&colour);
            GXColor light = {(uint8_t)(Math::Min(colour.vector.x, 1.0f) * 255.0f),
                             (uint8_t)(Math::Min(colour.vector.y, 1.0f) * 255.0f),
                             (uint8_t)(Math::Min(colour.vector.z, 1.0f) * 255.0f), 255};
            GXSetTevKColor(GX_KCOLOR3, light);
            GXTevStageID stage = m_GxTevStage[blend.numBlends];
            GXSetNumTevStages((uint8_t)(blend.numBlends + 1));
            GXSetTevOrder(stage, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
            GXSetTevKColorSel(stage, GX_TEV_KCSEL_K3);
            GXSetTevColorIn(stage, GX_CC_ZERO, GX_CC_KONST, GX_CC_CPREV, GX_CC_ZERO);
            GXSetTevColorOp(stage, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
            GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
            GXSetTevAlphaOp(stage, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_FALSE, GX_TEVPREV);
        }
    }
    pManager->Draw(pSurface, matrixAttr, cullSubSurfaces);
    pManager->Done();
}
