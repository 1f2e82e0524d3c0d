// The level's global settings: ambient colour, gravity, game time scale, the background colour with
// a timed change, the default fog, rim light and directional lights, and the material draw order.
// The newest one initialised is the level's instance.
#pragma once

#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Entities/EntityID.h"
#include "Engine/Math/Vector.h"

class MaterialOrderComponent;

class LevelInfoEntityDesc : public EntityDesc
{
public:
    // Level data stores gravity in metres per second squared; the world works in these units.
    static constexpr float kGravityScale = 12.35f;

    LevelInfoEntityDesc();
    ~LevelInfoEntityDesc() override;
    int Populate(IXMLReader* pIXMLReader) override;

    Vector                  m_AmbientColor;
    Vector                  m_BackColor;
    int                     m_UseBackColor;
    float                   m_TimeScale;
    Vector                  m_Gravity;
    EntityID                m_DefaultFog;
    EntityID                m_DefaultRimLight;
    EntityID                m_DefaultDirectionalLight;
    EntityID                m_DefaultDirectionalLight2;
    EntityID                m_DefaultDirectionalLight3;
    // Made by Populate; the entity takes it over.
    mutable MaterialOrderComponent* m_pMaterialOrder;
};

class LevelInfoEntity : public Entity
{
    DECLARE_ENTITY_TYPE(LevelInfoEntity)

public:
    struct ColorLerp
    {
        Vector startColor;
        Vector endColor;
        float  currentTime;
        float  interpolateTime;
    };

    LevelInfoEntity();
    ~LevelInfoEntity() override;

    static void             Register() { Type.Register(); }
    static LevelInfoEntity* GetInstance() { return s_pInstance; }
    static void             SetTimeScaleValue(float timeScale);

    // Taking down a level info that is no longer the instance leaves the newer one current.
    void        Initialize(const EntityDesc* pEntityDesc) override;
    void        UnInitialize() override;
    void        Tick(float deltaSeconds) override;
    EntityDesc* GetLoadingDesc() override;

    const EntityID& GetDefaultFog() const { return m_DefaultFog; }
    const EntityID& GetDefaultRimLight() const { return m_DefaultRimLight; }
    const EntityID& GetDefaultDirectionalLight() const { return m_DefaultDirectionalLight; }
    const EntityID& GetDefaultDirectionalLight2() const { return m_DefaultDirectionalLight2; }
    const EntityID& GetDefaultDirectionalLight3() const { return m_DefaultDirectionalLight3; }
    int             UseBackColor() const { return m_UseBackColor; }
    void            GetBackColor(Vector* pBackColor) const;
    Vector          GetBackColor() const
    {
        Vector color;
        GetBackColor(&color);
        return color;
    }
    const Vector& GetAmbientColor() const { return m_AmbientColor; }
    const Vector& GetGravity() const { return m_Gravity; }
    float         GetTimeScale() const { return m_TimeScale; }

    // red, green and blue in 0 to 255.
    void OnInterpolateBackColor(EntityHandle* pHandle, float interpolateTime, int red, int green, int blue);

protected:
    static LevelInfoEntity* s_pInstance;

    Vector                  m_AmbientColor;
    Vector                  m_Gravity;
    EntityID                m_DefaultFog;
    EntityID                m_DefaultDirectionalLight;
    EntityID                m_DefaultDirectionalLight2;
    EntityID                m_DefaultDirectionalLight3;
    EntityID                m_DefaultRimLight;
    int                     m_UseBackColor;
    float                   m_TimeScale;
    ColorLerp               m_BackColorLerp;
    MaterialOrderComponent* m_pMaterialOrder;
};
