/*
 * Registers the effects manager as an entity type with its own channel and sets it up under a
 * newly created entity ID; Play and Stop do nothing yet.
 */
#include "Engine/Render/EffectsManager.h"

#include "Engine/Entities/EntityChannel.h"
#include "Engine/Entities/EntityDesc.h"

namespace Effects
{
DEFINE_ENTITY_TYPE(EffectsManager, "Effects::EffectsManager", Entity, "EffectsManager")

EffectsManagerChannel::EffectsManagerChannel()
    : TEntityTypeChannel<EffectsManagerChannel>(TEntityTypeChannel<EntityChannel>::Instance())
{
}

void EffectsManager::Register()
{
    Type.Register();
    // Asking for the instance here makes sure the channel exists once the type is registered.
    TEntityTypeChannel<EffectsManagerChannel>::Instance();
}

EntityTypeChannel* EffectsManager::GetEntityTypeChannel()
{
    return TEntityTypeChannel<EffectsManagerChannel>::Instance();
}

EffectsManager::EffectsManager()
{
}

EffectsManager::~EffectsManager()
{
}

int EffectsManager::Initialize()
{
    EntityDesc desc;
    desc.m_EntityID = EntityID::Create();
    Entity::Initialize(&desc);
    return 1;
}

void EffectsManager::Uninitialize()
{
    // Entity's own teardown runs only while the entity is flagged as needing it.
    if (m_RequiresUnInitialize)
        Entity::UnInitialize();
}
unsigned int EffectsManager::Play(AssetHandle*, const Matrix*)
{
    return 0;
}

void EffectsManager::Stop(unsigned int)
{
}
} // namespace Effects
