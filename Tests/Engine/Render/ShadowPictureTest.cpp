// Whole frames with a shadowing light and with queued lines, drawn headless and compared with
// reference pictures.
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Render/MaterialFileWriter.h"
#include "Tests/Engine/Render/ShadowYard.h"
#include "Tests/Host/WiiSDK/GXPictureTest.h"
#include "Tools/assetconv/MaterialWriter.h"
#include "Tools/assetconv/ModelWriter.h"
#include "Tools/assetconv/TextureWriter.h"
#include "Tools/bxml/ToolStreams.h"

#include "Engine/Cameras/Camera.h"
#include "Engine/Core/Core.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Data/Database.h"
#include "Engine/Entities/SceneRenderLists.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Render/LightContainer.h"
#include "Engine/Render/MaterialAsset.h"
#include "Engine/Render/ModelAsset.h"
#include "Engine/Render/RenderableSearch.h"
#include "Engine/Render/Renderer.h"
#include "Engine/Render/RendererSettings.h"
#include "Engine/Render/SpotLight.h"
#include "Engine/Render/TextureAsset.h"
#include "Engine/Render/Viewport.h"
#include "Engine/Render/WiiModel.h"
#include "Engine/Render/WiiVertexManager.h"
#include "Host/HostOptions.h"
#include "Engine/Memory/AllocationScope.h"

#include <math.h>
#include <memory>

namespace
{
using ShadowYard::Box;
using ShadowYard::FlatMaterial;
using TestShadowSpot = ShadowYard::ShadowingSpot;

// Sets up one small scene per test: a flat ground, a crate floating above it, and a camera looking
// down at both. The fixture's own Database and Renderer replace the ones in Core until TearDown. A
// test adds what it wants to see, calls DrawFrame, then ReadShownFrame, and compares m_Pixels with
// a reference picture or with a copy it took earlier.
class ShadowPictureTest : public GXPictureTest
{
protected:
    void SetUp() override
    {
        // Copied before the base SetUp and the writes below, so TearDown can put back the options
        // as they were before the fixture touched them.
        m_Options = *HostGetOptions();
        GXPictureTest::SetUp();
        // Both options are fixed so that the pictures do not depend on the options the test run
        // started with.
        HostGetOptions()->pal = 0;
        HostGetOptions()->wideAspect = 0;
        // TearDown sets these two to true rather than to a saved value.
        g_Renderer_DebugGpuHangs = false;
        g_Renderer_Multithreaded = false;
        // The registrar is global and TearDown does not unregister anything, so a later test in
        // the same process finds the types already present.
        if (!g_AssetTypeRegistrar.IsRegistered(TextureAsset::Type.Id))
            TextureAsset::Type.Register();
        if (!g_AssetTypeRegistrar.IsRegistered(MaterialAsset::Type.Id))
            MaterialAsset::Type.Register();
        m_pPreviousDatabase = Core::GetDatabase();
        m_pPreviousRenderer = Core::GetRenderer();
        Core::SetDatabase(&m_Database);
        Core::SetRenderer(&m_Renderer);

        // The materials and falloff textures go into the database under these names before the
        // renderer's Initialize and LoadMaterials run. "ground" and "crate" must also be there
        // before the AddModel calls at the end, which fetch them by name.
        LoadMaterialFile("ShadowCaster", MaterialFromData("ShadowCaster"));
        LoadMaterialFile("ShadowReceiver", MaterialFromData("ShadowReceiver"));
        LoadMaterialFile("ground", FlatMaterial(200, 200, 190));
        LoadMaterialFile("crate", FlatMaterial(230, 120, 40));
        LoadFalloffs();

        m_Renderer.Initialize();
        m_Renderer.LoadMaterials();
        SceneRenderLists::Instance()->Create();
        WiiVertexManager::Instance()->InvalidateVertexFormats();

        m_Viewport.Initialize(nullptr, "ShadowViewport");
        Camera* pCamera = m_Viewport.GetCamera();
        // The look vector is the camera position negated, so the camera aims at the world origin
        // from about 494 units away, well inside the far plane of 1000.
        Vector look(0.0f, -260.0f, 420.0f);
        Math::Normalize(&look, look);
        pCamera->SetOrientation(look, Vector(0.0f, 1.0f, 0.0f));
        pCamera->SetPosition(Vector(0.0f, 260.0f, -420.0f));
        pCamera->SetNearClipPlane(1.0f);
        pCamera->SetFarClipPlane(1000.0f);

        // A half height of 0 makes Box return a single face looking up, here 800 x 800. The crate
        // is 80 units on a side with its centre at y = 110, so it spans 70 to 150 and does not
        // touch the ground.
        AddModel(&m_Ground, &m_GroundAsset, Box(400.0f, 0.0f, 400.0f), "ground", Vector(0, 0, 0));
        AddModel(&m_Crate, &m_CrateAsset, Box(40.0f, 40.0f, 40.0f), "crate", Vector(-30.0f, 110.0f, 20.0f));
    }

    void TearDown() override
    {
        // The render lists hold plain pointers to the fixture's models, so the models are taken
        // out while the search still exists; Destroy comes after that.
        RenderableSearch* pSearch = SceneRenderLists::Instance()->GetRenderableSearch();
        for (WiiModel* pModel : {&m_Ground, &m_Crate})
            pSearch->RemoveRenderable(pModel);
        // Also reached by the tests that never called AddShadowingSpot, where the spot was not
        // initialized.
        m_Spot.UnInitialize();
        SceneRenderLists::Instance()->Destroy();
        WiiVertexManager::Instance()->Done();
        WiiVertexManager::Instance()->InvalidateVertexFormats();
        *HostGetOptions() = m_Options;
        g_Renderer_DebugGpuHangs = true;
        g_Renderer_Multithreaded = true;
        // Set by the depth of field mask test; cleared here so that the tests after it draw normal
        // frames.
        g_Renderer_RenderDOFMask = false;
        // Core stops pointing at the renderer before it is deleted, and the fixture's database is
        // still the current one while the renderer's destructor runs. After the reset m_Renderer
        // is a dangling reference, so nothing below may use it.
        Core::SetRenderer(m_pPreviousRenderer);
        m_pOwnedRenderer.reset();
        Core::SetDatabase(m_pPreviousDatabase);
    }

    // Reads a material's text from the source tree. A file that cannot be read is reported with
    // its path and the test carries on: the ASSERT macros need a void function, and this one
    // returns a string.
    static std::string MaterialFromData(const char* pName)
    {
        std::string text;
        std::string path = std::string(QM_SOURCE_DIR) + "/Data/Database/" + pName + ".material.txt";
        EXPECT_EQ(1, ToolStreams::ReadWholeFile(path.c_str(), &text)) << path;
        return text;
    }

    // Runs material text through the converter, loads the resulting bytes as an asset and attaches
    // it to the database handle of the same name. The handle gets a raw pointer, so m_Materials
    // keeps the asset alive. A failing ASSERT leaves just this function; SetUp goes on with the
    // material absent.
    void LoadMaterialFile(const char* pName, const std::string& text)
    {
        std::string file, error;
        ASSERT_EQ(1, MaterialWriter::Write(text, pName, &file, &error)) << error;
        m_Materials.emplace_back(new MaterialAsset);
        ASSERT_EQ(1, MaterialFiles::LoadAsset(*m_Materials.back(), std::vector<uint8_t>(file.begin(), file.end()), pName));
        m_Database.GetAssetHandle(pName, MaterialAsset::Type.Id, 0)->SetAsset(m_Materials.back().get());
    }

    // Converts the two generated falloff images to palettised texture files and loads them into
    // the member assets, under the names they are looked up by.
    void LoadFalloffs()
    {
        TextureWriter::Image radial, depth;
        ShadowYard::FalloffImages(&radial, &depth);
        const struct
        {
            const char*          pName;
            TextureWriter::Image* pImage;
            TextureAsset*        pAsset;
        } textures[] = {{"RadialFalloff", &radial, &m_Radial}, {"Falloff2x2", &depth, &m_DepthFalloff}};
        for (const auto& t : textures)
        {
            std::string file, error;
            ASSERT_EQ(1, TextureWriter::Write(*t.pImage, TextureWriter::Format_Palette8, &file, &error)) << error;
            ASSERT_EQ(1, MaterialFiles::LoadAsset(*t.pAsset, std::vector<uint8_t>(file.begin(), file.end()), t.pName));
            // A texture loaded from a file is bound before its handle can give it to anyone who
            // draws with it.
            t.pAsset->Bind();
            m_Database.GetAssetHandle(t.pName, TextureAsset::Type.Id, 0)->SetAsset(t.pAsset);
        }
    }

    // Converts and loads the model, gives it a material and a place, and enters it in the scene's
    // search. pMaterial serves twice: as the name the model asset is loaded under and as the name
    // of a material that must already be loaded.
    void AddModel(WiiModel* pModel, ModelAsset* pAsset, const ModelWriter::Model& source, const char* pMaterial,
                  const Vector& position)
    {
        std::string file, error;
        ASSERT_EQ(1, ModelWriter::Write(source, &file, &error)) << error;
        ASSERT_EQ(1, MaterialFiles::LoadAsset(*pAsset, std::vector<uint8_t>(file.begin(), file.end()), pMaterial));
        // This handle is made here instead of being fetched from the database. The vector holds
        // pointers, so the handle's address stays the same when a second model makes the vector
        // grow.
        m_ModelHandles.emplace_back(new AssetHandle);
        m_ModelHandles.back()->SetType(ModelAsset::Type.Id);
        m_ModelHandles.back()->SetAsset(pAsset);
        pModel->SetModelAssetHandle(m_ModelHandles.back().get());
        // Box puts all its faces into one surface, so material slot 0 covers the whole model.
        pModel->SetMaterialAssetHandle(0, m_Database.GetAssetHandle(pMaterial, MaterialAsset::Type.Id, 0));
        Matrix world;
        world.SetIdentity();
        world.SetTranslation(position);
        pModel->SetWorldMatrix(world);
        SceneRenderLists::Instance()->GetRenderableSearch()->AddRenderable(pModel);
    }

    // A spot straight above the crate, shadowing it onto the ground.
    void AddShadowingSpot()
    {
        m_Spot.Initialize("ShadowPictureSpot", 1);
        m_Spot.SetShadowIntensity(0.7f);
        // These are cosines, so the narrower hotspot angle has the larger value: about 0.88 for
        // 0.5 radians against about 0.76 for 0.7.
        m_Spot.SetHotspotCosine(cosf(0.5f));
        m_Spot.SetFalloffCosine(cosf(0.7f));
        Camera* pCamera = m_Spot.GetCamera();
        // The light looks straight down, so the usual up vector (0, 1, 0) would be parallel to the
        // view direction and give no orientation; z is used instead.
        pCamera->SetOrientation(Vector(0.0f, -1.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
        pCamera->SetPosition(Vector(0.0f, 400.0f, 0.0f));
        pCamera->SetFOV(1.2f);
        pCamera->SetAspectRatio(640.0f / 480.0f);
        pCamera->SetNearClipPlane(1.0f);
        pCamera->SetFarClipPlane(1000.0f);
        // ShadowingSpot::Prepare hands on exactly these lists: the crate casts but does not
        // receive, and the ground receives but does not cast.
        m_Spot.m_Casters.push_back(&m_Crate);
        m_Spot.m_Receivers.push_back(&m_Ground);
        SceneRenderLists::Instance()->AddLight(&m_Spot);
    }

    // Runs one frame from start to finish. Passing 0 initializes the frame with a null viewport,
    // as the depth of field test without a viewport needs.
    void DrawFrame(int withViewport = 1)
    {
        m_Renderer.InitializeFrame(withViewport ? &m_Viewport : nullptr);
        m_Renderer.SetBackColor(Vector(0.25f, 0.3f, 0.45f, 1.0f), 1);
        m_Renderer.SetupFrame();
        m_Renderer.StartFrame();
        m_Renderer.FinishFrame();
    }

    // Reads the frame buffer now in use, so it belongs after DrawFrame. It overwrites m_Pixels,
    // which is why tests that compare two frames copy the first one.
    void ReadShownFrame()
    {
        ASSERT_TRUE(GXHostReadFrameBuffer(m_Renderer.GetInUseFrameData()->pBuffer, &m_Pixels, &m_Width, &m_Height));
    }

    HostOptions                               m_Options;
    Database                                  m_Database;
    Database*                                 m_pPreviousDatabase = nullptr;
    Renderer*                                 m_pPreviousRenderer = nullptr;
    std::vector<std::unique_ptr<MaterialAsset>> m_Materials;
    TextureAsset                              m_Radial, m_DepthFalloff;
    std::vector<std::unique_ptr<AssetHandle>> m_ModelHandles;
    ModelAsset                                m_GroundAsset, m_CrateAsset;
    // Deleted before the database goes: its targets' textures are registered there.
    std::unique_ptr<Renderer>                 m_pOwnedRenderer{new Renderer};
    // Shorthand for the owned renderer. It must stay declared after m_pOwnedRenderer, because
    // members are initialized in declaration order.
    Renderer&                                 m_Renderer = *m_pOwnedRenderer;
    Viewport                                  m_Viewport;
    WiiModel                                  m_Ground, m_Crate;
    TestShadowSpot                            m_Spot;
};
} // namespace

TEST_F(ShadowPictureTest, TheCrateCastsItsShadowOnTheGround)
{
    // The test's copies of whole frames stay out of the engine's heap, which the renderer fills.
    AllocationScope scope("Debug", "ShadowPictureTest");
    AddShadowingSpot();
    DrawFrame();
    ASSERT_EQ(1u, m_Renderer.GetNumFrameShadowLights());
    // The crate's origin is 290 below the light.
    EXPECT_NEAR(290.0f, m_Spot.GetWritableShadowDesc()->minimumShadowDepth, 0.01f);
    ReadShownFrame();
    ExpectPictureOf("ShadowOnReceiver", m_Pixels, m_Width, m_Height, 4);

    // Without the light the same ground is lit evenly.
    std::vector<uint8_t> shadowed = m_Pixels;
    SceneRenderLists::Instance()->RemoveLight(&m_Spot);
    DrawFrame();
    EXPECT_EQ(0u, m_Renderer.GetNumFrameShadowLights());
    ReadShownFrame();
    size_t darker = 0;
    // Compares the first byte of each four-byte pixel. The margin of 20 ignores small differences:
    // 100 against 121 counts as darker, 100 against 120 does not. The sum is computed as int, so a
    // bright value such as 250 does not wrap.
    for (size_t i = 0; i < m_Pixels.size(); i += 4)
        if (shadowed[i] + 20 < m_Pixels[i])
            ++darker;
    EXPECT_GT(darker, 500u);
}

TEST_F(ShadowPictureTest, QueuedLinesAreDrawnOnceThroughTheFrameCamera)
{
    // The test's copies of whole frames stay out of the engine's heap, which the renderer fills.
    AllocationScope scope("Debug", "ShadowPictureTest");
    // Two lines cross at the origin in the plane of the ground, and the third rises 200 units from
    // the crossing. The end colours differ on every line, so the picture also shows the blend
    // along it.
    const struct
    {
        Vector from, to, fromColour, toColour;
    } lines[] = {
        {Vector(-200, 0, 0), Vector(200, 0, 0), Vector(1, 0, 0, 1), Vector(1, 1, 0, 1)},
        {Vector(0, 0, -200), Vector(0, 0, 200), Vector(0, 0, 1, 1), Vector(0, 1, 1, 1)},
        {Vector(0, 0, 0), Vector(0, 200, 0), Vector(1, 1, 1, 1), Vector(0, 1, 0, 1)},
    };
    for (const auto& l : lines)
    {
        Renderer::Line line;
        line.startPos = l.from;
        line.endPos = l.to;
        line.startColor = l.fromColour;
        line.endColor = l.toColour;
        m_Renderer.DrawLine(line);
    }
    EXPECT_EQ(3, m_Renderer.GetNumQueuedLines());
    DrawFrame();
    EXPECT_EQ(0, m_Renderer.GetNumQueuedLines());
    EXPECT_EQ(0, m_Renderer.GetNumDrawnLines());
    ReadShownFrame();
    ExpectPictureOf("QueuedLines", m_Pixels, m_Width, m_Height, 4);

    // Drawn once: the next frame has none.
    std::vector<uint8_t> withLines = m_Pixels;
    // Nothing else in the scene has changed, so a difference between the two pictures comes from
    // the missing lines.
    DrawFrame();
    ReadShownFrame();
    EXPECT_NE(withLines, m_Pixels);
}

TEST_F(ShadowPictureTest, TheDepthOfFieldMaskShowsTheFarEndOfTheDepthRange)
{
    // The test's copies of whole frames stay out of the engine's heap, which the renderer fills.
    AllocationScope scope("Debug", "ShadowPictureTest");
    // The first argument switches the effect on and the second is the count that the blur test
    // below varies.
    m_Renderer.EnableDepthOfField(1, 8, 3.0f);
    g_Renderer_RenderDOFMask = true;
    DrawFrame();
    ReadShownFrame();
    ExpectPictureOf("DepthOfFieldMask", m_Pixels, m_Width, m_Height, 4);
}

TEST_F(ShadowPictureTest, DepthOfFieldBlursTheFarEndOfTheFrame)
{
    AllocationScope scope("Debug", "ShadowPictureTest");
    const struct
    {
        unsigned char count;
        const char*   pPicture;
    } cases[] = {{4, "DepthOfFieldBlurred4"}, {6, "DepthOfFieldBlurred6"}, {8, "DepthOfFieldBlurred"}};
    // The same renderer draws all three frames, so this also covers changing the count between
    // frames.
    for (const auto& c : cases)
    {
        m_Renderer.EnableDepthOfField(1, c.count, 3.0f);
        DrawFrame();
        ReadShownFrame();
        ExpectPictureOf(c.pPicture, m_Pixels, m_Width, m_Height, 4);
    }
}

// A frame set up without a viewport (behind the loading screen) is not blurred: depth of field on or
// off, it shows the same picture.
TEST_F(ShadowPictureTest, AFrameWithoutAViewportSkipsTheDepthOfField)
{
    AllocationScope scope("Debug", "ShadowPictureTest");
    DrawFrame();
    // The count and the last argument match the later call, leaving the on/off switch as the
    // difference between the two frames without a viewport.
    m_Renderer.EnableDepthOfField(0, 8, 3.0f);
    DrawFrame(0);
    ReadShownFrame();
    std::vector<uint8_t> sharp = m_Pixels;
    m_Renderer.EnableDepthOfField(1, 8, 3.0f);
    DrawFrame(0);
    ReadShownFrame();
    EXPECT_EQ(sharp, m_Pixels);
    // With its viewport the same frame is blurred.
    DrawFrame();
    ReadShownFrame();
    EXPECT_NE(sharp, m_Pixels);
}

TEST_F(ShadowPictureTest, ATextureIsDrawnAtItsScreenRectangle)
{
    // A drawn frame sets the viewport, and its display copy leaves the frame buffer black.
    DrawFrame();
    m_Renderer.RestoreViewport();
    // The rectangle covers x from 100 to 228 and y from 50 to 114, so (164, 82) is its centre. The
    // probes outside lie just past the left, right and bottom edges.
    m_Renderer.RenderTexture(100, 50, 128, 64, m_Database.GetAssetHandle("RadialFalloff", TextureAsset::Type.Id, 0));
    // The texture is drawn after the frame was finished, so it is looked for in the embedded frame
    // buffer and not in the shown frame.
    ReadEfb();
    // The generated radial picture peaks at 249, not 255, which the tolerance of 8 allows for.
    ExpectPixel(164, 82, 255, 255, 255, 8);   // the middle of the picture
    ExpectPixel(99, 82, 0, 0, 0, 0);          // just outside
    ExpectPixel(230, 82, 0, 0, 0, 0);
    ExpectPixel(164, 116, 0, 0, 0, 0);
}
