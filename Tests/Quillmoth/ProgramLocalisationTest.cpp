// Localisation and the debug read-out in the running program: the front end loads the localisation
// table of the console's language from the interface database and its menu shows that table's
// texts; the root's read-out of sectors, camera and frame rates is drawn at the screen's upper right.
#include "Tests/ProgramRun.h"
#include "Tests/TestScratch.h"
#include "Tests/Host/WiiSDK/GXPictureTest.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string>
#include <vector>

TEST(ProgramLocalisationTest, TheFrontEndsMenuShowsTheTextsOfTheConsolesLanguage)
{
    const struct
    {
        const char* pLanguage;
        const char* pTable;
        const char* pFont;
        const char* pShown;
    } kCases[] = {
        {"French", "Localization_FR", "fonts_enext", "UI event Shown NOUVELLE PARTIE / CONTINUER / OPTIONS / RECOMMENCER LE CHAPITRE from"},
        // A language without tables of its own reads English.
        {"Dutch", "Localization_US", "fonts_en", "UI event Shown NEW GAME / CONTINUE / OPTIONS / RESET CHAPTER from"}};
    for (const auto& c : kCases)
    {
        ProgramRun run = RunDemo(150, std::string(), {"--startup", "UI_FrontEnd", "--language", c.pLanguage});
        ASSERT_EQ(0, run.exitCode) << c.pLanguage << "\n" << run.output;
        const size_t loaded = run.output.find(std::string("QMGameEntity: localisation ") + c.pTable + " loaded");
        const size_t started = run.output.find("QMGameEntity: front end UI_FrontEnd started");
        const size_t shown = run.output.find(c.pShown);
        ASSERT_NE(std::string::npos, loaded) << c.pLanguage << "\n" << run.output;
        ASSERT_NE(std::string::npos, shown) << c.pLanguage << "\n" << run.output;
        EXPECT_LT(loaded, started) << c.pLanguage;
        EXPECT_TRUE(run.Has(std::string("QMGameEntity: fonts from ") + c.pFont + "\n")) << c.pLanguage;
        EXPECT_FALSE(run.Has("FE_")) << c.pLanguage << ": a text without its table\n" << run.output;
        EXPECT_EQ(std::string::npos, run.output.find("has no localisation")) << c.pLanguage;
    }
}

// The read-out's white text stands right-aligned at the screen's upper right, in the rows of its six
// labels, and nowhere else up there.
TEST(ProgramLocalisationTest, TheDebugReadOutIsDrawnAtTheUpperRight)
{
    std::string dir = TestScratch::MakeDir("program-readout-");
    std::string shot = dir + "/shot.png";
    ProgramRun  run = RunDemo(120, "", {"--screenshot", shot});
    ASSERT_EQ(0, run.exitCode) << run.output;
    EXPECT_EQ(1u, run.Count("QMGameEntity: debug read-out shown")) << run.output;
    std::vector<uint8_t> rgba;
    int                  width = 0, height = 0;
    ASSERT_TRUE(PngRead(shot.c_str(), &rgba, &width, &height));
    ASSERT_GE(width, 320);
    auto white = [&](int x, int y) {
        const uint8_t* p = &rgba[((size_t)y * width + x) * 4];
        return p[0] > 245 && p[1] > 245 && p[2] > 245;
    };
    int inRows = 0, aboveRows = 0, belowRows = 0;
    for (int x = width - 220; x < width; ++x)
    {
        for (int y = 0; y < 45; ++y)
            aboveRows += white(x, y);
        for (int y = 50; y < 140; ++y)
            inRows += white(x, y);
        for (int y = 145; y < 200; ++y)
            belowRows += white(x, y);
    }
    EXPECT_GT(inRows, 200) << run.output;
    EXPECT_LT(aboveRows, 20);
    EXPECT_LT(belowRows, 20);
    TestScratch::RemoveTree(dir);
}
