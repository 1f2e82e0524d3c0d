// The "Particle" shader: particle geometry already in world space, lit with one colour per particle
// system computed from the scene's lights at the system's origin.
#pragma once

#include "Engine/Math/Vector.h"
#include "Engine/Render/LightContainer.h"
#include "Engine/Render/WiiBaseShader.h"

class Light;

class WiiParticleShader : public WiiBaseShader
{
public:
    static WiiParticleShader* Instance();

    WiiParticleShader();

    void        SetMatrices(const Matrix* pWorld) override;
    void        Draw(ShaderSurface* pSurface, int cullSubSurfaces) override;
    const char* GetName() const override { return "Particle"; }
    // Copies the container: the system is lit by its light list.
    void        SetLights(LightContainer* pLights, const Matrix* pLocalToWorld) override;

    // Ambient colour plus every listed light's share at the system's position.
    void CalculateLights(Vector* pColour) const;
    // One light's share at a position, added to the colour.
    static void AddLight(const Light& light, const Vector& worldPosition, Vector* pColour);

private:
    LightContainer m_LightContainer;
    Vector         m_WorldPosition;
};
