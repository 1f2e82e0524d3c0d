// The root type channel: the events that every entity has.
#pragma once

#include "Engine/Entities/EntityTypeChannel.h"

class EntityChannel : public TEntityTypeChannel<EntityChannel>
{
public:
    static const char* GetName() { return "EntityChannel"; }
    EntityChannel();
};
