// A level's fog: the fog in effect, which can fade to new colours and distances over time.
#pragma once

#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Render/FogComponent.h"

DECLARE_ENTITY_CHANNEL(FogEntityChannel)

class FogEntityDesc : public EntityDesc
{
public:
    FogEntityDesc();
    int Populate(IXMLReader* pIXMLReader) override;

    Vector             m_Color;
    FogComponent::Type m_Type;
    float              m_StartDistance;
    float              m_EndDistance;
};

class FogEntity : public Entity
{
    DECLARE_ENTITY_TYPE(FogEntity)

public:
    FogEntity();
    ~FogEntity() override;

    static void        Register();
    EntityTypeChannel* GetEntityTypeChannel() override;
    int                WantsPostInitialize() override { return 1; }
    void               PostInitialize(const EntityDesc* pEntityDesc) override;
    void               UnInitialize() override;
    void               Tick(float deltaSeconds) override;
    EntityDesc*        GetLoadingDesc() override;

    const FogComponent* GetCurrentFog() const { return &m_CurrentFog; }
    // Fades from the fog shown now to the colour (0..255 each) and distances; the type stays.
    void Interpolate(float interpolateTime, int red, int green, int blue, float startDistance, float endDistance);
    static void OnInterpolate(EntityHandle* pMe, float interpolateTime, int red, int green, int blue,
                              float startDistance, float endDistance);

private:
    void LerpFog(float t);

    FogComponent m_StartFog;
    FogComponent m_EndFog;
    FogComponent m_CurrentFog;
    float        m_InterpolateTime;
    float        m_CurrentTime;
};
