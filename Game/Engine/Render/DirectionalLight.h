// A light from one direction that lights every admitted renderable in the scene; it can cast a
// shadow through an orthographic camera.
#pragma once

#include "Engine/Render/Light.h"

class DirectionalLight : public Light
{
public:
    struct DirectionalLightRenderDesc
    {
        Vector  colorAndIntensity;
        float   shadowIntensity;
        Camera* pCamera;   // the light camera as of Prepare: the shaders take its direction
    };

    DirectionalLight();
    ~DirectionalLight() override;
    Type GetType() const override { return Type_DirectionalLight; }
    void UnInitialize() override;
    void Prepare(RenderableSearchResult* pShadowCasters, RenderableSearchResult* pShadowReceivers) override;

    void    Initialize(const char* pUniqueName, int castShadow);
    void    SetShadowIntensity(float value) { m_ShadowIntensity = value; }
    float   GetShadowIntensity() const { return m_ShadowIntensity; }
    Camera* GetCamera() { return m_pCamera; }
    RenderTarget* GetRenderTarget() { return m_pRenderTarget; }
    const DirectionalLightRenderDesc* GetRenderDesc() const { return &m_RenderDesc; }

protected:
    DirectionalLightRenderDesc m_RenderDesc;
    Camera*                    m_pCamera;
    RenderTarget*              m_pRenderTarget;
    float                      m_ShadowIntensity;
    int                        m_CastShadow;
};
