// The demo's engine-drawn HUD elements in the running program: the level places an image and a label
// in the lower left of the screen, and both are on the last picture of the run.
#include "Tests/ProgramRun.h"
#include "Tests/TestScratch.h"
#include "Tests/Host/WiiSDK/GXPictureTest.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <vector>

TEST(ProgramUIEntityTest, TheHudsBadgeAndLevelNameAreDrawnWhereTheLevelPlacesThem)
{
    std::string dir = TestScratch::MakeDir("program-uientity-");
    std::string shot = dir + "/shot.png";
    ProgramRun run = RunDemo(120, "", {"--screenshot", shot});
    ASSERT_EQ(0, run.exitCode) << run.output;
    // The level's name, and the fly camera's reticle.
    EXPECT_NE(std::string::npos, run.output.find("UIImageEntity 1, UILabelEntity 2")) << run.output;
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    ASSERT_TRUE(PngRead(shot.c_str(), &rgba, &width, &height));
    ASSERT_GE(width, 320);
    ASSERT_GE(height, 440);
    auto pixel = [&](int x, int y) { return &rgba[((size_t)y * width + x) * 4]; };
    // The badge: 48 pixels square from (40, 404), the sprite tinted warm yellow, brightest at its middle.
    const uint8_t* pMiddle = pixel(64, 428);
    EXPECT_GT(pMiddle[0], 200) << (int)pMiddle[0] << " " << (int)pMiddle[1] << " " << (int)pMiddle[2];
    EXPECT_GT(pMiddle[0], pMiddle[1]);
    EXPECT_LT(pMiddle[2], 120);
    // Outside its square nothing of it shows.
    const uint8_t* pBeside = pixel(20, 428);
    EXPECT_FALSE(pBeside[0] > 200 && pBeside[2] < 120);
    // The label: its pale gold glyphs at twice the font's size, right of the badge on the same band.
    int glyphPixels = 0;
    for (int y = 390; y < 440; ++y)
        for (int x = 100; x < 320; ++x)
        {
            const uint8_t* p = pixel(x, y);
            glyphPixels += abs(p[0] - 255) < 8 && abs(p[1] - 232) < 8 && abs(p[2] - 160) < 8;
        }
    EXPECT_GT(glyphPixels, 100);
    TestScratch::RemoveTree(dir);
}
