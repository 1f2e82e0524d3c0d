// Owner of the active camera behaviour.
#pragma once

#include "Engine/Cameras/CameraType.h"
#include "Engine/Entities/Entity.h"

class CameraBehaviorEntity : public Entity
{
public:
    virtual CameraType GetCurrentBehavior() const = 0;
};
