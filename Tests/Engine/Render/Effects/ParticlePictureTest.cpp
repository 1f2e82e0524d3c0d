/*
 * Renders a small lit scene twice, once without particles and once after a fixed number of effect
 * updates, then counts the changed pixels and compares the second frame with a stored picture. The
 * fixture builds what a frame needs from text and generated data: textures first, then materials,
 * the renderer, the scene lists, the camera and the models, with the effects manager last. Much of
 * this goes through globals and singletons, so TearDown takes it apart in a fixed order and puts
 * the earlier Core objects back. The pictures are repeatable because the seed, step length, camera
 * and screen options are all fixed.
 */
#include "Tests/Engine/Render/Effects/EffectTestSupport.h"
// Whole frames of a 2D and a 3D particle effect over a ground slab, drawn headless after a fixed
// run of updates from a fixed seed and compared with reference pictures.
#include "Tests/Engine/Render/MaterialFileWriter.h"
#include "Tests/Engine/Render/ShadowYard.h"
#include "Tests/Host/WiiSDK/GXPictureTest.h"
#include "Tools/assetconv/EffectWriter.h"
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
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Render/Effects/Effect.h"
#include "Engine/Render/Effects/EffectAsset.h"
#include "Engine/Render/Effects/EffectsManager.h"
#include "Engine/Render/Effects/ParticleSystem2DRenderer.h"
#include "Engine/Render/Effects/ParticleSystemElement2D.h"
#include "Engine/Render/LightContainer.h"
#include "Engine/Render/MaterialAsset.h"
#include "Engine/Render/ModelAsset.h"
#include "Engine/Render/PointLight.h"
#include "Engine/Render/RenderableSearch.h"
#include "Engine/Render/Renderer.h"
#include "Engine/Render/RendererSettings.h"
#include "Engine/Render/ShaderAsset.h"
#include "Engine/Render/TextureAsset.h"
#include "Engine/Render/Viewport.h"
#include "Engine/Render/WiiModel.h"
#include "Engine/Render/WiiVertexManager.h"
#include "Host/HostOptions.h"

#include <math.h>
#include <memory>

namespace
{
// At 40 particles a second and 1.5 seconds of life the steady number is 40 × 1.5 = 60, which is
// also the max. The negative duration keeps the system emitting for as long as the test runs.
const char* const kGlowEffect = R"(
frameset Glow ParticleGlow
element 2d
  frameset Glow
  material ParticleGlow
  duration -1 -1
  rate 40 40
  max 60
  life 1.5 1.5
  volume 120 10 120
  cone 0.3
  speed 40 60
  gravity 0 10 0
  drag 0.5
  fade 0.2 0.3
  size 14 14
  growth 0
  spin 0 0
  color1 1 0.8 0.3
  color2 1 0.8 0.3
  color3 1 0.5 0.2
  color4 1 0.5 0.2
  alpha1 0
  alpha2 1
  alpha3 1
  alpha4 0
)";

// The model set refers to "pebble" by name, which SetUp registers both as a model and as a
// material. About 12 × 1.2 = 14 pebbles are alive in the steady state, below the max of 20.
const char* const kPebbleEffect = R"(
modelset Pebbles
model pebble pebble
element 3d
  modelset Pebbles
  duration -1 -1
  rate 12 12
  max 20
  life 1.2 1.2
  volume 100 10 100
  cone 0.4
  speed 180 220
  gravity 0 -200 0
  drag 0
  spin 0.1 0.1
  spindrag 0
)";

class ParticlePictureTest : public GXPictureTest
{
protected:
    void SetUp() override
    {
        EffectTesting::RegisterEffectAssetTypes();
        // Copied before the base class and the lines below change the options, so TearDown can
        // restore them as they were.
        m_Options = *HostGetOptions();
        GXPictureTest::SetUp();
        // Video mode and aspect change the shape of the frame, so both are pinned to match the
        // reference pictures.
        HostGetOptions()->pal = 0;
        HostGetOptions()->wideAspect = 0;
        g_Renderer_DebugGpuHangs = false;
        g_Renderer_Multithreaded = false;
        // Texture and material types were registered by the call at the top of SetUp, so in
        // practice this adds the model type. The check keeps a type that another suite registered
        // from being registered twice.
        for (long long type : {TextureAsset::Type.Id, MaterialAsset::Type.Id, ModelAsset::Type.Id})
            if (!g_AssetTypeRegistrar.IsRegistered(type))
                (type == TextureAsset::Type.Id    ? TextureAsset::Type.Register()
                 : type == MaterialAsset::Type.Id ? MaterialAsset::Type.Register()
                                                  : ModelAsset::Type.Register());
        m_pPreviousDatabase = Core::GetDatabase();
        m_pPreviousRenderer = Core::GetRenderer();
        m_pPreviousEffects = Core::GetEffectsManager();
        Core::SetDatabase(&m_Database);
        Core::SetRenderer(&m_Renderer);
        // The ambient colour is a global shader constant: it is saved for TearDown and set to a
        // dim grey, so surfaces the point light does not reach are still visible.
        m_Ambient = ShaderAsset::m_sGlobalConstants.m_AmbientColor;
        ShaderAsset::m_sGlobalConstants.m_AmbientColor = Vector(0.3f, 0.3f, 0.3f, 1.0f);

        // Materials find their textures as they load.
        LoadTextures();
        // These materials come from the game's own data, while "ground" and "pebble" are flat
        // colours made up for the test. All are in the database before the renderer loads its
        // materials below.
        LoadMaterialFile("ShadowCaster", MaterialFromData("ShadowCaster"));
        LoadMaterialFile("ShadowReceiver", MaterialFromData("ShadowReceiver"));
        LoadMaterialFile("ParticleGlow", MaterialFromData("ParticleGlow"));
        LoadMaterialFile("ground", ShadowYard::FlatMaterial(60, 90, 60));
        LoadMaterialFile("pebble", ShadowYard::FlatMaterial(200, 170, 120));

        m_Renderer.Initialize();
        m_Renderer.LoadMaterials();
        // The lists must exist before AddGround and AddLight, which both add to them.
        SceneRenderLists::Instance()->Create();
        WiiVertexManager::Instance()->InvalidateVertexFormats();

        m_Viewport.Initialize(nullptr, "ParticleViewport");
        Camera* pCamera = m_Viewport.GetCamera();
        // From (0, 250, -450) along this direction the centre of the view meets height 0 at z =
        // -450 + 500 × 250 / 200 = 175, so the camera looks down on the slab slightly behind the
        // origin where the effects play.
        Vector  look(0.0f, -200.0f, 500.0f);
        Math::Normalize(&look, look);
        pCamera->SetOrientation(look, Vector(0.0f, 1.0f, 0.0f));
        pCamera->SetPosition(Vector(0.0f, 250.0f, -450.0f));
        pCamera->SetNearClipPlane(1.0f);
        pCamera->SetFarClipPlane(2000.0f);

        AddGround();
        AddModelAsset("pebble", &m_PebbleAsset, ShadowYard::Box(6.0f, 6.0f, 6.0f));

        Core::SetEffectsManager(&m_Manager);
        m_Manager.Initialize();
        // Seeded at the very end, so no random number drawn during set-up can shift the sequence
        // the particles get.
        Math::VXRand.seed(7);
    }

    void TearDown() override
    {
        // The effects go first, while the scene lists, the renderer and their assets still exist;
        // only then are the effect assets unloaded.
        m_Manager.Uninitialize();
        Core::SetEffectsManager(m_pPreviousEffects);
        for (auto& pAsset : m_Effects)
            pAsset->Unload();
        // The ground and the light are members that outlive the scene lists, so they are detached
        // before the lists are destroyed.
        SceneRenderLists::Instance()->GetRenderableSearch()->RemoveRenderable(&m_Ground);
        m_Light.UnInitialize();
        SceneRenderLists::Instance()->Destroy();
        WiiVertexManager::Instance()->Done();
        WiiVertexManager::Instance()->InvalidateVertexFormats();
        ShaderAsset::m_sGlobalConstants.m_AmbientColor = m_Ambient;
        *HostGetOptions() = m_Options;
        g_Renderer_DebugGpuHangs = true;
        g_Renderer_Multithreaded = true;
        Core::SetRenderer(m_pPreviousRenderer);
        // The renderer is destroyed here, while m_Database is still the current database, and not
        // with the other members. m_Renderer must not be used after this line.
        m_pOwnedRenderer.reset();
        Core::SetDatabase(m_pPreviousDatabase);
    }

    static std::string MaterialFromData(const char* pName)
    {
        std::string text;
        std::string path = std::string(QM_SOURCE_DIR) + "/Data/Database/" + pName + ".material.txt";
        // EXPECT is used because ASSERT can only return from a function without a result.
        EXPECT_EQ(1, ToolStreams::ReadWholeFile(path.c_str(), &text)) << path;
        return text;
    }

    // Converts the text to the binary form, loads it as the engine would and publishes it under
    // its name. A failed ASSERT leaves only this function, so SetUp carries on with the handle
    // still empty.
    void LoadMaterialFile(const char* pName, const std::string& text)
    {
        std::string file, error;
        ASSERT_EQ(1, MaterialWriter::Write(text, pName, &file, &error)) << error;
        m_Materials.emplace_back(new MaterialAsset);
        ASSERT_EQ(1, MaterialFiles::LoadAsset(*m_Materials.back(), std::vector<uint8_t>(file.begin(), file.end()), pName));
        m_Database.GetAssetHandle(pName, MaterialAsset::Type.Id, 0)->SetAsset(m_Materials.back().get());
    }

    void LoadTextures()
    {
        TextureWriter::Image radial, depth, sprite;
        ShadowYard::FalloffImages(&radial, &depth);
        sprite.width = sprite.height = 32;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
            {
                // Pixel centres are mapped to -1..1 and the alpha falls linearly from the middle
                // to the rim. Pixel (15, 15) has r of about 0.044 and alpha 244, pixel (0, 15) has
                // r of about 0.969 and alpha 8. The corners lie beyond 1 and need the explicit 0,
                // since a negative value would wrap when stored as a byte.
                float dx = (x + 0.5f) / 16.0f - 1.0f, dy = (y + 0.5f) / 16.0f - 1.0f;
                float r = sqrtf(dx * dx + dy * dy);
                int   a = r >= 1.0f ? 0 : (int)((1.0f - r) * 255.0f + 0.5f);
                sprite.rgba.insert(sprite.rgba.end(), {255, 255, 255, (uint8_t)a});
            }
        const struct
        {
            const char*           pName;
            TextureWriter::Image* pImage;
            TextureAsset*         pAsset;
        } textures[] = {{"RadialFalloff", &radial, &m_Radial},
                        {"Falloff2x2", &depth, &m_DepthFalloff},
                        {"ParticleSprite", &sprite, &m_Sprite}};
        for (const auto& t : textures)
        {
            std::string file, error;
            // An 8-bit palette is enough for the sprite: its pixels are all white and differ only
            // in alpha, so there are at most 256 different entries.
            ASSERT_EQ(1, TextureWriter::Write(*t.pImage, TextureWriter::Format_Palette8, &file, &error)) << error;
            ASSERT_EQ(1, MaterialFiles::LoadAsset(*t.pAsset, std::vector<uint8_t>(file.begin(), file.end()), t.pName));
            t.pAsset->Bind();
            m_Database.GetAssetHandle(t.pName, TextureAsset::Type.Id, 0)->SetAsset(t.pAsset);
        }
    }

    // The database is only given a pointer, so the caller's asset has to live as long as the
    // handle is used; here both models are members of the fixture.
    void AddModelAsset(const char* pName, ModelAsset* pAsset, const ModelWriter::Model& source)
    {
        std::string file, error;
        ASSERT_EQ(1, ModelWriter::Write(source, &file, &error)) << error;
        ASSERT_EQ(1, MaterialFiles::LoadAsset(*pAsset, std::vector<uint8_t>(file.begin(), file.end()), pName));
        m_Database.GetAssetHandle(pName, ModelAsset::Type.Id, 0)->SetAsset(pAsset);
    }

    void AddGround()
    {
        AddModelAsset("ground", &m_GroundAsset, ShadowYard::Box(400.0f, 0.0f, 400.0f));
        // The model and the material are both called "ground"; the type id in the lookup keeps the
        // two handles apart.
        m_Ground.SetModelAssetHandle(m_Database.GetAssetHandle("ground", ModelAsset::Type.Id, 0));
        m_Ground.SetMaterialAssetHandle(0, m_Database.GetAssetHandle("ground", MaterialAsset::Type.Id, 0));
        m_Ground.SetWorldMatrix(Math::IdentityMatrix);
        SceneRenderLists::Instance()->GetRenderableSearch()->AddRenderable(&m_Ground);
    }

    AssetHandle* AddEffect(const char* pName, const char* pText)
    {
        std::string error;
        std::string bytes = EffectWriter::Write(pText, &error);
        EXPECT_FALSE(bytes.empty()) << error;
        // m_Effects owns the asset until TearDown has shut the manager down, because a playing
        // effect still depends on it.
        m_Effects.emplace_back(new Effects::EffectAsset);
        EXPECT_EQ(1, MaterialFiles::LoadAsset(*m_Effects.back(), std::vector<uint8_t>(bytes.begin(), bytes.end()), pName));
        AssetHandle* pHandle = m_Database.GetAssetHandle(pName, Effects::EffectAsset::Type.Id, 0);
        pHandle->SetAsset(m_Effects.back().get());
        return pHandle;
    }

    // A warm point light over the effects, listed for every renderable of the scene.
    void AddLight()
    {
        m_Light.SetPosition(Vector(0.0f, 200.0f, 0.0f));
        m_Light.SetRadius(600.0f);
        m_Light.SetColor(Vector(1.0f, 0.6f, 0.3f));
        m_Light.SetLightReceiverList(1, Light::SearchFilter_All, EntityIDList::SearchIncludeAll, nullptr);
        SceneRenderLists::Instance()->AddLight(&m_Light);
    }

    void RunFor(int updates)
    {
        for (int i = 0; i < updates; ++i)
        {
            // The step is 1/30 second, so 30 updates are one second of effect time.
            // RenderSafeUpdate follows each Tick to finish the work that Tick leaves for a moment
            // when nothing is being drawn.
            m_Manager.Tick(1.0f / 30.0f);
            m_Manager.RenderSafeUpdate();
        }
    }

    // Draws one complete frame of whatever is in the scene. It does not advance the effects, so
    // the picture depends only on the RunFor calls made before it.
    void DrawFrame()
    {
        m_Renderer.InitializeFrame(&m_Viewport);
        m_Renderer.SetBackColor(Vector(0.2f, 0.25f, 0.35f, 1.0f), 1);
        m_Renderer.SetupFrame();
        m_Renderer.StartFrame();
        m_Renderer.FinishFrame();
    }

    void ReadShownFrame()
    {
        // Overwrites m_Pixels, so a test that wants to keep a frame must copy it before reading
        // the next one.
        ASSERT_TRUE(GXHostReadFrameBuffer(m_Renderer.GetInUseFrameData()->pBuffer, &m_Pixels, &m_Width, &m_Height));
    }

    // Pixels whose colour differs from the frame without particles.
    size_t ChangedPixels(const std::vector<uint8_t>& before) const
    {
        size_t changed = 0;
        // Pixels take four bytes and the fourth is ignored. The differences of the three colours
        // are summed: 10 + 8 + 6 = 24 does not count as a change, 25 does. Checking both sizes
        // limits the comparison to the part the two frames share.
        for (size_t i = 0; i + 2 < m_Pixels.size() && i + 2 < before.size(); i += 4)
            if (abs(m_Pixels[i] - before[i]) + abs(m_Pixels[i + 1] - before[i + 1]) + abs(m_Pixels[i + 2] - before[i + 2]) > 24)
                ++changed;
        return changed;
    }

    HostOptions                                        m_Options;
    Database                                           m_Database;
    Database*                                          m_pPreviousDatabase = nullptr;
    Renderer*                                          m_pPreviousRenderer = nullptr;
    Effects::EffectsManager*                           m_pPreviousEffects = nullptr;
    Vector                                             m_Ambient;
    std::vector<std::unique_ptr<MaterialAsset>>        m_Materials;
    std::vector<std::unique_ptr<Effects::EffectAsset>> m_Effects;
    TextureAsset                                       m_Radial, m_DepthFalloff, m_Sprite;
    ModelAsset                                         m_GroundAsset, m_PebbleAsset;
    std::unique_ptr<Renderer>                          m_pOwnedRenderer{new Renderer};
    // Bound to the object made on the line before, so the two members must stay in this order.
    Renderer&                                          m_Renderer = *m_pOwnedRenderer;
    Viewport                                           m_Viewport;
    WiiModel                                           m_Ground;
    PointLight                                         m_Light;
    Effects::EffectsManager                            m_Manager;
    std::vector<uint8_t>                               m_Pixels;
    int                                                m_Width = 0, m_Height = 0;
};
} // namespace

TEST_F(ParticlePictureTest, GlowingBillboardsRiseLitByThePointLight)
{
    AllocationScope scope("Debug", "ParticlePictureTest");
    // The light is added before the empty frame is drawn, so both frames show the ground equally
    // lit and only the particles make a difference.
    AddLight();
    DrawFrame();
    ReadShownFrame();
    std::vector<uint8_t> empty = m_Pixels;

    AssetHandle* pGlow = AddEffect("glow", kGlowEffect);
    unsigned int id = m_Manager.Play(pGlow, &Math::IdentityMatrix);
    ASSERT_NE(0u, id);
    // One second at 40 a second gives about 40 particles, and none has reached its life of 1.5
    // seconds yet.
    RunFor(30);
    DrawFrame();
    ReadShownFrame();
    // Checked apart from the reference picture, so a frame in which no particles were drawn fails
    // here on its own account.
    EXPECT_GT(ChangedPixels(empty), 800u);
    ExpectPictureOf("ParticleGlow2D", m_Pixels, m_Width, m_Height, 6);
}

TEST_F(ParticlePictureTest, PebbleModelsTumbleUpAndFall)
{
    AllocationScope scope("Debug", "ParticlePictureTest");
    AddLight();
    DrawFrame();
    ReadShownFrame();
    std::vector<uint8_t> empty = m_Pixels;

    AssetHandle* pPebbles = AddEffect("pebbles", kPebbleEffect);
    unsigned int id = m_Manager.Play(pPebbles, &Math::IdentityMatrix);
    ASSERT_NE(0u, id);
    // 20 updates are two thirds of a second, so about 12 × 2/3 = 8 pebbles are out and all are
    // still within their 1.2 seconds of life. With so few small models the pixel threshold is
    // lower than for the glow.
    RunFor(20);
    DrawFrame();
    ReadShownFrame();
    EXPECT_GT(ChangedPixels(empty), 300u);
    ExpectPictureOf("ParticlePebbles3D", m_Pixels, m_Width, m_Height, 6);
}
