// Occlusion planes: which boxes a wall hides from which side.
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Render/RenderTestBoxes.h"

#include "Engine/Cameras/Camera.h"
#include "Engine/Math/Volume.h"
#include "Engine/Render/OcclusionPlaneComponent.h"

#include <gtest/gtest.h>

namespace
{
// A wall 200 x 200 at z = 500 whose look axis points away from a camera at the origin.
OcclusionPlaneComponent MakeWall(int bidirectional)
{
    // The volume has no depth, so the wall is a flat rectangle reaching 100 to each side of its
    // centre in x and y.
    Volume volume;
    volume.SetDimensions(Vector(200.0f, 200.0f, 0.0f));
    Matrix world;
    world.SetIdentity();
    world.SetTranslation(Vector(0.0f, 0.0f, 500.0f));
    OcclusionPlaneComponent wall;
    wall.Initialize(volume, bidirectional, world);
    return wall;
}
} // namespace

TEST(OcclusionPlaneTest, AWallHidesOnlyWhatLiesWhollyInItsShadow)
{
    Camera camera;
    camera.SetFarClipPlane(1000.0f);
    OcclusionPlaneComponent wall = MakeWall(0);
    // Works out the shadow for this camera and must come before OccludesRenderable; the last test
    // leaves it out and gets an assert.
    wall.CalculatePlanes(&camera);
    ASSERT_EQ(1, wall.IsValid());
    struct Case
    {
        const char* name;
        Vector      position;
        Vector      half;
        float       customFar;
        int         hidden;
    };
    // Seen from the origin, the wall's half width of 100 at z = 500 grows to 100 * 700 / 500 = 140
    // at z = 700, so a box spanning x from 130 to 150 is cut by the shadow's edge and is not
    // hidden. The last two rows show the custom far clip working as a depth behind the wall, not
    // from the camera: 30 behind is past a limit of 20 but within 50.
    const Case cases[] = {
        {"right behind", Vector(0, 0, 700), Vector(10, 10, 10), -1.0f, 1},
        {"in front of the wall", Vector(0, 0, 300), Vector(10, 10, 10), -1.0f, 0},
        {"straddling the edge", Vector(140, 0, 700), Vector(10, 10, 10), -1.0f, 0},
        {"beside the shadow", Vector(400, 0, 700), Vector(10, 10, 10), -1.0f, 0},
        {"beyond the far clip behind it", Vector(0, 0, 1600), Vector(10, 10, 10), -1.0f, 0},
        {"custom far clip 20, 30 behind", Vector(0, 0, 530), Vector(1, 1, 1), 20.0f, 0},
        {"custom far clip 50, 30 behind", Vector(0, 0, 530), Vector(1, 1, 1), 50.0f, 1},
    };
    for (const Case& c : cases)
    {
        TestBox box(c.position, c.half);
        box.SetCustomFarClip(c.customFar);
        EXPECT_EQ(c.hidden, wall.OccludesRenderable(&box)) << c.name;
    }
}

TEST(OcclusionPlaneTest, AOneSidedWallSeenFromItsLookSideHidesNothingUnlessTwoSided)
{
    Camera camera;
    camera.SetPosition(Vector(0, 0, 1000));
    camera.SetOrientation(Vector(0, 0, -1), Vector(0, 1, 0));
    TestBox box(Vector(0, 0, 300), Vector(10, 10, 10));

    // The look axis is +z and this camera stands on that side at z = 1000, so the one-sided wall
    // stays invalid.
    OcclusionPlaneComponent oneSided = MakeWall(0);
    oneSided.CalculatePlanes(&camera);
    EXPECT_EQ(0, oneSided.IsValid());

    OcclusionPlaneComponent twoSided = MakeWall(1);
    twoSided.CalculatePlanes(&camera);
    ASSERT_EQ(1, twoSided.IsValid());
    EXPECT_EQ(1, twoSided.OccludesRenderable(&box));
    // At z = 700 this box is between the camera at 1000 and the wall at 500; the first box, at
    // 300, is behind the wall.
    TestBox inFront(Vector(0, 0, 700), Vector(10, 10, 10));
    EXPECT_EQ(0, twoSided.OccludesRenderable(&inFront));
}

TEST(OcclusionPlaneTest, AskingAnInvalidWallIsReported)
{
    DebugTesting::AssertCapture capture;
    // No CalculatePlanes call follows, so the wall is still invalid when it is asked.
    OcclusionPlaneComponent     wall = MakeWall(0);
    TestBox                     box;
    wall.OccludesRenderable(&box);
    ASSERT_EQ(1u, capture.GetCount());
    EXPECT_EQ("OccludesRenderable was called on an invalid OcclusionPlane.  This is a code bug - please report this",
              capture.GetReports()[0].message);
}
