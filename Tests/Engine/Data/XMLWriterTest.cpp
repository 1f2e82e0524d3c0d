/*
 * Checks the bytes that XMLBuilder writes, and that XMLReader and a second XMLBuilder load them
 * back to the same tree. The usual path is to build a document, write it to memory, and then read
 * fields at fixed offsets or compare DumpTree texts. The offsets follow one layout: 36 bytes of
 * header and extension word, strings, binary values, attribute records, tag records and, for
 * streamed values, sections behind them. Two tests keep a hash table in step with the builder,
 * because the order of the strings depends on the adds and releases before the write. Others
 * refuse writes or seeks and expect a 0.
 */
#include "Engine/Containers/ContainerHashTable.h"
#include "Engine/Containers/HashFunctions.h"
#include "Engine/Data/XMLBuilder.h"
#include "Engine/Data/XMLReader.h"

#include "Tests/Engine/Data/XMLTestSupport.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

using namespace XMLTesting;

namespace
{
Bytes WriteOf(XMLBuilder* pBuilder, ICompression::CompressionLevelID level = ICompression::COMPLEVEL_NONE)
{
    ByteOutputStream out;
    EXPECT_EQ(1, pBuilder->WriteBinaryXML(&out, level));
    // Filling in a length means seeking back, so this also checks that the writer returned to the
    // end of the file afterwards.
    EXPECT_EQ(out.m_Bytes.size(), out.Tell());
    return out.m_Bytes;
}

std::string StringBlockOf(const Bytes& bytes)
{
    BXMLFileHeader header;
    BinaryXML::ReadFileHeader(bytes.data(), &header);
    // The explicit length keeps the zeros that end each text. Only a plain body without extension
    // bytes has its strings at 36.
    return std::string(reinterpret_cast<const char*>(bytes.data()) + 36, (size_t)header.m_StringSize);
}

// Every value type the builder stores, on tags and attributes.
void BuildTypedDocument(XMLBuilder* pBuilder)
{
    void* hRoot = pBuilder->AddTag(nullptr, "Level");
    void* hObject = pBuilder->AddTag(hRoot, "_Object");
    pBuilder->AddAttrib(hObject, "name", "Spider");
    const unsigned char blob[3] = {0xDE, 0xAD, 0x01};
    // The cast picks the binary overload, where 3 counts bytes. The odd length makes the next
    // value start unaligned in the binary block.
    pBuilder->AddAttrib(hObject, "blob", static_cast<const void*>(blob), 3);
    float f = 0.125f;
    pBuilder->AddAttrib(hObject, "f", &f, 1);
    // A negative number, a zero and a value with four different bytes, so a lost sign or a wrong
    // byte order shows in the dump.
    int i[3] = {-1, 0, 0x12345678};
    pBuilder->AddAttrib(hObject, "i", i, 3);
    unsigned int u = 0xFEDCBA98u;
    pBuilder->AddAttrib(hObject, "u", &u, 1);
    int b[2] = {1, 0};
    pBuilder->AddAttribBOOL(hObject, "b", b, 2);
    double d = -1.0 / 3.0;
    pBuilder->AddAttrib(hObject, "d", &d, 1);
    void* hTags = pBuilder->AddTag(hObject, "Tags");
    pBuilder->SetTagValue(pBuilder->AddTag(hTags, "Float"), &f, 1);
    pBuilder->SetTagValue(pBuilder->AddTag(hTags, "Ints"), i, 3);
    pBuilder->SetTagValue(pBuilder->AddTag(hTags, "UInt"), &u, 1);
    pBuilder->SetTagValueBOOL(pBuilder->AddTag(hTags, "Bools"), b, 2);
    pBuilder->SetTagValue(pBuilder->AddTag(hTags, "Double"), &d, 1);
    pBuilder->SetTagValue(pBuilder->AddTag(hTags, "Blob"), static_cast<const void*>(blob), 3);
    pBuilder->SetTagValue(pBuilder->AddTag(hTags, "Text"), "Spider");
    pBuilder->SetTagValue(pBuilder->AddTag(hTags, "Empty"), i, 0);
    pBuilder->AddTag(hTags, "None");
}
} // namespace

TEST(XMLWriterTest, SmallestDocumentByteForByte)
{
    XMLBuilder builder;
    builder.AddTag(nullptr, "SaveGame");
    Bytes bytes = WriteOf(&builder);
    // 32 bytes of header, 4 of extension word, 9 for "SaveGame" and its zero, and one 32-byte tag
    // record make the 77. The bytes 03 EC are version 1004, high byte first. In the tag record
    // 0xFFFFFFFF stands for no value, and the 1 after it is the index where children would start,
    // just past the only tag.
    const unsigned char kExpected[77] = {
        0x4C, 0x4D, 0x58, 0x42, 0x03, 0xEC, 0x00, 0x00, 0, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,
        0, 0, 0, 0,
        0, 0, 0, 0,
        'S', 'a', 'v', 'e', 'G', 'a', 'm', 'e', 0,
        0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(77u, bytes.size());
    EXPECT_EQ(0, memcmp(kExpected, bytes.data(), 77));
}

TEST(XMLWriterTest, StringsAreWrittenInTheOrderOfTheStringHashTable)
{
    XMLBuilder builder;
    builder.AddTag(builder.AddTag(nullptr, "Root"), "A");
    // "A" was added last yet comes first. The length 7 is needed, as without it the expected text
    // would stop at the first zero.
    EXPECT_EQ(std::string("A\0Root\0", 7), StringBlockOf(WriteOf(&builder)));
}

// The file's string order is that of a table of 1024 buckets keyed by the string hash, growing by
// 512 buckets, newest first in each bucket: the same table, fed the same texts, is the reference.
TEST(XMLWriterTest, StringOrderFollowsTheTableThroughGrowthsAndReleases)
{
    XMLBuilder builder;
    ContainerHashTable<const char*, int, StandardHash<const char*>> table(1024, -1, 1.0f);
    std::vector<std::string> texts;
    // The table keeps pointers to these texts, and a vector that grew would move them. One root,
    // 2600 names, 867 values and 372 renames make 3840, well under the reserve.
    texts.reserve(8000);
    auto add = [&](const std::string& text) {
        texts.push_back(text);
        table.Add(texts.back().c_str(), 1);
    };
    void* hRoot = builder.AddTag(nullptr, "Root");
    add("Root");
    std::vector<void*> tags;
    char name[32];
    for (int i = 0; i < 2600; ++i)
    {
        snprintf(name, sizeof(name), "T%d", i);
        tags.push_back(builder.AddTag(hRoot, name));
        add(name);
        if (i % 3 == 0)
        {
            snprintf(name, sizeof(name), "v%d", i);
            builder.SetTagValue(tags.back(), name);
            add(name);
        }
    }
    // Renaming releases the old text (its last reference) before the new one is added; renaming
    // to the same text moves it to the front of its bucket.
    for (int i = 0; i < 2600; i += 7)
    {
        snprintf(name, sizeof(name), "T%d", i);
        // Must run while name still holds the old text. For i = 14 the tag then becomes "R14"; for
        // i = 7 it is given "T7" again, which has just been taken out and goes back in as the
        // newest.
        table.Remove(name, nullptr, nullptr);
        if (i % 2 == 0)
            snprintf(name, sizeof(name), "R%d", i);
        builder.SetTagName(tags[(size_t)i], name);
        add(name);
    }

    std::string expected;
    const char* pKey;
    table.EnumReset();
    while (table.EnumNext(&pKey, nullptr))
        expected.append(pKey, strlen(pKey) + 1);
    Bytes bytes = WriteOf(&builder);
    // Above 1536 the table has grown at least twice, so the comparison below really covers growth.
    ASSERT_GT(table.GetCapacity(), 1024 + 512);
    EXPECT_EQ(expected, StringBlockOf(bytes));

    XMLReader reader;
    ByteInputStream in(bytes);
    ASSERT_EQ(1, reader.LoadFromBXML(&in));
    EXPECT_EQ(DumpTree(&builder), DumpTree(&reader));
}

// Texts of every length up to about 90, bytes from 0x80 among them, an empty text, and builders that
// released most of the texts they took: the file's order is still the reference table's.
TEST(XMLWriterTest, StringOrderHoldsForAnyTextAndAfterMostTextsWentAway)
{
    struct OrderCase
    {
        int texts;
        int keepEvery;   // every other tag gives its texts back
        int storageBlockBytes;
    };
    // Keeping one in 1 releases nothing; one in 10 of 3000 leaves 300 tags as they are and
    // releases the texts of 2700. The cases of 7 do the same with a nearly empty table.
    const OrderCase kCases[] = {{3000, 1, 0}, {3000, 10, 0}, {3000, 10, 0x10000}, {7, 1, 0}, {7, 3, 0x10000}};
    for (const OrderCase& c : kCases)
    {
        SCOPED_TRACE(std::to_string(c.texts) + " texts, one tag in " + std::to_string(c.keepEvery) + " kept");
        XMLBuilder builder(c.storageBlockBytes);
        ContainerHashTable<const char*, int, StandardHash<const char*>> table(1024, -1, 1.0f);
        std::vector<std::string> names, values;
        names.reserve((size_t)c.texts);
        values.reserve((size_t)c.texts + 1);
        void* hRoot = builder.AddTag(nullptr, "Root");
        table.Add("Root", 1);
        builder.SetTagValue(hRoot, "");
        // The root's empty text takes index 0, so the value of tag i is at i + 1.
        values.push_back("");
        table.Add(values.back().c_str(), 1);
        std::vector<void*> tags;
        for (int i = 0; i < c.texts; ++i)
        {
            // The number right after N makes each name unique, so renaming the tag drops the only
            // reference to it. Tag 27 is "N27" followed by 27 letters b.
            std::string name = "N" + std::to_string(i) + std::string((size_t)(i % 83), (char)('a' + i % 26));
            if (i % 5 == 0)
                name += "\xC3\xA9\xFF";
            names.push_back(name);
            tags.push_back(builder.AddTag(hRoot, names.back().c_str()));
            table.Add(names.back().c_str(), 1);
            // Tags without a value still push an empty string, which keeps the indices in step but
            // is not given to the builder.
            values.push_back(i % 3 == 0 ? "v" + std::to_string(i) + std::string((size_t)(i % 11), '\x80') : "");
            if (!values.back().empty())
            {
                builder.SetTagValue(tags.back(), values.back().c_str());
                table.Add(values.back().c_str(), 1);
            }
        }
        // A removed tag keeps its texts in the table: renaming and a value of another type release them.
        int number = 0;
        for (int i = 0; i < c.texts; ++i)
        {
            if (i % c.keepEvery == 0)
                continue;
            table.Remove(names[(size_t)i].c_str(), nullptr, nullptr);
            ASSERT_EQ(1, builder.SetTagName(tags[(size_t)i], "Gone"));
            // The renamed tags share one "Gone", which the string block holds once, so only the
            // first of them adds it.
            if (!table.Exists("Gone"))
                table.Add("Gone", 1);
            if (!values[(size_t)i + 1].empty())
            {
                table.Remove(values[(size_t)i + 1].c_str(), nullptr, nullptr);
                ASSERT_EQ(1, builder.SetTagValue(tags[(size_t)i], &number, 1));
            }
        }

        std::string expected;
        const char* pKey;
        table.EnumReset();
        while (table.EnumNext(&pKey, nullptr))
            expected.append(pKey, strlen(pKey) + 1);
        Bytes bytes = WriteOf(&builder);
        EXPECT_EQ(expected, StringBlockOf(bytes));
        XMLReader reader;
        ByteInputStream in(bytes);
        ASSERT_EQ(1, reader.LoadFromBXML(&in));
        EXPECT_EQ(DumpTree(&builder), DumpTree(&reader));
    }
}

TEST(XMLWriterTest, EveryValueTypeRoundTrips)
{
    XMLBuilder builder;
    BuildTypedDocument(&builder);
    std::string expected = DumpTree(&builder);
    // Pins a piece of the dump itself: two dumps that both missed the values would also be equal.
    // 0x12345678 is 305419896.
    ASSERT_NE(std::string::npos, expected.find(".i int[3] -1 0 305419896"));
    ASSERT_NE(std::string::npos, expected.find(".d double -0.33333333333333331")) << expected;
    Bytes bytes = WriteOf(&builder);

    XMLReader reader;
    ByteInputStream in(bytes);
    ASSERT_EQ(1, reader.LoadFromBXML(&in));
    EXPECT_EQ(expected, DumpTree(&reader));

    XMLBuilder loaded;
    ByteInputStream in2(bytes);
    ASSERT_EQ(1, loaded.LoadFromBXML(&in2));
    EXPECT_EQ(expected, DumpTree(&loaded));
    // Written again, the loaded document gives the same bytes.
    EXPECT_EQ(bytes, WriteOf(&loaded));
}

TEST(XMLWriterTest, WritingTwiceGivesTheSameBytes)
{
    XMLBuilder builder;
    BuildTypedDocument(&builder);
    EXPECT_EQ(WriteOf(&builder), WriteOf(&builder));
}

TEST(XMLWriterTest, SharedTextsAndOffsets)
{
    XMLBuilder builder;
    void* hRoot = builder.AddTag(nullptr, "Root");
    for (int i = 0; i < 10; ++i)
        builder.AddTag(hRoot, "Item");
    // The same text as the ten names, so the block holds it once and the root's value and the
    // names carry one ID.
    builder.SetTagValue(hRoot, "Item");
    builder.SetTagName(builder.AddTag(hRoot, "Gone"), "Renamed");
    builder.RemoveTag(builder.AddTag(hRoot, "Removed"));
    const unsigned char three[3] = {1, 2, 3};
    builder.AddAttrib(hRoot, "three", static_cast<const void*>(three), 3);
    float f = 2.0f;
    unsigned long hFloat = builder.AddAttrib(hRoot, "f", &f, 1);
    (void)hFloat;
    Bytes bytes = WriteOf(&builder);

    BXMLFileHeader header;
    BinaryXML::ReadFileHeader(bytes.data(), &header);
    std::string strings(reinterpret_cast<const char*>(bytes.data()) + 36, (size_t)header.m_StringSize);
    // "Item" once; the removed tag's name stays.
    EXPECT_EQ(strings.find("Item"), strings.rfind("Item"));
    EXPECT_NE(std::string::npos, strings.find("Removed"));
    EXPECT_EQ(std::string::npos, strings.find("Gone"));

    size_t attribs = 36 + (size_t)header.m_StringSize + (size_t)header.m_BinarySize;
    size_t tags = attribs + 16 * (size_t)header.m_NumAttribs;
    // Value field of the second attribute record: the float starts at offset 3, straight after the
    // three bytes, without padding.
    EXPECT_EQ(3, BinaryXML::ReadS32(bytes.data() + attribs + 16 + 4));
    // The root is record 0 with its value ID at +4; the Items are records 1 to 10 with their name
    // ID at +0.
    int itemID = BinaryXML::ReadS32(bytes.data() + tags + 4);
    for (int i = 1; i <= 10; ++i)
        EXPECT_EQ(itemID, BinaryXML::ReadS32(bytes.data() + tags + 32 * (size_t)i)) << i;
}

// The children of a tag are written as one block, followed by the blocks of each child in turn: R,
// then A and B, then A1 and A2, then B1.
TEST(XMLWriterTest, RecordOrderIsDepthFirstByBlocks)
{
    XMLBuilder builder;
    void* hR = builder.AddTag(nullptr, "R");
    void* hA = builder.AddTag(hR, "A");
    void* hB = builder.AddTag(hR, "B");
    builder.AddTag(hA, "A1");
    builder.AddTag(hA, "A2");
    builder.AddTag(hB, "B1");
    builder.AddAttrib(hB, "b", "x");
    builder.AddAttrib(hR, "r", "x");
    Bytes bytes = WriteOf(&builder);
    XMLReader reader;
    ByteInputStream in(bytes);
    ASSERT_EQ(1, reader.LoadFromBXML(&in));
    BXMLFileHeader header;
    BinaryXML::ReadFileHeader(bytes.data(), &header);
    size_t tags = 36 + (size_t)header.m_StringSize + (size_t)header.m_BinarySize + 16 * (size_t)header.m_NumAttribs;
    const char* kOrder[] = {"R", "A", "B", "A1", "A2", "B1"};
    // A childless tag still carries the index where its block would start: A1 and A2 have 5, as
    // A's block ends at 4, and B1 has 6, one past the last record.
    const int kFirstChild[] = {1, 3, 5, 5, 5, 6};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_STREQ(kOrder[i], reader.GetString(BinaryXML::ReadS32(bytes.data() + tags + 32 * (size_t)i))) << i;
        EXPECT_EQ(kFirstChild[i], BinaryXML::ReadS32(bytes.data() + tags + 32 * (size_t)i + 16)) << i;
    }
}

// A streamed value leaves the binary block, which is empty here, and goes into a section after the
// tag records: 24 bytes of head, then the value.
TEST(XMLWriterTest, StreamedValueSection)
{
    XMLBuilder builder;
    void* hRoot = builder.AddTag(nullptr, "Root");
    void* hText = builder.AddTag(hRoot, "Text");
    builder.SetTagValue(hText, "abc");
    builder.EnableTagStreaming(hText, ICompression::COMPLEVEL_NONE);
    ByteOutputStream out;
    ASSERT_EQ(1, builder.WriteBinaryXML(&out, ICompression::COMPLEVEL_NONE));
    const Bytes& bytes = out.m_Bytes;
    EXPECT_EQ(bytes.size(), out.Tell());
    BXMLFileHeader header;
    BinaryXML::ReadFileHeader(bytes.data(), &header);
    EXPECT_EQ(BXMLFLAG_STREAMING, header.m_Flags);
    EXPECT_EQ(0, header.m_BinarySize);
    size_t tags = 36 + (size_t)header.m_StringSize + 16 * (size_t)header.m_NumAttribs;
    EXPECT_EQ(0, BinaryXML::ReadS32(bytes.data() + tags + 32 + 4));
    EXPECT_EQ(4, BinaryXML::ReadS32(bytes.data() + tags + 32 + 8));
    size_t section = tags + 64;
    // The two 4s in the head are the stored and the plain size, equal because nothing is
    // compressed; the text's zero is counted.
    const unsigned char kSection[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 0, 'a', 'b', 'c', 0};
    ASSERT_EQ(section + sizeof(kSection), bytes.size());
    EXPECT_EQ(0, memcmp(kSection, bytes.data() + section, sizeof(kSection)));
}

TEST(XMLWriterTest, FailedWritesAreReported)
{
    XMLBuilder builder;
    BuildTypedDocument(&builder);
    Bytes whole = WriteOf(&builder);
    AssertLog log;
    // The limits stop the write at its start, inside the header, right after the first 36 bytes,
    // further on and one byte before the end; each must give 0.
    for (size_t limit : {(size_t)0, (size_t)10, (size_t)36, (size_t)60, whole.size() / 2, whole.size() - 1})
    {
        ByteOutputStream out((long long)limit);
        EXPECT_EQ(0, builder.WriteBinaryXML(&out, ICompression::COMPLEVEL_NONE)) << limit;
    }
    EXPECT_TRUE(log.Has("Failed to write binary data to file."));

    XMLBuilder empty;
    ByteOutputStream out;
    EXPECT_EQ(0, empty.WriteBinaryXML(&out, ICompression::COMPLEVEL_NONE));
}

TEST(XMLWriterTest, NamelessRecordsAreNotWritten)
{
    XMLBuilder builder;
    void* hRoot = builder.AddTag(nullptr, "Root");
    std::string longName(300, 'x');
    builder.AddTag(hRoot, longName.c_str());
    AssertLog log;
    ByteOutputStream out;
    // One name of 300 characters makes the whole write return 0, though the root could be written
    // by itself.
    EXPECT_EQ(0, builder.WriteBinaryXML(&out, ICompression::COMPLEVEL_NONE));
}

TEST(XMLWriterTest, LoadedNoneAttributesAreDropped)
{
    XMLBuilder builder;
    void* hRoot = builder.AddTag(nullptr, "Root");
    builder.AddAttrib(hRoot, "keep", "1");
    Bytes bytes = WriteOf(&builder);
    // Turn the attribute into one without a value.
    BXMLFileHeader header;
    BinaryXML::ReadFileHeader(bytes.data(), &header);
    size_t attribs = 36 + (size_t)header.m_StringSize + (size_t)header.m_BinarySize;
    BinaryXML::WriteU32(bytes.data() + attribs + 4, 0xFFFFFFFFu);
    BinaryXML::WriteU16(bytes.data() + attribs + 12, XMLVal_NONE);
    XMLBuilder loaded;
    ByteInputStream in(bytes);
    ASSERT_EQ(1, loaded.LoadFromBXML(&in));
    // Null matches any name, so 0 means the builder kept no attribute at all, while the reader
    // below still finds it by name.
    EXPECT_EQ(0u, loaded.FindFirstAttrib(loaded.GetRootTag(), nullptr));
    XMLReader reader;
    ByteInputStream in2(bytes);
    ASSERT_EQ(1, reader.LoadFromBXML(&in2));
    EXPECT_NE(0u, reader.FindFirstAttrib(reader.GetRootTag(), "keep"));
}

TEST(XMLWriterTest, CompressedBodies)
{
    XMLBuilder builder;
    BuildTypedDocument(&builder);
    Bytes plain = WriteOf(&builder);
    for (ICompression::CompressionLevelID level : {ICompression::COMPLEVEL_FASTEST, ICompression::COMPLEVEL_NORMAL, ICompression::COMPLEVEL_MAX})
    {
        Bytes compressed = WriteOf(&builder, level);
        BXMLFileHeader header;
        BinaryXML::ReadFileHeader(compressed.data(), &header);
        EXPECT_EQ(BXMLFLAG_COMPRESSED, header.m_Flags);
        // Only the flag and the body's framing differ.
        EXPECT_EQ(0, memcmp(plain.data() + 8, compressed.data() + 8, 28));
        // Inflate clears the flag, so the whole file can be compared and not only the body.
        EXPECT_EQ(plain, Inflate(compressed));

        XMLReader reader;
        ByteInputStream in(compressed);
        ASSERT_EQ(1, reader.LoadFromBXML(&in));
        EXPECT_EQ(DumpTree(&builder), DumpTree(&reader));
        // The load must take the whole stream, with nothing left unread.
        EXPECT_EQ(compressed.size(), in.GetPosition());
        XMLBuilder loaded;
        ByteInputStream in2(compressed);
        ASSERT_EQ(1, loaded.LoadFromBXML(&in2));
        EXPECT_EQ(plain, WriteOf(&loaded));
    }
}

TEST(XMLWriterTest, CompressedStreamedValue)
{
    XMLBuilder builder;
    void* hRoot = builder.AddTag(nullptr, "Root");
    void* hText = builder.AddTag(hRoot, "Text");
    builder.SetTagValue(hText, "abc");
    builder.EnableTagStreaming(hText, ICompression::COMPLEVEL_NORMAL);
    Bytes bytes = WriteOf(&builder);
    BXMLFileHeader header;
    BinaryXML::ReadFileHeader(bytes.data(), &header);
    // There are no attributes and no binary block here, so the two tag records follow the strings
    // directly.
    size_t section = 36 + (size_t)header.m_StringSize + 64;
    EXPECT_EQ(1, BinaryXML::ReadS32(bytes.data() + section + 8));
    EXPECT_EQ((int)(bytes.size() - section - 24), BinaryXML::ReadS32(bytes.data() + section + 12));
    EXPECT_EQ(4, BinaryXML::ReadS32(bytes.data() + section + 16));
    // The value is a compressed stream of its own: a length, then zlib data holding "abc" and its zero.
    Bytes value(bytes.begin(), bytes.begin() + 36);
    // 36 leading bytes stand in front because Inflate looks for the length at 36 and the data at
    // 40. Those 36 and the 4 of "abc" with its zero make the 40 expected.
    value.insert(value.end(), bytes.begin() + (long)section + 24, bytes.end());
    Bytes inflated = Inflate(value);
    ASSERT_EQ(40u, inflated.size());
    EXPECT_EQ(0, memcmp("abc", inflated.data() + 36, 4));
}

TEST(XMLWriterTest, FailedCompressedWritesAreReported)
{
    XMLBuilder builder;
    BuildTypedDocument(&builder);
    Bytes whole = WriteOf(&builder, ICompression::COMPLEVEL_NORMAL);
    AssertLog log;
    // The compressed body starts with a 4-byte length at 36, so 36 and 39 leave no room for it, 45
    // stops in the zlib data and the last limit cuts the final byte.
    for (size_t limit : {(size_t)36, (size_t)39, (size_t)45, whole.size() - 1})
    {
        ByteOutputStream out((long long)limit);
        EXPECT_EQ(0, builder.WriteBinaryXML(&out, ICompression::COMPLEVEL_NORMAL)) << limit;
    }
    // The compressed stream fills in its length by seeking back; a refused seek leaves the file
    // without it, which the writer reports.
    ByteOutputStream noSeek;
    noSeek.m_FailSeeks = 1;
    EXPECT_EQ(0, builder.WriteBinaryXML(&noSeek, ICompression::COMPLEVEL_NORMAL));
}
