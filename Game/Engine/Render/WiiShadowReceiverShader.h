// The "ShadowReceiver" shader: for up to two shadowing lights, projects each light's shadow map
// onto the surface, attenuates it by the radial falloff (through the normal) and by a depth
// falloff beyond the casters, sums the lights and takes the sum off the frame buffer.
#pragma once

#include "Engine/Math/Matrix.h"
#include "Engine/Render/WiiBaseShader.h"

class RenderTarget;

class WiiShadowReceiverShader : public WiiBaseShader
{
public:
    enum
    {
        MAX_SHADOW_LIGHTS = 2
    };

    static WiiShadowReceiverShader* Instance();

    WiiShadowReceiverShader();

    // Builds the matrices of the container's first shadowing lights.
    void        SetLights(LightContainer* pLights, const Matrix* pLocalToWorld) override;
    void        SetMatrices(const Matrix* pWorld) override { SetCameraMatrices(pWorld); }
    void        Draw(ShaderSurface* pSurface, int cullSubSurfaces) override;
    const char* GetName() const override { return "ShadowReceiver"; }

    uint32_t      GetNumShadowLights() const { return m_NumShadowLights; }
    const Matrix& GetLightWVPMatrix(int i) const { return m_LightWVPMatrix[i]; }
    const Matrix& GetLightMWVPMatrix(int i) const { return m_LightMWVPMatrix[i]; }
    const Matrix& GetLightWVTMatrix(int i) const { return m_LightWVTMatrix[i]; }
    RenderTarget* GetShadowMap(int i) const { return m_pShadowMap[i]; }
    // What the last draw handed out; 0 when it drew nothing.
    int           GetLastStageCount() const { return m_LastStageCount; }
    int           GetLastTexCoordCount() const { return m_LastTexCoordCount; }

private:
    Matrix        m_LightWVPMatrix[MAX_SHADOW_LIGHTS];
    Matrix        m_LightMWVPMatrix[MAX_SHADOW_LIGHTS];
    Matrix        m_LightWVTMatrix[MAX_SHADOW_LIGHTS];
    RenderTarget* m_pShadowMap[MAX_SHADOW_LIGHTS];
    uint32_t      m_NumShadowLights;
    GXColor       m_Intensity;   // zero: loaded as channel 0's material colour, read by no stage
    int           m_LastStageCount;
    int           m_LastTexCoordCount;
};
