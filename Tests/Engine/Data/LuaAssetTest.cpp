/*
 * Writes Lua scripts into small databases on a scratch disc, loads them by package and checks
 * which chunks LuaVM then holds. Script builds an asset's bytes, and Put writes the file that
 * LoadDB opens by name. LoadPackage's fourth argument chooses between the loader thread (0) and a
 * blocking load (1); after the former a test must wait before it looks at the VM. A chunk is
 * counted per asset handle and shows as a global named after the asset.
 */
#include "Tests/Engine/Data/AssetTestSupport.h"

#include "Engine/Data/Database.h"
#include "Engine/Data/LuaAsset.h"
#include "Engine/Script/LuaVM.h"

using namespace assettest;

namespace
{
// A negative count means the text's true length, so 0 can be announced on purpose. "x = 1" gets 00
// 00 00 05 in front.
std::string Script(const std::string& text, int announced = -1)
{
    unsigned int n = announced < 0 ? (unsigned int)text.size() : (unsigned int)announced;
    std::string  data;
    data += (char)(n >> 24);
    data += (char)(n >> 16);
    data += (char)(n >> 8);
    data += (char)n;
    return data + text;
}

class LuaAssetTest : public AssetTypesFixture
{
protected:
    void SetUp() override
    {
        AssetTypesFixture::SetUp();
        // The registrar is a global that outlives one test, so the type is registered only when it
        // is not there yet.
        if (!g_AssetTypeRegistrar.IsRegistered(LuaAsset::Type.Id))
            LuaAsset::Type.Register();
        m_pDatabase = new Database;
    }
    void TearDown() override
    {
        delete m_pDatabase;
        AssetTypesFixture::TearDown();
    }
    void Put(const char* pDBName, DatabaseWriter& writer)
    {
        XMLTesting::Bytes bytes = WriteDatabase(writer);
        // "Scripts" becomes Database/Scripts.wii.database, the file that LoadDB("Database\\",
        // "Scripts") reads.
        m_Disc.Write((std::string("Database/") + pDBName + ".wii.database").c_str(), bytes.data(), bytes.size());
    }

    streamtest::ScratchDisc m_Disc;
    Database*               m_pDatabase = nullptr;
};
} // namespace

TEST_F(LuaAssetTest, TheChunkIsCompiledUnderTheAssetsNameAndDroppedOnUnload)
{
    DatabaseWriter writer;
    EXPECT_EQ(1, writer.AddPackage("P"));
    AddText(writer, "lua", "Intro", Script("x = 1"));
    // The spaces make a text of 3005 bytes that packs well, so this script has to be unpacked
    // before it compiles.
    AddText(writer, "lua", "Packed", Script(std::string(3000, ' ') + "y = 2"), ICompression::COMPLEVEL_MAX);
    EXPECT_EQ(1, writer.AddPackage("Q"));
    // Same name and type as in P, so both packages share one handle and one chunk.
    AddText(writer, "lua", "Intro", Script("x = 1"));
    Put("Scripts", writer);
    m_pDatabase->LoadDB("Database\\", "Scripts");

    LuaVM* pVM = LuaVM::GetInstance();
    m_pDatabase->LoadPackage("Scripts", "P", "Engine", 0, 0.0f);
    m_pDatabase->LoadPackage("Scripts", "Q", "Engine", 1, 0.0f);
    m_pDatabase->UnloadPackage("Scripts", "P"); // waits for the loader thread, then unloads
    // P's load ran on the loader thread; Q's blocking load on this one.
    AssetHandle* pIntro = m_pDatabase->GetAssetHandle("Intro", LuaAsset::Type.Id, 1);
    EXPECT_EQ(1, pVM->GetChunkRefCount(pIntro)) << "Q still holds the shared script";
    EXPECT_EQ(1, pVM->IsChunkGlobal("Intro_Chunk"));
    // Only P held this script, so its chunk went with P.
    EXPECT_EQ(0, pVM->IsChunkGlobal("Packed_Chunk"));

    m_pDatabase->LoadPackage("Scripts", "P", "Engine", 1, 0.0f);
    EXPECT_EQ(2, pVM->GetChunkRefCount(pIntro));
    EXPECT_EQ(1, pVM->IsChunkGlobal("Packed_Chunk"));
    m_pDatabase->UnloadDB("Scripts");
    EXPECT_EQ(0, pVM->IsChunkGlobal("Intro_Chunk"));
    EXPECT_EQ(0, pVM->IsChunkGlobal("Packed_Chunk"));
}

TEST_F(LuaAssetTest, ShortCountsAndScriptsThatDoNotCompileTakeNoChunk)
{
    struct Case
    {
        const char* name;
        std::string data;
    };
    // The syntax error has a correct count and fails in the compiler; the zero count is an empty
    // script, which compiles.
    const Case cases[] = {
        {"fewer bytes than announced", Script("z = 1", 1000)},
        {"a count beyond any script", Script("z = 1", 0x7FFFFFFF)},
        {"no count at all", std::string("\0\0", 2)},
        {"a syntax error", Script("z = = 1")},
        {"a zero count", Script("", 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        streamtest::AssertCapture asserts;
        DatabaseWriter            writer;
        EXPECT_EQ(1, writer.AddPackage("P"));
        AddText(writer, "lua", "Broken", c.data);
        Put("Bad", writer);
        m_pDatabase->LoadDB("Database\\", "Bad");
        m_pDatabase->LoadPackage("Bad", "P", "Engine", 1, 0.0f);
        AssetHandle* pHandle = m_pDatabase->GetAssetHandle("Broken", LuaAsset::Type.Id, 1);
        // A failed load is still bound as the handle's version; it only holds no chunk.
        EXPECT_EQ(1, pHandle->IsAssetLoaded());
        bool compiles = std::string(c.name) == "a zero count";
        EXPECT_EQ(compiles ? 1 : 0, LuaVM::GetInstance()->GetChunkRefCount(pHandle));
        // Unloaded before the next pass writes another database under the same name.
        m_pDatabase->UnloadDB("Bad");
    }
}

TEST_F(LuaAssetTest, TheLoaderThreadReachesTheHandleWithoutTheDatabasesLookups)
{
    DatabaseWriter writer;
    EXPECT_EQ(1, writer.AddPackage("P"));
    AddText(writer, "lua", "Queued", Script("q = 1"));
    Put("Scripts", writer);
    m_pDatabase->LoadDB("Database\\", "Scripts");

    // A lookup from the loader thread would show in the request log, which only the main thread may use.
    ContainerList<AssetHandle*> requests(4, -1, 100);
    // The database is given a pointer to the local list, so logging must end before the list goes
    // out of scope.
    m_pDatabase->BeginLogAssetRequests(&requests);
    unsigned int id = m_pDatabase->LoadPackage("Scripts", "P", "Engine", 0, 0.0f);
    DatabaseDBStruct::PackageDesc* pDesc = m_pDatabase->GetPackageDesc(id);
    // Both states are waited out, since the load may not have started yet; yielding lets the
    // loader thread run.
    while (pDesc->m_Status.load() == DatabaseDBStruct::PackageDesc::Status_LoadQueued ||
           pDesc->m_Status.load() == DatabaseDBStruct::PackageDesc::Status_Loading)
        Thread::YieldCurrentThread();
    m_pDatabase->EndLogAssetRequests();
    EXPECT_EQ(0, requests.GetSize());
    // The chunk shows that the load did its work, so the empty log is not just the result of a
    // load that never ran.
    EXPECT_EQ(1, LuaVM::GetInstance()->IsChunkGlobal("Queued_Chunk"));
    m_pDatabase->UnloadDB("Scripts");
    EXPECT_EQ(0, LuaVM::GetInstance()->IsChunkGlobal("Queued_Chunk"));
}
