#include "Engine/Cameras/CameraBehaviorEntity.h"

#include "Engine/Entities/EntityChannel.h"

DEFINE_ENTITY_TYPE(CameraBehaviorEntity, "CameraBehaviorEntity", Entity, "CameraBehaviorEntity")

CameraBehaviorEntityChannel::CameraBehaviorEntityChannel()
    : TEntityTypeChannel<CameraBehaviorEntityChannel>(TEntityTypeChannel<EntityChannel>::Instance())
{
}

void CameraBehaviorEntity::Register()
{
    TEntityTypeChannel<CameraBehaviorEntityChannel>::Instance();
}

EntityTypeChannel* CameraBehaviorEntity::GetEntityTypeChannel()
{
    return TEntityTypeChannel<CameraBehaviorEntityChannel>::Instance();
}
