// The scene's frame search behind the loading screen: the world stays out of the frame, whatever
// camera the renderer still holds, while the screen's own pictures are still found.
#include "Tests/Engine/Render/RenderTestBoxes.h"

#include "Engine/Cameras/Camera.h"
#include "Engine/Entities/SceneRenderLists.h"
#include "Engine/Render/RenderableSearch.h"

#include <gtest/gtest.h>

namespace
{
class SceneRenderListsScreenTest : public testing::Test
{
protected:
    void SetUp() override { SceneRenderLists::Instance()->Create(); }
    void TearDown() override
    {
        SceneRenderLists::Instance()->SetScreenOnly(0);
        SceneRenderLists::Instance()->Destroy();
    }
};
} // namespace

TEST_F(SceneRenderListsScreenTest, AScreenOnlySearchReportsOnlyWhatIsVisibleWhateverTheCamera)
{
    TestBox placed(Vector(0, 0, 100), Vector(1, 1, 1));
    TestBox moving(Vector(0, 0, 120), Vector(1, 1, 1));
    TestBox screen(Vector(0, 0, -100), Vector(1, 1, 1)); // behind the camera: found all the same
    moving.SetRenderType(Renderable::RenderType_Dynamic);
    screen.SetRenderType(Renderable::RenderType_AlwaysVisible);
    RenderableSearch* pSearch = SceneRenderLists::Instance()->GetRenderableSearch();
    ASSERT_NE(nullptr, pSearch);
    for (TestBox* pBox : {&placed, &moving, &screen})
        pSearch->AddRenderable(pBox);
    Camera camera;

    const struct
    {
        int screenOnly;
        int placed, moving, screen;
    } kCases[] = {{0, 1, 1, 1}, {1, 0, 0, 1}, {0, 1, 1, 1}};
    for (const auto& c : kCases)
    {
        SceneRenderLists::Instance()->SetScreenOnly(c.screenOnly);
        CountingResult result;
        SceneRenderLists::Instance()->RunVisibilitySearch(&camera, &result);
        EXPECT_EQ(c.placed, result.Count(&placed)) << c.screenOnly;
        EXPECT_EQ(c.moving, result.Count(&moving)) << c.screenOnly;
        EXPECT_EQ(c.screen, result.Count(&screen)) << c.screenOnly;
        EXPECT_EQ(c.placed + c.moving + c.screen, result.m_Total) << c.screenOnly;
    }
    for (TestBox* pBox : {&placed, &moving, &screen})
        pSearch->RemoveRenderable(pBox);
}
