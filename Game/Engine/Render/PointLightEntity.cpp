/*
 * Turns the settings of a point light in level XML into a working light. Populate reads them into
 * a desc, Initialize hands them to the light the entity holds, and Update takes the light's
 * position from the proposed world matrix. Initialize ends with Update, so the light is in place
 * before the first regular update.
 */
#include "Engine/Render/PointLightEntity.h"

#include "Engine/Entities/SceneManager.h"
#include "Engine/Render/LightEntityData.h"

DEFINE_ENTITY_TYPE(PointLightEntity, "PointLightEntity", LightEntity, "VX.Data.Level.PointLightEntityData")

PointLightEntityDesc::PointLightEntityDesc()
    : m_Color(0.0f, 0.0f, 0.0f, 0.0f), m_FalloffExponent(0.0f), m_Radius(0.0f), m_Intensity(1.0f),
      m_SearchType(EntityIDList::SearchIncludeAll), m_AffectsParticles(0), m_EntityIdList(25),
      m_CastLight(Light::SearchFilter_None)
{
}

// The result is that of the base class alone: if the block for this type is not found, the
// constructor's defaults stay and no error is added.
int PointLightEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    int   result = EntityDesc::Populate(pIXMLReader);
    void* hRemembered = nullptr;
    if (LightEntityData::EnterBase(pIXMLReader, PointLightEntity::Type.Name, &hRemembered) != nullptr)
    {
        ObjectUtil::GetColor(pIXMLReader, "Color", &m_Color, Vector(0.0f, 0.0f, 0.0f, 0.0f));
        ObjectUtil::GetFloat(pIXMLReader, "FalloffExponent", &m_FalloffExponent, 0.0f);
        ObjectUtil::GetFloat(pIXMLReader, "Radius", &m_Radius, 0.0f);
        ObjectUtil::GetFloat(pIXMLReader, "Intensity", &m_Intensity, 1.0f);
        m_SearchType = LightEntityData::ReadSearchType(pIXMLReader, "EntitySearchType");
        ObjectUtil::GetBOOL(pIXMLReader, "AffectsParticles", &m_AffectsParticles, 0);
        ObjectUtil::GetEntityIDList(pIXMLReader, "SearchNodes", &m_EntityIdList);
        m_CastLight = LightEntityData::ReadFilter(pIXMLReader, "CastLight");
    }
    // Runs on both paths, so that the caller's reading does not go on from inside the block
    // entered above.
    pIXMLReader->SetCurrentTag(hRemembered);
    return result;
}

// The base is constructed before m_PointLight, so at this point its constructor can keep the
// address but must not use the light.
PointLightEntity::PointLightEntity() : LightEntity(&m_PointLight)
{
    m_WorldMatrix.SetIdentity();
}

PointLightEntity::~PointLightEntity()
{
}

void PointLightEntity::Register()
{
    Type.Register();
}

void PointLightEntity::Initialize(const EntityDesc* pEntityDesc)
{
    Entity::Initialize(pEntityDesc);
    PointLightEntityDesc        defaults;
    // The cast is unchecked: a desc passed here must be a PointLightEntityDesc. A null one selects
    // the local defaults, which live until this call returns.
    const PointLightEntityDesc* pDesc =
        pEntityDesc != nullptr ? static_cast<const PointLightEntityDesc*>(pEntityDesc) : &defaults;
    m_PointLight.SetColor(pDesc->m_Color);
    m_PointLight.SetIntensity(pDesc->m_Intensity);
    m_PointLight.SetRadius(pDesc->m_Radius);
    m_PointLight.SetFalloffExponent(pDesc->m_FalloffExponent);
    m_ProposedWorldMatrix = pDesc->m_WorldMatrix;
    m_PointLight.SetLightReceiverList(pDesc->m_AffectsParticles, pDesc->m_CastLight, pDesc->m_SearchType,
                                      &pDesc->m_EntityIdList);
    Update();
}

void PointLightEntity::Update()
{
    Vector position;
    m_ProposedWorldMatrix.GetTranslation(&position);
    // W of 1 marks a point, so a matrix applied to it also applies its translation.
    position.SetW(1.0f);
    m_PointLight.SetPosition(position);
    m_WorldMatrix = m_ProposedWorldMatrix;
}
