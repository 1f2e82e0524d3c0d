#include "Engine/Entities/SceneManager.h"

#include "Engine/Entities/SceneRenderLists.h"
#include "Engine/Render/Viewport.h"

#include "Engine/Audio/BinkUtil.h"
#include "Engine/Audio/SoundManager.h"
#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Core/Profiler.h"
#include "Engine/Core/StringUtil.h"
#include "Engine/Core/TimeScaler.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Data/Registry.h"
#include "Engine/Data/RegistryBool.h"
#include "Engine/Data/RegistryFloat.h"
#include "Engine/Data/RegistryHandle.h"
#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Framework/Engine.h"
#include "Engine/Input/CoreActionMaps.h"
#include "Engine/Input/InputManager.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/DevTools/DebugGraphics.h"
#include "Engine/Physics/CollisionLayer.h"
#include "Engine/Physics/DebugCollision.h"
#include "Engine/Physics/HavokManager.h"
#include "Engine/Physics/HavokWorldScopedWriteLock.h"
#include "Engine/Render/LightContainer.h"
#include "Engine/Render/Renderable.h"
#include "Engine/Render/Renderer.h"
#include "Engine/Render/Viewport.h"
#include "Host/Havok/Collide/Collidable.h"
#include "Host/Havok/Collide/GroupFilter.h"
#include "Host/Havok/Dynamics/Phantom.h"
#include "Host/Havok/Dynamics/RigidBody.h"
#include "Host/Havok/Dynamics/World.h"

#include <math.h>

#include <string.h>

RegistryBool  g_SceneManager_Paused("SceneManager", "Paused", false);
RegistryFloat g_GlobalTimeScale("SceneManager", "GlobalTimeScale", 1.0f);
RegistryBool  g_RenderRaycasting("SceneManager", "RenderRaycasting", false);
RegistryBool  g_FreezeSearch("SceneManager", "FreezeSearch", false);
RegistryBool  g_RenderOccluders("SceneManager", "RenderOccluders", false);
float         g_LastGlobalTimeScale = 1.0f;

EntityHandle* SceneManager::m_pCurrentEntityHandle = nullptr;

const float SceneManager::RAYCAST_MISS_DISTANCE = 3.40282e38f;
const float SceneManager::PHYSICS_STEP_SECONDS = 1.0f / 30.0f;

namespace
{
const unsigned int kRayColor = 0xFF00FF00;

int HasNaN(const Vector& v)
{
    return v.GetX() != v.GetX() || v.GetY() != v.GetY() || v.GetZ() != v.GetZ();
}

// The phantom or body that owns a hit's root collidable, and the entity it belongs to (or null).
EntityHandle* OwnerOfHit(const hkpCollidable* pRoot, hkpRigidBody** ppRigidBodyHit)
{
    hkpWorldObject* pObject = nullptr;
    if (pRoot->getType() == hkpCollidable::BROAD_PHASE_PHANTOM)
    {
        pObject = hkGetPhantom(pRoot);
    }
    else
    {
        hkpRigidBody* pBody = hkGetRigidBody(pRoot);
        pObject = pBody;
        if (ppRigidBodyHit != nullptr)
            *ppRigidBodyHit = pBody;
    }
    if (pObject == nullptr || !pObject->hasProperty(EntityHandleProperty))
        return nullptr;
    return static_cast<EntityHandle*>(pObject->getProperty(EntityHandleProperty).getPtr());
}

// The query of a ray of the given layer; 0 when a point is not a number (asserted).
int MakeRayInput(short rayLayer, const Vector& fromPoint, const Vector& toPoint, hkpWorldRayCastInput* pInput)
{
    if (HasNaN(fromPoint))
    {
        VX_ASSERT(FALSE, "Trying to cast rays with NAN 'from' Vector");
        return 0;
    }
    if (HasNaN(toPoint))
    {
        VX_ASSERT(FALSE, "Trying to cast rays with NAN 'to' Vector");
        return 0;
    }
    pInput->m_from = fromPoint;
    pInput->m_to = toPoint;
    pInput->m_filterInfo = hkpGroupFilter::calcFilterInfo(rayLayer, 0, 0, 0);
    return 1;
}

const unsigned int kCharacterEntityType = EntityTypeDefinitionBase::GetListedId("CharacterEntity");

// "Entity\<class>::Tick" per type id, formatted once: the tick names its profiler timer every call.
const char* TickTimerName(Entity* pEntity)
{
    enum { kMaxTypes = 512 };
    static char* s_pNames[kMaxTypes];
    unsigned int type = pEntity->GetEntityType();
    if (type >= kMaxTypes)
        type = 0;
    if (s_pNames[type] == nullptr)
    {
        AllocationScope scope("Debug", "SceneManager");
        VXSetMemoryInfo(__FILE__, __LINE__);
        char* pName = new char[128];
        VXFormat(pName, 128, "Entity\\%s::Tick", pEntity->GetTypeName());
        s_pNames[type] = pName;
    }
    return s_pNames[type];
}

// The renderer's frame lock, or nothing to wait for while no renderer exists.
struct RendererTryLock
{
    RendererTryLock() : m_pRenderer(Core::GetRenderer()), m_Locked(m_pRenderer == nullptr || m_pRenderer->TryLock()) {}
    ~RendererTryLock()
    {
        if (m_pRenderer != nullptr && m_Locked)
            m_pRenderer->Unlock();
    }
    Renderer* m_pRenderer;
    int       m_Locked;
};
} // namespace

SceneManager* SceneManager::Instance()
{
    static SceneManager s_SceneManager;
    return &s_SceneManager;
}

SceneManager::SceneManager()
    : m_NumViewports(0), m_RayCastCollisionEntityListCurrentIndex(-1), m_EntityListChanged(0), m_NumLive(0),
      m_NumDeadEntries(0), m_TimingControlsActive(0), m_TRCPaused(0), m_UIPaused(0), m_Paused(0), m_StepPaused(0),
      m_SlowMotion(0), m_FastForward(0), m_pChannel(nullptr), m_TimeScale(1.0f), m_PhysicsDeltaSeconds(0.0f),
      m_PhysicsStepCount(0), m_NumEntitiesTicked(0)
{
    AllocationScope scope("Engine", "SceneManager");
    memset(m_pIViewport, 0, sizeof(m_pIViewport));
    m_EntityNameLookup.Init(256, -1, 1.0f);
    m_EntityIDHash.Init(1024, 128, 1.0f);
    m_EntityList.Init(1024, -1, 2147483647);
    m_AddedEntityList.Init(256, -1, 2147483647);
    m_CopiedEntityList.Init(1024, -1, 2147483647);
    m_TickRecords.Init(1024, -1, 2147483647);
    m_SlotOwners.Init(1024, -1, 2147483647);
    m_FreeSlots.Init(256, -1, 2147483647);
    m_DeadSlots.Init(256, -1, 2147483647);
    m_RemovedEntityList.Init(256, -1, 2147483647);
    m_CharacterEntityList.Init(128, -1, 2147483647);
    m_SceneAssetQueue.Init(8, -1, 2147483647);
    m_ViewportHash.Init(SCENEMANAGER_MAX_VIEWPORTS, -1, 1.0f);
    m_RayCastCollisionEntityList.Init(32, -1, 2147483647);
    m_pChannel = EventSystem::Instance()->RegisterChannel("SceneManager", nullptr);
    if (m_pChannel != nullptr)
    {
        m_pChannel->RegisterEvent<float>("PreTickPhysics");
        m_pChannel->RegisterEvent<float>("PostTickPhysics");
        m_pChannel->RegisterEvent<AssetHandle*>("SceneAssetAdded");
    }
}

SceneManager::~SceneManager()
{
}

void SceneManager::Initialize()
{
    SceneRenderLists::Instance()->Create();
    // The view the game draws through; the game layer finds it by name.
    if (GetIViewport("MainViewport") == nullptr)
    {
        IViewport* pViewport = AddIViewport("MainViewport");
        if (pViewport != nullptr)
            pViewport->Enable(1);
    }
}

void SceneManager::Uninitialize()
{
    m_ViewportHash.Clear();
    for (unsigned int i = 0; i < m_NumViewports; ++i)
    {
        delete m_pIViewport[i];
        m_pIViewport[i] = nullptr;
    }
    m_NumViewports = 0;
    m_RayCastCollisionEntityList.Clear();
    m_RayCastCollisionEntityListCurrentIndex = -1;
    SceneRenderLists::Instance()->Destroy();
}

void SceneManager::AddRenderablesToRenderList(EntityHandle* pEntityHandle, ContainerList<Renderable*>* pList)
{
    SceneRenderLists::Instance()->AddRenderablesToRenderList(pEntityHandle, pList);
}

void SceneManager::RemoveRenderablesFromRenderList(EntityHandle* pEntityHandle, ContainerList<Renderable*>* pList)
{
    SceneRenderLists::Instance()->RemoveRenderablesFromRenderList(pEntityHandle, pList);
}

void SceneManager::AddRenderablesToLightList(EntityHandle* pEntityHandle, ContainerList<Renderable*>* pList)
{
    SceneRenderLists::Instance()->AddRenderablesToLightList(pEntityHandle, pList);
}

void SceneManager::RemoveRenderablesFromLightList(EntityHandle* pEntityHandle, ContainerList<Renderable*>* pList)
{
    SceneRenderLists::Instance()->RemoveRenderablesFromLightList(pEntityHandle, pList);
}

void SceneManager::RebuildLightLists()
{
    SceneRenderLists::Instance()->RebuildLightLists();
}

int SceneManager::IsEntityInRenderList(EntityHandle* pEntityHandle)
{
    return SceneRenderLists::Instance()->IsEntityInRenderList(pEntityHandle);
}

void SceneManager::AddLight(Light* pLight)
{
    SceneRenderLists::Instance()->AddLight(pLight);
}

int SceneManager::RemoveLight(Light* pLight)
{
    return SceneRenderLists::Instance()->RemoveLight(pLight);
}

int SceneManager::GetNumLights() const
{
    return SceneRenderLists::Instance()->GetNumLights();
}

Light* SceneManager::GetLight(int index)
{
    return SceneRenderLists::Instance()->GetLight(index);
}

RenderableSearch* SceneManager::GetRenderableSearch()
{
    return SceneRenderLists::Instance()->GetRenderableSearch();
}

void SceneManager::RunVisibilitySearch(Camera* pCamera, RenderableSearchResult* pResult)
{
    SceneRenderLists::Instance()->RunVisibilitySearch(pCamera, pResult);
}


int SceneManager::IsPausedThisFrame() const
{
    return m_TRCPaused || m_UIPaused || g_SceneManager_Paused || (m_Paused && !m_StepPaused);
}

void SceneManager::Tick()
{
    Engine* pEngine = Core::GetEngine();
    Tick(pEngine != nullptr ? pEngine->GetTimestamp() : 0.0f, pEngine != nullptr ? pEngine->GetDeltaSecondsClamp() : 0.1f);
}

void SceneManager::Tick(float timestamp, float deltaClamp)
{
    AllocationScope scope("Engine", "SceneManager");

    if (m_FastForward)
    {
        if (m_TimeScale < 4.0f)
        {
            m_TimeScale = g_LastGlobalTimeScale = 4.0f;
            if (Core::GetTimeScaler() != nullptr)
                Core::GetTimeScaler()->SetTimeScaleValue(4.0f, 0);
        }
    }
    else if (m_SlowMotion)
    {
        if (m_TimeScale > 0.25f)
        {
            m_TimeScale = g_LastGlobalTimeScale = 0.25f;
            if (Core::GetTimeScaler() != nullptr)
                Core::GetTimeScaler()->SetTimeScaleValue(0.25f, 0);
        }
    }
    else
    {
        float setting = g_GlobalTimeScale;
        if (setting != g_LastGlobalTimeScale)
        {
            m_TimeScale = g_LastGlobalTimeScale = setting;
            if (Core::GetTimeScaler() != nullptr)
                Core::GetTimeScaler()->SetTimeScaleValue(setting, 0);
        }
    }

    GetInputs();

    if (m_EntityListChanged)
    {
        SettleEntityList();
        m_CopiedEntityList.Copy(&m_EntityList);
        // No list refers to the slots of those that left any more.
        for (int i = 0; i < m_DeadSlots.GetSize(); ++i)
            m_FreeSlots.Add(m_DeadSlots[i]);
        m_DeadSlots.Clear();
        m_EntityListChanged = 0;
    }
    m_RemovedEntityList.Clear();

    if (!IsPausedThisFrame())
        TickEntities<EntityState_CanTick | EntityState_Enabled | EntityState_Running, false>(timestamp, deltaClamp);
    else
        TickEntities<EntityState_CanPauseTick | EntityState_Enabled | EntityState_Running, true>(timestamp, deltaClamp);

    if (g_Profiler_Enabled)
        ProfilerCounter_Scope("SceneManager\\EntitiesTicked").GetCounter()->SetValue(m_NumEntitiesTicked);
}

template <int RequiredState, bool IsPauseTick>
void SceneManager::TickEntities(float timestamp, float deltaClamp)
{
    m_NumEntitiesTicked = 0;
    MemoryManager* pMemoryManager = MemoryManager::Instance();
    Heap*          pSceneHeap = pMemoryManager->GetCurrentHeap();
    // Each entity allocates in its own heap while it ticks. Neighbours in the tick order mostly share
    // a heap, so the heap stays pushed from one entity to the next until the heap changes.
    char  pushedHeapID = pSceneHeap != nullptr ? pSceneHeap->GetHeapID() : 0;
    bool  pushed = false;
    // The profiler scopes name the entity's class; they are only opened while the profiler records.
    const bool        profiling = g_Profiler_Enabled;
    const float       timeScale = m_TimeScale;
    const int         count = m_CopiedEntityList.GetSize();
    const SceneEntry* pEntries = m_CopiedEntityList.m_pItems;
    unsigned int      ticked = 0;
    for (int i = 0; i < count; ++i)
    {
        const SceneEntry& entry = pEntries[i];
        // Read again for every entity: a tick that adds an entity may move the records.
        TickRecord* pRecord = m_TickRecords.m_pItems + entry.slot;
        if ((pRecord->state & RequiredState) != RequiredState)
            continue;
        float elapsed = timeScale * (timestamp - pRecord->last);
        if (elapsed < pRecord->interval)
            continue;
        pRecord->last = timestamp;
        Entity* pEntity = entry.pEntity;
        pEntity->m_LastTickTimestamp = timestamp;
        m_pCurrentEntityHandle = entry.pHandle;
        float delta = elapsed < deltaClamp ? elapsed : deltaClamp;
        char  heapID = pRecord->heapID;
        if (heapID != pushedHeapID)
        {
            if (pushed)
                pMemoryManager->PopHeap();
            Heap* pHeap = (signed char)heapID == MemoryManager::HOST_HEAP_ID ? pMemoryManager->GetHostHeap()
                          : (signed char)heapID >= 0 && (unsigned)(signed char)heapID < pMemoryManager->GetNumHeaps()
                              ? pMemoryManager->GetHeap((int)heapID)
                              : pSceneHeap;
            pMemoryManager->PushHeap(pHeap);
            pushed = true;
            pushedHeapID = heapID;
        }
        if (profiling)
        {
            ProfilerAllocTracker_Scope entities("Entities");
            ProfilerAllocTracker_Scope type(pEntity->GetTypeName());
            ProfilerTimer_Scope        timer(TickTimerName(pEntity));
            if (IsPauseTick)
                pEntity->PauseTick(delta);
            else
                pEntity->Tick(delta);
        }
        else if (IsPauseTick)
        {
            pEntity->PauseTick(delta);
        }
        else
        {
            pEntity->Tick(delta);
        }
        ++ticked;
    }
    m_NumEntitiesTicked = ticked;
    if (pushed)
        pMemoryManager->PopHeap();
}

void SceneManager::RenderSafeUpdate()
{
    SettleEntityList();
    int count = m_EntityList.GetSize();
    for (int i = 0; i < count && i < m_EntityList.GetSize(); ++i)
    {
        EntityHandle* pHandle = m_EntityList[i].pHandle;
        Entity*       pEntity = IsLiveEntry(m_EntityList[i]) ? pHandle->m_pEntity : nullptr;
        if (pEntity != nullptr)
            pEntity->RenderSafeUpdate();
    }
    AddQueuedScenes();
}

void SceneManager::Pause(int pause, int fromUI, int fromTRC)
{
    if (pause && Core::GetInputManager() != nullptr)
        Core::GetInputManager()->StopAllForceEffects();
    if (fromTRC)
    {
        if (Core::GetSoundManager() != nullptr)
            Core::GetSoundManager()->PauseAllSounds(pause, 0.0f, 0);
        BinkUtil::PauseAll(pause);
        m_TRCPaused = pause;
    }
    else if (fromUI)
    {
        m_UIPaused = pause;
    }
    else
    {
        m_Paused = pause;
    }
}

void SceneManager::GetInputs()
{
    InputManager* pInputManager = Core::GetInputManager();
    if (m_TRCPaused || m_UIPaused || pInputManager == nullptr || pInputManager->GetNumAttachedDevices(VIDevice_Joystick) == 0)
        return;
    int chord = g_KeyMap_TestButton_1_Button.IsKeyDown(VIDevice_Any, 0) &&
                g_KeyMap_TestButton_2_Button.IsKeyDown(VIDevice_Any, 0);
    if (m_Paused && !m_TimingControlsActive)
        return;
    int on = chord;
    if (!on)
    {
        RegistryHandle* pCheat = Registry::Instance()->GetHandle("\\Cheats\\Enable_TimingControls", 0);
        bool enabled = false;
        if (pCheat != nullptr)
            pCheat->GetValue(&enabled);
        on = enabled ? 1 : 0;
    }
    if (on)
    {
        m_TimingControlsActive = 1;
        if (g_KeyMap_TestButton_DPadUp_Button.WasKeyPressed(VIDevice_Any, 0))
            Pause(!m_Paused, 0, 0);
        if (g_KeyMap_TestButton_DPadDown_Button.WasKeyPressed(VIDevice_Any, 0))
            SingleStep();
        m_SlowMotion = g_KeyMap_TestButton_DPadLeft_Button.IsKeyDown(VIDevice_Any, 0) ? 1 : 0;
        m_FastForward = g_KeyMap_TestButton_DPadRight_Button.IsKeyDown(VIDevice_Any, 0) ? 1 : 0;
    }
    else if (m_TimingControlsActive)
    {
        m_TimingControlsActive = 0;
        Pause(0, 0, 0);
        m_StepPaused = 0;
        m_SlowMotion = 0;
        m_FastForward = 0;
    }
}

void SceneManager::StartPhysics()
{
    StartPhysics(Core::GetEngine() != nullptr ? Core::GetEngine()->GetDeltaSeconds() : 0.0f);
}

void SceneManager::FinishPhysics()
{
    FinishPhysics(Core::GetEngine() != nullptr ? Core::GetEngine()->GetDeltaSeconds() : 0.0f);
}

void SceneManager::StartPhysics(float delta)
{
    if (IsPausedThisFrame())
        return;
    DebugCollision::Instance()->Tick(delta);
    if (m_pChannel != nullptr)
        m_pChannel->Send("PreTickPhysics", delta);
}

void SceneManager::FinishPhysics(float delta)
{
    if (IsPausedThisFrame())
        return;
    // A single step of the timing controls ends with this frame.
    m_StepPaused = 0;
    // An infinite delta would step forever and a NaN would stop the world for good.
    if (isfinite(delta))
        m_PhysicsDeltaSeconds += delta;
    else
        StatusPrintf(SU_Engine, SI_Error, "SceneManager: a frame delta of %f seconds is not stepped\n", delta);
    hkpWorld* pWorld = GetPhysicsWorld();
    while (m_PhysicsDeltaSeconds >= PHYSICS_STEP_SECONDS)
    {
        if (pWorld != nullptr)
            pWorld->stepDeltaTime(PHYSICS_STEP_SECONDS);
        m_PhysicsDeltaSeconds -= PHYSICS_STEP_SECONDS;
        ++m_PhysicsStepCount;
    }
    if (m_pChannel != nullptr)
        m_pChannel->Send("PostTickPhysics", delta);
    HavokManager::Instance()->FinishPhysics();
    // The count is taken once; an entity removed by another's Update may shorten the list under us.
    SettleEntityList();
    int count = m_EntityList.GetSize();
    for (int i = 0; i < count && i < m_EntityList.GetSize(); ++i)
    {
        EntityHandle* pHandle = m_EntityList[i].pHandle;
        Entity*       pEntity = IsLiveEntry(m_EntityList[i]) ? pHandle->m_pEntity : nullptr;
        if (pEntity != nullptr)
            pEntity->Update();
    }
}

void SceneManager::SetGravity(Vector gravity)
{
    HavokWorldScopedWriteLock lock;
    if (lock.GetWorld() != nullptr)
        lock.GetWorld()->setGravity(gravity);
}

hkpWorld* SceneManager::GetPhysicsWorld()
{
    return HavokManager::Instance()->GetWorld();
}

hkBool SceneManager::CastRay(short rayLayer, const Vector& fromPoint, const Vector& toPoint, float* hitFractionOut,
                             hkVector4* normalWSOut, EntityHandle** pEntityHit, const char* pLayersToTest,
                             hkpRigidBody** pRigidBodyHit)
{
    if (g_RenderRaycasting && Core::GetDebugGraphics() != nullptr)
    {
        Core::GetDebugGraphics()->SetColor(kRayColor);
        Core::GetDebugGraphics()->RenderVector(&fromPoint, &toPoint);
    }
    hkpWorldRayCastInput input;
    if (!MakeRayInput(rayLayer, fromPoint, toPoint, &input))
        return false;

    HavokWorldScopedWriteLock lock;
    hkpWorld*                 pWorld = lock.GetWorld();
    if (pWorld == nullptr)
        return false;
    if (rayLayer == CollisionLayer_UserRaycast)
        HavokManager::Instance()->SetUserRaycastLayers(pLayersToTest);
    hkpWorldRayCastOutput output;
    pWorld->castRay(input, output);
    if (!output.hasHit())
        return false;

    if (hitFractionOut != nullptr)
        *hitFractionOut = output.m_hitFraction;
    if (normalWSOut != nullptr)
        *normalWSOut = output.m_normal;
    if (pRigidBodyHit != nullptr)
        *pRigidBodyHit = nullptr;
    EntityHandle* pOwner = OwnerOfHit(output.m_rootCollidable, pRigidBodyHit);
    if (pEntityHit != nullptr)
        *pEntityHit = pOwner;
    return true;
}

float SceneManager::CastRay(short rayLayer, const Vector& point, const Vector& direction, Vector* pHitPoint,
                            Vector* pRayNormal, float rayLength, EntityHandle** pEntityHit, const char* pLayersToTest,
                            hkpRigidBody** pRigidBodyHit)
{
    float     fraction = RAYCAST_MISS_DISTANCE;
    hkVector4 normal;
    Vector    end = point + direction * rayLength;
    if (!CastRay(rayLayer, point, end, &fraction, &normal, pEntityHit, pLayersToTest, pRigidBodyHit))
        return RAYCAST_MISS_DISTANCE;
    float distance = rayLength * fraction;
    if (pHitPoint != nullptr)
        *pHitPoint = point + direction * distance;
    if (pRayNormal != nullptr)
        *pRayNormal = normal;
    return distance;
}

int SceneManager::CastRayToEntityList(short rayLayer, const Vector& point, const Vector& direction, float rayLength,
                                      const char* pLayersToTest)
{
    m_RayCastCollisionEntityListCurrentIndex = -1;
    Vector               end = point + direction * rayLength;
    hkpWorldRayCastInput input;
    if (!MakeRayInput(rayLayer, point, end, &input))
        return 0;

    AllocationScope           scope("Engine", "SceneManager");
    HavokWorldScopedWriteLock lock;
    m_RayCastCollisionEntityList.Clear();
    hkpWorld* pWorld = lock.GetWorld();
    if (pWorld == nullptr)
        return 0;
    if (rayLayer == CollisionLayer_UserRaycast)
        HavokManager::Instance()->SetUserRaycastLayers(pLayersToTest);
    hkpAllRayHitCollector collector;
    pWorld->castRay(input, collector);
    collector.sortHits();

    const std::vector<hkpWorldRayCastOutput>& hits = collector.getHits();
    for (const hkpWorldRayCastOutput& hit : hits)
    {
        RayCastEntityResult result;
        result.pEntityHit = OwnerOfHit(hit.m_rootCollidable, nullptr);
        // Only the nearest hit of each entity is kept; world geometry of no entity is passed over.
        if (result.pEntityHit == nullptr || m_RayCastCollisionEntityList.Contains(result))
            continue;
        result.HitDistance = rayLength * hit.m_hitFraction;
        result.HitLocation = point + direction * result.HitDistance;
        m_RayCastCollisionEntityList.Add(result);
    }
    return hits.empty() ? 0 : 1;
}

EntityHandle* SceneManager::GetNextEntityFromRayCast(Vector* pHitPoint, float* pHitDistance)
{
    ++m_RayCastCollisionEntityListCurrentIndex;
    if (m_RayCastCollisionEntityListCurrentIndex < 0 ||
        m_RayCastCollisionEntityListCurrentIndex >= m_RayCastCollisionEntityList.GetSize())
        return nullptr;
    const RayCastEntityResult& result = m_RayCastCollisionEntityList[m_RayCastCollisionEntityListCurrentIndex];
    if (pHitPoint != nullptr)
        *pHitPoint = result.HitLocation;
    if (pHitDistance != nullptr)
        *pHitDistance = result.HitDistance;
    return result.pEntityHit;
}

void SceneManager::AddSceneAsset(AssetHandle* pSceneAssetHandle, int block)
{
    AllocationScope scope("Engine", "SceneManager");
    if (pSceneAssetHandle == nullptr)
        return;
    if (!block)
    {
        m_SceneAssetQueue.AddUnique(pSceneAssetHandle);
        return;
    }
    SceneAsset* pScene = static_cast<SceneAsset*>(static_cast<Asset*>(pSceneAssetHandle->GetAsset()));
    if (pScene == nullptr || pScene->GetType() != SceneAsset::Type.Id)
    {
        VX_ASSERT(FALSE, "SceneManager::AddSceneAsset - the handle holds no loaded scene asset");
        return;
    }
    pScene->InitializeEntities();
    pScene->AddEntitiesToScene();
    pScene->PostInitializeEntities();
    RebuildLightLists();
    if (m_pChannel != nullptr)
        m_pChannel->Queue("SceneAssetAdded", pSceneAssetHandle);
}

void SceneManager::AddQueuedScenes()
{
    AllocationScope scope("Engine", "SceneManager");
    if (m_SceneAssetQueue.GetSize() == 0)
        return;
    for (int i = 0; i < m_SceneAssetQueue.GetSize();)
    {
        AssetHandle* pHandle = m_SceneAssetQueue.Get(i);
        Asset*       pAsset = pHandle->IsAssetLoaded() ? static_cast<Asset*>(pHandle->GetAsset()) : nullptr;
        if (pAsset == nullptr || pAsset->GetType() != SceneAsset::Type.Id)
        {
            m_SceneAssetQueue.Remove(i);
            continue;
        }
        SceneAsset* pScene = static_cast<SceneAsset*>(pAsset);
        pScene->InitializeEntities();
        pScene->AddEntitiesToScene();
        ++i;
    }
    for (int i = 0; i < m_SceneAssetQueue.GetSize(); ++i)
        static_cast<SceneAsset*>(static_cast<Asset*>(m_SceneAssetQueue.Get(i)->GetAsset()))->PostInitializeEntities();
    RebuildLightLists();
    for (int i = 0; i < m_SceneAssetQueue.GetSize(); ++i)
        if (m_pChannel != nullptr)
            m_pChannel->Queue("SceneAssetAdded", m_SceneAssetQueue.Get(i));
    m_SceneAssetQueue.Clear();
}

void SceneManager::QueueEntry(const SceneEntry& entry)
{
    // The queue is kept in ascending tick order: the first strictly greater one is found by halving.
    int               low = 0;
    int               high = m_AddedEntityList.GetSize();
    const SceneEntry* pQueued = m_AddedEntityList.m_pItems;
    while (low < high)
    {
        int middle = low + (high - low) / 2;
        if (pQueued[middle].order > entry.order)
            high = middle;
        else
            low = middle + 1;
    }
    if (low >= m_AddedEntityList.GetSize())
        m_AddedEntityList.Add(entry);
    else
        m_AddedEntityList.Insert(low, entry);
    m_EntityListChanged = 1;
}

void SceneManager::SettleEntityList()
{
    if (m_NumDeadEntries == 0 && m_AddedEntityList.GetSize() == 0)
        return;
    // Those that left go first, from both lists, keeping the order of the rest.
    if (m_NumDeadEntries != 0)
    {
        ContainerList<SceneEntry>* pLists[] = {&m_EntityList, &m_AddedEntityList};
        for (ContainerList<SceneEntry>* pList : pLists)
        {
            SceneEntry* pEntries = pList->m_pItems;
            int         size = pList->GetSize();
            int         kept = 0;
            for (int i = 0; i < size; ++i)
                if (IsLiveEntry(pEntries[i]))
                    pEntries[kept++] = pEntries[i];
            while (pList->GetSize() > kept)
                pList->RemoveSorted(pList->GetSize() - 1);
        }
        m_NumDeadEntries = 0;
    }
    int added = m_AddedEntityList.GetSize();
    if (added == 0)
        return;
    int size = m_EntityList.GetSize();
    if (m_EntityList.m_Capacity < size + added)
        m_EntityList.Grow(size + added);
    // Without the room the queued ones wait for a later settling; none is lost.
    if (m_EntityList.m_Capacity < size + added)
        return;
    for (int i = 0; i < added; ++i)
        m_EntityList.Add(m_AddedEntityList[i]);
    // Merged from the back: a queued entity goes after every placed one of the same order.
    SceneEntry*       pEntries = m_EntityList.m_pItems;
    const SceneEntry* pQueued = m_AddedEntityList.m_pItems;
    int               placed = size - 1;
    int               queued = added - 1;
    for (int to = size + added - 1; queued >= 0; --to)
    {
        if (placed >= 0 && pEntries[placed].order > pQueued[queued].order)
            pEntries[to] = pEntries[placed--];
        else
            pEntries[to] = pQueued[queued--];
    }
    m_AddedEntityList.Clear();
}

int SceneManager::AllocateSlot(EntityHandle* pEntityHandle, Entity* pEntity)
{
    int slot;
    if (m_FreeSlots.GetSize() > 0)
    {
        slot = m_FreeSlots[m_FreeSlots.GetSize() - 1];
        m_FreeSlots.RemoveSorted(m_FreeSlots.GetSize() - 1);
    }
    else
    {
        slot = m_TickRecords.GetSize();
        TickRecord record = {};
        SlotOwner  owner = {};
        m_TickRecords.Add(record);
        m_SlotOwners.Add(owner);
        if (m_TickRecords.GetSize() != slot + 1 || m_SlotOwners.GetSize() != slot + 1)
        {
            while (m_TickRecords.GetSize() > slot)
                m_TickRecords.RemoveSorted(slot);
            while (m_SlotOwners.GetSize() > slot)
                m_SlotOwners.RemoveSorted(slot);
            return -1;
        }
    }
    SlotOwner* pOwner = m_SlotOwners.m_pItems + slot;
    pOwner->pHandle = pEntityHandle;
    pOwner->pEntity = pEntity;
    m_TickRecords.m_pItems[slot].heapID = pEntity->GetHeapID();
    pEntity->m_TickSlot = slot;
    UpdateTickRecord(pEntity);
    return slot;
}

void SceneManager::UpdateTickRecord(Entity* pEntity)
{
    TickRecord* pRecord = m_TickRecords.m_pItems + pEntity->m_TickSlot;
    pRecord->interval = pEntity->m_TickInterval;
    pRecord->last = pEntity->m_LastTickTimestamp;
    pRecord->state = pEntity->m_State;
}

int SceneManager::FindSlot(EntityHandle* pEntityHandle) const
{
    Entity* pEntity = pEntityHandle->m_pEntity;
    if (pEntity != nullptr && pEntity->m_TickSlot >= 0 && m_SlotOwners.m_pItems[pEntity->m_TickSlot].pHandle == pEntityHandle)
        return pEntity->m_TickSlot;
    // A handle whose entity was let go of while it was still in the scene.
    const ContainerList<SceneEntry>* pLists[] = {&m_EntityList, &m_AddedEntityList};
    for (const ContainerList<SceneEntry>* pList : pLists)
        for (int i = 0; i < pList->GetSize(); ++i)
            if ((*pList)[i].pHandle == pEntityHandle && IsLiveEntry((*pList)[i]))
                return (*pList)[i].slot;
    return -1;
}

int SceneManager::FindInEntityList(EntityHandle* pEntityHandle) const
{
    int size = m_EntityList.GetSize();
    if (size == 0)
        return -1;
    const SceneEntry* pEntries = const_cast<ContainerList<SceneEntry>&>(m_EntityList).GetAsPointer(0);
    // The list is in ascending tick order: the entity is among those of its own order, found by
    // halving twice and then comparing handles only, unless its order was changed after it was
    // added, which the full walk still finds.
    Entity* pEntity = pEntityHandle->m_pEntity;
    if (pEntity != nullptr)
    {
        float order = pEntity->GetTickOrder();
        int   low = 0;
        int   high = size;
        while (low < high)
        {
            int middle = low + (high - low) / 2;
            if (pEntries[middle].order < order)
                low = middle + 1;
            else
                high = middle;
        }
        int first = low;
        high = size;
        while (low < high)
        {
            int middle = low + (high - low) / 2;
            if (pEntries[middle].order > order)
                high = middle;
            else
                low = middle + 1;
        }
        for (int i = first; i < low; ++i)
            if (pEntries[i].pHandle == pEntityHandle)
                return i;
    }
    for (int i = 0; i < size; ++i)
        if (pEntries[i].pHandle == pEntityHandle)
            return i;
    return -1;
}

void SceneManager::AddEntity(EntityHandle* pEntityHandle)
{
    AllocationScope scope("Engine", "SceneManager");
    Entity* pEntity = pEntityHandle != nullptr ? pEntityHandle->m_pEntity : nullptr;
    if (pEntity == nullptr)
    {
        VX_ASSERT(FALSE, "SceneManager::AddEntity - the handle %s has no entity",
                  pEntityHandle != nullptr ? pEntityHandle->m_EntityId.ToString() : "(null)");
        return;
    }
    // A second entry would be ticked twice and left behind, dangling, by the one removal.
    const EntityID* pId = &pEntityHandle->m_EntityId;
    unsigned int    hash = EntityIDHash<EntityID>::Hash(pId);
    EntityHandle**  ppFound = nullptr;
    if (m_EntityIDHash.GetAsPointerMatching(
            hash, [pId](const EntityID* pKey, EntityHandle*) { return EntityIDHash<EntityID>::Compare(pKey, pId) != 0; },
            &ppFound))
    {
        VX_ASSERT(FALSE, "SceneManager::AddEntity - entity %s (%s) is already in the scene", pEntity->GetName(),
                  pId->ToString());
        return;
    }
    int slot = AllocateSlot(pEntityHandle, pEntity);
    if (slot < 0)
    {
        VX_ASSERT(FALSE, "SceneManager::AddEntity - no room to add entity %s (%s)", pEntity->GetName(), pId->ToString());
        return;
    }
    SceneEntry entry = {pEntityHandle, pEntity, pEntity->GetTickOrder(), slot};
    QueueEntry(entry);
    ++m_NumLive;
    EntityHandle** ppValue = nullptr;
    m_EntityIDHash.AddHashed(pId, hash, &ppValue);
    if (ppValue != nullptr)
        *ppValue = pEntityHandle;
    if (pEntity->IsNameExported())
        AddEntityToLookup(pEntityHandle);
    if (pEntity->IsTypeOf(kCharacterEntityType))
        m_CharacterEntityList.AddUnique(pEntityHandle);
    static ContainerList<Renderable*> s_Renderables(32, -1, 2147483647);
    s_Renderables.Clear();
    pEntity->GetRenderables(&s_Renderables);
    AddRenderablesToRenderList(pEntityHandle, &s_Renderables);
}

int SceneManager::RemoveEntity(EntityHandle* pEntityHandle)
{
    AllocationScope scope("Engine", "SceneManager");
    RendererTryLock lock;
    if (!lock.m_Locked)
    {
        VX_ASSERT(FALSE, "Multithreaded Rendering Bug: An entity should never be removed while the renderer is running");
        return 0;
    }
    if (pEntityHandle == nullptr)
        return 1;
    Entity* pEntity = pEntityHandle->m_pEntity;
    if (pEntity != nullptr && pEntity->IsNameExported())
        RemoveEntityFromLookup(pEntityHandle);
    m_EntityIDHash.Remove(&pEntityHandle->m_EntityId, nullptr, nullptr);
    if (pEntity != nullptr)
    {
        static ContainerList<Renderable*> s_Renderables(32, -1, 2147483647);
        s_Renderables.Clear();
        pEntity->GetRenderables(&s_Renderables);
        RemoveRenderablesFromRenderList(pEntityHandle, &s_Renderables);
        RemoveRenderablesFromLightList(pEntityHandle, &s_Renderables);
    }
    int slot = FindSlot(pEntityHandle);
    if (slot >= 0)
    {
        // Its entry stays in the lists until they are next settled; a tick in progress sees no state.
        SlotOwner* pOwner = m_SlotOwners.m_pItems + slot;
        if (pOwner->pEntity->m_TickSlot == slot)
            pOwner->pEntity->m_TickSlot = -1;
        pOwner->pHandle = nullptr;
        pOwner->pEntity = nullptr;
        m_TickRecords.m_pItems[slot].state = 0;
        m_DeadSlots.Add(slot);
        ++m_NumDeadEntries;
        --m_NumLive;
        m_EntityListChanged = 1;
    }
    m_RemovedEntityList.Add(pEntityHandle);
    if (pEntity != nullptr && pEntity->IsTypeOf(kCharacterEntityType))
        m_CharacterEntityList.RemoveItem(pEntityHandle);
    return 1;
}

void SceneManager::AddEntityToLookup(EntityHandle* pEntityHandle)
{
    AllocationScope scope("Engine", "SceneManager");
    const char*     pName = pEntityHandle->m_pEntity->GetName();
    if (m_EntityNameLookup.Exists(pName))
    {
        VX_ASSERT(0,
                  "SceneManager::AddEntityToLookup - Can't have two entities with ExportName enabled and the same name "
                  "('%s') - either don't ExportName or rename the entities!",
                  pName);
        // The key points into the entity that held the name: it goes with it.
        m_EntityNameLookup.Remove(pName, nullptr, nullptr);
    }
    m_EntityNameLookup.Add(pName, pEntityHandle);
}

void SceneManager::RemoveEntityFromLookup(EntityHandle* pEntityHandle)
{
    m_EntityNameLookup.Remove(pEntityHandle->m_pEntity->GetName(), nullptr, nullptr);
}

EntityHandle* SceneManager::GetEntityFromLookup(const char* pEntityName)
{
    EntityHandle* pHandle = nullptr;
    return pEntityName != nullptr && m_EntityNameLookup.Get(pEntityName, &pHandle) ? pHandle : nullptr;
}

EntityHandle* SceneManager::GetEntity(const EntityID& entityId)
{
    EntityHandle* pHandle = nullptr;
    return m_EntityIDHash.Get(&entityId, &pHandle) ? pHandle : nullptr;
}

EntityHandle* SceneManager::GetEntityByIndex(int index)
{
    SettleEntityList();
    if (index < 0 || index >= m_EntityList.GetSize())
        return nullptr;
    return GetEntity(m_EntityList[index].pHandle->m_EntityId);
}

void SceneManager::GetEntityByType(unsigned int entityType, ContainerList<EntityHandle*>* pEntityList)
{
    AllocationScope scope("Engine", "SceneManager");
    pEntityList->Clear();
    SettleEntityList();
    for (int i = 0; i < m_EntityList.GetSize(); ++i)
    {
        EntityHandle* pHandle = m_EntityList[i].pHandle;
        Entity*       pEntity = IsLiveEntry(m_EntityList[i]) ? pHandle->m_pEntity : nullptr;
        if (pEntity != nullptr && pEntity->IsTypeOf(entityType))
            pEntityList->Add(pHandle);
    }
}

void SceneManager::CreateDependency(EntityHandle* pDriverHandle, EntityHandle* pDrivenHandle)
{
    AllocationScope scope("Engine", "SceneManager");
    Entity* pDriver = pDriverHandle != nullptr ? pDriverHandle->m_pEntity : nullptr;
    Entity* pDriven = pDrivenHandle != nullptr ? pDrivenHandle->m_pEntity : nullptr;
    if (pDriver == nullptr || pDriven == nullptr || pDriven->GetTickOrder() > pDriver->GetTickOrder())
        return;
    SettleEntityList();
    int index = FindInEntityList(pDrivenHandle);
    if (index < 0)
        return;
    SceneEntry entry = m_EntityList.RemoveSorted(index);
    pDriven->SetTickOrder(pDriver->GetTickOrder() + 1.0f);
    entry.order = pDriven->GetTickOrder();
    QueueEntry(entry);
}

IViewport* SceneManager::AddIViewport(const char* pName)
{
    AllocationScope scope("Engine", "SceneManager");
    if (m_NumViewports >= SCENEMANAGER_MAX_VIEWPORTS)
    {
        VX_ASSERT(m_NumViewports < SCENEMANAGER_MAX_VIEWPORTS, "Maximum viewports exceeded for SceneManager");
        return nullptr;
    }
    if (pName == nullptr)
        pName = "";
    if (m_ViewportHash.Exists(pName))
        return nullptr;
    VXSetMemoryInfo(__FILE__, __LINE__);
    Viewport* pViewport = new Viewport();
    pViewport->Initialize(nullptr, pName);
    m_pIViewport[m_NumViewports++] = pViewport;
    // Filed under the viewport's own copy: the caller's text may not outlive it.
    m_ViewportHash.Add(pViewport->GetName(), pViewport);
    return pViewport;
}

IViewport* SceneManager::GetIViewport(const char* pName)
{
    IViewport* pViewport = nullptr;
    return pName != nullptr && m_ViewportHash.Get(pName, &pViewport) ? pViewport : nullptr;
}

IViewport* SceneManager::GetIViewport(unsigned int index)
{
    VX_ASSERT(index < m_NumViewports, "Index out of range");
    return index < m_NumViewports ? m_pIViewport[index] : nullptr;
}
