// Settings the physics world needs in tests, shared by every test file that makes a world.
#pragma once

#include "Engine/Data/RegistryFloat.h"

namespace physicstest
{
// The world's required size setting, declared once for the whole test program.
inline void SetPhysicsWorldSize(float size)
{
    static RegistryFloat s_PhysicsWorldSize("Game", "PhysicsWorldSize", size);
    s_PhysicsWorldSize = size;
}
} // namespace physicstest
