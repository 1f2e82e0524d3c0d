// The demo level's own text source read the way the scene reads it: its level settings, fog, sun and
// lantern descriptions take the values written there.
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Data/XMLTestSupport.h"
#include "Tools/bxml/TextXML.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Data/XMLBuilder.h"
#include "Engine/Data/XMLReader.h"
#include "Engine/Entities/LevelInfoEntity.h"
#include "Engine/IO/ICompression.h"
#include "Engine/Render/DirectionalLightEntity.h"
#include "Engine/Render/FogEntity.h"
#include "Engine/Render/SpotLightEntity.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace
{
// Holds the demo level in an XMLReader. The reader loads binary XML, so SetUp first turns the text
// into that form in memory and no converted file is needed on disk.
class LightEntityDataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::ifstream file(std::string(QM_SOURCE_DIR) + "/Data/Database/DemoLevel.xml");
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a
        // loaded reader.
        ASSERT_TRUE(file.good());
        std::stringstream text;
        text << file.rdbuf();
        XMLBuilder  builder;
        std::string error;
        ASSERT_TRUE(TextXML::Parse(text.str(), "DemoLevel", &builder, &error)) << error;
        XMLTesting::ByteOutputStream out;
        // The builder's tree is written uncompressed into a byte stream, and the reader below is
        // loaded from those same bytes.
        ASSERT_TRUE(builder.WriteBinaryXML(&out, ICompression::COMPLEVEL_NONE));
        XMLTesting::ByteInputStream in(out.m_Bytes);
        ASSERT_TRUE(m_Reader.LoadFromBXML(&in));
    }

    // Fills the description from the level's element of that type; 0 when there is none.
    int Read(const char* pTypeName, EntityDesc* pDesc)
    {
        // The level's entities are "_Object" elements nested in the root's first "_Object" child,
        // hence the same name at both depths.
        void* hEntities = m_Reader.FindFirstChild(m_Reader.GetRootTag(), "_Object");
        int   search = 0;
        void* hElement = m_Reader.OpenChildSearch(hEntities, "_Object", &search);
        int   found = 0;
        // Stops at the first element whose Populate succeeds. An element of the right type that
        // fails to populate does not end the search, so 0 also covers that case. The step to the
        // next child still runs once after a success, which is why the tag is compared inside the
        // body.
        for (; hElement != nullptr && !found; hElement = m_Reader.GetNextChild(search))
        {
            // The type lookup works from the reader's current tag, so it has to be pointed at this
            // element first.
            m_Reader.SetCurrentTag(hElement);
            if (ObjectUtil::GetBaseTag(&m_Reader, pTypeName) == nullptr)
                continue;
            // Set once more after the lookup, so that Populate starts at the element itself
            // whatever tag the lookup left current.
            m_Reader.SetCurrentTag(hElement);
            found = pDesc->Populate(&m_Reader);
            EXPECT_EQ(hElement, m_Reader.GetCurrentTag()) << pTypeName << ": the reader's tag is given back";
        }
        // The loop has no early return, so the search opened above is closed whether or not an
        // element was found.
        m_Reader.CloseChildSearch(search);
        return found;
    }

    // The expected value goes through the same FromARGB conversion. The level writes colours as
    // signed numbers: -12829626 cast to unsigned is 0xFF3C3C46, that is alpha 255, red 60, green
    // 60 and blue 70. The alpha is checked against 1 directly, so this helper suits opaque colours
    // only.
    static void ExpectColor(unsigned int argb, const Vector& color)
    {
        Vector expected;
        expected.FromARGB(argb);
        EXPECT_FLOAT_EQ(expected.GetX(), color.GetX());
        EXPECT_FLOAT_EQ(expected.GetY(), color.GetY());
        EXPECT_FLOAT_EQ(expected.GetZ(), color.GetZ());
        EXPECT_FLOAT_EQ(1.0f, color.GetW()) << "opaque";
    }

    XMLReader m_Reader;
};
} // namespace

// The settings refer to the fog and the sun by entity id. The fog's own id is read back further
// down and must be the one named here, otherwise the reference would lead nowhere.
TEST_F(LightEntityDataTest, TheLevelSettingsNameTheFogAndTheSun)
{
    // Stays in force for the whole test, so a text that the descriptions do not recognise shows up
    // as a report even if the value it falls back to happens to fit.
    DebugTesting::AssertCapture capture;
    LevelInfoEntityDesc desc;
    ASSERT_EQ(1, Read("VX.Data.Level.LevelInfoEntityData", &desc));
    ExpectColor((unsigned int)-12829626, desc.m_AmbientColor);
    ExpectColor((unsigned int)-10850676, desc.m_BackColor);
    EXPECT_EQ(1, desc.m_UseBackColor);
    EXPECT_STREQ("6f1c2a10-0002-4c6e-9d00-000000000001", desc.m_DefaultFog.ToString());
    EXPECT_STREQ("6f1c2a10-0002-4c6e-9d00-000000000002", desc.m_DefaultDirectionalLight.ToString());
    EXPECT_EQ(0u, capture.GetCount());

    FogEntityDesc fog;
    ASSERT_EQ(1, Read("VX.Data.Level.FogEntityData", &fog));
    EXPECT_STREQ("6f1c2a10-0002-4c6e-9d00-000000000001", fog.m_EntityID.ToString());
    EXPECT_EQ(FogComponent::Type_Linear, fog.m_Type);
    EXPECT_FLOAT_EQ(500.0f, fog.m_StartDistance);
    EXPECT_FLOAT_EQ(2600.0f, fog.m_EndDistance);
    ExpectColor((unsigned int)-10850676, fog.m_Color);
    EXPECT_EQ(0u, capture.GetCount());
}

// The sun casts light on everything but takes no part in shadows, while the lantern casts shadows
// from models alone. The two therefore exercise different filter texts from the level source.
TEST_F(LightEntityDataTest, TheSunAndTheLanternTakeTheirColoursConesAndFilters)
{
    DebugTesting::AssertCapture capture;
    DirectionalLightEntityDesc sun;
    ASSERT_EQ(1, Read("VX.Data.Level.DirectionalLightEntityData", &sun));
    EXPECT_STREQ("6f1c2a10-0002-4c6e-9d00-000000000002", sun.m_EntityID.ToString());
    ExpectColor((unsigned int)-4920, sun.m_Color);
    EXPECT_FLOAT_EQ(1.0f, sun.m_Intensity);
    EXPECT_EQ(Light::SearchFilter_All, sun.m_CastLight);
    EXPECT_EQ(Light::SearchFilter_None, sun.m_CastShadow);
    EXPECT_EQ(Light::SearchFilter_None, sun.m_ReceiveShadow);
    EXPECT_FLOAT_EQ(0.04f, sun.m_ShadowIntensity) << "the default";
    Vector at;
    sun.m_WorldMatrix.GetTranslation(&at);
    EXPECT_FLOAT_EQ(1000.0f, at.GetY());

    SpotLightEntityDesc lantern;
    ASSERT_EQ(1, Read("VX.Data.Level.SpotLightEntityData", &lantern));
    ExpectColor((unsigned int)-29636, lantern.m_Color);
    EXPECT_FLOAT_EQ(0.1f, lantern.m_NearClip) << "the level's 0 plus 0.1";
    EXPECT_FLOAT_EQ(1400.0f, lantern.m_FarClip);
    EXPECT_FLOAT_EQ(30.0f, lantern.m_Hotspot);
    EXPECT_FLOAT_EQ(50.0f, lantern.m_Falloff);
    EXPECT_EQ(Light::SearchFilter_All, lantern.m_CastLight);
    EXPECT_EQ(Light::SearchFilter_ModelsOnly, lantern.m_CastShadow) << "the lantern shadows the crate";
    EXPECT_EQ(0u, capture.GetCount());
}
