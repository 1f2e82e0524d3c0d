/*
 * Reads a spot light's level data and sets up the light and its camera from it. Populate fills the
 * description; Initialize then creates the light's parts, passes on the light values and shapes
 * the camera to the cone.
 */
#include "Engine/Render/SpotLightEntity.h"

#include "Engine/Cameras/Camera.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Render/LightEntityData.h"

DEFINE_ENTITY_TYPE(SpotLightEntity, "SpotLightEntity", LightEntity, "VX.Data.Level.SpotLightEntityData")

SpotLightEntityDesc::SpotLightEntityDesc()
    : m_NearClip(0.1f), m_FarClip(0.0f), m_Hotspot(1.0f), m_Falloff(1.0f), m_pProjectedTexture(nullptr)
{
}

int SpotLightEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    int   result = EntityDesc::Populate(pIXMLReader);
    void* hRemembered = nullptr;
    if (LightEntityData::EnterBase(pIXMLReader, SpotLightEntity::Type.Name, &hRemembered) != nullptr)
    {
        ReadLightKeys(pIXMLReader);
        ObjectUtil::GetFloat(pIXMLReader, "NearAttenuation", &m_NearClip, 0.0f);
        // Added after reading, so a level value of 0 gives 0.1; a perspective near plane cannot
        // lie at zero.
        m_NearClip += 0.1f;
        ObjectUtil::GetFloat(pIXMLReader, "FarAttenuation", &m_FarClip, 0.0f);
        ObjectUtil::GetFloat(pIXMLReader, "Hotspot", &m_Hotspot, 1.0f);
        ObjectUtil::GetFloat(pIXMLReader, "Falloff", &m_Falloff, 1.0f);
        int useProjectedTexture = 0;
        ObjectUtil::GetBOOL(pIXMLReader, "UseProjectedTexture", &useProjectedTexture, 0);
        // The texture key is read only when the flag is set; otherwise the handle stays null.
        if (useProjectedTexture)
            m_pProjectedTexture = ObjectUtil::GetAssetHandle(pIXMLReader, "ProjectedTextureAsset", 0);
    }
    // Puts the reader back on the tag it had before EnterBase moved it.
    pIXMLReader->SetCurrentTag(hRemembered);
    return result;
}

SpotLightEntity::SpotLightEntity() : LightEntity(&m_SpotLight)
{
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
    // Each light needs a unique name, so a newly created ID supplies it.
    EntityID name = EntityID::Create();
    // Must run before GetCamera below, which returns null until the parts exist. The comparison
    // yields 0 or 1, and Prepare casts shadows only for 1.
    m_SpotLight.Initialize(name.GetString(), pDesc->m_CastShadow != Light::SearchFilter_None);
    pDesc->SetUpLight(&m_SpotLight);
    m_SpotLight.SetProjectedTexture(pDesc->m_pProjectedTexture);
    m_SpotLight.SetShadowIntensity(pDesc->m_ShadowIntensity);
    // The level gives full cone angles, the light wants half-angle cosines: a hotspot of 60
    // becomes cos 30 = 0.866, a falloff of 90 becomes cos 45 = 0.707.
    m_SpotLight.SetHotspotCosine(Math::Cos(Math::DegreesToRadians(pDesc->m_Hotspot * 0.5f)));
    m_SpotLight.SetFalloffCosine(Math::Cos(Math::DegreesToRadians(pDesc->m_Falloff * 0.5f)));
    Camera* pCamera = m_SpotLight.GetCamera();
    pCamera->SetNearClipPlane(pDesc->m_NearClip);
    pCamera->SetFarClipPlane(pDesc->m_FarClip);
    // The full outer angle as field of view, with a square aspect, makes the view volume enclose
    // the whole cone.
    pCamera->SetFOV(Math::DegreesToRadians(pDesc->m_Falloff));
    pCamera->SetAspectRatio(1.0f);
    m_ProposedWorldMatrix = pDesc->m_WorldMatrix;
    Update();
}

