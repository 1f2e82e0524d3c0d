// The level's rim light: a directional light that always turns with the view camera.
#pragma once

#include "Engine/Render/DirectionalLightEntity.h"
#include "Engine/Render/RimLight.h"

DECLARE_ENTITY_CHANNEL(RimLightEntityChannel)

// The rim light's data object carries the directional light's keys and none of its own.
class RimLightEntityDesc : public EntityDesc
{
public:
    int Populate(IXMLReader* pIXMLReader) override;

    DirectionalLightEntityDesc m_LightDesc;
};

class RimLightEntity : public LightEntity
{
    DECLARE_ENTITY_TYPE(RimLightEntity)

public:
    RimLightEntity();
    ~RimLightEntity() override;

    static void        Register();
    EntityTypeChannel* GetEntityTypeChannel() override;
    void               Initialize(const EntityDesc* pEntityDesc) override;
    void               Tick(float deltaSeconds) override;
    EntityDesc*        GetLoadingDesc() override { return new RimLightEntityDesc; }

    void Interpolate(float interpolateTime, int red, int green, int blue) { m_Color.Interpolate(interpolateTime, red, green, blue); }

    RimLight* GetLight() { return &m_RimLight; }

protected:
    Camera* GetLightCamera() override { return m_RimLight.GetCamera(); }

private:
    RimLight         m_RimLight;
    ColorInterpolate m_Color;
    float            m_RadiansX;
    float            m_RadiansY;
};
