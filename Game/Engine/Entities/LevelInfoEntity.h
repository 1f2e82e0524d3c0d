// The level's global settings: default fog and back colour.
#pragma once

#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Entities/EntityID.h"
#include "Engine/Math/Vector.h"

// The level's settings the frame set-up reads: ambient and back colours, the default fog and lights.
class LevelInfoEntityDesc : public EntityDesc
{
public:
    LevelInfoEntityDesc();
    int Populate(IXMLReader* pIXMLReader) override;

    Vector   m_AmbientColor;
    Vector   m_BackColor;
    int      m_UseBackColor;
    EntityID m_DefaultFog;
    EntityID m_DefaultRimLight;
    EntityID m_DefaultDirectionalLight;
    EntityID m_DefaultDirectionalLight2;
    EntityID m_DefaultDirectionalLight3;
};

class LevelInfoEntity : public Entity
{
    DECLARE_ENTITY_TYPE(LevelInfoEntity)

public:
    // The current level's info entity; none until a level is loaded.
    static LevelInfoEntity* GetInstance() { return s_pInstance; }
    static void             Register() { Type.Register(); }

    // The newest level info entity is the current one; taking one down clears only itself, so a
    // second level's entity stays current when the first one's level goes.
    void Initialize(const EntityDesc* pEntityDesc) override;
    void UnInitialize() override;

    EntityDesc*     GetLoadingDesc() override { return new LevelInfoEntityDesc; }
    const EntityID& GetDefaultFog() const { return m_DefaultFog; }
    const EntityID& GetDefaultRimLight() const { return m_DefaultRimLight; }
    const EntityID& GetDefaultDirectionalLight() const { return m_DefaultDirectionalLight; }
    const EntityID& GetDefaultDirectionalLight2() const { return m_DefaultDirectionalLight2; }
    const EntityID& GetDefaultDirectionalLight3() const { return m_DefaultDirectionalLight3; }
    int             UseBackColor() const { return m_UseBackColor; }
    const Vector&   GetBackColor() const { return m_BackColor; }

protected:
    static LevelInfoEntity* s_pInstance;

    EntityID m_DefaultFog;
    EntityID m_DefaultRimLight;
    EntityID m_DefaultDirectionalLight;
    EntityID m_DefaultDirectionalLight2;
    EntityID m_DefaultDirectionalLight3;
    int      m_UseBackColor = 0;
    Vector   m_BackColor;
};
