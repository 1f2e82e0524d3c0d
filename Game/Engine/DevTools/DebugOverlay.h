// The debug overlay pages, an entity that ticks even while the scene is paused.
#pragma once

#include "Engine/Entities/Entity.h"

class DebugOverlay : public Entity
{
public:
    static DebugOverlay* Instance();

    int Initialize();

private:
    DebugOverlay() {}
};
