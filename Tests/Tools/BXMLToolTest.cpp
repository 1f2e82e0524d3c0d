// The bxml tool, run as the disc build runs it.
#include "Engine/Data/XMLBuilder.h"
#include "Engine/Data/XMLReader.h"

#include "Tests/Engine/Data/XMLTestSupport.h"
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

using namespace XMLTesting;

namespace
{
std::string Tool()
{
    return tooltest::ToolPath("bxml");
}

// Callers append a file name straight onto this path, so it has to end with a separator for the
// files to land inside the directory.
std::string Scratch()
{
    return tooltest::ScratchDir("bxml_tool");
}

std::string Fixture(const char* pName)
{
    return std::string(QM_SOURCE_DIR) + "/Tests/Fixtures/BinaryXML/" + pName;
}

// Returns the tool's exit status: the tests expect 0 for success, 1 for refused input and 2 for an
// empty command line. Pass pErrors to get the messages as well.
int RunTool(const std::string& arguments, std::string* pErrors = nullptr)
{
    return tooltest::RunTool("bxml", arguments, pErrors);
}

using tooltest::WriteText;
} // namespace

// Goes text to binary to text to binary and compares the two binaries, so the layout of the
// fixture's own text does not matter.
TEST(BXMLToolTest, TextToBinaryAndBackGivesTheSameDocument)
{
    std::string dir = Scratch();
    ASSERT_EQ(0, RunTool(Fixture("TypedSample.xml") + " " + dir + "tool_a.bxml"));
    ASSERT_EQ(0, RunTool("-d " + dir + "tool_a.bxml " + dir + "tool_a.xml"));
    ASSERT_EQ(0, RunTool(dir + "tool_a.xml " + dir + "tool_b.bxml"));
    Bytes a = ReadFile(dir + "tool_a.bxml");
    // Two missing outputs would both read as empty and compare equal, so this check has to stand
    // beside the comparison.
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, ReadFile(dir + "tool_b.bxml"));

    // Equal binaries cannot show a value lost in the first conversion, since both would lack it.
    // Reading values back through XMLReader covers that.
    XMLReader reader;
    ByteInputStream in(a);
    ASSERT_EQ(1, reader.LoadFromBXML(&in));
    void* hObject = reader.FindFirstChild(reader.GetRootTag(), "_Object");
    float health[2];
    ASSERT_EQ(1, reader.GetTagValue(reader.FindFirstChild(hObject, "Health"), health, 2));
    EXPECT_EQ(-2.5f, health[1]);
    EXPECT_STREQ("hello <world>", reader.GetTagValueString(reader.FindFirstChild(hObject, "Text")));
    EXPECT_STREQ(" x ", reader.GetTagValueString(reader.FindFirstChild(hObject, "Spaced")));
    // The largest 32-bit unsigned value, which would not survive a pass through a signed int.
    unsigned int big;
    ASSERT_EQ(1, reader.GetAttribValue(reader.FindFirstAttrib(reader.GetRootTag(), "big"), &big, 1));
    EXPECT_EQ(0xFFFFFFFFu, big);
}

// Comments may stand anywhere in a tag's text; the text around them is kept whole.
TEST(BXMLToolTest, CommentsInsideATagsTextKeepTheTextAroundThem)
{
    std::string dir = Scratch();
    WriteText(dir + "comments.xml",
              "<R><!-- a -->\n"
              "  <S>te<!-- c -->xt</S>\n"
              "  <T:int>1 <!-- two --> 2<!-- end --></T:int>\n"
              "  <U> spaced <!-- c --> out </U>\n"
              "</R>\n");
    std::string errors;
    ASSERT_EQ(0, RunTool(dir + "comments.xml " + dir + "comments.bxml", &errors)) << errors;
    XMLReader reader;
    Bytes bytes = ReadFile(dir + "comments.bxml");
    ByteInputStream in(bytes);
    ASSERT_EQ(1, reader.LoadFromBXML(&in));
    void* hRoot = reader.GetRootTag();
    // "te" and "xt" join with nothing in the comment's place.
    EXPECT_STREQ("text", reader.GetTagValueString(reader.FindFirstChild(hRoot, "S")));
    int values[2] = {};
    EXPECT_EQ(1, reader.GetTagValue(reader.FindFirstChild(hRoot, "T"), values, 2));
    EXPECT_EQ(1, values[0]);
    EXPECT_EQ(2, values[1]);
    // Blanks at the outer ends are trimmed, but the one on each side of the comment stays, hence
    // two spaces in the middle.
    EXPECT_STREQ("spaced  out", reader.GetTagValueString(reader.FindFirstChild(hRoot, "U")));
}

TEST(BXMLToolTest, CompressedOutput)
{
    std::string dir = Scratch();
    ASSERT_EQ(0, RunTool(Fixture("TypedSample.xml") + " " + dir + "plain.bxml"));
    ASSERT_EQ(0, RunTool("-z 3 " + Fixture("TypedSample.xml") + " " + dir + "packed.bxml"));
    Bytes plain = ReadFile(dir + "plain.bxml");
    Bytes packed = ReadFile(dir + "packed.bxml");
    // Guards the read at offset 6 below, which would run past the end of an empty or cut-off file.
    ASSERT_GT(packed.size(), 40u);
    // Tests for equality, not for a set bit, so any further flag in the 16-bit field fails here.
    EXPECT_EQ(BXMLFLAG_COMPRESSED, BinaryXML::ReadS16(packed.data() + 6));
    EXPECT_EQ(plain, Inflate(packed));
    // The same -d command serves both files; the dump has to detect the compression by itself.
    ASSERT_EQ(0, RunTool("-d " + dir + "packed.bxml " + dir + "packed.xml"));
    ASSERT_EQ(0, RunTool("-d " + dir + "plain.bxml " + dir + "plain.xml"));
    EXPECT_EQ(ReadFile(dir + "plain.xml"), ReadFile(dir + "packed.xml"));
}

TEST(BXMLToolTest, DumpsEveryVersion)
{
    std::string dir = Scratch();
    ASSERT_EQ(0, RunTool("-d " + Fixture("Sample.1004.bxml") + " " + dir + "tool_1004.xml"));
    ASSERT_EQ(0, RunTool("-d " + Fixture("Sample.1001.bxml") + " " + dir + "tool_1001.xml"));
    Bytes text = ReadFile(dir + "tool_1004.xml");
    EXPECT_EQ(text, ReadFile(dir + "tool_1001.xml"));
    std::string dump(text.begin(), text.end());
    // Matching dumps could still both be wrong or empty, so one known line is checked too.
    EXPECT_NE(std::string::npos, dump.find("<Health:float>100 -2.5</Health:float>"));
}

TEST(BXMLToolTest, BadInputIsRefusedWithItsLine)
{
    struct Case { const char* text; const char* error; };
    const Case kCases[] = {
        {"<A>\n<B></C>\n</A>", ":2: </C> closes <B>"},
        {"<A>\n  <B:float>1 x</B:float>\n</A>", ":2: bad number 'x'"},
        {"<A:int>1</A>", "</A> closes <A:int>"},
        {"<A n:int=\"99999999999\"/>", ":1: bad integer '99999999999'"},
        {"<A:vector>1 2 3</A:vector>", "multiple of 4"},
        {"<A>text<B/>more</A>", "text after the child elements"},
        {"<A b:blob=\"\"/>", "unknown value type 'blob'"},
        {"<A>&bogus;</A>", "unknown entity"},
        {"<A/><B/>", "text after the root element"},
        {"<A>", "unexpected end"},
    };
    std::string dir = Scratch();
    for (const Case& c : kCases)
    {
        WriteText(dir + "tool_bad.xml", c.text);
        // Cases share one output name; without this, a file left by an earlier run could fail the
        // emptiness check below.
        remove((dir + "tool_bad.bxml").c_str());
        std::string errors;
        EXPECT_EQ(1, RunTool(dir + "tool_bad.xml " + dir + "tool_bad.bxml", &errors)) << c.text;
        EXPECT_NE(std::string::npos, errors.find(c.error)) << c.text << " gave " << errors;
        EXPECT_TRUE(ReadFile(dir + "tool_bad.bxml").empty()) << c.text;
    }
    EXPECT_EQ(2, RunTool("", nullptr));
    std::string errors;
    EXPECT_EQ(1, RunTool("-d " + Fixture("TypedSample.xml"), &errors));
}

// The dump refuses what the text form cannot read back: a document nested deeper than the parser
// takes is refused with a line, and one at the limit is dumped and read back.
TEST(BXMLToolTest, ADumpRefusesNestingTheTextFormCannotReadBack)
{
    struct Case { int levels; int refused; };
    // Both sides of the limit, then one far past it. The second field is also the expected exit
    // status.
    const Case kCases[] = {{1024, 0}, {1025, 1}, {3000, 1}};
    std::string dir = Scratch();
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.levels);
        XMLBuilder builder;
        void* hTag = builder.AddTag(nullptr, "L");
        // Starts at 1 because the root is already the first level: 1024 levels take 1023 more
        // tags.
        for (int level = 1; level < c.levels; ++level)
            hTag = builder.AddTag(hTag, "L");
        ByteOutputStream out;
        ASSERT_EQ(1, builder.WriteBinaryXML(&out, ICompression::COMPLEVEL_NONE));
        // Building the string from iterators keeps zero bytes, where a C string would stop at the
        // first.
        WriteText(dir + "tool_deep.bxml", std::string(out.m_Bytes.begin(), out.m_Bytes.end()));
        remove((dir + "tool_deep.xml").c_str());
        std::string errors;
        EXPECT_EQ(c.refused, RunTool("-d " + dir + "tool_deep.bxml " + dir + "tool_deep.xml", &errors)) << errors;
        if (c.refused)
            EXPECT_NE(std::string::npos, errors.find("nested deeper than 1024 levels")) << errors;
        else
            EXPECT_EQ(0, RunTool(dir + "tool_deep.xml " + dir + "tool_deep_again.bxml"));
    }
}
