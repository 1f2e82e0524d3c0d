/*
 * Keeps track of which entities overlap a volume, using a Havok shape phantom. Initialize builds
 * the phantom, and Enable puts it into the physics world or takes it out. Tick merges the
 * phantom's penetrations with the handles queued since the last pass and compares the result with
 * the remembered list: new handles are reported as entered, missing ones as exited. The query
 * result sits in one collector shared between triggers, so it holds only until another trigger
 * ticks. UnInitialize has to run before the component is destroyed or set up again.
 */
#include "Engine/Entities/TriggerComponent.h"

#include "Engine/Core/Core.h"
#include "Engine/Core/Profiler.h"
#include "Engine/DevTools/DebugGraphics.h"
#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Physics/CollisionLayer.h"
#include "Engine/Physics/EntityBodyPairCollector.h"
#include "Engine/Physics/HavokManager.h"
#include "Engine/Physics/HavokWorldScopedWriteLock.h"
#include "Host/Havok/Collide/GroupFilter.h"
#include "Host/Havok/Dynamics/Phantom.h"
#include "Host/Havok/Dynamics/World.h"

// fetch_add returns the old value, so the first trigger gets group 1 and the second group 2;
// numbers are not given back.
std::atomic<int> TriggerComponent::s_NextSystemGroup(1);
int              TriggerComponent::s_TriggersLocked = 0;

namespace
{
const float kMinDimension = 0.01f;
} // namespace

// One collector for every trigger, in the resident heap whatever heap the first trigger ticks in.
EntityBodyPairCollector* TriggerComponent::GetCollector()
{
    static EntityBodyPairCollector* s_pEntityCollector =
        NewResident<EntityBodyPairCollector>(__FILE__, __LINE__, nullptr);
    return s_pEntityCollector;
}

TriggerComponent::TriggerComponent()
    : m_pShapePhantom(nullptr), m_SystemGroup(s_NextSystemGroup.fetch_add(1)), m_Enabled(0),
      m_pParentHandle(nullptr), m_IntersectingEntities(5, 5, 2147483647), m_IntersectingQueue(5, 5, 2147483647),
      m_pUserData(nullptr), m_pEnteredCallback(nullptr), m_pExitedCallback(nullptr)
{
}

TriggerComponent::~TriggerComponent()
{
}

void TriggerComponent::Initialize(const Trigger& trigger, EntityHandle* pParentHandle)
{
    Initialize(trigger, trigger.m_Matrix, pParentHandle);
}

void TriggerComponent::Initialize(const Trigger& trigger, const Matrix& worldMatrix, EntityHandle* pParentHandle)
{
    Volume volume = trigger.m_Volume;
    // Negative, zero and NaN sizes all become the smallest volume.
    if (!(volume.GetWidth() >= kMinDimension))
        volume.SetWidth(kMinDimension);
    if (!(volume.GetHeight() >= kMinDimension))
        volume.SetHeight(kMinDimension);
    if (!(volume.GetDepth() >= kMinDimension))
        volume.SetDepth(kMinDimension);
    // Kept after clamping, so Render draws the same volume the phantom is built from.
    m_DebugVolume = volume;

    unsigned int filterInfo = hkpGroupFilter::calcFilterInfo(CollisionLayer_Trigger, m_SystemGroup, 0, 0);
    m_pShapePhantom = HavokManager::GetPhantomFromVolume(&m_DebugVolume, &worldMatrix, nullptr, filterInfo);
    // The phantom carries a raw pointer back to this component, which must therefore stay at its
    // address while the phantom is in use.
    if (m_pShapePhantom != nullptr)
        m_pShapePhantom->addProperty(TriggerComponentProperty, static_cast<void*>(this));
    m_pParentHandle = pParentHandle;
    // Comes last because Enable records the new state even without a phantom: run earlier, it
    // would leave the phantom out of the world, and a second Enable(1) would return at once.
    Enable(1);
}

void TriggerComponent::UnInitialize()
{
    m_IntersectingEntities.Clear();
    if (m_pShapePhantom != nullptr)
    {
        // A disabled trigger has already taken its phantom out of the world.
        if (m_Enabled)
        {
            HavokWorldScopedWriteLock lock;
            if (m_pShapePhantom->getWorld() != nullptr)
                m_pShapePhantom->getWorld()->removePhantom(m_pShapePhantom);
        }
        m_pShapePhantom->removeReference();
    }
    m_pShapePhantom = nullptr;
    // Must go back to 0, or the Enable(1) of a later Initialize would return early and add
    // nothing.
    m_Enabled = 0;
    m_pParentHandle = nullptr;
    m_pUserData = nullptr;
    m_pEnteredCallback = nullptr;
    m_pExitedCallback = nullptr;
}

void TriggerComponent::SetCallbacks(Callback pEnteredCallback, Callback pExitedCallback, void* pUserData)
{
    m_pEnteredCallback = pEnteredCallback;
    m_pExitedCallback = pExitedCallback;
    m_pUserData = pUserData;
}

void TriggerComponent::ReportExited(EntityHandle* pHandle)
{
    if (m_pExitedCallback != nullptr)
        m_pExitedCallback(this, pHandle, m_pUserData);
    // Looked up after the callback, so an entity that went away during it is seen as null.
    Entity* pEntity = pHandle->GetEntity();
    if (m_pParentHandle != nullptr && pEntity != nullptr && pEntity->GetChannel() != nullptr)
        pEntity->GetChannel()->Queue("TriggerExited", pHandle, m_pParentHandle);
}

void TriggerComponent::Enable(int enable)
{
    // Any non-zero value counts as 1, so Enable(5) on an enabled trigger changes nothing.
    enable = enable != 0 ? 1 : 0;
    if (enable == m_Enabled)
        return;
    m_Enabled = enable;
    HavokWorldScopedWriteLock lock;
    if (enable)
    {
        if (m_pShapePhantom != nullptr && lock.GetWorld() != nullptr && m_pShapePhantom->getWorld() == nullptr)
            lock.GetWorld()->addPhantom(m_pShapePhantom);
        return;
    }
    if (m_pShapePhantom != nullptr && m_pShapePhantom->getWorld() != nullptr)
        m_pShapePhantom->getWorld()->removePhantom(m_pShapePhantom);
    // The write lock is still held here, so exit callbacks run under it, unlike those made from
    // Tick.
    for (int i = 0; i < m_IntersectingEntities.GetSize(); ++i)
    {
        EntityHandle* pHandle = m_IntersectingEntities.Get(i);
        if (EntityHandle::IsEntityLoaded(pHandle, __FILE__, __LINE__))
            ReportExited(pHandle);
    }
    m_IntersectingEntities.Clear();
}

void TriggerComponent::SetWorldMatrix(const Matrix* pWorldMatrix)
{
    if (m_pShapePhantom == nullptr || pWorldMatrix == nullptr)
        return;
    hkTransform transform;
    Math::MatrixToHkTransform(&transform, *pWorldMatrix);
    m_pShapePhantom->setTransform(transform);
}

void TriggerComponent::AddToIntersectingQueue(EntityHandle* pHandle)
{
    // Several touches by one entity before the next Tick leave a single entry.
    if (pHandle != nullptr)
        m_IntersectingQueue.AddUnique(pHandle);
}

void TriggerComponent::Tick(float)
{
    // Nobody inside, nobody queued and nothing near the phantom: nobody can come in or go out, so the
    // lock and the query are spared. Most triggers of a level are idle most of the time.
    if (m_IntersectingEntities.GetSize() == 0 && m_IntersectingQueue.GetSize() == 0 &&
        (m_pShapePhantom == nullptr || m_pShapePhantom->isAlone()))
        return;
    ProfilerTimer_Scope timer("Components\\Trigger_Tick");
    // Checked before the queue is emptied, so waiting handles are still there for the first Tick
    // after the lock is lifted.
    if (s_TriggersLocked)
        return;

    EntityBodyPairCollector* pCollector = GetCollector();
    {
        // The lock covers the query alone; the callbacks further down run after its release.
        HavokWorldScopedWriteLock lock;
        pCollector->m_Found.Clear();
        pCollector->m_pEntityHandle = m_pParentHandle;
        if (m_pShapePhantom != nullptr)
            m_pShapePhantom->getPenetrations(*pCollector, nullptr);
    }
    ContainerList<EntityHandle*>& current = pCollector->m_Found;
    for (int i = 0; i < m_IntersectingQueue.GetSize(); ++i)
        current.AddUnique(m_IntersectingQueue.Get(i));
    m_IntersectingQueue.Clear();

    const int count = current.GetSize();
    // With A and B remembered and B and C found, this loop adds and reports C, the next one
    // reports and removes A, and B is passed over in both.
    for (int i = 0; i < count; ++i)
    {
        EntityHandle* pHandle = current.Get(i);
        if (pHandle->GetEntity() == nullptr || m_IntersectingEntities.GetIndex(pHandle) != -1)
            continue;
        // Added before the callback, so GetNumIntersecting called from there already counts the
        // newcomer.
        m_IntersectingEntities.Add(pHandle);
        if (m_pEnteredCallback != nullptr)
            m_pEnteredCallback(this, pHandle, m_pUserData);
        Entity* pEntity = pHandle->GetEntity();
        if (m_pParentHandle != nullptr && pEntity != nullptr && pEntity->GetChannel() != nullptr)
            pEntity->GetChannel()->Queue("TriggerEntered", pHandle, m_pParentHandle);
    }

    for (int i = 0; i < m_IntersectingEntities.GetSize();)
    {
        EntityHandle* pHandle = m_IntersectingEntities.Get(i);
        int           inside = 0;
        for (int j = 0; j < count; ++j)
            if (current.Get(j) == pHandle)
            {
                inside = 1;
                break;
            }
        if (pHandle->GetEntity() == nullptr || inside)
        {
            ++i;
            continue;
        }
        // Reported while still listed. After the removal i is not advanced, since another handle
        // may now sit at that index.
        ReportExited(pHandle);
        m_IntersectingEntities.Remove(i);
    }
}

void TriggerComponent::Render()
{
    Render(0xFFFF0000);
}

void TriggerComponent::Render(unsigned int color)
{
    DebugGraphics* pGraphics = Core::GetDebugGraphics();
    if (pGraphics == nullptr || m_pShapePhantom == nullptr)
        return;
    // The colour passed in shows only while nobody is inside.
    if (m_IntersectingEntities.GetSize() != 0)
        color = 0xFF00FF00;
    pGraphics->SetColor(color);
    Matrix matrix;
    matrix = m_pShapePhantom->getTransform();
    pGraphics->RenderVolume(m_DebugVolume, matrix);
}
