/*
 * Gathers what a point light falls on and prepares the values used to draw it. Prepare either
 * searches the whole scene or tests each renderable of the light's own list, passing those in
 * reach to a receiver search object, and then copies the live settings to the render description.
 * Setters leave that description alone, so a change appears there only after the next Prepare.
 */
#include "Engine/Render/PointLight.h"

#include "Engine/Core/Profiler.h"
#include "Engine/Entities/SceneRenderLists.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Render/Renderable.h"
#include "Engine/Render/RenderableSearch.h"

PointLight::PointLight() : m_Position(0.0f, 0.0f, 0.0f, 1.0f), m_InvRadius(0.0f), m_FalloffExponent(0.0f), m_Radius(0.0f)
{
    m_RenderDesc.position = m_Position;
    m_RenderDesc.colorAndIntensity = m_ColorAndIntensity;
    m_RenderDesc.invRadius = 0.0f;
    m_RenderDesc.falloffExponent = 0.0f;
    m_RenderDesc.radius = 0.0f;
}

PointLight::~PointLight()
{
}

void PointLight::SetRadius(float radius)
{
    m_Radius = radius;
    // A radius below float epsilon, negatives included, gives 0 instead of a division by zero or a
    // huge value; a radius of 4 gives 0.25.
    m_InvRadius = radius - 1.1920929e-7f < 0.0f ? 0.0f : 1.0f / radius;
}

void PointLight::UnInitialize()
{
    m_LightReceiverList.Clear();
    Light::UnInitialize();
}

void PointLight::Prepare(RenderableSearchResult*, RenderableSearchResult*)
{
    ProfilerTimer_Scope timer("PointLight");
    if (m_LightReceiverIdList.UseSceneEntities())
    {
        RenderableSearch* pSearch = SceneRenderLists::Instance()->GetRenderableSearch();
        UnfilteredLightReceiverSearch result(this);
        // Without a scene search this step is skipped, yet the description below is still
        // refreshed.
        if (pSearch != nullptr)
            pSearch->Process(m_Position, m_Radius, &result);
    }
    else
    {
        FilteredLightReceiverSearch result(this);
        for (int i = 0; i < m_LightReceiverList.GetSize(); ++i)
        {
            Renderable*   pRenderable = m_LightReceiverList[i];
            const Vector* pCenter = nullptr;
            const Vector* pHalf = nullptr;
            float         r = pRenderable->GetBoundingBox(&pCenter, &pHalf);
            Vector        center;
            Math::Transform(&center, *pCenter, *pRenderable->GetWorldMatrix());
            Vector d = center - m_Position;
            float  distance2 = d.GetX() * d.GetX() + d.GetY() * d.GetY() + d.GetZ() * d.GetZ();
            // Squared lengths avoid a square root, and touching spheres count: r 1 and light
            // radius 4 accept a distance2 of up to 25.
            if ((r + m_Radius) * (r + m_Radius) >= distance2)
                result.ProcessResult(pRenderable, 0);
        }
    }
    m_RenderDesc.position = m_Position;
    m_RenderDesc.colorAndIntensity = m_ColorAndIntensity;
    m_RenderDesc.radius = m_Radius;
    m_RenderDesc.invRadius = m_InvRadius;
    m_RenderDesc.falloffExponent = m_FalloffExponent;
}
