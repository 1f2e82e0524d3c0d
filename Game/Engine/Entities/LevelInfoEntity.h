// The level's global settings: default fog and back colour.
#pragma once

#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityID.h"
#include "Engine/Math/Vector.h"

class LevelInfoEntity : public Entity
{
    DECLARE_ENTITY_TYPE(LevelInfoEntity)

public:
    // The current level's info entity; none until a level is loaded.
    static LevelInfoEntity* GetInstance() { return s_pInstance; }

    // The newest level info entity is the current one; taking one down clears only itself, so a
    // second level's entity stays current when the first one's level goes.
    void Initialize(const EntityDesc* pEntityDesc) override;
    void UnInitialize() override;

    const EntityID& GetDefaultFog() const { return m_DefaultFog; }
    int             UseBackColor() const { return m_UseBackColor; }
    const Vector&   GetBackColor() const { return m_BackColor; }

protected:
    static LevelInfoEntity* s_pInstance;

    EntityID m_DefaultFog;
    int      m_UseBackColor = 0;
    Vector   m_BackColor;
};
