// The "Particle" shader: particle geometry already in world space, lit with one colour per particle
// system computed from the scene's lights at the system's origin.
#pragma once

#include "Engine/Math/Vector.h"
#include "Engine/Render/WiiBaseShader.h"

class WiiParticleShader : public WiiBaseShader
{
public:
    enum LightType
    {
        LightType_Point,
        LightType_Directional,
        LightType_Spot,
        LightType_Rim
    };

    // One light as particle lighting reads it from the light's render description.
    struct LightSample
    {
        LightType type;
        Vector    color;       // the render colour, 0..1
        Vector    position;    // point lights: the light; spot lights: the light camera
        Vector    direction;   // spot lights: the light camera's look
        float     radius;      // point lights
    };

    enum
    {
        MAX_LIGHTS = 8
    };

    static WiiParticleShader* Instance();

    WiiParticleShader();

    void        SetMatrices(const Matrix* pWorld) override;
    void        Draw(ShaderSurface* pSurface, int cullSubSurfaces) override;
    const char* GetName() const override { return "Particle"; }
    // The light list of the container becomes this shader's light samples.
    void        SetLights(LightContainer* pLights, const Matrix* pLocalToWorld) override;

    // The samples the next draw is lit with, in the light list's order; at most MAX_LIGHTS are kept.
    void SetLightSamples(const LightSample* pSamples, unsigned int count);
    // Ambient colour plus every sample's share at the system's position.
    void CalculateLights(Vector* pColour) const;
    static void AddLight(const LightSample& light, const Vector& worldPosition, Vector* pColour);

private:
    LightSample  m_Lights[MAX_LIGHTS];
    unsigned int m_NumLights;
    Vector       m_WorldPosition;
};
