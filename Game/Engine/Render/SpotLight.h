// A light that lights the view volume of a perspective camera; it can project a texture and cast a
// projected shadow.
#pragma once

#include "Engine/Math/Matrix.h"
#include "Engine/Render/Light.h"

class AssetHandle;

// Setters change the light's own members, while GetRenderDesc returns the copy that Prepare made,
// so a change shows there only after the next Prepare. Initialize must come first, because
// GetCamera and GetRenderTarget return null until then.
class SpotLight : public Light
{
public:
    struct SpotLightRenderDesc
    {
        // Identity at first, and recomputed only while a projected texture is set.
        Matrix       computedShaderMatrix;   // world into the projected texture
        Vector       colorAndIntensity;
        AssetHandle* pProjectedTexture;
        Camera*      pCamera;                // the light camera as of Prepare; owned by the light
        // A cosine shrinks as the cone widens: a full angle of 60 degrees is stored as 0.866, one
        // of 90 as 0.707.
        float        falloffCosine;
        float        hotspotCosine;
        // Both clip distances are read back from the light camera in Prepare, and are 1 before
        // that.
        float        nearClip;
        float        farClip;
    };

    SpotLight();
    ~SpotLight() override;
    Type GetType() const override { return Type_SpotLight; }
    void UnInitialize() override;
    void Prepare(RenderableSearchResult* pShadowCasters, RenderableSearchResult* pShadowReceivers) override;

    void Initialize(const char* pUniqueName, int castShadow);
    void SetHotspotCosine(float value) { m_HotspotCosine = value; }
    void SetFalloffCosine(float value) { m_FalloffCosine = value; }
    void SetShadowIntensity(float value) { m_ShadowIntensity = value; }
    void SetProjectedTexture(AssetHandle* pTexture) { m_pProjectedTexture = pTexture; }
    float   GetHotspotCosine() const { return m_HotspotCosine; }
    float   GetFalloffCosine() const { return m_FalloffCosine; }
    float   GetShadowIntensity() const { return m_ShadowIntensity; }
    Camera* GetCamera() { return m_pCamera; }
    RenderTarget* GetRenderTarget() { return m_pRenderTarget; }
    const SpotLightRenderDesc* GetRenderDesc() const { return &m_RenderDesc; }

    // Needs the light camera; Prepare uses it when receivers come from a list.
    void RunSearch(ContainerList<Renderable*>* pList, RenderableSearchResult* pSearchResult);

private:
    SpotLightRenderDesc m_RenderDesc;
    Camera*             m_pCamera;
    RenderTarget*       m_pRenderTarget;
    // Not deleted by the light.
    AssetHandle*        m_pProjectedTexture;
    float               m_HotspotCosine;
    float               m_FalloffCosine;
    float               m_ShadowIntensity;
    int                 m_CastShadow;
};
