#include "Engine/Render/FogEntity.h"

#include "Engine/Data/IXMLReader.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Entities/EntityChannel.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Math/VXMath.h"

#include <float.h>

DEFINE_ENTITY_TYPE(FogEntity, "FogEntity", Entity, "VX.Data.Level.FogEntityData")

FogEntityChannel::FogEntityChannel() : TEntityTypeChannel<FogEntityChannel>(TEntityTypeChannel<EntityChannel>::Instance())
{
    if (m_pChannel == nullptr)
        return;
    m_pChannel->RegisterEvent<EntityHandle*, float, int, int, int, float, float>("Interpolate");
    m_pChannel->RegisterEvent<EntityHandle*>("InterpolateFinished");
    m_pChannel->RegisterEvent<EntityHandle*>("FogChanged");
}

FogEntityDesc::FogEntityDesc()
    : m_Color(0.0f, 0.0f, 0.0f, 0.0f), m_Type(FogComponent::Type_Exponential), m_StartDistance(0.0f), m_EndDistance(0.0f)
{
}

int FogEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    int   result = EntityDesc::Populate(pIXMLReader);
    void* hRemembered = pIXMLReader->GetCurrentTag();
    void* hBase = hRemembered != nullptr ? ObjectUtil::GetBaseTag(pIXMLReader, FogEntity::Type.Name) : nullptr;
    if (hBase != nullptr)
    {
        pIXMLReader->SetCurrentTag(hBase);
        ObjectUtil::GetFloat(pIXMLReader, "StartDistance", &m_StartDistance, 0.0f);
        ObjectUtil::GetFloat(pIXMLReader, "EndDistance", &m_EndDistance, 0.0f);
        ObjectUtil::GetColor(pIXMLReader, "Color", &m_Color, Vector(0.0f, 0.0f, 0.0f, 0.0f));
        m_Type = FogComponent::FogTypeFromString(ObjectUtil::GetEnum(pIXMLReader, "FogType", "Exponential"));
    }
    pIXMLReader->SetCurrentTag(hRemembered);
    return result;
}

FogEntity::FogEntity() : m_InterpolateTime(FLT_MAX), m_CurrentTime(FLT_MAX)
{
}

FogEntity::~FogEntity()
{
}

void FogEntity::Register()
{
    static bool s_HandlerAdded = false;
    Type.Register();
    EventSystem::Channel* pChannel = TEntityTypeChannel<FogEntityChannel>::Instance()->GetChannel();
    if (pChannel == nullptr || s_HandlerAdded)
        return;
    s_HandlerAdded = true;
    pChannel->AddHandler("Interpolate", &FogEntity::OnInterpolate);
}

EntityTypeChannel* FogEntity::GetEntityTypeChannel()
{
    return TEntityTypeChannel<FogEntityChannel>::Instance();
}

EntityDesc* FogEntity::GetLoadingDesc()
{
    return new FogEntityDesc;
}

void FogEntity::PostInitialize(const EntityDesc* pEntityDesc)
{
    Entity::PostInitialize(pEntityDesc);
    SetCanTick(1);
    Pause(1);
    FogComponent::Desc desc;
    const FogEntityDesc* pDesc = static_cast<const FogEntityDesc*>(pEntityDesc);
    FogEntityDesc        defaults;
    if (pDesc == nullptr)
        pDesc = &defaults;
    desc.color = pDesc->m_Color;
    desc.type = pDesc->m_Type;
    desc.startDistance = pDesc->m_StartDistance;
    desc.endDistance = pDesc->m_EndDistance;
    m_StartFog.SetDesc(desc);
    m_EndFog.SetDesc(desc);
    m_InterpolateTime = m_CurrentTime = FLT_MAX;
    LerpFog(0.0f);
}

void FogEntity::UnInitialize()
{
    Entity::UnInitialize();
}

void FogEntity::LerpFog(float t)
{
    const FogComponent::Desc& start = m_StartFog.GetDesc();
    const FogComponent::Desc& end = m_EndFog.GetDesc();
    FogComponent::Desc        current;
    current.startDistance = Math::Lerp(start.startDistance, end.startDistance, t);
    current.endDistance = Math::Lerp(start.endDistance, end.endDistance, t);
    Math::Lerp(&current.color, start.color, end.color, t);
    current.type = start.type;
    m_CurrentFog.SetDesc(current);
    EntityHandle* pHandle = SceneManager::Instance()->GetEntity(GetEntityIDRef());
    if (m_pChannel != nullptr)
        m_pChannel->Send("FogChanged", pHandle);
}

void FogEntity::Interpolate(float interpolateTime, int red, int green, int blue, float startDistance, float endDistance)
{
    if (m_CurrentTime > m_InterpolateTime)
        m_CurrentTime = m_InterpolateTime;
    LerpFog(m_InterpolateTime != 0.0f ? m_CurrentTime / m_InterpolateTime : 1.0f);
    m_StartFog = m_CurrentFog;
    FogComponent::Desc target = m_StartFog.GetDesc();
    target.color = Vector(red / 255.0f, green / 255.0f, blue / 255.0f, 0.0f);
    target.startDistance = startDistance;
    target.endDistance = endDistance;
    m_EndFog.SetDesc(target);
    m_InterpolateTime = interpolateTime;
    m_CurrentTime = 0.0f;
    Pause(0);
}

void FogEntity::OnInterpolate(EntityHandle* pMe, float interpolateTime, int red, int green, int blue,
                              float startDistance, float endDistance)
{
    FogEntity* pFog = static_cast<FogEntity*>(EntityHandle::Lookup(pMe, FogEntity::Type, __FILE__, __LINE__));
    if (pFog != nullptr)
        pFog->Interpolate(interpolateTime, red, green, blue, startDistance, endDistance);
}

void FogEntity::Tick(float deltaSeconds)
{
    m_CurrentTime += deltaSeconds;
    if (m_CurrentTime >= m_InterpolateTime)
    {
        Pause(1);
        m_CurrentTime = m_InterpolateTime;
        EntityHandle* pHandle = SceneManager::Instance()->GetEntity(GetEntityIDRef());
        if (m_pChannel != nullptr)
            m_pChannel->Queue("InterpolateFinished", pHandle);
    }
    LerpFog(m_InterpolateTime != 0.0f ? m_CurrentTime / m_InterpolateTime : 1.0f);
}
