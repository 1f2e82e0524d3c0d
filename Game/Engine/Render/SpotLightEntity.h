// A spot light placed in a level: the light's camera follows the entity's matrix.
#pragma once

#include "Engine/Render/LightEntity.h"
#include "Engine/Render/SpotLight.h"

class SpotLightEntityDesc : public LightEntityDesc
{
public:
    SpotLightEntityDesc();
    int Populate(IXMLReader* pIXMLReader) override;

    float        m_NearClip;   // the level value plus 0.1
    float        m_FarClip;
    float        m_Hotspot;    // full inner cone angle, degrees
    float        m_Falloff;    // full outer cone angle, degrees
    AssetHandle* m_pProjectedTexture;
};

class SpotLightEntity : public LightEntity
{
    DECLARE_ENTITY_TYPE(SpotLightEntity)

public:
    SpotLightEntity();
    ~SpotLightEntity() override;

    static void   Register();
    void          Initialize(const EntityDesc* pEntityDesc) override;
    EntityDesc*   GetLoadingDesc() override { return new SpotLightEntityDesc; }

    SpotLight* GetLight() { return &m_SpotLight; }

protected:
    Camera* GetLightCamera() override { return m_SpotLight.GetCamera(); }

private:
    SpotLight m_SpotLight;
};
