// A directional light placed in a level: it can fade its colour and turn with the view camera.
#pragma once

#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Entities/EntityIDList.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Render/DirectionalLight.h"

DECLARE_ENTITY_CHANNEL(DirectionalLightEntityChannel)

class DirectionalLightEntityDesc : public EntityDesc
{
public:
    DirectionalLightEntityDesc();
    int Populate(IXMLReader* pIXMLReader) override;

    Vector                   m_Color;
    float                    m_ShadowNear;
    float                    m_ShadowFar;
    float                    m_ShadowWidth;
    float                    m_ShadowHeight;
    float                    m_ShadowIntensity;
    float                    m_Intensity;
    int                      m_AffectsParticles;
    int                      m_UseCameraOrientation;
    int                      m_CameraAngleX;   // degrees
    int                      m_CameraAngleY;
    Light::SearchFilter      m_CastLight;
    Light::SearchFilter      m_CastShadow;
    Light::SearchFilter      m_ReceiveShadow;
    EntityIDList             m_LightReceiverEntityIdList;
    EntityIDList             m_ShadowReceiverEntityIdList;
    EntityIDList             m_ShadowCasterEntityIdList;
    EntityIDList::SearchType m_LightReceiverSearchType;
    EntityIDList::SearchType m_ShadowReceiverSearchType;
    EntityIDList::SearchType m_ShadowCasterSearchType;
};

class DirectionalLightEntity : public Entity
{
    DECLARE_ENTITY_TYPE(DirectionalLightEntity)

public:
    // A linear fade of the light's colour; t uses the time before each tick's addition.
    struct ColorInterpolate
    {
        Vector startColor;
        Vector endColor;
        float  currentTime;
        float  totalTime;

        void   Reset(const Vector& color);
        // The colour this tick shows; then the tick's time is added.
        Vector Tick(float deltaSeconds);
        void   Interpolate(float interpolateTime, int red, int green, int blue);
    };

    struct CameraOrientation
    {
        int   useCameraOrientation;
        float cameraRadianX;
        float cameraRadianY;
    };

    DirectionalLightEntity();
    ~DirectionalLightEntity() override;

    static void        Register();
    EntityTypeChannel* GetEntityTypeChannel() override;
    void               Initialize(const EntityDesc* pEntityDesc) override;
    int                WantsPostInitialize() override { return 1; }
    void               PostInitialize(const EntityDesc* pEntityDesc) override;
    void               UnInitialize() override;
    void               Enable(int enable) override;
    void               Tick(float deltaSeconds) override;
    const Matrix*      GetWorldMatrix() override;
    const Matrix*      GetProposedWorldMatrix() override { return &m_ProposedWorldMatrix; }
    void               SetProposedWorldMatrix(const Matrix* pWorldMatrix) override { m_ProposedWorldMatrix = *pWorldMatrix; }
    void               Update() override;
    EntityDesc*        GetLoadingDesc() override { return new DirectionalLightEntityDesc; }

    void        Interpolate(float interpolateTime, int red, int green, int blue);
    static void OnInterpolate(EntityHandle* pMe, float interpolateTime, int red, int green, int blue);

    DirectionalLight* GetLight() { return &m_DirectionalLight; }

    // Shared with the rim light: the light set up from a description, and the view-camera turn.
    static void SetUpLight(DirectionalLight* pLight, const DirectionalLightEntityDesc* pDesc);
    static void FollowViewCamera(Matrix* pProposed, float radiansX, float radiansY);
    static void UpdateLightCamera(DirectionalLight* pLight, const Matrix& proposed);

private:
    ColorInterpolate  m_Color;
    DirectionalLight  m_DirectionalLight;
    CameraOrientation m_CameraOrientation;
    Matrix            m_ProposedWorldMatrix;
};
