#include "Engine/Render/SpotLightEntity.h"

#include "Engine/Cameras/Camera.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Render/LightEntityData.h"

DEFINE_ENTITY_TYPE(SpotLightEntity, "SpotLightEntity", Entity, "VX.Data.Level.SpotLightEntityData")

SpotLightEntityDesc::SpotLightEntityDesc()
    : m_Color(0.0f, 0.0f, 0.0f, 0.0f), m_NearClip(0.1f), m_FarClip(0.0f), m_Intensity(1.0f), m_Hotspot(1.0f),
      m_Falloff(1.0f), m_ShadowIntensity(0.04f), m_AffectsParticles(0), m_CastLight(Light::SearchFilter_None),
      m_CastShadow(Light::SearchFilter_None), m_ReceiveShadow(Light::SearchFilter_None), m_LightReceiverEntityIdList(25),
      m_ShadowReceiverEntityIdList(25), m_ShadowCasterEntityIdList(25),
      m_LightReceiverSearchType(EntityIDList::SearchIncludeAll), m_ShadowReceiverSearchType(EntityIDList::SearchIncludeAll),
      m_ShadowCasterSearchType(EntityIDList::SearchIncludeAll), m_pProjectedTexture(nullptr)
{
}

int SpotLightEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    int   result = EntityDesc::Populate(pIXMLReader);
    void* hRemembered = nullptr;
    if (LightEntityData::EnterBase(pIXMLReader, SpotLightEntity::Type.Name, &hRemembered) != nullptr)
    {
        ObjectUtil::GetColor(pIXMLReader, "Color", &m_Color, Vector(0.0f, 0.0f, 0.0f, 0.0f));
        ObjectUtil::GetFloat(pIXMLReader, "NearAttenuation", &m_NearClip, 0.0f);
        m_NearClip += 0.1f;
        ObjectUtil::GetFloat(pIXMLReader, "FarAttenuation", &m_FarClip, 0.0f);
        ObjectUtil::GetFloat(pIXMLReader, "Intensity", &m_Intensity, 1.0f);
        ObjectUtil::GetFloat(pIXMLReader, "ShadowIntensity", &m_ShadowIntensity, 0.04f);
        ObjectUtil::GetFloat(pIXMLReader, "Hotspot", &m_Hotspot, 1.0f);
        ObjectUtil::GetFloat(pIXMLReader, "Falloff", &m_Falloff, 1.0f);
        ObjectUtil::GetBOOL(pIXMLReader, "AffectsParticles", &m_AffectsParticles, 0);
        int useProjectedTexture = 0;
        ObjectUtil::GetBOOL(pIXMLReader, "UseProjectedTexture", &useProjectedTexture, 0);
        m_CastLight = LightEntityData::ReadFilter(pIXMLReader, "CastLight");
        m_CastShadow = LightEntityData::ReadFilter(pIXMLReader, "CastShadow");
        m_ReceiveShadow = LightEntityData::ReadFilter(pIXMLReader, "ReceiveShadow");
        m_LightReceiverSearchType = LightEntityData::ReadSearchType(pIXMLReader, "LightReceiverSearchType");
        ObjectUtil::GetEntityIDList(pIXMLReader, "LightReceiverNodes", &m_LightReceiverEntityIdList);
        m_ShadowReceiverSearchType = LightEntityData::ReadSearchType(pIXMLReader, "ShadowReceiverSearchType");
        ObjectUtil::GetEntityIDList(pIXMLReader, "ShadowReceiverNodes", &m_ShadowReceiverEntityIdList);
        m_ShadowCasterSearchType = LightEntityData::ReadSearchType(pIXMLReader, "ShadowCasterSearchType");
        ObjectUtil::GetEntityIDList(pIXMLReader, "ShadowCasterNodes", &m_ShadowCasterEntityIdList);
        if (useProjectedTexture)
            m_pProjectedTexture = ObjectUtil::GetAssetHandle(pIXMLReader, "ProjectedTextureAsset", 0);
    }
    pIXMLReader->SetCurrentTag(hRemembered);
    return result;
}

SpotLightEntity::SpotLightEntity()
{
    m_ProposedWorldMatrix.SetIdentity();
}

SpotLightEntity::~SpotLightEntity()
{
}

void SpotLightEntity::Register()
{
    Type.Register();
}

void SpotLightEntity::Initialize(const EntityDesc* pEntityDesc)
{
    Entity::Initialize(pEntityDesc);
    SpotLightEntityDesc        defaults;
    const SpotLightEntityDesc* pDesc =
        pEntityDesc != nullptr ? static_cast<const SpotLightEntityDesc*>(pEntityDesc) : &defaults;
    EntityID name = EntityID::Create();
    m_SpotLight.Initialize(name.GetString(), pDesc->m_CastShadow != Light::SearchFilter_None);
    m_SpotLight.SetColor(pDesc->m_Color);
    m_SpotLight.SetIntensity(pDesc->m_Intensity);
    m_SpotLight.SetProjectedTexture(pDesc->m_pProjectedTexture);
    m_SpotLight.SetShadowIntensity(pDesc->m_ShadowIntensity);
    m_SpotLight.SetHotspotCosine(Math::Cos(Math::DegreesToRadians(pDesc->m_Hotspot * 0.5f)));
    m_SpotLight.SetFalloffCosine(Math::Cos(Math::DegreesToRadians(pDesc->m_Falloff * 0.5f)));
    Camera* pCamera = m_SpotLight.GetCamera();
    pCamera->SetNearClipPlane(pDesc->m_NearClip);
    pCamera->SetFarClipPlane(pDesc->m_FarClip);
    pCamera->SetFOV(Math::DegreesToRadians(pDesc->m_Falloff));
    pCamera->SetAspectRatio(1.0f);
    m_ProposedWorldMatrix = pDesc->m_WorldMatrix;
    Update();
    m_SpotLight.SetLightReceiverList(pDesc->m_AffectsParticles, pDesc->m_CastLight, pDesc->m_LightReceiverSearchType,
                                     &pDesc->m_LightReceiverEntityIdList);
    m_SpotLight.SetShadowCasterList(0, pDesc->m_CastShadow, pDesc->m_ShadowCasterSearchType,
                                    &pDesc->m_ShadowCasterEntityIdList);
    m_SpotLight.SetShadowReceiverList(0, pDesc->m_ReceiveShadow, pDesc->m_ShadowReceiverSearchType,
                                      &pDesc->m_ShadowReceiverEntityIdList);
    Update();
}

void SpotLightEntity::PostInitialize(const EntityDesc* pEntityDesc)
{
    Entity::PostInitialize(pEntityDesc);
    SceneManager::Instance()->AddLight(&m_SpotLight);
}

void SpotLightEntity::UnInitialize()
{
    SceneManager::Instance()->RemoveLight(&m_SpotLight);
    m_SpotLight.UnInitialize();
    Entity::UnInitialize();
}

void SpotLightEntity::Enable(int enable)
{
    Entity::Enable(enable);
    if (enable == 1)
        SceneManager::Instance()->AddLight(&m_SpotLight);
    else
        SceneManager::Instance()->RemoveLight(&m_SpotLight);
}

const Matrix* SpotLightEntity::GetWorldMatrix()
{
    Camera* pCamera = m_SpotLight.GetCamera();
    return pCamera != nullptr ? &pCamera->GetWorldMatrix() : &m_ProposedWorldMatrix;
}

void SpotLightEntity::Update()
{
    Camera* pCamera = m_SpotLight.GetCamera();
    if (pCamera == nullptr)
        return;
    Vector position, look, up;
    m_ProposedWorldMatrix.GetTranslation(&position);
    m_ProposedWorldMatrix.GetLook(&look);
    m_ProposedWorldMatrix.GetUp(&up);
    pCamera->SetPosition(position);
    pCamera->SetOrientation(look, up);
}
