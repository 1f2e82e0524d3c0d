// A spot light placed in a level: the light's camera follows the entity's matrix.
#pragma once

#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Entities/EntityIDList.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Render/SpotLight.h"

class SpotLightEntityDesc : public EntityDesc
{
public:
    SpotLightEntityDesc();
    int Populate(IXMLReader* pIXMLReader) override;

    Vector                   m_Color;
    float                    m_NearClip;   // the level value plus 0.1
    float                    m_FarClip;
    float                    m_Intensity;
    float                    m_Hotspot;    // full inner cone angle, degrees
    float                    m_Falloff;    // full outer cone angle, degrees
    float                    m_ShadowIntensity;
    int                      m_AffectsParticles;
    Light::SearchFilter      m_CastLight;
    Light::SearchFilter      m_CastShadow;
    Light::SearchFilter      m_ReceiveShadow;
    EntityIDList             m_LightReceiverEntityIdList;
    EntityIDList             m_ShadowReceiverEntityIdList;
    EntityIDList             m_ShadowCasterEntityIdList;
    EntityIDList::SearchType m_LightReceiverSearchType;
    EntityIDList::SearchType m_ShadowReceiverSearchType;
    EntityIDList::SearchType m_ShadowCasterSearchType;
    AssetHandle*             m_pProjectedTexture;
};

class SpotLightEntity : public Entity
{
    DECLARE_ENTITY_TYPE(SpotLightEntity)

public:
    SpotLightEntity();
    ~SpotLightEntity() override;

    static void   Register();
    void          Initialize(const EntityDesc* pEntityDesc) override;
    int           WantsPostInitialize() override { return 1; }
    void          PostInitialize(const EntityDesc* pEntityDesc) override;
    void          UnInitialize() override;
    void          Enable(int enable) override;
    const Matrix* GetWorldMatrix() override;
    const Matrix* GetProposedWorldMatrix() override { return &m_ProposedWorldMatrix; }
    void          SetProposedWorldMatrix(const Matrix* pWorldMatrix) override { m_ProposedWorldMatrix = *pWorldMatrix; }
    void          Update() override;
    EntityDesc*   GetLoadingDesc() override { return new SpotLightEntityDesc; }

    SpotLight* GetLight() { return &m_SpotLight; }

private:
    SpotLight m_SpotLight;
    Matrix    m_ProposedWorldMatrix;
};
