// The level's image and label entities: their icon takes place, scale, angle, colour and text from the
// description, and is the entity's only renderable.
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Data/XMLTestSupport.h"
#include "Tools/bxml/TextXML.h"
#include "Engine/Containers/ContainerList.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Data/XMLBuilder.h"
#include "Engine/Data/XMLReader.h"
#include "Engine/IO/ICompression.h"
#include "Engine/Entities/EntityID.h"
#include "Engine/Math/VXMath.h"
#include "Engine/UI/UIImageEntity.h"
#include "Engine/UI/UILabelEntity.h"

#include <gtest/gtest.h>

#include <string.h>

#include <fstream>
#include <sstream>
#include <string>

namespace
{
// An upright placement with the same scale on all three axes and the position in the translation.
// There is no rotation in it; the image entity's angle comes from m_Angle.
Matrix UIEntityPlacement(float scale, float x, float y)
{
    Matrix m = Math::IdentityMatrix;
    m.SetRow(0, Vector(scale, 0.0f, 0.0f, 0.0f));
    m.SetRow(1, Vector(0.0f, scale, 0.0f, 0.0f));
    m.SetRow(2, Vector(0.0f, 0.0f, scale, 0.0f));
    m.SetTranslation(Vector(x, y, 0.0f, 1.0f));
    return m;
}
} // namespace

TEST(UIEntityTest, AnImageTakesItsPlaceScaleAngleAndColourFromItsDescription)
{
    // Colours become 8-bit channels in the order alpha, red, green, blue, with the fraction cut
    // off: 0.5 * 255 = 127.5 gives 0x7F. Values above one are not clamped but lose their higher
    // bits: 1.5 * 255 = 382.5 gives 382, or 0x17E, of which 0x7E is left. The angle goes in as
    // degrees and comes out as radians.
    const struct
    {
        const char*  pName;
        Vector       color;
        float        degrees;
        float        scale;
        float        x, y;
        unsigned int argb;
        float        radians;
    } kCases[] = {
        {"opaque orange", Vector(1.0f, 0.5f, 0.0f, 1.0f), 0.0f, 1.0f, 40.0f, 404.0f, 0xFFFF7F00u, 0.0f},
        {"turned a quarter", Vector(0.0f, 0.0f, 1.0f, 0.5f), 90.0f, 1.0f, 0.0f, 0.0f, 0x7F0000FFu, 1.5707961f},
        {"twice the size", Vector(1.0f, 1.0f, 1.0f, 1.0f), 0.0f, 2.0f, 320.5f, 240.4f, 0xFFFFFFFFu, 0.0f},
        {"colour above one keeps 8 bits", Vector(1.5f, 0.0f, 0.0f, 1.0f), 0.0f, 1.0f, 0.0f, 0.0f, 0xFF7E0000u, 0.0f},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pName);
        UIImageEntityDesc desc;
        desc.m_EntityID = EntityID::Create();
        strcpy(desc.m_Name, "Badge");
        desc.m_WorldMatrix = UIEntityPlacement(c.scale, c.x, c.y);
        desc.m_Color = c.color;
        desc.m_Width = 48.0f;
        desc.m_Height = 24.0f;
        desc.m_Angle = c.degrees;
        desc.m_RenderOrder = 5;
        UIImageEntity image;
        image.Initialize(&desc);
        ImageIcon* pIcon = image.GetImageIcon();
        EXPECT_EQ(c.argb, pIcon->GetColor());
        EXPECT_FLOAT_EQ(c.radians, pIcon->GetAngle());
        EXPECT_FLOAT_EQ(c.scale, pIcon->GetScale());
        EXPECT_FLOAT_EQ(48.0f, pIcon->GetWidth());
        EXPECT_FLOAT_EQ(24.0f, pIcon->GetHeight());
        EXPECT_EQ(5, pIcon->GetRenderOrder());
        // No case expects -1, so a GetPosition that wrote nothing would be noticed.
        float x = -1.0f, y = -1.0f;
        pIcon->GetPosition(&x, &y);
        // The icon sits on whole pixels. The expected value comes from the same conversion
        // function, so the test doesn't settle how 320.5 is rounded.
        EXPECT_FLOAT_EQ((float)Math::FloatToInt(c.x), x);
        EXPECT_FLOAT_EQ((float)Math::FloatToInt(c.y), y);
        ContainerList<Renderable*> list(4, 4, 64);
        image.GetRenderables(&list);
        ASSERT_EQ(1, list.GetSize());
        // The list holds base class pointers, so the icon is converted to one before the addresses
        // are compared.
        EXPECT_EQ(static_cast<Renderable*>(pIcon), list[0]);
        EXPECT_TRUE(image.IsTypeOf(UIImageEntity::Type.Id));
        EXPECT_FALSE(image.IsTypeOf(UILabelEntity::Type.Id));
        // The description and the entity are made anew for each case, so each entity is taken down
        // before it goes out of scope.
        image.UnInitialize();
    }
}

// The text icon is made to hold exactly the label's text; an empty label holds one character.
TEST(UIEntityTest, ALabelsTextIconFitsItsTextExactly)
{
    // The capacity is the length of the text plus one for the terminator: "THE MEADOW" has 10
    // characters and needs 11. TextIcon cuts a text to one less than its capacity, so anything
    // smaller would lose the last letter.
    const struct
    {
        const char* pText;
        int         capacity;
    } kCases[] = {{"", 1}, {"THE MEADOW", 11}};
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pText);
        UILabelEntityDesc desc;
        desc.m_EntityID = EntityID::Create();
        strcpy(desc.m_Name, "Label");
        desc.m_WorldMatrix = UIEntityPlacement(2.0f, 150.0f, 404.0f);
        desc.m_Color = Vector(1.0f, 0.5f, 0.0f, 1.0f);
        desc.m_RenderOrder = 3;
        // Must be in place before Initialize, which sizes the icon from it.
        strcpy(desc.m_Text, c.pText);
        UILabelEntity label;
        label.Initialize(&desc);
        TextIcon* pIcon = label.GetTextIcon();
        EXPECT_EQ(c.capacity, pIcon->GetMaxTextLength());
        EXPECT_STREQ(c.pText, pIcon->GetText());
        EXPECT_EQ(0xFFFF7F00u, pIcon->GetColor());
        EXPECT_FLOAT_EQ(2.0f, pIcon->GetScale());
        EXPECT_EQ(3, pIcon->GetRenderOrder());
        ContainerList<Renderable*> list(4, 4, 64);
        label.GetRenderables(&list);
        ASSERT_EQ(1, list.GetSize());
        EXPECT_EQ(static_cast<Renderable*>(pIcon), list[0]);
        label.UnInitialize();
    }
}

// The demo level's HUD elements read the way the scene reads them.
TEST(UIEntityTest, TheDemoLevelsBadgeAndLabelTakeTheValuesWrittenThere)
{
    // Reads the level from the source tree itself, so editing these two entities in DemoLevel.xml
    // means editing the values below as well.
    std::ifstream file(std::string(QM_SOURCE_DIR) + "/Data/Database/DemoLevel.xml");
    ASSERT_TRUE(file.good());
    std::stringstream text;
    text << file.rdbuf();
    XMLBuilder  builder;
    std::string error;
    // The text is parsed into a builder, written out as binary XML without compression and loaded
    // again, because XMLReader is given the binary form here.
    ASSERT_TRUE(TextXML::Parse(text.str(), "DemoLevel", &builder, &error)) << error;
    XMLTesting::ByteOutputStream out;
    ASSERT_TRUE(builder.WriteBinaryXML(&out, ICompression::COMPLEVEL_NONE));
    XMLTesting::ByteInputStream in(out.m_Bytes);
    XMLReader                   reader;
    ASSERT_TRUE(reader.LoadFromBXML(&in));
    // Fills the description from the first entity whose type is, or derives from, the given name.
    // The root's first _Object holds the entities, and its _Object children are walked until one
    // matches. Returns what Populate returned, or 0 when no child matched.
    auto read = [&](const char* pTypeName, EntityDesc* pDesc) {
        void* hEntities = reader.FindFirstChild(reader.GetRootTag(), "_Object");
        int   search = 0;
        int   found = 0;
        for (void* h = reader.OpenChildSearch(hEntities, "_Object", &search); h != nullptr && !found;
             h = reader.GetNextChild(search))
        {
            // GetBaseTag is given no tag and works from the reader's current one, so that has to
            // be set for each child first.
            reader.SetCurrentTag(h);
            if (ObjectUtil::GetBaseTag(&reader, pTypeName) == nullptr)
                continue;
            // Set again so that Populate starts at the entity's own tag, wherever the type check
            // left the reader.
            reader.SetCurrentTag(h);
            found = pDesc->Populate(&reader);
            // Populate must leave the current tag as it found it, so that a caller can go on
            // reading from there.
            EXPECT_EQ(h, reader.GetCurrentTag()) << pTypeName << ": the reader's tag is given back";
        }
        // Reached after a match as well as after the last child, so the search is closed either
        // way.
        reader.CloseChildSearch(search);
        return found;
    };
    // Put in place before the two reads, so that the final check covers asserts from both.
    DebugTesting::AssertCapture capture;
    UIImageEntityDesc           badge;
    ASSERT_EQ(1, read("VX.Data.Level.UIImageEntityData", &badge));
    EXPECT_STREQ("HUDBadge", badge.m_Name);
    EXPECT_EQ(0xFFFFC040u, UIColorToARGB(badge.m_Color));
    EXPECT_FLOAT_EQ(48.0f, badge.m_Width);
    EXPECT_FLOAT_EQ(48.0f, badge.m_Height);
    EXPECT_FLOAT_EQ(0.0f, badge.m_Angle);
    EXPECT_EQ(5, badge.m_RenderOrder);
    Vector at;
    badge.m_WorldMatrix.GetTranslation(&at);
    EXPECT_FLOAT_EQ(40.0f, at.GetX());
    EXPECT_FLOAT_EQ(404.0f, at.GetY());

    UILabelEntityDesc label;
    ASSERT_EQ(1, read("VX.Data.Level.UILabelEntityData", &label));
    EXPECT_STREQ("HUDLevelName", label.m_Name);
    EXPECT_STREQ("THE MEADOW", label.m_Text);
    EXPECT_EQ(0xFFFFE8A0u, UIColorToARGB(label.m_Color));
    EXPECT_EQ(5, label.m_RenderOrder);
    // The scale lies on the matrix's diagonal, so the first element of row 0 gives it.
    Vector firstRow;
    label.m_WorldMatrix.GetRow(0, &firstRow);
    EXPECT_FLOAT_EQ(2.0f, firstRow.GetX()) << "twice the font's size";
    EXPECT_EQ(0u, capture.GetCount());
}
