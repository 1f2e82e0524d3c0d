/*
 * Exercises a builder of XML trees: tags and attributes are added, renamed, given typed values,
 * searched, copied and removed, then written as binary XML that a reader or another builder loads.
 * A tag handle is a pointer and an attribute handle an unsigned long; some tests cast them to the
 * record types to reach stored data. Equal names and texts share a counted string table, which
 * tests watch through GetStringRefCount. The round trips compare whole byte streams or tree dumps,
 * so a change in the order or type of any record shows up.
 */
#include "Engine/Data/XMLBuilder.h"
#include "Engine/Data/XMLReader.h"
#include "Engine/Math/Vector.h"
#include "Engine/Memory/AllocationScope.h"

#include "Tests/Engine/Data/XMLTestSupport.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <stdio.h>
#include <string.h>

using namespace XMLTesting;

TEST(XMLBuilderTest, RootAndSiblingOrder)
{
    XMLBuilder builder;
    void* hRoot = builder.AddTag(nullptr, "SaveGame");
    ASSERT_NE(nullptr, hRoot);
    EXPECT_EQ(hRoot, builder.GetCurrentTag());
    // A document has one root: a second tag without a parent is refused with null, and the first
    // root stays.
    EXPECT_EQ(nullptr, builder.AddTag(nullptr, "Other"));
    EXPECT_EQ(hRoot, builder.GetRootTag());

    void* hA = builder.AddTag(hRoot, "A");
    void* hB = builder.AddTag(hRoot, "B");
    void* hA2 = builder.AddTag(hRoot, "A");
    EXPECT_EQ(hA2, builder.GetCurrentTag());
    int id;
    // A search is known by its id: opening it returns the first match, GetNextChild steps it, and
    // it has to be closed. A null name matches all children, which come in the order they were
    // added.
    EXPECT_EQ(hA, builder.OpenChildSearch(hRoot, nullptr, &id));
    EXPECT_EQ(hB, builder.GetNextChild(id));
    EXPECT_EQ(hA2, builder.GetNextChild(id));
    builder.CloseChildSearch(id);

    char path[64];
    // The index counts only earlier siblings of the same name. This tag is the third child but the
    // second "A", hence [1].
    EXPECT_STREQ("<SaveGame>[0]\\<A>[1]", builder.GetTagPath(hA2, path, sizeof(path)));
    builder.AddAttrib(hB, "Name", "x");
    // A second attribute of the same name does not replace the first. Both stay, and a path tells
    // them apart by index.
    unsigned long hName1 = builder.AddAttrib(hB, "Name", "y");
    EXPECT_STREQ("<SaveGame>[0]\\<B>[0].Name[1]", builder.GetAttribPath(hB, hName1, path, sizeof(path)));
    EXPECT_STREQ("<SaveGame>[0]\\<B>[0].Name[0]", builder.GetAttribPath(hB, builder.FindFirstAttrib(hB, "Name"), path, sizeof(path)));
    EXPECT_EQ(2, builder.GetChildNum(hRoot, "A"));
}

TEST(XMLBuilderTest, CountIntChars)
{
    // The expected values are one more than the divisions by ten needed to reach 0: none for 0
    // gives 1, one for 9 gives 2, two for 10 gives 3.
    EXPECT_EQ(1, XMLBuilder::CountIntChars(0));
    EXPECT_EQ(2, XMLBuilder::CountIntChars(5));
    EXPECT_EQ(2, XMLBuilder::CountIntChars(9));
    EXPECT_EQ(3, XMLBuilder::CountIntChars(10));
}

TEST(XMLBuilderTest, PathBudgets)
{
    XMLBuilder builder;
    void* hA = builder.AddTag(nullptr, "A");
    void* hB = builder.AddTag(hA, "B");
    struct Case { int length; const char* expected; };
    // The full path has 13 characters, 14 with its closing zero, but is given only from a budget
    // of 15. The short form has 10, or 11 with the zero, and needs 12. So each form wants one byte
    // more than it fills, and below 12 the result is null.
    const Case kCases[] = {{15, "<A>[0]\\<B>[0]"}, {14, "...\\<B>[0]"}, {13, "...\\<B>[0]"}, {12, "...\\<B>[0]"},
                           {11, nullptr}, {8, nullptr}, {1, nullptr}};
    for (const Case& c : kCases)
    {
        char path[32];
        // Fills the buffer with a value that no path text contains, so that a write at or after
        // the budget can be seen.
        memset(path, 0x7F, sizeof(path));
        char* pResult = builder.GetTagPath(hB, path, c.length);
        if (c.expected == nullptr)
            EXPECT_EQ(nullptr, pResult) << c.length;
        else
        {
            EXPECT_STREQ(c.expected, pResult) << c.length;
            EXPECT_LT((int)strlen(path), c.length);
        }
        // Nothing is written past the budget.
        EXPECT_EQ(0x7F, path[c.length]) << c.length;
    }
}

TEST(XMLBuilderTest, NameLengthsAndReferenceCounts)
{
    XMLBuilder builder;
    void* hRoot = builder.AddTag(nullptr, "Root");
    std::string name255(255, 'n');
    std::string name256(256, 'n');
    // 255 characters is the longest name taken. One more is refused with 0, and the name read back
    // below shows that the tag kept its old one.
    EXPECT_EQ(1, builder.SetTagName(hRoot, name255.c_str()));
    EXPECT_EQ(0, builder.SetTagName(hRoot, name256.c_str()));
    char name[300];
    builder.GetTagName(hRoot, name, sizeof(name));
    EXPECT_EQ(name255, name);

    void* hA = builder.AddTag(hRoot, "Data");
    void* hB = builder.AddTag(hRoot, "Data");
    // Two tags of the same name hold two references to one text. Each rename moves one reference
    // to "Other", and at 0 "Data" is no longer in use.
    EXPECT_EQ(2, builder.GetStringRefCount("Data"));
    builder.SetTagName(hA, "Other");
    EXPECT_EQ(1, builder.GetStringRefCount("Data"));
    builder.SetTagName(hB, "Other");
    EXPECT_EQ(0, builder.GetStringRefCount("Data"));
    EXPECT_EQ(2, builder.GetStringRefCount("Other"));
}

TEST(XMLBuilderTest, RenamingToItsOwnTextIsSafe)
{
    XMLBuilder builder;
    void* hRoot = builder.AddTag(nullptr, "Root");
    void* hTag = builder.AddTag(hRoot, "Unique");
    // The name given is the table's own copy, which the rename releases first.
    EXPECT_EQ(1, builder.SetTagName(hTag, static_cast<XMLBuilderTag*>(hTag)->m_pName));
    char name[32];
    builder.GetTagName(hTag, name, sizeof(name));
    EXPECT_STREQ("Unique", name);
    // Still exactly 1: the rename neither lost the only reference nor added a second.
    EXPECT_EQ(1, builder.GetStringRefCount("Unique"));

    builder.SetTagValue(hTag, "OnlyValue");
    EXPECT_EQ(1, builder.SetTagValue(hTag, builder.GetTagValueString(hTag)));
    EXPECT_STREQ("OnlyValue", builder.GetTagValueString(hTag));
    // The pointer now leads into the middle of the stored text, past the four letters of "Only".
    // The builder has to take "Value" from it before the old text goes, whose count must then be
    // 0.
    EXPECT_EQ(1, builder.SetTagValue(hTag, builder.GetTagValueString(hTag) + 4));
    EXPECT_STREQ("Value", builder.GetTagValueString(hTag));
    EXPECT_EQ(0, builder.GetStringRefCount("OnlyValue"));

    unsigned long hAttrib = builder.AddAttrib(hTag, "Solo", "Text");
    EXPECT_EQ(1, builder.SetAttribName(hAttrib, reinterpret_cast<XMLBuilderAttrib*>(hAttrib)->m_pName));
    EXPECT_EQ(1, builder.SetAttribValue(hAttrib, builder.GetAttribValueString(hAttrib)));
    EXPECT_STREQ("Text", builder.GetAttribValueString(hAttrib));

    int values[3] = {1, 2, 3};
    builder.SetTagValue(hTag, values, 3);
    const void* pStored = static_cast<XMLBuilderTag*>(hTag)->m_pValue;
    // The same rule for typed data: the source is the second element of the tag's own array, so
    // {2, 3} has to be copied out before the storage of {1, 2, 3} is released or reused.
    EXPECT_EQ(1, builder.SetTagValue(hTag, static_cast<const int*>(pStored) + 1, 2));
    int out[2] = {};
    EXPECT_EQ(1, builder.GetTagValue(hTag, out, 2));
    EXPECT_EQ(2, out[0]);
    EXPECT_EQ(3, out[1]);
}

TEST(XMLBuilderTest, RemovingAttributes)
{
    struct Case { int remove; const char* expected; };
    // The last attribute moves into the gap. Removing index 0 of a, b, c therefore leaves "c b",
    // and removing index 1 gives "a c". Code that removes attributes cannot count on their order
    // afterwards.
    const Case kCases[] = {{1, "a c"}, {2, "a b"}, {0, "c b"}};
    for (const Case& c : kCases)
    {
        XMLBuilder builder;
        void* hRoot = builder.AddTag(nullptr, "Root");
        builder.AddAttrib(hRoot, "a", "1");
        builder.AddAttrib(hRoot, "b", "2");
        builder.AddAttrib(hRoot, "c", "3");
        // The attributes of a tag lie side by side in one array, so the handle of the nth is that
        // of the first plus n record sizes.
        unsigned long hVictim = builder.FindFirstAttrib(hRoot, nullptr) + (unsigned long)c.remove * sizeof(XMLBuilderAttrib);
        EXPECT_EQ(1, builder.RemoveAttrib(hRoot, hVictim));
        // A handle that points outside the tag's array is refused and changes nothing.
        EXPECT_EQ(0, builder.RemoveAttrib(hRoot, hVictim + 100 * sizeof(XMLBuilderAttrib)));
        std::string names;
        int id;
        // An attribute handle of 0 marks the end of the search.
        for (unsigned long h = builder.OpenAttribSearch(hRoot, nullptr, &id); h != 0; h = builder.GetNextAttrib(id))
        {
            char name[8];
            builder.GetAttribName(h, name, sizeof(name));
            names += std::string(names.empty() ? "" : " ") + name;
        }
        builder.CloseAttribSearch(id);
        EXPECT_EQ(c.expected, names);
    }
}

TEST(XMLBuilderTest, RemovingTagsRestartsAndEndsSearches)
{
    XMLBuilder builder;
    void* hRoot = builder.AddTag(nullptr, "Root");
    void* hA = builder.AddTag(hRoot, "X");
    void* hB = builder.AddTag(hRoot, "Y");
    void* hC = builder.AddTag(hRoot, "X");
    void* hInner = builder.AddTag(hB, "Inner");
    int id;
    EXPECT_EQ(hA, builder.OpenChildSearch(hRoot, "X", &id));
    EXPECT_EQ(hC, builder.GetNextChild(id));
    // Removing any child of the searched parent, even one the search does not match, sends the
    // search back to its start: the next step gives hA again and not the end.
    EXPECT_EQ(1, builder.RemoveTag(hB));
    EXPECT_EQ(hA, builder.GetNextChild(id));
    builder.CloseChildSearch(id);

    // A search and the current tag inside a removed subtree no longer reach it.
    void* hDeep = builder.AddTag(hC, "Deep");
    builder.AddTag(hDeep, "Leaf");
    int deepID;
    ASSERT_NE(nullptr, builder.OpenChildSearch(hDeep, nullptr, &deepID));
    builder.SetCurrentTag(hDeep);
    // hC holds hDeep, and with it both the current tag and the tag that the open search runs on.
    // Removal must clear these, or they would point to freed records.
    EXPECT_EQ(1, builder.RemoveTag(hC));
    EXPECT_EQ(nullptr, builder.GetCurrentTag());
    EXPECT_EQ(nullptr, builder.GetNextChild(deepID));
    // The id stays open although its tag is gone, so it is closed like any other.
    builder.CloseChildSearch(deepID);
    (void)hInner;

    EXPECT_EQ(1, builder.RemoveTag(hRoot));
    EXPECT_EQ(nullptr, builder.GetRootTag());
    // With its root removed the builder is empty, and a tag without a parent is accepted again.
    EXPECT_NE(nullptr, builder.AddTag(nullptr, "Again"));
}

TEST(XMLBuilderTest, StreamingMarks)
{
    XMLBuilder builder;
    void* hRoot = builder.AddTag(nullptr, "Root");
    void* hTag = builder.AddTag(hRoot, "Text");
    builder.SetTagValue(hTag, "Shared");
    builder.AddAttrib(hRoot, "copy", "Shared");
    EXPECT_EQ(2, builder.GetStringRefCount("Shared"));
    // Streaming takes the tag's text out of the shared table into a copy of its own, so the count
    // falls from 2 to 1 while the value still reads the same. Disabling puts it back and the count
    // returns to 2.
    EXPECT_EQ(1, builder.EnableTagStreaming(hTag, ICompression::COMPLEVEL_NORMAL));
    EXPECT_EQ(1, builder.GetStringRefCount("Shared"));
    EXPECT_STREQ("Shared", builder.GetTagValueString(hTag));
    EXPECT_EQ(ICompression::COMPLEVEL_NORMAL, builder.GetTagStreamingCompression(hTag));
    EXPECT_EQ(1, builder.DisableTagStreaming(hTag));
    EXPECT_EQ(2, builder.GetStringRefCount("Shared"));
    EXPECT_EQ(0, builder.IsTagStreaming(hTag));
    // The level 7 is not kept: streaming is switched on all the same, but the tag reports
    // COMPLEVEL_NONE.
    EXPECT_EQ(1, builder.EnableTagStreaming(hTag, (ICompression::CompressionLevelID)7));
    EXPECT_EQ(1, builder.IsTagStreaming(hTag));
    EXPECT_EQ(ICompression::COMPLEVEL_NONE, builder.GetTagStreamingCompression(hTag));
    // A streamed tag keeps its own text through value changes.
    EXPECT_EQ(1, builder.SetTagValue(hTag, builder.GetTagValueString(hTag)));
    EXPECT_STREQ("Shared", builder.GetTagValueString(hTag));
}

TEST(XMLBuilderTest, GettersWithoutAssertions)
{
    XMLBuilder builder;
    void* hRoot = builder.AddTag(nullptr, "Root");
    unsigned char bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // A void pointer with a size stores raw bytes. Reading them back needs room for all 10: a size
    // of 9 is refused, while 12 is accepted and fills the first 10.
    builder.SetTagValue(hRoot, static_cast<const void*>(bytes), 10);
    unsigned char out[12] = {};
    EXPECT_EQ(0, builder.GetTagValue(hRoot, static_cast<void*>(out), 9));
    EXPECT_EQ(1, builder.GetTagValue(hRoot, static_cast<void*>(out), 12));
    EXPECT_EQ(9, out[9]);

    AssertLog log;
    int value = 4;
    builder.SetTagValue(hRoot, &value, 1);
    float f = 9.0f;
    // The stored type is int, so a read as float gives 0 and leaves the destination alone.
    EXPECT_EQ(0, builder.GetTagValue(hRoot, &f, 1));
    EXPECT_EQ(9.0f, f);
    int two[2] = {7, 7};
    // One element is stored and two are asked for. The read is refused as a whole and not filled
    // in part, so both stay 7.
    EXPECT_EQ(0, builder.GetTagValue(hRoot, two, 2));
    EXPECT_EQ(7, two[0]);
    char text[4] = "xyz";
    EXPECT_EQ(0, builder.GetTagValue(hRoot, text, sizeof(text)));
    // The text getter differs from the typed ones: when it fails it still writes an empty string
    // over "xyz".
    EXPECT_EQ(0, text[0]);
    EXPECT_EQ(nullptr, builder.GetTagValueString(hRoot));
    // Checked before the length call below, the only one in this group that reports; the getters
    // above just return 0 or null.
    EXPECT_EQ(0, log.Count());
    EXPECT_EQ(0, builder.GetTagValueStringLength(hRoot));
    EXPECT_TRUE(log.Has("Value is not a string."));
}

TEST(XMLBuilderTest, CopiesAndTheirLimits)
{
    XMLBuilder builder;
    void* hRoot = builder.AddTag(nullptr, "Root");
    void* hSource = builder.AddTag(hRoot, "Source");
    builder.AddAttrib(hSource, "name", "S");
    double d[2] = {1.25, -8.0};
    builder.AddAttrib(hSource, "d", d, 2);
    void* hChild = builder.AddTag(hSource, "Child");
    builder.SetTagValue(hChild, "leaf");

    void* hOther = builder.AddTag(hRoot, "Other");
    // Giving a tag handle in place of a name picks the overload that copies: the new tag gets the
    // source's name, attributes and values and everything below it.
    void* hCopy = builder.AddTag(hOther, hSource);
    ASSERT_NE(nullptr, hCopy);
    EXPECT_EQ(1, builder.GetChildNum(hCopy));
    double dOut[2];
    EXPECT_EQ(1, builder.GetAttribValue(builder.FindFirstAttrib(hCopy, "d"), dOut, 2));
    EXPECT_EQ(-8.0, dOut[1]);
    EXPECT_STREQ("leaf", builder.GetTagValueString(builder.FindFirstChild(hCopy, "Child")));

    // A copy under its own source, or under one of its descendants, is refused.
    AssertLog log;
    // Such a copy would add tags to the very subtree it is reading from.
    EXPECT_EQ(nullptr, builder.AddTag(hSource, hSource));
    EXPECT_EQ(nullptr, builder.AddTag(hChild, hSource));
    // The child counts show that nothing was left behind by the refused copies.
    EXPECT_EQ(1, builder.GetChildNum(hSource));
    EXPECT_EQ(0, builder.GetChildNum(hChild));
}

TEST(XMLBuilderTest, NullValuesAreRefused)
{
    AssertLog log;
    XMLBuilder builder;
    void* hRoot = builder.AddTag(nullptr, "Root");
    // The count of 3 promises data that the null pointer does not give. The next test passes null
    // to typed tag values with a count of 0, where it stands for an empty value.
    unsigned long hAttrib = builder.AddAttrib(hRoot, "n", static_cast<const int*>(nullptr), 3);
    EXPECT_TRUE(log.Has("Attribs must have a value."));
    EXPECT_EQ(0, builder.GetAttribValueSize(hAttrib));
    EXPECT_EQ(0, builder.SetTagValue(hRoot, static_cast<const char*>(nullptr)));
}

// A document whose only typed values have no elements has no binary block; the loaded builder
// keeps their types as the reader does, and writes them back unchanged.
TEST(XMLBuilderTest, EmptyTypedValuesKeepTheirTypeWithoutABinaryBlock)
{
    const int kNoInts = 0;
    XMLBuilder source;
    void* hRoot = source.AddTag(nullptr, "R");
    source.SetTagValue(hRoot, static_cast<const double*>(nullptr), 0);
    source.SetTagValue(source.AddTag(hRoot, "V"), static_cast<const Vector*>(nullptr), 0);
    // The pointer is real here and only the count of 0 makes the value empty.
    source.AddAttrib(hRoot, "i", &kNoInts, 0);
    ByteOutputStream out;
    ASSERT_EQ(1, source.WriteBinaryXML(&out, ICompression::COMPLEVEL_NONE));
    BXMLFileHeader header;
    BinaryXML::ReadFileHeader(out.m_Bytes.data(), &header);
    // No value has an element, so there is no binary data at all and the types must be recovered
    // from the records alone.
    ASSERT_EQ(0, header.m_BinarySize);

    XMLReader reader;
    ByteInputStream readerIn(out.m_Bytes);
    ASSERT_EQ(1, reader.LoadFromBXML(&readerIn));
    XMLBuilder loaded;
    ByteInputStream builderIn(out.m_Bytes);
    ASSERT_EQ(1, loaded.LoadFromBXML(&builderIn));
    EXPECT_EQ(DumpTree(&reader), DumpTree(&loaded));
    EXPECT_EQ(1, loaded.IsDoubleValueType(loaded.GetRootTag()));
    EXPECT_EQ(1, loaded.IsIntValueType(loaded.FindFirstAttrib(loaded.GetRootTag(), "i")));
    ByteOutputStream again;
    ASSERT_EQ(1, loaded.WriteBinaryXML(&again, ICompression::COMPLEVEL_NONE));
    EXPECT_EQ(out.m_Bytes, again.m_Bytes);
}

namespace
{
// The builder loads, copies, writes and destroys every document the reader loads, however deep:
// its walks keep their own stacks, so a thread with a small stack does it all.
void DeepDocumentRoundTrip()
{
    // The root counts as the first level; the loop below adds the other 9999.
    const int kDepth = 10000;
    XMLBuilder source;
    void* hTag = source.AddTag(nullptr, "T");
    for (int i = 1; i < kDepth; ++i)
        hTag = source.AddTag(hTag, "T");
    // The one value sits on the deepest tag, so finding it again shows that the load reached the
    // end of the chain.
    int value = 7;
    source.SetTagValue(hTag, &value, 1);
    ByteOutputStream out;
    ASSERT_EQ(1, source.WriteBinaryXML(&out, ICompression::COMPLEVEL_NONE));

    XMLReader reader;
    ByteInputStream readerIn(out.m_Bytes);
    ASSERT_EQ(1, reader.LoadFromBXML(&readerIn));
    XMLBuilder loaded;
    ByteInputStream builderIn(out.m_Bytes);
    ASSERT_EQ(1, loaded.LoadFromBXML(&builderIn));

    void* hReaderTag = reader.GetRootTag();
    void* hLoadedTag = loaded.GetRootTag();
    int depth = 1;
    // Goes down both trees in step, led by the reader. The depth starts at 1 for the root, so a
    // full walk ends at 10000.
    for (; reader.GetChildNum(hReaderTag) == 1; ++depth)
    {
        ASSERT_EQ(1, loaded.GetChildNum(hLoadedTag)) << depth;
        hReaderTag = reader.FindFirstChild(hReaderTag, "T");
        hLoadedTag = loaded.FindFirstChild(hLoadedTag, "T");
    }
    EXPECT_EQ(kDepth, depth);
    EXPECT_EQ(0, loaded.GetChildNum(hLoadedTag));
    int loadedValue = 0;
    EXPECT_EQ(1, loaded.GetTagValue(hLoadedTag, &loadedValue, 1));
    EXPECT_EQ(7, loadedValue);
    char path[64];
    // A path that is too long loses its beginning, not its end: the dots are followed by the seven
    // innermost tags, 3 + 7 x 7 = 52 characters.
    EXPECT_STREQ("...\\<T>[0]\\<T>[0]\\<T>[0]\\<T>[0]\\<T>[0]\\<T>[0]\\<T>[0]", loaded.GetTagPath(hLoadedTag, path, sizeof(path)));

    ByteOutputStream again;
    ASSERT_EQ(1, loaded.WriteBinaryXML(&again, ICompression::COMPLEVEL_NONE));
    EXPECT_EQ(out.m_Bytes, again.m_Bytes);

    // A copy of the chain below the root beside it, then the lot removed.
    void* hRoot = loaded.GetRootTag();
    // The copy takes 9999 tags and hangs them beside their source, so the removal that follows has
    // to free two deep chains.
    void* hCopy = loaded.AddTag(hRoot, loaded.FindFirstChild(hRoot, "T"));
    ASSERT_NE(nullptr, hCopy);
    EXPECT_EQ(2, loaded.GetChildNum(hRoot));
    EXPECT_EQ(1, loaded.RemoveTag(loaded.GetRootTag()));
    EXPECT_EQ(nullptr, loaded.GetRootTag());
}

// The ASSERT macros return without a value and so need a void function; this wrapper gives that
// function the signature pthread_create wants.
void* RunDeepDocumentRoundTrip(void*)
{
    DeepDocumentRoundTrip();
    return nullptr;
}
} // namespace

TEST(XMLBuilderTest, DocumentsOfAnyDepthLoadAsInTheReader)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // 256 KB over 10000 levels is about 26 bytes a level, less than a call frame needs. A load,
    // copy, write or removal that called itself once per level would overflow this stack.
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    // Stops the test if no thread was made, since joining is only allowed on one that exists.
    ASSERT_EQ(0, pthread_create(&thread, &attr, RunDeepDocumentRoundTrip, nullptr));
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

namespace
{
// Edits of every kind on one document: enough texts for the written order's table to grow, lists
// grown one entry at a time, values replaced by values of other sizes and by texts, renames to a
// record's own text, removals and (for a document that is only written) streamed tags.
void BuildEditedDocument(XMLBuilder& b, bool streamed)
{
    void* hRoot = b.AddTag(nullptr, "SaveGame");
    void* hHandles = b.AddTag(hRoot, "RegistryHandles");
    char  text[64];
    for (int i = 0; i < 1300; ++i)
    {
        void* hTag = b.AddTag(hHandles, "RegistryHandle");
        snprintf(text, sizeof(text), "SaveData\\Chapter%d\\Collections\\Cricket_%04d", i % 7, i);
        b.AddAttrib(hTag, "key", text);
        unsigned int count = (unsigned int)i;
        // Every tag first gets an unsigned number, which later steps may replace. Tag 55, for
        // example, gets the number, then a vector because 55 divides by 5, then a text because it
        // divides by 11; the text is what stays.
        b.SetTagValue(hTag, &count, 1);
        if (i % 5 == 0)
        {
            Vector where(1.0f * i, 2.0f, 3.0f, 1.0f);
            b.SetTagValue(hTag, &where, 1);
        }
        // Skips the nine characters of "SaveData\", so the value is the tail of the key and a text
        // of its own in the table.
        if (i % 11 == 0)
            b.SetTagValue(hTag, text + 9);
        if (i % 13 == 0)
        {
            float values[20] = {};
            values[19] = 0.5f * i;
            b.AddAttrib(hTag, "weights", values, 20);
        }
    }
    void* hExtra = b.AddTag(hRoot, "Extra");
    // The first RegistryHandle is number 0, whose last value was a text, so the condition holds
    // and the tag is renamed to the name it already has.
    b.SetTagName(hExtra, b.GetTagValueString(b.FindFirstChild(hHandles, "RegistryHandle")) != nullptr ? "Extra" : "Other");
    unsigned long hName = b.AddAttrib(hExtra, "name", "first");
    b.SetAttribValue(hName, "second");
    b.SetAttribName(hName, "name");
    const int flags[3] = {1, 0, 1};
    b.AddAttribBOOL(hExtra, "flags", flags, 3);
    // The inner call runs first: the attribute is added and its handle goes straight to the
    // removal.
    b.RemoveAttrib(hExtra, b.AddAttrib(hExtra, "gone", "soon"));
    void* hStreamed = b.AddTag(hExtra, "Streamed");
    b.SetTagValue(hStreamed, "a streamed text");
    if (streamed)
        b.EnableTagStreaming(hStreamed, ICompression::COMPLEVEL_NONE);
    void* hBack = b.AddTag(hExtra, "Back");
    b.SetTagValue(hBack, "kept in the table");
    // Sends the text out of the string table and back again, so the written table must still
    // contain it.
    b.EnableTagStreaming(hBack, ICompression::COMPLEVEL_NONE);
    b.DisableTagStreaming(hBack);
    // Removes number 0, so the copy made next takes the remaining 1299 handles and the document
    // ends up with 2598. The copy is allowed because Extra lies beside the source, not below it.
    b.RemoveTag(b.FindFirstChild(hHandles, "RegistryHandle"));
    b.AddTag(hExtra, hHandles);
}
} // namespace

// A builder that keeps its records in blocks writes the very bytes of one that keeps them on the
// heap, however small its blocks, and loads and writes again what it wrote.
TEST(XMLBuilderTest, ABuilderOnBlocksWritesTheBytesOfOneOnTheHeap)
{
    // The heap the saves build their documents in.
    AllocationScope scope("Overflow");
    // Without an argument the builder keeps its records on the heap; with a size it keeps them in
    // blocks of that many bytes.
    XMLBuilder onHeap;
    BuildEditedDocument(onHeap, true);
    ByteOutputStream expected;
    ASSERT_EQ(1, onHeap.WriteBinaryXML(&expected, ICompression::COMPLEVEL_NONE));
    ByteOutputStream compressed;
    ASSERT_EQ(1, onHeap.WriteBinaryXML(&compressed, ICompression::COMPLEVEL_FASTEST));
    // The smallest size, 64, is less than the 80 bytes of one "weights" value of 20 floats, so
    // data larger than a block is covered too.
    for (int blockBytes : {64, 4096, 0x10000})
    {
        SCOPED_TRACE(blockBytes);
        XMLBuilder onBlocks(blockBytes);
        BuildEditedDocument(onBlocks, true);
        ByteOutputStream written;
        ASSERT_EQ(1, onBlocks.WriteBinaryXML(&written, ICompression::COMPLEVEL_NONE));
        EXPECT_EQ(expected.m_Bytes, written.m_Bytes);
        ByteOutputStream writtenCompressed;
        ASSERT_EQ(1, onBlocks.WriteBinaryXML(&writtenCompressed, ICompression::COMPLEVEL_FASTEST));
        EXPECT_EQ(compressed.m_Bytes, writtenCompressed.m_Bytes);

        // The loading half needs a document without streamed tags, so it is built anew with that
        // step left out.
        XMLBuilder unstreamed;
        BuildEditedDocument(unstreamed, false);
        ByteOutputStream file;
        ASSERT_EQ(1, unstreamed.WriteBinaryXML(&file, ICompression::COMPLEVEL_NONE));
        // The same file is loaded once into blocks and once onto the heap, each through a stream
        // of its own. The two rewritten documents are then compared with each other, not with the
        // file.
        XMLBuilder      loaded(blockBytes);
        ByteInputStream in(file.m_Bytes);
        ASSERT_EQ(1, loaded.LoadFromBXML(&in));
        XMLBuilder      loadedOnHeap;
        ByteInputStream inAgain(file.m_Bytes);
        ASSERT_EQ(1, loadedOnHeap.LoadFromBXML(&inAgain));
        ByteOutputStream rewritten, rewrittenOnHeap;
        ASSERT_EQ(1, loaded.WriteBinaryXML(&rewritten, ICompression::COMPLEVEL_NONE));
        ASSERT_EQ(1, loadedOnHeap.WriteBinaryXML(&rewrittenOnHeap, ICompression::COMPLEVEL_NONE));
        EXPECT_EQ(rewrittenOnHeap.m_Bytes, rewritten.m_Bytes);
    }
}
