/*
 * Builds small documents in memory, writes them as binary XML and checks what the reader gives
 * back: the tree, the searches, the value getters and loading by file name. Most tests start from
 * one string document, which is written once, encoded again for the wanted version where needed,
 * and loaded from a byte stream. Whole trees are compared as text dumps, and the builder's own
 * loader is held to the same dump. Failures that the reader reports through asserts are caught by
 * a log, which has to exist before the call that reports.
 */
#include "Engine/Data/XMLBuilder.h"
#include "Engine/Data/XMLReader.h"

#include "Tests/Engine/IO/StreamTestUtil.h"
#include "Tests/Engine/Data/XMLTestSupport.h"

#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

using namespace XMLTesting;

namespace
{
// A level-like document whose attributes are all strings, so every version can hold it.
void BuildStringDocument(XMLBuilder* pBuilder)
{
    // Other tests depend on this shape: the root has three children, two of them named _Object,
    // and Empty has neither attributes, value nor children.
    void* hRoot = pBuilder->AddTag(nullptr, "Level");
    pBuilder->AddAttrib(hRoot, "name", "Demo");
    void* hObject = pBuilder->AddTag(hRoot, "_Object");
    pBuilder->AddAttrib(hObject, "name", "Spider");
    pBuilder->AddAttrib(hObject, "type", "VX.Data.Level.CharacterEntityData");
    void* hHealth = pBuilder->AddTag(hObject, "Health");
    float health[2] = {100.0f, -2.5f};
    pBuilder->SetTagValue(hHealth, health, 2);
    void* hCount = pBuilder->AddTag(hObject, "Count");
    int count = -7;
    pBuilder->SetTagValue(hCount, &count, 1);
    void* hObject2 = pBuilder->AddTag(hRoot, "_Object");
    pBuilder->AddAttrib(hObject2, "name", "Web");
    pBuilder->AddAttrib(hObject2, "type", "VX.Data.Level.MarkerEntityData");
    void* hBlob = pBuilder->AddTag(hObject2, "Blob");
    const unsigned char blob[5] = {1, 2, 3, 0xFE, 0xFF};
    // The cast picks the form that stores raw bytes. Values such as 0xFE would come back changed
    // if they were treated as signed or as text.
    pBuilder->SetTagValue(hBlob, static_cast<const void*>(blob), 5);
    void* hText = pBuilder->AddTag(hObject2, "Text");
    pBuilder->SetTagValue(hText, "abc");
    pBuilder->AddTag(hRoot, "Empty");
}

Bytes Write(XMLBuilder* pBuilder)
{
    ByteOutputStream out;
    EXPECT_EQ(1, pBuilder->WriteBinaryXML(&out, ICompression::COMPLEVEL_NONE));
    return out.m_Bytes;
}

Bytes StringDocument()
{
    XMLBuilder builder;
    BuildStringDocument(&builder);
    return Write(&builder);
}

// The stream is gone when this returns, and the bytes are often a temporary, so the tests that go
// on using the reader rely on it holding the document itself.
int Load(XMLReader* pReader, const Bytes& bytes)
{
    ByteInputStream in(bytes);
    return pReader->LoadFromBXML(&in);
}
} // namespace

TEST(XMLReaderTest, EveryVersionLoadsTheSameTree)
{
    Bytes file = StringDocument();
    XMLBuilder source;
    // The expected tree comes straight from a builder that was never written or loaded, so a
    // mistake shared by the writer and the reader still shows.
    BuildStringDocument(&source);
    std::string expected = DumpTree(&source);
    // Guards the comparison itself: two empty dumps would be equal too.
    ASSERT_NE(std::string::npos, expected.find("<Health> float[2] 100 -2.5"));

    // The last two cases put three extension blocks of length 10 into the file, which the loaders
    // must pass over to find the same tree.
    struct VersionCase { int version; unsigned int extensionCount, extensionLength; };
    const VersionCase kCases[] = {{1000, 0, 0}, {1001, 0, 0}, {1002, 0, 0}, {1003, 0, 0}, {1004, 0, 0}, {1003, 3, 10}, {1004, 3, 10}};
    for (const VersionCase& c : kCases)
    {
        Bytes encoded = Reencode(file, c.version, 0, c.extensionCount, c.extensionLength);
        XMLReader reader;
        ASSERT_EQ(1, Load(&reader, encoded)) << c.version;
        EXPECT_EQ(expected, DumpTree(&reader)) << c.version;
        XMLBuilder builder;
        ByteInputStream in(encoded);
        ASSERT_EQ(1, builder.LoadFromBXML(&in)) << c.version;
        EXPECT_EQ(expected, DumpTree(&builder)) << c.version;
        // Nothing past the document is read.
        EXPECT_EQ(encoded.size(), in.GetPosition());
    }
}

TEST(XMLReaderTest, OldVersionsGiveStringAttributes)
{
    XMLReader reader;
    ASSERT_EQ(1, Load(&reader, Reencode(StringDocument(), 1001, 0)));
    void* hObject = reader.FindFirstChild(reader.GetRootTag(), "_Object");
    unsigned long hType = reader.FindFirstAttrib(hObject, "type");
    EXPECT_TRUE(reader.IsStringValueType(hType));
    EXPECT_STREQ("VX.Data.Level.CharacterEntityData", reader.GetAttribValueString(hType));
}

TEST(XMLReaderTest, ShortRecordsCarryUnsignedCounts)
{
    XMLBuilder builder;
    void* hRoot = builder.AddTag(nullptr, "Root");
    // 65535 is the largest unsigned 16-bit count. Read as signed it would be -1, so the size check
    // below tells the two apart.
    std::vector<unsigned char> bytes(65535, 0x5A);
    builder.AddAttrib(hRoot, "Big", static_cast<const void*>(bytes.data()), (int)bytes.size());
    XMLReader reader;
    ASSERT_EQ(1, Load(&reader, Reencode(Write(&builder), 1003, 0)));
    unsigned long hBig = reader.FindFirstAttrib(reader.GetRootTag(), "Big");
    EXPECT_EQ(65535, reader.GetAttribValueSize(hBig));
}

TEST(XMLReaderTest, SearchSlotsAndIds)
{
    XMLReader reader;
    ASSERT_EQ(1, Load(&reader, StringDocument()));
    void* hRoot = reader.GetRootTag();
    int id = -2;
    void* hFirst = reader.OpenChildSearch(hRoot, "_Object", &id);
    // There are 20 search slots, handed out from 19 downwards. A closed slot is the next to be
    // used, so the second search gets 19 again.
    EXPECT_EQ(19, id);
    EXPECT_EQ(hFirst, reader.GetCurrentTag());
    reader.CloseChildSearch(id);
    reader.OpenChildSearch(hRoot, nullptr, &id);
    EXPECT_EQ(19, id);
    reader.CloseChildSearch(id);

    int attribID = -2;
    EXPECT_NE(0u, reader.OpenAttribSearch(hRoot, "name", &attribID));
    // Attribute searches carry the top bit in their id: 0x80000013 is that bit plus slot 0x13,
    // which is 19.
    EXPECT_EQ((int)0x80000013u, attribID);
    reader.CloseAttribSearch(attribID);

    // A name the document does not hold uses no slot.
    EXPECT_EQ(nullptr, reader.OpenChildSearch(hRoot, "Nothing", &id));
    EXPECT_EQ(-1, id);
    // A search that finds nothing also clears the current tag.
    EXPECT_EQ(nullptr, reader.GetCurrentTag());
    reader.CloseChildSearch(-1);
    // A name has to match as a whole: the document holds _Object but not object.
    EXPECT_EQ(nullptr, reader.OpenChildSearch(hRoot, "object", &id));

    AssertLog log;
    int ids[20];
    for (int i = 0; i < 20; ++i)
    {
        ASSERT_NE(nullptr, reader.OpenChildSearch(hRoot, nullptr, &ids[i]));
        EXPECT_EQ(19 - i, ids[i]);
    }
    EXPECT_EQ(0, log.Count());
    // The 21st search finds no free slot: it returns null, sets the id to -1 and makes the first
    // report.
    EXPECT_EQ(nullptr, reader.OpenChildSearch(hRoot, nullptr, &id));
    EXPECT_EQ(-1, id);
    EXPECT_TRUE(log.Has("No more available child searches."));
    // Counting by name needs a search slot of its own for a moment, so it makes the second report
    // while all 20 are taken.
    reader.GetChildNum(hRoot, "_Object");
    EXPECT_EQ(2, log.Count());
    for (int i = 0; i < 20; ++i)
        reader.CloseChildSearch(ids[i]);
    // This slot was closed in the loop, so there is nothing left to give back and the call is
    // reported.
    reader.CloseChildSearch(ids[0]);
    EXPECT_TRUE(log.Has("All searches are already available."));
    reader.CloseChildSearch(25);
    EXPECT_TRUE(log.Has("Invalid searchID."));
    // The wrong closes must not have upset the slots: counting by name works again.
    EXPECT_EQ(2, reader.GetChildNum(hRoot, "_Object"));
}

TEST(XMLReaderTest, NavigationEdges)
{
    XMLReader reader;
    ASSERT_EQ(1, Load(&reader, StringDocument()));
    void* hRoot = reader.GetRootTag();
    EXPECT_EQ(3, reader.GetChildNum(hRoot));
    // Without a name argument all children are counted, but an explicit null name counts none.
    EXPECT_EQ(0, reader.GetChildNum(hRoot, nullptr));
    void* hEmpty = reader.FindFirstChild(hRoot, "Empty");
    ASSERT_NE(nullptr, hEmpty);
    EXPECT_EQ(hRoot, reader.GetParentTag(hEmpty));
    EXPECT_EQ(nullptr, reader.GetParentTag(hRoot));
    reader.SetCurrentTag(hRoot);
    // A failed tag search resets the current tag to null, while the attribute search below leaves
    // it alone.
    EXPECT_EQ(nullptr, reader.FindFirstChild(hEmpty, nullptr));
    EXPECT_EQ(nullptr, reader.GetCurrentTag());
    reader.SetCurrentTag(hRoot);
    reader.FindFirstAttrib(hRoot, "name");
    EXPECT_EQ(hRoot, reader.GetCurrentTag());

    int id;
    void* hFirst = reader.OpenChildSearch(hRoot, "_Object", &id);
    void* hSecond = reader.GetNextChild(id);
    ASSERT_NE(nullptr, hSecond);
    // The search can stand one step past either end. After the null here, going back gives the
    // second object, then the first, then null, and one step forward gives the first again.
    EXPECT_EQ(nullptr, reader.GetNextChild(id));
    EXPECT_EQ(hSecond, reader.GetPrevChild(id));
    EXPECT_EQ(hFirst, reader.GetPrevChild(id));
    EXPECT_EQ(nullptr, reader.GetPrevChild(id));
    EXPECT_EQ(hFirst, reader.GetNextChild(id));
    reader.CloseChildSearch(id);
}

TEST(XMLReaderTest, ValueGetters)
{
    XMLReader reader;
    ASSERT_EQ(1, Load(&reader, StringDocument()));
    void* hRoot = reader.GetRootTag();
    void* hWeb = nullptr;
    int id;
    reader.OpenChildSearch(hRoot, "_Object", &id);
    hWeb = reader.GetNextChild(id);
    reader.CloseChildSearch(id);
    void* hText = reader.FindFirstChild(hWeb, "Text");
    // The size of a string value includes its terminator and the length does not: 4 and 3 for abc,
    // 5 and 4 for Demo.
    EXPECT_EQ(4, reader.GetTagValueSize(hText));
    EXPECT_EQ(3, reader.GetTagValueStringLength(hText));
    unsigned long hName = reader.FindFirstAttrib(hRoot, "name");
    EXPECT_EQ(5, reader.GetAttribValueSize(hName));
    EXPECT_EQ(4, reader.GetAttribValueStringLength(hName));

    void* hBlob = reader.FindFirstChild(hWeb, "Blob");
    const void* pBytes = nullptr;
    int numBytes = 0;
    ASSERT_EQ(1, reader.GetTagValue(hBlob, &pBytes, &numBytes));
    EXPECT_EQ(5, numBytes);
    EXPECT_EQ(0xFE, static_cast<const unsigned char*>(pBytes)[3]);

    void* hSpider = reader.FindFirstChild(hRoot, "_Object");
    void* hCount = reader.FindFirstChild(hSpider, "Count");
    void* hHealth = reader.FindFirstChild(hSpider, "Health");
    AssertLog log;
    int ints[3] = {9, 9, 9};
    EXPECT_EQ(1, reader.GetTagValue(hCount, ints, 1));
    EXPECT_EQ(-7, ints[0]);
    float health[3] = {9, 9, 9};
    // Asking for three numbers where two are stored fails as a whole: nothing is copied, and the 9
    // set beforehand stays.
    EXPECT_EQ(0, reader.GetTagValue(hHealth, health, 3));
    EXPECT_TRUE(log.Has("Not enough elements."));
    EXPECT_EQ(9.0f, health[0]);
    EXPECT_EQ(1, reader.GetTagValue(hHealth, health, 2));
    EXPECT_EQ(-2.5f, health[1]);
    float f = 9.0f;
    // An integer is not converted to a float; the call fails and leaves f as it was.
    EXPECT_EQ(0, reader.GetTagValue(hCount, &f, 1));
    EXPECT_TRUE(log.Has("Type mismatch."));
    EXPECT_EQ(9.0f, f);

    char buffer[4];
    int textID = -1;
    ASSERT_TRUE(reader.GetStringID("VX.Data.Level.MarkerEntityData", &textID));
    // The text is cut to fit and still counts as success: a buffer of 4 takes three characters and
    // the terminator.
    EXPECT_EQ(1, reader.GetString(textID, buffer, sizeof(buffer)));
    EXPECT_STREQ("VX.", buffer);
    EXPECT_FALSE(reader.GetStringID("nope", &textID));
}

TEST(XMLReaderTest, DocumentsWithoutTagsOrValues)
{
    // The writer's smallest document: one tag, no values; its leaf lists its first child at the tag count.
    XMLBuilder builder;
    builder.AddTag(nullptr, "SaveGame");
    Bytes file = Write(&builder);
    XMLReader reader;
    ASSERT_EQ(1, Load(&reader, file));
    EXPECT_NE(nullptr, reader.GetRootTag());

    // Without tag records the document loads without a root.
    Bytes noTags = file;
    // The word at byte 24 is the tag count. The single 32-byte tag record ends the file, so it is
    // cut off to match the count of 0.
    BinaryXML::WriteU32(noTags.data() + 24, 0);
    noTags.resize(noTags.size() - 32);
    AssertLog log;
    // The same reader is loaded again without an unload, and the root of the first document must
    // not survive it.
    ASSERT_EQ(1, Load(&reader, noTags));
    EXPECT_EQ(nullptr, reader.GetRootTag());
    EXPECT_TRUE(log.Has("Root tag is null"));
}

TEST(XMLReaderTest, LoadByName)
{
    streamtest::ScratchDisc disc;
    AssertLog log;
    XMLReader reader;
    EXPECT_EQ(0, reader.LoadFromBXML("Missing\\File.bxml"));
    EXPECT_TRUE(log.Has("unable to open file 'Missing\\File.bxml'"));

    Bytes file = StringDocument();
    // A damaged file is a failure, not a success.
    disc.Write("Data/Damaged.bxml", file.data(), file.size() - 1);
    EXPECT_EQ(0, reader.LoadFromBXML("Data\\Damaged.bxml"));
    disc.Write("Data/Whole.bxml", file.data(), file.size());
    // The reader that has just failed must still be able to load a good file.
    EXPECT_EQ(1, reader.LoadFromBXML("Data\\Whole.bxml"));
    EXPECT_NE(nullptr, reader.FindFirstChild(reader.GetRootTag(), "Empty"));
}

TEST(XMLReaderTest, SearchesLeftOpenAcrossUnload)
{
    XMLReader reader;
    ASSERT_EQ(1, Load(&reader, StringDocument()));
    int id;
    ASSERT_NE(nullptr, reader.OpenChildSearch(reader.GetRootTag(), nullptr, &id));
    // The open search refers to tags that are now gone. It must yield null rather than step
    // through them, and its id can still be closed.
    reader.Unload();
    EXPECT_EQ(nullptr, reader.GetNextChild(id));
    reader.CloseChildSearch(id);
}

TEST(XMLReaderTest, FixturesOfEveryVersionLoadTheSameTree)
{
    const char* kFixtures[] = {"Sample.1004.bxml", "Sample.1004z.bxml", "Sample.1003.bxml",
                               "Sample.1003z.bxml", "Sample.1001.bxml", "Sample.1001z.bxml"};
    std::string first;
    for (const char* pName : kFixtures)
    {
        Bytes file = ReadFile(std::string(QM_SOURCE_DIR) + "/Tests/Fixtures/BinaryXML/" + pName);
        ASSERT_FALSE(file.empty()) << pName;
        XMLReader reader;
        ASSERT_EQ(1, Load(&reader, file)) << pName;
        std::string dump = DumpTree(&reader);
        XMLBuilder builder;
        ByteInputStream in(file);
        ASSERT_EQ(1, builder.LoadFromBXML(&in)) << pName;
        EXPECT_EQ(dump, DumpTree(&builder)) << pName;
        // The first fixture sets the dump that all the others have to match.
        if (first.empty())
            first = dump;
        EXPECT_EQ(first, dump) << pName;
    }
    // Equal dumps could all be wrong in the same way, so known contents are looked for as well.
    // The double is printed with 17 digits: 0.1 that had passed through a float would read
    // 0.10000000149011612.
    EXPECT_NE(std::string::npos, first.find("<Health> float[2] 100 -2.5"));
    EXPECT_NE(std::string::npos, first.find("<Blob> binary de ad 01"));
    EXPECT_NE(std::string::npos, first.find("<Big> double 0.10000000000000001"));
    EXPECT_NE(std::string::npos, first.find("<Text> string \"abc\""));
    EXPECT_NE(std::string::npos, first.find(".type string \"VX.Data.Level.MarkerEntityData\""));
}
