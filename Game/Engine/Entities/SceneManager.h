// The scene: ticks its entities in order, pauses, steps physics at a fixed rate, holds viewports.
#pragma once

#include "Engine/Entities/EntityID.h"
#include "Engine/Events/EventSystem.h"

class EntityHandle;
class IViewport;

class SceneManager
{
public:
    static SceneManager* Instance();

    void Initialize();
    void Uninitialize();
    void Tick();
    void RenderSafeUpdate();
    void StartPhysics();
    void FinishPhysics();

    void          AddEntity(EntityHandle* pHandle);
    void          RemoveEntity(EntityHandle* pHandle);
    EntityHandle* GetEntity(const EntityID& id);
    EntityHandle* GetEntityFromLookup(const char* pEntityName);

    unsigned int GetNumViewports() const { return m_NumViewports; }
    IViewport*   GetIViewport(unsigned int index);
    void         AddViewport(IViewport* pViewport);

    void  SetTimeScale(float timeScale) { m_TimeScale = timeScale; }
    float GetTimeScale() const { return m_TimeScale; }
    void  SetPaused(int paused) { m_Paused = paused; }
    int   IsPaused() const { return m_Paused; }

    unsigned int GetNumEntities() const { return m_NumEntities; }
    unsigned int GetPhysicsStepCount() const { return m_PhysicsStepCount; }

private:
    SceneManager();

    enum { MAX_ENTITIES = 256, MAX_VIEWPORTS = 4 };

    // Filled by the entities subsystem's tick-ordered list; a fixed table serves the engine's own
    // managers until then.
    EntityHandle* m_pEntities[MAX_ENTITIES];
    unsigned int  m_NumEntities;
    IViewport*    m_pViewports[MAX_VIEWPORTS];
    unsigned int  m_NumViewports;
    float         m_TimeScale;
    int           m_Paused;
    float         m_PhysicsAccumulator;
    unsigned int  m_PhysicsStepCount;
    EventSystem::Channel* m_pChannel;
};
