/*
 * Places a rim light in a level and keeps it turned with the view camera. Initialize fills the
 * light from the description and stores the two camera angles; Tick then passes the current colour
 * to the light and has FollowViewCamera work on the world matrix. Interpolate only changes
 * m_Color, so a new colour reaches the light at the next Tick.
 */
#include "Engine/Render/RimLightEntity.h"

#include "Engine/Cameras/Camera.h"
#include "Engine/Entities/EntityChannel.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Math/VXMath.h"

DEFINE_ENTITY_TYPE(RimLightEntity, "RimLightEntity", LightEntity, "VX.Data.Level.RimLightEntityData")

RimLightEntityChannel::RimLightEntityChannel()
    : TEntityTypeChannel<RimLightEntityChannel>(TEntityTypeChannel<EntityChannel>::Instance())
{
    if (m_pChannel != nullptr)
        m_pChannel->RegisterEvent<EntityHandle*, float, int, int, int>("Interpolate");
}

int RimLightEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    int result = EntityDesc::Populate(pIXMLReader);
    // Reads the directional light's keys through the same reader; its result is dropped, so only
    // the base result is returned.
    m_LightDesc.Populate(pIXMLReader);
    return result;
}

RimLightEntity::RimLightEntity() : LightEntity(&m_RimLight), m_RadiansX(0.0f), m_RadiansY(0.0f)
{
    m_Color.Reset(Vector(1.0f, 1.0f, 1.0f, 1.0f));
}

RimLightEntity::~RimLightEntity()
{
}

void RimLightEntity::Register()
{
    static bool s_HandlerAdded = false;
    Type.Register();
    RegisterInterpolate<RimLightEntity>(TEntityTypeChannel<RimLightEntityChannel>::Instance()->GetChannel(),
                                        &s_HandlerAdded);
}

EntityTypeChannel* RimLightEntity::GetEntityTypeChannel()
{
    return TEntityTypeChannel<RimLightEntityChannel>::Instance();
}

void RimLightEntity::Initialize(const EntityDesc* pEntityDesc)
{
    Entity::Initialize(pEntityDesc);
    // Declared outside the conditional because pDesc may point into it until the end of the
    // method.
    RimLightEntityDesc                defaults;
    const DirectionalLightEntityDesc* pDesc =
        pEntityDesc != nullptr ? &static_cast<const RimLightEntityDesc*>(pEntityDesc)->m_LightDesc : &defaults.m_LightDesc;
    DirectionalLightEntity::SetUpLight(&m_RimLight, pDesc);
    m_ProposedWorldMatrix = pDesc->m_WorldMatrix;
    Update();
    // The description holds degrees: 90 is stored as about 1.571.
    m_RadiansX = Math::DegreesToRadians((float)pDesc->m_CameraAngleX);
    m_RadiansY = Math::DegreesToRadians((float)pDesc->m_CameraAngleY);
    m_Color.Reset(pDesc->m_Color);
    SetCanTick(1);
}

void RimLightEntity::Tick(float deltaSeconds)
{
    m_RimLight.SetColor(m_Color.Tick(deltaSeconds));
    DirectionalLightEntity::FollowViewCamera(&m_ProposedWorldMatrix, m_RadiansX, m_RadiansY);
}

