#include "Engine/Render/RimLightEntity.h"

#include "Engine/Cameras/Camera.h"
#include "Engine/Entities/EntityChannel.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Math/VXMath.h"

DEFINE_ENTITY_TYPE(RimLightEntity, "RimLightEntity", Entity, "VX.Data.Level.RimLightEntityData")

RimLightEntityChannel::RimLightEntityChannel()
    : TEntityTypeChannel<RimLightEntityChannel>(TEntityTypeChannel<EntityChannel>::Instance())
{
    if (m_pChannel != nullptr)
        m_pChannel->RegisterEvent<EntityHandle*, float, int, int, int>("Interpolate");
}

int RimLightEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    int result = EntityDesc::Populate(pIXMLReader);
    m_LightDesc.Populate(pIXMLReader);
    return result;
}

RimLightEntity::RimLightEntity() : m_RadiansX(0.0f), m_RadiansY(0.0f)
{
    m_ProposedWorldMatrix.SetIdentity();
    m_Color.Reset(Vector(1.0f, 1.0f, 1.0f, 1.0f));
}

RimLightEntity::~RimLightEntity()
{
}

void RimLightEntity::Register()
{
    static bool s_HandlerAdded = false;
    Type.Register();
    EventSystem::Channel* pChannel = TEntityTypeChannel<RimLightEntityChannel>::Instance()->GetChannel();
    if (pChannel == nullptr || s_HandlerAdded)
        return;
    s_HandlerAdded = true;
    pChannel->AddHandler("Interpolate", &RimLightEntity::OnInterpolate);
}

EntityTypeChannel* RimLightEntity::GetEntityTypeChannel()
{
    return TEntityTypeChannel<RimLightEntityChannel>::Instance();
}

void RimLightEntity::Initialize(const EntityDesc* pEntityDesc)
{
    Entity::Initialize(pEntityDesc);
    RimLightEntityDesc                defaults;
    const DirectionalLightEntityDesc* pDesc =
        pEntityDesc != nullptr ? &static_cast<const RimLightEntityDesc*>(pEntityDesc)->m_LightDesc : &defaults.m_LightDesc;
    DirectionalLightEntity::SetUpLight(&m_RimLight, pDesc);
    m_ProposedWorldMatrix = pDesc->m_WorldMatrix;
    Update();
    m_RadiansX = Math::DegreesToRadians((float)pDesc->m_CameraAngleX);
    m_RadiansY = Math::DegreesToRadians((float)pDesc->m_CameraAngleY);
    m_Color.Reset(pDesc->m_Color);
    SetCanTick(1);
}

void RimLightEntity::PostInitialize(const EntityDesc* pEntityDesc)
{
    Entity::PostInitialize(pEntityDesc);
    SceneManager::Instance()->AddLight(&m_RimLight);
}

void RimLightEntity::UnInitialize()
{
    SceneManager::Instance()->RemoveLight(&m_RimLight);
    m_RimLight.UnInitialize();
    Entity::UnInitialize();
}

void RimLightEntity::Enable(int enable)
{
    Entity::Enable(enable);
    if (enable == 1)
        SceneManager::Instance()->AddLight(&m_RimLight);
    else
        SceneManager::Instance()->RemoveLight(&m_RimLight);
}

void RimLightEntity::Tick(float deltaSeconds)
{
    m_RimLight.SetColor(m_Color.Tick(deltaSeconds));
    DirectionalLightEntity::FollowViewCamera(&m_ProposedWorldMatrix, m_RadiansX, m_RadiansY);
}

const Matrix* RimLightEntity::GetWorldMatrix()
{
    Camera* pCamera = m_RimLight.GetCamera();
    return pCamera != nullptr ? &pCamera->GetWorldMatrix() : &m_ProposedWorldMatrix;
}

void RimLightEntity::Update()
{
    DirectionalLightEntity::UpdateLightCamera(&m_RimLight, m_ProposedWorldMatrix);
}

void RimLightEntity::Interpolate(float interpolateTime, int red, int green, int blue)
{
    m_Color.Interpolate(interpolateTime, red, green, blue);
}

void RimLightEntity::OnInterpolate(EntityHandle* pMe, float interpolateTime, int red, int green, int blue)
{
    RimLightEntity* pLight = ENTITY_FROM_HANDLE(pMe, RimLightEntity);
    if (pLight != nullptr)
        pLight->Interpolate(interpolateTime, red, green, blue);
}
