#include "Engine/Render/EffectsManager.h"

#include "Engine/Entities/EntityDesc.h"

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
