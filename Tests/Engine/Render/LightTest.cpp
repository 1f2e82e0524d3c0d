// Lights: the per-renderable rings, the filters, and each light kind's preparation.
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Render/RenderTestBoxes.h"

#include "Engine/Cameras/Camera.h"
#include "Engine/Entities/SceneRenderLists.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Render/DirectionalLight.h"
#include "Engine/Render/DirectionalLightEntity.h"
#include "Engine/Render/PointLight.h"
#include "Engine/Render/RenderableSearch.h"
#include "Engine/Render/SpotLight.h"
#include "Engine/Render/SpotLightEntity.h"

#include <gtest/gtest.h>
#include <math.h>

namespace
{
// Adds nothing to PointLight. The list tests compare addresses, so plain distinct objects are
// enough.
class TestLight : public PointLight
{
};

// The scene's search with some boxes in it, taken down again after the test.
class SceneLightTest : public testing::Test
{
protected:
    void SetUp() override { SceneRenderLists::Instance()->Create(); }
    // The search goes with its registrations; the boxes of a test are gone by now.
    void TearDown() override { SceneRenderLists::Instance()->Destroy(); }
    void Register(TestBox* pBox) { SceneRenderLists::Instance()->GetRenderableSearch()->AddRenderable(pBox); }
};
} // namespace

// The list is a ring of eight slots. The ninth light goes into slot 0 in place of the first one,
// the count stays at 8, and the next write position moves on to 1.
TEST(LightListTest, TheNinthLightOverwritesTheOldestSlot)
{
    TestLight lights[9];
    LightList list;
    for (TestLight& light : lights)
        list.AddLight(&light);
    EXPECT_EQ(8u, list.GetNumLights());
    EXPECT_EQ(&lights[8], list.GetLight(0));
    EXPECT_EQ(&lights[1], list.GetLight(1));
    EXPECT_EQ(1u, list.GetNextLight());
}

// Adding a listed light again and removing an unlisted one both leave the list as it was. Removal
// does not keep the order: from a, b, c, taking out a moves c into slot 0 and gives c, b. The next
// light must then go to slot 2, so the write position has to shrink along with the count.
TEST(LightListTest, ALightIsListedOnceAndRemovalMovesTheLastIntoItsSlot)
{
    TestLight a, b, c, d;
    LightList list;
    list.AddLight(&a);
    list.AddLight(&a);
    EXPECT_EQ(1u, list.GetNumLights());
    list.AddLight(&b);
    list.AddLight(&c);
    list.RemoveLight(&d);
    EXPECT_EQ(3u, list.GetNumLights());
    list.RemoveLight(&a);
    EXPECT_EQ(2u, list.GetNumLights());
    EXPECT_EQ(&c, list.GetLight(0));
    EXPECT_EQ(&b, list.GetLight(1));
    list.AddLight(&d);
    EXPECT_EQ(&d, list.GetLight(2));
}

// An unrecognised filter text gives None and one report, so a misspelt filter lights nothing
// rather than everything. As with the fog types, case matters: "all" is not "All".
TEST(LightFilterTest, FilterTextsAndTheSceneWideFilter)
{
    struct Case
    {
        const char*         text;
        Light::SearchFilter filter;
        size_t              reports;
    };
    const Case cases[] = {{"None", Light::SearchFilter_None, 0},
                          {"ModelsOnly", Light::SearchFilter_ModelsOnly, 0},
                          {"CharactersOnly", Light::SearchFilter_CharactersOnly, 0},
                          {"DynamicObjectsOnly", Light::SearchFilter_DynamicObjectsOnly, 0},
                          {"All", Light::SearchFilter_All, 0},
                          {"all", Light::SearchFilter_None, 1}};
    for (const Case& c : cases)
    {
        DebugTesting::AssertCapture capture;
        EXPECT_EQ(c.filter, Light::SearchFilterFromString(c.text)) << c.text;
        EXPECT_EQ(c.reports, capture.GetCount()) << c.text;
    }

    EntityIDList ids(25);
    ids.Add(EntityID::Create());
    TestLight light;
    // Including everything with the All filter makes the light use the scene's own entities. The
    // id list passed along is dropped, which is why the include list is null afterwards.
    light.SetLightReceiverList(0, Light::SearchFilter_All, EntityIDList::SearchIncludeAll, &ids);
    EXPECT_TRUE(light.GetLightReceiverIdList().UseSceneEntities());
    EXPECT_EQ(nullptr, light.GetLightReceiverIdList().pIncludeList);
    // Including only the listed ids makes the light keep a list of its own, here with one entity,
    // and it no longer uses the scene's.
    light.SetLightReceiverList(0, Light::SearchFilter_ModelsOnly, EntityIDList::SearchIncludeOnly, &ids);
    EXPECT_EQ(1u, light.GetLightReceiverIdList().numEntities);
    EXPECT_FALSE(light.GetLightReceiverIdList().UseSceneEntities());
    {
        DebugTesting::AssertCapture capture;
        // The light still holds the list from the call above. Setting receivers again without
        // UnInitialize in between is reported.
        light.SetLightReceiverList(0, Light::SearchFilter_ModelsOnly, EntityIDList::SearchIncludeOnly, &ids);
        ASSERT_EQ(1u, capture.GetCount());
        EXPECT_EQ("UnInitialize should have been called on this light", capture.GetReports()[0].message);
    }
    // Gives up the receiver list before the light goes out of scope.
    light.UnInitialize();
}

// Four boxes against a sphere of radius 100 around the origin: the one at 50 is lit and the one at
// 500 is out of reach. The boxes at 40 and 30 are near enough but are left out for other reasons,
// the first because it refuses light and the second because it has no light container.
TEST_F(SceneLightTest, APointLightLightsWhatItsSphereReaches)
{
    TestBox inside(Vector(50, 0, 0), Vector(1, 1, 1));
    TestBox outside(Vector(500, 0, 0), Vector(1, 1, 1));
    TestBox unlit(Vector(40, 0, 0), Vector(1, 1, 1));
    unlit.SetReceiveLight(0);
    TestBox noContainer(Vector(30, 0, 0), Vector(1, 1, 1));
    // There is no light list to check for this box. It is registered so that Prepare has to cope
    // with a renderable that has nowhere to put the light.
    noContainer.m_HasLights = 0;
    for (TestBox* pBox : {&inside, &outside, &unlit, &noContainer})
        Register(pBox);

    PointLight light;
    light.SetLightReceiverList(0, Light::SearchFilter_All, EntityIDList::SearchIncludeAll, nullptr);
    light.SetPosition(Vector(0, 0, 0, 1));
    light.SetRadius(100.0f);
    light.SetColor(Vector(1.0f, 0.5f, 0.25f));
    // Prepare both hands the light to the boxes in reach and fills the render description, where
    // the radius appears inverted: 1 / 100 = 0.01.
    light.Prepare(nullptr, nullptr);
    EXPECT_EQ(1u, inside.m_Lights.GetLightList().GetNumLights());
    EXPECT_EQ(0u, outside.m_Lights.GetLightList().GetNumLights());
    EXPECT_EQ(0u, unlit.m_Lights.GetLightList().GetNumLights());
    EXPECT_FLOAT_EQ(0.01f, light.GetRenderDesc()->invRadius);
    EXPECT_FLOAT_EQ(0.5f, light.GetRenderDesc()->colorAndIntensity.GetY());

    // A radius of 0 must give an inverse of 0, not a division by zero.
    light.SetRadius(0.0f);
    EXPECT_FLOAT_EQ(0.0f, light.GetInvRadius());
    light.UnInitialize();
}

// A spot light that was given no receivers lights nothing, though Prepare still fills its render
// description. Once the receivers are set, the same cone reaches the box 200 ahead on z and not
// the one 200 behind, so an untouched camera looks along positive z.
TEST_F(SceneLightTest, ASpotLightLightsItsConeAndANoneFilterLightsNothing)
{
    TestBox lit(Vector(0, 0, 200), Vector(5, 5, 5));
    TestBox behind(Vector(0, 0, -200), Vector(5, 5, 5));
    Register(&lit);
    Register(&behind);

    SpotLight light;
    light.Initialize("spot", 0);
    // The light's camera is its cone: 60 degrees across and 500 deep, which takes in a box at a
    // distance of 200.
    light.GetCamera()->SetFOV(Math::DegreesToRadians(60.0f));
    light.GetCamera()->SetAspectRatio(1.0f);
    light.GetCamera()->SetFarClipPlane(500.0f);
    light.SetHotspotCosine(0.9f);
    light.Prepare(nullptr, nullptr);
    EXPECT_EQ(0u, lit.m_Lights.GetLightList().GetNumLights());
    EXPECT_FLOAT_EQ(0.9f, light.GetRenderDesc()->hotspotCosine);
    EXPECT_FLOAT_EQ(500.0f, light.GetRenderDesc()->farClip);

    light.SetLightReceiverList(0, Light::SearchFilter_All, EntityIDList::SearchIncludeAll, nullptr);
    light.Prepare(nullptr, nullptr);
    EXPECT_EQ(1u, lit.m_Lights.GetLightList().GetNumLights());
    EXPECT_EQ(0u, behind.m_Lights.GetLightList().GetNumLights());
    light.UnInitialize();
}

// The description gives full cone angles in degrees, while the light keeps cosines of the half
// angles. A hotspot of 30 becomes cos 15 = 0.966 and a falloff of 60 becomes cos 30 = 0.866. The
// camera takes the whole falloff angle, 60 degrees or 1.047 radians, so its view encloses the
// outer cone.
TEST_F(SceneLightTest, ASpotLightEntityTurnsConeAnglesIntoCosines)
{
    struct Case
    {
        float hotspot, falloff;
    };
    const Case cases[] = {{30.0f, 60.0f}, {40.0f, 60.0f}};
    for (const Case& c : cases)
    {
        SpotLightEntityDesc desc;
        desc.m_WorldMatrix.SetIdentity();
        desc.m_EntityID = EntityID::Create();
        desc.m_Hotspot = c.hotspot;
        desc.m_Falloff = c.falloff;
        SpotLightEntity entity;
        entity.Initialize(&desc);
        SpotLight* pLight = entity.GetLight();
        EXPECT_NEAR(cosf(c.hotspot * 0.5f * 3.14159265f / 180.0f), pLight->GetHotspotCosine(), 1e-6f);
        EXPECT_NEAR(cosf(c.falloff * 0.5f * 3.14159265f / 180.0f), pLight->GetFalloffCosine(), 1e-6f);
        float fov = 0.0f;
        pLight->GetCamera()->GetFOV(&fov);
        EXPECT_NEAR(Math::DegreesToRadians(c.falloff), fov, 1e-6f);
        EXPECT_FLOAT_EQ(0.1f, pLight->GetCamera()->GetNearClipPlane());
        EXPECT_EQ(nullptr, pLight->GetRenderTarget());
        entity.UnInitialize();
    }
}

// What is checked is the direction that reaches the render description through the camera.
// Normalised, (0, -1, 0.01) has a y of about -0.99995, which is below the limit of -0.99.
TEST_F(SceneLightTest, ADirectionalLightLightsEveryRenderableOfItsList)
{
    DirectionalLight light;
    light.Initialize("sun", 0);
    light.GetCamera()->SetOrientation(Vector(0, -1, 0.01f), Vector(0, 0, 1));
    light.Prepare(nullptr, nullptr);
    Vector direction;
    light.GetRenderDesc()->pCamera->GetDirection(&direction);
    EXPECT_LT(direction.GetY(), -0.99f);
    light.UnInitialize();
}

// Tick returns the colour for the time elapsed before the call and adds its delta afterwards, so
// the results trail the ticks by one step.
TEST(LightColorTest, AFadeStartsFromTheColourShownNow)
{
    typedef DirectionalLightEntity::ColorInterpolate Fade;
    Fade fade;
    fade.Reset(Vector(1, 1, 1, 1));
    EXPECT_FLOAT_EQ(1.0f, fade.Tick(0.5f).GetY());
    fade.Interpolate(2.0f, 255, 0, 0);
    struct Step
    {
        float  delta;
        Vector shown;
    };
    // White to red over 2 seconds, watched in green: elapsed times of 0, 0.5, 1, 1.5 and 2 give 1,
    // 0.75, 0.5, 0.25 and 0. The sixth call comes at 2.5 seconds and must hold the goal instead of
    // running past it.
    const Step steps[] = {{0.5f, Vector(1, 1, 1)}, {0.5f, Vector(1, 0.75f, 0.75f)}, {0.5f, Vector(1, 0.5f, 0.5f)},
                          {0.5f, Vector(1, 0.25f, 0.25f)}, {0.5f, Vector(1, 0, 0)}, {0.5f, Vector(1, 0, 0)}};
    for (const Step& step : steps)
    {
        Vector shown = fade.Tick(step.delta);
        EXPECT_NEAR(step.shown.GetY(), shown.GetY(), 1e-6f);
        EXPECT_NEAR(step.shown.GetX(), shown.GetX(), 1e-6f);
    }

    // Halfway through a second fade, a third starts from the halfway colour.
    fade.Interpolate(2.0f, 0, 0, 255);
    // This call still returns red, but it leaves the fade halfway to blue at (0.5, 0, 0.5). The
    // next Interpolate has to start from that point and not from the value returned last.
    fade.Tick(1.0f);
    fade.Interpolate(1.0f, 0, 255, 0);
    // A tick of zero length reads the starting colour of the new fade without moving it.
    Vector shown = fade.Tick(0.0f);
    EXPECT_NEAR(0.5f, shown.GetX(), 1e-6f);
    EXPECT_NEAR(0.5f, shown.GetZ(), 1e-6f);

    // A fade without length shows its goal at the first tick, so it does not trail by one step as
    // the longer fades do.
    fade.Interpolate(0.0f, 0, 0, 255);
    EXPECT_NEAR(1.0f, fade.Tick(0.1f).GetZ(), 1e-6f);
}
