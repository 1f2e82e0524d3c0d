#include "Engine/Render/FogEntity.h"

#include "Engine/Entities/EntityChannel.h"

DEFINE_ENTITY_TYPE(FogEntity, "FogEntity", Entity, "VX.Data.Level.FogEntityData")

FogEntityChannel::FogEntityChannel() : TEntityTypeChannel<FogEntityChannel>(TEntityTypeChannel<EntityChannel>::Instance())
{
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
