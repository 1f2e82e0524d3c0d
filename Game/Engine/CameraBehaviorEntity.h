// Owner of the active camera behaviour.
#pragma once

#include "Engine/CameraType.h"
#include "Engine/Entity.h"

class CameraBehaviorEntity : public Entity
{
public:
    virtual CameraType GetCurrentBehavior() const = 0;
};
