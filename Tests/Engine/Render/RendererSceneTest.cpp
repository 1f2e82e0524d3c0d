// The renderer's scene steps: the frame camera from the viewport, the fog stack on it, the
// visibility search and the scene's lights in the frame set-up.
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Render/RenderTestBoxes.h"
#include "Tests/Host/WiiSDK/GXPictureTest.h"

#include "Engine/Cameras/Camera.h"
#include "Engine/Entities/SceneRenderLists.h"
#include "Engine/Render/FogComponent.h"
#include "Engine/Render/PointLight.h"
#include "Engine/Render/RenderableSearch.h"
#include "Engine/Render/Renderer.h"
#include "Engine/Render/RendererSettings.h"
#include "Engine/Render/Viewport.h"
#include "Host/HostOptions.h"
#include "Host/WiiSDK/GXHost.h"

#include <gtest/gtest.h>

namespace
{
// A box that draws nothing and counts its frames.
class FrameBox : public TestBox
{
public:
    // A unit box at the given position; its setup count runs on over all frames, so a test
    // compares totals and not one frame's share.
    FrameBox(const Vector& position) : TestBox(position, Vector(1, 1, 1)) {}
    void SetupRenderEvent() override { ++m_SetUp; }
    // The base class version asserts, so a box that draws nothing still needs this empty override.
    void PerformRenderEvent(AssetHandle*) override {}
    int  m_SetUp = 0;
};

FogComponent MakeFog(FogComponent::Type type, const Vector& color, float start, float end)
{
    FogComponent::Desc desc;
    desc.color = color;
    desc.type = type;
    desc.startDistance = start;
    desc.endDistance = end;
    return FogComponent(desc);
}

class RendererSceneTest : public GXPictureTest
{
protected:
    void SetUp() override
    {
        // The options are saved before the base SetUp and the changes below, so TearDown can put
        // back what was there before the test.
        m_Options = *HostGetOptions();
        GXPictureTest::SetUp();
        HostGetOptions()->pal = 0;
        HostGetOptions()->wideAspect = 0;
        g_Renderer_DebugGpuHangs = false;
        // Set before Initialize, so the renderer starts up single-threaded and the frame steps run
        // in the test's own order.
        g_Renderer_Multithreaded = false;
        m_Renderer.Initialize();
        SceneRenderLists::Instance()->Create();
    }
    void TearDown() override
    {
        SceneRenderLists::Instance()->Destroy();
        *HostGetOptions() = m_Options;
        g_Renderer_DebugGpuHangs = true;
        g_Renderer_Multithreaded = true;
        // The fog test ends with fog disabled; without this reset the setting would leak into
        // later tests.
        g_Renderer_DisableFog = false;
    }

    HostOptions m_Options;
    Renderer    m_Renderer;
};
} // namespace

TEST_F(RendererSceneTest, APushedFogEndsTheFrameCameraAtItsEndDistance)
{
    Camera* pCamera = m_Renderer.GetFrameCamera();
    ASSERT_NE(nullptr, pCamera);
    FogComponent base = MakeFog(FogComponent::Type_None, Vector(0, 0, 0, 0), 0.0f, 1000.0f);
    FogComponent linear = MakeFog(FogComponent::Type_Linear, Vector(2.0f, -1.0f, 0.5f, 1.0f), 10.0f, 200.0f);
    // The base fog draws nothing but still sets the far clip to its end of 1000, the value that
    // returns when the fog above it is popped.
    m_Renderer.PushFog(&base);
    m_Renderer.PushFog(&linear);
    EXPECT_FLOAT_EQ(200.0f, pCamera->GetFarClipPlane());
    const Renderer::GXFogDesc& top = m_Renderer.GetFogStack()[m_Renderer.GetFogStack().GetSize() - 1];
    EXPECT_EQ(GX_FOG_PERSP_LIN, top.gxFogType);
    // Colour parts are clamped to 0..1 and scaled to 255 with the fraction dropped: 2.0 gives 255,
    // -1.0 gives 0, and 0.5 gives 127.5, cut to 127.
    EXPECT_EQ(255, top.gxColor.r);
    EXPECT_EQ(0, top.gxColor.g);
    EXPECT_EQ(127, top.gxColor.b);
    EXPECT_EQ(255, top.gxColor.a);
    m_Renderer.PopFog();
    EXPECT_FLOAT_EQ(1000.0f, pCamera->GetFarClipPlane());

    m_Renderer.SetLevelEditorMode(1);
    for (float end : {500.0f, 20000.0f})
    {
        FogComponent fog = MakeFog(FogComponent::Type_Exponential, Vector(0, 0, 0, 0), 0.0f, end);
        m_Renderer.PushFog(&fog);
        // In level editor mode the far clip is never pulled in below 10000: an end of 500 gives
        // 10000, while 20000 is kept.
        EXPECT_FLOAT_EQ(end < 10000.0f ? 10000.0f : end, pCamera->GetFarClipPlane()) << end;
        m_Renderer.PopFog();
    }
    m_Renderer.SetLevelEditorMode(0);
    // This takes off the base fog and empties the stack; the far clip is 1000 afterwards as well.
    m_Renderer.PopFog();
    EXPECT_FLOAT_EQ(1000.0f, pCamera->GetFarClipPlane());

    g_Renderer_DisableFog = true;
    // With fog disabled, the push must not bring the far clip in to this fog's end of 200.
    m_Renderer.PushFog(&linear);
    EXPECT_FLOAT_EQ(1000.0f, pCamera->GetFarClipPlane());
}

TEST_F(RendererSceneTest, FogTypesMapOntoTheHardwareFunctions)
{
    // The position in the table is the fog type's number, so the order matters. Types 0 and 6 both
    // map to no fog.
    const GXFogType wanted[] = {GX_FOG_NONE,         GX_FOG_PERSP_LIN,    GX_FOG_PERSP_EXP, GX_FOG_PERSP_EXP2,
                                GX_FOG_PERSP_REVEXP, GX_FOG_PERSP_REVEXP2, GX_FOG_NONE};
    for (int type = 0; type < 7; ++type)
        EXPECT_EQ(wanted[type], Renderer::FogTypeToGX(type)) << type;
}

TEST_F(RendererSceneTest, AFrameDrawsWhatTheViewportCameraSeesWithinTheFog)
{
    // Two boxes ahead and two behind, at 100 and 400: the fog's end at 200 separates near from
    // far, and turning the camera separates front from back.
    FrameBox near(Vector(0, 0, 100)), far(Vector(0, 0, 400)), behind(Vector(0, 0, -100)), farBehind(Vector(0, 0, -400));
    RenderableSearch* pSearch = SceneRenderLists::Instance()->GetRenderableSearch();
    for (FrameBox* pBox : {&near, &far, &behind, &farBehind})
        pSearch->AddRenderable(pBox);

    Viewport viewport;
    viewport.Initialize(nullptr, "MainViewport");
    viewport.GetCamera()->SetPosition(Vector(0, 0, 0));
    viewport.GetCamera()->SetFarClipPlane(6000.0f);
    FogComponent fog = MakeFog(FogComponent::Type_Linear, Vector(0.5f, 0.5f, 0.5f, 1.0f), 10.0f, 200.0f);

    m_Renderer.InitializeFrame(&viewport);
    // The fog goes on after InitializeFrame has set the frame camera from the viewport and before
    // SetupFrame searches with it. The far clip is then 200 and not 6000, which drops the box at
    // 400.
    m_Renderer.PushFog(&fog);
    m_Renderer.SetupFrame();
    m_Renderer.StartFrame();
    m_Renderer.FinishFrame();
    EXPECT_EQ(1, near.m_SetUp);
    EXPECT_EQ(0, far.m_SetUp);
    EXPECT_EQ(0, behind.m_SetUp);
    // Row 2, column 3 holds the z translation, so the box's world position has reached its render
    // matrix during the frame.
    EXPECT_EQ(near.GetRenderMatrix()->matrix[2][3], 100.0f);

    // The viewport turned round sees the box behind it.
    viewport.GetCamera()->SetOrientation(Vector(0, 0, -1), Vector(0, 1, 0));
    m_Renderer.InitializeFrame(&viewport);
    m_Renderer.SetupFrame();
    m_Renderer.StartFrame();
    m_Renderer.FinishFrame();
    EXPECT_EQ(1, behind.m_SetUp);
    EXPECT_EQ(1, farBehind.m_SetUp);   // no fog pushed: the camera's own far clip
    // Still 1 from the first frame: the box is now behind the camera and was not set up again.
    EXPECT_EQ(1, near.m_SetUp);
    for (FrameBox* pBox : {&near, &far, &behind, &farBehind})
        pSearch->RemoveRenderable(pBox);
}

TEST_F(RendererSceneTest, EachFrameStartsWithClearedLightListsAndPreparesTheSceneLights)
{
    FrameBox box(Vector(0, 0, 100));
    RenderableSearch* pSearch = SceneRenderLists::Instance()->GetRenderableSearch();
    pSearch->AddRenderable(&box);
    PointLight stale;
    // Put straight into the box's list as if left over from an earlier frame; it is never added to
    // the scene, so nothing brings it back once the list is cleared.
    box.m_Lights.GetLightList().AddLight(&stale);

    PointLight light;
    light.SetLightReceiverList(0, Light::SearchFilter_All, EntityIDList::SearchIncludeAll, nullptr);
    // The light is 10 from the box and has a radius of 50, so the box is well within reach.
    light.SetPosition(Vector(0, 0, 90, 1));
    light.SetRadius(50.0f);
    SceneRenderLists::Instance()->AddLight(&light);

    // Clearing happens here and filling in SetupFrame, which is why the list is checked between
    // the two: first empty, then holding only the scene's light.
    m_Renderer.InitializeFrame(nullptr);
    EXPECT_EQ(0u, box.m_Lights.GetLightList().GetNumLights());
    m_Renderer.SetupFrame();
    ASSERT_EQ(1u, box.m_Lights.GetLightList().GetNumLights());
    EXPECT_EQ(&light, box.m_Lights.GetLightList().GetLight(0));
    EXPECT_EQ(0u, m_Renderer.GetNumFrameShadowLights());
    m_Renderer.StartFrame();
    m_Renderer.FinishFrame();

    // The light and the box are locals, so both are taken out of the shared scene lists before
    // they go out of scope.
    EXPECT_EQ(1, SceneRenderLists::Instance()->RemoveLight(&light));
    EXPECT_EQ(0, SceneRenderLists::Instance()->GetNumLights());
    pSearch->RemoveRenderable(&box);
}
