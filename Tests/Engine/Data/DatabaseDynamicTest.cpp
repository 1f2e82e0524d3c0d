/*
 * Tests assets that enter a database at run time and databases of which only selected assets are
 * loaded. The first group pushes an asset from a stream or hands one over from code, then ticks to
 * bind it over the packaged version. The second group begins a selection, adds a set of assets for
 * each package and ends it, after which packages load, bind and unload through a table apart from
 * the ordinary one. Results are read from the shared journal, captured asserts, console lines,
 * announcements and the reference counts of handles.
 */
#include "Tests/Engine/Data/AssetTestSupport.h"

#include "Engine/Data/Database.h"
#include "Engine/IO/MemoryInputStream.h"
#include "Engine/Core/StringUtil.h"

#include <mutex>
#include <string.h>
#include <unistd.h>

using namespace assettest;

namespace
{
class BytesStream : public MemoryInputStream
{
public:
    // Fills the stream's buffer between Lock and Unlock, so the stream has its own copy and the
    // string passed in may be a temporary.
    explicit BytesStream(const std::string& bytes)
    {
        Initialize((int)bytes.size());
        void* pData = nullptr;
        int   length = 0;
        Lock(&pData, &length);
        memcpy(pData, bytes.data(), bytes.size());
        Unlock();
    }
};

// Gives each test a database "Dyn" whose package P is already loaded, with "Logo" bound to the
// text "packaged". Run-time versions are then laid over that one and taken away again.
class DatabaseDynamicTest : public AssetTypesFixture
{
protected:
    void SetUp() override
    {
        AssetTypesFixture::SetUp();
        m_pDatabase = new Database;
        DatabaseWriter writer;
        EXPECT_EQ(1, writer.AddPackage("P"));
        AddText(writer, "tsta", "Logo", "packaged");
        XMLTesting::Bytes bytes = WriteDatabase(writer);
        m_Disc.Write("Database/Dyn.wii.database", bytes.data(), bytes.size());
        m_pDatabase->LoadDB("Database\\", "Dyn");
        // The 1 makes the load finish within the call. The tests rely on this, as they find
        // "packaged" on the handle without a tick.
        m_pDatabase->LoadPackage("Dyn", "P", "Engine", 1, 0.0f);
        m_pLogo = m_pDatabase->GetAssetHandle("Logo", AssetA::Type.Id, 1);
    }
    void TearDown() override
    {
        delete m_pDatabase;
        // Checked after the delete, so an asset the database failed to free, packaged or made at
        // run time, shows up as a count above 0.
        EXPECT_EQ(0, LiveAssets());
        AssetTypesFixture::TearDown();
    }
    std::string Current(AssetHandle* pHandle)
    {
        return pHandle->IsAssetLoaded() ? static_cast<AssetA*>(pHandle->GetAssetPointer())->m_Data : "<none>";
    }
    // Gives the index of the first equal journal line, or -1 if there is none. Callers that
    // compare two positions must also rule out -1, which would count as earlier than anything.
    int Position(const std::string& line)
    {
        for (size_t i = 0; i < Journal().size(); ++i)
            if (Journal()[i] == line)
                return (int)i;
        return -1;
    }

    streamtest::ScratchDisc m_Disc;
    Database*               m_pDatabase = nullptr;
    AssetHandle*            m_pLogo = nullptr;
};
} // namespace

TEST_F(DatabaseDynamicTest, APushedAssetOverridesItsPackagedVersionUntilItIsUnloaded)
{
    EXPECT_EQ("packaged", Current(m_pLogo));
    BytesStream first("pushed");
    // "LOGO" finds the handle made for "Logo", so names match whatever their case. PushAsset loads
    // the asset but does not queue it; AddToPendingAssetQueue and a Tick must follow before it
    // shows.
    Asset*      pFirst = m_pDatabase->PushAsset(&first, "LOGO", AssetA::Type.Id);
    ASSERT_NE(nullptr, pFirst);
    EXPECT_EQ("packaged", Current(m_pLogo)) << "not bound before it is queued and ticked";
    m_pDatabase->AddToPendingAssetQueue(pFirst);
    m_pDatabase->Tick();
    EXPECT_EQ("pushed", Current(m_pLogo));

    BytesStream second("again");
    Asset*      pSecond = m_pDatabase->PushAsset(&second, "Logo", AssetA::Type.Id);
    // The second push unloads the first run-time version before its own load. This check alone
    // would also pass if the unload line were missing, since -1 is less than any index, so the
    // next one requires it to exist.
    EXPECT_LT(Position("unload Logo pushed"), Position("load Logo again"));
    EXPECT_LE(0, Position("unload Logo pushed")) << "the first run-time version is gone before the second loads";
    // The old run-time version is gone and the new one is not yet bound, so the packaged version
    // shows through in between.
    EXPECT_EQ("packaged", Current(m_pLogo));
    m_pDatabase->AddToPendingAssetQueue(pSecond);
    m_pDatabase->Tick();
    EXPECT_EQ("again", Current(m_pLogo));

    m_pDatabase->UnloadDynamicAsset(m_pLogo);
    EXPECT_EQ("packaged", Current(m_pLogo));
    m_pDatabase->UnloadDynamicAsset(m_pLogo); // no run-time version left: nothing changes
    EXPECT_EQ("packaged", Current(m_pLogo));
}

TEST_F(DatabaseDynamicTest, AnAssetMadeInCodeJoinsAnExistingOrANewHandle)
{
    BytesStream made("made");
    AssetA*     pMade = new AssetA;
    pMade->SetName("code");
    pMade->Load(&made);
    // AddDynamicAsset needs no separate queueing: the next Tick binds the asset. It also gives the
    // asset the run-time package id and replaces the name "code" with the handle's.
    m_pDatabase->AddDynamicAsset("Logo", pMade);
    EXPECT_EQ(RUNTIME_PACKAGE_ID, pMade->GetPackageID());
    m_pDatabase->Tick();
    EXPECT_EQ("made", Current(m_pLogo));
    EXPECT_EQ(m_pLogo->GetName(), pMade->GetName()) << "the asset's name is its handle's buffer";

    BytesStream target("target");
    AssetA*     pTarget = new AssetA;
    pTarget->SetName("code");
    pTarget->Load(&target);
    EXPECT_FALSE(m_pDatabase->DoesHandleExist("RenderTarget0", AssetA::Type.Id));
    // No handle of this name exists yet, so the call has to create one. With no packaged version
    // beneath it, unloading the asset later leaves the handle empty instead of falling back.
    m_pDatabase->AddDynamicAsset("RenderTarget0", pTarget);
    m_pDatabase->Tick();
    AssetHandle* pHandle = m_pDatabase->GetAssetHandle("RenderTarget0", AssetA::Type.Id, 1);
    EXPECT_EQ("target", Current(pHandle));
    m_pDatabase->UnloadDynamicAsset(pHandle);
    EXPECT_EQ("<none>", Current(pHandle));
    EXPECT_EQ(1u, pHandle->GetRefCount()) << "the registration's reference stays until the database goes";

    m_pDatabase->UnloadDynamicAsset(m_pLogo);
    EXPECT_EQ("packaged", Current(m_pLogo));
    m_pDatabase->UnloadDB("Dyn");
}

namespace
{
// Guards StatusLines, since the sink appends on whichever thread prints a message.
std::mutex& StatusMutex()
{
    static std::mutex s_Mutex;
    return s_Mutex;
}

std::vector<std::string>& StatusLines()
{
    static std::vector<std::string> s_Lines;
    return s_Lines;
}

void RecordStatus(const char* pText)
{
    std::lock_guard<std::mutex> lock(StatusMutex());
    StatusLines().push_back(pText);
}

struct Pick
{
    const char* type;
    const char* name;
};

// Pairs of a package name and the assets picked from it, kept in a vector because the order of the
// packages matters to the tests.
typedef std::vector<std::pair<std::string, std::vector<Pick>>> Selection;

// The interface database "UI": three packages of a few assets; "Spinner" exists as two types.
class DynamicDBTest : public AssetTypesFixture
{
protected:
    void SetUp() override
    {
        AssetTypesFixture::SetUp();
        {
            // The old lines are dropped before the sink is installed, so StatusCount sees only
            // what the present test printed.
            std::lock_guard<std::mutex> lock(StatusMutex());
            StatusLines().clear();
        }
        SetConsoleMessageSink(&RecordStatus);
        m_pDatabase = new Database;
        ListenToPackages(m_pDatabase->GetChannel());

        DatabaseWriter writer;
        EXPECT_EQ(1, writer.AddPackage("Icons"));
        AddText(writer, "tsta", "Spinner", "spin");
        AddText(writer, "tsta", "Hourglass", "hour");
        AddText(writer, "tsta", "Arrow", "arrow");
        AddText(writer, "tstb", "Spinner", "spin-b");
        EXPECT_EQ(1, writer.AddPackage("Fonts"));
        AddText(writer, "tsta", "Sans", "sans");
        AddText(writer, "tsta", "Serif", "serif");
        AddText(writer, "tstb", "Mono", "mono");
        EXPECT_EQ(1, writer.AddPackage("Menus"));
        AddText(writer, "tsta", "Main", "main");
        XMLTesting::Bytes bytes = WriteDatabase(writer);
        // SetUp writes the file but loads nothing from it; each test decides whether to open it as
        // a selection, as an ordinary database or as both.
        m_Disc.Write("Database/UI.wii.database", bytes.data(), bytes.size());
    }
    void TearDown() override
    {
        Flush();
        // One test deletes the database itself and sets the pointer to null, which makes this
        // delete do nothing. The sink is removed afterwards, because the destructor may still
        // print a warning.
        delete m_pDatabase;
        SetConsoleMessageSink(nullptr);
        EXPECT_EQ(0, LiveAssets());
        AssetTypesFixture::TearDown();
    }

    // Begin, one AddDynamicPackage per package with a set of its own, End.
    void LoadSelection(const Selection& selection)
    {
        unsigned int handle = m_pDatabase->BeginLoadDynamicDB("Database\\", "UI");
        EXPECT_NE(0u, handle);
        AddPackages(handle, selection);
        m_pDatabase->EndLoadDynamicDB(handle);
    }
    void AddPackages(unsigned int handle, const Selection& selection)
    {
        for (const auto& package : selection)
        {
            // Sized once and not changed afterwards, because the hash table stores pointers to its
            // elements as both key and value. The vector and the table both end with this pass of
            // the loop, before EndLoadDynamicDB is called.
            std::vector<AssetDesc> descs(package.second.size());
            AssetDescHashTable     set(16, -1, 1.0f);
            for (size_t i = 0; i < descs.size(); ++i)
            {
                VXCopy(descs[i].m_Name, package.second[i].name, sizeof(descs[i].m_Name));
                descs[i].m_Type = AssetTypeFromName(package.second[i].type);
                descs[i].m_CompressionLevel = 3;
                set.Add(&descs[i], &descs[i]);
            }
            m_pDatabase->AddDynamicPackage(handle, package.first.c_str(), &set);
        }
    }

    // Journal lines of one kind ("load", "bind", "unload"), without the kind.
    std::vector<std::string> Lines(const std::string& kind)
    {
        // The kind must stand at the start and be followed by a space, so "load" does not pick up
        // "unload" lines. From "load Spinner spin" the result is "Spinner spin".
        std::vector<std::string> lines;
        for (const std::string& line : Journal())
            if (line.compare(0, kind.size() + 1, kind + " ") == 0)
                lines.push_back(line.substr(kind.size() + 1));
        return lines;
    }
    int RefCount(const char* pType, const char* pName)
    {
        long long type = AssetTypeFromName(pType);
        // A handle that does not exist counts as 0 references and is not asked for, so the lookup
        // itself cannot disturb the result.
        if (!m_pDatabase->DoesHandleExist(pName, type))
            return 0;
        return (int)m_pDatabase->GetAssetHandle(pName, type, 1)->GetRefCount();
    }
    std::string Current(const char* pName)
    {
        AssetHandle* pHandle = m_pDatabase->GetAssetHandle(pName, AssetA::Type.Id, 1);
        return pHandle->IsAssetLoaded() ? static_cast<AssetA*>(pHandle->GetAssetPointer())->m_Data : "<none>";
    }
    static int StatusCount(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(StatusMutex());
        int                         count = 0;
        // Lines must match in full, including the line break that ends a console message.
        for (const std::string& status : StatusLines())
            count += status == line;
        return count;
    }

    streamtest::ScratchDisc m_Disc;
    Database*               m_pDatabase = nullptr;
};

struct SelectionCase
{
    const char*                        name;
    Selection                          selection;
    std::vector<Pick>                  listed;   // handles the dynamic database lists, one reference each
    std::vector<Pick>                  unlisted; // handles that must not exist
    std::vector<std::vector<std::string>> loads; // per selected package, in the selection's order
};
} // namespace

TEST_F(DynamicDBTest, ASelectionLoadsOnlyItsAssetsOfItsPackagesInFileOrder)
{
    // The first case picks ARROW before spinner, but the loads come out as Spinner, Arrow, the
    // order in the file. In the second case "Spinner" exists as two types, and the handle of the
    // type that was not picked must not exist.
    const std::vector<SelectionCase> cases = {
        {"two packages, names in any case",
         {{"Icons", {{"tsta", "ARROW"}, {"tsta", "spinner"}}}, {"fonts", {{"tstb", "Mono"}}}},
         {{"tsta", "Spinner"}, {"tsta", "Arrow"}, {"tstb", "Mono"}},
         {{"tsta", "Hourglass"}, {"tstb", "Spinner"}, {"tsta", "Sans"}, {"tsta", "Serif"}, {"tsta", "Main"}},
         {{"Spinner spin", "Arrow arrow"}, {"Mono mono"}}},
        {"a name of two types: only the type selected",
         {{"ICONS", {{"tstb", "Spinner"}}}},
         {{"tstb", "Spinner"}},
         {{"tsta", "Spinner"}, {"tsta", "Arrow"}, {"tstb", "Mono"}},
         {{"Spinner spin-b"}}},
    };
    // Runs parallel to the loads of a case: entry 0 is compared with Icons and entry 1 with Fonts.
    // The second case has a single entry and stops after Icons.
    const char* packages[] = {"Icons", "Fonts"};
    for (const SelectionCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        streamtest::AssertCapture asserts;
        LoadSelection(c.selection);
        EXPECT_TRUE(asserts.Get().empty());
        for (const Pick& pick : c.listed)
            EXPECT_EQ(1, RefCount(pick.type, pick.name)) << pick.name;
        for (const Pick& pick : c.unlisted)
            EXPECT_EQ(0, RefCount(pick.type, pick.name)) << pick.name;

        for (size_t p = 0; p < c.loads.size(); ++p)
        {
            Journal().clear();
            EXPECT_NE(0u, m_pDatabase->LoadDynamicPackage("UI", packages[p], "Engine", 1, 0.0f));
            EXPECT_EQ(c.loads[p], Lines("load"));
            EXPECT_EQ(c.loads[p].size(), Lines("bind").size());
        }
        // Menus is in the file but was not selected, so the load returns 0 and raises an assert.
        EXPECT_EQ(0u, m_pDatabase->LoadDynamicPackage("UI", "Menus", "Engine", 1, 0.0f));
        EXPECT_EQ(1, asserts.Count("Package Menus was not found in db UI"));
        EXPECT_EQ(0, m_pDatabase->DoesPackageExist("UI", "Icons")) << "not among the ordinary databases";

        Journal().clear();
        m_pDatabase->UnloadDynamicDB("UI");
        size_t loaded = 0;
        for (const std::vector<std::string>& loads : c.loads)
            loaded += loads.size();
        // The first case loaded two assets of Icons and one of Fonts and must unload three; the
        // second must unload one. The handles have to go as well, or the next case would find
        // those it expects to be missing.
        EXPECT_EQ(loaded, Lines("unload").size());
        for (const Pick& pick : c.listed)
            EXPECT_EQ(0, RefCount(pick.type, pick.name)) << pick.name;
    }
}

TEST_F(DynamicDBTest, ADynamicPackageIsBoundAndAnnouncedLikeAnOrdinaryOne)
{
    LoadSelection({{"Icons", {{"tsta", "Spinner"}, {"tsta", "Arrow"}}}});
    typedef DatabaseDBStruct::PackageDesc Desc;

    // The 0 queues the load for the loader thread, so the status has to be polled before anything
    // else is checked.
    unsigned int id = m_pDatabase->LoadDynamicPackage("UI", "Icons", "Engine", 0, 0.0f);
    ASSERT_NE(0u, id);
    Desc* pDesc = m_pDatabase->GetPackageDesc(id);
    ASSERT_NE(nullptr, pDesc);
    while (pDesc->m_Status.load() == Desc::Status_LoadQueued || pDesc->m_Status.load() == Desc::Status_Loading)
        Thread::YieldCurrentThread();
    EXPECT_EQ("<none>", Current("Spinner")) << "loaded on the loader thread, bound only by the tick";
    // A tick that finds the loader still holding its queue leaves the binding to the next frame.
    for (int tick = 0; tick < 1000 && pDesc->m_Status.load() != Desc::Status_Loaded; ++tick)
        m_pDatabase->Tick();
    EXPECT_EQ(Desc::Status_Loaded, pDesc->m_Status.load());
    EXPECT_EQ("spin", Current("Spinner"));
    EXPECT_TRUE(Announcements().empty()) << "queued for the next flush";
    Flush();
    ASSERT_EQ(1u, Announcements().size());
    ExpectAnnouncement(0, "PackageLoaded", id, 1);

    m_pDatabase->UnloadDynamicPackage("UI", "Icons");
    EXPECT_EQ("<none>", Current("Spinner"));
    // The unloading is announced within the call, with no Flush before this check, whereas the
    // loading had to wait for one.
    ASSERT_EQ(2u, Announcements().size());
    ExpectAnnouncement(1, "PackageUnloaded", id, 0);

    // A load that finds no file ends cancelled; the tick unloads it through the dynamic table.
    std::string path = m_Disc.Root() + "/Database/UI.wii.database";
    // The database's index is still in memory, so only the package's data is now out of reach. The
    // load returns an id and leaves the package cancelled, and the tick after it brings it back to
    // unloaded.
    ASSERT_EQ(0, unlink(path.c_str()));
    streamtest::AssertCapture asserts;
    id = m_pDatabase->LoadDynamicPackage("UI", "Icons", "Engine", 1, 0.0f);
    EXPECT_EQ(1, asserts.Count("Failed to load package file"));
    EXPECT_EQ(Desc::Status_Cancelled, pDesc->m_Status.load());
    m_pDatabase->Tick();
    EXPECT_EQ(Desc::Status_Unloaded, pDesc->m_Status.load());
    ASSERT_EQ(3u, Announcements().size());
    ExpectAnnouncement(2, "PackageCancelled", id, 0);
    m_pDatabase->UnloadDynamicDB("UI");
}

TEST_F(DynamicDBTest, WhatTheFileLacksIsAssertedAndTheRestLoads)
{
    streamtest::AssertCapture asserts;
    // "Missing" is absent from a package that exists, which leaves both the handle count and the
    // asset count one short of the selection. "Nowhere" is absent as a package and gets an assert
    // of its own.
    LoadSelection({{"Icons", {{"tsta", "Spinner"}, {"tsta", "Missing"}}}, {"Nowhere", {{"tsta", "Ghost"}}}});
    EXPECT_EQ(1, asserts.Count("Dynamic handle count did not match size actually loaded."));
    EXPECT_EQ(1, asserts.Count("Dynamic asset count did not match size actually loaded."));
    EXPECT_EQ(1, asserts.Count("Dynamic package \"Nowhere\" in database \"UI\" was not found!"));
    EXPECT_EQ(1, RefCount("tsta", "Spinner"));
    EXPECT_EQ(0, RefCount("tsta", "Missing"));
    EXPECT_EQ(0, RefCount("tsta", "Ghost"));

    EXPECT_NE(0u, m_pDatabase->LoadDynamicPackage("UI", "Icons", "Engine", 1, 0.0f));
    EXPECT_EQ(std::vector<std::string>{"Spinner spin"}, Lines("load"));
    EXPECT_EQ(0u, m_pDatabase->LoadDynamicPackage("UI", "Nowhere", "Engine", 1, 0.0f));
    EXPECT_EQ(1, asserts.Count("Package Nowhere was not found in db UI"));
    // The missing package's entry stays empty and unloaded; unloading the database passes over it.
    m_pDatabase->UnloadDynamicDB("UI");
    EXPECT_EQ(1, StatusCount("Package '' was told to unload but is already unloaded\n"));
    EXPECT_EQ(std::vector<std::string>{"Spinner spin"}, Lines("unload"));
}

TEST_F(DynamicDBTest, RepeatedSelectionsAreAssertedAndTheLaterPackageCounts)
{
    streamtest::AssertCapture asserts;
    unsigned int              handle = m_pDatabase->BeginLoadDynamicDB("Database\\", "UI");
    // "icons" names the same package as "Icons", and its set replaces the earlier one instead of
    // being merged with it. Only Arrow ends up with a reference.
    AddPackages(handle, {{"Icons", {{"tsta", "Spinner"}}}, {"icons", {{"tsta", "Arrow"}}}});
    EXPECT_EQ(1, asserts.Count("Dyanmic DB UI already contains package icons!"));
    m_pDatabase->EndLoadDynamicDB(handle);
    EXPECT_EQ(0, RefCount("tsta", "Spinner"));
    EXPECT_EQ(1, RefCount("tsta", "Arrow"));

    // Begin asserts for a name already loaded but still returns a new handle that can take
    // packages. The whole selection is dropped at End, with a console line, so Sans never gets a
    // reference.
    unsigned int again = m_pDatabase->BeginLoadDynamicDB("Database\\", "ui");
    EXPECT_EQ(1, asserts.Count("DB ui is already loaded!"));
    EXPECT_NE(handle, again);
    AddPackages(again, {{"Fonts", {{"tsta", "Sans"}}}});
    m_pDatabase->EndLoadDynamicDB(again);
    EXPECT_EQ(1, StatusCount("Database \"ui\" is already loaded - skipping...\n"));
    EXPECT_EQ(0, RefCount("tsta", "Sans"));

    // The handle was used up by the End above, so a second End on it has nothing to finish and
    // asserts.
    m_pDatabase->EndLoadDynamicDB(again);
    EXPECT_EQ(1, asserts.Count("is not a dynamic DB being assembled"));
    m_pDatabase->UnloadDynamicDB("UI");
    EXPECT_EQ(0, RefCount("tsta", "Arrow"));
}

TEST_F(DynamicDBTest, TheDatabaseUnloadsADynamicDBStillLoadedWhenItGoes)
{
    LoadSelection({{"Icons", {{"tsta", "Spinner"}}}, {"Fonts", {{"tsta", "Serif"}}}});
    m_pDatabase->LoadDynamicPackage("UI", "Icons", "Engine", 1, 0.0f);
    m_pDatabase->Tick();
    // A selection begun and never ended goes too.
    m_pDatabase->BeginLoadDynamicDB("Database\\", "Other");
    Journal().clear();
    delete m_pDatabase;
    // Cleared so that TearDown does not delete the database a second time.
    m_pDatabase = nullptr;
    EXPECT_EQ(1, StatusCount("Warning Dynamic DB UI was still loaded, removing...\n"));
    // Fonts was selected but never loaded, so Spinner is the one asset there is to unload.
    EXPECT_EQ(std::vector<std::string>{"Spinner spin"}, Lines("unload"));
}

TEST_F(DynamicDBTest, TheSameFileLoadedBothWaysKeepsTwoTablesAndSharesHandles)
{
    streamtest::AssertCapture asserts;
    m_pDatabase->LoadDB("Database\\", "UI");
    LoadSelection({{"Icons", {{"tsta", "Spinner"}}}});
    EXPECT_TRUE(asserts.Get().empty());
    // Spinner is listed by both tables and has two references on one shared handle. Arrow was not
    // selected and has just the ordinary one.
    EXPECT_EQ(2, RefCount("tsta", "Spinner"));
    EXPECT_EQ(1, RefCount("tsta", "Arrow"));
    EXPECT_EQ(3u, m_pDatabase->NumPackagesInDB("UI"));

    unsigned int ordinary = m_pDatabase->LoadPackage("UI", "Icons", "Engine", 1, 0.0f);
    unsigned int dynamic = m_pDatabase->LoadDynamicPackage("UI", "Icons", "Engine", 1, 0.0f);
    EXPECT_NE(0u, ordinary);
    EXPECT_NE(0u, dynamic);
    EXPECT_NE(ordinary, dynamic);
    // The ordinary Icons package holds Spinner twice, as two types, with Hourglass and Arrow,
    // which makes four. The selection adds its own copy of Spinner.
    EXPECT_EQ(5u, Lines("load").size()) << "four of the ordinary package, one of the selection";
    m_pDatabase->Tick();
    AssetHandle* pSpinner = m_pDatabase->GetAssetHandle("Spinner", AssetA::Type.Id, 1);
    ASSERT_NE(nullptr, pSpinner->GetAssetPointer());
    EXPECT_EQ(ordinary, pSpinner->GetAssetPointer()->GetPackageID()) << "the first bound is current";
    ASSERT_NE(nullptr, pSpinner->GetAssetPointer()->GetNextAsset());
    EXPECT_EQ(dynamic, pSpinner->GetAssetPointer()->GetNextAsset()->GetPackageID());

    // Removes the second copy from the chain behind the handle and gives back one reference. The
    // ordinary copy stays current and its table still counts three packages.
    m_pDatabase->UnloadDynamicDB("UI");
    EXPECT_EQ(1, RefCount("tsta", "Spinner"));
    EXPECT_EQ("spin", Current("Spinner"));
    EXPECT_EQ(nullptr, pSpinner->GetAssetPointer()->GetNextAsset());
    EXPECT_EQ(3u, m_pDatabase->NumPackagesInDB("UI"));
    m_pDatabase->UnloadDB("UI");
    EXPECT_EQ(0, RefCount("tsta", "Spinner"));
}
