// A point light placed in a level.
#pragma once

#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Entities/EntityIDList.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Render/PointLight.h"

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

class PointLightEntity : public Entity
{
    DECLARE_ENTITY_TYPE(PointLightEntity)

public:
    PointLightEntity();
    ~PointLightEntity() override;

    static void   Register();
    void          Initialize(const EntityDesc* pEntityDesc) override;
    int           WantsPostInitialize() override { return 1; }
    void          PostInitialize(const EntityDesc* pEntityDesc) override;
    void          UnInitialize() override;
    void          Enable(int enable) override;
    const Matrix* GetWorldMatrix() override { return &m_WorldMatrix; }
    const Matrix* GetProposedWorldMatrix() override { return &m_ProposedWorldMatrix; }
    void          SetProposedWorldMatrix(const Matrix* pWorldMatrix) override { m_ProposedWorldMatrix = *pWorldMatrix; }
    void          Update() override;
    EntityDesc*   GetLoadingDesc() override { return new PointLightEntityDesc; }

    PointLight* GetLight() { return &m_PointLight; }

private:
    PointLight m_PointLight;
    Matrix     m_ProposedWorldMatrix;
    Matrix     m_WorldMatrix;
};
