// `assetconv localize`: the demo's localisation tables load as the engine's tables with every text in
// place, and bad sources name their line.
#include "Tests/Tools/ToolRunner.h"
#include "Tools/bxml/ToolStreams.h"

#include "Engine/Data/LocalizeAsset.h"
#include "Tests/Engine/Data/LocalizeTestTables.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class AssetConvLocalizeTest : public localizetest::TablesTest
{
};

// Writes the text byte for byte, so a test can hand the tool invalid UTF-8 or carriage returns. A
// failed write is recorded, and the path is returned all the same.
std::string WriteSource(const std::string& dir, const std::string& name, const std::string& text)
{
    std::string path = dir + name;
    EXPECT_EQ(1, ToolStreams::WriteWholeFile(path.c_str(), text));
    return path;
}
} // namespace

TEST_F(AssetConvLocalizeTest, TheDemosTablesHoldTheFrontEndsTexts)
{
    // One sample text per table; together they include accented capitals, which show that the
    // UTF-8 source arrives as the right UTF-16 units.
    const struct
    {
        const char*     pTable;
        const char*     pKey;
        const char16_t* pText;
    } kCases[] = {{"Localization_US", "FE_NEW_GAME", u"NEW GAME"},
                  {"Localization_EN", "FE_RESET_CHAPTER", u"RESET CHAPTER"},
                  {"Localization_FR", "FE_NEW_GAME", u"NOUVELLE PARTIE"},
                  {"Localization_EF", "FE_RESET_CHAPTER", u"R\u00C9INITIALISER LE CHAPITRE"},
                  {"Localization_SP", "FE_NEW_GAME", u"JUEGO NUEVO"},
                  {"Localization_ES", "FE_RESET_CHAPTER", u"REINICIAR CAP\u00CDTULO"},
                  {"Localization_DE", "FE_RESET_CHAPTER", u"KAPITEL ZUR\u00DCCKSETZEN"},
                  {"Localization_IT", "FE_OPTIONS", u"OPZIONI"}};
    const char* const kKeys[] = {"FE_NEW_GAME", "FE_CONTINUE", "FE_OPTIONS", "FE_RESET_CHAPTER"};
    std::string       dir = tooltest::ScratchDir("assetconv");
    for (const auto& c : kCases)
    {
        std::string source = std::string(QM_SOURCE_DIR) + "/Data/UI/" + c.pTable + ".txt";
        std::string out = dir + c.pTable + ".localize", errors, bytes;
        ASSERT_EQ(0, tooltest::RunTool("assetconv", "localize " + source + " " + out, &errors)) << errors;
        ASSERT_EQ(1, ToolStreams::ReadWholeFile(out.c_str(), &bytes));
        LocalizeAsset             table;
        localizetest::BytesStream stream(bytes);
        ASSERT_EQ(1, table.Load(&stream)) << c.pTable;
        // A count of 4 together with finding the four keys below means that the table holds these
        // keys and no extra ones.
        EXPECT_EQ(4, table.GetNumStrings()) << c.pTable;
        for (const char* pKey : kKeys)
            EXPECT_NE(nullptr, table.GetString(pKey)) << c.pTable << " " << pKey;
        // Stops the test before a missing text would be handed on for conversion to a string.
        ASSERT_NE(nullptr, table.GetString(c.pKey)) << c.pTable;
        EXPECT_EQ(std::u16string(c.pText), localizetest::Text(table.GetString(c.pKey))) << c.pTable;
        table.Unload();
    }
}

// Text past the basic plane becomes a surrogate pair; an empty text is one zero unit.
TEST_F(AssetConvLocalizeTest, TextsBecomeBigEndianUTF16)
{
    std::string dir = tooltest::ScratchDir("assetconv");
    // The comment and the empty line must produce nothing, and the blanks and the carriage return
    // after A's text must be dropped.
    std::string source = WriteSource(dir, "units.txt", "# comment\n\nA  \xC3\xA9\xF0\x9F\x98\x80  \r\nB\n");
    std::string out = dir + "units.localize", errors, bytes;
    ASSERT_EQ(0, tooltest::RunTool("assetconv", "localize " + source + " " + out, &errors)) << errors;
    ASSERT_EQ(1, ToolStreams::ReadWholeFile(out.c_str(), &bytes));
    // The first four bytes give the length of the rest, 14: 2 for the key A, 8 for its text, 2 for
    // B and 2 for the empty text. U+1F600 less 0x10000 is 0xF600, whose upper and lower ten bits
    // give D83D and DE00. The explicit size 18 is needed because the literal contains zero bytes,
    // and it is split after \x0E so that the A is not read as another hex digit.
    EXPECT_EQ(std::string("\0\0\0\x0E" "A\0" "\0\xE9\xD8\x3D\xDE\x00\0\0" "B\0" "\0\0", 18), bytes);
}

TEST_F(AssetConvLocalizeTest, BadSourcesNameTheirLine)
{
    const struct
    {
        const char* pText;
        const char* pMessage;
    } kCases[] = {{"A one\nA two\n", "line 2: the key A is given twice"},
                  {"# c\nA \xC3\n", "line 2: the text is not UTF-8"},
                  {"A \xC0\x80\n", "line 1: the text is not UTF-8"},
                  {"A \xED\xA0\x80\n", "line 1: the text is not UTF-8"},
                  {"\xC3\xA9 text\n", "line 1: the key must be printable ASCII"}};
    std::string dir = tooltest::ScratchDir("assetconv");
    for (const auto& c : kCases)
    {
        std::string source = WriteSource(dir, "bad.txt", c.pText);
        std::string errors;
        EXPECT_NE(0, tooltest::RunTool("assetconv", "localize " + source + " " + dir + "bad.localize", &errors)) << c.pMessage;
        EXPECT_NE(std::string::npos, errors.find(c.pMessage)) << errors;
    }
    // 512 characters is the first length past the limit of 511.
    std::string longKey = WriteSource(dir, "long.txt", std::string(512, 'K') + " text\n");
    std::string errors;
    EXPECT_NE(0, tooltest::RunTool("assetconv", "localize " + longKey + " " + dir + "long.localize", &errors));
    EXPECT_NE(std::string::npos, errors.find("line 1: the key is longer than 511 characters")) << errors;
}
