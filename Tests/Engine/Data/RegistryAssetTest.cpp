/*
 * Packs a registry document into a level database on a scratch disc, loads the package that holds
 * it, and checks which values the settings read before the load, after it and once the package is
 * gone. The fixture opens the database and each case drives the package through it. The registry
 * is shared by the whole process, so a merged value stays until something writes over it.
 */
#include "Tests/Engine/Data/AssetTestSupport.h"

#include "Engine/Data/Database.h"
#include "Engine/Data/Registry.h"
#include "Engine/Data/RegistryAsset.h"
#include "Engine/Data/RegistryFloat.h"
#include "Engine/Data/RegistryString.h"

#include <string>

using namespace assettest;

namespace
{
// Declared in code as the game declares its settings; the package's document overrides the default.
RegistryFloat s_Gravity("PackageFixture", "Gravity", -9.8f);

void WaitWhileBusy(DatabaseDBStruct::PackageDesc* pDesc)
{
    typedef DatabaseDBStruct::PackageDesc Desc;
    // Queued must be tested before loading: a package that moves from queued to loading between
    // the two reads is still seen as busy. In the reverse order it could slip past both tests. Any
    // other status ends the wait, failure included, so callers must check the result themselves.
    while (pDesc->m_Status.load() == Desc::Status_LoadQueued || pDesc->m_Status.load() == Desc::Status_Loading)
        Thread::Sleep(1);
}

// A database "Level" whose package "Settings" holds the fixture document as a registry asset.
class RegistryAssetTest : public AssetTypesFixture
{
protected:
    void SetUp() override
    {
        AssetTypesFixture::SetUp();
        if (!g_AssetTypeRegistrar.IsRegistered(RegistryAsset::Type.Id))
            RegistryAsset::Type.Register();
        // Unloading a package leaves its -4.5 in this static setting, so without the reset a case
        // would start from the previous one's value.
        s_Gravity = -9.8f;
    }
    void TearDown() override
    {
        m_Database.UnloadDB("Level");
        AssetTypesFixture::TearDown();
    }

    // A failed ASSERT here returns from this helper only; the calling test carries on.
    void PutLevel(ICompression::CompressionLevelID level)
    {
        XMLTesting::Bytes document =
            XMLTesting::ReadFile(std::string(QM_SOURCE_DIR) + "/Tests/Fixtures/Registry/Package.registry");
        ASSERT_FALSE(document.empty());
        DatabaseWriter writer;
        EXPECT_EQ(1, writer.AddPackage("Settings"));
        EXPECT_EQ(1, writer.AddAsset("registry", "LevelSettings", document.data(), (int)document.size(), level))
            << writer.GetError();
        XMLTesting::Bytes bytes = WriteDatabase(writer);
        m_Disc.Write("Database/Level.wii.database", bytes.data(), bytes.size());
        m_Database.LoadDB("Database\\", "Level");
    }

    streamtest::ScratchDisc m_Disc;
    Database                m_Database;
};
} // namespace

TEST_F(RegistryAssetTest, TheTypeIsRegistry)
{
    EXPECT_EQ(AssetTypeFromName("registry"), RegistryAsset::Type.Id);
    RegistryAsset asset;
    EXPECT_EQ(RegistryAsset::Type.Id, asset.GetType());
}

TEST_F(RegistryAssetTest, APackagesValuesOverrideDefaultsAndOutliveThePackage)
{
    PutLevel(ICompression::COMPLEVEL_NONE);
    // Opening the database merges nothing; the default holds until the package is loaded.
    EXPECT_EQ(-9.8f, (float)s_Gravity);

    ASSERT_NE(0u, m_Database.LoadPackage("Level", "Settings", "Engine", 1, 0.0f));
    EXPECT_EQ(-4.5f, (float)s_Gravity);
    RegistryHandle* pName = Registry::Instance()->GetHandle("PackageFixture", "LevelName", 0);
    ASSERT_NE(nullptr, pName);
    EXPECT_STREQ("Marsh", RegistryString(pName).GetValue());

    m_Database.UnloadPackage("Level", "Settings");
    EXPECT_EQ(-4.5f, (float)s_Gravity);
    // The same handle and readable text after the unload show that neither lives in the package's
    // memory.
    EXPECT_EQ(pName, Registry::Instance()->GetHandle("PackageFixture", "LevelName", 0));
    EXPECT_STREQ("Marsh", RegistryString(pName).GetValue());

    // Loading it again merges again.
    s_Gravity = 1.0f;
    // Gravity was just set to 1, so reading -4.5 again can only come from a second merge.
    ASSERT_NE(0u, m_Database.LoadPackage("Level", "Settings", "Engine", 1, 0.0f));
    EXPECT_EQ(-4.5f, (float)s_Gravity);
    m_Database.UnloadPackage("Level", "Settings");
}

TEST_F(RegistryAssetTest, TheLoaderThreadMergesACompressedDocument)
{
    PutLevel(ICompression::COMPLEVEL_MAX);
    unsigned int id = m_Database.LoadPackage("Level", "Settings", "Engine", 0, 0.0f);
    ASSERT_NE(0u, id);
    WaitWhileBusy(m_Database.GetPackageDesc(id));
    // Merged when the loader read the asset, before the main thread binds it.
    EXPECT_EQ(-4.5f, (float)s_Gravity);
    m_Database.Tick();
    m_Database.UnloadPackage("Level", "Settings");
    EXPECT_EQ(-4.5f, (float)s_Gravity);
}

TEST_F(RegistryAssetTest, AnUnreadableDocumentChangesNothing)
{
    DatabaseWriter writer;
    EXPECT_EQ(1, writer.AddPackage("Settings"));
    AddText(writer, "registry", "Broken", "LMXB but nothing after it");
    XMLTesting::Bytes bytes = WriteDatabase(writer);
    m_Disc.Write("Database/Level.wii.database", bytes.data(), bytes.size());
    m_Database.LoadDB("Database\\", "Level");

    XMLTesting::AssertLog asserts;
    // The load still returns an id: an unreadable document is reported but does not refuse the
    // package.
    ASSERT_NE(0u, m_Database.LoadPackage("Level", "Settings", "Engine", 1, 0.0f));
    EXPECT_GE(asserts.Count(), 1) << "the reader reports the document";
    EXPECT_EQ(-9.8f, (float)s_Gravity);
    m_Database.UnloadPackage("Level", "Settings");
}
