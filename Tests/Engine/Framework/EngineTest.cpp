#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Framework/Engine.h"
#include "Engine/Events/EventSystem.h"
#include "Engine/Memory/Heap.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Entities/SectorEntity.h"
#include "Engine/Core/Thread.h"
#include "Engine/Core/TimeScaler.h"
#include "Engine/Data/AssetTypeRegistrar.h"
#include "Engine/Data/Database.h"
#include "Engine/Data/LuaAsset.h"
#include "Engine/DevTools/DebugOverlay.h"
#include "Engine/Render/MaterialAsset.h"
#include "Engine/Render/Renderer.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Input/CoreActionMaps.h"
#include "Host/HostOptions.h"
#include "Host/WiiSDK/DVDHost.h"
#include "Host/WiiSDK/KPADHost.h"
#include "Engine/UI/FontAsset.h"
#include "Engine/UI/UIManager.h"
#include "Host/WiiSDK/OSHost.h"
#include "Quillmoth/AppActionMaps.h"
#include "Tests/Support/HeapSites.h"
#include "Tests/Support/UnexpectedAssert.h"

#include <string.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

namespace
{
// A clock the test moves: sleeping advances it by exactly the time slept, and every reading by a
// microsecond, so that polling the clock also lets time pass.
// Atomic: the renderer's threads read the clock too.
std::atomic<OSTime> s_FakeTime{1000000};
std::atomic<OSTime> s_FakeStep{OS_TIMER_CLOCK / 1000000};
OSTime FakeTime() { return s_FakeTime += s_FakeStep; }
std::atomic<int>    s_FakeSleeps{0};
void   FakeSleep(OSTime ticks) { s_FakeTime += ticks; ++s_FakeSleeps; }
void   AdvanceSeconds(double seconds) { s_FakeTime += (OSTime)(seconds * OS_TIMER_CLOCK); }

std::vector<std::string> s_Steps;
void RecordStep(const char* pStep) { s_Steps.push_back(pStep); }

struct FakeClock
{
    FakeClock()
    {
        OSHostSetTimeSource(FakeTime);
        OSHostSetSleepHook(FakeSleep);
    }
    ~FakeClock()
    {
        OSHostSetTimeSource(nullptr);
        OSHostSetSleepHook(nullptr);
        g_FPSLock = 30.0f;
        g_DeltaSecondsClamp = 0.1f;
        s_FakeStep = OS_TIMER_CLOCK / 1000000;
    }
};

std::vector<AssertReport> s_Asserts;
std::vector<std::string>  s_AssertMessages;
AssertAction CaptureAssert(const AssertReport& report)
{
    s_Asserts.push_back(report);
    s_AssertMessages.push_back(report.pMessage);
    return AssertAction_Continue;
}

// Records what the render-safe flag says inside an entity's tick and its render-safe update.
class ProbeEntity : public Entity
{
public:
    int ticks = 0;
    int safeInTick = -1;
    int safeInRenderSafeUpdate = -1;

    unsigned int GetEntityType() override { return 0; }
    int          IsTypeOf(unsigned int) override { return 0; }
    void Tick(float) override
    {
        ++ticks;
        safeInTick = Core::GetEngine()->InRenderSafeBlock();
    }
    void RenderSafeUpdate() override { safeInRenderSafeUpdate = Core::GetEngine()->InRenderSafeBlock(); }

    std::vector<std::string> physicsEvents;
    void OnPreTickPhysics(float) { physicsEvents.push_back("PreTickPhysics"); }
    void OnPostTickPhysics(float) { physicsEvents.push_back("PostTickPhysics"); }
};
} // namespace

TEST(EngineTest, FrameTimingFollowsTheLockAndTheClamp)
{
    FakeClock clock;
    struct Case
    {
        float  fpsLock;
        double work;          // seconds the frame's own work takes
        float  delta;         // expected game delta
        float  unclamped;
        float  fps;
        float  unsyncedFps;
        float  idle;
    };
    const Case cases[] = {
        {30.0f, 0.010, 1.0f / 30.0f, 1.0f / 30.0f, 30.0f, 100.0f, 1.0f / 30.0f - 0.010f},
        {0.0f, 0.010, 0.010f, 0.010f, 100.0f, 100.0f, 0.0f},            // lock off: no wait
        {-5.0f, 0.020, 0.020f, 0.020f, 50.0f, 50.0f, 0.0f},
        {30.0f, 0.500, 0.1f, 0.5f, 2.0f, 2.0f, 0.0f},                    // a stall moves the game by the clamp
        {60.0f, 0.001, 1.0f / 60.0f, 1.0f / 60.0f, 60.0f, 1000.0f, 1.0f / 60.0f - 0.001f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "lock " << c.fpsLock << " work " << c.work);
        g_FPSLock = c.fpsLock;
        Engine engine;
        AdvanceSeconds(c.work);
        engine.UpdateFrameTiming();
        EXPECT_NEAR(c.delta, engine.GetDeltaSeconds(), 2e-4f);
        EXPECT_NEAR(c.unclamped, engine.GetUnclampedDeltaSeconds(), 2e-4f);
        EXPECT_NEAR(c.fps, engine.GetFPS(), c.fps * 0.01f);
        EXPECT_NEAR(c.unsyncedFps, engine.GetUnsyncedFPS(), c.unsyncedFps * 0.01f);
        EXPECT_NEAR(c.idle, engine.GetIdleSeconds(), 2e-4f);
    }
}

// The lock's wait is one sleep to just before the target and a short poll, however much of the
// frame is left: waking every millisecond would cost the processor time the frame gives away.
TEST(EngineTest, TheFrameLockSleepsOnceAndEndsOnTheTarget)
{
    FakeClock clock;
    const double kWork[] = {0.001, 0.010, 0.030};
    for (double work : kWork)
    {
        SCOPED_TRACE(work);
        g_FPSLock = 30.0f;
        Engine engine;
        AdvanceSeconds(work);
        s_FakeSleeps = 0;
        engine.UpdateFrameTiming();
        EXPECT_EQ(1, s_FakeSleeps.load());
        EXPECT_GE(engine.GetUnclampedDeltaSeconds(), 1.0f / 30.0f);
        EXPECT_NEAR(1.0f / 30.0f, engine.GetUnclampedDeltaSeconds(), 2e-4f);
    }
}

TEST(EngineTest, TimestampGrowsByTheFullFrameTime)
{
    FakeClock clock;
    Engine engine;
    AdvanceSeconds(0.5);
    engine.UpdateFrameTiming();
    AdvanceSeconds(0.01);
    engine.UpdateFrameTiming();
    EXPECT_NEAR(0.5f + 1.0f / 30.0f, engine.GetTimestamp(), 1e-3f);
}

// With fixed steps the stamp is game time too: the scene measures its entities' steps from it, and a
// frame that took five periods must still move them by one, as the remote's script counts it.
TEST(EngineTest, WithFixedStepsTheTimestampMovesByTheLocksPeriodHoweverLongTheFrameTook)
{
    FakeClock clock;
    g_FPSLock = 30.0f;
    HostGetOptions()->fixedStep = 1;
    Engine engine;
    AdvanceSeconds(0.5);
    engine.UpdateFrameTiming();
    const float first = engine.GetTimestamp();
    AdvanceSeconds(5.0 / 30.0);
    engine.UpdateFrameTiming();
    HostGetOptions()->fixedStep = 0;
    EXPECT_NEAR(1.0f / 30.0f, engine.GetTimestamp() - first, 1e-4f);
    EXPECT_NEAR(1.0f / 30.0f, engine.GetDeltaSeconds(), 1e-4f);
    EXPECT_FLOAT_EQ((float)HostFrameClockSeconds(), engine.GetTimestamp());
}

TEST(EngineTest, ADeltaEqualToTheClampYieldsTheClamp)
{
    FakeClock clock;
    g_FPSLock = 0.0f;
    g_DeltaSecondsClamp = 0.25f;   // exactly representable, so the measured frame can equal it
    s_FakeStep = 0;                // nothing polls with the lock off
    Engine engine;
    AdvanceSeconds(0.25);
    engine.UpdateFrameTiming();
    EXPECT_FLOAT_EQ(0.25f, engine.GetUnclampedDeltaSeconds());
    EXPECT_FLOAT_EQ(0.25f, engine.GetDeltaSeconds());
}

TEST(EngineTest, InRenderSafeBlockOffTheMainThreadAssertsAndAnswersZero)
{
    Thread::SetMainThreadId(Thread::GetCurrentThreadId());
    Engine engine;
    s_AssertMessages.clear();
    SetAssertCaptureHook(CaptureAssert);
    class Asker : public Thread
    {
    public:
        explicit Asker(Engine& e) : m_Engine(e) {}
        int answer = -1;

    protected:
        void OnThreadRun() override
        {
            // Engine threads allocate inside a scope; the capture hook allocates too.
            AllocationScope scope("Engine", "Test");
            answer = m_Engine.InRenderSafeBlock();
        }

    private:
        Engine& m_Engine;
    } asker(engine);
    asker.Start(0);
    while (!asker.IsDone())
        Thread::Sleep(1);
    EndAssertCapture();
    EXPECT_EQ(0, asker.answer);
    ASSERT_EQ(1u, s_AssertMessages.size());
    EXPECT_EQ("This function can only be called from the main thread", s_AssertMessages[0]);
}

namespace
{
// Whether a "SectorLoaded" sent on the sector type channel reaches the game, which logs the scene.
bool SectorLoadedIsLogged()
{
    testing::internal::CaptureStdout();
    TEntityTypeChannel<SectorEntityChannel>::Instance()->GetChannel()->Send("SectorLoaded", (EntityHandle*)nullptr);
    return testing::internal::GetCapturedStdout().find("entities live") != std::string::npos;
}
} // namespace

// One process brings the whole engine up once: start-up, frames and shutdown in their orders.
TEST(EngineTest, StartUpFramesAndShutdownRunInTheirOrder)
{
    FakeClock clock;
    Thread::SetMainThreadId(Thread::GetCurrentThreadId());
    s_Steps.clear();
    Engine::SetStepObserver(RecordStep);

    // The demo disc: its heaps, settings, databases, level and both key binding files.
    DVDHostSetRoot(QM_DISC_DIR);
    KPADHostReset();
    Engine engine;
    ASSERT_EQ(1, engine.Initialize("Engine", nullptr, 0));
    const std::vector<std::string> expectedStartUp = {
        "MemoryManager::Initialize", "Profiler::Initialize", "Core::CreateInputManager", "GMemory::SetAllocator",
        "EventSystem::Instance", "GameEntity::RegisterTypes", "Registry::Load", "Random::seed",
        "HavokManager::Initialize", "Core::SetDatabase", "Renderer::Initialize", "SWFExternalInterface::Instance",
        "Network::Initialize", "RealtimePreview::Initialize", "SaveManager::Initialize", "SoundManager::Initialize",
        "Core::SetTimeScaler", "WiiDVDReader::SetIsSafeToHandleErrors", "SceneManager::Initialize",
        "EffectsManager::Initialize", "SceneManager::AddEntity", "Database::LoadDB", "Database::LoadPackage",
        "Renderer::LoadMaterials", "UIManager::Initialize", "DebugMessageWindow::Create",
        "Core::CreateDebugGraphics", "DebugOverlay::Initialize", "GameEntity::Initialize", "Renderer::StartFrame"};
    EXPECT_EQ(expectedStartUp, s_Steps);
    EXPECT_EQ(&engine, Core::GetEngine());
    EXPECT_EQ(0u, engine.GetCurrentFrame());

    ProbeEntity probe;
    EntityDesc desc;
    desc.m_EntityID = EntityID::Create();
    probe.Initialize(&desc);
    probe.SetCanTick(1);
    SceneManager::Instance()->AddEntity(SceneAsset::AddEntity(&probe));
    EventSystem::Channel* pSceneChannel =
        static_cast<EventSystem::Channel*>(EventSystem::Instance()->FindChannel("SceneManager"));
    ASSERT_NE(nullptr, pSceneChannel);
    pSceneChannel->AddHandler("PreTickPhysics", &probe, &ProbeEntity::OnPreTickPhysics);
    pSceneChannel->AddHandler("PostTickPhysics", &probe, &ProbeEntity::OnPostTickPhysics);

    s_Steps.clear();
    AdvanceSeconds(0.01);
    ASSERT_EQ(1, engine.Tick());
    const std::vector<std::string> expectedFrame = {
        "Engine::UpdateFrameTiming", "InputManager::Tick", "TimeScaler::Tick", "GameEntity::Tick",
        "SceneManager::Tick", "Renderer::FinishFrame", "GameEntity::RenderSafeUpdate",
        "SceneManager::RenderSafeUpdate", "EventSystem::Flush", "Database::Tick", "RealtimePreview::Tick",
        "DebugMessageWindow::FlushQueue", "Registry::ClearModified", "FileInputStream::HandleErrors",
        "Engine::SetupFrameRender", "Renderer::StartFrame", "SceneManager::StartPhysics",
        "SceneManager::FinishPhysics", "LuaVM::GarbageCollect", "Profiler::EndFrame"};
    EXPECT_EQ(expectedFrame, s_Steps);
    EXPECT_EQ(1u, engine.GetCurrentFrame());
    EXPECT_EQ(1, probe.ticks);
    EXPECT_EQ(0, probe.safeInTick);
    EXPECT_EQ(1, probe.safeInRenderSafeUpdate);

    // The game root loads the demo level over the next frames, through its package chain and its
    // start sector, with the scene paused until the level starts.
    for (int i = 0; i < 600 && (SceneManager::Instance()->GetEntityFromLookup("PlayerStart") == nullptr ||
                                SceneManager::Instance()->IsPaused());
         ++i)
    {
        usleep(5000);
        AdvanceSeconds(1.0 / 30.0);
        engine.Tick();
    }
    probe.physicsEvents.clear();
    AdvanceSeconds(1.0 / 30.0);
    engine.Tick();
    EXPECT_EQ((std::vector<std::string>{"PreTickPhysics", "PostTickPhysics"}), probe.physicsEvents);

    // The demo level is live; an exported marker is found by its name.
    EntityHandle* pStart = SceneManager::Instance()->GetEntityFromLookup("PlayerStart");
    ASSERT_NE(nullptr, pStart);
    EXPECT_STREQ("MarkerEntity", pStart->m_pEntity->GetTypeName());

    // The engine package holds what the engine asks for by name, loaded at start-up.
    Renderer* pRenderer = Core::GetRenderer();
    Database* pDatabase = Core::GetDatabase();
    const struct
    {
        const char*  pName;
        AssetHandle* pHandle;
    } kNamed[] = {{"ShadowCaster", pRenderer->GetShadowCasterMaterial()},
                  {"ShadowReceiver", pRenderer->GetShadowReceiverMaterial()},
                  {"Falloff2x2", pRenderer->GetShadowDepthFalloffTexture()},
                  {"RadialFalloff", pRenderer->GetShadowRadialFalloffTexture()},
                  {"default", pDatabase->GetAssetHandle("default", MaterialAsset::Type.Id, 0)},
                  {"pink", pDatabase->GetAssetHandle("pink", MaterialAsset::Type.Id, 0)}};
    for (const auto& named : kNamed)
    {
        ASSERT_NE(nullptr, named.pHandle) << named.pName;
        EXPECT_STREQ(named.pName, named.pHandle->GetName());
        EXPECT_EQ(1, named.pHandle->IsAssetLoaded()) << named.pName;
    }

    // A press of A answers the engine's action and the game's, each bound by its own file.
    KPADStatus press;
    memset(&press, 0, sizeof(press));
    press.hold = press.trig = KPAD_BUTTON_A;
    press.acc = {0.0f, -1.0f, 0.0f};
    press.acc_value = 1.0f;
    KPADHostQueueRead(0, &press, 1);
    AdvanceSeconds(0.01);
    engine.Tick();
    EXPECT_TRUE(g_KeyMap_TestButton_A_Button.IsKeyDown(VIDevice_Any, 0));
    EXPECT_TRUE(g_KeyMap_Player_Jump.IsKeyDown(VIDevice_Any, 0));
    EXPECT_FALSE(g_KeyMap_Player_Block.IsKeyDown(VIDevice_Any, 0));

    // The time scale set during a frame applies to the next frame's delta.
    Core::GetTimeScaler()->SetTimeScaleValue(0.5f, 1);
    AdvanceSeconds(0.01);
    engine.Tick();
    EXPECT_NEAR(1.0f / 30.0f, engine.GetDeltaSeconds(), 2e-4f);
    EXPECT_FLOAT_EQ(0.5f, SceneManager::Instance()->GetTimeScale());
    AdvanceSeconds(0.01);
    engine.Tick();
    EXPECT_NEAR(0.5f / 30.0f, engine.GetDeltaSeconds(), 2e-4f);
    EXPECT_FLOAT_EQ(0.05f, engine.GetDeltaSecondsClamp());

    // Physics steps at 1/30 s from the accumulated (scaled) delta.
    unsigned int stepsBefore = SceneManager::Instance()->GetPhysicsStepCount();
    for (int i = 0; i < 4; ++i)
    {
        AdvanceSeconds(0.01);
        engine.Tick();
    }
    EXPECT_EQ(2u, SceneManager::Instance()->GetPhysicsStepCount() - stepsBefore);

    // The game hears every sector of the process while it runs, and no longer once it is gone: a
    // later start-up or a sector of another owner finds none of its handlers.
    EXPECT_TRUE(SectorLoadedIsLogged());
    s_Steps.clear();
    engine.Uninitialize();
    const std::vector<std::string> expectedShutdown = {
        "GameEntity::UnInitialize", "SceneManager::RemoveEntity", "SceneManager::Uninitialize", "hkBaseSystem::quit",
        "RealtimePreview::Uninitialize", "Network::Uninitialize", "SaveManager::Uninitialize",
        "SoundManager::Uninitialize", "EffectsManager::Uninitialize", "SceneAsset::RemoveEntity", "Delete managers"};
    EXPECT_EQ(expectedShutdown, s_Steps);
    EXPECT_FALSE(SectorLoadedIsLogged());
    Engine::SetStepObserver(nullptr);
    pSceneChannel->RemoveHandler("PreTickPhysics", &probe, &ProbeEntity::OnPreTickPhysics);
    pSceneChannel->RemoveHandler("PostTickPhysics", &probe, &ProbeEntity::OnPostTickPhysics);
    // Taken out once no frame is being drawn.
    EXPECT_EQ(1, SceneManager::Instance()->RemoveEntity(SceneAsset::GetEntityHandle(probe.GetEntityID())));
    probe.UnInitialize();
    SceneAsset::RemoveEntity(&probe);
    KPADHostReset();
    DVDHostSetRoot(nullptr);

    // Nothing reaches a deleted manager: the locator forgets each one as it goes, and an assert
    // raised after shutdown (which ticks the input manager while the window waits) finds none.
    EXPECT_EQ(nullptr, Core::GetDatabase());
    EXPECT_EQ(nullptr, Core::GetSaveManager());
    EXPECT_EQ(nullptr, Core::GetSoundManager());
    EXPECT_EQ(nullptr, Core::GetEffectsManager());
    EXPECT_EQ(nullptr, Core::GetInputManager());
    EXPECT_EQ(nullptr, Core::GetDebugGraphics());
    EXPECT_EQ(nullptr, Core::GetRenderer());
    EXPECT_EQ(nullptr, Core::GetUIManager());
    EXPECT_EQ(nullptr, Core::GetTimeScaler());
    EXPECT_EQ(nullptr, Core::GetEngine());
    s_AssertMessages.clear();
    SetAssertCaptureHook(CaptureAssert);
    VX_ASSERT(FALSE, "raised after shutdown");
    EndAssertCapture();
    EXPECT_EQ((std::vector<std::string>{"raised after shutdown"}), s_AssertMessages);
}

// A second start-up in one process finds no manager of the first: nothing asserts that a manager
// already exists, and the new engine runs its frames.
TEST(EngineTest, TheEngineStartsAgainAfterShutdown)
{
    FakeClock clock;
    Thread::SetMainThreadId(Thread::GetCurrentThreadId());
    // A type registered before the start-up is the registrant's, and the shutdown leaves it.
    const int luaWasRegistered = g_AssetTypeRegistrar.IsRegistered(LuaAsset::Type.Id);
    if (!luaWasRegistered)
        LuaAsset::Type.Register();
    const int sceneWasRegistered = g_AssetTypeRegistrar.IsRegistered(SceneAsset::Type.Id);
    const int materialWasRegistered = g_AssetTypeRegistrar.IsRegistered(MaterialAsset::Type.Id);
    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE(testing::Message() << "run " << run);
        s_AssertMessages.clear();
        SetAssertCaptureHook(CaptureAssert);
        Engine engine;
        ASSERT_EQ(1, engine.Initialize("Engine", nullptr, 0));
        AdvanceSeconds(0.01);
        EXPECT_EQ(1, engine.Tick());
        EXPECT_EQ(1u, engine.GetCurrentFrame());
        engine.Uninitialize();
        EndAssertCapture();
        // Nothing the engine put in the scene outlives it, or a second start-up would tick it twice.
        EXPECT_EQ(0, SceneManager::Instance()->GetNumEntities());
        // The asset types the start-up added go with the engine (a later test may register its own
        // "scene"), and the next start-up adds them again.
        EXPECT_EQ(sceneWasRegistered, g_AssetTypeRegistrar.IsRegistered(SceneAsset::Type.Id));
        EXPECT_EQ(materialWasRegistered, g_AssetTypeRegistrar.IsRegistered(MaterialAsset::Type.Id));
        EXPECT_EQ(1, g_AssetTypeRegistrar.IsRegistered(LuaAsset::Type.Id));
        // Nor does shutdown delete a manager entity the scene still holds or that was not taken down.
        for (const std::string& message : s_AssertMessages)
        {
            EXPECT_EQ(std::string::npos, message.find("already")) << message;
            EXPECT_EQ(std::string::npos, message.find("still in the scene")) << message;
            EXPECT_EQ(std::string::npos, message.find("UnInitialize has not been called")) << message;
        }
    }
    if (!luaWasRegistered)
        g_AssetTypeRegistrar.Unregister(LuaAsset::Type.Id);
}

namespace
{
// One start, one frame and the shutdown, with the asserts captured.
void RunEngineOnce()
{
    s_AssertMessages.clear();
    SetAssertCaptureHook(CaptureAssert);
    {
        Engine engine;
        EXPECT_EQ(1, engine.Initialize("Engine", nullptr, 0));
        AdvanceSeconds(0.01);
        EXPECT_EQ(1, engine.Tick());
        engine.Uninitialize();
    }
    EndAssertCapture();
}
} // namespace

// An engine's shutdown gives "Engine" back as its start found it: what lasts the run (singletons,
// registries, the event system's tables, type registrations) lives elsewhere, so neither what the
// heap holds nor its largest free block is changed by more than the odd setting.
TEST(EngineTest, AShutdownLeavesTheEngineHeapAsItsStartFoundIt)
{
    FakeClock clock;
    Thread::SetMainThreadId(Thread::GetCurrentThreadId());
    Heap* pHeap = MemoryManager::Instance()->GetHeap("Engine");
    ASSERT_NE(nullptr, pHeap);
    Heap::Stats before;
    pHeap->GetStats(&before);
    unsigned int                        usedBefore = pHeap->GetSizeUsed();
    std::vector<testsupport::HeapBlock> blocksBefore = testsupport::HeapBlocks("Engine");
    RunEngineOnce();
    Heap::Stats after;
    pHeap->GetStats(&after);
    // What the run keeps is the odd setting's name: a pool, table, list or argument buffer made on
    // first use inside the run and kept for the process would stand in the space the next start needs.
    std::vector<testsupport::HeapBlock> keptContainers;
    for (const testsupport::HeapBlock& block : testsupport::BlocksMadeSince(blocksBefore, "Engine"))
        for (const char* pSite : {"ContainerPool.h", "ContainerHashTable.h", "ContainerList.h", "EventArgs.cpp"})
            if (block.pFile != nullptr && strstr(block.pFile, pSite) != nullptr)
                keptContainers.push_back(block);
    EXPECT_TRUE(keptContainers.empty()) << testsupport::DescribeBlocks(keptContainers);
    EXPECT_LT((long)pHeap->GetSizeUsed() - (long)usedBefore, 64l * 1024);
    EXPECT_GT((long)after.m_SizeLargestFreeBlock, (long)before.m_SizeLargestFreeBlock - 256l * 1024);
    if (after.m_SizeLargestFreeBlock + 256 * 1024 <= before.m_SizeLargestFreeBlock)
        testsupport::PrintHeapSites("Engine");
}

// What an engine run makes for the process (singletons, pools, settings) is made by the first run;
// a second run in the same process finds it all and adds nothing to "Resident".
TEST(EngineTest, ARepeatedStartLeavesTheResidentHeapAsTheFirstLeftIt)
{
    FakeClock clock;
    Thread::SetMainThreadId(Thread::GetCurrentThreadId());
    Heap* pHeap = MemoryManager::Instance()->GetHeap("Resident");
    ASSERT_NE(nullptr, pHeap);
    RunEngineOnce();
    unsigned int                        usedBefore = pHeap->GetSizeUsed();
    std::vector<testsupport::HeapBlock> blocksBefore = testsupport::HeapBlocks("Resident");
    RunEngineOnce();
    // The entities' channel names grow by a digit now and then; a channel or a pool kept per start
    // is more. Listed on failure with what the second run made and kept, fresh page titles among them.
    EXPECT_LE(pHeap->GetSizeUsed(), usedBefore + 128)
        << testsupport::DescribeBlocks(testsupport::BlocksMadeSince(blocksBefore, "Resident"));
}

// The overlay and its pages outlive the engine, the database whose font the pages draw with does
// not: each start binds them to its own font, and the shutdown leaves them bound to none.
TEST(EngineTest, TheOverlaysPagesDrawWithTheFontOfTheEngineThatRuns)
{
    FakeClock clock;
    Thread::SetMainThreadId(Thread::GetCurrentThreadId());
    DebugOverlay* pOverlay = DebugOverlay::Instance();
    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE(testing::Message() << "run " << run);
        s_AssertMessages.clear();
        SetAssertCaptureHook(CaptureAssert);
        {
            Engine engine;
            EXPECT_EQ(1, engine.Initialize("Engine", nullptr, 0));
            // Pages are added by the behaviours that use them; a run that added none gets one here.
            if (pOverlay->GetNumPages() == 0)
                pOverlay->AddPage("EngineTest");
            AssetHandle* pMaterial = FindConsoleFontMaterial();
            EXPECT_NE(nullptr, pMaterial);
            // The font may come in some frames after the start, or not in a run this short: until it
            // is in, a page holds no font at all, never the one an earlier database gave it.
            for (int frame = 0; frame < 10 && pMaterial != nullptr && !pMaterial->IsAssetLoaded(); ++frame)
            {
                AdvanceSeconds(0.01);
                EXPECT_EQ(1, engine.Tick());
            }
            AdvanceSeconds(0.01);
            EXPECT_EQ(1, engine.Tick());
            for (int i = 0; i < pOverlay->GetNumPages() && pMaterial != nullptr; ++i)
            {
                DebugOverlayPage* pPage = pOverlay->GetPage(i);
                SCOPED_TRACE(pPage->GetName());
                const int loaded = pMaterial->IsAssetLoaded() ? 1 : 0;
                EXPECT_EQ(loaded, pPage->HasText());
                EXPECT_EQ(loaded ? pMaterial : nullptr, pPage->GetTitle().GetMaterialAssetHandle());
                EXPECT_EQ(loaded ? Core::GetDatabase()->GetAssetHandle(pMaterial->GetName(), FontAsset::Type.Id, 0)
                                 : nullptr,
                          pPage->GetTitle().GetFont());
                EXPECT_EQ(loaded, pPage->GetNumLines() > 0 ? 1 : 0);
            }
            engine.Uninitialize();
        }
        EndAssertCapture();
        for (int i = 0; i < pOverlay->GetNumPages(); ++i)
        {
            DebugOverlayPage* pPage = pOverlay->GetPage(i);
            SCOPED_TRACE(pPage->GetName());
            EXPECT_EQ(0, pPage->HasText());
            EXPECT_EQ(nullptr, pPage->GetTitle().GetFont());
            EXPECT_EQ(nullptr, pPage->GetTitle().GetMaterialAssetHandle());
            EXPECT_EQ(0, pPage->GetNumLines());
        }
    }
}

TEST(EngineTest, ASecondCreateAssertsAndReplacesTheManager)
{
    EXPECT_EQ(nullptr, Core::GetUIManager());
    s_Asserts.clear();
    s_AssertMessages.clear();
    SetAssertCaptureHook(CaptureAssert);
    Core::CreateUIManager();
    UIManager* pFirst = Core::GetUIManager();
    Core::CreateUIManager();
    EndAssertCapture();
    ASSERT_EQ(1u, s_AssertMessages.size());
    EXPECT_EQ("Core::CreateUIManager - UI Manager has already been created", s_AssertMessages[0]);
    EXPECT_STREQ("NULL == m_pUIManager", s_Asserts[0].pCondition);
    EXPECT_STREQ("CreateUIManager", s_Asserts[0].pFunction);
    EXPECT_NE(pFirst, Core::GetUIManager());
    EXPECT_NE(Core::CreateCamera(), Core::CreateCamera());
    delete Core::GetUIManager();
    delete pFirst;
    Core::SetUIManager(nullptr);
}
