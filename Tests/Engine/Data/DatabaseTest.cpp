/*
 * Exercises the Database class from the outside: tests build index and asset data with a
 * DatabaseWriter, store it on a scratch disc, and load it back by name with LoadDB and
 * LoadPackage. The results are then read through asset handles, the journal of binds, the list of
 * announcements and the count of live assets. Control follows one order: a database must be loaded
 * before its packages, Tick turns a finished load into a queued event, and Flush delivers that
 * event. Announcements, journal and message text are reached through accessor functions rather
 * than fixture members, so the fixture empties the announcements before each test and checks after
 * it that no asset object is left.
 */
#include "Tests/Engine/Data/AssetTestSupport.h"

#include "Engine/Data/AssetHandleList.h"
#include "Engine/Core/Core.h"
#include "Engine/Data/Database.h"
#include "Engine/Data/DatabaseAsyncLoader.h"

#include <string.h>

using namespace assettest;

namespace
{
// A disc of its own, one database object, and the announcements it makes.
class DatabaseTest : public AssetTypesFixture
{
protected:
    // The announcements are emptied before the channel is listened to, so that an index such as
    // Announcements()[0] counts from this test's own first event.
    void SetUp() override
    {
        AssetTypesFixture::SetUp();
        Announcements().clear();
        m_pDatabase = new Database;
        EventSystem::Channel* pChannel = m_pDatabase->GetChannel();
        ASSERT_NE(nullptr, pChannel);
        ListenToPackages(pChannel);
    }
    // Queued events are flushed while the database still exists. The live count is taken only
    // after the delete, so packages a test leaves loaded are covered by the check as well.
    void TearDown() override
    {
        Flush();
        delete m_pDatabase;
        EXPECT_EQ(0, LiveAssets()) << "every asset object is destroyed with its package";
        AssetTypesFixture::TearDown();
    }

    // indexLevel compresses the index alone. Each asset carries its own level, given when it was
    // added to the writer, so the two can be mixed freely in one file.
    void Put(const char* pDBName, DatabaseWriter& writer,
             ICompression::CompressionLevelID indexLevel = ICompression::COMPLEVEL_NONE)
    {
        XMLTesting::Bytes bytes = WriteDatabase(writer, indexLevel);
        PutBytes(pDBName, bytes);
    }
    void PutBytes(const char* pDBName, const XMLTesting::Bytes& bytes)
    {
        // The name "Engine" becomes "Database/Engine.wii.database". Tests pass only the folder and
        // the bare name to LoadDB, so this path has to agree with the one the database builds from
        // them.
        std::string path = std::string("Database/") + pDBName + ".wii.database";
        m_Disc.Write(path.c_str(), bytes.data(), bytes.size());
    }

    std::string Current(const char* pName, long long type = AssetA::Type.Id)
    {
        AssetHandle* pHandle = m_pDatabase->GetAssetHandle(pName, type, 0);
        if (!pHandle->IsAssetLoaded())
            return "<none>";
        return static_cast<AssetA*>(pHandle->GetAssetPointer())->m_Data;
    }

    // The console sink takes a plain function pointer, which cannot carry a fixture object, so the
    // text is gathered in a static string. It keeps its content from test to test and must be
    // cleared before use.
    static std::string& Messages()
    {
        static std::string s_Messages;
        return s_Messages;
    }
    static void RecordMessage(const char* pText) { Messages() += pText; }

    // Picks the bind lines out of the journal, in the order they happened, and cuts off the five
    // characters of "bind ". The line "bind Kept kept" comes back as "Kept kept", the asset's name
    // followed by its data.
    std::vector<std::string> Binds() const
    {
        std::vector<std::string> binds;
        for (const std::string& line : Journal())
            if (line.compare(0, 5, "bind ") == 0)
                binds.push_back(line.substr(5));
        return binds;
    }

    streamtest::ScratchDisc m_Disc;
    // Owned by the fixture: made in SetUp and deleted in TearDown, before m_Disc is destroyed.
    Database*               m_pDatabase = nullptr;
};

// One package "Engine" with two assets; the handle "Shared" is also in "Other".
void EngineDatabase(DatabaseWriter& writer)
{
    // Assets go into the package added last, so the package has to be added before its texts.
    EXPECT_EQ(1, writer.AddPackage("Engine"));
    AddText(writer, "tsta", "Shared", "engine-shared");
    AddText(writer, "tstb", "Logo", "logo");
}
} // namespace

// Each loaded database that lists a handle holds one reference to it. "Shared" goes from 2 to 1
// when Engine is unloaded and disappears with Other, while "Logo", listed by Engine alone, goes at
// once.
TEST_F(DatabaseTest, AHandleListedByTwoDatabasesCountsTwoAndGoesWithTheLast)
{
    DatabaseWriter engine;
    EngineDatabase(engine);
    Put("Engine", engine);
    DatabaseWriter other;
    // AddHandle lists a handle without a package or any data. The different case shows that both
    // entries meet in one handle.
    EXPECT_EQ(1, other.AddHandle("tsta", "SHARED"));
    Put("Other", other);

    m_pDatabase->LoadDB("Database\\", "Engine");
    m_pDatabase->LoadDB("Database\\", "Other");
    AssetHandle* pShared = m_pDatabase->GetAssetHandle("shared", AssetA::Type.Id, 1);
    EXPECT_EQ(2u, pShared->GetRefCount());
    EXPECT_STREQ("Shared", pShared->GetName()) << "the first database names the handle";

    m_pDatabase->UnloadDB("Engine");
    EXPECT_EQ(1, m_pDatabase->DoesHandleExist("Shared", AssetA::Type.Id));
    EXPECT_EQ(0, m_pDatabase->DoesHandleExist("Logo", AssetB::Type.Id));
    EXPECT_EQ(1u, pShared->GetRefCount());
    m_pDatabase->UnloadDB("Other");
    EXPECT_EQ(0, m_pDatabase->DoesHandleExist("Shared", AssetA::Type.Id));
}

// The two kinds of name are compared differently: "eNGINE" finds the database, but "engine" does
// not find the package "Engine".
TEST_F(DatabaseTest, DatabaseNamesIgnoreCaseAndPackageNamesDoNot)
{
    DatabaseWriter engine;
    EngineDatabase(engine);
    Put("Engine", engine);
    m_pDatabase->LoadDB("Database\\", "Engine");
    m_pDatabase->LoadDB("Database\\", "ENGINE"); // skipped: no such file is even opened
    EXPECT_EQ(1u, m_pDatabase->NumPackagesInDB("engine"));
    EXPECT_EQ(1, m_pDatabase->DoesPackageExist("eNGINE", "Engine"));
    EXPECT_EQ(0, m_pDatabase->DoesPackageExist("Engine", "engine"));

    XMLTesting::AssertLog asserts;
    // A package that is not found gives the ID 0 and one assert, so callers can test the returned
    // ID alone.
    EXPECT_EQ(0u, m_pDatabase->LoadPackage("Engine", "engine", "Engine", 1, 0.0f));
    ASSERT_EQ(1, asserts.Count());
    EXPECT_EQ("Package engine was not found in db Engine", asserts.m_Messages[0]);
    EXPECT_NE(0u, m_pDatabase->LoadPackage("ENGINE", "Engine", "Engine", 1, 0.0f));
}

// The index says "TSTA" while the lookups use the type made from "tsta" and AssetA's own ID. All
// three have to come to the same type for the handle to be found and the asset to be made.
TEST_F(DatabaseTest, TypeNamesInTheIndexIgnoreCase)
{
    DatabaseWriter writer;
    EXPECT_EQ(1, writer.AddPackage("P"));
    AddText(writer, "TSTA", "Upper", "u");
    Put("Types", writer);
    m_pDatabase->LoadDB("Database\\", "Types");
    EXPECT_EQ(1, m_pDatabase->DoesHandleExist("Upper", AssetTypeFromName("tsta")));
    m_pDatabase->LoadPackage("Types", "P", "Engine", 1, 0.0f);
    EXPECT_EQ("u", Current("Upper"));
}

// Follows one package through its whole life. Both assets are bound when LoadPackage returns, but
// listeners hear nothing until Tick has queued PackageLoaded and Flush has delivered it. The
// unload event takes the other route and arrives during the UnloadPackage call.
TEST_F(DatabaseTest, ABlockingLoadIsBoundAtOnceAndAnnouncedByTheNextTick)
{
    DatabaseWriter engine;
    EngineDatabase(engine);
    Put("Engine", engine);
    m_pDatabase->LoadDB("Database\\", "Engine");

    unsigned int id = m_pDatabase->LoadPackage("Engine", "Engine", "Engine", 1, 0.0f);
    ASSERT_NE(0u, id);
    // RUNTIME_PACKAGE_ID marks assets added by hand at run time, so a package read from a file
    // must not be given the same ID.
    EXPECT_NE(RUNTIME_PACKAGE_ID, id);
    EXPECT_EQ(m_pDatabase->GetPackageDesc(id), m_pDatabase->GetPackageDesc(id));
    EXPECT_STREQ("Engine", m_pDatabase->GetPackageDesc(id)->m_Package.m_Name);
    EXPECT_EQ("engine-shared", Current("Shared"));
    EXPECT_EQ(2u, Binds().size());
    EXPECT_TRUE(Announcements().empty());
    // The status lags behind the binds: the assets can already be used, yet the package counts as
    // awaiting its bind until a Tick deals with it.
    EXPECT_EQ(DatabaseDBStruct::PackageDesc::Status_AwaitingBind, m_pDatabase->GetPackageDesc(id)->m_Status.load());

    m_pDatabase->Tick();
    EXPECT_TRUE(Announcements().empty()) << "queued for the next flush";
    Flush();
    ASSERT_EQ(1u, Announcements().size());
    ExpectAnnouncement(0, "PackageLoaded", id, 1);
    EXPECT_EQ(0u, m_pDatabase->LoadPackage("Engine", "Engine", "Engine", 1, 0.0f)) << "already loaded";

    m_pDatabase->UnloadPackage("Engine", "Engine");
    ASSERT_EQ(2u, Announcements().size());
    EXPECT_EQ("PackageUnloaded", Announcements()[1].event);
    // No Flush stands between the unload and this check, so the event must have been sent
    // directly. Listeners therefore hear of it before UnloadPackage returns.
    EXPECT_EQ(0, Announcements()[1].queued);
    EXPECT_EQ("<none>", Current("Shared"));

    m_pDatabase->UnloadPackage("Engine", "Engine"); // already unloaded: a log line, no event
    EXPECT_EQ(2u, Announcements().size());
}

// Until Tick runs, no PackageLoaded has been sent. The unload therefore reports PackageCancelled,
// with the ID LoadPackage returned, and listeners never get an unload for a package they were not
// told about.
TEST_F(DatabaseTest, APackageUnloadedBeforeItsTickIsCancelled)
{
    DatabaseWriter engine;
    EngineDatabase(engine);
    Put("Engine", engine);
    m_pDatabase->LoadDB("Database\\", "Engine");
    unsigned int id = m_pDatabase->LoadPackage("Engine", "Engine", "Engine", 1, 0.0f);
    m_pDatabase->UnloadPackage("Engine", "Engine");
    ASSERT_EQ(1u, Announcements().size());
    EXPECT_EQ("PackageCancelled", Announcements()[0].event);
    EXPECT_EQ(id, Announcements()[0].packageID);
    m_pDatabase->Tick();
    EXPECT_EQ(1u, Announcements().size());
}

// The first asset is bound first and the rest are taken from the back: A, B, C, D in the file are
// bound as A, D, C, B. Code that depends on the order of assets within a package has to allow for
// this.
TEST_F(DatabaseTest, PendingAssetsOfOnePackageBindLastFirstAfterTheFirst)
{
    DatabaseWriter writer;
    EXPECT_EQ(1, writer.AddPackage("P"));
    for (const char* pName : {"A", "B", "C", "D"})
        AddText(writer, "tsta", pName, pName);
    Put("Order", writer);
    m_pDatabase->LoadDB("Database\\", "Order");
    m_pDatabase->LoadPackage("Order", "P", "Engine", 1, 0.0f);
    // Each text is both the name and the data of its asset, hence the doubled letters.
    const std::vector<std::string> expected = {"A A", "D D", "C C", "B B"};
    EXPECT_EQ(expected, Binds());
}

// Versions of one asset hang on its handle in a chain, and the front one is current. A package's
// version joins behind those already there, while a run-time version goes in front. Here the front
// runs "one", "run-time", "one", "two", and P1 loaded again queues up behind "two".
TEST_F(DatabaseTest, TheFirstPackageBoundProvidesTheVersionAndARunTimeVersionGoesInFront)
{
    DatabaseWriter writer;
    EXPECT_EQ(1, writer.AddPackage("P1"));
    AddText(writer, "tsta", "Rock", "one");
    EXPECT_EQ(1, writer.AddPackage("P2"));
    AddText(writer, "tsta", "Rock", "two");
    Put("Versions", writer);
    m_pDatabase->LoadDB("Database\\", "Versions");

    m_pDatabase->LoadPackage("Versions", "P1", "Engine", 1, 0.0f);
    m_pDatabase->LoadPackage("Versions", "P2", "Engine", 1, 0.0f);
    EXPECT_EQ("one", Current("Rock"));

    // A version made by hand needs the handle's name and the run-time package ID before it is
    // queued. The queue takes it over: the test never deletes it, and it is bound by the following
    // Tick.
    AssetA* pRunTime = new AssetA;
    AssetHandle* pRock = m_pDatabase->GetAssetHandle("Rock", AssetA::Type.Id, 1);
    pRunTime->SetName(pRock->GetName());
    pRunTime->SetPackageID(RUNTIME_PACKAGE_ID);
    pRunTime->m_Data = "run-time";
    m_pDatabase->AddToPendingAssetQueue(pRunTime);
    m_pDatabase->Tick();
    EXPECT_EQ("run-time", Current("Rock"));
    // The package ID selects which version on the handle is removed. The versions from P1 and P2
    // stay attached, and "one" moves back to the front.
    m_pDatabase->UnloadAsset(pRock, RUNTIME_PACKAGE_ID);
    EXPECT_EQ("one", Current("Rock"));

    m_pDatabase->UnloadPackage("Versions", "P1");
    EXPECT_EQ("two", Current("Rock"));
    // P1 was in front before its unload, but loading it again does not restore its place, because
    // P2's version is now the earlier one.
    m_pDatabase->LoadPackage("Versions", "P1", "Engine", 1, 0.0f);
    EXPECT_EQ("two", Current("Rock"));
    m_pDatabase->UnloadPackage("Versions", "P1");
    EXPECT_EQ("two", Current("Rock")) << "unloading the later package leaves the first current";
}

// P refers to R and to a package that does not exist, and R refers back to P and to itself.
// Loading P must end, read R once and pass over the missing name.
TEST_F(DatabaseTest, ReferencesLoadUnderTheReferrerAndCyclesAreNotFollowed)
{
    DatabaseWriter writer;
    EXPECT_EQ(1, writer.AddPackage("P"));
    AddText(writer, "tsta", "Own", "own");
    // A reference is stored as a name only, so R can be named here before it is added, and
    // "Missing" can be named without ever being added.
    EXPECT_EQ(1, writer.AddReference("R"));
    EXPECT_EQ(1, writer.AddReference("Missing"));
    EXPECT_EQ(1, writer.AddPackage("R"));
    AddText(writer, "tsta", "Borrowed", "borrowed");
    EXPECT_EQ(1, writer.AddReference("P")); // back to the referrer
    EXPECT_EQ(1, writer.AddReference("R")); // to itself
    Put("Refs", writer);
    m_pDatabase->LoadDB("Database\\", "Refs");

    unsigned int id = m_pDatabase->LoadPackage("Refs", "P", "Engine", 1, 0.0f);
    EXPECT_EQ("borrowed", Current("Borrowed"));
    AssetHandle* pBorrowed = m_pDatabase->GetAssetHandle("Borrowed", AssetA::Type.Id, 1);
    // A borrowed asset carries the ID of the package that was asked for, not one of R's. This is
    // what lets the unload of P take it away again.
    EXPECT_EQ(id, pBorrowed->GetAssetPointer()->GetPackageID());
    // Reading R a second time would attach a second version behind the first, so an empty next
    // pointer shows that the cycle was cut.
    EXPECT_EQ(nullptr, pBorrowed->GetAssetPointer()->GetNextAsset()) << "R is read once";
    EXPECT_EQ(2u, Binds().size());
    // R lent its assets without being loaded itself, so its own status has not moved and it still
    // counts as unloaded.
    DatabaseDBStruct::PackageDesc* pR = m_pDatabase->GetPackageDesc(id)->pDBStruct->GetPackage("R");
    EXPECT_EQ(DatabaseDBStruct::PackageDesc::Status_Unloaded, pR->m_Status.load());

    m_pDatabase->UnloadPackage("Refs", "P");
    EXPECT_EQ("<none>", Current("Borrowed"));
    EXPECT_EQ("<none>", Current("Own"));
}

// A failed load still gives the asset: it is bound and attached like any other, and the failure is logged.
TEST_F(DatabaseTest, AnAssetThatFailsToLoadIsStillBoundAndReported)
{
    DatabaseWriter writer;
    EXPECT_EQ(1, writer.AddPackage("P"));
    AddText(writer, "tsta", "Good", "good");
    // The text starting with "FAIL:" is what makes this asset report a failed load.
    AddText(writer, "tsta", "Bad", "FAIL: truncated");
    Put("Failing", writer);
    m_pDatabase->LoadDB("Database\\", "Failing");
    // The sink is set only around the load and taken away before the checks, so text from other
    // work does not end up in Messages().
    SetConsoleMessageSink(&DatabaseTest::RecordMessage);
    Messages().clear();
    m_pDatabase->LoadPackage("Failing", "P", "Engine", 1, 0.0f);
    SetConsoleMessageSink(nullptr);
    EXPECT_EQ("good", Current("Good"));
    EXPECT_TRUE(m_pDatabase->GetAssetHandle("Bad", AssetA::Type.Id, 0)->IsAssetLoaded());
    EXPECT_EQ(2u, Binds().size());
    EXPECT_NE(std::string::npos, Messages().find("Asset 'Bad.tsta' failed to load")) << Messages();
}

// The compressed asset lies between two plain ones. If its stored size were confused with its 5000
// unpacked bytes, the asset after it would be read from the wrong place.
TEST_F(DatabaseTest, CompressedAssetsAndACompressedIndexLoad)
{
    DatabaseWriter writer;
    EXPECT_EQ(1, writer.AddPackage("P"));
    std::string big(5000, 'z');
    AddText(writer, "tsta", "Plain", "before");
    AddText(writer, "tsta", "Packed", big, ICompression::COMPLEVEL_MAX);
    AddText(writer, "tsta", "After", "after");
    Put("Packed", writer, ICompression::COMPLEVEL_NORMAL);
    m_pDatabase->LoadDB("Database\\", "Packed");
    m_pDatabase->LoadPackage("Packed", "P", "Engine", 1, 0.0f);
    EXPECT_EQ("before", Current("Plain"));
    // Compared inside EXPECT_TRUE so that a failure prints the size rather than thousands of
    // letters.
    EXPECT_TRUE(big == Current("Packed")) << Current("Packed").size() << " bytes";
    EXPECT_EQ("after", Current("After"));
}

// One binary document is stored under two asset types, once compressed by the database and once
// not. Both must give back a readable root tag.
TEST_F(DatabaseTest, XMLAssetsLoadAsReadableDocuments)
{
    XMLBuilder document;
    void* hRoot = document.AddTag(nullptr, "Settings");
    document.AddAttrib(hRoot, "mode", "demo");
    XMLTesting::ByteOutputStream bytes;
    ASSERT_EQ(1, document.WriteBinaryXML(&bytes, ICompression::COMPLEVEL_NONE));

    DatabaseWriter writer;
    EXPECT_EQ(1, writer.AddPackage("P"));
    EXPECT_EQ(1, writer.AddAsset("xml", "Settings", bytes.m_Bytes.data(), (int)bytes.m_Bytes.size(),
                                 ICompression::COMPLEVEL_FAST));
    EXPECT_EQ(1, writer.AddAsset("smachine", "Machine", bytes.m_Bytes.data(), (int)bytes.m_Bytes.size(),
                                 ICompression::COMPLEVEL_NONE));
    Put("Docs", writer);
    m_pDatabase->LoadDB("Database\\", "Docs");
    m_pDatabase->LoadPackage("Docs", "P", "Engine", 1, 0.0f);

    AssetHandle* pSettings = m_pDatabase->GetAssetHandle("settings", BXMLAsset::Type.Id, 1);
    ASSERT_EQ(1, pSettings->IsAssetLoaded());
    BXMLAsset* pDocument = static_cast<BXMLAsset*>(pSettings->GetAssetPointer());
    pDocument->Unload(); // the document stays readable until the asset is deleted
    unsigned long hMode = pDocument->FindFirstAttrib(pDocument->GetRootTag(), "mode");
    EXPECT_STREQ("demo", pDocument->GetAttribValueString(hMode));

    // The machine is held through a ProtectedAssetPtr instead of a bare pointer. The cast in the
    // next check takes the raw pointer out so that it can be compared with null.
    ProtectedAssetPtr<SMachineAsset> pMachine(
        m_pDatabase->GetAssetHandle("Machine", SMachineAsset::Type.Id, 1)->GetAsset());
    ASSERT_NE(nullptr, (SMachineAsset*)pMachine);
    EXPECT_NE(nullptr, pMachine->GetIXMLReader()->GetRootTag());
}

// "Stone" is listed by Lister only, while User has the asset but no handle entry. User must still
// hold a reference of its own, or unloading Lister would free a handle that User's package needs.
TEST_F(DatabaseTest, AHandleOnlyAnotherDatabaseListsSurvivesThatDatabase)
{
    DatabaseWriter lister;
    EXPECT_EQ(1, lister.AddHandle("tsta", "Stone"));
    Put("Lister", lister);

    DatabaseWriter user;
    EXPECT_EQ(1, user.AddPackage("P"));
    AddText(user, "tsta", "Stone", "stone");
    // Adding the asset also put its handle into the index, so that entry is removed by hand. This
    // must happen before Put, which writes the index out.
    IXMLBuilder* pIndex = user.GetIndex();
    void*        hHandles = pIndex->FindFirstChild(pIndex->GetRootTag(), "Handles");
    ASSERT_EQ(1, pIndex->RemoveTag(pIndex->FindFirstChild(hHandles, "Asset")));
    Put("User", user);

    m_pDatabase->LoadDB("Database\\", "Lister");
    m_pDatabase->LoadDB("Database\\", "User");
    AssetHandle* pStone = m_pDatabase->GetAssetHandle("Stone", AssetA::Type.Id, 1);
    // One reference comes from Lister's handle list and one from the asset in User's package.
    EXPECT_EQ(2u, pStone->GetRefCount());
    m_pDatabase->UnloadDB("Lister");
    ASSERT_EQ(1, m_pDatabase->DoesHandleExist("Stone", AssetA::Type.Id));
    m_pDatabase->LoadPackage("User", "P", "Engine", 1, 0.0f);
    EXPECT_EQ("stone", Current("Stone"));
    m_pDatabase->UnloadDB("User");
    EXPECT_EQ(0, m_pDatabase->DoesHandleExist("Stone", AssetA::Type.Id));
}

// Three packages of 40 assets give 120 handles, and two loaded packages give 80 live assets.
// Unloading the database has to give back both, including the handles of P1, which was never
// loaded.
TEST_F(DatabaseTest, UnloadingADatabaseReturnsEveryHandle)
{
    DatabaseWriter writer;
    std::vector<std::string> names;
    for (int package = 0; package < 3; ++package)
    {
        std::string packageName = "P" + std::to_string(package);
        EXPECT_EQ(1, writer.AddPackage(packageName.c_str()));
        for (int i = 0; i < 40; ++i)
        {
            names.push_back(packageName + "_" + std::to_string(i));
            AddText(writer, i % 2 ? "tsta" : "tstb", names.back().c_str(), names.back());
        }
    }
    Put("Many", writer);
    m_pDatabase->LoadDB("Database\\", "Many");
    m_pDatabase->LoadPackage("Many", "P0", "Engine", 1, 0.0f);
    m_pDatabase->LoadPackage("Many", "P2", "Engine", 1, 0.0f);
    // Tick and Flush deliver both PackageLoaded events now, so they take places 0 and 1 and the
    // unload events follow at 2 and 3.
    m_pDatabase->Tick();
    Flush();
    EXPECT_EQ(80, LiveAssets());

    m_pDatabase->UnloadDB("Many");
    EXPECT_EQ(0, LiveAssets());
    // The type is worked out from the position in the whole list. This fits because each package
    // adds an even number of names: names[41] is "P1_1", and 41 and 1 are both odd, so it is an
    // AssetA. An odd number per package would break the match.
    for (int i = 0; i < (int)names.size(); ++i)
        EXPECT_EQ(0, m_pDatabase->DoesHandleExist(names[i].c_str(), i % 2 ? AssetA::Type.Id : AssetB::Type.Id))
            << names[i];
    EXPECT_EQ(0u, m_pDatabase->NumPackagesInDB("Many"));
    // Two loaded packages said goodbye; the other went through its unload with a log line only.
    ASSERT_EQ(4u, Announcements().size());
    EXPECT_EQ("PackageUnloaded", Announcements()[2].event);
    EXPECT_EQ("PackageUnloaded", Announcements()[3].event);
}

// Covers lookups that find nothing. A null or empty name gives null, and a missing name is
// reported once and then made, so asking again in another case returns the same handle without a
// new assert.
TEST_F(DatabaseTest, LookupsMakeMissingHandlesOnceAndLogRequestsOnce)
{
    EXPECT_EQ(nullptr, m_pDatabase->GetAssetHandle(nullptr, AssetA::Type.Id, 1));
    EXPECT_EQ(nullptr, m_pDatabase->GetAssetHandle("", AssetA::Type.Id, 1));

    XMLTesting::AssertLog asserts;
    AssetHandle* pMade = m_pDatabase->GetAssetHandle("Ghost", AssetA::Type.Id, 1);
    ASSERT_NE(nullptr, pMade);
    ASSERT_EQ(1, asserts.Count());
    EXPECT_EQ("Cannot find asset handle Ghost.tsta.", asserts.m_Messages[0]);
    EXPECT_EQ(pMade, m_pDatabase->GetAssetHandle("GHOST", AssetA::Type.Id, 1));
    // A handle made by a lookup starts with no references, because no database lists it.
    EXPECT_EQ(0u, pMade->GetRefCount());
    EXPECT_EQ(1, asserts.Count());

    // GetAssetHandleQueued is static and works on the database held by Core, so this one is put
    // there for a while.
    Database* pPrevious = Core::GetDatabase();
    Core::SetDatabase(m_pDatabase);
    // With no request log open, a queued lookup of an unknown name returns null and leaves no
    // handle behind. Once a log is open, the same call makes the handle and records it.
    EXPECT_EQ(nullptr, Database::GetAssetHandleQueued("Unknown", AssetA::Type.Id, 0));
    EXPECT_EQ(0, m_pDatabase->DoesHandleExist("Unknown", AssetA::Type.Id));
    ContainerList<AssetHandle*> log(4, -1, 100);
    m_pDatabase->BeginLogAssetRequests(&log);
    AssetHandle* pQueued = Database::GetAssetHandleQueued("Unknown", AssetA::Type.Id, 0);
    EXPECT_NE(nullptr, pQueued);
    m_pDatabase->GetAssetHandle("ghost", AssetA::Type.Id, 1);
    m_pDatabase->GetAssetHandle("unknown", AssetA::Type.Id, 1);
    m_pDatabase->EndLogAssetRequests();
    // Restored ahead of the ASSERT below, which leaves the test when it fails and would otherwise
    // leave Core pointing at a database that TearDown deletes.
    Core::SetDatabase(pPrevious);
    // Three requests give two entries: "Unknown" was asked for twice and is logged once, in the
    // place of its first request.
    ASSERT_EQ(2, log.GetSize());
    EXPECT_EQ(pQueued, log[0]);
    EXPECT_EQ(pMade, log[1]);

    m_pDatabase->EndLogAssetRequests();
    EXPECT_EQ("EndLog was called with no current log", asserts.m_Messages.back());
}

TEST_F(DatabaseTest, IndexEntriesThatCannotBeUsedAreSkipped)
{
    DatabaseWriter writer;
    EXPECT_EQ(1, writer.AddPackage("P"));
    AddText(writer, "tsta", "Kept", "kept");
    AddText(writer, "zzzz", "UnknownType", "x");
    // The writer's index is edited directly to add entries its own functions would not produce.
    // "Kept" and package P remain valid and must load as if the others were not there.
    IXMLBuilder* pIndex = writer.GetIndex();
    void* hPackages = pIndex->FindFirstChild(pIndex->GetRootTag(), "Packages");
    void* hPackage = pIndex->FindFirstChild(hPackages, "Package");
    void* hHandles = pIndex->FindFirstChild(pIndex->GetRootTag(), "Handles");
    // Missing or mistyped attributes of handles, assets, packages and references.
    void* hNoName = pIndex->AddTag(hHandles, "Asset");
    pIndex->AddAttrib(hNoName, "type", "tsta");
    void* hIntName = pIndex->AddTag(hHandles, "Asset");
    int   number = 5;
    pIndex->AddAttrib(hIntName, "type", "tsta");
    pIndex->AddAttrib(hIntName, "name", &number, 1);
    void* hSignedOffset = pIndex->AddTag(hPackage, "Asset");
    pIndex->AddAttrib(hSignedOffset, "type", "tsta");
    pIndex->AddAttrib(hSignedOffset, "name", "Kept");
    // number is an int, so the offset is stored as a signed value, while the cast on the next line
    // stores the size as unsigned. The offset's type alone makes this entry unusable.
    pIndex->AddAttrib(hSignedOffset, "offset", &number, 1);
    pIndex->AddAttrib(hSignedOffset, "size", (const unsigned int*)&number, 1);
    // Far beyond the end of the file, and chosen so that sums matter: offset plus size is
    // 0xFFFFFFE0, which read as a signed 32-bit number is -32. A bounds check on a signed sum
    // would let it through.
    unsigned int far = 0x7FFFFFF0u;
    void* hFar = pIndex->AddTag(hPackage, "Asset");
    pIndex->AddAttrib(hFar, "type", "tsta");
    pIndex->AddAttrib(hFar, "name", "Kept");
    pIndex->AddAttrib(hFar, "offset", &far, 1);
    pIndex->AddAttrib(hFar, "size", &far, 1);
    void* hNoOffset = pIndex->AddTag(hPackages, "Package");
    pIndex->AddAttrib(hNoOffset, "name", "Q");
    void* hFarPackage = pIndex->AddTag(hPackages, "Package");
    pIndex->AddAttrib(hFarPackage, "name", "R");
    pIndex->AddAttrib(hFarPackage, "offset", &far, 1);
    pIndex->AddTag(hPackage, "Reference");
    Put("Odd", writer);

    XMLTesting::AssertLog asserts;
    m_pDatabase->LoadDB("Database\\", "Odd");
    EXPECT_EQ(0, asserts.Count()) << (asserts.Count() ? asserts.m_Messages[0] : "");
    // Only P counts. Q has no offset and the offset of R lies outside the file, so neither becomes
    // a package.
    EXPECT_EQ(1u, m_pDatabase->NumPackagesInDB("Odd"));
    m_pDatabase->LoadPackage("Odd", "P", "Engine", 1, 0.0f);
    // The two bad entries in P are also named "Kept". Had either been accepted, a second bind
    // would show up here.
    EXPECT_EQ(std::vector<std::string>{"Kept kept"}, Binds());
    EXPECT_EQ(0, asserts.Count());
}

// Every prefix of a valid file and a set of byte changes: the database refuses or skips, never reads
// outside the file, and gives every handle and asset back.
TEST_F(DatabaseTest, TruncatedAndAlteredFilesFailCleanly)
{
    DatabaseWriter writer;
    EXPECT_EQ(1, writer.AddPackage("P"));
    AddText(writer, "tsta", "One", "first");
    AddText(writer, "tstb", "Two", std::string(300, 'q'), ICompression::COMPLEVEL_NORMAL);
    EXPECT_EQ(1, writer.AddReference("P"));
    XMLTesting::Bytes good = WriteDatabase(writer);

    XMLTesting::AssertLog asserts;
    std::vector<XMLTesting::Bytes> variants;
    // Cuts are dense near the start and sparse later: 0, 4, 8 and so on up to 40, then 63, 86 and
    // onwards in steps of 23.
    for (size_t cut = 0; cut < good.size(); cut += (cut < 40 ? 4 : 23))
        variants.emplace_back(good.begin(), good.begin() + cut);
    for (size_t at = 0; at < good.size(); at += 13)
    {
        XMLTesting::Bytes altered = good;
        // Changes one byte for each variant, with a mask that moves along with the position: 0x5A
        // at 0, 0x67 at 13.
        altered[at] ^= (unsigned char)(0x5A + at);
        variants.push_back(altered);
    }
    for (const XMLTesting::Bytes& bytes : variants)
    {
        // Every variant uses the same name, so it must be unloaded before the next one is loaded.
        // A name that is still loaded would be skipped and the new bytes never read.
        PutBytes("Hostile", bytes);
        m_pDatabase->LoadDB("Database\\", "Hostile");
        // Asked first because the damage may have removed the package, and loading one that is not
        // found raises an assert.
        if (m_pDatabase->DoesPackageExist("Hostile", "P"))
            m_pDatabase->LoadPackage("Hostile", "P", "Engine", 1, 0.0f);
        m_pDatabase->Tick();
        m_pDatabase->UnloadDB("Hostile");
        EXPECT_EQ(0, LiveAssets());
        EXPECT_EQ(0, m_pDatabase->DoesHandleExist("One", AssetA::Type.Id));
    }
}

TEST_F(DatabaseTest, AHandleFreedWithAVersionAttachedTakesTheVersionAlong)
{
    AssetHandle* pHandle = m_pDatabase->GetAssetHandle("Loose", AssetA::Type.Id, 0);
    // A looked-up handle starts at zero references. This gives it exactly one, which the
    // UnloadHandle call below takes away as the last.
    pHandle->IncrementRefCount();
    AssetA* pAsset = new AssetA;
    pAsset->SetName(pHandle->GetName());
    pAsset->SetPackageID(RUNTIME_PACKAGE_ID);
    // Attaches the version straight to the handle, without the pending queue or a Tick. From here
    // on the asset goes when the handle goes, and neither pointer may be used after UnloadHandle.
    m_pDatabase->AddAssetToDatabase(pAsset, pHandle);
    m_pDatabase->UnloadHandle(pHandle);
    EXPECT_EQ(0, LiveAssets());
    EXPECT_EQ(0, m_pDatabase->DoesHandleExist("Loose", AssetA::Type.Id));
    AssetHandle* pNew = m_pDatabase->GetAssetHandle("Loose", AssetA::Type.Id, 0);
    EXPECT_EQ(0, pNew->IsAssetLoaded());
}

TEST_F(DatabaseTest, AnAssetOfAnUnknownTypeIsNotMade)
{
    XMLTesting::AssertLog asserts;
    AssetHandle*          pHandle = m_pDatabase->GetAssetHandle("Odd", AssetTypeFromName("zzzz"), 0);
    XMLTesting::ByteInputStream bytes(XMLTesting::Bytes{1, 2, 3});
    EXPECT_EQ(nullptr, m_pDatabase->LoadAsset(pHandle, &bytes, 5));
    // The number is the type itself: 'z' is 0x7A, and four of them make 0x7A7A7A7A, which is
    // 2054847098. The handle can be made for such a type; it is the making of the asset that
    // fails.
    EXPECT_EQ(1, asserts.Has("Unknown asset type passed to asset factory (2054847098)."));
    EXPECT_EQ(0, m_pDatabase->GetNumPendingAssets());
}

// A chain longer than the depth the loader follows: the load stops at the limit, and the unload
// follows the same chain, so every asset loaded is unloaded again.
TEST_F(DatabaseTest, LongReferenceChainsStopAtTheDepthLimitBothWays)
{
    DatabaseWriter writer;
    // Eight packages more than the loader follows, so the load is ended by the limit and not by
    // the end of the chain.
    const int      chain = DatabaseAsyncLoader::MAX_REFERENCE_DEPTH + 8;
    for (int i = 0; i < chain; ++i)
    {
        std::string name = "P" + std::to_string(i);
        EXPECT_EQ(1, writer.AddPackage(name.c_str()));
        // Each package holds one asset with a name of its own, so the number of live assets equals
        // the number of packages that were read.
        AddText(writer, "tsta", ("A" + std::to_string(i)).c_str(), name);
        EXPECT_EQ(1, writer.AddReference(("P" + std::to_string(i + 1)).c_str()));
    }
    Put("Chain", writer);
    m_pDatabase->LoadDB("Database\\", "Chain");
    m_pDatabase->LoadPackage("Chain", "P0", "Engine", 1, 0.0f);
    EXPECT_EQ((int)DatabaseAsyncLoader::MAX_REFERENCE_DEPTH, LiveAssets()) << "the package and 31 below it";
    // Only P0 was loaded by name, and the assets further down came in under it. Unloading must
    // reach just as deep as loading did, or those near the limit would stay alive.
    m_pDatabase->UnloadPackage("Chain", "P0");
    EXPECT_EQ(0, LiveAssets());
}
