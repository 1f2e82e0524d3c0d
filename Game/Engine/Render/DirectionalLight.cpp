/*
 * Adds a directional light to the light lists of its receivers and refreshes the data that drawing
 * uses. Initialize creates the cameras and the render target and must come before Prepare, which
 * otherwise returns at once; UnInitialize releases them. Two cameras are kept: m_pCamera is the
 * working one that GetCamera hands out, and the one in m_RenderDesc holds its state as of the last
 * Prepare.
 */
#include "Engine/Render/DirectionalLight.h"

#include "Engine/Cameras/Camera.h"
#include "Engine/Core/Core.h"
#include "Engine/Core/Profiler.h"
#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Render/LightContainer.h"
#include "Engine/Render/RenderTarget.h"
#include "Engine/Render/Renderable.h"

DirectionalLight::DirectionalLight() : m_pCamera(nullptr), m_pRenderTarget(nullptr), m_ShadowIntensity(0.0f), m_CastShadow(0)
{
    m_RenderDesc.colorAndIntensity = m_ColorAndIntensity;
    m_RenderDesc.shadowIntensity = 0.0f;
    m_RenderDesc.pCamera = nullptr;
}

DirectionalLight::~DirectionalLight()
{
    // Deleting null is allowed, so a light that was never initialised needs no special case.
    delete m_pRenderTarget;
    delete m_pCamera;
    delete m_RenderDesc.pCamera;
}

void DirectionalLight::Initialize(const char* pUniqueName, int castShadow)
{
    m_CastShadow = castShadow;
    CreateOwnedParts(&m_pCamera, &m_RenderDesc.pCamera, &m_pRenderTarget, castShadow, pUniqueName,
                     "DirectionalLights need unique names, the name \"%s\" is already in use.");
}

void DirectionalLight::UnInitialize()
{
    ReleaseOwnedParts(&m_pCamera, &m_RenderDesc.pCamera, &m_pRenderTarget);
}

void DirectionalLight::Prepare(RenderableSearchResult* pShadowCasters, RenderableSearchResult* pShadowReceivers)
{
    ProfilerTimer_Scope timer("DirectionalLight");
    if (m_pCamera == nullptr)
        return;
    if (GetCastLight())
    {
        if (m_LightReceiverIdList.UseSceneEntities())
        {
            // No visibility test: a directional light lights everything.
            SceneManager*              pScene = SceneManager::Instance();
            ContainerList<Renderable*> scratch(8, 4, 2147483647);
            for (int e = 0; e < pScene->GetNumEntities(); ++e)
            {
                EntityHandle* pHandle = pScene->GetEntityByIndex(e);
                Entity*       pEntity = pHandle != nullptr ? pHandle->GetEntity() : nullptr;
                if (pEntity == nullptr)
                    continue;
                // One list serves the whole walk. Without this Clear, the renderables of earlier
                // entities would get the light again with each later entity.
                scratch.Clear();
                pEntity->GetRenderables(&scratch);
                for (int i = 0; i < scratch.GetSize(); ++i)
                {
                    LightContainer* pContainer = scratch[i]->GetLightContainer();
                    if (scratch[i]->ReceiveLight() && pContainer != nullptr)
                        pContainer->GetLightList().AddLight(this);
                }
            }
        }
        else
            for (int i = 0; i < m_LightReceiverList.GetSize(); ++i)
                m_LightReceiverList[i]->GetLightContainer()->GetLightList().AddLight(this);
    }
    // Only the value 1 casts: a castShadow of 2 would count as off. The map must be loaded as
    // well.
    if (m_CastShadow == 1 && IsShadowMapLoaded(m_pRenderTarget))
        CalculateProjectedShadowPass(m_pRenderTarget, m_ShadowIntensity, &m_ShadowReceiverList, &m_ShadowCasterList,
                                     m_pCamera, pShadowCasters, pShadowReceivers);
    m_RenderDesc.colorAndIntensity = m_ColorAndIntensity;
    m_RenderDesc.shadowIntensity = m_ShadowIntensity;
    // Copies the camera's state, not its pointer, so moving m_pCamera later does not change this
    // frame's data. The shadow description below shares the same copy.
    m_RenderDesc.pCamera->Copy(m_pCamera);
    m_ShadowDesc.pRenderTarget = m_pRenderTarget;
    m_ShadowDesc.pCamera = m_RenderDesc.pCamera;
    m_ShadowDesc.shadowIntensity = m_ShadowIntensity;
}
