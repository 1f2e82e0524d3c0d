// The visibility search: octree, moving and always-visible renderables, occluders, freezing.
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Render/RenderTestBoxes.h"
#include "Tests/Engine/Render/VisibilityScene.h"

#include "Engine/Cameras/Camera.h"
#include "Engine/Math/Volume.h"
#include "Engine/Render/OcclusionPlaneComponent.h"
#include "Engine/Render/Octree.h"
#include "Engine/Render/RenderableSearch.h"

#include <gtest/gtest.h>

namespace
{
class RenderableSearchTest : public testing::Test
{
protected:
    void SetUp() override { m_Search.Create(64, Vector(150, 150, 150), Vector(5000, 5000, 5000)); }

    // A wall 200 x 200 at z = 500 facing the camera at the origin.
    void AddWall(int bidirectional)
    {
        Volume volume;
        volume.SetDimensions(Vector(200.0f, 200.0f, 0.0f));
        Matrix world;
        world.SetIdentity();
        world.SetTranslation(Vector(0.0f, 0.0f, 500.0f));
        // The search is given the wall's address, so the wall is a fixture member and not a local
        // of this method.
        m_Wall.Initialize(volume, bidirectional, world);
        m_Search.AddOcclusionPlane(&m_Wall);
    }

    RenderableSearch        m_Search;
    Camera                  m_Camera;
    OcclusionPlaneComponent m_Wall;
};
} // namespace

TEST_F(RenderableSearchTest, TenThousandBoxesBehindOccludersMatchTheBruteForceAnswer)
{
    VisibilityScene  scene;
    RenderableSearch search;
    // The scene goes into a search of its own, so the fixture's m_Search plays no part here.
    scene.Register(&search);

    CountingResult octree, brute;
    search.Process(&scene.m_Camera, &octree, 0);
    int visible = scene.BruteForce(&scene.m_Camera, &brute);
    // Equal totals, together with one report for each box the brute force found, leave no room for
    // a missing, extra or doubled box.
    EXPECT_EQ(visible, octree.m_Total);
    // These bounds keep the comparison meaningful: a scene with nearly nothing or nearly
    // everything in view would match too easily.
    EXPECT_GT(visible, 500);
    EXPECT_LT(visible, 1500);
    for (auto& entry : brute.m_Count)
        EXPECT_EQ(1, octree.Count(entry.first));

    // Without occluders more is seen: they did hide something.
    for (auto& pOccluder : scene.m_Occluders)
        search.RemoveOcclusionPlane(pOccluder.get());
    CountingResult open;
    search.Process(&scene.m_Camera, &open, 0);
    EXPECT_GT(open.m_Total, octree.m_Total);
}

TEST_F(RenderableSearchTest, AFrozenSearchCullsFromTheOldViewpoint)
{
    TestBox ahead(Vector(0, 0, 100), Vector(1, 1, 1));
    TestBox behind(Vector(0, 0, -100), Vector(1, 1, 1));
    m_Search.AddRenderable(&ahead);
    m_Search.AddRenderable(&behind);
    CountingResult first;
    m_Search.Process(&m_Camera, &first, 0);
    EXPECT_EQ(1, first.Count(&ahead));
    EXPECT_EQ(0, first.Count(&behind));

    // Freezing comes after a first pass, so there is a viewpoint to hold on to. The camera then
    // turns round, but the frozen search must still report the box at z = 100 and not the one at
    // -100.
    m_Search.FreezeSearch(1);
    m_Camera.SetOrientation(Vector(0, 0, -1), Vector(0, 1, 0));
    CountingResult frozen;
    m_Search.Process(&m_Camera, &frozen, 0);
    EXPECT_EQ(1, frozen.Count(&ahead));
    EXPECT_EQ(0, frozen.Count(&behind));

    m_Search.FreezeSearch(0);
    CountingResult thawed;
    // Once thawed, the search uses the camera as it is now, looking down -z, so the two answers
    // swap.
    m_Search.Process(&m_Camera, &thawed, 0);
    EXPECT_EQ(0, thawed.Count(&ahead));
    EXPECT_EQ(1, thawed.Count(&behind));
    // The boxes are locals and die before the fixture's m_Search, which still refers to them by
    // address, so they have to be taken out first.
    m_Search.RemoveRenderable(&ahead);
    m_Search.RemoveRenderable(&behind);
}

TEST_F(RenderableSearchTest, EachRenderTypeIsFoundItsOwnWay)
{
    AddWall(0);
    // At z = 800 the wall's shadow reaches 100 * 800 / 500 = 160 from the axis, so this box and
    // the dynamic one beside it lie well inside it.
    TestBox hiddenStatic(Vector(0, 0, 800), Vector(5, 5, 5));
    TestBox hiddenDynamic(Vector(10, 0, 800), Vector(5, 5, 5));
    // The box is 3000 behind the camera and can only be reported because of its always-visible
    // type.
    TestBox farAway(Vector(0, 0, -3000), Vector(5, 5, 5));
    TestBox nearDynamic(Vector(0, 0, 40), Vector(1, 1, 1));
    TestBox clippedDynamic(Vector(0, 50, 200), Vector(1, 1, 1));
    // Types are set before AddRenderable, so each box is registered under the type it is tested
    // with.
    hiddenDynamic.SetRenderType(Renderable::RenderType_Dynamic);
    nearDynamic.SetRenderType(Renderable::RenderType_Dynamic);
    clippedDynamic.SetRenderType(Renderable::RenderType_Dynamic);
    // The box is about 206 from the camera, the root of 50 * 50 + 200 * 200, and so beyond its own
    // limit of 50 although it stands in front of the wall.
    clippedDynamic.SetCustomFarClip(50.0f);
    farAway.SetRenderType(Renderable::RenderType_AlwaysVisible);
    TestBox* all[] = {&hiddenStatic, &hiddenDynamic, &farAway, &nearDynamic, &clippedDynamic};
    for (TestBox* pBox : all)
        m_Search.AddRenderable(pBox);
    // A second registration is ignored: the count stays at 5, and the later pass reports the box
    // once.
    m_Search.AddRenderable(&nearDynamic);
    EXPECT_EQ(5, m_Search.GetNumRenderables());

    CountingResult result;
    m_Search.Process(&m_Camera, &result, 0);
    EXPECT_EQ(0, result.Count(&hiddenStatic));
    EXPECT_EQ(0, result.Count(&hiddenDynamic));
    EXPECT_EQ(1, result.Count(&farAway));
    // An always-visible box is reported without being found fully in view, so its flag is 0, while
    // the near dynamic box gets 1.
    EXPECT_EQ(0, result.m_Fully[&farAway]);
    EXPECT_EQ(1, result.Count(&nearDynamic));
    EXPECT_EQ(1, result.m_Fully[&nearDynamic]);
    EXPECT_EQ(0, result.Count(&clippedDynamic));

    // Occluders take no part in a sphere search.
    CountingResult sphere;
    // The two boxes at z = 800 lie 0 and 10 from the centre, within the radius of 20. The
    // always-visible box is reported although it is 3800 away; the near one, 760 away, is not.
    m_Search.Process(Vector(0, 0, 800), 20.0f, &sphere);
    EXPECT_EQ(1, sphere.Count(&hiddenStatic));
    EXPECT_EQ(1, sphere.Count(&hiddenDynamic));
    EXPECT_EQ(1, sphere.Count(&farAway));
    EXPECT_EQ(0, sphere.Count(&nearDynamic));

    for (TestBox* pBox : all)
    {
        m_Search.RemoveRenderable(pBox);
        EXPECT_EQ(0, m_Search.Contains(pBox));
    }
    EXPECT_EQ(0, m_Search.GetNumRenderables());
}

TEST_F(RenderableSearchTest, EnumerationVisitsEveryRegisteredRenderableOnce)
{
    TestBox a(Vector(0, 0, 100), Vector(1, 1, 1)), b(Vector(0, 0, 200), Vector(1, 1, 1));
    // One static and one dynamic box, so the enumeration has to cover both kinds and not just the
    // octree.
    b.SetRenderType(Renderable::RenderType_Dynamic);
    m_Search.AddRenderable(&a);
    m_Search.AddRenderable(&b);
    // Puts the enumeration back at the start. Its position is kept in the search itself, so two
    // loops over the same search can't be interleaved.
    m_Search.ResetRenderableEnum();
    Renderable* pRenderable = nullptr;
    int         seenA = 0, seenB = 0;
    while (m_Search.EnumNextRenderable(&pRenderable))
        seenA += pRenderable == &a, seenB += pRenderable == &b;
    EXPECT_EQ(1, seenA);
    EXPECT_EQ(1, seenB);
    m_Search.RemoveRenderable(&a);
    m_Search.RemoveRenderable(&b);
}

TEST_F(RenderableSearchTest, AnOccluderRegisteredTwiceIsListedOnce)
{
    AddWall(0);
    // AddWall has already registered this wall, so the second call must leave the list as it is.
    m_Search.AddOcclusionPlane(&m_Wall);
    EXPECT_EQ(1, m_Search.GetNumOcclusionPlanes());
    m_Search.RemoveOcclusionPlane(&m_Wall);
    // The wall is no longer listed; removing it again does nothing and the count stays at 0.
    m_Search.RemoveOcclusionPlane(&m_Wall);
    EXPECT_EQ(0, m_Search.GetNumOcclusionPlanes());
}

TEST_F(RenderableSearchTest, AnUnknownRenderTypeIsReportedAndStillHashed)
{
    DebugTesting::AssertCapture capture;
    TestBox odd;
    // 7 is none of the three types the tests use. The search asserts but still records the box, so
    // Contains finds it and RemoveRenderable can take it out again.
    odd.SetRenderType((Renderable::RenderType)7);
    m_Search.AddRenderable(&odd);
    EXPECT_EQ(1u, capture.GetCount());
    EXPECT_EQ("Unrecognized render type 7", capture.GetReports()[0].message);
    EXPECT_EQ(1, m_Search.Contains(&odd));
    m_Search.RemoveRenderable(&odd);
    EXPECT_EQ(0, m_Search.Contains(&odd));
}
