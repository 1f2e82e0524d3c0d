#include "Engine/Entities/LevelInfoEntity.h"

LevelInfoEntity* LevelInfoEntity::s_pInstance = nullptr;
