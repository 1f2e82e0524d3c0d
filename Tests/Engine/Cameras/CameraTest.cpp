// The camera, its frustum and the engine's box visibility tests.
#include "Tests/Engine/Core/DebugAssertCapture.h"

#include "Engine/Cameras/Camera.h"
#include "Engine/Cameras/WiiCamera.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Render/Renderable.h"

#include <gtest/gtest.h>
#include <math.h>

namespace
{
// A box of the given local centre and half size, placed by a matrix.
class BoxRenderable : public Renderable
{
public:
    BoxRenderable(const Vector& position, const Vector& half) : m_Center(0, 0, 0, 1), m_Half(half)
    {
        m_World.SetIdentity();
        m_World.SetTranslation(position);
    }
    const Matrix* GetWorldMatrix() override { return &m_World; }
    // Hands out pointers to members, valid as long as this object, and returns the radius of the
    // sphere around the box: half sizes of 1, 1, 1 give about 1.73.
    float         GetBoundingBox(const Vector** ppCenter, const Vector** ppHalf) override
    {
        *ppCenter = &m_Center;
        *ppHalf = &m_Half;
        return Math::Magnitude(m_Half);
    }

    Vector m_Center, m_Half;
    Matrix m_World;
};

// A box of half size zero is a point, so the engine's own box test answers for points as well; the
// null pointer says that the completely-inside flag is not wanted.
int PointInFrustum(Camera& camera, const Vector& point)
{
    const Vector zero(0, 0, 0);
    return AxisAlignedBoxInFrustum(&point, &zero, camera.GetFrustum(), nullptr);
}
} // namespace

TEST(CameraTest, AFreshCameraLooksDownZFromTheOriginWithTheDefaults)
{
    Camera camera;
    float  fov = 0.0f, width = 0.0f, height = 0.0f;
    camera.GetFOV(&fov);
    camera.GetOrthographicDimensions(&width, &height);
    EXPECT_EQ(Camera::Mode_Perspective, camera.GetMode());
    EXPECT_FLOAT_EQ(Math::DegreesToRadians(90.0f), fov);
    EXPECT_FLOAT_EQ(1.0f, camera.GetNearClipPlane());
    EXPECT_FLOAT_EQ(6000.0f, camera.GetFarClipPlane());
    EXPECT_FLOAT_EQ(512.0f, width);
    EXPECT_FLOAT_EQ(512.0f, height);
    EXPECT_TRUE(camera.GetWorldMatrix() == Math::IdentityMatrix);
    EXPECT_EQ(1, PointInFrustum(camera, Vector(0, 0, 100)));
    EXPECT_EQ(0, PointInFrustum(camera, Vector(0, 0, -100)));
    EXPECT_EQ(0, PointInFrustum(camera, Vector(0, 0, 6100)));
    EXPECT_EQ(0, PointInFrustum(camera, Vector(0, 0, 0.5f)));
}

TEST(CameraTest, TheFrustumFollowsEveryChangeOfTheCamera)
{
    struct Case
    {
        const char* name;
        void (*change)(Camera*);
        Vector      inside;
        Vector      outside;
    };
    // Each outside point lies within the default frustum, so a change that fails to reach the
    // frustum shows up. For the narrow view, tan(5 degrees) * 100 is about 8.7, well short of 50;
    // the orthographic width of 100 reaches 50 to each side, between 45 and 55.
    const Case cases[] = {
        {"moved", [](Camera* c) { c->SetPosition(Vector(0, 0, 1000)); }, Vector(0, 0, 1100), Vector(0, 0, 900)},
        {"turned", [](Camera* c) { c->SetOrientation(Vector(1, 0, 0), Vector(0, 1, 0)); }, Vector(100, 0, 0),
         Vector(0, 0, 100)},
        {"far clip", [](Camera* c) { c->SetFarClipPlane(50.0f); }, Vector(0, 0, 40), Vector(0, 0, 60)},
        {"near clip", [](Camera* c) { c->SetNearClipPlane(20.0f); }, Vector(0, 0, 30), Vector(0, 0, 10)},
        {"narrow", [](Camera* c) { c->SetFOV(Math::DegreesToRadians(10.0f)); }, Vector(0, 0, 100), Vector(50, 0, 100)},
        {"orthographic",
         [](Camera* c) {
             c->SetMode(Camera::Mode_Orthographic);
             c->SetOrthographicDimensions(100.0f, 100.0f);
         },
         Vector(45, 45, 100), Vector(55, 0, 100)},
    };
    for (const Case& c : cases)
    {
        Camera camera;
        // Builds the frustum before the change, so that a cached one that outlives the change
        // would fail the checks.
        camera.GetFrustum();
        c.change(&camera);
        EXPECT_EQ(1, PointInFrustum(camera, c.inside)) << c.name;
        EXPECT_EQ(0, PointInFrustum(camera, c.outside)) << c.name;
    }
}

TEST(CameraTest, ABoxTouchingAPlaneCountsAsInsideAndOneFlushWithItAsCompletelyInside)
{
    const Vector plane(1, 0, 0, 0);   // x >= 0
    const Vector half(2, 2, 2);
    struct Case
    {
        float x;
        int   inside;
        int   completely;
    };
    // The box reaches 2 to each side of its centre. At -2 its right face just touches the plane
    // and counts as inside; at -2.5 it stops 0.5 short. At 2 its left face lies on the plane, so
    // it is completely inside; at 1.5 that face is 0.5 behind.
    const Case cases[] = {{-2.0f, 1, 0}, {-2.5f, 0, 0}, {2.0f, 1, 1}, {1.5f, 1, 0}, {10.0f, 1, 1}};
    for (const Case& c : cases)
    {
        Vector center(c.x, 0, 0, 1);
        int    completely = -1;
        EXPECT_EQ(c.inside, AxisAlignedBoxAbovePlane(plane, &center, &half, &completely)) << c.x;
        EXPECT_EQ(c.completely, completely) << c.x;
    }
}

TEST(CameraTest, ABoxRejectedByAPlaneLeavesTheCompletelyInsideFlagUnwritten)
{
    Camera camera;
    Vector center(-1000, 0, 100), half(1, 1, 1);
    // The 7 is a mark that neither test may overwrite on rejection. The flag therefore has a
    // meaning only after a return of 1, unlike in the single-plane test above, which writes 0 for
    // a rejected box.
    int    completely = 7;
    EXPECT_EQ(0, AxisAlignedBoxInFrustum(&center, &half, camera.GetFrustum(), &completely));
    EXPECT_EQ(7, completely);
    Matrix identity = Math::IdentityMatrix;
    EXPECT_EQ(0, BoxInFrustum(&center, &half, &identity, camera.GetFrustum(), &completely));
    EXPECT_EQ(7, completely);
}

TEST(CameraTest, ABoxTurnedInItsOwnSpaceIsTestedWithItsTurnedExtents)
{
    Camera camera;
    camera.SetFarClipPlane(100.0f);
    // A long thin box along its x, turned to lie along the view: its far end crosses the far plane.
    Vector center(0, 0, 0), half(30, 1, 1);
    Matrix world;
    world.SetIdentity();
    world.SetOrientation(Vector(1, 0, 0), Vector(0, 1, 0));   // its x points along -z of the world
    world.SetTranslation(Vector(0, 0, 80));
    int completely = -1;
    // Turned, the box spans z from 50 to 110 and crosses the far clip at 100. With its unturned
    // extents it would span 79 to 81 and pass as completely inside.
    EXPECT_EQ(1, BoxInFrustum(&center, &half, &world, camera.GetFrustum(), &completely));
    EXPECT_EQ(0, completely);
    world.SetTranslation(Vector(0, 0, 50));
    EXPECT_EQ(1, BoxInFrustum(&center, &half, &world, camera.GetFrustum(), &completely));
    EXPECT_EQ(1, completely);
}

TEST(CameraTest, ANearerCustomFarClipCullsOnlyThatRenderableAndLeavesTheCameraAlone)
{
    Camera camera;
    camera.SetFarClipPlane(1000.0f);
    struct Case
    {
        float custom;
        float z;
        int   visible;
    };
    // A custom clip of 0 or less leaves the camera's own in force. A positive one takes its place
    // in both directions: 50 hides the box at 500, and 2000 shows the box at 1500 that the
    // camera's 1000 would cut off.
    const Case cases[] = {{-1.0f, 500.0f, 1}, {0.0f, 500.0f, 1}, {1000.0f, 500.0f, 1}, {50.0f, 500.0f, 0},
                          {50.0f, 40.0f, 1},  {2000.0f, 1500.0f, 1}};
    for (const Case& c : cases)
    {
        BoxRenderable box(Vector(0, 0, c.z), Vector(1, 1, 1));
        box.SetCustomFarClip(c.custom);
        EXPECT_EQ(c.visible, RenderableInFrustum(&box, &camera, nullptr)) << c.custom << " at " << c.z;
        EXPECT_FLOAT_EQ(1000.0f, camera.GetFarClipPlane());
    }
}

TEST(CameraTest, ACopyTakesEverythingButTheCaches)
{
    Camera a, b;
    a.SetPosition(Vector(10, 20, 30));
    a.SetFarClipPlane(77.0f);
    a.SetMode(Camera::Mode_Orthographic);
    // Fills b's cached frustum first, so a copy that kept it would fail the last check. The copied
    // far plane lies at z = 30 + 77 = 107, between the test points at 100 and 120.
    b.GetFrustum();
    b.Copy(&a);
    EXPECT_FLOAT_EQ(77.0f, b.GetFarClipPlane());
    EXPECT_EQ(Camera::Mode_Orthographic, b.GetMode());
    Vector position;
    b.GetPosition(&position);
    EXPECT_FLOAT_EQ(30.0f, position.GetZ());
    EXPECT_EQ(1, PointInFrustum(b, Vector(10, 20, 100)));
    EXPECT_EQ(0, PointInFrustum(b, Vector(10, 20, 120)));
}

TEST(CameraTest, UnprojectingTheScreenCentreLandsOnTheViewAxis)
{
    Camera camera;
    camera.SetPosition(Vector(5, 6, 7));
    Vector nearPoint, farPoint;
    // The first two components are 0 at the centre of the screen and the third is the depth, 0 on
    // the near clip and 1 on the far clip: 7 + 1 = 8 and 7 + 6000 = 6007.
    camera.Unproject(&nearPoint, Vector(0, 0, 0));
    camera.Unproject(&farPoint, Vector(0, 0, 1));
    EXPECT_NEAR(5.0f, nearPoint.GetX(), 1e-3f);
    EXPECT_NEAR(8.0f, nearPoint.GetZ(), 1e-2f);
    EXPECT_NEAR(6007.0f, farPoint.GetZ(), 1.0f);
}

TEST(CameraTest, TheProcessorProjectionLooksDownMinusZ)
{
    WiiCamera camera;
    camera.SetNearClipPlane(2.0f);
    camera.SetFarClipPlane(200.0f);
    Matrix4x4 plain, gpu;
    camera.GetProjectionMatrix(&plain);
    camera.GetWiiGPUProjectionMatrix(&gpu);
    // This is near / (near - far). The -1 in the bottom row makes clip w the distance ahead for a
    // camera that looks down -z.
    EXPECT_FLOAT_EQ(-2.0f / 198.0f, gpu.matrix[2][2]);
    EXPECT_FLOAT_EQ(-1.0f, gpu.matrix[3][2]);
    EXPECT_FLOAT_EQ(plain.matrix[2][3], gpu.matrix[2][3]);
    EXPECT_FLOAT_EQ(plain.matrix[0][0], gpu.matrix[0][0]);
    EXPECT_EQ(0, camera.GetProjectionType());
    camera.SetMode(Camera::Mode_Orthographic);
    EXPECT_EQ(1, camera.GetProjectionType());
}

// The processor's depth (clip z over clip w, eye z negated) is -1 on the near clip and 0 on the far
// clip, whatever the clip distances, in both projection kinds.
TEST(CameraTest, TheProcessorDepthSpansExactlyTheClipRange)
{
    const struct
    {
        Camera::Mode mode;
        float        nearClip, farClip;
    } kCases[] = {{Camera::Mode_Perspective, 1.0f, 6000.0f},  {Camera::Mode_Perspective, 2.0f, 200.0f},
                  {Camera::Mode_Perspective, 50.0f, 100.0f},  {Camera::Mode_Orthographic, 1.0f, 6000.0f},
                  {Camera::Mode_Orthographic, 10.0f, 500.0f}, {Camera::Mode_Orthographic, 0.1f, 40.0f}};
    for (const auto& c : kCases)
    {
        WiiCamera camera;
        camera.SetMode(c.mode);
        camera.SetNearClipPlane(c.nearClip);
        camera.SetFarClipPlane(c.farClip);
        Matrix4x4 gpu;
        camera.GetWiiGPUProjectionMatrix(&gpu);
        // Rows 2 and 3 without their x and y terms are enough because the point is on the view
        // axis, where x and y are 0. Dividing by w lets one formula serve both kinds of
        // projection.
        auto depth = [&](float distance) {
            const float eyeZ = -distance;
            const float z = gpu.matrix[2][2] * eyeZ + gpu.matrix[2][3];
            const float w = gpu.matrix[3][2] * eyeZ + gpu.matrix[3][3];
            return z / w;
        };
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", near " << c.nearClip << ", far " << c.farClip);
        EXPECT_NEAR(-1.0f, depth(c.nearClip), 1e-5f);
        EXPECT_NEAR(0.0f, depth(c.farClip), 1e-5f);
        // The middle is checked just to lie strictly between the ends, as perspective depth is far
        // from linear: with clips 2 and 200, distance 101 gives about -0.01.
        EXPECT_GT(depth(0.5f * (c.nearClip + c.farClip)), -1.0f);
        EXPECT_LT(depth(0.5f * (c.nearClip + c.farClip)), 0.0f);
    }
}
