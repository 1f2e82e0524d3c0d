#include "Engine/Render/DirectionalLightEntity.h"

#include "Engine/Cameras/Camera.h"
#include "Engine/Entities/EntityChannel.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Render/IViewport.h"
#include "Engine/Render/LightEntityData.h"

#include <float.h>

DEFINE_ENTITY_TYPE(DirectionalLightEntity, "DirectionalLightEntity", Entity, "VX.Data.Level.DirectionalLightEntityData")

DirectionalLightEntityChannel::DirectionalLightEntityChannel()
    : TEntityTypeChannel<DirectionalLightEntityChannel>(TEntityTypeChannel<EntityChannel>::Instance())
{
    if (m_pChannel != nullptr)
        m_pChannel->RegisterEvent<EntityHandle*, float, int, int, int>("Interpolate");
}

// ---- Description

DirectionalLightEntityDesc::DirectionalLightEntityDesc()
    : m_Color(0.0f, 0.0f, 0.0f, 0.0f), m_ShadowNear(0.0f), m_ShadowFar(0.0f), m_ShadowWidth(0.0f), m_ShadowHeight(0.0f),
      m_ShadowIntensity(0.04f), m_Intensity(1.0f), m_AffectsParticles(0), m_UseCameraOrientation(0), m_CameraAngleX(0),
      m_CameraAngleY(0), m_CastLight(Light::SearchFilter_None), m_CastShadow(Light::SearchFilter_None),
      m_ReceiveShadow(Light::SearchFilter_None), m_LightReceiverEntityIdList(25), m_ShadowReceiverEntityIdList(25),
      m_ShadowCasterEntityIdList(25), m_LightReceiverSearchType(EntityIDList::SearchIncludeAll),
      m_ShadowReceiverSearchType(EntityIDList::SearchIncludeAll), m_ShadowCasterSearchType(EntityIDList::SearchIncludeAll)
{
}

int DirectionalLightEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    int   result = EntityDesc::Populate(pIXMLReader);
    void* hRemembered = nullptr;
    if (LightEntityData::EnterBase(pIXMLReader, DirectionalLightEntity::Type.Name, &hRemembered) != nullptr)
    {
        ObjectUtil::GetColor(pIXMLReader, "Color", &m_Color, Vector(0.0f, 0.0f, 0.0f, 0.0f));
        ObjectUtil::GetFloat(pIXMLReader, "ShadowVolumeNear", &m_ShadowNear, 0.0f);
        ObjectUtil::GetFloat(pIXMLReader, "ShadowVolumeFar", &m_ShadowFar, 0.0f);
        ObjectUtil::GetFloat(pIXMLReader, "ShadowVolumeWidth", &m_ShadowWidth, 0.0f);
        ObjectUtil::GetFloat(pIXMLReader, "ShadowVolumeHeight", &m_ShadowHeight, 0.0f);
        ObjectUtil::GetFloat(pIXMLReader, "Intensity", &m_Intensity, 1.0f);
        ObjectUtil::GetFloat(pIXMLReader, "ShadowIntensity", &m_ShadowIntensity, 0.04f);
        ObjectUtil::GetBOOL(pIXMLReader, "AffectsParticles", &m_AffectsParticles, 0);
        ObjectUtil::GetInt(pIXMLReader, "CameraAngleX", &m_CameraAngleX, 0);
        ObjectUtil::GetInt(pIXMLReader, "CameraAngleY", &m_CameraAngleY, 0);
        ObjectUtil::GetBOOL(pIXMLReader, "UseCameraOrientation", &m_UseCameraOrientation, 0);
        m_CastLight = LightEntityData::ReadFilter(pIXMLReader, "CastLight");
        m_CastShadow = LightEntityData::ReadFilter(pIXMLReader, "CastShadow");
        m_ReceiveShadow = LightEntityData::ReadFilter(pIXMLReader, "ReceiveShadow");
        m_LightReceiverSearchType = LightEntityData::ReadSearchType(pIXMLReader, "LightReceiverSearchType");
        ObjectUtil::GetEntityIDList(pIXMLReader, "LightReceiverNodes", &m_LightReceiverEntityIdList);
        m_ShadowReceiverSearchType = LightEntityData::ReadSearchType(pIXMLReader, "ShadowReceiverSearchType");
        ObjectUtil::GetEntityIDList(pIXMLReader, "ShadowReceiverNodes", &m_ShadowReceiverEntityIdList);
        m_ShadowCasterSearchType = LightEntityData::ReadSearchType(pIXMLReader, "ShadowCasterSearchType");
        ObjectUtil::GetEntityIDList(pIXMLReader, "ShadowCasterNodes", &m_ShadowCasterEntityIdList);
    }
    pIXMLReader->SetCurrentTag(hRemembered);
    return result;
}

// ---- Colour fade

void DirectionalLightEntity::ColorInterpolate::Reset(const Vector& color)
{
    startColor = endColor = color;
    currentTime = totalTime = FLT_MAX;
}

Vector DirectionalLightEntity::ColorInterpolate::Tick(float deltaSeconds)
{
    if (currentTime >= totalTime)
        currentTime = totalTime;
    float t = totalTime != 0.0f ? currentTime / totalTime : 1.0f;
    currentTime += deltaSeconds;
    Vector color;
    Math::Lerp(&color, startColor, endColor, t);
    return color;
}

void DirectionalLightEntity::ColorInterpolate::Interpolate(float interpolateTime, int red, int green, int blue)
{
    if (currentTime >= totalTime)
        currentTime = totalTime;
    float t = totalTime != 0.0f ? currentTime / totalTime : 1.0f;
    Vector shown;
    Math::Lerp(&shown, startColor, endColor, t);
    startColor = shown;
    endColor = Vector(red / 255.0f, green / 255.0f, blue / 255.0f, endColor.GetW());
    totalTime = interpolateTime;
    currentTime = 0.0f;
}

// ---- Shared set-up

void DirectionalLightEntity::SetUpLight(DirectionalLight* pLight, const DirectionalLightEntityDesc* pDesc)
{
    pLight->SetColor(pDesc->m_Color);
    pLight->SetIntensity(pDesc->m_Intensity);
    EntityID name = EntityID::Create();
    pLight->Initialize(name.GetString(), pDesc->m_CastShadow != Light::SearchFilter_None);
    pLight->SetShadowIntensity(pDesc->m_ShadowIntensity);
    Camera* pCamera = pLight->GetCamera();
    pCamera->SetNearClipPlane(pDesc->m_ShadowNear);
    pCamera->SetFarClipPlane(pDesc->m_ShadowFar);
    pCamera->SetOrthographicDimensions(pDesc->m_ShadowWidth, pDesc->m_ShadowHeight);
    pCamera->SetMode(Camera::Mode_Orthographic);
    pLight->SetLightReceiverList(pDesc->m_AffectsParticles, pDesc->m_CastLight, pDesc->m_LightReceiverSearchType,
                                 &pDesc->m_LightReceiverEntityIdList);
    pLight->SetShadowCasterList(0, pDesc->m_CastShadow, pDesc->m_ShadowCasterSearchType,
                                &pDesc->m_ShadowCasterEntityIdList);
    pLight->SetShadowReceiverList(0, pDesc->m_ReceiveShadow, pDesc->m_ShadowReceiverSearchType,
                                  &pDesc->m_ShadowReceiverEntityIdList);
}

void DirectionalLightEntity::UpdateLightCamera(DirectionalLight* pLight, const Matrix& proposed)
{
    Camera* pCamera = pLight->GetCamera();
    if (pCamera == nullptr)
        return;
    Vector position, look, up;
    proposed.GetTranslation(&position);
    proposed.GetLook(&look);
    proposed.GetUp(&up);
    pCamera->SetPosition(position);
    pCamera->SetOrientation(look, up);
}

// The view camera turned half round about Y, then by the two angles; the light keeps its place.
void DirectionalLightEntity::FollowViewCamera(Matrix* pProposed, float radiansX, float radiansY)
{
    SceneManager* pScene = SceneManager::Instance();
    IViewport*    pViewport = pScene->GetNumViewports() > 0 ? pScene->GetIViewport(0u) : nullptr;
    Camera*       pCamera = pViewport != nullptr ? pViewport->GetCamera() : nullptr;
    if (pCamera == nullptr)
        return;
    Matrix m = pCamera->GetWorldMatrix();
    Matrix rotation;
    Math::RotationY(&rotation, Math::PI);
    Math::Multiply(&m, rotation, m);
    Math::RotationX(&rotation, radiansX);
    Math::Multiply(&m, rotation, m);
    Math::RotationY(&rotation, radiansY);
    Math::Multiply(&m, rotation, m);
    Vector translation;
    pProposed->GetTranslation(&translation);
    m.SetTranslation(translation);
    *pProposed = m;
}

// ---- The entity

DirectionalLightEntity::DirectionalLightEntity()
{
    m_Color.Reset(Vector(1.0f, 1.0f, 1.0f, 1.0f));
    m_CameraOrientation = CameraOrientation{0, 0.0f, 0.0f};
    m_ProposedWorldMatrix.SetIdentity();
}

DirectionalLightEntity::~DirectionalLightEntity()
{
}

void DirectionalLightEntity::Register()
{
    static bool s_HandlerAdded = false;
    Type.Register();
    EventSystem::Channel* pChannel = TEntityTypeChannel<DirectionalLightEntityChannel>::Instance()->GetChannel();
    if (pChannel == nullptr || s_HandlerAdded)
        return;
    s_HandlerAdded = true;
    pChannel->AddHandler("Interpolate", &DirectionalLightEntity::OnInterpolate);
}

EntityTypeChannel* DirectionalLightEntity::GetEntityTypeChannel()
{
    return TEntityTypeChannel<DirectionalLightEntityChannel>::Instance();
}

void DirectionalLightEntity::Initialize(const EntityDesc* pEntityDesc)
{
    Entity::Initialize(pEntityDesc);
    DirectionalLightEntityDesc        defaults;
    const DirectionalLightEntityDesc* pDesc =
        pEntityDesc != nullptr ? static_cast<const DirectionalLightEntityDesc*>(pEntityDesc) : &defaults;
    SetUpLight(&m_DirectionalLight, pDesc);
    m_ProposedWorldMatrix = pDesc->m_WorldMatrix;
    Update();
    m_CameraOrientation.cameraRadianX = Math::DegreesToRadians((float)pDesc->m_CameraAngleX);
    m_CameraOrientation.cameraRadianY = Math::DegreesToRadians((float)pDesc->m_CameraAngleY);
    m_CameraOrientation.useCameraOrientation = pDesc->m_UseCameraOrientation;
    m_Color.Reset(pDesc->m_Color);
    SetCanTick(1);
}

void DirectionalLightEntity::PostInitialize(const EntityDesc* pEntityDesc)
{
    Entity::PostInitialize(pEntityDesc);
    SceneManager::Instance()->AddLight(&m_DirectionalLight);
}

void DirectionalLightEntity::UnInitialize()
{
    SceneManager::Instance()->RemoveLight(&m_DirectionalLight);
    m_DirectionalLight.UnInitialize();
    Entity::UnInitialize();
}

void DirectionalLightEntity::Enable(int enable)
{
    Entity::Enable(enable);
    if (enable == 1)
        SceneManager::Instance()->AddLight(&m_DirectionalLight);
    else
        SceneManager::Instance()->RemoveLight(&m_DirectionalLight);
}

void DirectionalLightEntity::Tick(float deltaSeconds)
{
    m_DirectionalLight.SetColor(m_Color.Tick(deltaSeconds));
    if (m_CameraOrientation.useCameraOrientation == 1)
        FollowViewCamera(&m_ProposedWorldMatrix, m_CameraOrientation.cameraRadianX, m_CameraOrientation.cameraRadianY);
}

const Matrix* DirectionalLightEntity::GetWorldMatrix()
{
    Camera* pCamera = m_DirectionalLight.GetCamera();
    return pCamera != nullptr ? &pCamera->GetWorldMatrix() : &m_ProposedWorldMatrix;
}

void DirectionalLightEntity::Update()
{
    UpdateLightCamera(&m_DirectionalLight, m_ProposedWorldMatrix);
}

void DirectionalLightEntity::Interpolate(float interpolateTime, int red, int green, int blue)
{
    m_Color.Interpolate(interpolateTime, red, green, blue);
}

void DirectionalLightEntity::OnInterpolate(EntityHandle* pMe, float interpolateTime, int red, int green, int blue)
{
    DirectionalLightEntity* pLight = ENTITY_FROM_HANDLE(pMe, DirectionalLightEntity);
    if (pLight != nullptr)
        pLight->Interpolate(interpolateTime, red, green, blue);
}
