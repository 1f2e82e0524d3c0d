#include "Quillmoth/QMGameEntity.h"

// The one root entity of the program; constructed before main so the engine finds it.
static QMGameEntity s_QMGameEntity;

void QMGameEntity::RegisterTypes()
{
    GameEntity::RegisterTypes();
}

int QMGameEntity::Initialize(const EntityDesc* pDesc)
{
    return GameEntity::Initialize(pDesc);
}

void QMGameEntity::Tick(float deltaSeconds)
{
    GameEntity::Tick(deltaSeconds);
}

void QMGameEntity::RenderSafeUpdate()
{
    GameEntity::RenderSafeUpdate();
}

void QMGameEntity::UnInitialize()
{
    GameEntity::UnInitialize();
}
