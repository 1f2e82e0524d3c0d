/*
 * Keeps the live entities in ascending tick order and drives them through each frame. AddEntity
 * places an entry in a sorted queue, a removal only blanks its place, and Tick merges both into
 * m_EntityList and the snapshot m_CopiedEntityList. Tick then walks that snapshot, so entities may
 * add or remove others while they tick. StartPhysics and FinishPhysics enclose the fixed physics
 * steps, and both must come after Tick in a frame because FinishPhysics ends a single step. Queued
 * scene assets are brought in at the end of RenderSafeUpdate. Ray casts, viewports and name or
 * identifier look-ups are served from the same singleton, while render and light lists are passed
 * on to SceneRenderLists.
 */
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
// The scale last applied by Tick. It is compared with the registry setting so that m_TimeScale and
// the time scaler are written only when the two differ.
float         g_LastGlobalTimeScale = 1.0f;

EntityHandle* SceneManager::m_pCurrentEntityHandle = nullptr;

// Close to the largest float, so a caller can look for the nearest hit with a plain "less than"
// and needs no separate test for a miss.
const float SceneManager::RAYCAST_MISS_DISTANCE = 3.40282e38f;
// The world advances only in steps of this length. FinishPhysics collects frame time and carries
// what is left over to the next frame.
const float SceneManager::PHYSICS_STEP_SECONDS = 1.0f / 30.0f;

namespace
{
const unsigned int kRayColor = 0xFF00FF00;

// A NaN is the one value that differs from itself, so infinite components pass this test. It stops
// working in a build that lets the compiler assume there are no NaNs.
int HasNaN(const Vector& v)
{
    return v.GetX() != v.GetX() || v.GetY() != v.GetY() || v.GetZ() != v.GetZ();
}

// The phantom or body that owns a hit's root collidable, and the entity it belongs to (or null).
EntityHandle* OwnerOfHit(const hkpCollidable* pRoot, hkpRigidBody** ppRigidBodyHit)
{
    hkpWorldObject* pObject = nullptr;
    // A phantom is not a rigid body, so *ppRigidBodyHit is left unwritten on this path; a caller
    // that passes a pointer has to clear it first, as CastRay does.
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
    // The property holds an untyped pointer and the cast is unchecked: whatever is stored under
    // EntityHandleProperty has to be an EntityHandle.
    return static_cast<EntityHandle*>(pObject->getProperty(EntityHandleProperty).getPtr());
}

// The query of a ray of the given layer; 0 when a point is not a number (asserted).
int MakeRayInput(short rayLayer, const Vector& fromPoint, const Vector& toPoint, hkpWorldRayCastInput* pInput)
{
    // Both points are tested before anything is written, so on a return of 0 the query is
    // untouched and must not be cast.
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

// Looked up once during static initialisation, so AddEntity compares a number for each entity
// instead of a string.
const unsigned int kCharacterEntityType = EntityTypeDefinitionBase::GetListedId("CharacterEntity");

// "Entity\<class>::Tick" per type id, formatted once: the tick names its profiler timer every call.
const char* TickTimerName(Entity* pEntity)
{
    // The table is indexed by type id and starts out all null. Ids of 512 and above share slot 0,
    // which keeps whichever name was formatted there first. The texts are kept for the run, since
    // callers hold the returned pointer.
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
    // Members are initialised in the order of their declaration, so m_pRenderer has to stay
    // declared before m_Locked, whose initialiser reads it. Without a renderer m_Locked is 1 and
    // callers carry on.
    RendererTryLock() : m_pRenderer(Core::GetRenderer()), m_Locked(m_pRenderer == nullptr || m_pRenderer->TryLock()) {}
    ~RendererTryLock()
    {
        // Unlocks only what this object locked: after a failed TryLock the lock belongs to someone
        // else.
        if (m_pRenderer != nullptr && m_Locked)
            m_pRenderer->Unlock();
    }
    Renderer* m_pRenderer;
    int       m_Locked;
};
} // namespace

// The manager is built on the first call, and its constructor already registers an event channel,
// so EventSystem has to be usable by then.
SceneManager* SceneManager::Instance()
{
    static SceneManager s_SceneManager;
    return &s_SceneManager;
}

SceneManager::SceneManager()
    : m_NumViewports(0), m_RayCastCollisionEntityListCurrentIndex(-1), m_EntityListChanged(0), m_NumVacated(0),
      m_TickInProgress(0), m_TimingControlsActive(0), m_TRCPaused(0), m_UIPaused(0), m_Paused(0), m_StepPaused(0),
      m_SlowMotion(0), m_FastForward(0), m_pChannel(nullptr), m_TimeScale(1.0f), m_PhysicsDeltaSeconds(0.0f),
      m_PhysicsStepCount(0), m_NumEntitiesTicked(0)
{
    // Its tables last the run; an engine start would leave them in the middle of "Engine".
    ResidentScope scope;
    memset(m_pIViewport, 0, sizeof(m_pIViewport));
    m_EntityNameLookup.Init(256, -1, 1.0f);
    m_EntityIDHash.Init(1024, 128, 1.0f);
    m_EntityList.Init(1024, -1, 2147483647);
    m_AddedEntityList.Init(256, -1, 2147483647);
    m_CopiedEntityList.Init(1024, -1, 2147483647);
    m_RemovedEntityList.Init(256, -1, 2147483647);
    m_CharacterEntityList.Init(128, -1, 2147483647);
    m_SceneAssetQueue.Init(8, -1, 2147483647);
    m_ViewportHash.Init(SCENEMANAGER_MAX_VIEWPORTS, -1, 1.0f);
    m_RayCastCollisionEntityList.Init(32, -1, 2147483647);
    m_pChannel = EventSystem::Instance()->RegisterChannel("SceneManager", nullptr);
    // The payload types given here have to match what is sent under these names: the frame delta
    // for the two physics events and the scene's handle for "SceneAssetAdded".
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
    AllocationScope scope("Engine", "SceneManager");
    // "MainViewport" is the game root's to make.
    SceneRenderLists::Instance()->Create();
}

// Counterpart of Initialize, and the place where the viewports are deleted. The hash is emptied
// first because its keys are the viewports' own name texts, which would dangle once the viewports
// are gone.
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
    // Their handles belong to the database that goes with the engine; a later start-up must not
    // read them.
    m_SceneAssetQueue.Clear();
    m_RemovedEntityList.Clear();
    m_CharacterEntityList.Clear();
    SceneRenderLists::Instance()->Destroy();
}

// This method and those down to RunVisibilitySearch hold no state here; they pass their arguments
// straight to the SceneRenderLists singleton that Initialize creates and Uninitialize destroys.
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


// m_StepPaused lifts only the pause of the timing controls: with m_Paused and m_StepPaused both
// set the frame runs, but a TRC, UI or registry pause still holds it.
int SceneManager::IsPausedThisFrame() const
{
    return m_TRCPaused || m_UIPaused || g_SceneManager_Paused || (m_Paused && !m_StepPaused);
}

void SceneManager::Tick()
{
    // Without an engine the tick runs at timestamp 0 with a clamp of 0.1 seconds.
    Engine* pEngine = Core::GetEngine();
    Tick(pEngine != nullptr ? pEngine->GetTimestamp() : 0.0f, pEngine != nullptr ? pEngine->GetDeltaSecondsClamp() : 0.1f);
}

void SceneManager::Tick(float timestamp, float deltaClamp)
{
    AllocationScope scope("Engine", "SceneManager");

    // Both overrides also write g_LastGlobalTimeScale, and that is how they end: with a setting of
    // 1.0, fast forward leaves 4.0 there, and the first frame after release sees 1.0 differ from
    // 4.0 and restores the setting. The comparisons with m_TimeScale keep the time scaler from
    // being told again every frame; a scale already above 4 is not lowered by fast forward.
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

    // Read after the scale was chosen and before the pause test: a pause pressed now holds this
    // very tick, while slow motion or fast forward shows from the next one.
    GetInputs();

    // Only here is the flag lowered. Other callers may settle the list between ticks, but the flag
    // stays up, so the snapshot is still rebuilt before it is walked. With no change since the
    // last tick the old snapshot is used again.
    if (m_EntityListChanged)
    {
        // The quick way fills the list and the snapshot in one merge. It gives 0 when either
        // cannot get the room, and then the list is settled in place and copied.
        if (!SettleIntoSnapshot())
        {
            SettleEntityList();
            m_CopiedEntityList.Copy(&m_EntityList);
        }
        // Entities the list had no room for yet are tried again next frame.
        m_EntityListChanged = m_AddedEntityList.m_Size != 0;
    }
    // Cleared before the entities tick, so handles removed during this tick stay listed until the
    // next one.
    m_RemovedEntityList.Clear();

    // The profiler scopes name the entity's class; they are only opened while the profiler records.
    const bool profiling = g_Profiler_Enabled;
    // All three bits of a mask have to be set in an entity's state: one that is enabled and
    // running but lacks the tick bit is passed over. The masks are template arguments and so must
    // stay compile-time constants.
    const int  tickState = EntityState_CanTick | EntityState_Enabled | EntityState_Running;
    const int  pauseState = EntityState_CanPauseTick | EntityState_Enabled | EntityState_Running;
    m_NumEntitiesTicked = 0;
    m_TickInProgress = 1;
    // The pause is decided once for the whole walk. An entity that pauses the game while ticking
    // does not stop those after it in this frame.
    if (!IsPausedThisFrame())
        m_NumEntitiesTicked = profiling ? TickEntities<tickState, false, true>(timestamp, deltaClamp)
                                        : TickEntities<tickState, false, false>(timestamp, deltaClamp);
    else
        m_NumEntitiesTicked = profiling ? TickEntities<pauseState, true, true>(timestamp, deltaClamp)
                                        : TickEntities<pauseState, true, false>(timestamp, deltaClamp);
    m_TickInProgress = 0;

    if (profiling)
        ProfilerCounter_Scope("SceneManager\\EntitiesTicked").GetCounter()->SetValue(m_NumEntitiesTicked);
}

// Walks the snapshot in tick order and returns how many entities ticked. The pause and profiler
// choices are template arguments, so the loop carries no run-time test for them.
template <int RequiredState, bool IsPauseTick, bool IsProfiling>
unsigned int SceneManager::TickEntities(float timestamp, float deltaClamp)
{
    MemoryManager* pMemoryManager = MemoryManager::Instance();
    Heap*          pSceneHeap = pMemoryManager->GetCurrentHeap();
    // Each entity allocates in its own heap while it ticks. Neighbours in the tick order mostly share
    // a heap, so a heap stays pushed from one entity to the next until the heap changes; the scene's
    // own is pushed first so that there is always one to pop.
    bool pushed = pSceneHeap != nullptr;
    if (pushed)
        pMemoryManager->PushHeap(pSceneHeap);
    char              pushedHeapID = pSceneHeap != nullptr ? pSceneHeap->GetHeapID() : 0;
    // Read once, so a scale changed by an entity's own tick does not reach the entities after it
    // in this walk.
    const float       timeScale = m_TimeScale;
    // The snapshot is neither moved nor resized while the tick runs.
    const int         count = m_CopiedEntityList.m_Size;
    const SceneEntry* pEntries = m_CopiedEntityList.m_pItems;
    unsigned int      ticked = 0;
    for (int i = 0; i < count; ++i)
    {
        // Vacant when removed earlier in this tick. The entity is reached through its handle,
        // which its owner unbinds before deleting it: the cached pointer may be stale.
        EntityHandle* pHandle = pEntries[i].pHandle;
        Entity*       pEntity = pHandle != nullptr ? pHandle->m_pEntity : nullptr;
        if (pEntity == nullptr || pEntries[i].pEntity == nullptr)
            continue;
        if ((pEntity->GetState() & RequiredState) != RequiredState)
            continue;
        // The interval is measured in scaled time. At a scale of 0.25, an entity last ticked 0.4
        // seconds ago has 0.1 elapsed: an interval of 0.05 lets it tick, one of 0.2 makes it wait.
        // A skipped entity keeps its old timestamp, so its waiting time goes on adding up.
        float elapsed = timeScale * (timestamp - pEntity->GetLastTickTimestamp());
        if (elapsed < pEntity->GetTickInterval())
            continue;
        m_pCurrentEntityHandle = pEntries[i].pHandle;
        pEntity->SetLastTickTimestamp(timestamp);
        // Time beyond the clamp is dropped, not made up later, because the timestamp has already
        // moved on: 0.4 elapsed with a clamp of 0.1 ticks once with 0.1.
        float delta = elapsed < deltaClamp ? elapsed : deltaClamp;
        char  heapID = pEntity->GetHeapID();
        // Pops the heap of the previous run before pushing the next, so at most one heap of this
        // function is on the stack at any time and the single pop after the loop balances it.
        if (__builtin_expect(heapID != pushedHeapID, 0))
        {
            if (pushed)
                pMemoryManager->PopHeap();
            // The id is a plain char, whose sign depends on the platform; the casts make a
            // negative id compare the same everywhere and keep it from being used as an index. An
            // id that names no heap falls back to the scene's heap.
            Heap* pHeap = (signed char)heapID == MemoryManager::HOST_HEAP_ID ? pMemoryManager->GetHostHeap()
                          : (signed char)heapID >= 0 && (unsigned)(signed char)heapID < pMemoryManager->GetNumHeaps()
                              ? pMemoryManager->GetHeap((int)heapID)
                              : pSceneHeap;
            pMemoryManager->PushHeap(pHeap);
            pushed = true;
            // Records the entity's id even when the fallback heap was pushed, so a run of
            // neighbours with the same unknown id does not switch heaps again for each one.
            pushedHeapID = heapID;
        }
        if (IsProfiling)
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
    if (pushed)
        pMemoryManager->PopHeap();
    return ticked;
}

// Works on the settled list and not on the snapshot, so entities added since the last tick are
// included.
void SceneManager::RenderSafeUpdate()
{
    SettleEntityList();
    int count = m_EntityList.GetSize();
    // The count is fixed beforehand, so entities added by an update wait for the next call. The
    // second test keeps the index inside the list if a settling during the loop shortens it.
    for (int i = 0; i < count && i < m_EntityList.GetSize(); ++i)
    {
        EntityHandle* pHandle = m_EntityList[i].pHandle;
        Entity*       pEntity = pHandle != nullptr ? pHandle->m_pEntity : nullptr;
        if (pEntity != nullptr)
            pEntity->RenderSafeUpdate();
    }
    // Comes after the walk, so bringing in whole scenes cannot disturb the list while it is being
    // iterated.
    AddQueuedScenes();
}

// Three independent pauses, each with its own flag, so ending one does not end another. If both
// origins are given, TRC wins. Only the TRC pause also halts sounds and movies; force effects are
// stopped by any pause but not restarted when it ends.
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
    // Timing controls need an attached joystick and are ignored during a TRC or UI pause.
    if (m_TRCPaused || m_UIPaused || pInputManager == nullptr || pInputManager->GetNumAttachedDevices(VIDevice_Joystick) == 0)
        return;
    int chord = g_KeyMap_TestButton_1_Button.IsKeyDown(VIDevice_Any, 0) &&
                g_KeyMap_TestButton_2_Button.IsKeyDown(VIDevice_Any, 0);
    // A pause that did not come from the timing controls is left alone: while it lasts, neither
    // the chord nor the cheat can switch the controls on.
    if (m_Paused && !m_TimingControlsActive)
        return;
    int on = chord;
    // The cheat setting is only looked up when the two buttons are not both held. If there is no
    // such setting, enabled stays false.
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
        // Pausing and stepping react to the press, so holding the button does not repeat them;
        // slow motion and fast forward below last as long as their button is held.
        if (g_KeyMap_TestButton_DPadUp_Button.WasKeyPressed(VIDevice_Any, 0))
            Pause(!m_Paused, 0, 0);
        if (g_KeyMap_TestButton_DPadDown_Button.WasKeyPressed(VIDevice_Any, 0))
            SingleStep();
        m_SlowMotion = g_KeyMap_TestButton_DPadLeft_Button.IsKeyDown(VIDevice_Any, 0) ? 1 : 0;
        m_FastForward = g_KeyMap_TestButton_DPadRight_Button.IsKeyDown(VIDevice_Any, 0) ? 1 : 0;
    }
    else if (m_TimingControlsActive)
    {
        // Runs once, in the first frame in which neither the chord nor the cheat is on, and undoes
        // whatever the controls had set so that the game is not left paused or slowed.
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

// Does not step the world: it ticks the collision debugging and announces the physics of this
// frame. The steps themselves are taken in FinishPhysics.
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
    // While paused, no time is collected, so there is no burst of steps afterwards, and entities
    // get no Update either. The step flag is cleared only past this test, so Tick and StartPhysics
    // must already have run in this frame; called later, they would find it paused.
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
    // With 0.01 seconds carried over and a delta of 0.06, two steps of 1/30 are taken and about
    // 0.0033 stays for the next frame. Without a world the time is still used up and the steps
    // counted, so no backlog builds up.
    while (m_PhysicsDeltaSeconds >= PHYSICS_STEP_SECONDS)
    {
        if (pWorld != nullptr)
            pWorld->stepDeltaTime(PHYSICS_STEP_SECONDS);
        m_PhysicsDeltaSeconds -= PHYSICS_STEP_SECONDS;
        ++m_PhysicsStepCount;
    }
    // Listeners get the frame's delta, not the time stepped; a frame too short for a step still
    // sends the event.
    if (m_pChannel != nullptr)
        m_pChannel->Send("PostTickPhysics", delta);
    HavokManager::Instance()->FinishPhysics();
    // The count is taken once; an entity removed by another's Update leaves its place vacant.
    SettleEntityList();
    int count = m_EntityList.GetSize();
    for (int i = 0; i < count && i < m_EntityList.GetSize(); ++i)
    {
        EntityHandle* pHandle = m_EntityList[i].pHandle;
        Entity*       pEntity = pHandle != nullptr ? pHandle->m_pEntity : nullptr;
        if (pEntity != nullptr)
            pEntity->Update();
    }
}

void SceneManager::SetGravity(Vector gravity)
{
    // The world is reached through the lock, which is held until the method returns.
    HavokWorldScopedWriteLock lock;
    if (lock.GetWorld() != nullptr)
        lock.GetWorld()->setGravity(gravity);
}

hkpWorld* SceneManager::GetPhysicsWorld()
{
    return HavokManager::Instance()->GetWorld();
}

// Returns whether anything was hit. Without a hit none of the outputs is written. With one, each
// output that is not null is written, and *pEntityHit becomes null when the object hit belongs to
// no entity.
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

    // Taken only once the points have passed their check, and held to the end, because OwnerOfHit
    // still reads the world object behind the hit.
    HavokWorldScopedWriteLock lock;
    hkpWorld*                 pWorld = lock.GetWorld();
    if (pWorld == nullptr)
        return false;
    // The layer list is state of the HavokManager singleton, not part of the query, so it has to
    // be set before the cast and under the same lock. For other ray layers pLayersToTest is
    // ignored.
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
    // Cleared beforehand because OwnerOfHit writes it only for a body; a phantom hit would
    // otherwise leave the caller's old value.
    if (pRigidBodyHit != nullptr)
        *pRigidBodyHit = nullptr;
    EntityHandle* pOwner = OwnerOfHit(output.m_rootCollidable, pRigidBodyHit);
    if (pEntityHit != nullptr)
        *pEntityHit = pOwner;
    return true;
}

// Ray given by start, direction and length; returns the distance to the hit or
// RAYCAST_MISS_DISTANCE. The direction is not normalised here, so the distance is in world units
// only if its length is 1. pHitPoint and pRayNormal are left alone on a miss.
float SceneManager::CastRay(short rayLayer, const Vector& point, const Vector& direction, Vector* pHitPoint,
                            Vector* pRayNormal, float rayLength, EntityHandle** pEntityHit, const char* pLayersToTest,
                            hkpRigidBody** pRigidBodyHit)
{
    float     fraction = RAYCAST_MISS_DISTANCE;
    hkVector4 normal;
    Vector    end = point + direction * rayLength;
    if (!CastRay(rayLayer, point, end, &fraction, &normal, pEntityHit, pLayersToTest, pRigidBodyHit))
        return RAYCAST_MISS_DISTANCE;
    // The fraction runs along the whole ray: a length of 20 and a fraction of 0.25 give a distance
    // of 5.
    float distance = rayLength * fraction;
    if (pHitPoint != nullptr)
        *pHitPoint = point + direction * distance;
    if (pRayNormal != nullptr)
        *pRayNormal = normal;
    return distance;
}

// Collects the entities along the whole ray into a list kept by the manager, which
// GetNextEntityFromRayCast then hands out one by one. There is one list and one cursor, so a new
// cast replaces the results of the one before.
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
    // Sorting by distance makes the first hit seen of an entity its nearest; the duplicate test in
    // the loop relies on that.
    collector.sortHits();

    const std::vector<hkpWorldRayCastOutput>& hits = collector.getHits();
    for (const hkpWorldRayCastOutput& hit : hits)
    {
        // When Contains is asked, only pEntityHit is filled in; distance and location follow
        // later. The equality of these results must therefore rest on the handle alone.
        RayCastEntityResult result;
        result.pEntityHit = OwnerOfHit(hit.m_rootCollidable, nullptr);
        // Only the nearest hit of each entity is kept; world geometry of no entity is passed over.
        if (result.pEntityHit == nullptr || m_RayCastCollisionEntityList.Contains(result))
            continue;
        result.HitDistance = rayLength * hit.m_hitFraction;
        result.HitLocation = point + direction * result.HitDistance;
        m_RayCastCollisionEntityList.Add(result);
    }
    // Reports hits of any kind: a ray that met only world geometry gives 1 with an empty entity
    // list.
    return hits.empty() ? 0 : 1;
}

// The cursor starts at -1 and is advanced first, so the first call after a cast gives the nearest
// entity. Past the last one it returns null and leaves the outputs unwritten.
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

// With block set the scene goes live before the call returns. Otherwise its handle waits for
// AddQueuedScenes, and queueing the same handle twice brings it in once.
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
    // The cast above is unchecked, so the asset's type is compared before anything else of the
    // scene is used.
    if (pScene == nullptr || pScene->GetType() != SceneAsset::Type.Id)
    {
        VX_ASSERT(FALSE, "SceneManager::AddSceneAsset - the handle holds no loaded scene asset");
        return;
    }
    // The order matters: AddEntity refuses a handle with no entity bound, so initialising comes
    // first, and post-initialising comes last so that an entity can find the others of its scene.
    pScene->InitializeEntities();
    pScene->AddEntitiesToScene();
    pScene->PostInitializeEntities();
    RebuildLightLists();
    if (m_pChannel != nullptr)
        m_pChannel->Queue("SceneAssetAdded", pSceneAssetHandle);
}

// Brings in the queued scenes as one batch: all of them are initialised and added before any is
// post-initialised, so entities can find those of another scene in the batch. The light lists are
// rebuilt once for all.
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
            // A handle whose asset is not loaded, or is no scene, is dropped and not kept for a
            // later frame. The index stays put, as the next handle moves into this place. The
            // later loops rely on this and use the remaining assets unchecked.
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

// Puts an entry into the sorted queue, behind those of equal order, so entities of one order tick
// in the order they were added. Returns 0 when there was no room.
int SceneManager::QueueEntry(const SceneEntry& entry)
{
    // Placing in the list waits until the queue is full or the order is needed, so adding an entity
    // never moves the whole list.
    if (m_AddedEntityList.m_Size >= m_AddedEntityList.m_Capacity)
        SettleEntityList();
    // The size and the item pointer are read after the settling above, which may have emptied the
    // queue. The search looks for the first greater order: adding 2 to 1, 2, 2, 5 ends at index 3.
    int               low = 0;
    int               high = m_AddedEntityList.m_Size;
    const SceneEntry* pQueued = m_AddedEntityList.m_pItems;
    while (low < high)
    {
        int middle = low + (high - low) / 2;
        if (pQueued[middle].order > entry.order)
            high = middle;
        else
            low = middle + 1;
    }
    int before = m_AddedEntityList.m_Size;
    if (low >= before)
        m_AddedEntityList.Add(entry);
    else
        m_AddedEntityList.Insert(low, entry);
    // A failed growth shows only in the size not having changed.
    if (m_AddedEntityList.m_Size == before)
        return 0;
    m_EntityListChanged = 1;
    return 1;
}

// Brings m_EntityList up to date in place: closes the vacant places, then merges the queue.
// Callers that need indices or the full order call it first. It leaves m_EntityListChanged alone,
// since the snapshot is not updated here.
void SceneManager::SettleEntityList()
{
    if (m_NumVacated != 0)
    {
        SceneEntry* pEntries = m_EntityList.m_pItems;
        int         size = m_EntityList.m_Size;
        // The write position never passes the read position, so entries can be moved down in
        // place, and their order is kept.
        int         kept = 0;
        for (int i = 0; i < size; ++i)
            if (pEntries[i].pHandle != nullptr)
                pEntries[kept++] = pEntries[i];
        m_EntityList.m_Size = kept;
        m_NumVacated = 0;
    }
    int added = m_AddedEntityList.m_Size;
    if (added == 0)
        return;
    int size = m_EntityList.m_Size;
    if (m_EntityList.m_Capacity < size + added)
    {
        // Grows by the list's usual step, or by just what is needed when that is more.
        int capacity = m_EntityList.m_Capacity + m_EntityList.m_GrowByCapacity;
        m_EntityList.Grow(capacity > size + added ? capacity : size + added);
        // Without the room the queued ones wait for a later settling; none is lost.
        if (m_EntityList.m_Capacity < size + added)
            return;
    }
    // Merged from the back: a queued entity goes after every placed one of the same order.
    SceneEntry*       pEntries = m_EntityList.m_pItems;
    const SceneEntry* pQueued = m_AddedEntityList.m_pItems;
    int               placed = size - 1;
    int               queued = added - 1;
    // Working from the back overwrites no entry still to be read. Placed orders 1, 3, 5 with
    // queued 3, 4 are written as 5, 4 and the queued 3, giving 1, 3, 3, 4, 5. Once the queue is
    // used up the loop ends, because the remaining placed entries already stand where they belong.
    for (int to = size + added - 1; queued >= 0; --to)
    {
        if (placed >= 0 && pEntries[placed].order > pQueued[queued].order)
            pEntries[to] = pEntries[placed--];
        else
            pEntries[to] = pQueued[queued--];
    }
    m_EntityList.m_Size = size + added;
    m_AddedEntityList.Clear();
}

// Does the work of SettleEntityList and the copy to the snapshot in one pass. Returns 0 without
// having merged anything if either list cannot get the room; the queue is then still intact.
int SceneManager::SettleIntoSnapshot()
{
    int placed = m_EntityList.m_Size;
    int added = m_AddedEntityList.m_Size;
    int size = placed - m_NumVacated + added;
    ContainerList<SceneEntry>* pLists[] = {&m_CopiedEntityList, &m_EntityList};
    // Room is made in both lists before any item pointer is read, since growing may move the
    // items.
    for (ContainerList<SceneEntry>* pList : pLists)
    {
        if (pList->m_Capacity < size)
        {
            int capacity = pList->m_Capacity + pList->m_GrowByCapacity;
            pList->Grow(capacity > size ? capacity : size);
            if (pList->m_Capacity < size)
                return 0;
        }
    }
    // One pass: the vacant places are left out and a queued entity goes after every placed one of
    // the same order.
    const SceneEntry* pPlaced = m_EntityList.m_pItems;
    const SceneEntry* pQueued = m_AddedEntityList.m_pItems;
    SceneEntry*       pTo = m_CopiedEntityList.m_pItems;
    SceneEntry* const pEnd = pTo + size;
    int               from = 0;
    int               queued = 0;
    while (pTo < pEnd)
    {
        while (from < placed && pPlaced[from].pHandle == nullptr)
            ++from;
        // With placed orders 1, vacant, 3 and queued 2, 3 the size is 3 - 1 + 2 = 4, and the
        // result is 1, 2, the placed 3, then the queued 3. "Less or equal" is what puts the placed
        // one first.
        if (from < placed && (queued >= added || pPlaced[from].order <= pQueued[queued].order))
            *pTo++ = pPlaced[from++];
        else if (queued < added)
            *pTo++ = pQueued[queued++];
        else
            break;
    }
    // Taken from what was really written, so the lists hold no unfilled entry at their end.
    size = (int)(pTo - m_CopiedEntityList.m_pItems);
    m_CopiedEntityList.m_Size = size;
    // Makes the list identical to the snapshot. The raw copy requires SceneEntry to stay trivially
    // copyable.
    memcpy(m_EntityList.m_pItems, m_CopiedEntityList.m_pItems, sizeof(SceneEntry) * (size_t)size);
    m_EntityList.m_Size = size;
    m_NumVacated = 0;
    m_AddedEntityList.Clear();
    return 1;
}

// Returns the index of the handle's entry or -1. Works on the list as well as on the snapshot, as
// both are sorted alike and a vacated entry keeps its order. The handle must not be null, but its
// entity may be.
int SceneManager::FindEntry(const ContainerList<SceneEntry>& list, EntityHandle* pEntityHandle)
{
    int size = list.m_Size;
    if (size == 0)
        return -1;
    const SceneEntry* pEntries = list.m_pItems;
    // The list is in ascending tick order: the entity is among those of its own order, found by
    // halving (without branches, which would mostly be guessed wrong) and then comparing handles
    // only, unless its order was changed after it was added, which the full walk still finds.
    Entity* pEntity = pEntityHandle->m_pEntity;
    if (pEntity != nullptr)
    {
        float             order = pEntity->GetTickOrder();
        const SceneEntry* pFirst = pEntries;
        int               remaining = size;
        // For order 2 in 1, 2, 2, 5 the first halving stays at index 0 and the second moves to 1,
        // the first entry of that order. If all orders are smaller, the increment below steps past
        // the end, which the loop after it checks before reading.
        while (remaining > 1)
        {
            int half = remaining / 2;
            pFirst = pFirst[half - 1].order < order ? pFirst + half : pFirst;
            remaining -= half;
        }
        if (pFirst->order < order)
            ++pFirst;
        for (const SceneEntry* pEnd = pEntries + size; pFirst < pEnd && pFirst->order == order; ++pFirst)
            if (pFirst->pHandle == pEntityHandle)
                return (int)(pFirst - pEntries);
    }
    // Also reached when the handle has no entity any more, as there is then no order to search by.
    for (int i = 0; i < size; ++i)
        if (pEntries[i].pHandle == pEntityHandle)
            return i;
    return -1;
}

// Takes the entry out of the queue or the list, whichever holds it, and returns 0 if neither does.
// Look-ups, render lists and the snapshot are the caller's concern.
int SceneManager::RemoveEntry(EntityHandle* pEntityHandle)
{
    // The queue is short: looked through whole before the list.
    for (int i = m_AddedEntityList.m_Size; i-- > 0;)
    {
        if (m_AddedEntityList.m_pItems[i].pHandle == pEntityHandle)
        {
            // The queue has to stay sorted for the search in QueueEntry and for the merges.
            m_AddedEntityList.RemoveSorted(i);
            m_EntityListChanged = 1;
            return 1;
        }
    }
    int index = FindEntry(m_EntityList, pEntityHandle);
    if (index < 0)
        return 0;
    // Closing the gap at once would move the rest of the list for every removal.
    SceneEntry* pEntry = m_EntityList.m_pItems + index;
    // Only the pointers are cleared. The order stays, because FindEntry still halves across vacant
    // places, and m_NumVacated must match their number for the settling to run and to work out its
    // size.
    pEntry->pHandle = nullptr;
    pEntry->pEntity = nullptr;
    ++m_NumVacated;
    m_EntityListChanged = 1;
    return 1;
}

// Registers a bound entity with the tick queue, the identifier hash, the name look-up if its name
// is exported, the character list and the render lists. A handle without an entity or one already
// in the scene is refused with an assert and changes nothing.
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
    // A second entry would be ticked twice and left behind, dangling, by the one removal. The text
    // is hashed once for the look-up and the adding.
    const EntityID* pId = &pEntityHandle->m_EntityId;
    unsigned int    hash = EntityIDHash<EntityID>::Hash(pId);
    EntityHandle**  ppFound = nullptr;
    if (m_EntityIDHash.GetAsPointerMatching(
            hash, [pId](const EntityID* pKey, EntityHandle*) { return EntityIDHash<EntityID>::Compare(pKey, pId) != 0; },
            &ppFound))
    {
        VX_ASSERT(FALSE, "SceneManager::AddEntity - entity %s (%s) is already in the scene", pEntity->GetName(),
                  pEntityHandle->m_EntityId.ToString());
        return;
    }
    // The tick order is copied into the entry. Changing it on the entity later does not move the
    // entry; CreateDependency takes the entry out and queues it again for that reason.
    SceneEntry entry = {pEntityHandle, pEntity, pEntity->GetTickOrder()};
    // Queued before anything else is registered, so running out of room leaves no trace of the
    // entity in the look-ups.
    if (!QueueEntry(entry))
    {
        VX_ASSERT(FALSE, "SceneManager::AddEntity - no room to add entity %s (%s)", pEntity->GetName(),
                  pEntityHandle->m_EntityId.ToString());
        return;
    }
    EntityHandle** ppValue = nullptr;
    // The key is a pointer to the identifier inside the handle, not a copy, so the handle must
    // outlive its entry in the hash.
    m_EntityIDHash.AddHashed(pId, hash, &ppValue);
    if (ppValue != nullptr)
        *ppValue = pEntityHandle;
    if (pEntity->IsNameExported())
        AddEntityToLookup(pEntityHandle);
    if (pEntity->IsTypeOf(kCharacterEntityType))
        m_CharacterEntityList.AddUnique(pEntityHandle);
    // One scratch list serves all calls and keeps its memory between them, so its contents are
    // good only until the next call.
    static ContainerList<Renderable*>* s_pRenderables =
        NewResident<ContainerList<Renderable*>>(__FILE__, __LINE__, 32, -1, 2147483647);
    ContainerList<Renderable*>& s_Renderables = *s_pRenderables;
    s_Renderables.Clear();
    pEntity->GetRenderables(&s_Renderables);
    AddRenderablesToRenderList(pEntityHandle, &s_Renderables);
}

// Returns 0 only when the renderer's lock could not be taken; nothing has been changed then and
// the caller must keep the entity alive. Otherwise returns 1, also for a null handle or an entity
// that was not in the scene.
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
    // The name is read through the entity, so the removal has to happen while the handle is still
    // bound.
    if (pEntity != nullptr && pEntity->IsNameExported())
        RemoveEntityFromLookup(pEntityHandle);
    // The key lies in the handle, so this works even when the entity is already unbound.
    m_EntityIDHash.Remove(&pEntityHandle->m_EntityId, nullptr, nullptr);
    if (pEntity != nullptr)
    {
        static ContainerList<Renderable*>* s_pRenderables =
            NewResident<ContainerList<Renderable*>>(__FILE__, __LINE__, 32, -1, 2147483647);
        s_pRenderables->Clear();
        pEntity->GetRenderables(s_pRenderables);
        RemoveRenderablesFromRenderList(pEntityHandle, s_pRenderables);
        RemoveRenderablesFromLightList(pEntityHandle, s_pRenderables);
    }
    RemoveEntry(pEntityHandle);
    // The tick in progress walks its snapshot: the place there is vacated too, so the entity is not
    // reached again this frame.
    if (m_TickInProgress)
    {
        // Needed only during the walk. Between ticks the snapshot may still list the entity, but
        // RemoveEntry has raised m_EntityListChanged and Tick rebuilds it before use.
        int index = FindEntry(m_CopiedEntityList, pEntityHandle);
        if (index >= 0)
        {
            m_CopiedEntityList.m_pItems[index].pHandle = nullptr;
            m_CopiedEntityList.m_pItems[index].pEntity = nullptr;
        }
    }
    m_RemovedEntityList.Add(pEntityHandle);
    // Not by the entity's type: a handle whose entity is already unbound would stay listed, and
    // every character's enemy search would read it after the handle goes.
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
    // The name is not copied: the key stays valid only while the entity lives and keeps its name
    // text, so the entry must go before either ends.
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

// Finds an entity as soon as AddEntity has returned, even while its entry is still waiting in the
// queue, because the hash is filled directly.
EntityHandle* SceneManager::GetEntity(const EntityID& entityId)
{
    EntityHandle* pHandle = nullptr;
    return m_EntityIDHash.Get(&entityId, &pHandle) ? pHandle : nullptr;
}

// Indices follow the ascending tick order and hold only until the next addition, removal or change
// of order. The settling also closes the vacant places, so the handle read below is not null.
EntityHandle* SceneManager::GetEntityByIndex(int index)
{
    SettleEntityList();
    if (index < 0 || index >= m_EntityList.GetSize())
        return nullptr;
    return GetEntity(m_EntityList[index].pHandle->m_EntityId);
}

// Replaces the contents of the given list with the matching handles, in tick order.
void SceneManager::GetEntityByType(unsigned int entityType, ContainerList<EntityHandle*>* pEntityList)
{
    AllocationScope scope("Engine", "SceneManager");
    pEntityList->Clear();
    SettleEntityList();
    for (int i = 0; i < m_EntityList.GetSize(); ++i)
    {
        EntityHandle* pHandle = m_EntityList[i].pHandle;
        Entity*       pEntity = pHandle != nullptr ? pHandle->m_pEntity : nullptr;
        if (pEntity != nullptr && pEntity->IsTypeOf(entityType))
            pEntityList->Add(pHandle);
    }
}

// Makes the driven entity tick after its driver. With the driver at 5, one at 3 moves to 6 and one
// at 5.5 stays, as it already comes later; equal orders count as not yet later.
void SceneManager::CreateDependency(EntityHandle* pDriverHandle, EntityHandle* pDrivenHandle)
{
    AllocationScope scope("Engine", "SceneManager");
    Entity* pDriver = pDriverHandle != nullptr ? pDriverHandle->m_pEntity : nullptr;
    Entity* pDriven = pDrivenHandle != nullptr ? pDrivenHandle->m_pEntity : nullptr;
    if (pDriver == nullptr || pDriven == nullptr || pDriven->GetTickOrder() > pDriver->GetTickOrder())
        return;
    // Has to come before the new order is set, because the entry is searched by the entity's
    // current order. An entity that is not in the scene keeps its order.
    if (!RemoveEntry(pDrivenHandle))
        return;
    // Entities that depend on the driven one are not moved along, so a chain has to be linked
    // starting from its first driver. A change made during a tick takes effect with the next
    // snapshot.
    pDriven->SetTickOrder(pDriver->GetTickOrder() + 1.0f);
    SceneEntry entry = {pDrivenHandle, pDriven, pDriven->GetTickOrder()};
    if (!QueueEntry(entry))
        VX_ASSERT(FALSE, "SceneManager::CreateDependency - no room to place entity %s", pDriven->GetName());
}

// Makes a viewport owned by the manager and deleted in Uninitialize. Returns null when the table
// is full or the name is already taken.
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

// A null or unknown name gives null; no viewport is made here.
IViewport* SceneManager::GetIViewport(const char* pName)
{
    IViewport* pViewport = nullptr;
    return pName != nullptr && m_ViewportHash.Get(pName, &pViewport) ? pViewport : nullptr;
}

// The index follows the order of creation. Being unsigned, a negative value passed in becomes a
// large one and fails the same range test.
IViewport* SceneManager::GetIViewport(unsigned int index)
{
    VX_ASSERT(index < m_NumViewports, "Index out of range");
    return index < m_NumViewports ? m_pIViewport[index] : nullptr;
}
