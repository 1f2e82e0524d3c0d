/*
 * Reads the keys a light entity shares with others of its kind, puts them on the light, and ties
 * that light to the scene for the entity's lifetime. ReadLightKeys fills the description and
 * SetUpLight later copies it to the light. After that the scene manager holds the light's address
 * while the entity is enabled, and Update carries the proposed matrix to the light's camera. The
 * colour fade is separate state that a derived light ticks for itself.
 */
#include "Engine/Render/LightEntity.h"

#include "Engine/Cameras/Camera.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Render/LightEntityData.h"

#include <float.h>

LightEntityDesc::LightEntityDesc()
    : m_Color(0.0f, 0.0f, 0.0f, 0.0f), m_Intensity(1.0f), m_ShadowIntensity(0.04f), m_AffectsParticles(0),
      m_CastLight(Light::SearchFilter_None), m_CastShadow(Light::SearchFilter_None),
      m_ReceiveShadow(Light::SearchFilter_None), m_LightReceiverEntityIdList(25), m_ShadowReceiverEntityIdList(25),
      m_ShadowCasterEntityIdList(25), m_LightReceiverSearchType(EntityIDList::SearchIncludeAll),
      m_ShadowReceiverSearchType(EntityIDList::SearchIncludeAll), m_ShadowCasterSearchType(EntityIDList::SearchIncludeAll)
{
}

void LightEntityDesc::ReadLightKeys(IXMLReader* pIXMLReader)
{
    // Each fallback here equals the constructor's default, so a missing key and an unread
    // description give the same light.
    ObjectUtil::GetColor(pIXMLReader, "Color", &m_Color, Vector(0.0f, 0.0f, 0.0f, 0.0f));
    ObjectUtil::GetFloat(pIXMLReader, "Intensity", &m_Intensity, 1.0f);
    ObjectUtil::GetFloat(pIXMLReader, "ShadowIntensity", &m_ShadowIntensity, 0.04f);
    ObjectUtil::GetBOOL(pIXMLReader, "AffectsParticles", &m_AffectsParticles, 0);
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

void LightEntityDesc::SetUpLight(Light* pLight) const
{
    // Only the light receivers get the particle flag; both shadow lists pass 0. The shadow
    // intensity is not passed on here.
    pLight->SetColor(m_Color);
    pLight->SetIntensity(m_Intensity);
    pLight->SetLightReceiverList(m_AffectsParticles, m_CastLight, m_LightReceiverSearchType,
                                 &m_LightReceiverEntityIdList);
    pLight->SetShadowCasterList(0, m_CastShadow, m_ShadowCasterSearchType, &m_ShadowCasterEntityIdList);
    pLight->SetShadowReceiverList(0, m_ReceiveShadow, m_ShadowReceiverSearchType, &m_ShadowReceiverEntityIdList);
}

// ---- Colour fade

void LightEntity::ColorInterpolate::Reset(const Vector& color)
{
    // With both times at FLT_MAX the fraction is 1, so Tick shows this colour until Interpolate
    // starts a fade.
    startColor = endColor = color;
    currentTime = totalTime = FLT_MAX;
}

Vector LightEntity::ColorInterpolate::Tick(float deltaSeconds)
{
    // The clamp holds the fraction at 1 once the fade is over. A 2 second fade ticked by 0.5 shows
    // fractions 0, 0.25, 0.5, 0.75 and then 1.
    if (currentTime >= totalTime)
        currentTime = totalTime;
    // A fade of zero length goes straight to the end colour instead of dividing by zero.
    float t = totalTime != 0.0f ? currentTime / totalTime : 1.0f;
    currentTime += deltaSeconds;
    Vector color;
    Math::Lerp(&color, startColor, endColor, t);
    return color;
}

void LightEntity::ColorInterpolate::Interpolate(float interpolateTime, int red, int green, int blue)
{
    // A new fade starts from the colour reached so far, so interrupting a running one causes no
    // jump.
    if (currentTime >= totalTime)
        currentTime = totalTime;
    float t = totalTime != 0.0f ? currentTime / totalTime : 1.0f;
    Vector shown;
    Math::Lerp(&shown, startColor, endColor, t);
    startColor = shown;
    // Channels come as 0 to 255 and are stored as 0 to 1; the fourth component keeps its value.
    endColor = Vector(red / 255.0f, green / 255.0f, blue / 255.0f, endColor.GetW());
    totalTime = interpolateTime;
    currentTime = 0.0f;
}

// ---- The entity

LightEntity::LightEntity(Light* pLight) : m_pLight(pLight)
{
    m_ProposedWorldMatrix.SetIdentity();
}

void LightEntity::PostInitialize(const EntityDesc* pEntityDesc)
{
    Entity::PostInitialize(pEntityDesc);
    SceneManager::Instance()->AddLight(m_pLight);
}

void LightEntity::UnInitialize()
{
    // The light leaves the scene first, so the scene no longer lists it when its parts are
    // released.
    SceneManager::Instance()->RemoveLight(m_pLight);
    m_pLight->UnInitialize();
    Entity::UnInitialize();
}

void LightEntity::Enable(int enable)
{
    Entity::Enable(enable);
    // Only the value 1 adds the light; other nonzero values remove it.
    if (enable == 1)
        SceneManager::Instance()->AddLight(m_pLight);
    else
        SceneManager::Instance()->RemoveLight(m_pLight);
}

const Matrix* LightEntity::GetWorldMatrix()
{
    // For a light with a camera, a newly proposed matrix shows here only after Update has moved
    // the camera.
    Camera* pCamera = GetLightCamera();
    return pCamera != nullptr ? &pCamera->GetWorldMatrix() : &m_ProposedWorldMatrix;
}

void LightEntity::Update()
{
    Camera* pCamera = GetLightCamera();
    if (pCamera == nullptr)
        return;
    Vector position, look, up;
    m_ProposedWorldMatrix.GetTranslation(&position);
    m_ProposedWorldMatrix.GetLook(&look);
    m_ProposedWorldMatrix.GetUp(&up);
    pCamera->SetPosition(position);
    pCamera->SetOrientation(look, up);
}
