#include "Engine/Entities/SceneManager.h"

#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Framework/Engine.h"
#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Events/EventSystem.h"
#include "Engine/Memory/MemoryManager.h"

#include <string.h>

static const float kPhysicsStep = 1.0f / 30.0f;

SceneManager* SceneManager::Instance()
{
    static SceneManager s_SceneManager;
    return &s_SceneManager;
}

SceneManager::SceneManager()
    : m_NumEntities(0), m_NumViewports(0), m_TimeScale(1.0f), m_Paused(0), m_PhysicsAccumulator(0.0f),
      m_PhysicsStepCount(0), m_pChannel(nullptr)
{
    memset(m_pEntities, 0, sizeof(m_pEntities));
    memset(m_pViewports, 0, sizeof(m_pViewports));
}

void SceneManager::Initialize()
{
    AllocationScope scope("Engine", "SceneManager");
    // The channel lives as long as the scene manager: an engine started again keeps it.
    if (m_pChannel != nullptr)
        return;
    m_pChannel = EventSystem::Instance()->RegisterChannel("SceneManager", nullptr);
    m_pChannel->RegisterEvent<float>("PreTickPhysics");
    m_pChannel->RegisterEvent<float>("PostTickPhysics");
}

void SceneManager::Uninitialize()
{
    m_NumViewports = 0;
    m_NumEntities = 0;
}

void SceneManager::Tick()
{
    float delta = Core::GetEngine()->GetDeltaSeconds();
    for (unsigned int i = 0; i < m_NumEntities; ++i)
    {
        Entity* pEntity = m_pEntities[i]->GetEntity();
        if (pEntity == nullptr)
            continue;
        if (m_Paused)
            pEntity->PauseTick(delta);
        else
            pEntity->Tick(delta);
    }
}

void SceneManager::RenderSafeUpdate()
{
    for (unsigned int i = 0; i < m_NumEntities; ++i)
    {
        Entity* pEntity = m_pEntities[i]->GetEntity();
        if (pEntity != nullptr)
            pEntity->RenderSafeUpdate();
    }
}

void SceneManager::StartPhysics()
{
    if (m_Paused)
        return;
    if (m_pChannel != nullptr)
        m_pChannel->Send("PreTickPhysics", Core::GetEngine()->GetDeltaSeconds());
}

void SceneManager::FinishPhysics()
{
    if (m_Paused)
        return;
    m_PhysicsAccumulator += Core::GetEngine()->GetDeltaSeconds();
    while (m_PhysicsAccumulator >= kPhysicsStep)
    {
        m_PhysicsAccumulator -= kPhysicsStep;
        ++m_PhysicsStepCount;
    }
    if (m_pChannel != nullptr)
        m_pChannel->Send("PostTickPhysics", Core::GetEngine()->GetDeltaSeconds());
    for (unsigned int i = 0; i < m_NumEntities; ++i)
    {
        Entity* pEntity = m_pEntities[i]->GetEntity();
        if (pEntity != nullptr)
            pEntity->Update();
    }
}

void SceneManager::AddEntity(EntityHandle* pHandle)
{
    AllocationScope scope("Engine", "SceneManager");
    VX_ASSERT(m_NumEntities < MAX_ENTITIES, "SceneManager::AddEntity - too many entities");
    if (pHandle == nullptr || m_NumEntities >= MAX_ENTITIES)
        return;
    m_pEntities[m_NumEntities++] = pHandle;
}

void SceneManager::RemoveEntity(EntityHandle* pHandle)
{
    for (unsigned int i = 0; i < m_NumEntities; ++i)
    {
        if (m_pEntities[i] == pHandle)
        {
            memmove(&m_pEntities[i], &m_pEntities[i + 1], (m_NumEntities - i - 1) * sizeof(m_pEntities[0]));
            --m_NumEntities;
            return;
        }
    }
}

EntityHandle* SceneManager::GetEntity(const EntityID& id)
{
    for (unsigned int i = 0; i < m_NumEntities; ++i)
    {
        Entity* pEntity = m_pEntities[i]->GetEntity();
        if (pEntity != nullptr && pEntity->GetEntityID() == id)
            return m_pEntities[i];
    }
    return nullptr;
}

EntityHandle* SceneManager::GetEntityFromLookup(const char*)
{
    // Exported names come with level data.
    return nullptr;
}

IViewport* SceneManager::GetIViewport(unsigned int index)
{
    VX_ASSERT(index < m_NumViewports, "Index out of range");
    return index < m_NumViewports ? m_pViewports[index] : nullptr;
}

void SceneManager::AddViewport(IViewport* pViewport)
{
    if (m_NumViewports < MAX_VIEWPORTS)
        m_pViewports[m_NumViewports++] = pViewport;
}
