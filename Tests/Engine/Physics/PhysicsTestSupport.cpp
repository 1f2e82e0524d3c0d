/*
 * Defines, once for the program, the entity type PhysicsTestEntity declares.
 */
#include "Tests/Engine/Physics/PhysicsTestSupport.h"

namespace physicstest
{
DEFINE_ENTITY_TYPE(PhysicsTestEntity, "PhysicsTestEntity", Entity, "VX.Data.Level.PhysicsTestEntityData")
}
