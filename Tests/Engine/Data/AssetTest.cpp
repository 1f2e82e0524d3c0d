/*
 * Covers the pieces that identify, create and hold assets. A type name packs into a 64-bit id, the
 * registrar maps that id to a creator, and typed pointers check the id before they give access.
 * Handles carry a name, a type and a reference count. The fixture registers the types before a
 * test, and the assert log shows which misuse was reported.
 */
#include "Tests/Engine/Data/AssetTestSupport.h"

#include "Engine/Data/AssetHandle.h"
#include "Engine/Data/AssetTypeRegistrar.h"
#include "Engine/Data/ProtectedAssetPtr.h"

#include <string.h>

using namespace assettest;

TEST(AssetTypeTest, IdsHoldTheNameFromTheMostSignificantByte)
{
    struct IdCase
    {
        const char*        name;
        unsigned long long id;
    };
    // 'l', 'u', 'a' are 6C, 75, 61 and fill the top three bytes, with zeros below. Capitals are
    // folded first, so "WAV" and "wav" agree, and the ninth character of "texturesX" is lost.
    const IdCase cases[] = {
        {"lua", 0x6C75610000000000ull},      {"animtree", 0x616E696D74726565ull}, {"xml", 0x786D6C0000000000ull},
        {"smachine", 0x736D616368696E65ull}, {"wav", 0x7761760000000000ull},      {"WAV", 0x7761760000000000ull},
        {"Registry", 0x7265676973747279ull}, {"texturesX", 0x7465787475726573ull}, // cut to eight
    };
    for (const IdCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ((long long)c.id, AssetTypeFromName(c.name));
    }
    // This also requires the function to work in a constant expression, not only at run time.
    static_assert(AssetTypeFromName("wav") == AssetTypeFromName("WAV"), "one id for every case");
}

TEST(AssetTypeTest, TheIdTurnsBackIntoItsName)
{
    // "animtree" uses all eight bytes of its id, leaving no zero byte to end the text, so the
    // terminator has to come from the conversion.
    for (const char* pName : {"anim", "animtree", "lua", "x"})
        EXPECT_STREQ(pName, AssetTypeName(AssetTypeFromName(pName)).Get());
    EXPECT_STREQ("", AssetTypeName(0).Get());
}

TEST_F(AssetTypesFixture, TheRegistryCreatesByIdAndRefusesUnknownIds)
{
    XMLTesting::AssertLog asserts;
    // The caller owns the created object and deletes it.
    Asset* pAsset = g_AssetTypeRegistrar.CreateObject(AssetA::Type.Id);
    ASSERT_NE(nullptr, pAsset);
    EXPECT_EQ(AssetA::Type.Id, pAsset->GetType());
    EXPECT_EQ(1, pAsset->HasAllDependencies());
    EXPECT_EQ(nullptr, pAsset->GetNextAsset());
    EXPECT_EQ(0u, pAsset->GetPackageID());
    delete pAsset;

    // The number shown is the id's first four characters as one signed big-endian word.
    EXPECT_EQ(nullptr, g_AssetTypeRegistrar.CreateObject(AssetTypeFromName("nope")));
    ASSERT_EQ(1, asserts.Count());
    char expected[80];
    // The bytes 6E 6F 70 65 spell "nope"; read as one word they print as 1852797029.
    snprintf(expected, sizeof(expected), "Unknown asset type passed to asset factory (%d).", (int)0x6E6F7065);
    EXPECT_EQ(expected, asserts.m_Messages[0]);
}

namespace
{
Asset* CreateOther()
{
    return new AssetB();
}
} // namespace

TEST_F(AssetTypesFixture, ASecondRegistrationAssertsAndTheLaterCreatorWins)
{
    XMLTesting::AssertLog asserts;
    // The replaced creator lasts only for this test, since TearDown unregisters the id and the
    // next SetUp registers the proper one.
    g_AssetTypeRegistrar.Register(AssetA::Type.Id, &CreateOther);
    ASSERT_EQ(1, asserts.Count());
    EXPECT_EQ("Type already registered in factory!", asserts.m_Messages[0]);
    EXPECT_EQ("!IsRegistered(id)", asserts.m_Conditions[0]);
    Asset* pAsset = g_AssetTypeRegistrar.CreateObject(AssetA::Type.Id);
    EXPECT_EQ(AssetB::Type.Id, pAsset->GetType());
    delete pAsset;
}

TEST_F(AssetTypesFixture, DocumentAssetsComeBackAsTheirWholeObject)
{
    for (long long type : {BXMLAsset::Type.Id, SMachineAsset::Type.Id})
    {
        Asset* pAsset = g_AssetTypeRegistrar.CreateObject(type);
        ASSERT_NE(nullptr, pAsset);
        EXPECT_EQ(type, pAsset->GetType());
        // static_cast moves the pointer from the Asset part back to the start of the object. A
        // cast through void* would keep the Asset address and point into the middle.
        BXMLAsset* pDocument = static_cast<BXMLAsset*>(pAsset);
        EXPECT_NE((void*)pDocument, (void*)pAsset) << "the Asset part is the second base";
        EXPECT_EQ((void*)pDocument, (void*)static_cast<IXMLReader*>(pDocument));
        delete pAsset; // through the Asset part: the whole object goes
    }
}

TEST_F(AssetTypesFixture, TypedPointersCheckTheTypeAndKeepTheirFrame)
{
    XMLTesting::AssertLog asserts;
    SMachineAsset machine;
    AssetA        other;

    // The machine is first held as a plain Asset, so the typed pointer built from it has to check
    // the type and adjust the address.
    ProtectedAssetPtr<Asset> pMachine(static_cast<Asset*>(&machine));
    ProtectedAssetPtr<SMachineAsset> pTyped(pMachine);
    EXPECT_EQ(&machine, (SMachineAsset*)pTyped);
    EXPECT_EQ(&machine, pTyped->GetIXMLReader());
    EXPECT_EQ(0, asserts.Count());

    // The type differs, so the result is null and a report is made, not a pointer to the wrong
    // class.
    ProtectedAssetPtr<SMachineAsset> pWrong{ProtectedAssetPtr<Asset>(&other)};
    EXPECT_EQ(nullptr, (SMachineAsset*)pWrong);
    // The extra parentheses make this a variable; without them the line would declare a function.
    ProtectedAssetPtr<SMachineAsset> pFromNull((ProtectedAssetPtr<Asset>()));
    EXPECT_EQ(nullptr, (SMachineAsset*)pFromNull);
    ASSERT_EQ(2, asserts.Count());
    EXPECT_EQ("Invalid asset cast", asserts.m_Messages[0]);
    EXPECT_EQ("Invalid asset cast", asserts.m_Messages[1]);
    // A null source gives the same message as a wrong type, but the failed condition is the
    // pointer itself.
    EXPECT_EQ("m_pAsset", asserts.m_Conditions[1]);

    ProtectedAssetPtr<Asset> pEmpty;
    EXPECT_EQ(nullptr, pEmpty.operator->());
    EXPECT_EQ("Trying to use null asset pointer!", asserts.m_Messages.back());

    unsigned int frame = pEmpty.GetFrame();
    pEmpty = &other;
    // Assigning a raw pointer replaces the asset and leaves the stored frame as it was.
    EXPECT_EQ(frame, pEmpty.GetFrame());
    EXPECT_EQ(&other, (Asset*)pEmpty);
}

TEST(AssetHandleTest, NamesAreCutAtSixtyThreeCharacters)
{
    XMLTesting::AssertLog asserts;
    AssetHandle handle;
    // 63 characters and a terminator make 64, the longest name that fits; one more is cut and
    // reported, as the second half shows.
    std::string name63(63, 'n');
    handle.SetName(name63.c_str());
    EXPECT_EQ(name63, handle.GetName());
    EXPECT_EQ(0, asserts.Count());

    std::string name64(64, 'm');
    handle.SetName(name64.c_str());
    EXPECT_EQ(std::string(63, 'm'), handle.GetName());
    ASSERT_EQ(1, asserts.Count());
    EXPECT_EQ("Asset names must be less than 64 characters", asserts.m_Messages[0]);
}

TEST(AssetHandleTest, AnEmptyHandleAssertsWithItsNameAndType)
{
    XMLTesting::AssertLog asserts;
    AssetHandle handle;
    handle.SetName("Hero");
    handle.SetType(AssetTypeFromName("model"));
    EXPECT_EQ(0, handle.IsAssetLoaded());
    // Only GetAsset reports an empty handle. IsAssetLoaded answers 0 quietly, so it can be asked
    // first, and the count below is 1.
    EXPECT_EQ(nullptr, (Asset*)handle.GetAsset());
    ASSERT_EQ(1, asserts.Count());
    EXPECT_EQ("Asset is NULL for handle: Hero.model", asserts.m_Messages[0]);
    EXPECT_EQ("FALSE", asserts.m_Conditions[0]);

    // The count of this handle was never raised, so the first decrement already reports.
    handle.DecrementRefCount();
    EXPECT_EQ("Refcount is already 0.", asserts.m_Messages.back());
}
