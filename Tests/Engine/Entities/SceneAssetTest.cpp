/*
 * Builds small scene documents in memory, loads them into a SceneAsset and checks the entities
 * through their whole life, from loading to unloading. Most evidence comes from two records: the
 * fixture's journal of entity calls and the console lines captured here. The direct tests load on
 * the calling thread and then run initialize, add and post-initialize themselves. The later tests
 * write a database to a scratch disc, let the loader thread bring the scene in, and leave those
 * steps to SceneManager's render-safe update. Registrars, the scene manager and the captured lines
 * are shared by all tests, so each test must undo what it changes there.
 */
#include "Tests/Engine/Entities/SceneTestSupport.h"

#include "Engine/Core/Core.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Data/Database.h"
#include "Engine/Data/DatabaseWriter.h"
#include "Engine/Entities/MarkerEntity.h"
#include "Engine/Render/Renderer.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Core/FunctionThread.h"
#include "Tests/Engine/IO/StreamTestUtil.h"

#include <atomic>

using namespace scenetest;

namespace
{
// Type name placed in the scene documents for entities that write their calls to the journal. It
// must match the registered name exactly, since the factory looks types up by this text.
const char kRecording[] = "VX.Data.Level.RecordingEntityData";

// Adds console capture to the scene fixture. The sink is a plain function pointer with no context
// argument, so both the callback and the lines it fills are static.
class SceneAssetTest : public SceneFixture
{
protected:
    void SetUp() override
    {
        // The base set-up runs before the clear, so console output from starting the fixture is
        // not counted by a test.
        SceneFixture::SetUp();
        m_Lines.clear();
        SetConsoleMessageSink(&SceneAssetTest::Record);
    }
    void TearDown() override
    {
        // The sink is detached first, so nothing printed during the base tear-down reaches the
        // recorder.
        SetConsoleMessageSink(nullptr);
        SceneFixture::TearDown();
    }

    // Loads a scene document the way the database does, on the calling thread.
    static void LoadScene(SceneAsset* pScene, const Bytes& document)
    {
        // The stream is a local that dies on return, so this helper suits only loads that finish
        // inside Load.
        XMLTesting::ByteInputStream in(document);
        pScene->SetName("Test");
        pScene->Load(&in);
    }
    // Counts lines that contain the text, not occurrences: a line holding it twice still adds one.
    static int Logged(const std::string& text)
    {
        int count = 0;
        for (const std::string& line : m_Lines)
            count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }

    static std::vector<std::string> m_Lines;

private:
    static void Record(const char* pText) { m_Lines.push_back(pText); }
};
std::vector<std::string> SceneAssetTest::m_Lines;
} // namespace

TEST_F(SceneAssetTest, AnUnknownTypeLeavesAGapAndTheRestGoLiveInOrderWithTheDisableLast)
{
    // The three descriptions differ on purpose: A is enabled, the middle one has a type nobody
    // registered, and B is disabled with a tick interval of 0.25. A mix-up between slots would
    // therefore show in B's values.
    Bytes document = SceneDocument({{kRecording, BaseBlock(Guid(1), 1, 10.0f, "A", 0), 0.0f},
                                    {"VX.Data.Level.NoSuchEntityData", BaseBlock(Guid(2), 1, 10.0f, "ghost", 0)},
                                    {kRecording, BaseBlock(Guid(3), 0, 10.0f, "B", 0), 0.25f}});
    SceneAsset scene;
    {
        // The capture covers only the load, where the unknown type must raise exactly one
        // assertion; later steps run without it.
        AssertCapture capture;
        LoadScene(&scene, document);
        ASSERT_EQ(1u, capture.GetCount());
        EXPECT_EQ("Entity type (VX.Data.Level.NoSuchEntityData) is not a valid type", capture.GetReports()[0].message);
    }
    EXPECT_EQ(1, Logged("Unknown object type passed to entity factory (VX.Data.Level.NoSuchEntityData).\r\n"));
    EXPECT_EQ(SceneAsset::State_Loaded, scene.GetState());
    // The failed description keeps its slot, so indices still match the document: B is at 2, not
    // 1, and the count stays 3.
    EXPECT_EQ(3u, scene.GetNumEntities());
    ASSERT_NE(nullptr, scene.GetEntity(0));
    EXPECT_EQ(nullptr, scene.GetEntity(1));
    ASSERT_NE(nullptr, scene.GetEntity(2));
    EXPECT_TRUE(Journal().empty()) << "loading makes nothing live";

    scene.InitializeEntities();
    scene.AddEntitiesToScene();
    scene.PostInitializeEntities();
    // Every init comes before any post, so an entity can rely on its neighbours being initialized
    // by then. B's disable is applied after both passes; A, already enabled, gets no enable call.
    EXPECT_EQ((std::vector<std::string>{"init A", "init B", "post A", "post B", "enable B 0"}), Journal());
    // The message counts slots, so the empty one is included although two entities went live.
    EXPECT_EQ(1, Logged("3 entities added to scene\n"));
    EXPECT_STREQ("B", scene.GetEntity(2)->GetName()) << "the second entity has the second description";
    EXPECT_EQ(0.25f, scene.GetEntity(2)->GetTickInterval());
    EXPECT_EQ(0, scene.GetEntity(2)->IsEnabled());
    EntityID id;
    id = Guid(3).c_str();
    EXPECT_EQ(scene.GetEntity(2), SceneAsset::GetEntityHandle(id)->m_pEntity);

    scene.Unload();
    EXPECT_EQ(0, LiveEntities());
    EXPECT_EQ(nullptr, SceneAsset::GetEntityHandle(id)->m_pEntity) << "the handle stays, unbound";
    EXPECT_EQ(SceneAsset::State_Invalid, scene.GetState());
}

TEST_F(SceneAssetTest, BadDataBlocksAreRefusedWithALineAndNeverReadPastTheirEnd)
{
    // This block is the valid base for the damaged ones, so each refusal comes from the one thing
    // changed.
    Bytes full = BaseBlock(Guid(7), 1, 1.0f, "Fine", 1);
    Bytes unterminated = full;
    // "Fine" has four letters, so keeping four bytes past the name offset retains the letters and
    // drops the terminator. A reader that searched for the zero without a limit would run off the
    // block.
    unterminated.resize(EntityDesc::BASE_BLOCK_NAME_OFFSET + 4);   // the name runs to the end
    Bytes noRoomForFlag = BaseBlock(Guid(7), 1, 1.0f, "Fine", 1);
    noRoomForFlag.resize(noRoomForFlag.size() - 1);
    // One row of the table; the name is printed on failure to show which block was at fault.
    struct BlockCase
    {
        const char* name;
        Bytes       block;
        bool        loads;
    };
    const BlockCase kCases[] = {
        {"whole", full, true},
        {"missing", Bytes(), false},
        {"one byte", Bytes(1, 0x41), false},
        {"cut inside the matrix", Bytes(full.begin(), full.begin() + 60), false},
        {"name without terminator", unterminated, false},
        {"no room for the last flag", noRoomForFlag, false},
    };
    for (const BlockCase& c : kCases)
    {
        // Logged counts over everything recorded so far, so without this clear a later case would
        // also count earlier refusals.
        m_Lines.clear();
        SceneAsset scene;
        LoadScene(&scene, SceneDocument({{kRecording, c.block}}));
        // These are EXPECT checks so one failing block does not stop the rest of the table from
        // running.
        EXPECT_EQ(c.loads, scene.GetEntity(0) != nullptr) << c.name;
        EXPECT_EQ(c.loads ? 0 : 1, Logged("EntityDesc::Populate")) << c.name;
        scene.Unload();
        EXPECT_EQ(0, LiveEntities()) << c.name;
    }
}

TEST_F(SceneAssetTest, ASeventyCharacterNameKeepsSixtyThreeAndTheFlagAfterItIsRead)
{
    std::string name(70, 'n');
    // Index 62 is the last character that fits when 63 are kept. The marker makes a cut at 62 or a
    // shifted copy visible, which a run of identical letters would hide.
    name[62] = 'L';
    // Translation sits in the last row, 10, 20, 30. The 7s and the 9 fill the fourth column, so
    // code reading the translation from the wrong place gets 7s.
    const float matrix[16] = {1, 0, 0, 7, 0, 1, 0, 7, 0, 0, 1, 7, 10, 20, 30, 9};
    Bytes block = BaseBlock(Guid(70), 1, 42.5f, name, 1, matrix);
    ASSERT_EQ(184u, block.size());
    EntityDesc desc;
    // The name is shortened only in the description; the reader must still step over all 70
    // characters and the terminator to find the flag behind them.
    ASSERT_EQ(1, desc.ReadBaseBlock(block.data(), block.size()));
    EXPECT_EQ(std::string(name, 0, 63), desc.m_Name);
    EXPECT_EQ(1, desc.m_AddNameToLookup) << "read from offset 180";
    EXPECT_EQ(42.5f, desc.m_TickOrder);
    EXPECT_STREQ(Guid(70).c_str(), desc.m_EntityID.ToString());
    Vector translation;
    desc.m_WorldMatrix.GetTranslation(&translation);
    // The result's own W goes into the expected vector, so only X, Y and Z are really compared.
    EXPECT_EQ(Vector(10.0f, 20.0f, 30.0f, translation.GetW()), translation);
}

TEST_F(SceneAssetTest, AMarkerKeepsItsPlacementProposedUntilTheFirstUpdate)
{
    const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    // The registrar outlives a single test, so the marker is registered only if nobody has done so
    // yet.
    if (!g_EntityTypeRegistrar.IsRegistered(MarkerEntity::Type.Name))
        MarkerEntity::Register();
    SceneAsset scene;
    LoadScene(&scene, SceneDocument({{MarkerEntity::Type.Name, BaseBlock(Guid(80), 1, 1.0f, "Spot", 1, matrix)}}));
    scene.InitializeEntities();
    scene.AddEntitiesToScene();
    scene.PostInitializeEntities();
    // The block's last flag is 1 here, which puts the name in the lookup. Asking for "spot" finds
    // "Spot", so the lookup ignores case.
    Entity* pMarker = SceneManager::Instance()->GetEntityFromLookup("spot")->m_pEntity;
    Vector position;
    pMarker->GetPosition(&position);
    // Before the first update the matrix's 5, 6, 7 exists only as the proposed position, and the
    // current X still reads 0. Update copies it across, so Y then reads 6.
    EXPECT_EQ(0.0f, position.GetX());
    pMarker->GetProposedPosition(&position);
    EXPECT_EQ(5.0f, position.GetX());
    pMarker->Update();
    pMarker->GetPosition(&position);
    EXPECT_EQ(6.0f, position.GetY());
    scene.Unload();
}

TEST_F(SceneAssetTest, AScenesEntitiesStayWhileTheRendererHoldsItsFrame)
{
    SceneAsset scene;
    LoadScene(&scene, SceneDocument({{kRecording, BaseBlock(Guid(90), 1, 1.0f, "Held", 0)}}));
    scene.InitializeEntities();
    scene.AddEntitiesToScene();
    scene.PostInitializeEntities();
    Entity* pHeld = scene.GetEntity(0);

    Renderer* pRenderer = new Renderer;
    Core::SetRenderer(pRenderer);
    std::atomic<int> locked(0), release(0);
    // The lock is taken on a second thread to stand for a frame being drawn, and held until
    // release is set.
    FunctionThread   drawer([&] {
        locked.store(pRenderer->TryLock());
        while (!release.load())
            Thread::Sleep(1);
        pRenderer->Unlock();
    });
    drawer.Start(0);
    // Unload must not begin before the other thread holds the lock, or the removal would go
    // through normally and the test would prove nothing.
    while (!locked.load())
        Thread::Sleep(1);
    {
        AssertCapture capture;
        scene.Unload();
        ASSERT_EQ(1u, capture.GetCount());
        EXPECT_EQ("Multithreaded Rendering Bug: An entity should never be removed while the renderer is running",
                  capture.GetReports()[0].message);
    }
    release.store(1);
    while (!drawer.IsDone())
        Thread::Sleep(1);
    // Core drops its pointer before the renderer is deleted, and the drawer has already finished,
    // so neither can reach freed memory.
    Core::SetRenderer(nullptr);
    delete pRenderer;

    EXPECT_EQ(1, LiveEntities()) << "an entity still ticked is not deleted";
    EXPECT_EQ(1, Logged("stay in the scene"));
    // The refused entity remains bound in both places: the asset's handle and the scene manager's
    // are the same object.
    EntityHandle* pHandle = SceneAsset::GetEntityHandle(pHeld->GetEntityID());
    EXPECT_EQ(pHandle, SceneManager::Instance()->GetEntity(pHeld->GetEntityID()));
    // The scene has been unloaded but its entity lives on, so it is handed to the fixture's list.
    m_Spawned.push_back(static_cast<RecordingEntity*>(pHeld));
}

// A database on a scratch disc with one package holding a scene of two recording entities,
// loaded on the loader thread.
static void LoadLevelScene(streamtest::ScratchDisc* pDisc, Database** ppDatabase, AssetHandle** ppHandle)
{
    Thread::SetMainThreadId(Thread::GetCurrentThreadId());
    // The tests using this helper unregister the type at their end, so it has to be registered
    // again here when absent.
    if (!g_AssetTypeRegistrar.IsRegistered(SceneAsset::Type.Id))
        SceneAsset::Type.Register();
    Bytes document = SceneDocument({{kRecording, BaseBlock(Guid(101), 1, 1.0f, "L1", 0)},
                                    {kRecording, BaseBlock(Guid(102), 1, 2.0f, "L2", 0)}});
    DatabaseWriter writer;
    ASSERT_EQ(1, writer.AddPackage("Level"));
    ASSERT_EQ(1, writer.AddAsset("scene", "Level", document.data(), (int)document.size(), ICompression::COMPLEVEL_NONE));
    XMLTesting::ByteOutputStream out;
    ASSERT_EQ(1, writer.Write(&out, ICompression::COMPLEVEL_NONE));
    pDisc->Write("Database/Scenes.wii.database", out.m_Bytes.data(), out.m_Bytes.size());

    // The pointer is passed out before the remaining assertions, since a failed one returns from
    // this helper at once.
    Database* pDatabase = new Database;
    *ppDatabase = pDatabase;
    pDatabase->LoadDB("Database\\", "Scenes");
    unsigned int id = pDatabase->LoadPackage("Scenes", "Level", "Engine", 0, 0.0f);
    ASSERT_NE(0u, id);
    AssetHandle* pHandle = pDatabase->GetAssetHandle("Level", SceneAsset::Type.Id, 1);
    // Each round sleeps a millisecond and ticks the database. The limit of 5000 rounds turns a
    // load that never completes into a failed assertion instead of a hang.
    for (int i = 0; i < 5000 && !pHandle->IsAssetLoaded(); ++i)
    {
        Thread::Sleep(1);
        pDatabase->Tick();
    }
    ASSERT_TRUE(pHandle->IsAssetLoaded());
    *ppHandle = pHandle;
}

TEST_F(SceneAssetTest, ASceneLoadedOnTheLoaderThreadGoesLiveTicksAndUnloadsWithEveryEntityDestroyed)
{
    streamtest::ScratchDisc disc;
    Database*               pDatabase = nullptr;
    AssetHandle*            pHandle = nullptr;
    // A fatal assertion inside the helper only leaves the helper; this wrapper ends the test too,
    // before the null handle is used.
    ASSERT_NO_FATAL_FAILURE(LoadLevelScene(&disc, &pDatabase, &pHandle));
    // Loading has already constructed both entities, yet the empty journal shows that none has
    // been initialized.
    EXPECT_EQ(2, LiveEntities());
    EXPECT_TRUE(Journal().empty());

    SceneManager::Instance()->AddSceneAsset(pHandle, 0);
    EXPECT_TRUE(Journal().empty()) << "queued until the render-safe update";
    SceneManager::Instance()->RenderSafeUpdate();
    EXPECT_EQ((std::vector<std::string>{"init L1", "init L2", "post L1", "post L2"}), Journal());
    // The entities receive the second argument, 0.1, which the journal prints with three decimals.
    SceneManager::Instance()->Tick(1.0f, 0.1f);
    EXPECT_EQ((std::vector<std::string>{"tick L1 0.100", "tick L2 0.100"}), Lines("tick"));

    pDatabase->UnloadPackage("Scenes", "Level");
    EXPECT_EQ(0, LiveEntities());
    EXPECT_EQ((std::vector<std::string>{"~L1", "~L2"}), Lines("~"));
    delete pDatabase;
    // The type is withdrawn only after the database is gone, so it stays registered for as long as
    // a scene asset can exist.
    g_AssetTypeRegistrar.Unregister(SceneAsset::Type.Id);
}

// A scene queued in the last frame before shutdown belongs to the database that goes with the engine:
// the next start-up's render-safe update finds nothing queued.
TEST_F(SceneAssetTest, AQueuedSceneIsForgottenAtShutdown)
{
    streamtest::ScratchDisc disc;
    Database*               pDatabase = nullptr;
    AssetHandle*            pHandle = nullptr;
    ASSERT_NO_FATAL_FAILURE(LoadLevelScene(&disc, &pDatabase, &pHandle));
    SceneManager::Instance()->AddSceneAsset(pHandle, 0);
    // Shutdown comes while the scene is still queued and before its package is unloaded. An entry
    // surviving this call would refer to an unloaded scene at the update below.
    SceneManager::Instance()->Uninitialize();
    pDatabase->UnloadPackage("Scenes", "Level");
    delete pDatabase;
    g_AssetTypeRegistrar.Unregister(SceneAsset::Type.Id);

    SceneManager::Instance()->Initialize();
    SceneManager::Instance()->RenderSafeUpdate();
    EXPECT_TRUE(Lines("init").empty());
    // Shut down again, as between engine runs: the start-up's main viewport must not meet later tests.
    SceneManager::Instance()->Uninitialize();
}
