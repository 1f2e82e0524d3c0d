// A fog volume placed in the level.
#pragma once

#include "Engine/Entity.h"
#include "Engine/FogComponent.h"

class FogEntity : public Entity
{
public:
    const FogComponent* GetCurrentFog() const { return &m_Fog; }

private:
    FogComponent m_Fog;
};
