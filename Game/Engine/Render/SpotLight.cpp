/*
 * Finds what a spot light's camera sees and records the values needed to draw the light.
 * Initialize creates the cameras and render target, and Prepare then does the work: it searches
 * for light receivers, runs the shadow pass, and finally copies the light's state into the render
 * and shadow descriptions.
 */
#include "Engine/Render/SpotLight.h"

#include "Engine/Cameras/Camera.h"
#include "Engine/Core/Core.h"
#include "Engine/Core/Profiler.h"
#include "Engine/Entities/SceneRenderLists.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Render/RenderTarget.h"
#include "Engine/Render/Renderable.h"
#include "Engine/Render/RenderableSearch.h"

SpotLight::SpotLight()
    : m_pCamera(nullptr), m_pRenderTarget(nullptr), m_pProjectedTexture(nullptr), m_HotspotCosine(1.0f),
      m_FalloffCosine(0.0f), m_ShadowIntensity(0.0f), m_CastShadow(0)
{
    // Start values for a light not yet prepared: hotspot cosine 1 is a half angle of 0 degrees,
    // falloff cosine 0 one of 90.
    m_RenderDesc.computedShaderMatrix.SetIdentity();
    m_RenderDesc.colorAndIntensity = m_ColorAndIntensity;
    m_RenderDesc.pProjectedTexture = nullptr;
    m_RenderDesc.pCamera = nullptr;
    m_RenderDesc.falloffCosine = 0.0f;
    m_RenderDesc.hotspotCosine = 1.0f;
    m_RenderDesc.nearClip = 1.0f;
    m_RenderDesc.farClip = 1.0f;
}

SpotLight::~SpotLight()
{
    delete m_pRenderTarget;
    delete m_pCamera;
    // The description's camera is a separate object from m_pCamera, so both are deleted; all three
    // pointers are null in a light that was never initialised.
    delete m_RenderDesc.pCamera;
}

void SpotLight::Initialize(const char* pUniqueName, int castShadow)
{
    m_CastShadow = castShadow;
    CreateOwnedParts(&m_pCamera, &m_RenderDesc.pCamera, &m_pRenderTarget, castShadow, pUniqueName,
                     "SpotLights need unique names, the name \"%s\" is already in use.");
}

void SpotLight::UnInitialize()
{
    ReleaseOwnedParts(&m_pCamera, &m_RenderDesc.pCamera, &m_pRenderTarget);
}

void SpotLight::RunSearch(ContainerList<Renderable*>* pList, RenderableSearchResult* pSearchResult)
{
    ReportInFrustum(pList, m_pCamera, pSearchResult);
}

void SpotLight::Prepare(RenderableSearchResult* pShadowCasters, RenderableSearchResult* pShadowReceivers)
{
    ProfilerTimer_Scope timer("SpotLight");
    // Before Initialize there is no camera, and the descriptions keep their earlier values.
    if (m_pCamera == nullptr)
        return;
    if (GetCastLight())
    {
        // The matrix is needed only to project a texture; without one it keeps its last value.
        if (m_pProjectedTexture != nullptr)
        {
            Matrix4x4 projection;
            m_pCamera->GetProjectionMatrix(&projection);
            Math::ComputePerspectiveLightProjectionMatrix(&m_RenderDesc.computedShaderMatrix, projection);
        }
        // Either the whole scene is searched through the spatial index, or just the light's own
        // receiver list is tested.
        if (m_LightReceiverIdList.UseSceneEntities())
        {
            RenderableSearch* pSearch = SceneRenderLists::Instance()->GetRenderableSearch();
            UnfilteredLightReceiverSearch result(this);
            if (pSearch != nullptr)
                pSearch->Process(m_pCamera, &result, 0);
        }
        else
        {
            FilteredLightReceiverSearch result(this);
            RunSearch(&m_LightReceiverList, &result);
        }
    }
    // Tests for exactly 1, so another nonzero value casts no shadow.
    if (m_CastShadow == 1 && IsShadowMapLoaded(m_pRenderTarget))
        CalculateProjectedShadowPass(m_pRenderTarget, m_ShadowIntensity, &m_ShadowReceiverList, &m_ShadowCasterList,
                                     m_pCamera, pShadowCasters, pShadowReceivers);
    m_RenderDesc.colorAndIntensity = m_ColorAndIntensity;
    // Copies the camera's contents, so later moves of m_pCamera stay out of the description until
    // the next Prepare.
    m_RenderDesc.pCamera->Copy(m_pCamera);
    m_RenderDesc.pProjectedTexture = m_pProjectedTexture;
    m_RenderDesc.falloffCosine = m_FalloffCosine;
    m_RenderDesc.hotspotCosine = m_HotspotCosine;
    m_pCamera->GetZClipPlanes(&m_RenderDesc.nearClip, &m_RenderDesc.farClip);
    m_ShadowDesc.pCamera = m_RenderDesc.pCamera;
    m_ShadowDesc.pRenderTarget = m_pRenderTarget;
    m_ShadowDesc.shadowIntensity = m_ShadowIntensity;
}
