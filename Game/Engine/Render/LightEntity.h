// What the light entities share: the light joins the scene after the entity's initialisation, leaves
// it with the entity and follows its enable state; the proposed matrix places the light (through its
// camera, where it has one). The colour fade serves the lights that take "Interpolate".
#pragma once

#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/EntityIDList.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Render/Light.h"

class Camera;
class IXMLReader;

// The keys of a light that may cast shadows: colour, intensities, the three filters and their lists.
class LightEntityDesc : public EntityDesc
{
public:
    LightEntityDesc();

    Vector                   m_Color;
    float                    m_Intensity;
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

protected:
    // Inside the light's base object.
    void ReadLightKeys(IXMLReader* pIXMLReader);

public:
    // Colour, intensities and the three lists onto the light.
    void SetUpLight(Light* pLight) const;
};

class LightEntity : public Entity
{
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

    int           WantsPostInitialize() override { return 1; }
    void          PostInitialize(const EntityDesc* pEntityDesc) override;
    void          UnInitialize() override;
    void          Enable(int enable) override;
    // The light camera's matrix where the light has one, else the proposed matrix.
    const Matrix* GetWorldMatrix() override;
    const Matrix* GetProposedWorldMatrix() override { return &m_ProposedWorldMatrix; }
    void          SetProposedWorldMatrix(const Matrix* pWorldMatrix) override { m_ProposedWorldMatrix = *pWorldMatrix; }
    // Places the light's camera at the proposed matrix.
    void          Update() override;

protected:
    // The light is a member of the derived class: only its address is kept here.
    explicit LightEntity(Light* pLight);
    ~LightEntity() override {}

    virtual Camera* GetLightCamera() { return nullptr; }

    // The "Interpolate" handler of type T, bound once on its type channel.
    template <class T>
    static void RegisterInterpolate(EventSystem::Channel* pChannel, bool* pRegistered)
    {
        if (pChannel == nullptr || *pRegistered)
            return;
        *pRegistered = true;
        pChannel->AddHandler("Interpolate", &LightEntity::OnInterpolate<T>);
    }
    template <class T>
    static void OnInterpolate(EntityHandle* pMe, float interpolateTime, int red, int green, int blue)
    {
        T* pLight = ENTITY_FROM_HANDLE(pMe, T);
        if (pLight != nullptr)
            pLight->Interpolate(interpolateTime, red, green, blue);
    }

    Light* m_pLight;
    Matrix m_ProposedWorldMatrix;
};
