/*
 * Checks how assets that arrive at run time share a handle with packaged ones. The fixture writes
 * a database with one packaged asset to a scratch disc and loads it; the tests then add run-time
 * versions and read back which one the handle holds. An added asset is queued first and bound at
 * the next Tick, while unloading it takes effect at once and uncovers the packaged version, if
 * there is one.
 */
#include "AssetTestSupport.h"

#include "Engine/Database.h"
#include "Engine/MemoryInputStream.h"

#include <string.h>

using namespace assettest;

namespace
{
class BytesStream : public MemoryInputStream
{
public:
    explicit BytesStream(const std::string& bytes)
    {
        // Initialize only sets the size; the bytes go in through the pointer that Lock hands out,
        // before Unlock.
        Initialize((int)bytes.size());
        void* pData = nullptr;
        int   length = 0;
        Lock(&pData, &length);
        memcpy(pData, bytes.data(), bytes.size());
        Unlock();
    }
};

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
        m_pDatabase->LoadPackage("Dyn", "P", "Engine", 1, 0.0f);
        m_pLogo = m_pDatabase->GetAssetHandle("Logo", AssetA::Type.Id, 1);
    }
    void TearDown() override
    {
        // The database is deleted before the count is read, so assets it still holds at the end of
        // a test must be gone too.
        delete m_pDatabase;
        EXPECT_EQ(0, LiveAssets());
        AssetTypesFixture::TearDown();
    }
    std::string Current(AssetHandle* pHandle)
    {
        return pHandle->IsAssetLoaded() ? static_cast<AssetA*>(pHandle->GetAssetPointer())->m_Data : "<none>";
    }
    // Gives the index of the first matching entry, or -1 when there is none. A missing line would
    // therefore pass a "comes before" test, so callers must also check that the position is not
    // negative.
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
    // The upper-case name still reaches the handle of "Logo", as the binding after the Tick shows.
    Asset*      pFirst = m_pDatabase->PushAsset(&first, "LOGO", AssetA::Type.Id);
    ASSERT_NE(nullptr, pFirst);
    EXPECT_EQ("packaged", Current(m_pLogo)) << "not bound before it is queued and ticked";
    m_pDatabase->AddToPendingAssetQueue(pFirst);
    m_pDatabase->Tick();
    EXPECT_EQ("pushed", Current(m_pLogo));

    BytesStream second("again");
    // Pushing under the same name again unloads the bound version at once, so the handle falls
    // back to the packaged data until the new asset is queued and ticked.
    Asset*      pSecond = m_pDatabase->PushAsset(&second, "Logo", AssetA::Type.Id);
    EXPECT_LT(Position("unload Logo pushed"), Position("load Logo again"));
    EXPECT_LE(0, Position("unload Logo pushed")) << "the first run-time version is gone before the second loads";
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
    m_pDatabase->AddDynamicAsset("RenderTarget0", pTarget);
    m_pDatabase->Tick();
    // This handle was created by AddDynamicAsset and has no packaged version behind it, so
    // unloading leaves it empty.
    AssetHandle* pHandle = m_pDatabase->GetAssetHandle("RenderTarget0", AssetA::Type.Id, 1);
    EXPECT_EQ("target", Current(pHandle));
    m_pDatabase->UnloadDynamicAsset(pHandle);
    EXPECT_EQ("<none>", Current(pHandle));
    EXPECT_EQ(1u, pHandle->GetRefCount()) << "the registration's reference stays until the database goes";

    m_pDatabase->UnloadDynamicAsset(m_pLogo);
    EXPECT_EQ("packaged", Current(m_pLogo));
    m_pDatabase->UnloadDB("Dyn");
}
