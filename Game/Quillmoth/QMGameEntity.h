// The game's root entity: start-up flow, front end, chapters, levels, checkpoints and options.
#pragma once

#include "Engine/Entities/GameEntity.h"

class QMGameEntity : public GameEntity
{
public:
    void RegisterTypes() override;
    int  Initialize(const EntityDesc* pDesc) override;
    void Tick(float deltaSeconds) override;
    void RenderSafeUpdate() override;
    void UnInitialize() override;
};
