/*
 * Runs text through a debug message record and checks what comes back: lines broken at 70
 * characters, a total cut at 511, and a title and file details kept beside the text. Wrap gives
 * each text a record of its own, so no case depends on an earlier one.
 */
#include "Engine/Core/DebugMessage.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
std::string Wrap(const std::string& text)
{
    DebugMessage record;
    // The text goes in as an argument, so a percent sign in it is not read as a format.
    record.SetMessage("%s", text.c_str());
    return record.GetMessage();
}

std::string Repeat(char c, int count) { return std::string(count, c); }

struct WrapCase
{
    const char* name;
    std::string text;
    std::string wrapped;
};
} // namespace

TEST(DebugMessageTest, WrapsLinesAtSeventyCharacters)
{
    // In the last case "away" would end at character 70, but the space after it is the 71st, so
    // the break falls on the space before it and the first line has 65 characters.
    const WrapCase cases[] = {
        {"short text is kept", "Table capacity (0) must be > 0", "Table capacity (0) must be > 0"},
        {"70 without a space gets a break after them", Repeat('x', 70), Repeat('x', 70) + "\n"},
        {"a 71st character starts the second line", Repeat('x', 71), Repeat('x', 70) + "\nx"},
        {"a word longer than a line after a short word", "a " + Repeat('y', 80), "a\n" + Repeat('y', 70) + "\n" + Repeat('y', 10)},
        {"breaks at the line's last space", Repeat('x', 65) + " " + Repeat('y', 10), Repeat('x', 65) + "\n" + Repeat('y', 10)},
        {"a space opening a line is no break point", " " + Repeat('x', 80), " " + Repeat('x', 69) + "\n" + Repeat('x', 11)},
        {"the caller's line breaks restart the count", Repeat('x', 60) + "\n" + Repeat('y', 60), Repeat('x', 60) + "\n" + Repeat('y', 60)},
        {"words", "the quick brown fox jumps over the lazy dog and keeps running far away from here",
         "the quick brown fox jumps over the lazy dog and keeps running far\naway from here"},
    };
    for (const WrapCase& c : cases)
        EXPECT_EQ(c.wrapped, Wrap(c.text)) << c.name;
}

TEST(DebugMessageTest, EveryWrappedLineFitsAndTheTextIsCutAt511)
{
    std::string text;
    for (int i = 0; i < 120; ++i)
        text += "word" + std::to_string(i) + (i % 7 == 0 ? "\n" : " ");
    // The 120 words and their separators come to 850 characters, well past the 511 that fit.
    std::string wrapped = Wrap(text);
    EXPECT_EQ(511u, wrapped.size());
    size_t start = 0;
    for (size_t end = wrapped.find('\n'); end != std::string::npos; end = wrapped.find('\n', start))
    {
        EXPECT_LE(end - start, 70u);
        start = end + 1;
    }

    // With no spaces every line holds 70 characters and a break; the last byte stays the terminator.
    std::string solid = Wrap(Repeat('z', 600));
    ASSERT_EQ(511u, solid.size());
    EXPECT_EQ(Repeat('z', 70) + "\n", solid.substr(0, 71));
    // Seven lines of 71 take 497 characters, so the seventh break is at index 496 and 14
    // characters follow it.
    EXPECT_EQ('\n', solid[70 * 7 + 6]);
}

TEST(DebugMessageTest, FileInfoKeepsPointersAndCutsTheTitle)
{
    DebugMessage record;
    const char* pFile = "Heap.cpp";
    record.SetFileInfo(nullptr, 42, "Alloc", pFile, "size > 0", "A title much longer than thirty-one characters");
    EXPECT_EQ(42, record.GetLine());
    // This compares addresses: the record holds the caller's pointer, so the string must outlive
    // it.
    EXPECT_EQ(pFile, record.GetFile());
    EXPECT_STREQ("A title much longer than thirty", record.GetTitle());
    EXPECT_EQ(AssertAction_Invalid, record.GetAction());

    record.SetFileInfo(nullptr, 1, "f", "g", "h", nullptr);
    EXPECT_STREQ("NULL", record.GetTitle());
}
