/*
 * Checks which spline types give a camera entity a path, and that resetting or advancing its clips
 * does no harm when none are listed. SplineDesc fills the same two-point spline whatever the type,
 * so the type alone decides the outcome. Each case takes a new camera from Initialize to
 * UnInitialize and requires that no assert was raised.
 */
#include "Engine/Cameras/CameraEntity.h"
#include "Engine/Cameras/CameraPath.h"
#include "Engine/Entities/EntityID.h"
#include "Engine/Math/VXMath.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"

#include <gtest/gtest.h>

namespace
{
void SplineDesc(int splineType, CameraEntityDesc& desc)
{
    desc.m_EntityID = EntityID::Create();
    desc.m_WorldMatrix = Math::IdentityMatrix;
    desc.m_WorldMatrix.SetTranslation(Vector(0.0f, 0.0f, -50.0f));
    desc.m_SplineType = splineType;
    const Vector points[] = {Vector(0, 0, 0), Vector(0, 0, 40)};
    // Each point takes three slots in a row, 3 * i + k, so the second point fills slots 3 to 5.
    // The straight run from z 0 to z 40 gives the total distance of 40.
    desc.m_Spline.Initialize(6);
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 3; ++k)
            desc.m_Spline.GetVertexData()[3 * i + k] = points[i];
}
} // namespace

TEST(CameraEntityTest, OnlyASplineOrAClipGivesAPath)
{
    const struct
    {
        int         splineType;
        int         hasPath;
        const char* pWhat;
    } kCases[] = {{SplineType_None, 0, "a fixed camera"},
                  {SplineType_LESpline, 1, "a level spline"},
                  {SplineType_Anim, 0, "clips asked for, none listed"}};
    for (const auto& c : kCases)
    {
        DebugTesting::AssertCapture capture;
        CameraEntityDesc desc;
        SplineDesc(c.splineType, desc);
        CameraEntity     camera;
        camera.Initialize(&desc);
        EXPECT_EQ(c.hasPath, camera.GetCameraPath() != nullptr) << c.pWhat;
        EXPECT_EQ(0, camera.HasNextPathAnim()) << c.pWhat;
        // A spline camera has no clip to go back to: the reset must not read the empty clip list.
        camera.Reset();
        // With no clip to advance to, the index must stay at 0.
        camera.IncrementPathAnim();
        EXPECT_EQ(0, camera.GetCurrentAnimIndex()) << c.pWhat;
        if (camera.GetCameraPath() != nullptr)
            EXPECT_FLOAT_EQ(40.0f, camera.GetCameraPath()->GetTotalDistance()) << c.pWhat;
        EXPECT_EQ(0u, capture.GetCount()) << c.pWhat;
        camera.UnInitialize();
        EXPECT_EQ(nullptr, camera.GetCameraPath());
    }
}
