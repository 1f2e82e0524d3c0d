/*
 * Starts the shared level settings pointer as null.
 */
#include "Engine/LevelInfoEntity.h"

LevelInfoEntity* LevelInfoEntity::s_pInstance = nullptr;
