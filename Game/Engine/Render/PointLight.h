// A light that lights a sphere and casts no shadow.
#pragma once

#include "Engine/Render/Light.h"

// Keeps the live settings of the light beside a second copy meant for drawing. The setters write
// the live values, and Prepare carries them over to the description GetRenderDesc points at.
class PointLight : public Light
{
public:
    struct PointLightRenderDesc
    {
        Vector position;
        Vector colorAndIntensity;
        float  invRadius;
        float  falloffExponent;
        float  radius;
    };

    PointLight();
    ~PointLight() override;
    Type GetType() const override { return Type_PointLight; }
    void UnInitialize() override;
    void Prepare(RenderableSearchResult* pShadowCasters, RenderableSearchResult* pShadowReceivers) override;

    void  SetPosition(const Vector& position) { m_Position = position; }
    void  GetPosition(Vector* pOut) const { *pOut = m_Position; }
    void  SetRadius(float radius);
    void  SetFalloffExponent(float exponent) { m_FalloffExponent = exponent; }
    float GetRadius() const { return m_Radius; }
    float GetInvRadius() const { return m_InvRadius; }
    float GetFalloffExponent() const { return m_FalloffExponent; }
    // Points into the light itself, so it lasts as long as the light and its contents change at
    // each Prepare.
    const PointLightRenderDesc* GetRenderDesc() const { return &m_RenderDesc; }

private:
    PointLightRenderDesc m_RenderDesc;
    Vector               m_Position;
    // After construction only SetRadius writes this, together with m_Radius, which keeps the pair
    // consistent.
    float                m_InvRadius;
    float                m_FalloffExponent;
    float                m_Radius;
};
