// The "ShadowCaster" shader: every caster drawn into its light's shadow map in one flat intensity,
// faded by a radial falloff projected from the light. It also notes how close to the light the
// casters come, for the receivers of the same frame.
#pragma once

#include "Engine/Math/Matrix.h"
#include "Engine/Render/WiiBaseShader.h"

class WiiShadowCasterShader : public WiiBaseShader
{
public:
    static WiiShadowCasterShader* Instance();

    WiiShadowCasterShader();

    // Every byte of the intensity colour becomes the integer part of 255 x intensity.
    void  SetIntensity(float intensity);
    void  ClearDepthInformation() { m_MinimumDepthFromCaster = 3.4028235e38f; }
    float GetMinimumDepth() const { return m_MinimumDepthFromCaster; }

    // The frame camera is the light's camera while shadow maps are drawn.
    void        SetMatrices(const Matrix* pWorld) override;
    void        Draw(ShaderSurface* pSurface, int cullSubSurfaces) override;
    const char* GetName() const override { return "ShadowCaster"; }
    // Only "g_ModColor": its alpha fades the shadow of a fading model.
    void        SetParameter(const char* pName, const void* pData, uint32_t size) override;

    // A skinned caster's texture matrices: each bone's position matrix followed by the light projection.
    void CalculateRadialMatrices();

    const GXColor& GetIntensity() const { return m_Intensity; }
    uint8_t        GetModulatedAlpha() const { return m_ModulatedAlpha; }
    const Matrix&  GetLightWVPMatrix() const { return m_LightWVPMatrix; }
    // TEV stages of the last draw: 2, or 3 with a fade.
    int            GetLastStageCount() const { return m_LastStageCount; }

private:
    Matrix  m_LightWVPMatrix;
    Matrix  m_LightProjectionMatrix;
    GXColor m_Intensity;
    float   m_MinimumDepthFromCaster;
    uint8_t m_ModulatedAlpha;
    int     m_LastStageCount;
};
