// The particle effects manager entity.
#pragma once

#include "Engine/Entities/Entity.h"

namespace Effects
{
class EffectsManagerChannel : public TEntityTypeChannel<EffectsManagerChannel>
{
public:
    static const char* GetName() { return "Effects::EffectsManagerChannel"; }
    EffectsManagerChannel();
};

class EffectsManager : public Entity
{
    DECLARE_ENTITY_TYPE(EffectsManager)

public:
    static void        Register();
    EntityTypeChannel* GetEntityTypeChannel() override;
    EffectsManager();
    ~EffectsManager() override;

    int  Initialize();
    void Uninitialize();
};
} // namespace Effects
