/*
 * Tests how sectors load their packages into two slots, each with its own heap, and how they are
 * shown, hidden, evicted, cancelled and unloaded. A test writes a small level database to a
 * scratch disc, adds sector entities to the live scene, and runs frames until the loader has
 * delivered what it waits for. Two shared logs give the evidence: the sector events heard through
 * type-wide handlers, and the journal of the recording entities inside the packages. Events reach
 * the log at a flush, so a check on them needs a frame or a flush first. The last test reaches the
 * same loading through the editor's checkpoint message.
 */
#include "Engine/Core/Core.h"
#include "Engine/Data/AssetTypeRegistrar.h"
#include "Engine/Data/Database.h"
#include "Engine/Data/DatabaseWriter.h"
#include "Engine/DevTools/NetworkMessage.h"
#include "Engine/DevTools/RealtimePreview.h"
#include "Engine/Entities/SectorEntity.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Memory/MemoryRegistry.h"
#include "Host/WiiSDK/DVD.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Entities/SceneTestSupport.h"
#include "Tests/Engine/Entities/TestGameEntity.h"
#include "Tests/Engine/Entities/TestCharacterEntity.h"
#include "Tests/Engine/IO/StreamTestUtil.h"
#include "Quillmoth/CheckpointEntity.h"

#include <map>

using namespace scenetest;

namespace
{
const char* const kRecording = "VX.Data.Level.RecordingEntityData";

// Gives the sector code its level database name and the current chapter. With chapter 3, the
// sector Cave looks for Cave_Chapter3 beside Cave and leaves Cave_Chapter2 alone.
class ChapterGameEntity : public TestGameEntity
{
public:
    const char* GetLevelDatabaseName() override { return "Level"; }
    int         GetLevelChapter() override { return m_Chapter; }
    int         m_Chapter = 3;
};

// The progress events of every sector, in delivery order: "SectorLoading Cave".
std::vector<std::string>& SectorEvents()
{
    static std::vector<std::string> s_Events;
    return s_Events;
}

// An event's position here is the N of its Record instance, so this list, kRecorders and the loop
// count in ListenToSectors have to change together.
const char* const kProgressEvents[] = {"SectorLoading", "SectorPreLoaded", "SectorLoaded", "SectorLoadCancelled",
                                       "SectorLoadBlockRequest"};

// A handler receives the sector's handle but not the event's name, so each event gets its own
// instance with the name's index built in. A handle without an entity is logged as "?".
template <int N>
void Record(EntityHandle* pSector)
{
    Entity* pEntity = pSector != nullptr ? pSector->GetEntity() : nullptr;
    SectorEvents().push_back(std::string(kProgressEvents[N]) + " " + (pEntity != nullptr ? pEntity->GetName() : "?"));
}

void (*const kRecorders[])(EntityHandle*) = {&Record<0>, &Record<1>, &Record<2>, &Record<3>, &Record<4>};

// Type-wide handlers hear every sector of the process: bound for one test only.
void ListenToSectors(int listen)
{
    // The channel belongs to the sector type rather than to one sector, so one binding hears
    // sectors that are created later as well.
    EventSystem::Channel* pType = TEntityTypeChannel<SectorEntityChannel>::Instance()->GetChannel();
    for (int i = 0; i < 5; ++i)
        if (listen)
            pType->AddHandler(kProgressEvents[i], kRecorders[i]);
        else
            pType->RemoveHandler(kProgressEvents[i], kRecorders[i]);
}

// The sector heaps come from the demo disc's heap table, as in the program.
void MakeSectorHeaps(const char* pDiscRoot)
{
    // The heaps outlive a single test, so they are made once and later set-ups return here.
    if (MemoryManager::Instance()->GetHeap("SectorA") != nullptr)
        return;
    // The heap table is read from the demo disc, then the root goes back to the scratch disc,
    // where the test's level database will be written.
    DVDHostSetRoot(QM_DISC_DIR);
    MemoryManager::SetHeapTableReader(ReadMemoryRegistryHeaps);
    MemoryManager::Instance()->Initialize();
    DVDHostSetRoot(pDiscRoot);
}

class SectorEntityTest : public SceneFixture
{
protected:
    // One database (and so one loader thread) for the whole suite: a process has few thread slots.
    static void SetUpTestSuite()
    {
        // The suite's database is created on this thread, so the thread is marked as the main one
        // before that happens.
        Thread::SetMainThreadId(Thread::GetCurrentThreadId());
        s_pSuiteDatabase = new Database;
    }
    static void TearDownTestSuite()
    {
        delete s_pSuiteDatabase;
        s_pSuiteDatabase = nullptr;
    }

    void SetUp() override
    {
        // The recording entities write their journal inside their own heap's scope: a journal that
        // grew there would vanish with the sector's heap.
        Journal().reserve(4096);
        SectorEvents().reserve(4096);
        // Taken first: a set-up that stops early still has its tear-down put these back.
        m_pPreviousGame = GameEntity::Instance();
        // MakeDatabase replaces the process-wide database and the set-up replaces the game entity;
        // both are shared with other tests and are restored at the tear-down.
        m_pPreviousDatabase = Core::GetDatabase();
        SceneFixture::SetUp();
        MakeSectorHeaps(m_Disc.Root().c_str());
        ASSERT_NE(nullptr, MemoryManager::Instance()->GetHeap("SectorA"));
        Thread::SetMainThreadId(Thread::GetCurrentThreadId());
        // Taken out again at the tear-down: a later test in the process may register its own "scene".
        m_RegisteredScene = !g_AssetTypeRegistrar.IsRegistered(SceneAsset::Type.Id);
        // Registered here only when nobody else has done so, and the flag makes the tear-down undo
        // just the registration that this fixture made.
        if (m_RegisteredScene)
            SceneAsset::Type.Register();
        SectorEntity::Register();
        ListenToSectors(1);
        // Lets the tear-down unbind the handlers only if the set-up got as far as binding them.
        m_Listening = 1;
        SectorEvents().clear();
        m_pGame = new ChapterGameEntity;
        GameEntity::SetInstance(m_pGame);
    }
    void TearDown() override
    {
        for (SectorEntity* pSector : m_Sectors)
        {
            // The sector gives up its packages while it is still a live entity with a valid
            // handle; after that it leaves the scene, then SceneAsset, and is deleted last.
            pSector->Unload();
            SceneManager::Instance()->RemoveEntity(HandleOf(pSector));
            pSector->UnInitialize();
            SceneAsset::RemoveEntity(pSector);
            delete pSector;
        }
        m_Sectors.clear();
        // Flushed while the recorders are bound and the level database is still loaded, so events
        // queued by the unloads above are delivered before either goes away.
        EventSystem::Instance()->Flush();
        // Null when the test never reached the end of MakeDatabase, in which case there is no
        // level to unload.
        if (m_pDatabase != nullptr)
            m_pDatabase->UnloadDB("Level");
        EventSystem::Instance()->Flush();
        if (m_Listening)
            ListenToSectors(0);
        m_Listening = 0;
        m_pDatabase = nullptr;
        Core::SetDatabase(m_pPreviousDatabase);
        GameEntity::SetInstance(m_pPreviousGame);
        delete m_pGame;
        m_pGame = nullptr;
        if (m_RegisteredScene)
            g_AssetTypeRegistrar.Unregister(SceneAsset::Type.Id);
        m_RegisteredScene = 0;
        // Comes last because the base class checks that the scene's entity count is back to what
        // it was before the set-up, which holds only once the sectors are out.
        SceneFixture::TearDown();
    }

    // A level database "Level" whose packages each hold one scene of recording entities.
    void MakeDatabase(const std::vector<std::pair<std::string, std::vector<std::string>>>& packages)
    {
        // Identifiers run on across the packages and so stay unique in the level: with {"One",
        // {"one"}} and {"Two", {"two"}}, the entities get 501 and 502, in the scenes OneScene and
        // TwoScene.
        DatabaseWriter writer;
        int            guid = 500;
        for (const auto& package : packages)
        {
            ASSERT_EQ(1, writer.AddPackage(package.first.c_str()));
            std::vector<ElementSpec> elements;
            for (const std::string& name : package.second)
                elements.push_back({kRecording, BaseBlock(Guid(++guid), 1, 10.0f, name, 0)});
            // A package with no names is written without a scene. It still loads, but has nothing
            // to show.
            if (elements.empty())
                continue;
            Bytes document = SceneDocument(elements);
            std::string scene = package.first + "Scene";
            ASSERT_EQ(1, writer.AddAsset("scene", scene.c_str(), document.data(), (int)document.size(),
                                         ICompression::COMPLEVEL_NONE));
        }
        XMLTesting::ByteOutputStream out;
        ASSERT_EQ(1, writer.Write(&out, ICompression::COMPLEVEL_NONE));
        // The file has to be complete on the scratch disc before LoadDB looks for the level by its
        // name.
        m_Disc.Write("Database/Level.wii.database", out.m_Bytes.data(), out.m_Bytes.size());
        m_pDatabase = s_pSuiteDatabase;
        Core::SetDatabase(m_pDatabase);
        m_pDatabase->LoadDB("Database\\", "Level");
    }

    // Creates a live sector whose name selects its packages. The tear-down unloads and deletes it,
    // so tests must not delete the returned pointer.
    SectorEntity* MakeSector(const char* pName)
    {
        SectorEntity*    pSector = new SectorEntity;
        SectorEntityDesc desc;
        desc.m_EntityID = EntityID::Create();
        snprintf(desc.m_Name, sizeof(desc.m_Name), "%s", pName);
        pSector->Initialize(&desc);
        SceneManager::Instance()->AddEntity(SceneAsset::AddEntity(pSector));
        m_Sectors.push_back(pSector);
        return pSector;
    }

    // The frame's render-safe part, as the engine runs it: scenes, the flush, the database's tick.
    void Frame()
    {
        SceneManager::Instance()->AddQueuedScenes();
        EventSystem::Instance()->Flush();
        m_pDatabase->Tick();
    }
    // Frames until the condition holds (or a few seconds pass).
    template <class F>
    bool FramesUntil(F done)
    {
        for (int i = 0; i < 3000; ++i)
        {
            if (done())
                return true;
            Frame();
            // Gives the loader thread time to work between frames. With 3000 rounds of at least
            // about a millisecond, a load that never finishes fails the test after some seconds
            // instead of hanging it.
            Thread::Sleep(1);
        }
        // Looks once more, since the last frame may have met the condition after the check at the
        // top of the loop.
        return done();
    }
    // Compares the whole line, event and sector name, so "SectorLoaded Cave" is not matched by
    // another sector's event.
    bool Heard(const std::string& event) const
    {
        for (const std::string& line : SectorEvents())
            if (line == event)
                return true;
        return false;
    }
    int Count(const std::string& event) const
    {
        int count = 0;
        for (const std::string& line : SectorEvents())
            count += line == event;
        return count;
    }

    static Database*           s_pSuiteDatabase;
    streamtest::ScratchDisc    m_Disc;
    // Set by MakeDatabase to the suite's database and null until then; Frame uses it unchecked, so
    // a test has to make its database before running frames.
    Database*                  m_pDatabase = nullptr;
    Database*                  m_pPreviousDatabase = nullptr;
    GameEntity*                m_pPreviousGame = nullptr;
    ChapterGameEntity*         m_pGame = nullptr;
    std::vector<SectorEntity*> m_Sectors;
    int                        m_Listening = 0;
    int                        m_RegisteredScene = 0;
};
Database* SectorEntityTest::s_pSuiteDatabase = nullptr;
} // namespace

TEST_F(SectorEntityTest, TheSectorsPackageAndItsChapterPackageLoadWhenTheDatabaseHasThem)
{
    struct PackageCase
    {
        std::vector<std::string> packages;
        std::vector<std::string> loaded; // in load order
    };
    // The chapter package is optional but the sector's own package is not: without Cave, the third
    // row loads nothing although Cave_Chapter3 exists. The last row has a package for chapter 2
    // while the game is in chapter 3, so Cave loads alone.
    const PackageCase kCases[] = {
        {{"Cave", "Cave_Chapter3"}, {"Cave", "Cave_Chapter3"}},
        {{"Cave"}, {"Cave"}},
        {{"Cave_Chapter3"}, {}},
        {{"Cave", "Cave_Chapter2"}, {"Cave"}},
    };
    for (const PackageCase& c : kCases)
    {
        std::vector<std::pair<std::string, std::vector<std::string>>> packages;
        for (const std::string& name : c.packages)
            packages.push_back({name, {}});
        MakeDatabase(packages);
        SectorEntity* pCave = MakeSector("Cave");
        // Cleared right before the load so that the first line heard below belongs to this load.
        SectorEvents().clear();
        pCave->Load(0.0f);
        ASSERT_EQ((int)c.loaded.size(), pCave->GetNumPackages());
        for (size_t i = 0; i < c.loaded.size(); ++i)
            EXPECT_STREQ(c.loaded[i].c_str(), pCave->GetPackageName((int)i));
        if (c.loaded.empty())
        {
            EXPECT_EQ(-1, pCave->GetSectorIndex()) << "a missing first package is ignored silently";
            Frame();
            EXPECT_TRUE(SectorEvents().empty());
        }
        else
        {
            EXPECT_TRUE(FramesUntil([&] { return Heard("SectorLoaded Cave"); }));
            EXPECT_EQ("SectorLoading Cave", SectorEvents().front());
            EXPECT_EQ(0, pCave->IsVisible()) << "packages without scenes leave the sector hidden";
        }
        // Each row needs a fresh level, so the fixture is taken down and set up by hand between
        // rows. The set-up after the last row is matched by the framework's own tear-down.
        TearDown();
        SetUp();
    }
}

TEST_F(SectorEntityTest, ThreeSectorsShareTwoSlotsAndTheThirdEvictsTheSecond)
{
    MakeDatabase({{"One", {"one"}}, {"Two", {"two"}}, {"Three", {"three"}}});
    SectorEntity* pOne = MakeSector("One");
    SectorEntity* pTwo = MakeSector("Two");
    SectorEntity* pThree = MakeSector("Three");

    pOne->Load(0.0f);
    EXPECT_EQ(0, pOne->GetSectorIndex());
    EXPECT_EQ(0, SectorEntity::GetPrimarySectorIndex());
    EXPECT_STREQ("SectorA", pOne->GetSectorHeapName());
    pTwo->Load(0.0f);
    EXPECT_EQ(1, pTwo->GetSectorIndex());
    EXPECT_STREQ("SectorB", pTwo->GetSectorHeapName());
    EXPECT_EQ(0, SectorEntity::GetPrimarySectorIndex());
    EXPECT_EQ(HandleOf(pOne), SectorEntity::GetPrimarySector());
    EXPECT_EQ(HandleOf(pTwo), SectorEntity::GetSecondarySector());

    // Both sectors have to be preloaded before they are shown, so that neither Show asks for a
    // blocking load here.
    ASSERT_TRUE(FramesUntil([&] { return pOne->IsPreloaded() && pTwo->IsPreloaded(); }));
    pOne->Show(1);
    pTwo->Show(1);
    ASSERT_TRUE(FramesUntil([&] { return Heard("SectorLoaded One") && Heard("SectorLoaded Two"); }));
    EXPECT_EQ(1, pTwo->IsVisible());
    EXPECT_EQ(2, LiveEntities());

    // From here on the journal holds only what the third load causes. No frame runs before the
    // checks, so the eviction has to happen inside Load itself.
    Journal().clear();
    pThree->Load(0.0f);
    EXPECT_EQ(1, pThree->GetSectorIndex()) << "the non-primary slot is replaced";
    EXPECT_EQ(-1, pTwo->GetSectorIndex());
    EXPECT_EQ((std::vector<std::string>{"~two"}), Lines("~")) << "the evicted sector's entities are gone";
    EXPECT_EQ(0, pOne->GetSectorIndex());
    ASSERT_TRUE(FramesUntil([&] { return pThree->IsPreloaded(); }));
}

TEST_F(SectorEntityTest, HidingThePrimaryHandsItOverAndShowingAgainWakesTheSectorsEntities)
{
    MakeDatabase({{"One", {"hedgehog"}}, {"Two", {"two"}}, {"Three", {}}});
    SectorEntity* pOne = MakeSector("One");
    SectorEntity* pTwo = MakeSector("Two");
    pOne->Load(0.0f);
    pTwo->Load(0.0f);
    pOne->Show(1);
    // The second call comes while the first request is still open; the event count below shows
    // that it adds no further request.
    pOne->Show(1);
    EXPECT_EQ(1, pOne->IsBlockRequested());
    ASSERT_TRUE(FramesUntil([&] { return Heard("SectorLoaded One") && pTwo->IsPreloaded(); }));
    EXPECT_EQ(1, Count("SectorLoadBlockRequest One")) << "one block request however often it is asked";
    EXPECT_EQ(1, pOne->IsVisible());

    // The entity came from the level data, so the test has no pointer to it and searches the live
    // scene by name.
    Entity* pEntityOne = nullptr;
    for (int i = 0; i < SceneManager::Instance()->GetNumEntities(); ++i)
    {
        Entity* pEntity = SceneManager::Instance()->GetEntityByIndex(i)->GetEntity();
        if (pEntity != nullptr && strcmp(pEntity->GetName(), "hedgehog") == 0)
            pEntityOne = pEntity;
    }
    ASSERT_NE(nullptr, pEntityOne);
    // One holds slot 0, so what its packages create has to come from SectorA. That heap is what
    // makes it possible to drop a whole sector at once.
    EXPECT_EQ(MemoryManager::Instance()->GetHeap("SectorA")->GetHeapID(), pEntityOne->GetHeapID());

    // Hiding keeps the sector loaded: its entity is forced hidden and stops running, but stays in
    // memory, so Show(1) can wake it without a new load.
    pOne->Show(0);
    EXPECT_EQ(1, SectorEntity::GetPrimarySectorIndex()) << "hiding slot 0 makes slot 1 primary";
    EXPECT_NE(0, pEntityOne->GetState() & EntityState_ForceHidden);
    EXPECT_EQ(0, pEntityOne->GetState() & EntityState_Running);
    EXPECT_EQ(0, pOne->IsVisible());
    pOne->Show(1);
    EXPECT_EQ(0, pEntityOne->GetState() & EntityState_ForceHidden);
    EXPECT_NE(0, pEntityOne->GetState() & EntityState_Running);
    EXPECT_EQ(1, SectorEntity::GetPrimarySectorIndex()) << "showing does not change the primary slot";

    // The next load replaces the non-primary slot 0.
    SectorEntity* pThree = MakeSector("Three");
    Journal().clear();
    // Slot 1 has been primary since the hide, so slot 0 is the one given up, although One is
    // visible again.
    pThree->Load(0.0f);
    EXPECT_EQ(0, pThree->GetSectorIndex());
    EXPECT_EQ((std::vector<std::string>{"~hedgehog"}), Lines("~"));
}

TEST_F(SectorEntityTest, AfterThePrimaryUnloadsTheNextLoadTakesSlotZeroAndStaysPrimary)
{
    MakeDatabase({{"One", {}}, {"Two", {}}, {"Three", {}}, {"Four", {}}});
    SectorEntity* pOne = MakeSector("One");
    SectorEntity* pTwo = MakeSector("Two");
    SectorEntity* pThree = MakeSector("Three");
    SectorEntity* pFour = MakeSector("Four");
    pOne->Load(0.0f);
    pTwo->Load(0.0f);
    // Makes slot 1 primary, so that unloading Two leaves no primary sector while One still sits in
    // slot 0.
    SectorEntity::TogglePrimarySector(HandleOf(pTwo));
    EXPECT_EQ(1, SectorEntity::GetPrimarySectorIndex());
    pTwo->Unload();
    EXPECT_EQ(-1, SectorEntity::GetPrimarySectorIndex());
    EXPECT_EQ(nullptr, SectorEntity::GetSecondarySector()) << "no primary, no secondary";

    // With no primary to protect, the load goes to slot 0 and evicts One, even though Two's slot
    // is empty.
    pThree->Load(0.0f);
    EXPECT_EQ(0, pThree->GetSectorIndex()) << "slot 0 is taken although slot 1 is free";
    EXPECT_EQ(-1, pOne->GetSectorIndex());
    EXPECT_EQ(HandleOf(pThree), SectorEntity::GetPrimarySector()) << "the new sector is the primary one";
    pFour->Load(0.0f);
    EXPECT_EQ(1, pFour->GetSectorIndex()) << "and the next load does not evict it";
    EXPECT_EQ(0, pThree->GetSectorIndex());

    // Captures the assert so that its text can be compared. One was evicted above and has no slot,
    // so the request is refused and slot 0 stays primary.
    DebugTesting::AssertCapture asserts;
    SectorEntity::TogglePrimarySector(HandleOf(pOne));
    ASSERT_EQ(1u, asserts.GetCount());
    EXPECT_EQ("Sector One was not loaded, so it cannot be set as the Primary Sector", asserts.GetReports()[0].message);
    EXPECT_EQ(0, SectorEntity::GetPrimarySectorIndex());
}

TEST_F(SectorEntityTest, CancellingALoadInFlightUnloadsTheSectorAndResetsItsHeap)
{
    MakeDatabase({{"Cave", {"bat", "rock"}}});
    SectorEntity* pCave = MakeSector("Cave");
    EntityHandle* pHandle = HandleOf(pCave);
    pCave->Load(0.0f);
    ASSERT_EQ(1, pCave->IsLoading());
    // The cancel acts during the send: the slot is already free in the checks that follow, while
    // the SectorLoadCancelled event waits for the flush in Frame.
    pCave->GetChannel()->Send("CancelLoad", pHandle);
    EXPECT_EQ(0, pCave->IsLoading());
    EXPECT_EQ(-1, pCave->GetSectorIndex());
    EXPECT_EQ(nullptr, SectorEntity::GetSectorInSlot(0));
    Heap::Stats stats;
    MemoryManager::Instance()->GetHeap("SectorA")->GetStats(&stats);
    // The heap is checked before any frame runs, so the cancel itself has to have released what
    // the load had allocated so far.
    EXPECT_EQ(0u, stats.m_NumUsedBlocks) << "nothing of the cancelled load stays on the sector's heap";
    Frame();
    EXPECT_TRUE(Heard("SectorLoadCancelled Cave"));
    EXPECT_EQ(0, LiveEntities());

    // Cancelling a sector with no load in flight does nothing.
    SectorEvents().clear();
    pCave->Load(0.0f);
    // Once preloaded, the sector has no load left to cancel, so the same event must leave it in
    // its slot and send nothing.
    ASSERT_TRUE(FramesUntil([&] { return pCave->IsPreloaded(); }));
    pCave->GetChannel()->Send("CancelLoad", pHandle);
    EXPECT_EQ(0, pCave->GetSectorIndex());
    Frame();
    EXPECT_FALSE(Heard("SectorLoadCancelled Cave"));
}

TEST_F(SectorEntityTest, LoadEventsWaitInTheDatabasesQueueUntilItsTickLoadsThemInOrder)
{
    MakeDatabase({{"First", {}}, {"Second", {}}});
    SectorEntity* pFirst = MakeSector("First");
    SectorEntity* pSecond = MakeSector("Second");
    // The handle sent along decides which sector loads, not the channel it is sent on: First is
    // queued through Second's channel and the other way round.
    pSecond->GetChannel()->Send("Load", HandleOf(pFirst));
    pFirst->GetChannel()->Send("Load", HandleOf(pSecond));
    pFirst->GetChannel()->Send("Load", HandleOf(pFirst));
    // The repeated request for First is queued too; it is dropped when the queue is worked
    // through, which is why two loading events are expected and not three.
    EXPECT_EQ(3, m_pDatabase->GetNumQueuedSectors());
    EXPECT_EQ(-1, pFirst->GetSectorIndex());
    EXPECT_EQ(-1, pSecond->GetSectorIndex());

    m_pDatabase->Tick();
    EXPECT_EQ(0, m_pDatabase->GetNumQueuedSectors());
    EXPECT_EQ(0, pFirst->GetSectorIndex()) << "queued first, loaded first";
    EXPECT_EQ(1, pSecond->GetSectorIndex());
    EventSystem::Instance()->Flush();
    EXPECT_EQ((std::vector<std::string>{"SectorLoading First", "SectorLoading Second"}), SectorEvents())
        << "a sector already loading is not loaded again";
}

TEST_F(SectorEntityTest, AnEntityStillInTheSceneKeepsTheSectorsHeapFromBeingReset)
{
    MakeDatabase({{"Cave", {"bat"}}});
    SectorEntity* pCave = MakeSector("Cave");
    pCave->Load(0.0f);
    ASSERT_TRUE(FramesUntil([&] { return pCave->IsPreloaded(); }));
    RecordingEntity* pStray;
    {
        // Places the entity on the sector's heap without making it part of the sector's scene, so
        // unloading the sector does not remove it.
        AllocationScope scope("SectorA");
        pStray = Spawn("stray", 5.0f);
    }
    EXPECT_EQ(MemoryManager::Instance()->GetHeap("SectorA")->GetHeapID(), pStray->GetHeapID());
    pCave->Unload();
    EXPECT_EQ(-1, pCave->GetSectorIndex());
    EXPECT_STREQ("stray", pStray->GetName()) << "the entity's memory is untouched";
    SceneManager::Instance()->Tick(1.0f, 0.1f);
    // The stray is the only entity left to tick: bat went with the sector, and the stray still
    // runs from memory that a heap reset would have taken.
    EXPECT_EQ((std::vector<std::string>{"tick stray 0.100"}), Lines("tick"));
}

namespace
{
std::vector<Matrix>& Placements()
{
    static std::vector<Matrix> s_Placements;
    return s_Placements;
}

// Takes the place of the real character reset and notes where the player would be put. The
// checkpoint path is expected to ask for a restart each time.
void PlaceCharacter(Entity*, const Matrix* pMatrix, int restart)
{
    EXPECT_EQ(1, restart);
    Placements().push_back(*pMatrix);
}

void SendLoadCheckpoint(const EntityID& id)
{
    NetworkMessage message(0u);
    message.SetName("LoadCheckpoint");
    message.Add(id);
    // The finished message is reopened from its raw buffer, so the handler reads the name and
    // identifier in their packed form.
    NetworkMessage view(const_cast<char*>(message.GetBuffer()));
    RealtimePreview::Instance()->OnLoadCheckpoint(&view);
}
} // namespace

TEST_F(SectorEntityTest, TheEditorsCheckpointLoadsItsFirstSectorThenPlacesThePlayerThere)
{
    MakeDatabase({{"Meadow", {"grass"}}, {"Burrow", {"root"}}});
    SectorEntity* pMeadow = MakeSector("Meadow");
    SectorEntity* pBurrow = MakeSector("Burrow");
    CheckpointEntity::Register();
    CheckpointEntity*    pSpot = new CheckpointEntity;
    CheckpointEntityDesc spotDesc;
    // The editor names entities by their full identifiers.
    spotDesc.m_EntityID = Guid(4401).c_str();
    snprintf(spotDesc.m_Name, sizeof(spotDesc.m_Name), "Spot");
    spotDesc.m_WorldMatrix.SetTranslation(Vector(70.0f, 0.0f, -20.0f, 1.0f));
    // Meadow is the checkpoint's first sector, so it is the one expected to load and become
    // primary.
    spotDesc.m_Sector1 = pMeadow->GetEntityID();
    spotDesc.m_Sector2 = pBurrow->GetEntityID();
    pSpot->Initialize(&spotDesc);
    SceneManager::Instance()->AddEntity(SceneAsset::AddEntity(pSpot));
    TestCharacterEntity* pPlayer = new TestCharacterEntity;
    EntityDesc           playerDesc;
    playerDesc.m_EntityID = EntityID::Create();
    snprintf(playerDesc.m_Name, sizeof(playerDesc.m_Name), "Player1");
    pPlayer->Initialize(&playerDesc);
    SceneManager::Instance()->AddEntity(SceneAsset::AddEntity(pPlayer));
    SceneManager::Instance()->AddEntityToLookup(HandleOf(pPlayer));
    Placements().clear();
    RealtimePreview::SetResetCharacter(&PlaceCharacter);

    {
        DebugTesting::AssertCapture capture;
        EntityID unknown;
        // One number past the checkpoint's own identifier, 4401, so it is well formed but belongs
        // to no entity.
        unknown = Guid(4402).c_str();
        SendLoadCheckpoint(unknown);
        EXPECT_EQ(0, RealtimePreview::Instance()->IsCheckpointQueued()) << "an unknown checkpoint queues nothing";
        EXPECT_EQ(0u, capture.GetCount()) << "and is not reported";
    }

    // The first sector is not loaded: it loads, and once it is in the player stands at the checkpoint.
    SendLoadCheckpoint(pSpot->GetEntityID());
    EXPECT_EQ(1, RealtimePreview::Instance()->IsCheckpointQueued());
    EXPECT_TRUE(Placements().empty());
    EXPECT_TRUE(FramesUntil([&] { return pMeadow->IsPreloaded(); }));
    // The checkpoint is still waiting for its sector; the sector is shown here and frames run
    // until the queue is empty.
    pMeadow->Show(1);
    EXPECT_TRUE(FramesUntil([&] { return RealtimePreview::Instance()->IsCheckpointQueued() == 0; }));
    Placements().resize(1);
    Vector at;
    Placements()[0].GetTranslation(&at);
    // These are the x and z of the checkpoint's own matrix, so the player was placed by the
    // checkpoint and not by the sector.
    EXPECT_EQ(70.0f, at.GetX());
    EXPECT_EQ(-20.0f, at.GetZ());
    EXPECT_EQ(HandleOf(pMeadow), SectorEntity::GetPrimarySector());
    EXPECT_EQ(1, pMeadow->IsVisible());

    // Already loaded: placed at once, with nothing loaded again.
    const int loadsBefore = Count("SectorLoading Meadow");
    SendLoadCheckpoint(pSpot->GetEntityID());
    EXPECT_EQ(0, RealtimePreview::Instance()->IsCheckpointQueued());
    EXPECT_EQ(2u, Placements().size());
    // Flushes the events, so that a second load of Meadow would have reached the log before the
    // count is compared.
    Frame();
    EXPECT_EQ(loadsBefore, Count("SectorLoading Meadow"));

    RealtimePreview::SetResetCharacter(nullptr);
    // The player and the checkpoint are not in m_Sectors, so the fixture does not remove them;
    // left in the scene, they would break its entity count check.
    for (Entity* pEntity : {static_cast<Entity*>(pPlayer), static_cast<Entity*>(pSpot)})
    {
        EntityHandle* pHandle = HandleOf(pEntity);
        SceneManager::Instance()->RemoveEntityFromLookup(pHandle);
        SceneManager::Instance()->RemoveEntity(pHandle);
        pEntity->UnInitialize();
        SceneAsset::RemoveEntity(pEntity);
        delete pEntity;
    }
}
