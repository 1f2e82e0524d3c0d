// The program's root entity. The game layer supplies the one instance; it registers itself.
#pragma once

#include "Engine/Entity.h"

class GameEntity : public Entity
{
public:
    GameEntity();
    ~GameEntity() override;

    static GameEntity* Instance() { return s_pInstance; }

    // Registers every asset, entity and action type of the engine; the game adds its own.
    virtual void RegisterTypes();

private:
    static GameEntity* s_pInstance;
};
