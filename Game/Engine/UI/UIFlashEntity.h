// An entity that plays a Flash movie; variables of the movie are set by name.
#pragma once

#include "Engine/Entities/Entity.h"

DECLARE_ENTITY_CHANNEL(UIFlashEntityChannel)

class UIFlashEntity : public Entity
{
    DECLARE_ENTITY_TYPE(UIFlashEntity)

public:
    static void        Register();
    EntityTypeChannel* GetEntityTypeChannel() override;

    virtual void SetVariableInt(const char* pVarName, int value) {}
};
