// A fog volume placed in the level.
#pragma once

#include "Engine/Entities/Entity.h"
#include "Engine/Render/FogComponent.h"

class FogEntity : public Entity
{
public:
    const FogComponent* GetCurrentFog() const { return &m_Fog; }

private:
    FogComponent m_Fog;
};
