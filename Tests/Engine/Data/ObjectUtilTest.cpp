/*
 * Checks how ObjectUtil reads typed members by name from a level's XML objects, and how the action
 * factory makes actions from type names. The reader has one current tag and the getters search the
 * members of that tag, so the fixtures load the level, find an entity and make it current before
 * each test. Many tests end by comparing the current tag with that entity, because a reader that
 * moved it would misdirect the next lookup. The second fixture adds a database, made the engine's
 * own, in which asset references are looked up. Captured asserts tell a silent default from a
 * reported one.
 */
#include "Tests/Engine/Data/AssetTestSupport.h"

#include "Engine/Script/ActionTypeDefinition.h"
#include "Engine/Data/AssetHandleList.h"
#include "Engine/Core/Core.h"
#include "Engine/Data/Database.h"
#include "Engine/Entities/EntityID.h"
#include "Engine/Entities/EntityIDList.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Math/Spline.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Math/Volume.h"
#include "Engine/Data/XMLReader.h"
#include "Host/WiiSDK/DVDHost.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

namespace
{
// The level fixture loaded once per test, with the first entity's object current.
class ObjectUtilTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The file name below is resolved against this root, so it has to be set first.
        DVDHostSetRoot((std::string(QM_SOURCE_DIR) + "/Tests/Fixtures/Registry").c_str());
        ASSERT_TRUE(m_Reader.LoadFromBXML("LevelData.bxml"));
        // GetElementTag looks for "Entities" among the current tag's members, so the root must be
        // current before the entities can be found.
        m_Reader.SetCurrentTag(m_Reader.GetRootTag());
        m_hSpider = ObjectUtil::GetElementTag(&m_Reader, 0, "Entities");
        // The second entity holds objects that lack a name or a type.
        m_hBroken = ObjectUtil::GetElementTag(&m_Reader, 1, "Entities");
        ASSERT_NE(nullptr, m_hSpider);
        m_Reader.SetCurrentTag(m_hSpider);
    }

    // Takes back the root from SetUp, which would otherwise still be set for later tests.
    void TearDown() override { DVDHostSetRoot(nullptr); }

    XMLReader m_Reader;
    void*     m_hSpider = nullptr;
    void*     m_hBroken = nullptr;
};

// One step of an 8-bit colour channel. Expected values are multiplied by it, since the comparison
// is exact and 128.0f / 255.0f may round differently from 128.0f * kByte.
const float kByte = 1.0f / 255.0f;
} // namespace

TEST_F(ObjectUtilTest, NamedGettersReadMembersAndDefaultTheMissingOnes)
{
    AssertCapture capture;
    // The defaults in this group differ from the stored values, so a default cannot pass for a
    // value that was read.
    EXPECT_EQ(3.5f, ObjectUtil::GetFloat(&m_Reader, "Speed", -1.0f));
    EXPECT_EQ(4, ObjectUtil::GetInt(&m_Reader, "Count", -1));   // the first of two
    // The top bit is set, so the value does not fit a signed int.
    EXPECT_EQ(0x80000001u, ObjectUtil::GetUInt(&m_Reader, "Flags", 0u));
    EXPECT_EQ(1, ObjectUtil::GetBOOL(&m_Reader, "Active", 0));
    EXPECT_STREQ("twenty characters!!!", ObjectUtil::GetString(&m_Reader, "Title", nullptr));

    EXPECT_EQ(-1.0f, ObjectUtil::GetFloat(&m_Reader, "Missing", -1.0f));
    EXPECT_EQ(-2, ObjectUtil::GetInt(&m_Reader, "Missing", -2));
    EXPECT_EQ(7u, ObjectUtil::GetUInt(&m_Reader, "Missing", 7u));
    EXPECT_EQ(1, ObjectUtil::GetBOOL(&m_Reader, "Missing", 1));
    const char* pDefault = "default";
    // On two char pointers EXPECT_EQ compares addresses, so this proves that the caller's own
    // default comes back; it must live as long as the result is used.
    EXPECT_EQ(pDefault, ObjectUtil::GetString(&m_Reader, "Missing", pDefault));   // no copy
    Vector v = ObjectUtil::GetVector(&m_Reader, "Missing", Vector(1.0f, 2.0f, 3.0f, 4.0f));
    EXPECT_EQ(4.0f, v.GetW());
    Matrix m;
    ObjectUtil::GetMatrix(&m_Reader, "Missing", &m, Math::IdentityMatrix);
    EXPECT_TRUE(m == Math::IdentityMatrix);
    // A missing member is an ordinary case for these getters and raises no report.
    EXPECT_EQ(0u, capture.GetCount());
    EXPECT_EQ(m_hSpider, m_Reader.GetCurrentTag());
}

TEST_F(ObjectUtilTest, MembersAreFoundByNameAndType)
{
    AssertCapture capture;
    // A second member of the same name and type is reachable by index only.
    void* hSecond = ObjectUtil::GetObjectTag(&m_Reader, "Count", "System.Int32", 1);
    ASSERT_NE(nullptr, hSecond);
    int value = 0;
    m_Reader.GetTagValue(hSecond, &value, 1);
    EXPECT_EQ(5, value);
    // An index past the last match gives null, again without a report.
    EXPECT_EQ(nullptr, ObjectUtil::GetObjectTag(&m_Reader, "Count", "System.Int32", 2));
    // Counts by name alone, without a type.
    EXPECT_EQ(2u, ObjectUtil::GetNumObjectTags(&m_Reader, "Count"));

    // Another type string hides a member from the named getters, not from the untyped lookup.
    EXPECT_EQ(-1.0f, ObjectUtil::GetFloat(&m_Reader, "Weight", -1.0f));
    EXPECT_NE(nullptr, ObjectUtil::GetObjectTag(&m_Reader, "Weight", 0));
    EXPECT_EQ(0u, capture.GetCount());
    EXPECT_EQ(m_hSpider, m_Reader.GetCurrentTag());
}

TEST_F(ObjectUtilTest, AStoredValueOfAnotherTypeIsReportedAndGivesTheDefault)
{
    AssertCapture capture;
    // A value that is neither the stored one nor the default, so any write would show.
    int           value = 99;
    ObjectUtil::GetInt(&m_Reader, "Misfiled", &value, -1);
    EXPECT_EQ(99, value);   // the destination is left alone
    EXPECT_EQ(-1, ObjectUtil::GetInt(&m_Reader, "Misfiled", -1));
    // One report from each of the two calls. The form with a destination writes nothing on a
    // mismatch, while the returning form gives the default.
    ASSERT_EQ(2u, capture.GetCount());
    EXPECT_EQ("Type mismatch.", capture.GetReports()[0].message);
}

TEST_F(ObjectUtilTest, ColoursComeFromARGBWords)
{
    // The nines show that all four components are written.
    Vector color(9.0f, 9.0f, 9.0f, 9.0f);
    ObjectUtil::GetColor(&m_Reader, "Tint", &color, Math::ZeroVector);
    EXPECT_EQ(1.0f, color.GetX());
    EXPECT_EQ(0.0f, color.GetY());
    EXPECT_EQ(0.0f, color.GetZ());
    // Tint is 0x80FF0000: alpha 0x80 is 128 and goes to W, red 0xFF becomes 1 in X, and green and
    // blue are 0.
    EXPECT_EQ(128.0f * kByte, color.GetW());
    ObjectUtil::GetColor(&m_Reader, "Black", &color, Math::ZeroVector);
    EXPECT_TRUE(color == Vector(0.0f, 0.0f, 0.0f, 1.0f));

    struct Case { const char* pName; unsigned int word; };
    // GetColorInt hands over the word as stored, with no change of channel order; the default is
    // passed through the same way.
    const Case cases[] = {{"Tint", 0x80FF0000u}, {"Black", 0xFF000000u}, {"Missing", 0x12345678u}};
    for (const Case& c : cases)
    {
        // Cleared on each pass, so a word left from the previous case cannot satisfy the check.
        unsigned int word = 0;
        ObjectUtil::GetColorInt(&m_Reader, c.pName, &word, 0x12345678u);
        EXPECT_EQ(c.word, word) << c.pName;
    }
}

TEST_F(ObjectUtilTest, ArraysAndCounts)
{
    EXPECT_EQ(3u, ObjectUtil::GetNumInts(&m_Reader, "Ids"));
    EXPECT_EQ(4u, ObjectUtil::GetNumVectors(&m_Reader, "Points"));   // 48 bytes of three-float vectors
    EXPECT_EQ(0u, ObjectUtil::GetNumInts(&m_Reader, "Missing"));
    EXPECT_EQ(0u, ObjectUtil::GetNumVectors(&m_Reader, "Missing"));

    int ids[3] = {0, 0, 0};
    ObjectUtil::GetIntArray(&m_Reader, "Ids", ids, 3, -1);
    EXPECT_EQ(3, ids[2]);
    float weights[2] = {0.0f, 0.0f};
    ObjectUtil::GetFloatArray(&m_Reader, "Weights", weights, 2, -1.0f);
    EXPECT_EQ(0.25f, weights[1]);
    Vector points[4];
    ObjectUtil::GetVectorArray(&m_Reader, "Points", points, 4, &Math::ZeroVector);
    // The data is packed at 12 bytes a vector, 48 / 12 = 4, so the last Z is right only if the
    // reader steps by three floats and not by the size of a Vector.
    EXPECT_EQ(3.0f, points[3].GetZ());

    // One element more than the count passed below; the 5 stands guard behind the three that may
    // be written.
    int defaults[4] = {0, 0, 0, 5};
    ObjectUtil::GetIntArray(&m_Reader, "Missing", defaults, 3, -1);
    EXPECT_EQ(-1, defaults[0]);
    EXPECT_EQ(-1, defaults[2]);
    EXPECT_EQ(5, defaults[3]);
    // A count of 0 must not write even the first element, which here is the guard.
    ObjectUtil::GetIntArray(&m_Reader, "Missing", defaults + 3, 0, -1);   // nothing to write
    EXPECT_EQ(5, defaults[3]);
}

TEST_F(ObjectUtilTest, TextsEnumerationsAndBytes)
{
    char buffer[8];
    ObjectUtil::GetString(&m_Reader, "Title", buffer, sizeof(buffer), nullptr);
    // Eight bytes hold seven characters and the closing zero, so the text is cut after the space.
    EXPECT_STREQ("twenty ", buffer);

    EXPECT_STREQ("Layer_Enemy", ObjectUtil::GetEnum(&m_Reader, "Layer", nullptr));
    // No value can be read for this member, so the default is returned.
    EXPECT_STREQ("fallback", ObjectUtil::GetEnum(&m_Reader, "NoValue", "fallback"));
    EXPECT_EQ(m_hSpider, m_Reader.GetCurrentTag());
    {
        AssertCapture capture;
        // Filled beforehand to show that the buffer is overwritten: with a null default it ends up
        // as an empty text.
        char          name[16] = "unchanged";
        ObjectUtil::GetEnum(&m_Reader, "Missing", name, sizeof(name), nullptr);
        ASSERT_EQ(1u, capture.GetCount());
        EXPECT_EQ("ObjectUtil::GetEnum() - couldn't find an object named 'Missing' in the xml data.",
                  capture.GetReports()[0].message);
        EXPECT_STREQ("", name);
    }

    const void*   pBytes = nullptr;
    unsigned long size = 0;
    ObjectUtil::GetBytes(&m_Reader, "Blob", &pBytes, &size);
    ASSERT_EQ(4u, size);
    // Compared as unsigned char; where char is signed, 0xEF would read as a negative number.
    EXPECT_EQ(0xEF, static_cast<const unsigned char*>(pBytes)[3]);
    // Pointer and size still hold the values from "Blob", so the checks below prove that both are
    // reset.
    ObjectUtil::GetBytes(&m_Reader, "Missing", &pBytes, &size);
    EXPECT_EQ(nullptr, pBytes);
    EXPECT_EQ(0u, size);

    // The text comes back whole, type part included; only GetAssetHandle splits it.
    EXPECT_STREQ("spider.body.model", ObjectUtil::GetAssetHandleName(&m_Reader, "Model", nullptr));
    EXPECT_STREQ("none", ObjectUtil::GetAssetHandleName(&m_Reader, "Missing", "none"));
}

TEST_F(ObjectUtilTest, EntityReferences)
{
    AssertCapture capture;
    EntityID      id;
    ObjectUtil::GetEntityID(&m_Reader, "Target", &id);
    EXPECT_STREQ("0f8fad5b-d9cb-469f-a165-70867728950e", id.GetString());
    ObjectUtil::GetEntityID(&m_Reader, "LongTarget", &id);
    // The id reads the same as after "Target", so the report is what tells the two reads apart.
    EXPECT_STREQ("0f8fad5b-d9cb-469f-a165-70867728950e", id.GetString());
    ASSERT_EQ(1u, capture.GetCount());
    EXPECT_EQ("Guid string is too long", capture.GetReports()[0].message);
    ObjectUtil::GetEntityID(&m_Reader, "Missing", &id);
    // Here an absent member empties the destination, unlike GetVolume, which leaves it alone.
    EXPECT_TRUE(id.IsEmpty());
}

TEST_F(ObjectUtilTest, CompositeReaders)
{
    Volume zone;
    ObjectUtil::GetVolume(&m_Reader, "Zone", &zone);
    EXPECT_EQ(ShapeType_Sphere, zone.GetShape());
    EXPECT_EQ(6.0f, zone.GetDepth());

    BoundingVolume bounds;
    ObjectUtil::GetBoundingVolume(&m_Reader, "Bounds", &bounds);
    EXPECT_EQ(ShapeType_Capsule, bounds.GetShape());
    EXPECT_EQ(1.0f, bounds.GetWidth());
    EXPECT_EQ(7.0f, bounds.m_Center.GetZ());

    Gate door;
    ObjectUtil::GetGate(&m_Reader, "Door", &door);
    Vector t;
    door.m_Matrix.GetTranslation(&t);
    EXPECT_EQ(2.0f, t.GetY());
    // The gate has a matrix of its own and two triggers, each again with a matrix and a volume, so
    // these checks cover nested reads.
    door.m_TriggerA.m_Matrix.GetTranslation(&t);
    EXPECT_EQ(-1.0f, t.GetX());
    EXPECT_EQ(ShapeType_Box, door.m_TriggerA.m_Volume.GetShape());
    EXPECT_EQ(3.0f, door.m_TriggerA.m_Volume.GetHeight());
    EXPECT_TRUE(door.m_TriggerB.m_Matrix == Math::IdentityMatrix);   // no matrix: the default
    EXPECT_EQ(ShapeType_Cylinder, door.m_TriggerB.m_Volume.GetShape());

    // An absent member leaves the destination as it was.
    Volume untouched;
    // Shape and width are set to values of the test's own, so that a reset to defaults would show.
    untouched.SetShape(ShapeType_Capsule);
    untouched.SetWidth(8.0f);
    ObjectUtil::GetVolume(&m_Reader, "Missing", &untouched);
    EXPECT_EQ(ShapeType_Capsule, untouched.GetShape());
    EXPECT_EQ(8.0f, untouched.GetWidth());
    EXPECT_EQ(m_hSpider, m_Reader.GetCurrentTag());
}

TEST_F(ObjectUtilTest, Splines)
{
    Spline path;
    ObjectUtil::GetSpline(&m_Reader, "Path", &path);
    EXPECT_EQ(6, path.GetVertexDataSize());
    EXPECT_EQ(2, path.GetNumVertices());
    // Six vectors for two vertices make three apiece, so index 3 is the first one of the second
    // vertex.
    EXPECT_EQ(9.0f, path.GetVertexData()[3].GetX());
    EXPECT_EQ(5.0f, path.GetBoundingVolume().m_Center.GetX());
    EXPECT_EQ(ShapeType_Box, path.GetBoundingVolume().GetShape());

    AssertCapture capture;
    Spline        shortPath;
    ObjectUtil::GetSpline(&m_Reader, "ShortPath", &shortPath);
    ASSERT_EQ(1u, capture.GetCount());
    EXPECT_EQ("Trying to read in a spline with less than 2 vertices.", capture.GetReports()[0].message);
    EXPECT_EQ("size > 1", capture.GetReports()[0].condition);
    // The report does not stop the read: the single vector is still stored.
    EXPECT_EQ(1, shortPath.GetVertexDataSize());
    EXPECT_EQ(7.0f, shortPath.GetVertexData()[0].GetY());
}

TEST_F(ObjectUtilTest, BasePartsAreFoundDepthFirst)
{
    // The search starts with the current tag itself, so an object's own type returns that object.
    EXPECT_EQ(m_hSpider, ObjectUtil::GetBaseTag(&m_Reader, "VX.Data.Level.SpiderEntityData"));

    void* hCreature = ObjectUtil::GetBaseTag(&m_Reader, "VX.Data.Level.CreatureEntityData");
    ASSERT_NE(nullptr, hCreature);
    // The match lies directly under the current tag, so the tag that holds it is the one already
    // current.
    EXPECT_EQ(m_hSpider, m_Reader.GetCurrentTag());

    // Two levels deep: the current tag is left on the part that holds the match. The first match in
    // document order wins over the second part's own ActorEntityData.
    void* hActor = ObjectUtil::GetBaseTag(&m_Reader, "VX.Data.Level.ActorEntityData");
    ASSERT_NE(nullptr, hActor);
    EXPECT_EQ(hCreature, m_Reader.GetCurrentTag());
    EXPECT_EQ(hCreature, m_Reader.GetParentTag(hActor));

    // The last search moved the current tag down to the creature part. Without this the next one
    // would start from there and not from the whole entity.
    m_Reader.SetCurrentTag(m_hSpider);
    void* hEntity = ObjectUtil::GetBaseTag(&m_Reader, "VX.Data.Level.EntityData");
    ASSERT_NE(nullptr, hEntity);
    EXPECT_EQ(hActor, m_Reader.GetCurrentTag());

    m_Reader.SetCurrentTag(m_hSpider);
    EXPECT_EQ(nullptr, ObjectUtil::GetBaseTag(&m_Reader, "VX.Data.Level.NothingData"));
    // A search that finds nothing leaves the current tag where it was.
    EXPECT_EQ(m_hSpider, m_Reader.GetCurrentTag());
}

// The way a description reads its own part: remember, find the part, read, restore.
TEST_F(ObjectUtilTest, ReadingThroughABaseClassPart)
{
    // Remembered before the search, because GetBaseTag itself may move the current tag and
    // afterwards the entity could no longer be read back from the reader.
    void* hRemembered = m_Reader.GetCurrentTag();
    m_Reader.SetCurrentTag(ObjectUtil::GetBaseTag(&m_Reader, "VX.Data.Level.EntityData"));
    const void*   pBytes = nullptr;
    unsigned long size = 0;
    ObjectUtil::GetBytes(&m_Reader, "Data", &pBytes, &size);
    // The pointer into the data stays usable after the tag is put back; the checks below read
    // through it.
    m_Reader.SetCurrentTag(hRemembered);
    ASSERT_EQ(2u, size);
    EXPECT_EQ(0x02, static_cast<const unsigned char*>(pBytes)[1]);

    m_Reader.SetCurrentTag(ObjectUtil::GetBaseTag(&m_Reader, "VX.Data.Level.CreatureEntityData"));
    EXPECT_EQ(100.0f, ObjectUtil::GetFloat(&m_Reader, "Health", 0.0f));
    // Only the current tag's own members are searched. "Speed" sits on the enclosing object, where
    // it is 3.5, and is not found from inside the part.
    EXPECT_EQ(-1.0f, ObjectUtil::GetFloat(&m_Reader, "Speed", -1.0f));   // the derived class's member
    m_Reader.SetCurrentTag(hRemembered);
}

TEST_F(ObjectUtilTest, ListsCountEveryChildButYieldOnlyElements)
{
    // The count covers a child that is no element: 3 here, though only indices 0 and 1 give a tag.
    // A loop up to this count must expect null.
    EXPECT_EQ(3u, ObjectUtil::GetNumElements(&m_Reader, "Mixed"));
    void* hSecond = ObjectUtil::GetElementTag(&m_Reader, 1, "Mixed");
    ASSERT_NE(nullptr, hSecond);
    int value = 0;
    m_Reader.GetTagValue(hSecond, &value, 1);
    EXPECT_EQ(11, value);
    EXPECT_EQ(nullptr, ObjectUtil::GetElementTag(&m_Reader, 2, "Mixed"));

    AssertCapture capture;
    EXPECT_EQ(0u, ObjectUtil::GetNumElements(&m_Reader, "Missing"));
    EXPECT_EQ(0u, capture.GetCount());
    EXPECT_EQ(nullptr, ObjectUtil::GetElementTag(&m_Reader, 0, "Missing"));
    std::vector<CapturedAssert> reports = capture.GetReports();
    // Counting a missing list is silent, but asking for one of its elements gives two reports: the
    // list is not found, and then no tag is current for the search inside it.
    ASSERT_EQ(2u, reports.size());
    EXPECT_EQ("Enumerable Missing not found.", reports[0].message);
    EXPECT_EQ("The CurrentTag must be set prior to calling this function.", reports[1].message);
    EXPECT_EQ(m_hSpider, m_Reader.GetCurrentTag());
}

TEST_F(ObjectUtilTest, WithoutACurrentTagLookupsReportAndDefault)
{
    AssertCapture capture;
    m_Reader.SetCurrentTag(nullptr);
    EXPECT_EQ(nullptr, ObjectUtil::GetObjectTag(&m_Reader, "Speed", 0));
    EXPECT_EQ(-1.0f, ObjectUtil::GetFloat(&m_Reader, "Speed", -1.0f));
    std::vector<CapturedAssert> reports = capture.GetReports();
    // One report for each of the two calls; GetFloat still returns its default.
    ASSERT_EQ(2u, reports.size());
    EXPECT_EQ("hRootTag != NULL", reports[0].condition);
    EXPECT_EQ("The CurrentTag must be set prior to calling this function.", reports[1].message);
}

TEST_F(ObjectUtilTest, ObjectsWithoutNameOrTypeAreReportedAndSkipped)
{
    AssertCapture capture;
    m_Reader.SetCurrentTag(m_hBroken);
    // The value is found although defective objects are met on the way; each of them is reported
    // and the search goes on.
    EXPECT_EQ(8, ObjectUtil::GetInt(&m_Reader, "Count", -1));
    std::vector<CapturedAssert> reports = capture.GetReports();
    ASSERT_EQ(2u, reports.size());
    EXPECT_EQ("Name attrib not found.", reports[0].message);
    EXPECT_EQ("Type attrib not found.", reports[1].message);
    // The lookup without a type still finds an object that has a name but no type.
    EXPECT_NE(nullptr, ObjectUtil::GetObjectTag(&m_Reader, "Untyped", 0));
}

TEST_F(ObjectUtilTest, NestedScopesRestoreWhatTheyFound)
{
    {
        // A scope makes the named member current if it is found, and puts the earlier tag back
        // when it ends.
        ObjectScope outer(&m_Reader, "Door", "VX.Data.Common.TriggerGate");
        ASSERT_TRUE(outer.IsValid());
        void* hDoor = m_Reader.GetCurrentTag();
        {
            ObjectScope inner(&m_Reader, "Missing", "VX.Data.Common.TriggerVolume");
            EXPECT_FALSE(inner.IsValid());
            // A scope that finds nothing leaves the tag alone, so reads after an unchecked failure
            // would go to the enclosing object.
            EXPECT_EQ(hDoor, m_Reader.GetCurrentTag());
            // Destroyed before "inner", in reverse order of construction, so the door is current
            // again when the block ends.
            ObjectScope found(&m_Reader, "TriggerVolumeA", "VX.Data.Common.TriggerVolume");
            EXPECT_TRUE(found.IsValid());
            EXPECT_NE(hDoor, m_Reader.GetCurrentTag());
        }
        EXPECT_EQ(hDoor, m_Reader.GetCurrentTag());
    }
    EXPECT_EQ(m_hSpider, m_Reader.GetCurrentTag());
    {
        ObjectScope absent(&m_Reader, "Missing", "VX.Data.Common.TriggerGate");
        EXPECT_FALSE(absent.IsValid());
    }
    EXPECT_EQ(m_hSpider, m_Reader.GetCurrentTag());
}

namespace
{
// A type whose name fills all eight characters of an id.
const AssetTypeDefinition<assettest::AssetA> kLongType(AssetTypeFromName("tstlongt"));

// The level's third entity holds asset references and lists; its handles come from a loaded database
// that the test makes the engine's.
class ObjectUtilListTest : public assettest::AssetTypesFixture
{
protected:
    void SetUp() override
    {
        AssetTypesFixture::SetUp();
        // Registered before the database that lists a handle of this type is loaded.
        kLongType.Register();
        DatabaseWriter writer;
        // Two handles share the name "rock" and differ only by type, so a lookup that ignored the
        // type would be noticed.
        EXPECT_EQ(1, writer.AddHandle("tstlongt", "rock"));
        EXPECT_EQ(1, writer.AddHandle("tsta", "rock"));
        EXPECT_EQ(1, writer.AddHandle("tstb", "Team.Logo"));
        EXPECT_EQ(1, writer.AddHandle("tsta", kLongName.c_str()));
        XMLTesting::Bytes bytes = assettest::WriteDatabase(writer);
        m_Disc.Write("Database/Level.wii.database", bytes.data(), bytes.size());
        m_Database.LoadDB("Database\\", "Level");
        // Kept so that TearDown can put it back; Core holds a plain pointer to the fixture's
        // database.
        m_pPrevious = Core::GetDatabase();
        Core::SetDatabase(&m_Database);
        m_pRock = m_Database.GetAssetHandle("rock", assettest::AssetA::Type.Id, 1);
        m_pLogo = m_Database.GetAssetHandle("Team.Logo", assettest::AssetB::Type.Id, 1);

        XMLTesting::ByteInputStream level(
            XMLTesting::ReadFile(std::string(QM_SOURCE_DIR) + "/Tests/Fixtures/Registry/LevelData.bxml"));
        ASSERT_TRUE(m_Reader.LoadFromBXML(&level));
        m_Reader.SetCurrentTag(m_Reader.GetRootTag());
        m_hProp = ObjectUtil::GetElementTag(&m_Reader, 2, "Entities");
        ASSERT_NE(nullptr, m_hProp);
        m_Reader.SetCurrentTag(m_hProp);
    }
    void TearDown() override
    {
        // Core must stop pointing at this database before its contents go and the fixture is
        // destroyed.
        Core::SetDatabase(m_pPrevious);
        m_Database.UnloadDB("Level");
        // The definition is a constant that lives as long as the program, so its registration has
        // to be taken back by hand.
        g_AssetTypeRegistrar.Unregister(kLongType.Id);
        AssetTypesFixture::TearDown();
    }

    // With ".tsta" this makes 58 + 5 = 63 characters, exactly what remains of a longer reference
    // after the cut.
    const std::string       kLongName = std::string(58, 'x');
    streamtest::ScratchDisc m_Disc;
    Database                m_Database;
    Database*               m_pPrevious = nullptr;
    AssetHandle*            m_pRock = nullptr;
    AssetHandle*            m_pLogo = nullptr;
    XMLReader               m_Reader;
    void*                   m_hProp = nullptr;
};

// Reads "Amount" from its own object, notes which object that was, and wanders off with the current
// tag as an action may.
class CountingAction : public Action
{
public:
    void Initialize(IXMLReader* pIXMLReader) override
    {
        // Noted first, since the last step moves the current tag away.
        m_hObject = pIXMLReader->GetCurrentTag();
        m_Amount = ObjectUtil::GetInt(pIXMLReader, "Amount", -1);
        pIXMLReader->SetCurrentTag(pIXMLReader->GetRootTag());
    }
    unsigned int GetType() const override { return Type().Id; }
    // The caller owns the copy. Its m_hObject stays null, because only Initialize sets it.
    Action*      Copy() const override
    {
        CountingAction* pCopy = new CountingAction;
        pCopy->m_Amount = m_Amount;
        return pCopy;
    }
    void Execute() override { s_Total += m_Amount; }

    // Built on the first call and then shared, so the id stays the same for each use of this kind.
    static const ActionTypeDefinition<CountingAction>& Type()
    {
        static const ActionTypeDefinition<CountingAction> s_Type("Test.CountingActionData");
        return s_Type;
    }

    void*      m_hObject = nullptr;
    int        m_Amount = 0;
    // Shared by all instances and never cleared by the class; a test that sums must set it to 0
    // first.
    static int s_Total;
};
int CountingAction::s_Total = 0;

// The test's action kind is known to the factory for one test.
struct CountingActionRegistered
{
    CountingActionRegistered() { CountingAction::Type().Register(); }
    // Without this the name would stay known, and a later test that expects the factory to refuse
    // it would fail.
    ~CountingActionRegistered() { g_ActionTypeRegistrar.Unregister(CountingAction::Type().Name); }
};
} // namespace

TEST_F(ObjectUtilListTest, AssetReferencesSplitAtTheLastFullStop)
{
    AssertCapture capture;
    EXPECT_EQ(m_pRock, ObjectUtil::GetAssetHandle(&m_Reader, "Model", 1));
    EXPECT_EQ(m_pLogo, ObjectUtil::GetAssetHandle(&m_Reader, "Logo", 1)) << "name Team.Logo, type tstb";
    EXPECT_EQ(m_Database.GetAssetHandle(kLongName.c_str(), assettest::AssetA::Type.Id, 1),
              ObjectUtil::GetAssetHandle(&m_Reader, "Cut", 1))
        << "cut to 63 characters before the split";
    AssetHandle* pLongType = ObjectUtil::GetAssetHandle(&m_Reader, "LongType", 1);
    ASSERT_NE(nullptr, pLongType) << "a type text keeps its first eight characters";
    EXPECT_EQ(kLongType.Id, pLongType->GetType());
    EXPECT_NE(m_pRock, pLongType);
    EXPECT_EQ(0u, capture.GetCount());
    // The getter returns the database's own handle without counting it, so a caller that keeps the
    // pointer has to see to its lifetime.
    EXPECT_EQ(1u, m_pRock->GetRefCount()) << "no reference is taken";

    // No handle: a reference the database does not list, an absent member, an unset one, a member
    // of another type, and a reference without a type.
    for (const char* pName : {"Gone", "Missing", "Unset", "Wrong"})
        EXPECT_EQ(nullptr, ObjectUtil::GetAssetHandle(&m_Reader, pName, 1)) << pName;
    // A failed lookup leaves no new handle behind in the database.
    EXPECT_EQ(0, m_Database.DoesHandleExist("nothing", assettest::AssetA::Type.Id)) << "nothing is made";
    EXPECT_EQ(0u, capture.GetCount());
    EXPECT_EQ(nullptr, ObjectUtil::GetAssetHandle(&m_Reader, "NoStop", 1));
    std::vector<CapturedAssert> reports = capture.GetReports();
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ("Asset reference 'rock' has no type after a full stop.", reports[0].message);
    EXPECT_EQ(m_hProp, m_Reader.GetCurrentTag());
}

TEST_F(ObjectUtilListTest, AssetListsAppendTheHandlesTheDatabaseGives)
{
    AssertCapture capture;
    AssetHandleList list;
    list.Add("Team.Logo", assettest::AssetB::Type.Id, 1);   // kept: the readers append
    ObjectUtil::GetAssetHandleList(&m_Reader, "Props", &list, 1);
    // One handle from before and three that were read; the item without a type adds no empty slot.
    ASSERT_EQ(4, list.GetSize());
    EXPECT_EQ(m_pLogo, list.Get(0));
    EXPECT_EQ(m_pRock, list.Get(1));
    EXPECT_EQ(m_pLogo, list.Get(2));
    // "rock" appears twice: the list does not drop duplicates.
    EXPECT_EQ(m_pRock, list.Get(3));
    std::vector<CapturedAssert> reports = capture.GetReports();
    ASSERT_EQ(1u, reports.size()) << "only the item without a type is reported";
    EXPECT_EQ("Asset reference 'rock' has no type after a full stop.", reports[0].message);
    EXPECT_EQ(m_hProp, m_Reader.GetCurrentTag());

    AssetHandleList table;
    ObjectUtil::GetAssetHandleListFromObjectTable(&m_Reader, "Materials", &table);
    ASSERT_EQ(2, table.GetSize());
    EXPECT_EQ(m_pLogo, table.Get(0));
    EXPECT_EQ(m_pRock, table.Get(1));
    EXPECT_EQ(m_hProp, m_Reader.GetCurrentTag());
    // Holding the handle in both lists has not raised its count.
    EXPECT_EQ(1u, m_pRock->GetRefCount());
}

TEST_F(ObjectUtilListTest, AnAbsentTableLeavesNoTagCurrentForItsList)
{
    AssertCapture capture;
    AssetHandleList table;
    ObjectUtil::GetAssetHandleListFromObjectTable(&m_Reader, "Missing", &table);
    EXPECT_EQ(0, table.GetSize());
    std::vector<CapturedAssert> reports = capture.GetReports();
    // The number of reports is left open; there must be at least one, or the loop below would
    // check nothing.
    ASSERT_FALSE(reports.empty());
    for (const CapturedAssert& report : reports)
        EXPECT_EQ("The CurrentTag must be set prior to calling this function.", report.message);
    EXPECT_EQ(m_hProp, m_Reader.GetCurrentTag());

    // A list member that is absent adds nothing and reports nothing.
    AssertCapture quiet;
    // Uses a capture of its own, as the first one already holds the reports from above.
    ObjectUtil::GetAssetHandleList(&m_Reader, "Missing", &table, 1);
    EXPECT_EQ(0, table.GetSize());
    EXPECT_EQ(0u, quiet.GetCount());
}

TEST_F(ObjectUtilListTest, EntityListsKeepOrderAndDuplicates)
{
    EntityIDList list(2);
    // An id that was there before, so the three read from the data must come after it at indices 1
    // to 3.
    list.Add(EntityID::Create());
    ObjectUtil::GetEntityIDList(&m_Reader, "Targets", &list);
    ASSERT_EQ(4, list.GetSize());
    EXPECT_STREQ("0f8fad5b-d9cb-469f-a165-70867728950e", list.Get(1).GetString());
    EXPECT_STREQ("7c9e6679-7425-40de-944b-e07fc1f90ae7", list.Get(2).GetString());
    EXPECT_TRUE(list.Get(1) == list.Get(3));
    EXPECT_EQ(m_hProp, m_Reader.GetCurrentTag());

    EntityIDList absent(4);
    ObjectUtil::GetEntityIDList(&m_Reader, "Missing", &absent);
    EXPECT_EQ(0, absent.GetSize());
}

TEST_F(ObjectUtilListTest, ActionsAreMadeInOrderEachOnItsOwnElement)
{
    // The factory knows the test's kind only while this object lives, so it must exist before the
    // list is read.
    CountingActionRegistered registered;
    AssertCapture            capture;
    ContainerList<Action*>   actions(1, -1, 2147483647);
    Action*                  pEarlier = new CountingAction;
    actions.Add(pEarlier);
    ObjectUtil::GetActionList(&m_Reader, "Actions", &actions);

    ASSERT_EQ(3, actions.GetSize());
    EXPECT_EQ(pEarlier, actions[0]);
    CountingAction* pFirst = static_cast<CountingAction*>(actions[1]);
    CountingAction* pSecond = static_cast<CountingAction*>(actions[2]);
    EXPECT_EQ(CountingAction::Type().Id, pFirst->GetType());
    EXPECT_EQ(3, pFirst->m_Amount);
    EXPECT_EQ(7, pSecond->m_Amount);
    EXPECT_EQ(ObjectUtil::GetElementTag(&m_Reader, 0, "Actions"), pFirst->m_hObject);
    // The second action comes from element 3. Elements 1 and 2, one of unknown type and one
    // without a type, are reported and leave no gap in the list.
    EXPECT_EQ(ObjectUtil::GetElementTag(&m_Reader, 3, "Actions"), pSecond->m_hObject);
    EXPECT_EQ(m_hProp, m_Reader.GetCurrentTag()) << "restored after the actions moved it";

    std::vector<CapturedAssert> reports = capture.GetReports();
    ASSERT_EQ(2u, reports.size());
    EXPECT_EQ("Unknown object type passed to action factory (Test.UnknownActionData).", reports[0].message);
    EXPECT_EQ("0", reports[0].condition);
    EXPECT_EQ("Type attrib not found.", reports[1].message);

    CountingAction::s_Total = 0;
    // Starts at 1 to run just the actions that were read: 3 + 7 = 10.
    for (int i = 1; i < actions.GetSize(); ++i)
        actions[i]->Execute();
    EXPECT_EQ(10, CountingAction::s_Total);
    // The list holds plain pointers, so the test deletes the actions itself, the earlier one
    // included.
    for (int i = 0; i < actions.GetSize(); ++i)
        delete actions[i];
}

TEST(ActionFactoryTest, RegisteredKindsAreMadeByNameAndOthersReported)
{
    AssertCapture capture;
    // Raises the first report, which is checked at the end as index 0.
    EXPECT_EQ(nullptr, CreateAction("Test.CountingActionData"));
    {
        CountingActionRegistered registered;
        EXPECT_EQ(1, g_ActionTypeRegistrar.IsRegistered("Test.CountingActionData"));
        std::string name = "Test.CountingActionData";   // looked up by text, not by pointer
        Action*     pAction = CreateAction(name.c_str());
        ASSERT_NE(nullptr, pAction);
        EXPECT_EQ(CountingAction::Type().Id, pAction->GetType());
        // Copied through the base class, yet the copy keeps the derived kind, as the type check
        // shows.
        Action* pCopy = pAction->Copy();
        EXPECT_NE(pAction, pCopy);
        EXPECT_EQ(pAction->GetType(), pCopy->GetType());
        delete pCopy;
        delete pAction;

        // Still the single report from before registration: making and copying an action raised
        // none.
        EXPECT_EQ(1u, capture.GetCount());
        // A second registration under the same name is reported and becomes index 1.
        CountingAction::Type().Register();
        std::vector<CapturedAssert> reports = capture.GetReports();
        ASSERT_EQ(2u, reports.size());
        EXPECT_EQ("Type already registered in factory!", reports[1].message);
    }
    EXPECT_EQ(0, g_ActionTypeRegistrar.IsRegistered("Test.CountingActionData"));
    EXPECT_EQ("Unknown object type passed to action factory (Test.CountingActionData).",
              capture.GetReports()[0].message);
}

TEST(ActionFactoryTest, TypeRecordsCountFromOne)
{
    // Read at run time, because other definitions may already have taken ids. With 4 here the two
    // below get 5 and 6.
    unsigned int before = ActionTypeDefinitionBase::NextId;
    ActionTypeDefinition<CountingAction> first("Test.First");
    // Same class but another name: the id belongs to the record, not to the class.
    ActionTypeDefinition<CountingAction> second("Test.Second");
    EXPECT_EQ(before + 1, first.Id);
    EXPECT_EQ(before + 2, second.Id);
    EXPECT_STREQ("Test.Second", second.Name);
}
