// The level-data description from which an entity initialises itself.
#pragma once

#include "Engine/Entities/EntityID.h"

class EntityDesc
{
public:
    EntityDesc() {}
    virtual ~EntityDesc() {}

    EntityID m_EntityID;
};
