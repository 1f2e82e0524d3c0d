// `assetconv localize`: the demo's localisation tables load as the engine's tables with every text in
// place, and bad sources name their line.
#include "Tests/Tools/ToolRunner.h"
#include "Tools/bxml/ToolStreams.h"

#include "Engine/Data/LocalizeAsset.h"
#include "Engine/IO/MemoryInputStream.h"
#include "Engine/UI/ScaleformManager.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

namespace
{
class LocalizeToolStream : public MemoryInputStream
{
public:
    explicit LocalizeToolStream(const std::string& bytes)
    {
        Initialize(bytes.empty() ? 1 : (int)bytes.size());
        void* pData = nullptr;
        int   length = 0;
        Lock(&pData, &length);
        memcpy(pData, bytes.data(), bytes.size());
        Unlock();
    }
};

std::u16string LocalizedText(const void* pText)
{
    const unsigned char* p = static_cast<const unsigned char*>(pText);
    std::u16string       text;
    for (; p[0] != 0 || p[1] != 0; p += 2)
        text += (char16_t)((p[0] << 8) | p[1]);
    return text;
}

std::string WriteSource(const std::string& dir, const std::string& name, const std::string& text)
{
    std::string path = dir + name;
    EXPECT_EQ(1, ToolStreams::WriteWholeFile(path.c_str(), text));
    return path;
}
} // namespace

TEST(AssetConvLocalizeTest, TheDemosTablesHoldTheFrontEndsTexts)
{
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
    ScaleformManager::Initialize();
    for (const auto& c : kCases)
    {
        std::string source = std::string(QM_SOURCE_DIR) + "/Data/UI/" + c.pTable + ".txt";
        std::string out = dir + c.pTable + ".localize", errors, bytes;
        ASSERT_EQ(0, tooltest::RunTool("assetconv", "localize " + source + " " + out, &errors)) << errors;
        ASSERT_EQ(1, ToolStreams::ReadWholeFile(out.c_str(), &bytes));
        LocalizeAsset      table;
        LocalizeToolStream stream(bytes);
        ASSERT_EQ(1, table.Load(&stream)) << c.pTable;
        EXPECT_EQ(4, table.GetNumStrings()) << c.pTable;
        for (const char* pKey : kKeys)
            EXPECT_NE(nullptr, table.GetString(pKey)) << c.pTable << " " << pKey;
        ASSERT_NE(nullptr, table.GetString(c.pKey)) << c.pTable;
        EXPECT_EQ(std::u16string(c.pText), LocalizedText(table.GetString(c.pKey))) << c.pTable;
        table.Unload();
    }
    ScaleformManager::Release();
}

// Text past the basic plane becomes a surrogate pair; an empty text is one zero unit.
TEST(AssetConvLocalizeTest, TextsBecomeBigEndianUTF16)
{
    std::string dir = tooltest::ScratchDir("assetconv");
    std::string source = WriteSource(dir, "units.txt", "# comment\n\nA  \xC3\xA9\xF0\x9F\x98\x80  \r\nB\n");
    std::string out = dir + "units.localize", errors, bytes;
    ASSERT_EQ(0, tooltest::RunTool("assetconv", "localize " + source + " " + out, &errors)) << errors;
    ASSERT_EQ(1, ToolStreams::ReadWholeFile(out.c_str(), &bytes));
    EXPECT_EQ(std::string("\0\0\0\x0E" "A\0" "\0\xE9\xD8\x3D\xDE\x00\0\0" "B\0" "\0\0", 18), bytes);
}

TEST(AssetConvLocalizeTest, BadSourcesNameTheirLine)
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
    std::string longKey = WriteSource(dir, "long.txt", std::string(512, 'K') + " text\n");
    std::string errors;
    EXPECT_NE(0, tooltest::RunTool("assetconv", "localize " + longKey + " " + dir + "long.localize", &errors));
    EXPECT_NE(std::string::npos, errors.find("line 1: the key is longer than 511 characters")) << errors;
}
