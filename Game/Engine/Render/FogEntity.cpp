/*
 * Registers the fog entity type and its channel, which declares a FogChanged event carrying an
 * entity handle.
 */
#include "Engine/Render/FogEntity.h"

#include "Engine/Entities/EntityChannel.h"

class EntityHandle;

DEFINE_ENTITY_TYPE(FogEntity, "FogEntity", Entity, "VX.Data.Level.FogEntityData")

FogEntityChannel::FogEntityChannel() : TEntityTypeChannel<FogEntityChannel>(TEntityTypeChannel<EntityChannel>::Instance())
{
    // The event can only be declared if the base constructor obtained a channel.
    if (m_pChannel != nullptr)
        m_pChannel->RegisterEvent<EntityHandle*>("FogChanged");
}

void FogEntity::Register()
{
    Type.Register();
    TEntityTypeChannel<FogEntityChannel>::Instance();
}

EntityTypeChannel* FogEntity::GetEntityTypeChannel()
{
    return TEntityTypeChannel<FogEntityChannel>::Instance();
}
