// The manager of the UI entities.
#pragma once

#include "Engine/Entities/Entity.h"

class UIManager : public Entity
{
public:
    UIManager();
    ~UIManager() override;

    virtual int Initialize();
};
