// An entity that plays a Flash movie; variables of the movie are set by name.
#pragma once

#include "Engine/Entities/Entity.h"

class UIFlashEntity : public Entity
{
public:
    virtual void SetVariableInt(const char* pVarName, int value) {}
};
