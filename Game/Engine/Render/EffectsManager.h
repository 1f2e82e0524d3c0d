// The particle effects manager entity.
#pragma once

#include "Engine/Entities/Entity.h"

class AssetHandle;
class Matrix;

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

    // No effect asset type is loaded yet, so nothing starts: the id is 0, which callers read as "not
    // playing" and try again later.
    unsigned int Play(AssetHandle* pEffect, const Matrix* pMatrix);
    void         Stop(unsigned int id);
};
} // namespace Effects
