// The level's material order against a database of test materials.
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Data/XMLTestSupport.h"
#include "Tests/Engine/Render/MaterialFileWriter.h"
#include "Tools/assetconv/MaterialWriter.h"
#include "Tools/bxml/TextXML.h"

#include "Engine/Core/Core.h"
#include "Engine/Core/Thread.h"
#include "Engine/Data/Database.h"
#include "Engine/Data/XMLBuilder.h"
#include "Engine/Data/XMLReader.h"
#include "Engine/IO/ICompression.h"
#include "Engine/Render/MaterialAsset.h"
#include "Engine/Render/MaterialOrderComponent.h"
#include "Engine/Render/TextureAsset.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{
// A material drawn with the blend mode given; GX_BM_SUBTRACT stores 3 as its semi-transparency.
std::string MaterialText(const char* pBlend)
{
    // The text describes a single stage that passes the raster colour through, so the materials
    // differ only in their blend mode, from which the default stage follows.
    return std::string("shader Default\n"
                       "renderStates alphaBlend=") +
           pBlend +
           " cullMode=GX_CULL_NONE zEnable=1 zWriteEnable=1 zFunction=GX_LEQUAL\n"
           "channel channel=GX_COLOR0 inputReg=GX_SRC_REG,GX_SRC_REG enable=0\n"
           "alphaChannel channel=GX_ALPHA0 inputReg=GX_SRC_REG,GX_SRC_REG enable=0\n"
           "blend texCoord=GX_TEXCOORD_NULL texMap=GX_TEXMAP_NULL channel=GX_COLOR0A0 "
           "color=GX_CC_ZERO,GX_CC_ZERO,GX_CC_ZERO,GX_CC_RASC alpha=GX_CA_ZERO,GX_CA_ZERO,GX_CA_ZERO,GX_CA_RASA\n";
}

// Builds one stage's list as level XML, named after the stage. The order of the vector is the
// order of the elements, and so the position each material should get: {"sky", "moss"} puts sky at
// 0 and moss at 1. Names go in unescaped and gain a ".material" suffix.
std::string List(const char* pName, const std::vector<const char*>& materials)
{
    std::string text = std::string("<_Object name=\"") + pName + "\" type=\"System.Collections.IEnumerable\">";
    for (const char* pMaterial : materials)
        text += std::string("<_Object name=\"Element\" type=\"VX.Utility.IntermediateAsset\">") + pMaterial +
                ".material</_Object>";
    return text + "</_Object>";
}

// Gives each test its own database with six loaded materials and one handle without an asset. A
// test calls Initialize with its lists and then either SetRenderStages or sends a database event,
// and reads the stages back from the materials.
class MaterialOrderComponentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Thread::SetMainThreadId(Thread::GetCurrentThreadId());
        // SetUp runs for each test while the registrar is global, so the type may already be there
        // from the test before.
        if (!g_AssetTypeRegistrar.IsRegistered(MaterialAsset::Type.Id))
            MaterialAsset::Type.Register();
        // Kept so that TearDown can put it back; the component under test must find this fixture's
        // database instead.
        m_pPrevious = Core::GetDatabase();
        Core::SetDatabase(&m_Database);
        // Blend modes: none (opaque), blend (1) and subtract (3).
        const std::pair<const char*, const char*> kMaterials[] = {
            {"rock", "GX_BM_NONE"}, {"moss", "GX_BM_NONE"}, {"glass", "GX_BM_BLEND"},
            {"shade", "GX_BM_SUBTRACT"}, {"water", "GX_BM_BLEND"}, {"sky", "GX_BM_NONE"}};
        DebugTesting::AssertCapture capture;   // no shaders in this database
        for (const auto& m : kMaterials)
        {
            std::string file, error;
            // A failed ASSERT leaves SetUp at once, but TearDown still runs, so it cleans up by
            // walking m_Materials rather than a fixed list of names.
            ASSERT_EQ(1, MaterialWriter::Write(MaterialText(m.second), m.first, &file, &error)) << error;
            MaterialAsset* pMaterial = new MaterialAsset;
            ASSERT_EQ(1, MaterialFiles::LoadAsset(*pMaterial, std::vector<uint8_t>(file.begin(), file.end()), m.first));
            // The handle makes the material findable by name and type, while m_Materials keeps the
            // pointer that TearDown deletes.
            AssetHandle* pHandle = m_Database.GetAssetHandle(m.first, MaterialAsset::Type.Id, 0);
            pHandle->SetAsset(pMaterial);
            m_Materials[m.first] = pMaterial;
        }
        // Asked for but never given an asset, which makes it the entry for a listed material that
        // is not loaded.
        m_pUnloaded = m_Database.GetAssetHandle("ghost", MaterialAsset::Type.Id, 0);
    }

    void TearDown() override
    {
        // Comes first so that the component is detached before the materials go. A test may have
        // called it already, so Uninitialize has to bear a second call.
        m_Component.Uninitialize();
        for (auto& m : m_Materials)
        {
            // The handle is emptied before the delete, so the database is not left with a pointer
            // to a freed material.
            m_Database.GetAssetHandle(m.first.c_str(), MaterialAsset::Type.Id, 0)->SetAsset(nullptr);
            m.second->Unload();
            delete m.second;
        }
        Core::SetDatabase(m_pPrevious);
    }

    // Reads the level's "MaterialOrder" object from the lists given, below a level root.
    void Initialize(const std::string& lists)
    {
        std::string text = "<?xml version=\"1.0\"?>\n<Level>"
                           "<_Object name=\"MaterialOrder\" type=\"VX.Data.Level.MaterialOrderData\">" +
                           lists + "</_Object></Level>\n";
        // The text goes through the binary form because the reader loads BXML: parse into the
        // builder, write the bytes out, then load them back.
        XMLBuilder  builder;
        std::string error;
        ASSERT_TRUE(TextXML::Parse(text, "level", &builder, &error)) << error;
        XMLTesting::ByteOutputStream out;
        ASSERT_TRUE(builder.WriteBinaryXML(&out, ICompression::COMPLEVEL_NONE));
        XMLTesting::ByteInputStream stream(out.m_Bytes);
        ASSERT_TRUE(m_Reader.LoadFromBXML(&stream));
        // The component looks for its object from the current tag, so the reader is put on the
        // level root first. The check after the call makes sure the component leaves it there for
        // whoever reads next.
        m_Reader.SetCurrentTag(m_Reader.GetRootTag());
        m_Component.Initialize(&m_Reader);
        EXPECT_EQ(m_Reader.GetRootTag(), m_Reader.GetCurrentTag());
    }

    // The name must be one of the six from SetUp. Indexing the map with another would add a null
    // entry, which TearDown would then try to unload.
    MaterialAsset* Material(const char* pName) { return m_Materials[pName]; }

    Database                               m_Database;
    Database*                              m_pPrevious = nullptr;
    XMLReader                              m_Reader;
    // Declared after the database and the reader, so it is destroyed before both.
    MaterialOrderComponent                 m_Component;
    std::map<std::string, MaterialAsset*>  m_Materials;
    AssetHandle*                           m_pUnloaded = nullptr;
};
} // namespace

TEST_F(MaterialOrderComponentTest, ListedMaterialsTakeTheirStageAndPlaceOthersTheirDefault)
{
    // The lists cover the cases together: moss is in two of them, ghost has no asset, water and
    // shade are in none, and Custom2 is skipped.
    Initialize(List("Custom1", {"sky", "moss"}) + List("Custom3", {"moss"}) +
               List("Custom4", {"rock", "ghost", "glass"}));
    m_Component.SetRenderStages();
    struct Case
    {
        const char*           material;
        Renderer::RenderStage stage;
        float                 position;
    };
    const Case kCases[] = {
        {"sky", Renderer::RenderStage_Custom1, 0.0f},
        {"moss", Renderer::RenderStage_Custom1, 1.0f},    // the lower stage wins over Custom3
        {"rock", Renderer::RenderStage_Custom4, 0.0f},
        {"glass", Renderer::RenderStage_Custom4, 2.0f},   // third in its list: an unloaded entry counts
        {"water", Renderer::RenderStage_Transparency, 0.0f},
        {"shade", Renderer::RenderStage_Transparency, 0.0f},   // blends by subtraction: not opaque here
    };
    for (const Case& c : kCases)
    {
        EXPECT_EQ(c.stage, Material(c.material)->GetRenderStage()) << c.material;
        EXPECT_FLOAT_EQ(c.position, Material(c.material)->GetRenderPosition()) << c.material;
    }
    // Pins the number behind the name, since the comparisons above would still pass if the
    // enumerators were renumbered.
    EXPECT_EQ(7, (int)Renderer::RenderStage_Custom4);
    // Being listed must not give the handle an asset; it only takes up a place.
    EXPECT_EQ(nullptr, m_pUnloaded->GetAssetPointer());
}

TEST_F(MaterialOrderComponentTest, AMaterialNoLongerListedReturnsToItsDefaultStage)
{
    // Both get a custom stage by hand, as if left from an earlier order, and neither is in the
    // list below. Rock has to fall back to opaque at position 0 and glass to transparency, each by
    // its blend mode.
    Material("rock")->SetRenderOrder(Renderer::RenderStage_Custom2, 4.0f);
    Material("glass")->SetRenderOrder(Renderer::RenderStage_Custom5, 1.0f);
    Initialize(List("Custom2", {"moss"}));
    m_Component.SetRenderStages();
    EXPECT_EQ(Renderer::RenderStage_Opaque, Material("rock")->GetRenderStage());
    EXPECT_FLOAT_EQ(0.0f, Material("rock")->GetRenderPosition());
    EXPECT_EQ(Renderer::RenderStage_Transparency, Material("glass")->GetRenderStage());
    EXPECT_EQ(Renderer::RenderStage_Custom2, Material("moss")->GetRenderStage());
}

TEST_F(MaterialOrderComponentTest, WithoutTheObjectEveryMaterialTakesItsDefaultStage)
{
    // The helper still writes the MaterialOrder object, with no lists inside, so nothing is placed
    // by name.
    Initialize("");
    // Set after Initialize, so it is SetRenderStages that has to clear it.
    Material("sky")->SetRenderOrder(Renderer::RenderStage_Custom1, 3.0f);
    m_Component.SetRenderStages();
    EXPECT_EQ(Renderer::RenderStage_Opaque, Material("sky")->GetRenderStage());
    EXPECT_EQ(Renderer::RenderStage_Transparency, Material("water")->GetRenderStage());
}

TEST_F(MaterialOrderComponentTest, PackagesAndMaterialReloadsPlaceMaterialsAgain)
{
    // SetRenderStages is never called in this test; the stages can change only through the events
    // sent below.
    Initialize(List("Custom5", {"rock"}));
    EventSystem::Channel* pChannel = m_Database.GetChannel();
    ASSERT_NE(nullptr, pChannel);

    // The stage is checked right after Send, so the component has to do its work within the call
    // and not later.
    pChannel->Send("PackageLoaded", 7u);
    EXPECT_EQ(Renderer::RenderStage_Custom5, Material("rock")->GetRenderStage());

    // Another asset's reload leaves the stages alone; a material's places them again.
    Material("rock")->SetRenderOrder(Renderer::RenderStage_Opaque, 0.0f);
    // A bare handle with only a type, which is all the component has to tell a texture's reload
    // from a material's.
    AssetHandle other;
    other.SetType(TextureAsset::Type.Id);
    pChannel->Send("AssetReloaded", &other);
    EXPECT_EQ(Renderer::RenderStage_Opaque, Material("rock")->GetRenderStage());
    // Moss is in no list, yet rock moves back to Custom5: a material's reload applies the whole
    // order again, not just the place of the one reloaded.
    pChannel->Send("AssetReloaded", m_Database.GetAssetHandle("moss", MaterialAsset::Type.Id, 0));
    EXPECT_EQ(Renderer::RenderStage_Custom5, Material("rock")->GetRenderStage());

    // Once unsubscribed, nothing follows.
    m_Component.Uninitialize();
    // Rock is moved off Custom5 first, otherwise a subscription still alive would leave no trace.
    Material("rock")->SetRenderOrder(Renderer::RenderStage_Opaque, 0.0f);
    pChannel->Send("PackageLoaded", 8u);
    EXPECT_EQ(Renderer::RenderStage_Opaque, Material("rock")->GetRenderStage());
}
