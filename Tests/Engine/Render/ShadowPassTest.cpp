// Shadow lights of a frame: which lights get a shadow map, which renderables cast and receive, and
// what the caster and receiver shaders make of them.
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Render/RenderTestBoxes.h"
#include "Tests/Engine/Render/ShaderTestSurface.h"

#include "Engine/Cameras/Camera.h"
#include "Engine/Core/Core.h"
#include "Engine/Entities/SceneRenderLists.h"
#include "Engine/Render/DepthOfFieldEntity.h"
#include "Engine/Render/GpuSurfaceSkin.h"
#include "Engine/Render/PointLight.h"
#include "Engine/Render/RenderableSearch.h"
#include "Engine/Render/Renderer.h"
#include "Engine/Render/RendererSettings.h"
#include "Engine/Render/SpotLight.h"
#include "Engine/Render/WiiShadowCasterShader.h"
#include "Engine/Render/WiiShadowReceiverShader.h"
#include "Engine/Render/WiiVertexManager.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

namespace
{
// A box that inserts one event for its shadow map and one receiver event, and counts both.
class ShadowBox : public TestBox
{
public:
    explicit ShadowBox(const Vector& position) : TestBox(position, Vector(1, 1, 1)) {}
    // The event goes into the shared Custom1 list, from which the renderer moves it to the light
    // being collected. The collection test depends on this when it expects Custom1 to end up
    // empty.
    void SetupShadowMapRenderEvent() override
    {
        ++m_MapEvents;
        Core::GetRenderer()->Insert(Renderer::RenderStage_Custom1, Renderer::RenderEventDesc(this, nullptr, 0.0f));
    }
    void SetupShadowReceiverRenderEvent() override
    {
        ++m_ReceiverEvents;
        Core::GetRenderer()->Insert(Renderer::RenderStage_ShadowReceiver, Renderer::RenderEventDesc(this, nullptr, 0.0f));
    }
    // The ordinary draw hooks do nothing, so a collected frame holds no events from these boxes
    // except those of the two shadow passes.
    void SetupRenderEvent() override {}
    void PerformRenderEvent(AssetHandle*) override {}
    int  m_MapEvents = 0;
    int  m_ReceiverEvents = 0;
};

// A light that reports the casters and receivers it is given, and counts its preparations.
class ReportingLight : public PointLight
{
public:
    // Stands in for a light's own search: the test fills the two vectors beforehand, and every
    // entry is passed on with the result value 1. A light with an empty vector leaves that result
    // untouched, which is how the tests make lights without casters or receivers.
    void Prepare(RenderableSearchResult* pCasters, RenderableSearchResult* pReceivers) override
    {
        ++m_Prepared;
        for (Renderable* p : m_Casters)
            pCasters->ProcessResult(p, 1);
        for (Renderable* p : m_Receivers)
            pReceivers->ProcessResult(p, 1);
    }
    std::vector<Renderable*> m_Casters, m_Receivers;
    int                      m_Prepared = 0;
};

// Runs the collection half of a frame on a renderer of its own, installed as the engine's. A test
// adds lights, fills their vectors, calls Collect, checks the results and calls EndFrame while its
// boxes are still alive, because the frame's events point at them.
class ShadowCollectionTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_pPrevious = Core::GetRenderer();
        Core::SetRenderer(&m_Renderer);
        SceneRenderLists::Instance()->Create();
    }
    // EndFrame does nothing here if the test has already called it. The lights leave the scene
    // lists before the deque is cleared, since those lists hold their addresses, and the previous
    // renderer comes back once the scene lists are destroyed.
    void TearDown() override
    {
        EndFrame();
        for (ReportingLight& light : m_Lights)
            SceneRenderLists::Instance()->RemoveLight(&light);
        SceneRenderLists::Instance()->Destroy();
        Core::SetRenderer(m_pPrevious);
        m_Lights.clear();
        m_Reports.reset();
    }
    // The collected frame ends as the engine's does, drawn and its lock given back, before the test's
    // renderables go: nothing is reported then.
    void EndFrame()
    {
        // Without a collected frame there is nothing to finish, so the call is harmless before
        // Collect and on a second run.
        if (!m_Collected)
            return;
        m_Collected = 0;
        // Drawing runs on the calling thread with hang debugging off. Both globals are saved first
        // and put back afterwards, so the caller's values survive the call.
        const bool multithreaded = g_Renderer_Multithreaded, hangs = g_Renderer_DebugGpuHangs;
        g_Renderer_Multithreaded = false;
        g_Renderer_DebugGpuHangs = false;
        m_Renderer.StartFrame();
        m_Renderer.FinishFrame();
        g_Renderer_Multithreaded = multithreaded;
        g_Renderer_DebugGpuHangs = hangs;
        // The capture has been running since Collect, so an assert raised during setup or drawing
        // fails the test here, even if none of its own checks noticed it.
        for (const DebugTesting::CapturedAssert& report : m_Reports->GetReports())
            ADD_FAILURE() << "unexpected report: " << report.message;
    }
    ReportingLight* AddLight()
    {
        // A deque keeps its existing elements in place when it grows at the end, so pointers
        // handed out earlier stay valid. A vector could move the lights and leave those pointers
        // dangling.
        m_Lights.emplace_back();
        return &m_Lights.back();
    }
    void Collect()
    {
        // Lights are registered in the order they were added. The tests rely on that when they
        // compare shadow slot i with m_Lights[i].
        for (ReportingLight& light : m_Lights)
            SceneRenderLists::Instance()->AddLight(&light);
        // The frame's lock stays with the renderer, which gives it back as it goes.
        m_Reports.reset(new DebugTesting::AssertCapture);
        m_Renderer.InitializeFrame(nullptr);
        m_Renderer.SetupFrame();
        m_Collected = 1;
    }

    Renderer                   m_Renderer;
    Renderer*                  m_pPrevious = nullptr;
    std::deque<ReportingLight> m_Lights;
    // Set to 1 from the end of Collect until EndFrame starts, marking a frame that still has to be
    // drawn and finished.
    int                        m_Collected = 0;
    // Held by pointer so that capturing can start in Collect instead of when the fixture is built,
    // and can end in TearDown after EndFrame has read the reports.
    std::unique_ptr<DebugTesting::AssertCapture> m_Reports;
};
} // namespace

// All nine lights share one caster and one receiver, so the limit of eight is the only thing that
// separates the last light from the others.
TEST_F(ShadowCollectionTest, NineShadowingLightsGiveEightShadowMapsYetAllArePrepared)
{
    ShadowBox caster(Vector(0, 10, 0)), receiver(Vector(0, 0, 0));
    for (int i = 0; i < 9; ++i)
    {
        ReportingLight* pLight = AddLight();
        pLight->m_Casters.push_back(&caster);
        pLight->m_Receivers.push_back(&receiver);
    }
    Collect();
    // A fatal check, because the loop below dereferences eight entries. Index 8 is one past the
    // last and must give null.
    ASSERT_EQ(8u, m_Renderer.GetNumFrameShadowLights());
    EXPECT_EQ(nullptr, m_Renderer.GetFrameShadowLight(8));
    for (unsigned int i = 0; i < 8; ++i)
    {
        const Renderer::FrameShadowLight* pShadow = m_Renderer.GetFrameShadowLight(i);
        EXPECT_EQ(m_Lights[i].GetWritableShadowDesc(), pShadow->pShadowDesc) << i;
        ASSERT_EQ(1, pShadow->casters.GetSize()) << i;
        EXPECT_EQ(&caster, pShadow->casters[0].pRenderable);
    }
    // The ninth light is prepared once too: the limit applies to shadow maps and does not cut the
    // preparation short.
    for (const ReportingLight& light : m_Lights)
        EXPECT_EQ(1, light.m_Prepared);
    // The casters' events left the Custom1 list for the lights' own lists.
    EXPECT_EQ(0, m_Renderer.GetRenderList(Renderer::RenderStage_Custom1).GetSize());
    // One event for each light that got a map, so 8 and not 9: the caster is never asked on behalf
    // of the light that was left out.
    EXPECT_EQ(8, caster.m_MapEvents);
    // One receiver event however many lights shadow it; each of those lights in its list.
    EXPECT_EQ(1, receiver.m_ReceiverEvents);
    EXPECT_EQ(1, m_Renderer.GetRenderList(Renderer::RenderStage_ShadowReceiver).GetSize());
    ASSERT_EQ(8u, receiver.m_Lights.GetLightShadowList().GetNumLights());
    for (unsigned int i = 0; i < 8; ++i)
        EXPECT_EQ(&m_Lights[i], receiver.m_Lights.GetLightShadowList().GetLight(i));
    EndFrame();
}

// The three lights fail in different ways: one has no receiver, one has no caster, and the third
// has both, but its only receiver has m_HasLights at 0 and so does not count.
TEST_F(ShadowCollectionTest, ALightWithoutCastersOrWithoutReceiversCastsNoShadow)
{
    ShadowBox caster(Vector(0, 10, 0)), receiver(Vector(0, 0, 0)), noLights(Vector(5, 0, 0));
    noLights.m_HasLights = 0;
    AddLight()->m_Casters.push_back(&caster);
    AddLight()->m_Receivers.push_back(&receiver);
    ReportingLight* pOnlyUnlit = AddLight();
    pOnlyUnlit->m_Casters.push_back(&caster);
    pOnlyUnlit->m_Receivers.push_back(&noLights);
    Collect();
    EXPECT_EQ(0u, m_Renderer.GetNumFrameShadowLights());
    // Two of the lights did report the caster, so zero events shows that the light is rejected
    // before its casters are asked to insert anything.
    EXPECT_EQ(0, caster.m_MapEvents);
    EXPECT_EQ(0, receiver.m_ReceiverEvents);
    EXPECT_EQ(0, noLights.m_ReceiverEvents);
    EXPECT_EQ(0u, receiver.m_Lights.GetLightShadowList().GetNumLights());
    EndFrame();
}

TEST_F(ShadowCollectionTest, AShadowMapWithoutATargetIsSkippedAndTheFrameCameraStays)
{
    g_Renderer_Multithreaded = false;
    g_Renderer_DebugGpuHangs = false;
    ShadowBox caster(Vector(0, 10, 0)), receiver(Vector(0, 0, 0));
    ReportingLight* pLight = AddLight();
    pLight->m_Casters.push_back(&caster);
    pLight->m_Receivers.push_back(&receiver);
    Collect();
    ASSERT_EQ(1u, m_Renderer.GetNumFrameShadowLights());
    // Built by hand with just the descriptor filled in, in place of the entry the frame collected,
    // so that the call meets a shadow light with no target.
    Renderer::FrameShadowLight shadow;
    shadow.pShadowDesc = pLight->GetWritableShadowDesc();
    m_Renderer.RenderFrameShadowLight(&shadow);   // no target, no camera: nothing to draw into
    EXPECT_EQ(0.0f, pLight->GetWritableShadowDesc()->minimumShadowDepth);
    EndFrame();
    // EndFrame restores the values it found, which are false in this test, so both globals are set
    // back to true here for the tests that follow.
    g_Renderer_Multithreaded = true;
    g_Renderer_DebugGpuHangs = true;
}

// ---- Caster shader

TEST(WiiShadowCasterShaderTest, IntensityAndFadeAreWholeBytes)
{
    WiiShadowCasterShader* pShader = WiiShadowCasterShader::Instance();
    struct Case
    {
        float   intensity;
        uint8_t expected;
    };
    // The product with 255 is cut off, not rounded: 0.5 gives 127.5 and becomes 127, and 0.25
    // gives 63.75 and becomes 63, where rounding would give 64.
    const Case cases[] = {{0.5f, 127}, {1.0f, 255}, {0.0f, 0}, {0.25f, 63}};
    for (const Case& c : cases)
    {
        pShader->SetIntensity(c.intensity);
        const GXColor& colour = pShader->GetIntensity();
        EXPECT_EQ(c.expected, colour.r) << c.intensity;
        EXPECT_EQ(c.expected, colour.g);
        EXPECT_EQ(c.expected, colour.b);
        EXPECT_EQ(c.expected, colour.a);
    }
    // The fade is the fourth component. Sent as g_IconColor it leaves the alpha at 255; the same
    // vector sent as g_ModColor brings it down to 127.
    Vector faded(1.0f, 1.0f, 1.0f, 0.5f);
    pShader->SetParameter("g_IconColor", &faded, sizeof(faded));
    EXPECT_EQ(255, pShader->GetModulatedAlpha());
    pShader->SetParameter("g_ModColor", &faded, sizeof(faded));
    EXPECT_EQ(127, pShader->GetModulatedAlpha());
    // The shader is a shared instance, so the fade goes back to opaque and does not carry over
    // into later tests.
    Vector opaque(1.0f, 1.0f, 1.0f, 1.0f);
    pShader->SetParameter("g_ModColor", &opaque, sizeof(opaque));
}

TEST(WiiShadowCasterShaderTest, TheMinimumDepthIsTheNearestCasterSinceTheLastClear)
{
    Renderer* pPrevious = Core::GetRenderer();
    Renderer  renderer;   // its frame camera: created by Initialize only, so the vertex manager's view serves
    Core::SetRenderer(&renderer);
    WiiVertexManager* pManager = WiiVertexManager::Instance();
    Matrix            camera;
    // With an identity view, a caster's depth is simply the z of its world translation, so the
    // numbers in the loop can be compared directly with the result.
    camera.SetIdentity();
    Matrix4x4 projection;
    memset(&projection, 0, sizeof(projection));
    pManager->SetFrameCamera(camera, projection, GX_PERSPECTIVE);

    WiiShadowCasterShader* pShader = WiiShadowCasterShader::Instance();
    pShader->ClearDepthInformation();
    // This is the largest finite float, so the first caster after a clear always replaces it.
    EXPECT_EQ(3.4028235e38f, pShader->GetMinimumDepth());
    // The nearest depth comes second on purpose. 300 replaces the start value, 120 replaces 300,
    // and 450 changes nothing, so neither keeping the first nor keeping the last value would pass.
    for (float depth : {300.0f, 120.0f, 450.0f})
    {
        Matrix world;
        world.SetIdentity();
        world.SetTranslation(Vector(5.0f, -3.0f, depth));
        pShader->SetMatrices(&world);
    }
    EXPECT_FLOAT_EQ(120.0f, pShader->GetMinimumDepth());
    pShader->ClearDepthInformation();
    EXPECT_EQ(3.4028235e38f, pShader->GetMinimumDepth());
    pManager->Done();
    Core::SetRenderer(pPrevious);
}

// ---- Receiver shader

namespace
{
// Three spot lights stacked on the y axis at heights 100, 110 and 120, all looking straight down
// at the origin, with nearest casters at 50, 51 and 52. The differing values show which light a
// matrix belongs to.
class ReceiverTest : public testing::Test
{
protected:
    void SetUp() override
    {
        for (int i = 0; i < 3; ++i)
        {
            m_Spots[i].Initialize(nullptr, 0);
            // The view direction runs along the y axis, so the up vector has to be another axis; z
            // is used here.
            m_Spots[i].GetCamera()->SetOrientation(Vector(0, -1, 0), Vector(0, 0, 1));
            m_Spots[i].GetCamera()->SetPosition(Vector(0.0f, 100.0f + 10.0f * i, 0.0f));
            m_Spots[i].Prepare(nullptr, nullptr);
            // Written after Prepare, so nothing done there can replace the value the receiver
            // tests calculate with.
            m_Spots[i].GetWritableShadowDesc()->minimumShadowDepth = 50.0f + i;
            m_Lights.GetLightShadowList().AddLight(&m_Spots[i]);
        }
        m_World.SetIdentity();
    }
    void TearDown() override
    {
        for (SpotLight& spot : m_Spots)
            spot.UnInitialize();
        WiiVertexManager::Instance()->Done();
    }

    SpotLight      m_Spots[3];
    LightContainer m_Lights;
    Matrix         m_World;
};
} // namespace

TEST_F(ReceiverTest, AReceiverWithThreeShadowingLightsUsesTheFirstTwo)
{
    WiiShadowReceiverShader* pShader = WiiShadowReceiverShader::Instance();
    // The container holds three lights, but only two are taken. The falloff entries are then 1.8 *
    // 50 = 90 for the first and 1.8 * 51 = 91.8 for the second.
    pShader->SetLights(&m_Lights, &m_World);
    ASSERT_EQ(2u, pShader->GetNumShadowLights());
    // The depth falloff divides by 1.8 times each light's own nearest caster.
    for (int i = 0; i < 2; ++i)
        EXPECT_FLOAT_EQ(1.8f * (50.0f + i), pShader->GetLightMWVPMatrix(i).matrix[2][3]) << i;
    // The origin, straight below the first light, projects onto the middle of its map.
    const Matrix& wvp = pShader->GetLightWVPMatrix(0);
    // The last column of the matrix is the image of the origin, so no multiplication is needed. q
    // is the perspective divisor: it must be positive for a point in front of the light, and s / q
    // and t / q are then map coordinates with 0.5 in the middle.
    float s = wvp.matrix[0][3], t = wvp.matrix[1][3], q = wvp.matrix[2][3];
    ASSERT_GT(q, 0.0f);
    EXPECT_NEAR(0.5f, s / q, 1e-5f);
    EXPECT_NEAR(0.5f, t / q, 1e-5f);
}

// The valid spot light comes first, so a final count of zero shows that one unknown light discards
// the whole set, including lights already accepted.
TEST_F(ReceiverTest, ALightOfAnotherKindIsRefusedAndLeavesNoShadowLights)
{
    PointLight point;
    LightContainer lights;
    lights.GetLightShadowList().AddLight(&m_Spots[0]);
    lights.GetLightShadowList().AddLight(&point);
    DebugTesting::AssertCapture capture;
    WiiShadowReceiverShader::Instance()->SetLights(&lights, &m_World);
    ASSERT_EQ(1u, capture.GetCount());
    EXPECT_EQ("Unrecognized shadow light type: 0", capture.GetReports()[0].message);
    EXPECT_EQ(0u, WiiShadowReceiverShader::Instance()->GetNumShadowLights());
}

TEST_F(ReceiverTest, ASkinnedReceiverIsRefusedAndNotDrawn)
{
    WiiShadowReceiverShader* pShader = WiiShadowReceiverShader::Instance();
    pShader->SetLights(&m_Lights, &m_World);
    // The contents of the skin do not matter: the shader's condition only asks whether the vertex
    // manager has one set.
    GpuSurfaceSkin skin = {};
    WiiVertexManager::Instance()->SetSkinning(&skin);
    ShaderTestSurface surface(1, GX_DIRECT, 0);
    DebugTesting::AssertCapture capture;
    pShader->Draw(&surface, 0);
    ASSERT_EQ(1u, capture.GetCount());
    EXPECT_EQ("NULL == WiiVertexManager::Instance( )->GetSkinning( )", capture.GetReports()[0].condition);
    EXPECT_EQ(std::string("Because of performance, we do not supporting skinnned shadow receiving objects\nMaterial: , Model: "),
              capture.GetReports()[0].message);
    EXPECT_EQ(0, pShader->GetLastStageCount());
    // The lights are dropped even when the draw is refused, so they cannot carry over to the next
    // receiver.
    EXPECT_EQ(0u, pShader->GetNumShadowLights());
    // The skin is a local variable and the manager is shared, so the pointer has to be withdrawn
    // before the test returns.
    WiiVertexManager::Instance()->SetSkinning(nullptr);
}

TEST_F(ReceiverTest, ASurfaceWithoutNormalsTakesThreeStagesALight)
{
    WiiShadowReceiverShader* pShader = WiiShadowReceiverShader::Instance();
    ShaderTestSurface        surface(1, GX_DIRECT, 0);
    pShader->SetLights(&m_Lights, &m_World);
    pShader->Draw(&surface, 0);
    // Two of the three lights are used, at three stages and two texture coordinates each, which
    // makes 6 and 4.
    EXPECT_EQ(6, pShader->GetLastStageCount());
    EXPECT_EQ(4, pShader->GetLastTexCoordCount());
    // Drawing uses up the lights, so SetLights has to come before each Draw.
    EXPECT_EQ(0u, pShader->GetNumShadowLights());
}

// ---- Depth of field settings

TEST(DepthOfFieldTest, JitterCountsChooseTheirQuads)
{
    struct Case
    {
        unsigned char            count;
        std::vector<unsigned char> quads;
    };
    // Only 4, 6 and 8 have quads; other counts give zero. 44 is in the list because it is what a
    // level's count of 300 turns into when stored as a byte.
    const Case cases[] = {{4, {1, 2, 5, 6}}, {6, {0, 1, 2, 5, 6, 7}}, {8, {0, 1, 2, 3, 4, 5, 6, 7}}, {5, {}}, {0, {}}, {44, {}}};
    for (const Case& c : cases)
    {
        const unsigned char* pQuads = nullptr;
        int                  n = Renderer::GetJitterQuads(c.count, &pQuads);
        // A fatal check, so the loop never reads past the returned table. For an unsupported count
        // it runs zero times and the pointer is not read at all.
        ASSERT_EQ((int)c.quads.size(), n) << (int)c.count;
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(c.quads[i], pQuads[i]) << (int)c.count << " stage " << i;
    }
}

TEST(DepthOfFieldTest, EnablingShiftsTheEightQuadsByTheirPixelAmount)
{
    Renderer renderer;
    renderer.EnableDepthOfField(1, 8, 2.0f);
    const Renderer::DepthOfFieldDesc& desc = renderer.GetDepthOfFieldDesc();
    EXPECT_EQ(1, desc.enable);
    EXPECT_EQ(8, desc.jitterCount);
    // The pixel amount is converted to texture units of a 640 by 456 picture: 2 pixels are
    // 0.003125 across and about 0.00439 down.
    const float jx = 2.0f / 640.0f, jy = 2.0f / 456.0f;
    // Each quad moves a full step along one axis and half a step along the other. Quads 4 to 7
    // mirror quads 0 to 3 in x, so the eight shifts cancel out. The subsets for 4 and 6 also sum
    // to zero, which keeps the blurred picture centred.
    const float shifts[8][2] = {{jx / 2, jy},  {jx, jy / 2},  {jx, -jy / 2},  {jx / 2, -jy},
                                {-jx / 2, jy}, {-jx, jy / 2}, {-jx, -jy / 2}, {-jx / 2, -jy}};
    const float corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int q = 0; q < 8; ++q)
        for (int v = 0; v < 4; ++v)
        {
            EXPECT_FLOAT_EQ(corners[v][0] + shifts[q][0], desc.jitter[q].jitter[v].x) << q << "," << v;
            EXPECT_FLOAT_EQ(corners[v][1] + shifts[q][1], desc.jitter[q].jitter[v].y) << q << "," << v;
        }
    // A check against a plain number: quad 1 moves down by half of 2 pixels, so its first corner
    // lies at 1 / 456.
    EXPECT_FLOAT_EQ(1.0f / 456.0f, desc.jitter[1].jitter[0].y);

    // Switching off keeps the table and the count.
    renderer.EnableDepthOfField(0, 4, 9.0f);
    // The count of 4 and the amount of 9 passed along with the switch-off are ignored, so the
    // earlier 8 and 2 pixels remain.
    EXPECT_EQ(0, desc.enable);
    EXPECT_EQ(8, desc.jitterCount);
    EXPECT_FLOAT_EQ(jx, desc.jitter[1].jitter[0].x);
}

TEST(DepthOfFieldTest, AnUnsupportedCountDrawsNothing)
{
    Renderer renderer;
    renderer.EnableDepthOfField(1, 5, 1.0f);
    // Capturing starts after the settings are made, so the single report counted below comes from
    // the drawing call.
    DebugTesting::AssertCapture capture;
    EXPECT_EQ(0, renderer.RenderTextureJitterToFrameBuffer(nullptr, renderer.GetDepthOfFieldDesc().jitter, 5));
    ASSERT_EQ(1u, capture.GetCount());
    EXPECT_EQ("unsupported number of texture jitters", capture.GetReports()[0].message);
}

// ---- Depth-of-field entity

namespace
{
class DepthOfFieldEntityTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_pPrevious = Core::GetRenderer();
        Core::SetRenderer(&m_Renderer);
    }
    void TearDown() override { Core::SetRenderer(m_pPrevious); }

    // Each descriptor gets an id of its own, so two entities in one test do not share one.
    DepthOfFieldEntityDesc Desc(int enabled, int count, float amount)
    {
        DepthOfFieldEntityDesc desc;
        desc.m_EntityID = EntityID::Create();
        desc.m_Enabled = enabled;
        desc.m_JitterCount = count;
        desc.m_JitterPixelAmount = amount;
        return desc;
    }

    Renderer  m_Renderer;
    Renderer* m_pPrevious = nullptr;
};
} // namespace

TEST_F(DepthOfFieldEntityTest, TheLevelsEnabledFlagDecidesAndTheCountArrivesAsAByte)
{
    // A reference to the renderer's live settings, so each later check sees what the entity has
    // just changed.
    const Renderer::DepthOfFieldDesc& settings = m_Renderer.GetDepthOfFieldDesc();
    DepthOfFieldEntityDesc            off = Desc(0, 6, 2.0f);
    DepthOfFieldEntity                entity;
    entity.Initialize(&off);
    entity.PostInitialize(&off);
    EXPECT_EQ(0, settings.enable);
    // Enabling later turns the pass on with the level's values; the entity's own state stays.
    int wasEnabled = entity.IsEnabled();
    entity.Enable(1);
    EXPECT_EQ(1, settings.enable);
    EXPECT_EQ(6, settings.jitterCount);
    // The top right corner of quad 1 starts at x = 1 and moves by the full 2 / 640, giving
    // 1.003125. This shows that the level's pixel amount arrived too.
    EXPECT_FLOAT_EQ(1.0f + 2.0f / 640.0f, settings.jitter[1].jitter[1].x);
    EXPECT_EQ(wasEnabled, entity.IsEnabled());
    entity.UnInitialize();
    EXPECT_EQ(0, settings.enable);

    DepthOfFieldEntityDesc big = Desc(1, 300, 1.0f);
    DepthOfFieldEntity     second;
    second.Initialize(&big);
    second.PostInitialize(&big);
    EXPECT_EQ(1, settings.enable);
    // 300 does not fit in a byte and wraps to 300 - 256 = 44. The pass still counts as enabled,
    // although 44 has no quads.
    EXPECT_EQ(44, settings.jitterCount);
    second.UnInitialize();
}

// The renderer has one set of settings for all entities and no count of users. The entity
// initialised last decides the values, here 8 quads, and the first to go switches the pass off
// while the other still exists.
TEST_F(DepthOfFieldEntityTest, UninitialisingEitherOfTwoEntitiesTurnsThePassOff)
{
    DepthOfFieldEntityDesc a = Desc(1, 4, 1.0f), b = Desc(1, 8, 2.0f);
    DepthOfFieldEntity     first, second;
    first.Initialize(&a);
    first.PostInitialize(&a);
    second.Initialize(&b);
    second.PostInitialize(&b);
    EXPECT_EQ(8, m_Renderer.GetDepthOfFieldDesc().jitterCount);
    first.UnInitialize();
    EXPECT_EQ(0, m_Renderer.GetDepthOfFieldDesc().enable);
    second.UnInitialize();
    EXPECT_EQ(1, DepthOfFieldEntity().IsTypeOf(DepthOfFieldEntity::Type.Id));
}
