/*
 * Starts the effects manager as an entity by handing Entity::Initialize a blank desc with a newly
 * created ID.
 */
#include "Engine/EffectsManager.h"

#include "Engine/EntityDesc.h"

namespace Effects
{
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
    return Entity::Initialize(&desc);
}

void EffectsManager::Uninitialize()
{
}
} // namespace Effects
