// The particle effects manager entity.
#pragma once

#include "Engine/Entities/Entity.h"

namespace Effects
{
class EffectsManager : public Entity
{
public:
    EffectsManager();
    ~EffectsManager() override;

    int  Initialize();
    void Uninitialize();
};
} // namespace Effects
