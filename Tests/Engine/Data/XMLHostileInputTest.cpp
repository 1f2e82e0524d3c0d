// Truncated and hostile documents fail cleanly in the reader and in the builder's loader.
#include "Engine/Data/XMLBuilder.h"
#include "Engine/Data/XMLReader.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Math/Vector3c.h"

#include "Tests/Engine/Data/XMLTestSupport.h"

#include <gtest/gtest.h>

#include <stdio.h>

using namespace XMLTesting;

namespace
{
// The tests below patch fields by record number: Root is tag record 0, A is 1, B is 2 and A1 is 3,
// with name and ints as attribute records 0 and 1. They also count on the value types given here
// (A a float, B a string, ints two integers), so a change to this tree means checking the offsets
// of every case that uses it.
Bytes ValidDocument()
{
    XMLBuilder builder;
    void* hRoot = builder.AddTag(nullptr, "Root");
    builder.AddAttrib(hRoot, "name", "Demo");
    int values[2] = {1, 2};
    builder.AddAttrib(hRoot, "ints", values, 2);
    void* hA = builder.AddTag(hRoot, "A");
    float f = 1.5f;
    builder.SetTagValue(hA, &f, 1);
    void* hB = builder.AddTag(hRoot, "B");
    builder.SetTagValue(hB, "text");
    builder.AddTag(hA, "A1");
    ByteOutputStream out;
    builder.WriteBinaryXML(&out, ICompression::COMPLEVEL_NONE);
    return out.m_Bytes;
}

// Byte offsets, from the start of the file, of the first attribute record and the first tag
// record.
struct Layout
{
    size_t attribs, tags;
};

// The blocks lie in the order header, strings, binary values, attributes, tags, so each start is
// the sum of the sizes before it. The fixed 36 bytes of header hold only for an uncompressed file
// without extension blocks. With the two attributes of ValidDocument the tags start 32 bytes after
// the attributes.
Layout LayoutOf(const Bytes& file)
{
    BXMLFileHeader header;
    BinaryXML::ReadFileHeader(file.data(), &header);
    Layout layout;
    layout.attribs = 36 + (size_t)header.m_StringSize + (size_t)header.m_BinarySize;
    layout.tags = layout.attribs + 16 * (size_t)header.m_NumAttribs;
    return layout;
}

// Loads the same bytes through both loaders, each from a stream of its own because a load moves
// its stream forward. The reader's result is returned and the builder's goes out through the
// pointer, so a test can hold both to the same outcome.
int LoadBoth(const Bytes& bytes, int* pBuilderResult)
{
    XMLReader reader;
    ByteInputStream in(bytes);
    int ret = reader.LoadFromBXML(&in);
    XMLBuilder builder;
    ByteInputStream in2(bytes);
    *pBuilderResult = builder.LoadFromBXML(&in2);
    // A document that loads is also walked, and the resulting text is dropped: a bad link or
    // offset that the load let through would be followed here instead of going unnoticed.
    if (ret)
        DumpTree(&reader);
    if (*pBuilderResult)
        DumpTree(&builder);
    return ret;
}

// The four bytes from offset on must already lie inside the buffer, as nothing here grows it.
void Put32(Bytes* pBytes, size_t offset, unsigned int value)
{
    BinaryXML::WriteU32(pBytes->data() + offset, value);
}
} // namespace

TEST(XMLHostileInputTest, EveryTruncationFails)
{
    AssertLog log;
    Bytes file = ValidDocument();
    // Runs from the empty file to one byte short of the whole, which leaves out the uncut
    // document, as that one loads.
    for (size_t length = 0; length < file.size(); ++length)
    {
        Bytes cut(file.begin(), file.begin() + (long)length);
        // -1 is neither success nor failure, so a result that was never written cannot pass for a
        // failed load.
        int builderResult = -1;
        EXPECT_EQ(0, LoadBoth(cut, &builderResult)) << length;
        EXPECT_EQ(0, builderResult) << length;
    }
    // One log spans all the cuts, so this asks only that some cut was reported this way.
    // ShortReadsReportTheirBlocksCheck ties each block to its own report.
    EXPECT_TRUE(log.Has("Unexpected end of stream."));
}

TEST(XMLHostileInputTest, HostileFieldsFail)
{
    const Bytes file = ValidDocument();
    const Layout at = LayoutOf(file);
    // Tag records: 0 Root, 1 A, 2 B, 3 A1. Attribute records: 0 name, 1 ints.
    struct Case { const char* what; size_t offset; unsigned int value; };
    // Some values aim at 32-bit arithmetic. A's value offset 0xFFFFFFFC plus the 4 bytes of its
    // float wraps to 0, and 0x40000000 integers of 4 bytes make 2^32 bytes, which wraps to 0 too,
    // so a range check on the wrapped number would let both through. Others just pass the record
    // counts: Root with 9 children would need more than the 4 tags there are, and with 3
    // attributes more than the 2 records.
    const Case kCases[] = {
        {"magic", 0, 0x4C4D5843},
        {"version below", 4, (999u << 16) | 0},
        {"version above", 4, (1005u << 16) | 0},
        {"no strings", 8, 0},
        {"more strings than terminators", 8, 50},
        {"negative string size", 12, 0xFFFFFFF0u},
        {"huge string size", 12, 0x7FFFFFF0u},
        {"huge binary size", 16, 0x7FFFFFF0u},
        {"negative attribute count", 20, 0xFFFFFFFFu},
        {"huge attribute count", 20, 0x7FFFFFFFu},
        {"huge tag count", 24, 0x7FFFFFFFu},
        {"attribute name id", at.attribs + 0, 99},
        {"attribute string value id", at.attribs + 4, 0x80000000u},
        {"attribute value offset", at.attribs + 16 + 4, 0x7FFFFFF0u},
        {"attribute value count", at.attribs + 16 + 8, 0x40000000u},
        {"attribute negative count", at.attribs + 16 + 8, 0xFFFFFFFFu},
        {"tag name id", at.tags + 0, 0xFFFFFFFFu},
        {"tag string value id", at.tags + 64 + 4, 1000},
        {"tag value offset", at.tags + 32 + 4, 0xFFFFFFFCu},
        {"tag child range", at.tags + 20, 9},
        {"tag negative children", at.tags + 20, 0xFFFFFFFFu},
        {"tag child cycle", at.tags + 32 + 16, 0},
        {"tag child is itself", at.tags + 32 + 16, 1},
        {"tag shares a child", at.tags + 64 + 16, 3},
        {"tag attribute range", at.tags + 28, 3},
        {"tag attribute start", at.tags + 24, 0xFFFFFFFFu},
    };
    // The link cases guard the tree walk. With A's first child set to 0, Root leads to A and A
    // back to Root, and with it set to 1, A is its own child; a walk down either tree would not
    // end, so the load itself has to refuse them.
    for (const Case& c : kCases)
    {
        AssertLog log;
        Bytes hostile = file;
        // The version fills only bytes 4 and 5, high byte first: 999 becomes 0x03 0xE7. Put32
        // would also overwrite bytes 6 and 7, which are to stay as written.
        if (c.offset == 4)
            hostile[4] = (unsigned char)(c.value >> 24), hostile[5] = (unsigned char)(c.value >> 16);
        else
            Put32(&hostile, c.offset, c.value);
        // B has no children, so a new first child alone would change nothing that counts. With a
        // child count of 1 as well, records 1 and 2 both list record 3.
        if (c.offset == at.tags + 64 + 16)
            Put32(&hostile, at.tags + 64 + 20, 1);   // B claims A's child A1 as well
        int builderResult = -1;
        EXPECT_EQ(0, LoadBoth(hostile, &builderResult)) << c.what;
        EXPECT_EQ(0, builderResult) << c.what;
    }
}

TEST(XMLHostileInputTest, UnterminatedStringFails)
{
    // The string count and the block size stay as written, so the missing terminator is the only
    // thing left to find.
    AssertLog log;
    Bytes file = ValidDocument();
    BXMLFileHeader header;
    BinaryXML::ReadFileHeader(file.data(), &header);
    // The last string loses its terminator: the string block ends inside a text.
    file[36 + (size_t)header.m_StringSize - 1] = 'x';
    int builderResult = -1;
    EXPECT_EQ(0, LoadBoth(file, &builderResult));
    EXPECT_EQ(0, builderResult);
}

// The file is encoded again with one extension block of 4 bytes, whose length is the first word
// after the 36-byte header.
TEST(XMLHostileInputTest, ExtensionBlockLongerThanTheFileFails)
{
    AssertLog log;
    Bytes file = Reencode(ValidDocument(), 1004, 0, 1, 4);
    // Read as unsigned this is nearly 4 GB, read as signed it is -16. Neither may be skipped: the
    // first runs past the end, the second would step backwards.
    Put32(&file, 36, 0xFFFFFFF0u);
    int builderResult = -1;
    EXPECT_EQ(0, LoadBoth(file, &builderResult));
    EXPECT_EQ(0, builderResult);
}

// A streamed value does not make the load fail. It is reported, the tree stays usable, and just
// the value cannot be had.
TEST(XMLHostileInputTest, StreamedTagsLoadWithoutTheirValues)
{
    Bytes file = ValidDocument();
    const Layout at = LayoutOf(file);
    // A streamed string tag: its value index is an ordinal, not a string id.
    file[at.tags + 64 + 14] = 0x80;
    Put32(&file, at.tags + 64 + 4, 7);
    AssertLog log;
    XMLReader reader;
    ByteInputStream in(file);
    ASSERT_EQ(1, reader.LoadFromBXML(&in));
    EXPECT_TRUE(log.Has("Streaming BXML format is unsupported - please rebuild as a non-streaming BXML file."));
    void* hB = reader.FindFirstChild(reader.GetRootTag(), "B");
    char text[8] = "same";
    // The getter must refuse without touching the caller's buffer, which is why the buffer holds a
    // known text beforehand.
    EXPECT_EQ(0, reader.GetTagValue(hB, text, sizeof(text)));
    EXPECT_STREQ("same", text);
    EXPECT_EQ(nullptr, reader.GetTagValueString(hB));
}

TEST(XMLHostileInputTest, CompressedBodiesFailCleanly)
{
    AssertLog log;
    Bytes file = Reencode(ValidDocument(), 1004, 1);
    int builderResult = -1;
    // The undamaged compressed file has to load first; otherwise the failures below could come
    // from the encoding and prove nothing about the damage.
    ASSERT_EQ(1, LoadBoth(file, &builderResult));
    // The last bytes of the zlib stream are its checksum, which a body read in full never reaches.
    for (size_t length = 36; length + 5 < file.size(); ++length)
    {
        Bytes cut(file.begin(), file.begin() + (long)length);
        EXPECT_EQ(0, LoadBoth(cut, &builderResult)) << length;
        EXPECT_EQ(0, builderResult) << length;
    }
    // In a compressed file bytes 36 to 39 hold the length of the compressed body and the zlib
    // stream starts at byte 40. Each value replaces four bytes, so the case at 40 covers the
    // two-byte zlib header and the first data after it.
    struct Case { const char* what; size_t offset; unsigned int value; };
    const Case kCases[] = {{"zero length", 36, 0}, {"negative length", 36, 0x80000000u},
                           {"short length", 36, 20},
                           {"damaged zlib header", 40, 0x12345678u}, {"damaged data", 50, 0xFFFFFFFFu}};
    for (const Case& c : kCases)
    {
        Bytes hostile = file;
        Put32(&hostile, c.offset, c.value);
        EXPECT_EQ(0, LoadBoth(hostile, &builderResult)) << c.what;
        EXPECT_EQ(0, builderResult) << c.what;
    }
}

// A stream that ends inside a block or record reports the check that the reader's format names for
// it, in the reader and in the builder's loader alike.
TEST(XMLHostileInputTest, ShortReadsReportTheirBlocksCheck)
{
    struct Case
    {
        int         version;
        const char* where;
        // The text of the failed check as the log records it, compared letter for letter.
        // Rewording that expression in the reader or in the builder breaks this test even if the
        // loading stays the same.
        const char* condition;
    };
    const Case kCases[] = {
        {1004, "header", "ret == sizeof(BXMLFileHeader)"},
        {1004, "strings", "ret == fileHeader.m_StringSize"},
        {1004, "binary", "ret == fileHeader.m_BinarySize"},
        {1004, "attributes", "ret == sizeof(BXMLBuilderAttribItem)"},
        {1003, "attributes", "ret == sizeof(BXMLBuilderUShortAttribItem)"},
        {1001, "attributes", "ret == sizeof(BXMLBuilderOldAttribItem)"},
        {1004, "tags", "ret == sizeof(BXMLTagItem)"},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << c.version << " " << c.where);
        Bytes file = Reencode(ValidDocument(), c.version, 0);
        BXMLFileHeader header;
        BinaryXML::ReadFileHeader(file.data(), &header);
        // The header takes 36 bytes from version 1003 on and 32 before that. The strings follow it
        // directly, because the file is encoded without compression or extension blocks.
        size_t strings = c.version >= 1003 ? 36 : 32;
        size_t attribs = strings + (size_t)header.m_StringSize + (size_t)header.m_BinarySize;
        // The size of an attribute record depends on the version, so LayoutOf with its fixed 16
        // bytes does not serve here.
        size_t tags = attribs + (size_t)BinaryXML::GetAttribItemSize(c.version) * (size_t)header.m_NumAttribs;
        std::string where = c.where;
        // Each cut ends inside its own block and leaves the blocks before it whole, so no earlier
        // check can fire. The header keeps 20 bytes, the strings 2, the binary block lacks its
        // last byte, the last attribute record lacks 3 bytes and the last tag record 5.
        size_t length = where == "header" ? 20 : where == "strings" ? strings + 2 : where == "binary" ? attribs - 1
                      : where == "attributes" ? tags - 3 : file.size() - 5;
        Bytes cut(file.begin(), file.begin() + (long)length);

        AssertLog log;
        XMLReader reader;
        ByteInputStream in(cut);
        EXPECT_EQ(0, reader.LoadFromBXML(&in));
        // Exactly one report means that the load stops at the first short read instead of trying
        // the blocks after it.
        ASSERT_EQ(1, log.Count());
        EXPECT_EQ("Unexpected end of stream.", log.m_Messages[0]);
        EXPECT_EQ(c.condition, log.m_Conditions[0]);

        XMLBuilder builder;
        ByteInputStream in2(cut);
        EXPECT_EQ(0, builder.LoadFromBXML(&in2));
        // The builder reports into the same log, so its entry is the second one, at index 1.
        ASSERT_EQ(2, log.Count());
        EXPECT_EQ(c.condition, log.m_Conditions[1]);
    }
}

// A streamed value has no stream to come from: each copying getter says so with the reader's check.
TEST(XMLHostileInputTest, StreamedValueCopiesReportTheMissingStream)
{
    Bytes file = ValidDocument();
    const Layout at = LayoutOf(file);
    file[at.tags + 32 + 14] = 0x80;   // A: a float
    file[at.tags + 64 + 14] = 0x80;   // B: a string
    AssertLog log;
    XMLReader reader;
    ByteInputStream in(file);
    ASSERT_EQ(1, reader.LoadFromBXML(&in));
    void* hA = reader.FindFirstChild(reader.GetRootTag(), "A");
    void* hB = reader.FindFirstChild(reader.GetRootTag(), "B");
    // The load has already reported the streamed tags, so the getters' reports are counted from
    // here: one for each of the two calls.
    int before = log.Count();
    float f = 0.0f;
    char text[8];
    EXPECT_EQ(0, reader.GetTagValue(hA, &f, 1));
    EXPECT_EQ(0, reader.GetTagValue(hB, text, (int)sizeof(text)));
    ASSERT_EQ(before + 2, log.Count());
    for (int i = before; i < log.Count(); ++i)
    {
        EXPECT_EQ("m_pStream != NULL", log.m_Conditions[i]);
        EXPECT_EQ("Streaming tag value requested when there's no stream to use.", log.m_Messages[i]);
    }
}

namespace
{
// Enough records of every value type that whole runs of them are checked together: a root with
// twenty items, each with three attributes, a value of its own and one child.
Bytes ManyRecordsDocument()
{
    XMLBuilder builder;
    void* hRoot = builder.AddTag(nullptr, "Root");
    builder.AddAttrib(hRoot, "name", "Demo");
    int ints[2] = {1, 2};
    builder.AddAttrib(hRoot, "ints", ints, 2);
    // Twenty items with one Sub each and the root make 41 tags, and 2 + 20 * 3 makes 62
    // attributes. HostileFieldsAmongManyRecords asserts both numbers.
    for (int i = 0; i < 20; ++i)
    {
        char name[16];
        snprintf(name, sizeof(name), "Item%d", i);
        void* hItem = builder.AddTag(hRoot, "Item");
        float w = (float)i * 0.5f;
        builder.AddAttrib(hItem, "id", &i, 1);
        builder.AddAttrib(hItem, "name", name);
        builder.AddAttrib(hItem, "w", &w, 1);
        // The value type turns with i: float, string, matrix, vector, binary, none. So i = 6 is a
        // float again, and 5, 11 and 17 have no value.
        switch (i % 6)
        {
        case 0: builder.SetTagValue(hItem, &w, 1); break;
        case 1: builder.SetTagValue(hItem, name); break;
        case 2: { Matrix m; m.SetIdentity(); builder.SetTagValue(hItem, &m, 1); break; }
        case 3: { Vector3c v(1.0f, 2.0f, (float)i); builder.SetTagValue(hItem, &v, 1); break; }
        // The cast to a void pointer picks the form of SetTagValue that stores raw bytes, with 5
        // as the number of bytes.
        case 4: { unsigned char bytes[5] = {1, 2, 3, 4, (unsigned char)i}; builder.SetTagValue(hItem, static_cast<const void*>(bytes), 5); break; }
        default: break;
        }
        void* hSub = builder.AddTag(hItem, "Sub");
        builder.SetTagValue(hSub, &i, 1);
    }
    ByteOutputStream out;
    builder.WriteBinaryXML(&out, ICompression::COMPLEVEL_NONE);
    return out.m_Bytes;
}

// The first record of the value type at or after record first; records lie size bytes apart.
int FindRecord(const Bytes& file, size_t at, int numRecords, size_t size, int valueType, int first)
{
    // Both kinds of record keep the value type as a signed 16-bit number at byte 12, so one search
    // serves 32-byte tags and 16-byte attributes.
    for (int i = first; i < numRecords; ++i)
        if (BinaryXML::ReadS16(file.data() + at + size * (size_t)i + 12) == valueType)
            return i;
    // The caller asserts that the results are above 0 before it uses them as record numbers.
    return -1;
}
} // namespace

// Every field of a record that lies among many is checked as strictly as in a small document, with
// the same report, and the builder's loader agrees on every case.
TEST(XMLHostileInputTest, HostileFieldsAmongManyRecords)
{
    const Bytes file = ManyRecordsDocument();
    BXMLFileHeader header;
    BinaryXML::ReadFileHeader(file.data(), &header);
    ASSERT_EQ(41, header.m_NumTags);
    ASSERT_EQ(62, header.m_NumAttribs);
    const Layout at = LayoutOf(file);
    // Records from the eighth on, well inside the runs checked together.
    const int floatTag = FindRecord(file, at.tags, 41, 32, XMLVal_FLOAT, 8);
    // Items fill tag records 1 to 20, so record n holds item n - 1. From record 8 on, the first
    // string is item 7 in record 8, while the first float is item 12 in record 13.
    const int stringTag = FindRecord(file, at.tags, 41, 32, XMLVal_STRING, 8);
    const int matrixTag = FindRecord(file, at.tags, 41, 32, XMLVal_MATRIX, 8);
    const int binaryTag = FindRecord(file, at.tags, 41, 32, XMLVal_BINARY, 8);
    const int noneTag = FindRecord(file, at.tags, 41, 32, XMLVal_NONE, 8);
    const int intAttrib = FindRecord(file, at.attribs, 62, 16, XMLVal_INT, 8);
    const int stringAttrib = FindRecord(file, at.attribs, 62, 16, XMLVal_STRING, 8);
    ASSERT_TRUE(floatTag > 0 && stringTag > 0 && matrixTag > 0 && binaryTag > 0 && noneTag > 0);
    ASSERT_TRUE(intAttrib > 0 && stringAttrib > 0);
    const int item = 12;   // an item: its child block is one tag long
    // Taken from the undamaged file, as several cases are built around it. If it were 32, the
    // count 41 - 32 + 1 = 10 would reach one past the last tag, 40.
    const int itemChild = BinaryXML::ReadS32(file.data() + at.tags + 32 * item + 16);
    // String ids run from 0 to strings - 1, so strings is the first bad id and strings - 1 still
    // has to load.
    const unsigned int strings = (unsigned int)header.m_NumStrings;
    // A 4-byte float fits exactly at offset binary - 4 and ends one byte past the block at binary
    // - 3. For raw bytes the count is in bytes, so binary minus the value's offset is the largest
    // count that fits.
    const unsigned int binary = (unsigned int)header.m_BinarySize;
    auto tag = [&](int record, size_t field) { return at.tags + 32 * (size_t)record + field; };
    auto attrib = [&](int record, size_t field) { return at.attribs + 16 * (size_t)record + field; };
    // Reads from the undamaged file, so a value derived here does not depend on the damage done by
    // another case.
    auto valueAt = [&](size_t offset) { return (unsigned int)BinaryXML::ReadS32(file.data() + offset); };

    struct Case
    {
        const char*  what;
        size_t       offset;
        unsigned int value;
        int          badRecord;   // -1 when the document stays good
        int          isTag;
    };
    // Where a limit is tested from both sides, the last good value must load and the next one
    // fail. 0x40000000 matrices of 64 bytes make 2^36 bytes, which is 0 in 32 bits, so the size
    // has to be checked without wrapping. A tag without a value loads whatever its offset or count
    // says, and an unknown type is accepted too. 62 attributes are all there are, so they overrun
    // from any start but 0.
    const Case kCases[] = {
        {"tag name id", tag(floatTag, 0), strings, floatTag, 1},
        {"tag negative name id", tag(floatTag, 0), 0xFFFFFFFFu, floatTag, 1},
        {"tag last name id", tag(floatTag, 0), strings - 1, -1, 1},
        {"tag string value id", tag(stringTag, 4), strings, stringTag, 1},
        {"tag value past the block", tag(floatTag, 4), binary - 3, floatTag, 1},
        {"tag value at the block's end", tag(floatTag, 4), binary - 4, -1, 1},
        {"tag negative value offset", tag(floatTag, 4), 0xFFFFFFFCu, floatTag, 1},
        {"tag wrapping value offset", tag(floatTag, 4), 0xFFFFFFFFu - (1u << 23), floatTag, 1},
        {"tag huge matrix count", tag(matrixTag, 8), 0x40000000u, matrixTag, 1},
        {"tag matrix count past the block", tag(matrixTag, 8), binary / 64 + 1, matrixTag, 1},
        {"tag binary bytes past the block", tag(binaryTag, 8), binary - valueAt(tag(binaryTag, 4)) + 1, binaryTag, 1},
        {"tag binary bytes to the block's end", tag(binaryTag, 8), binary - valueAt(tag(binaryTag, 4)), -1, 1},
        {"tag negative count", tag(floatTag, 8), 0xFFFFFFFFu, floatTag, 1},
        {"tag without value, any count", tag(noneTag, 8), 0xFFFFFFFFu, -1, 1},
        {"tag without value, any offset", tag(noneTag, 4), 0x80000000u, -1, 1},
        {"tag of an unknown type", tag(floatTag, 12), 0x000D0000u, -1, 1},
        {"tag of a negative type", tag(floatTag, 12), 0x80030000u, -1, 1},
        {"tag children past the tags", tag(item, 20), 41u - (unsigned int)itemChild + 1, item, 1},
        {"tag children to the last tag", tag(item, 16), 40, item, 1},
        {"tag negative children", tag(item, 20), 0xFFFFFFFFu, item, 1},
        {"tag child before itself", tag(item, 16), (unsigned int)item - 1, item, 1},
        {"tag child is itself", tag(item, 16), (unsigned int)item, item, 1},
        {"tag shares a child", tag(item, 16), (unsigned int)itemChild - 1, item, 1},
        {"tag attributes past the records", tag(item, 28), 62, item, 1},
        {"tag negative attribute start", tag(item, 24), 0xFFFFFFFFu, item, 1},
        {"tag negative attributes", tag(item, 28), 0xFFFFFFFFu, item, 1},
        {"attribute name id", attrib(intAttrib, 0), strings, intAttrib, 0},
        {"attribute string value id", attrib(stringAttrib, 4), 0x80000000u, stringAttrib, 0},
        {"attribute value past the block", attrib(intAttrib, 4), binary - 3, intAttrib, 0},
        {"attribute huge count", attrib(intAttrib, 8), (1u << 24) + 1, intAttrib, 0},
        {"attribute negative count", attrib(intAttrib, 8), 0x80000000u, intAttrib, 0},
        {"attribute without value", attrib(intAttrib, 12), 0x0000FFFFu, -1, 0},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        Bytes hostile = file;
        Put32(&hostile, c.offset, c.value);
        // A child block that starts at the last tag, 40, has room for one child. With two it would
        // need tag 41, which does not exist.
        if (c.offset == tag(item, 16) && c.value == 40)
            Put32(&hostile, tag(item, 20), 2);
        // A negative count is refused for an integer, as another case shows. Here the attribute no
        // longer has a value, so even -1 must not matter.
        if (c.offset == attrib(intAttrib, 12))
            Put32(&hostile, attrib(intAttrib, 8), 0xFFFFFFFFu);
        AssertLog log;
        int builderResult = -1;
        int expected = c.badRecord < 0;
        EXPECT_EQ(expected, LoadBoth(hostile, &builderResult));
        EXPECT_EQ(expected, builderResult);
        if (c.badRecord >= 0)
        {
            char message[64];
            snprintf(message, sizeof(message), "%s record %i lies outside the document.", c.isTag ? "Tag" : "Attribute", c.badRecord);
            // One report from each loader. The text names the kind and number of the record, so
            // finding the damage in the wrong place fails the test as well.
            EXPECT_EQ(2, log.Count());
            EXPECT_TRUE(log.Has(message)) << message;
        }
        else
            EXPECT_EQ(0, log.Count());
    }
}

// A streamed tag among many loads as in a small document, with the same report.
TEST(XMLHostileInputTest, StreamedTagAmongManyRecords)
{
    Bytes file = ManyRecordsDocument();
    const Layout at = LayoutOf(file);
    // Sets just the top bit of byte 14, the mark of a streamed value, and keeps the other bits of
    // that byte.
    file[at.tags + 32 * 10 + 14] |= 0x80;
    AssertLog log;
    XMLReader reader;
    ByteInputStream in(file);
    ASSERT_EQ(1, reader.LoadFromBXML(&in));
    EXPECT_TRUE(log.Has("Streaming BXML format is unsupported - please rebuild as a non-streaming BXML file."));
}

// Parents are answered for every tag of a document, and a tag no record lists has none.
TEST(XMLHostileInputTest, ParentsOfManyRecords)
{
    Bytes file = ManyRecordsDocument();
    {
        XMLReader reader;
        ByteInputStream in(file);
        ASSERT_EQ(1, reader.LoadFromBXML(&in));
        void* hRoot = reader.GetRootTag();
        EXPECT_EQ(nullptr, reader.GetParentTag(hRoot));
        int items = 0;
        int search = -1;
        // A null name matches every child, so the loop sees all the items. The search id carries
        // the position from one call to the next.
        for (void* hItem = reader.OpenChildSearch(hRoot, nullptr, &search); hItem != nullptr; hItem = reader.GetNextChild(search))
        {
            ++items;
            EXPECT_EQ(hRoot, reader.GetParentTag(hItem));
            void* hSub = reader.FindFirstChild(hItem, "Sub");
            ASSERT_NE(nullptr, hSub);
            EXPECT_EQ(hItem, reader.GetParentTag(hSub));
        }
        reader.CloseChildSearch(search);
        EXPECT_EQ(20, items);
    }
    // The root lists one item fewer: the last item is in the document without a parent.
    const Layout at = LayoutOf(file);
    // Byte 20 of the first tag record is the root's child count. Its children are now records 1 to
    // 19, and record 20 is listed by nobody.
    Put32(&file, at.tags + 20, 19);
    XMLReader reader;
    ByteInputStream in(file);
    ASSERT_EQ(1, reader.LoadFromBXML(&in));
    // Tags lie in memory in record order, so stepping 20 on from the root reaches the last item,
    // which no child search from the root finds any more.
    void* hLast = static_cast<XMLTag*>(reader.GetRootTag()) + 20;
    EXPECT_EQ(nullptr, reader.GetParentTag(hLast));
    // The item's own child link is untouched, so its Sub still has a parent.
    EXPECT_EQ(hLast, reader.GetParentTag(reader.FindFirstChild(hLast, "Sub")));
}
