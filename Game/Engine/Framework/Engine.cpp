#include "Engine/Framework/Engine.h"


#include "Engine/Cameras/CameraBehaviorEntity.h"
#include "Engine/Core/Core.h"
#include "Engine/Data/Database.h"
#include "Engine/Core/Debug.h"
#include "Engine/DevTools/DebugGraphics.h"
#include "Engine/Framework/DebugMessageWindow.h"
#include "Engine/DevTools/DebugOverlay.h"
#include "Engine/Render/Effects/EffectsManager.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Events/EventSystem.h"
#include "Engine/Render/FogEntity.h"
#include "Engine/UI/GFXAllocator.h"
#include "Engine/Entities/GameEntity.h"
#include "Engine/Physics/HavokManager.h"
#include "Engine/Input/InputManager.h"
#include "Engine/Entities/LevelInfoEntity.h"
#include "Engine/Script/LuaVM.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Memory/MemoryRegistry.h"
#include "Engine/DevTools/Network.h"
#include "Engine/Core/Profiler.h"
#include "Engine/Math/Random.h"
#include "Engine/DevTools/RealtimePreview.h"
#include "Engine/Data/Registry.h"
#include "Engine/Render/Renderer.h"
#include "Engine/UI/SWFExternalInterface.h"
#include "Engine/UI/SWFInputMap.h"
#include "Engine/IO/SaveManager.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Entities/SceneRenderLists.h"
#include "Engine/Render/ShaderAsset.h"
#include "Engine/Audio/BinkUtil.h"
#include "Engine/Audio/SoundManager.h"
#include "Engine/Core/Thread.h"
#include "Engine/Core/TimeScaler.h"
#include "Engine/Core/Timer.h"
#include "Engine/UI/UIManager.h"
#include "Engine/Math/Vector.h"
#include "Engine/UI/PlatformGFXRendererBase.h"
#include "Host/HostOptions.h"
#include "Engine/IO/WiiDVDReader.h"
#include "Engine/IO/WiiFileInputStream.h"
#include "Engine/Framework/WiiHBMManager.h"
#include "Engine/Render/WiiVertexManager.h"
#include "Host/WiiSDK/OS.h"
#include "Host/WiiSDK/VI.h"
#include "Host/GFx/GMemory.h"
#include "Host/Havok/hkBaseSystem.h"

#include <stdlib.h>

Random g_VXRand;
RegistryFloat g_FPSLock("Engine", "FPSLock", 30.0f);
// Event flushes and database ticks a frame runs beyond its own while a load goes on behind the
// loading screen, and how long the frame may wait in them for a package still on the loader: about
// one period of the frame lock those frames no longer wait for, so the icon keeps its pace.
const int   kLoadRoundsPerFrame = 16;
const float kLoadWaitSeconds = 0.030f;
// With fixed steps the loader is as fast as the frames need: a frame waits for what is queued, so a
// package lands on the same frame on any machine. The bound only keeps a stuck disc from hanging it.
const float kFixedStepLoadWaitSeconds = 20.0f;
RegistryFloat g_DeltaSecondsClamp("Engine", "DeltaSecondsClamp", 0.1f);

Engine::StepObserver Engine::s_StepObserver = nullptr;

namespace
{
// The pointer is cleared before the manager goes, so that nothing its destructor calls reaches it.
template <typename T> void ReleaseManager(T* (*get)(), void (*set)(T*))
{
    T* pManager = get();
    set(nullptr);
    delete pManager;
}

// What the disc-error screen asks of the managers above the disc reader; each is looked up at the
// call, so a manager gone at shutdown is simply skipped.
int ScreenInRenderSafeBlock()
{
    return Core::GetEngine() != nullptr ? Core::GetEngine()->InRenderSafeBlock() : 0;
}
void ScreenFinishFrame()
{
    if (Core::GetRenderer() != nullptr)
        Core::GetRenderer()->FinishFrame();
}
void ScreenStopAllForceEffects()
{
    if (Core::GetInputManager() != nullptr)
        Core::GetInputManager()->StopAllForceEffects();
}
void ScreenPauseAllSounds(int pause)
{
    if (Core::GetSoundManager() != nullptr)
        Core::GetSoundManager()->PauseAllSounds(pause, 0.0f, 0);
}
void ScreenProcessInputCallbacks()
{
    if (Core::GetInputManager() != nullptr)
        Core::GetInputManager()->ProcessCallbacks();
}
void* ScreenGetFreeFrameData()
{
    Renderer::FrameData* pFrame = Core::GetRenderer() != nullptr ? Core::GetRenderer()->GetFreeFrameData() : nullptr;
    return pFrame != nullptr ? pFrame->pBuffer : nullptr;
}
void ScreenShowGameFrame()
{
    Renderer::FrameData* pFrame = Core::GetRenderer() != nullptr ? Core::GetRenderer()->GetInUseFrameData() : nullptr;
    VIWaitForRetrace();
    if (pFrame != nullptr && pFrame->pBuffer != nullptr)
        VISetNextFrameBuffer(pFrame->pBuffer);
    VIFlush();
}
void ScreenRestartFrame()
{
    Renderer* pRenderer = Core::GetRenderer();
    if (pRenderer == nullptr)
        return;
    pRenderer->InitializeFrame(nullptr);
    pRenderer->SetupFrame();
    pRenderer->StartFrame();
}
void ScreenWaitForGX()
{
    if (Core::GetRenderer() != nullptr)
        Core::GetRenderer()->WaitForGX();
}
void ScreenPixModeSync()
{
    if (Core::GetRenderer() != nullptr)
        Core::GetRenderer()->PixModeSync();
}
void ScreenInvalidateRenderState()
{
    WiiVertexManager::Instance()->InvalidateMaterial();
    WiiVertexManager::Instance()->InvalidateVertexFormats();
}

DiscErrorScreenServices EngineScreenServices()
{
    DiscErrorScreenServices services = {};
    services.InRenderSafeBlock = ScreenInRenderSafeBlock;
    services.FinishFrame = ScreenFinishFrame;
    services.StopAllForceEffects = ScreenStopAllForceEffects;
    services.PauseAllSounds = ScreenPauseAllSounds;
    services.PauseAllVideos = &BinkUtil::PauseAll;
    services.ResetAllVideos = &BinkUtil::ResetAll;
    services.ProcessInputCallbacks = ScreenProcessInputCallbacks;
    services.ShowText = nullptr;
    services.GetFreeFrameData = ScreenGetFreeFrameData;
    services.ShowGameFrame = ScreenShowGameFrame;
    services.RestartFrame = ScreenRestartFrame;
    services.WaitForGX = ScreenWaitForGX;
    services.PixModeSync = ScreenPixModeSync;
    services.InvalidateRenderState = ScreenInvalidateRenderState;
    return services;
}
} // namespace

#define ENGINE_STEP(name)                                                                                  \
    do                                                                                                     \
    {                                                                                                      \
        if (s_StepObserver != nullptr)                                                                     \
            s_StepObserver(name);                                                                          \
    } while (0)

Engine::Engine()
    : m_RenderEnabled(1), m_CallRender(0), m_InRenderSafeBlock(0), m_FPS(0.0f), m_UnsyncedFPS(0.0f),
      m_CurrentFrame(0), m_UnclampedDeltaSeconds(0.0f), m_DeltaSeconds(0.0f), m_DeltaSecondsClamp(0.0f),
      m_LastDeltaSeconds(0.0f), m_IdleSeconds(0.0f), m_TimeScale(1.0f)
{
}

Engine::~Engine()
{
    // Managers that outlive the engine (the scene manager) must not read a gone engine's timing.
    if (Core::GetEngine() == this)
        Core::SetEngine(nullptr);
}

int Engine::Initialize(const char* pRegistryName, char**, int)
{
    ENGINE_STEP("MemoryManager::Initialize");
    MemoryManager::SetHeapTableReader(ReadMemoryRegistryHeaps);
    MemoryManager::Instance()->Initialize();
    ENGINE_STEP("Profiler::Initialize");
    Profiler::Instance()->Initialize();

    AllocationScope engineScope("Engine", "Engine");
    ProfilerAllocTracker_Scope initializeTracker("Initialize");

    ENGINE_STEP("Core::CreateInputManager");
    Core::CreateInputManager();

    ENGINE_STEP("GMemory::SetAllocator");
    GMemory::SetAllocator(GFXAllocator::Instance());
    GMemory::SetBlockAllocator(GFXAllocator::Instance());
    GMemory::SetDebugAllocator(GFXDebugAllocator::Instance());

    {
        ProfilerAllocTracker_Scope tracker("EventSystem");
        ENGINE_STEP("EventSystem::Instance");
        EventSystem::Instance();
    }

    ENGINE_STEP("GameEntity::RegisterTypes");
    {
        // Entity and action types are registered once per run, however often the engine starts:
        // their tables and settings last the run. The asset types go again at the shutdown.
        ResidentScope resident;
        GameEntity::Instance()->RegisterTypes();
    }
    Core::SetEngine(this);

    ENGINE_STEP("Registry::Load");
    Registry::Instance()->Load(pRegistryName);

    ENGINE_STEP("Random::seed");
    srand(Timer::GetTime());
    g_VXRand.seed(Timer::GetTime());

    ENGINE_STEP("HavokManager::Initialize");
    HavokManager::Instance()->Initialize();

    {
        ProfilerAllocTracker_Scope tracker("Database");
        ENGINE_STEP("Core::SetDatabase");
        VXSetMemoryInfo(__FILE__, __LINE__);
        Core::SetDatabase(new Database);
    }

    ENGINE_STEP("Renderer::Initialize");
    Core::CreateRenderer();
    Core::GetRenderer()->Initialize();
    PlatformGFXRendererBase::InitDevice();
    PlatformGFXRendererBase::InitShaders();

    ENGINE_STEP("SWFExternalInterface::Instance");
    SWFExternalInterface::Instance();
    SWFInputMap::Instance();

    {
        AllocationScope debugScope("Debug", "Network");
        ENGINE_STEP("Network::Initialize");
        Network::Instance()->Initialize();
        ENGINE_STEP("RealtimePreview::Initialize");
        RealtimePreview::Instance()->Initialize();
    }

    ENGINE_STEP("SaveManager::Initialize");
    Core::CreateSaveManager();
    Core::GetSaveManager()->Initialize();

    ENGINE_STEP("SoundManager::Initialize");
    Core::CreateSoundManager();
    Core::GetSoundManager()->Initialize(128, 6, 64);
    // The disc-error screen holds the game (rumble, sounds, movies, the frame) while it shows.
    WiiDVDReader::Instance()->SetScreenServices(EngineScreenServices());

    ENGINE_STEP("Core::SetTimeScaler");
    VXSetMemoryInfo(__FILE__, __LINE__);
    Core::SetTimeScaler(new TimeScaler);

    ENGINE_STEP("WiiDVDReader::SetIsSafeToHandleErrors");
    WiiDVDReader::Instance()->SetIsSafeToHandleErrors(1);

    ENGINE_STEP("SceneManager::Initialize");
    Core::SetSceneManager(SceneManager::Instance());
    SceneManager::Instance()->Initialize();

    ENGINE_STEP("EffectsManager::Initialize");
    Core::CreateEffectsManager();
    Core::GetEffectsManager()->Initialize();

    ENGINE_STEP("SceneManager::AddEntity");
    SceneManager::Instance()->AddEntity(SceneAsset::AddEntity(Core::GetSoundManager()));
    SceneManager::Instance()->AddEntity(SceneAsset::AddEntity(Core::GetEffectsManager()));

    ENGINE_STEP("Database::LoadDB");
    Core::GetDatabase()->LoadDB("Database\\", "Engine");
    ENGINE_STEP("Database::LoadPackage");
    Core::GetDatabase()->LoadPackage("Engine", "Engine", MemoryManager::Instance()->GetCurrentHeap()->GetName(), 1,
                                     0.0f);

    ENGINE_STEP("Renderer::LoadMaterials");
    Core::GetRenderer()->LoadMaterials();

    {
        ProfilerAllocTracker_Scope tracker("UIManager");
        ENGINE_STEP("UIManager::Initialize");
        Core::CreateUIManager();
        Core::GetUIManager()->Initialize();
    }

    ENGINE_STEP("DebugMessageWindow::Create");
    DebugMessageWindow::Instance()->Create();

    ENGINE_STEP("Core::CreateDebugGraphics");
    Core::CreateDebugGraphics();
    ShaderAsset::MapGlobalRegisters();

    {
        // The overlay and its pages last the run: kept in "Debug", they would stand in the space a
        // deep script error's captured call stack needs whole.
        ResidentScope residentScope;
        ENGINE_STEP("DebugOverlay::Initialize");
        DebugOverlay::Instance()->Initialize();
    }

    ENGINE_STEP("GameEntity::Initialize");
    {
        EntityDesc desc;
        desc.m_EntityID = EntityID::Create();
        GameEntity::Instance()->Initialize(&desc);
    }

    m_TickTimer.StartSample();

    ENGINE_STEP("Renderer::StartFrame");
    Core::GetRenderer()->InitializeFrame(nullptr);
    Core::GetRenderer()->SetupFrame();
    Core::GetRenderer()->StartFrame();

    m_CallRender = 1;
    m_InRenderSafeBlock = 0;
    return 1;
}

int Engine::Tick()
{
    AllocationScope engineScope("Engine", "Engine");
    ProfilerAllocTracker_Scope tickTracker("Tick");

    Profiler::Instance()->BeginFrame();
    SceneManager* pSceneManager = Core::GetSceneManager();
    GameEntity*   pGameEntity = GameEntity::Instance();
    const int     fixedStep = HostGetOptions()->fixedStep;
    {
        ProfilerTimer_Scope engineTimer("Engine");

        ENGINE_STEP("Engine::UpdateFrameTiming");
        UpdateFrameTiming();

        {
            ProfilerTimer_Scope timer("Tick");
            m_TimeScale = 1.0f;
            if (!WiiHBMManager::Instance.IsHBMActive())
            {
                ENGINE_STEP("InputManager::Tick");
                Core::GetInputManager()->Tick(m_DeltaSeconds);
            }
            ENGINE_STEP("TimeScaler::Tick");
            Core::GetTimeScaler()->Tick(m_DeltaSeconds);
            m_TimeScale = Core::GetTimeScaler()->GetTimeScale();
            ENGINE_STEP("GameEntity::Tick");
            GameEntity::Instance()->Tick(m_DeltaSeconds);
            ENGINE_STEP("SceneManager::Tick");
            pSceneManager->Tick();
        }

        if (m_CallRender)
        {
            ProfilerTimer_Scope timer("FinishFrameRender");
            ENGINE_STEP("Renderer::FinishFrame");
            Core::GetRenderer()->FinishFrame();
        }

        m_InRenderSafeBlock = 1;

        while (WiiHBMManager::Instance.CanHBMActivate())
        {
            if (m_MenuFrameHook != nullptr)
                m_MenuFrameHook(this);
            ++m_MenuFrames;
            UpdateFrameTiming();
            WiiHBMManager::Instance.TickHBM(m_DeltaSeconds);
        }

        {
            ProfilerTimer_Scope timer("RenderSafeUpdate");
            ENGINE_STEP("GameEntity::RenderSafeUpdate");
            GameEntity::Instance()->RenderSafeUpdate();
            ENGINE_STEP("SceneManager::RenderSafeUpdate");
            pSceneManager->RenderSafeUpdate();
        }
        {
            ProfilerTimer_Scope timer("Event Processing");
            ENGINE_STEP("EventSystem::Flush");
            EventSystem::Instance()->Flush();
        }
        {
            ProfilerTimer_Scope timer("Database");
            ENGINE_STEP("Database::Tick");
            if (fixedStep)
                Core::GetDatabase()->WaitForQueuedLoads(
                    Timer::GetTime64() + (int64_t)(kFixedStepLoadWaitSeconds * (float)OS_TIMER_CLOCK));
            Core::GetDatabase()->Tick();
        }
        // Behind the loading screen a load's chain goes on within the frame: what one step queued (a
        // package bound, a sector's next stage, a sector's scene) reaches its handler now rather than a
        // frame later. The renderer draws the last frame meanwhile, so the frame may also wait a little
        // for a package still on the loader; binding what arrived does not use up that wait.
        int64_t loadWaitLeft =
            (int64_t)((fixedStep ? kFixedStepLoadWaitSeconds : kLoadWaitSeconds) * (float)OS_TIMER_CLOCK);
        for (int round = 0;
             round < kLoadRoundsPerFrame && pGameEntity != nullptr && pGameEntity->IsLoadingBehindScreen(); ++round)
        {
            // The frame's step list names the flush and the database tick once: their rounds belong to them.
            ProfilerTimer_Scope timer("Load Rounds");
            if (loadWaitLeft > 0)
            {
                const int64_t waitStart = Timer::GetTime64();
                Core::GetDatabase()->WaitForQueuedLoads(waitStart + loadWaitLeft);
                loadWaitLeft -= Timer::GetTime64() - waitStart;
            }
            pSceneManager->AddQueuedScenes();
            EventSystem::Instance()->Flush();
            Core::GetDatabase()->Tick();
        }
        {
            ProfilerTimer_Scope timer("Realtime Preview");
            ENGINE_STEP("RealtimePreview::Tick");
            RealtimePreview::Instance()->Tick(m_UnclampedDeltaSeconds);
        }

        ENGINE_STEP("DebugMessageWindow::FlushQueue");
        DebugMessageWindow::Instance()->FlushQueue();
        ENGINE_STEP("Registry::ClearModified");
        Registry::Instance()->ClearModified();
        ENGINE_STEP("FileInputStream::HandleErrors");
        FileInputStream::HandleErrors();

        m_CallRender = m_RenderEnabled;
        if (m_CallRender)
        {
            ProfilerTimer_Scope timer("SetupFrameRender");
            ENGINE_STEP("Engine::SetupFrameRender");
            SetupFrameRender();
        }

        m_InRenderSafeBlock = 0;
        if (m_CallRender)
        {
            ENGINE_STEP("Renderer::StartFrame");
            Core::GetRenderer()->StartFrame();
        }

        {
            ProfilerTimer_Scope timer("StartPhysics");
            ENGINE_STEP("SceneManager::StartPhysics");
            pSceneManager->StartPhysics();
        }
        {
            ProfilerTimer_Scope timer("FinishPhysics");
            ENGINE_STEP("SceneManager::FinishPhysics");
            pSceneManager->FinishPhysics();
        }
        ENGINE_STEP("LuaVM::GarbageCollect");
        LuaVM::GetInstance()->GarbageCollect();
    }

    ENGINE_STEP("Profiler::EndFrame");
    Profiler::Instance()->EndFrame();
    ++m_CurrentFrame;
    return 1;
}

void Engine::UpdateFrameTiming()
{
    m_DeltaSecondsClamp = g_DeltaSecondsClamp;
    // A load behind the loading screen runs its frames back to back: the lock paces what is seen.
    GameEntity* pGame = GameEntity::Instance();
    if (g_FPSLock > 0.0f && (pGame == nullptr || !pGame->IsLoadingBehindScreen()))
    {
        m_LastDeltaSeconds = m_DeltaSeconds;
        m_DeltaSeconds = m_TickTimer.TestSample();
        m_UnsyncedFPS = 1.0f / m_DeltaSeconds;
        float target = 1.0f / g_FPSLock;
        float beforeWait = m_DeltaSeconds;
        // One sleep to a short margin before the target, then poll the margin: the frame ends close
        // to the target, and a late wake-up costs no more than the margin spent polling.
        const float kWakeMarginSeconds = 0.00005f;
        while (m_DeltaSeconds < target)
        {
            float remaining = target - m_DeltaSeconds;
            if (remaining > kWakeMarginSeconds)
                Thread::SleepUntil(Timer::GetTime64() + (int64_t)((remaining - kWakeMarginSeconds) * (float)OS_TIMER_CLOCK));
            m_DeltaSeconds = m_TickTimer.TestSample();
        }
        m_FPS = 1.0f / m_DeltaSeconds;
        m_IdleSeconds = m_DeltaSeconds - beforeWait;
    }
    else
    {
        m_LastDeltaSeconds = m_DeltaSeconds;
        m_DeltaSeconds = m_TickTimer.TestSample();
        m_UnsyncedFPS = m_FPS = 1.0f / m_DeltaSeconds;
        m_IdleSeconds = 0.0f;
    }

    if (g_Profiler_Enabled)
    {
        ProfilerCounter_Scope("Engine\\FPS").GetCounter()->SetValue(m_FPS);
        ProfilerCounter_Scope("Engine\\UnsyncedFPS").GetCounter()->SetValue(m_UnsyncedFPS);
        ProfilerCounter_Scope("Engine\\CurrentFrame").GetCounter()->SetValue(GetCurrentFrame());
        ProfilerCounter_Scope("Engine\\IdleSeconds").GetCounter()->SetValue(m_IdleSeconds);
    }

    m_TickTimer.MarkSample();
    m_Timestamp.store(m_TickTimer.GetTotalSampleTime(), std::memory_order_relaxed);
    if (HostGetOptions()->fixedStep)
    {
        // A run that repeats whatever the machine's speed: the frame still waits for its lock, but
        // its game time is the lock's period (or a video field's) rather than what it took.
        const float field = HostGetOptions()->pal ? 1.0f / 50.0f : 1.0f / 60.0f;
        m_DeltaSeconds = g_FPSLock > 0.0f ? 1.0f / g_FPSLock : field;
        HostAdvanceFrameClock(m_DeltaSeconds);
        // What measures its own steps from the stamp (the scene's entities, animated materials)
        // must see the same game time, or a slow machine walks them further per frame.
        m_Timestamp.store((float)HostFrameClockSeconds(), std::memory_order_relaxed);
    }
    m_UnclampedDeltaSeconds = m_DeltaSeconds;
    m_DeltaSeconds = m_TimeScale * (m_DeltaSeconds < m_DeltaSecondsClamp ? m_DeltaSeconds : m_DeltaSecondsClamp);

    if (g_Profiler_Enabled)
        ProfilerCounter_Scope("Engine\\DeltaSeconds").GetCounter()->SetValue(m_DeltaSeconds);
}

void Engine::SetupFrameRender()
{
    SceneManager* pSceneManager = Core::GetSceneManager();
    Renderer*     pRenderer = Core::GetRenderer();
    // Behind the loading screen the world is not drawn, only the screen's own pictures.
    GameEntity* pGame = GameEntity::Instance();
    const int   behindScreen = pGame != nullptr && pGame->IsLoadingBehindScreen() ? 1 : 0;
    // Without a viewport the renderer keeps the last frame's camera: the search must not see through it.
    SceneRenderLists::Instance()->SetScreenOnly(behindScreen);
    if (pSceneManager->GetNumViewports() == 0 || behindScreen)
    {
        pRenderer->InitializeFrame(nullptr);
    }
    else
    {
        pRenderer->InitializeFrame(pSceneManager->GetIViewport(0u));

        int editorMode = 0;
        EntityHandle* pCameraHandle = pSceneManager->GetEntityFromLookup("MainCamera");
        if (pCameraHandle != nullptr)
        {
            CameraBehaviorEntity* pCamera = ENTITY_FROM_HANDLE(pCameraHandle, CameraBehaviorEntity);
            if (pCamera != nullptr && pCamera->GetCurrentBehavior() == CameraType_Editor)
                editorMode = 1;
        }
        pRenderer->SetLevelEditorMode(editorMode);

        LevelInfoEntity* pLevelInfo = LevelInfoEntity::GetInstance();
        if (pLevelInfo != nullptr)
        {
            EntityHandle* pFogHandle = pSceneManager->GetEntity(pLevelInfo->GetDefaultFog());
            if (pFogHandle != nullptr)
            {
                FogEntity* pFog = ENTITY_FROM_HANDLE(pFogHandle, FogEntity);
                if (pFog != nullptr)
                    pRenderer->PushFog(pFog->GetCurrentFog());
            }
            pRenderer->SetBackColor(pLevelInfo->GetBackColor(), pLevelInfo->UseBackColor());
        }
    }
    pRenderer->SetupFrame();
}

int Engine::InRenderSafeBlock() const
{
    if (!Thread::IsMainThread())
    {
        VX_ASSERT(FALSE, "This function can only be called from the main thread");
        return 0;
    }
    return m_InRenderSafeBlock;
}

void Engine::Uninitialize()
{
    // The last tick's frame may still be drawing; nothing it names may go before it is done.
    if (m_CallRender && Core::GetRenderer() != nullptr)
    {
        Core::GetRenderer()->FinishFrame();
        m_CallRender = 0;
    }
    ENGINE_STEP("GameEntity::UnInitialize");
    GameEntity::Instance()->UnInitialize();
    // The HOME menu's files go with the engine: a second start-up in one process loads them again.
    WiiHBMManager::Instance.Release();
    ENGINE_STEP("SceneManager::RemoveEntity");
    Core::GetSceneManager()->RemoveEntity(SceneAsset::GetEntityHandle(Core::GetEffectsManager()->GetEntityID()));
    Core::GetSceneManager()->RemoveEntity(SceneAsset::GetEntityHandle(Core::GetSoundManager()->GetEntityID()));
    // The UI manager is deleted below as well (the engine can start again in one process), so it leaves
    // the scene and is taken down like the others rather than deleted while the scene still ticks it.
    Core::GetSceneManager()->RemoveEntity(SceneAsset::GetEntityHandle(Core::GetUIManager()->GetEntityID()));
    // The overlay outlives the engine; left in the scene, a second start-up would tick it twice.
    Core::GetSceneManager()->RemoveEntity(SceneAsset::GetEntityHandle(DebugOverlay::Instance()->GetEntityID()));
    ENGINE_STEP("SceneManager::Uninitialize");
    Core::GetSceneManager()->Uninitialize();
    ENGINE_STEP("hkBaseSystem::quit");
    hkBaseSystem::quit();
    ENGINE_STEP("RealtimePreview::Uninitialize");
    RealtimePreview::Instance()->Uninitialize();
    ENGINE_STEP("Network::Uninitialize");
    Network::Instance()->Uninitialize();
    ENGINE_STEP("SaveManager::Uninitialize");
    Core::GetSaveManager()->Uninitialize();
    WiiDVDReader::Instance()->SetScreenServices(DiscErrorScreenServices());
    ENGINE_STEP("SoundManager::Uninitialize");
    Core::GetSoundManager()->Uninitialize();
    ENGINE_STEP("EffectsManager::Uninitialize");
    Core::GetEffectsManager()->Uninitialize();
    ENGINE_STEP("SceneAsset::RemoveEntity");
    SceneAsset::RemoveEntity(Core::GetSoundManager());
    SceneAsset::RemoveEntity(Core::GetEffectsManager());
    Core::GetUIManager()->UnInitialize();
    SceneAsset::RemoveEntity(Core::GetUIManager());
    SceneAsset::RemoveEntity(DebugOverlay::Instance());

    ENGINE_STEP("Delete managers");
    // The window's lines and the overlay's pages hold handles of the database and draw through the
    // renderer deleted here; the overlay also leaves its channel, since the next start makes another.
    DebugMessageWindow::Instance()->ReleaseIcons();
    DebugOverlay::Instance()->UnInitialize();
    // An assert raised now or later, or a second start-up, must not reach a deleted manager.
    ReleaseManager(Core::GetDatabase, Core::SetDatabase);
    ReleaseManager(Core::GetSaveManager, Core::SetSaveManager);
    ReleaseManager(Core::GetSoundManager, Core::SetSoundManager);
    ReleaseManager(Core::GetEffectsManager, Core::SetEffectsManager);
    ReleaseManager(Core::GetInputManager, Core::SetInputManager);
    ReleaseManager(Core::GetDebugGraphics, Core::SetDebugGraphics);
    ReleaseManager(Core::GetRenderer, Core::SetRenderer);
    GMemory::SetAllocator(nullptr);
    GMemory::SetBlockAllocator(nullptr);
    GMemory::SetDebugAllocator(nullptr);
    delete GFXDebugAllocator::Instance();
    delete GFXAllocator::Instance();
    delete SWFInputMap::Instance();
    // Released too, so that the engine can start again in the same process.
    ReleaseManager(Core::GetUIManager, Core::SetUIManager);
    ReleaseManager(Core::GetTimeScaler, Core::SetTimeScaler);
    Core::SetSceneManager(nullptr);
    // No asset of them is left once the database is gone.
    GameEntity::UnregisterAssetTypes();
    // The channels the shutdown unregistered wait for a flush: without one they would stay in the
    // resident heap until the next start's first frame, more of them after a longer run.
    EventSystem::Instance()->FreeRemovedChannels();
    if (Core::GetEngine() == this)
        Core::SetEngine(nullptr);
}
