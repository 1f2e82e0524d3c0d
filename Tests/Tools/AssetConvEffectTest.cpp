/*
 * Converts effect descriptions with the assetconv tool and loads the results through the engine's
 * EffectAsset, comparing the number of elements, frame sets and model sets with what each demo
 * effect should hold. Broken descriptions are run through the same command and must be refused
 * with a message that explains the mistake.
 */
#include "Tests/Engine/Render/MaterialFileWriter.h"
#include "Tests/Tools/ToolRunner.h"
#include "Tools/bxml/ToolStreams.h"

#include "Engine/Render/Effects/EffectAsset.h"
#include "Engine/Render/Effects/ElementData.h"

#include <gtest/gtest.h>

#include <string>

TEST(AssetConvEffectTest, TheDemosDescriptionsLoadAsEffectAssets)
{
    // The counts mirror the description files in the source tree, so changing one of those effects
    // means changing its row too.
    const struct
    {
        const char* pName;
        int         elements, frameSets, modelSets;
    } kCases[] = {{"CheckpointGlow", 1, 1, 0}, {"CrateDust", 3, 1, 0}, {"BurrowPebbles", 1, 0, 1}};
    std::string dir = tooltest::ScratchDir("assetconv");
    for (const auto& c : kCases)
    {
        std::string source = std::string(QM_SOURCE_DIR) + "/Data/Database/" + c.pName + ".effect.txt";
        std::string out = dir + c.pName + ".effect", errors, bytes;
        ASSERT_EQ(0, tooltest::RunTool("assetconv", "effect " + source + " " + out, &errors)) << errors;
        // The file is read whole and loaded from memory; stopping on failure keeps the counts
        // below from being taken from an asset that did not load.
        ASSERT_EQ(1, ToolStreams::ReadWholeFile(out.c_str(), &bytes));
        Effects::EffectAsset asset;
        ASSERT_EQ(1, MaterialFiles::LoadAsset(asset, std::vector<uint8_t>(bytes.begin(), bytes.end()), c.pName));
        EXPECT_EQ(c.elements, asset.GetElementCount()) << c.pName;
        EXPECT_EQ(c.frameSets, asset.GetFrameSetCount()) << c.pName;
        EXPECT_EQ(c.modelSets, asset.GetModelSetCount()) << c.pName;
        // The element count alone could be right while a slot stayed empty, so each slot is looked
        // at as well.
        for (int i = 0; i < asset.GetElementCount(); ++i)
            EXPECT_NE(nullptr, asset.GetElement(i)) << c.pName << " element " << i;
        EXPECT_FLOAT_EQ(6000.0f, asset.GetLODDistace()) << c.pName;
        asset.Unload();
    }
}

TEST(AssetConvEffectTest, BadDescriptionsNameTheirLine)
{
    // The expected text is searched for inside the tool's output, so a row may leave out the line
    // prefix. A 20 by 20 atlas would have 400 frames, above the limit of 256, and a rate with one
    // number lacks its second.
    const struct
    {
        const char* pText;
        const char* pError;
    } kCases[] = {
        {"sparkle 1\n", "line 1: 'sparkle' is not understood here"},
        {"lod far\n", "line 1: 'lod': 'far' is no number"},
        {"frameset F\n", "line 1: frameset NAME MATERIAL"},
        {"frameset F m atlas 20 20\n", "line 1: an atlas has 1 to 256 frames"},
        {"element 2d\n  rate 1\n", "'rate' takes 2 numbers"},
        {"element ref\n  size 1 2\n", "'size' is for particle systems"},
        {"element 3d\n  frameset F\n", "'frameset' is not a key of a 3d element"},
    };
    std::string dir = tooltest::ScratchDir("assetconv");
    for (const auto& c : kCases)
    {
        tooltest::WriteText(dir + "effect.txt", c.pText);
        std::string errors;
        EXPECT_EQ(1, tooltest::RunTool("assetconv", "effect " + dir + "effect.txt " + dir + "bad.effect", &errors)) << c.pText;
        EXPECT_NE(std::string::npos, errors.find(c.pError)) << c.pText << " -> " << errors;
    }
}
