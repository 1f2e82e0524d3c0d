/*
 * Draws particles whose vertices are already in world space and tints them with one light colour
 * for the whole draw. SetMatrices keeps the system's origin and SetLights copies the light
 * container; both have to come before Draw, which sums the lights at that origin through
 * CalculateLights and AddLight. The sum becomes a constant colour in one TEV stage placed after
 * the material's own stages. A material that wants no lights, or leaves no stage free, is drawn as
 * submitted.
 */
#include "Engine/Render/WiiParticleShader.h"

#include "Engine/Render/ShaderAsset.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Render/WiiVertexManager.h"
#include "Engine/Cameras/Camera.h"
#include "Engine/Render/DirectionalLight.h"
#include "Engine/Render/Light.h"
#include "Engine/Render/PointLight.h"
#include "Engine/Render/SpotLight.h"

WiiParticleShader* WiiParticleShader::Instance()
{
    static WiiParticleShader s_Shader;
    return &s_Shader;
}

WiiParticleShader::WiiParticleShader() : m_WorldPosition(0.0f, 0.0f, 0.0f) {}

void WiiParticleShader::SetMatrices(const Matrix* pWorld)
{
    pWorld->GetTranslation(&m_WorldPosition);
    WiiVertexManager* pManager = WiiVertexManager::Instance();
    pManager->SetMatrices(Math::IdentityMatrix, pManager->GetFrameViewMatrix(), pManager->GetFrameViewMatrix(),
                          pManager->GetFrameProjection(), pManager->GetFrameProjectionType());
}

void WiiParticleShader::SetLights(LightContainer* pLights, const Matrix*)
{
    if (pLights != nullptr)
        m_LightContainer = *pLights;
    else
        m_LightContainer.ClearAll();
}

void WiiParticleShader::AddLight(const Light& light, const Vector& worldPosition, Vector* pColour)
{
    float  f = 0.0f;
    Vector c;
    switch (light.GetType())
    {
    case Light::Type_PointLight:
    {
        const PointLight::PointLightRenderDesc* pDesc = static_cast<const PointLight&>(light).GetRenderDesc();
        c = pDesc->colorAndIntensity;
        Vector d;
        Math::Subtract(&d, worldPosition, pDesc->position);
        float radius2 = pDesc->radius * pDesc->radius;
        // Falls off as sqrt(1 - d*d / (r*r)): at distance 6 from a light of radius 10 that is
        // sqrt(1 - 0.36) = 0.8. At or beyond the radius it is 0, and a zero radius takes that same
        // result instead of dividing by zero.
        float s = radius2 > 0.0f ? Math::Min(Math::MagnitudeSquared(d) / radius2, 1.0f) : 1.0f;
        f = 1.0f - s;
        if (f != 0.0f)
            f = Math::Sqrt(f);
        break;
    }
    case Light::Type_DirectionalLight:
        c = static_cast<const DirectionalLight&>(light).GetRenderDesc()->colorAndIntensity;
        f = 1.0f;
        break;
    case Light::Type_SpotLight:
    {
        const SpotLight::SpotLightRenderDesc* pDesc = static_cast<const SpotLight&>(light).GetRenderDesc();
        c = pDesc->colorAndIntensity;
        if (pDesc->pCamera == nullptr)
            return;
        Vector position, direction, d;
        pDesc->pCamera->GetPosition(&position);
        pDesc->pCamera->GetDirection(&direction);
        Math::Subtract(&d, worldPosition, position);
        float length = Math::Magnitude(d);
        // With a direction of unit length this is the cosine of the angle off the light's axis: 60
        // degrees gives 0.5, and a point behind the light ends at 0. Distance does not weaken it.
        // A point exactly at the light keeps f at 0.
        if (length > 0.0f)
            f = Math::DotProduct(d, direction) / length;
        if (f < 0.0f)
            f = 0.0f;
        break;
    }
    default: return;
    }
    *pColour = Vector(pColour->vector.x + c.vector.x * f, pColour->vector.y + c.vector.y * f,
                      pColour->vector.z + c.vector.z * f, pColour->constant);
}

// Overwrites the colour with the ambient one before adding, and skips null entries. The sum may
// pass 1; Draw caps it.
void WiiParticleShader::CalculateLights(Vector* pColour) const
{
    *pColour = ShaderAsset::m_sGlobalConstants.m_AmbientColor;
    const LightList& lights = m_LightContainer.GetLightList();
    for (unsigned int i = 0; i < lights.GetNumLights(); ++i)
        if (lights.GetLight(i) != nullptr)
            AddLight(*lights.GetLight(i), m_WorldPosition, pColour);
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
            // Without the cap a bright sum would not fit a byte: 1.5 would give 382 instead of
            // 255.
            GXColor light = {(uint8_t)(Math::Min(colour.vector.x, 1.0f) * 255.0f),
                             (uint8_t)(Math::Min(colour.vector.y, 1.0f) * 255.0f),
                             (uint8_t)(Math::Min(colour.vector.z, 1.0f) * 255.0f), 255};
            GXSetTevKColor(GX_KCOLOR3, light);
            // Stages count from 0, so numBlends is the index of the first free one: 3 blends use
            // stages 0 to 2, this is stage 3 and the count becomes 4.
            GXTevStageID stage = m_GxTevStage[blend.numBlends];
            GXSetNumTevStages((uint8_t)(blend.numBlends + 1));
            GXSetTevOrder(stage, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
            GXSetTevKColorSel(stage, GX_TEV_KCSEL_K3);
            // TEV computes d + (1 - c) * a + c * b, which with these inputs is the light colour
            // times the previous colour. Alpha passes through d unchanged.
            GXSetTevColorIn(stage, GX_CC_ZERO, GX_CC_KONST, GX_CC_CPREV, GX_CC_ZERO);
            GXSetTevColorOp(stage, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
            GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
            GXSetTevAlphaOp(stage, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_FALSE, GX_TEVPREV);
        }
    }
    pManager->Draw(pSurface, matrixAttr, cullSubSurfaces);
    pManager->Done();
}
