// A directional light placed in a level: it can fade its colour and turn with the view camera.
#pragma once

#include "Engine/Render/DirectionalLight.h"
#include "Engine/Render/LightEntity.h"

DECLARE_ENTITY_CHANNEL(DirectionalLightEntityChannel)

class DirectionalLightEntityDesc : public LightEntityDesc
{
public:
    DirectionalLightEntityDesc();
    int Populate(IXMLReader* pIXMLReader) override;

    float m_ShadowNear;
    float m_ShadowFar;
    float m_ShadowWidth;
    float m_ShadowHeight;
    int   m_UseCameraOrientation;
    int   m_CameraAngleX;   // degrees
    int   m_CameraAngleY;
};

class DirectionalLightEntity : public LightEntity
{
    DECLARE_ENTITY_TYPE(DirectionalLightEntity)

public:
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
    void               Tick(float deltaSeconds) override;
    EntityDesc*        GetLoadingDesc() override { return new DirectionalLightEntityDesc; }

    void Interpolate(float interpolateTime, int red, int green, int blue) { m_Color.Interpolate(interpolateTime, red, green, blue); }

    DirectionalLight* GetLight() { return &m_DirectionalLight; }

    // Shared with the rim light: the light set up from a description, and the view-camera turn.
    static void SetUpLight(DirectionalLight* pLight, const DirectionalLightEntityDesc* pDesc);
    static void FollowViewCamera(Matrix* pProposed, float radiansX, float radiansY);

protected:
    Camera* GetLightCamera() override { return m_DirectionalLight.GetCamera(); }

private:
    ColorInterpolate  m_Color;
    DirectionalLight  m_DirectionalLight;
    CameraOrientation m_CameraOrientation;
};
