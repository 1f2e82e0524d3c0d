// The debug overlay pages, an entity that ticks even while the scene is paused.
#pragma once

#include "Engine/Entities/Entity.h"

class DebugOverlay : public Entity
{
public:
    static DebugOverlay* Instance();

    int Initialize();

    // No type record: it is made by code only.
    unsigned int GetEntityType() override { return 0; }
    int          IsTypeOf(unsigned int) override { return 0; }

private:
    DebugOverlay() {}
};
