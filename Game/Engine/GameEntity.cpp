#include "Engine/GameEntity.h"

GameEntity* GameEntity::s_pInstance = nullptr;

GameEntity::GameEntity()
{
    s_pInstance = this;
}

GameEntity::~GameEntity()
{
    if (s_pInstance == this)
        s_pInstance = nullptr;
}

void GameEntity::RegisterTypes()
{
}
