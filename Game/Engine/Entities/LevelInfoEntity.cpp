#include "Engine/Entities/LevelInfoEntity.h"

DEFINE_ENTITY_TYPE(LevelInfoEntity, "LevelInfoEntity", Entity, "VX.Data.Level.LevelInfoEntityData")

LevelInfoEntity* LevelInfoEntity::s_pInstance = nullptr;
