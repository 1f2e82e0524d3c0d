// The manager of the UI entities.
#pragma once

#include "Engine/Entities/Entity.h"

class UIManager : public Entity
{
    DECLARE_ENTITY_TYPE(UIManager)

public:
    static void Register() { Type.Register(); }
    UIManager();
    ~UIManager() override;

    virtual int Initialize();
};
