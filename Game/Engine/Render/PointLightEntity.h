// A point light placed in a level.
#pragma once

#include "Engine/Render/LightEntity.h"
#include "Engine/Render/PointLight.h"

// Pairs the level settings of a point light with the entity that applies them. GetLoadingDesc
// supplies an empty desc, Populate fills it from XML, and Initialize passes its values to the
// entity's own light.
class PointLightEntityDesc : public EntityDesc
{
public:
    PointLightEntityDesc();
    int Populate(IXMLReader* pIXMLReader) override;

    Vector                   m_Color;
    float                    m_FalloffExponent;
    float                    m_Radius;
    float                    m_Intensity;
    EntityIDList::SearchType m_SearchType;
    int                      m_AffectsParticles;
    EntityIDList             m_EntityIdList;
    Light::SearchFilter      m_CastLight;
};

class PointLightEntity : public LightEntity
{
    DECLARE_ENTITY_TYPE(PointLightEntity)

public:
    PointLightEntity();
    ~PointLightEntity() override;

    static void   Register();
    void          Initialize(const EntityDesc* pEntityDesc) override;
    const Matrix* GetWorldMatrix() override { return &m_WorldMatrix; }
    void          Update() override;
    // Each call allocates a new desc, and the entity keeps no pointer to it.
    EntityDesc*   GetLoadingDesc() override { return new PointLightEntityDesc; }

    PointLight* GetLight() { return &m_PointLight; }

private:
    PointLight m_PointLight;
    // The matrix last taken over by Update; a new placement waits in m_ProposedWorldMatrix until
    // then.
    Matrix     m_WorldMatrix;
};
