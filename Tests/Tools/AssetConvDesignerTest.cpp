/*
 * Feeds small text descriptions of a sound project to the assetconv tool and checks the result in
 * two ways: the raw record's header bytes, and the tree the engine's DesignerAsset builds when it
 * loads that record. A second test feeds broken descriptions and expects exit status 1 with a
 * message that says what is wrong.
 */
#include "Engine/Audio/DesignerAsset.h"
#include "Tests/Engine/Audio/SoundTestKit.h"
#include "Tests/Tools/ToolRunner.h"

#include <gtest/gtest.h>

#include <string>

using namespace SoundTest;

TEST(AssetConvDesignerTest, AProjectDescriptionLoadsAsItsTree)
{
    std::string dir = tooltest::ScratchDir("assetconv");
    // The two sounds are written with different slashes on purpose, so both spellings must get
    // through the converter.
    tooltest::WriteText(dir + "project.txt", "# the demo's sounds\n"
                                             "group weapons\n"
                                             "  group gun\n"
                                             "    event fire 3d params 2\n"
                                             "      sound Sounds/Boom.wav\n"
                                             "      sound Sounds\\Shell.ogg\n"
                                             "  end\n"
                                             "  event reload\n"
                                             "end\n"
                                             "group ui\n"
                                             "  event click 2d\n"
                                             "end\n");
    std::string errors;
    ASSERT_EQ(0, tooltest::RunTool("assetconv", "designer " + dir + "project.txt " + dir + "project.designer", &errors))
        << errors;
    XMLTesting::Bytes record = XMLTesting::ReadFile(dir + "project.designer");
    ASSERT_GT(record.size(), 16u);
    EXPECT_EQ(0x44u, (unsigned)record[0]); // 'DESI'
    // Bytes 10 and 11 hold the payload length, high byte first, without the 16 header bytes. Such
    // a field can describe at most 65535 bytes.
    EXPECT_EQ(record.size() - 16, (size_t)record[10] << 8 | record[11]);

    LoopbackManager m;
    DesignerAsset   asset;
    asset.SetName("Project");
    BytesStream bytes(record.data(), (int)record.size());
    ASSERT_EQ(1, asset.Load(&bytes));
    ASSERT_EQ(3, asset.GetNumEvents());
    // A group's own events come before those of its subgroups, so reload has index 0 although the
    // text declares fire first. Event names carry the full group path.
    EXPECT_STREQ("weapons/reload", asset.GetEventName(0));
    EXPECT_STREQ("weapons/gun/fire", asset.GetEventName(1));
    EXPECT_STREQ("ui/click", asset.GetEventName(2));
    EXPECT_EQ(1, asset.Is3D(1));
    EXPECT_EQ(0, asset.Is3D(2));
    EXPECT_EQ(2, asset.GetEvent(1)->numParams);
    // Groups are numbered with a parent ahead of its children: weapons is 0, weapons/gun is 1 and
    // ui is 2.
    ASSERT_EQ(3, asset.GetNumGroups());
    EXPECT_STREQ("weapons/gun", asset.GetGroup(1)->name);
    asset.Unload();
}

TEST(AssetConvDesignerTest, BadDescriptionsNameTheirLine)
{
    struct BadCase { const char* text; const char* error; };
    // Line numbers count from 1. In the case with two groups, the one end closes b, so a is still
    // open when the text runs out; that message names the group instead of a line. In the last
    // case the second end has nothing left to close.
    const BadCase kCases[] = {
        {"event lonely\n", "project.txt:1: not a project item"},
        {"group a\nevent e loud\nend\n", "project.txt:2: not an event option: loud"},
        {"group a/b\nend\n", "project.txt:1: not a project item"},
        {"group a\nsound x.wav\nend\n", "project.txt:2: not a project item"},
        {"group a\nevent e params 17\nend\n", "project.txt:2: not an event option: params"},
        {"group a\ngroup b\nend\n", "group a is not closed"},
        {"group a\nend\nend\n", "project.txt:3: not a project item"},
    };
    std::string dir = tooltest::ScratchDir("assetconv");
    for (const BadCase& c : kCases)
    {
        tooltest::WriteText(dir + "project.txt", c.text);
        std::string errors;
        EXPECT_EQ(1, tooltest::RunTool("assetconv", "designer " + dir + "project.txt " + dir + "bad.designer", &errors))
            << c.text;
        EXPECT_NE(std::string::npos, errors.find(c.error)) << c.text << " -> " << errors;
    }
}
