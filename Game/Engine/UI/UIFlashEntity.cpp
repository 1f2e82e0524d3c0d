#include "Engine/UI/UIFlashEntity.h"

#include "Engine/Entities/EntityChannel.h"

DEFINE_ENTITY_TYPE(UIFlashEntity, "UIFlashEntity", Entity, "VX.Data.Level.UIFlashEntityData")

UIFlashEntityChannel::UIFlashEntityChannel()
    : TEntityTypeChannel<UIFlashEntityChannel>(TEntityTypeChannel<EntityChannel>::Instance())
{
}

void UIFlashEntity::Register()
{
    Type.Register();
    TEntityTypeChannel<UIFlashEntityChannel>::Instance();
}

EntityTypeChannel* UIFlashEntity::GetEntityTypeChannel()
{
    return TEntityTypeChannel<UIFlashEntityChannel>::Instance();
}
