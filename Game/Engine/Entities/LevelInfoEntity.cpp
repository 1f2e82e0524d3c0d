#include "Engine/Entities/LevelInfoEntity.h"

DEFINE_ENTITY_TYPE(LevelInfoEntity, "LevelInfoEntity", Entity, "VX.Data.Level.LevelInfoEntityData")

LevelInfoEntity* LevelInfoEntity::s_pInstance = nullptr;

void LevelInfoEntity::Initialize(const EntityDesc* pEntityDesc)
{
    Entity::Initialize(pEntityDesc);
    s_pInstance = this;
}

void LevelInfoEntity::UnInitialize()
{
    if (s_pInstance == this)
        s_pInstance = nullptr;
    Entity::UnInitialize();
}
