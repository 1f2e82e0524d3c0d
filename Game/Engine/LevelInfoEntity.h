// The level's global settings: default fog and back colour.
#pragma once

#include "Engine/Entity.h"
#include "Engine/EntityID.h"

class LevelInfoEntity : public Entity
{
public:
    // The current level's info entity; none until a level is loaded.
    static LevelInfoEntity* GetInstance() { return s_pInstance; }

    const EntityID& GetDefaultFog() const { return m_DefaultFog; }
    int             UseBackColor() const { return m_UseBackColor; }

protected:
    static LevelInfoEntity* s_pInstance;

    EntityID m_DefaultFog;
    int      m_UseBackColor = 0;
};
