// A fog volume placed in the level.
#pragma once

#include "Engine/Entities/Entity.h"
#include "Engine/Render/FogComponent.h"

DECLARE_ENTITY_CHANNEL(FogEntityChannel)

class FogEntity : public Entity
{
    DECLARE_ENTITY_TYPE(FogEntity)

public:
    static void        Register();
    EntityTypeChannel* GetEntityTypeChannel() override;

    const FogComponent* GetCurrentFog() const { return &m_Fog; }

private:
    FogComponent m_Fog;
};
