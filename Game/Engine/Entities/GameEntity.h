// The program's root entity. The game layer supplies the one instance; it registers itself.
#pragma once

#include "Engine/Entities/Entity.h"

class GameEntity : public Entity
{
public:
    GameEntity();
    ~GameEntity() override;

    static GameEntity* Instance() { return s_pInstance; }
    // Test aid: puts another root in place (and back).
    static void SetInstance(GameEntity* pInstance) { s_pInstance = pInstance; }

    // Registers every asset, entity and action type of the engine; the game adds its own.
    virtual void RegisterTypes();

    // Puts up the console-guideline popup for a message key ("NAND_07", ...).
    virtual void ShowTRCMessage(const char* pMessageKey) {}
    // Takes that popup down again; 1 when it was up.
    virtual int HideTRCMessage(const char* pMessageKey) { return 0; }
    // The movie that shows those popups; none until the front end is up.
    virtual EntityHandle* GetTRCPopupMovie() { return nullptr; }

private:
    static GameEntity* s_pInstance;
};
