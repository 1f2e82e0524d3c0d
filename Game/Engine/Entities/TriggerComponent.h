// A trigger volume: a shape phantom in the physics world that finds, once per tick, which entities
// overlap it, and reports each one that comes in and each one that leaves through two callbacks and
// through "TriggerEntered"/"TriggerExited" queued on that entity's own channel. A plain member of its
// owner, which forwards Initialize, Enable, world-matrix changes, Tick and UnInitialize to it.
#pragma once

#include "Engine/Containers/ContainerList.h"
#include "Engine/Math/Volume.h"

#include <atomic>

class EntityBodyPairCollector;
class EntityHandle;
class Matrix;
class hkpShapePhantom;

class TriggerComponent
{
public:
    typedef void (*Callback)(TriggerComponent* pTrigger, EntityHandle* pEntityHandle, void* pUserData);

    TriggerComponent();
    ~TriggerComponent();

    // The phantom goes to worldMatrix (the trigger's own matrix is not used in this form); enabled.
    void Initialize(const Trigger& trigger, const Matrix& worldMatrix, EntityHandle* pParentHandle);
    void Initialize(const Trigger& trigger, EntityHandle* pParentHandle);
    // Forgets who is inside without reporting it; the queue is kept.
    void UnInitialize();

    void SetCallbacks(Callback pEnteredCallback, Callback pExitedCallback, void* pUserData);
    // Disabling reports every loaded entity inside as gone, at once.
    void Enable(int enable);
    int  IsEnabled() const { return m_Enabled; }
    void SetWorldMatrix(const Matrix* pWorldMatrix);
    void Tick(float deltaSeconds);
    // From the character movement proxy, for a trigger phantom it touched during the physics phase.
    void AddToIntersectingQueue(EntityHandle* pHandle);

    void Render();
    void Render(unsigned int color);

    int           GetSystemGroup() const { return m_SystemGroup; }
    int           GetNumIntersecting() const { return m_IntersectingEntities.GetSize(); }
    EntityHandle* GetIntersecting(int index) const { return m_IntersectingEntities.Get(index); }
    int           GetNumQueued() const { return m_IntersectingQueue.GetSize(); }
    const Volume& GetDebugVolume() const { return m_DebugVolume; }
    hkpShapePhantom* GetPhantom() const { return m_pShapePhantom; }

    // While set, every trigger's Tick does nothing; handles keep collecting in the queues.
    static void SetTriggerLock(int lock) { s_TriggersLocked = lock; }
    static int  GetTriggerLock() { return s_TriggersLocked; }

private:
    TriggerComponent(const TriggerComponent&) = delete;
    TriggerComponent& operator=(const TriggerComponent&) = delete;

    void ReportExited(EntityHandle* pHandle);
    static EntityBodyPairCollector* GetCollector();

    hkpShapePhantom*             m_pShapePhantom;
    int                          m_SystemGroup;
    int                          m_Enabled;
    EntityHandle*                m_pParentHandle;
    ContainerList<EntityHandle*> m_IntersectingEntities;
    ContainerList<EntityHandle*> m_IntersectingQueue;
    void*                        m_pUserData;
    Callback                     m_pEnteredCallback;
    Callback                     m_pExitedCallback;
    Volume                       m_DebugVolume;

    // Triggers are constructed on the loader thread as well as the main thread.
    static std::atomic<int> s_NextSystemGroup;
    static int              s_TriggersLocked;
};
