// A directional light that the default shader uses as its rim term instead of an ordinary light.
#pragma once

#include "Engine/Render/DirectionalLight.h"

class RimLight : public DirectionalLight
{
public:
    ~RimLight() override {}
    Type GetType() const override { return Type_RimLight; }
};
