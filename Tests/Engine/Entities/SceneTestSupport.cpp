/*
 * Defines RecordingEntity's type under its name and level data type.
 */
#include "Tests/Engine/Entities/SceneTestSupport.h"

namespace scenetest
{
DEFINE_ENTITY_TYPE(RecordingEntity, "RecordingEntity", Entity, "VX.Data.Level.RecordingEntityData")
} // namespace scenetest
