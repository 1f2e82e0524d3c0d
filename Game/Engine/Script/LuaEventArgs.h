// The packed argument list of a script event: an EventArgs with the pointer arguments scripts pass
// for state machines and projectiles.
#pragma once

#include "Engine/Events/EventArgs.h"

class Projectile;
class StateMachine;

class LuaEventArgs : public EventArgs
{
public:
    enum
    {
        BUFFER_SIZE = 512
    };

    explicit LuaEventArgs(unsigned int dataSize) : EventArgs(dataSize) {}

    void          ClearArgs() { Reset(); }
    void          AddStateMachine(StateMachine* pStateMachine) { AddVoid(pStateMachine); }
    StateMachine* GetStateMachine() { return static_cast<StateMachine*>(GetVoid()); }
    void          AddProjectile(Projectile* pProjectile) { AddVoid(pProjectile); }
    Projectile*   GetProjectile() { return static_cast<Projectile*>(GetVoid()); }
};
