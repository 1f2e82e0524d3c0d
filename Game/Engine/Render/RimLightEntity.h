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

class RimLightEntity : public Entity
{
    DECLARE_ENTITY_TYPE(RimLightEntity)

public:
    typedef DirectionalLightEntity::ColorInterpolate ColorInterpolate;

    RimLightEntity();
    ~RimLightEntity() override;

    static void        Register();
    EntityTypeChannel* GetEntityTypeChannel() override;
    void               Initialize(const EntityDesc* pEntityDesc) override;
    int                WantsPostInitialize() override { return 1; }
    void               PostInitialize(const EntityDesc* pEntityDesc) override;
    void               UnInitialize() override;
    void               Enable(int enable) override;
    void               Tick(float deltaSeconds) override;
    const Matrix*      GetWorldMatrix() override;
    const Matrix*      GetProposedWorldMatrix() override { return &m_ProposedWorldMatrix; }
    void               SetProposedWorldMatrix(const Matrix* pWorldMatrix) override { m_ProposedWorldMatrix = *pWorldMatrix; }
    void               Update() override;
    EntityDesc*        GetLoadingDesc() override { return new RimLightEntityDesc; }

    void        Interpolate(float interpolateTime, int red, int green, int blue);
    static void OnInterpolate(EntityHandle* pMe, float interpolateTime, int red, int green, int blue);

    RimLight* GetLight() { return &m_RimLight; }

private:
    RimLight         m_RimLight;
    Matrix           m_ProposedWorldMatrix;
    ColorInterpolate m_Color;
    float            m_RadiansX;
    float            m_RadiansY;
};
