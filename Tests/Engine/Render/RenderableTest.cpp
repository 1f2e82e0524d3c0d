/*
 * Checks what a renderable does by itself, without a renderer or a search. The base class is used
 * directly for its defaults, for turning type names into types and for its draw call, which only
 * asserts. A small subclass with a movable world matrix shows that drawing uses a copy, refreshed
 * by CopyToRenderMatrix alone. Asserts are read through a capture that must be alive before the
 * call that raises them.
 */
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Engine/Render/Renderable.h"
#include "Engine/Math/VXMath.h"

#include <gtest/gtest.h>

namespace
{
// The base class returns the identity as its world matrix; this one returns a matrix the test can
// move.
class MovingRenderable : public Renderable
{
public:
    MovingRenderable() { m_World.SetIdentity(); }
    const Matrix* GetWorldMatrix() override { return &m_World; }
    Matrix        m_World;
};
} // namespace

TEST(RenderableTest, RenderTypeNamesAreExactAndUnknownOnesAssert)
{
    struct Case
    {
        const char*            pText;
        Renderable::RenderType type;
        bool                   asserts;
    };
    // Names must match exactly: a small first letter or a trailing space is enough to fail. A
    // failed lookup asserts and falls back to Static, so the returned type alone can't tell an
    // unknown name from "Static".
    const Case cases[] = {
        {"Static", Renderable::RenderType_Static, false},
        {"Dynamic", Renderable::RenderType_Dynamic, false},
        {"AlwaysVisible", Renderable::RenderType_AlwaysVisible, false},
        {"static", Renderable::RenderType_Static, true},
        {"Dynamic ", Renderable::RenderType_Static, true},
        {"", Renderable::RenderType_Static, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pText);
        // A new capture for each case starts the count at 0 again, so a report can't carry over
        // into the next row.
        AssertCapture capture;
        EXPECT_EQ(c.type, Renderable::RenderTypeFromString(c.pText));
        std::vector<CapturedAssert> reports = capture.GetReports();
        // This has to stop the test on a mismatch, because reports[0] is read next.
        ASSERT_EQ(c.asserts ? 1u : 0u, reports.size());
        if (c.asserts)
            EXPECT_EQ(std::string("No render type enum for ") + c.pText, reports[0].message);
    }
}

TEST(RenderableTest, StartsStaticLitShadowedAndWithoutFarClip)
{
    Renderable renderable;
    EXPECT_EQ(Renderable::RenderType_Static, renderable.GetRenderType());
    EXPECT_EQ(1, renderable.ReceiveLight());
    EXPECT_EQ(1, renderable.ReceiveShadow());
    EXPECT_EQ(1, renderable.CastShadow());
    EXPECT_FLOAT_EQ(-1.0f, renderable.GetCustomFarClip());
    EXPECT_EQ(nullptr, renderable.GetLightContainer());

    // Without bounds of its own a renderable has radius 0 and points at the shared zero vector;
    // the checks compare addresses, not values.
    const Vector* pCenter = nullptr;
    const Vector* pHalf = nullptr;
    EXPECT_FLOAT_EQ(0.0f, renderable.GetBoundingBox(&pCenter, &pHalf));
    EXPECT_EQ(&Math::ZeroVector, pCenter);
    EXPECT_EQ(&Math::ZeroVector, pHalf);
    EXPECT_TRUE(*renderable.GetWorldMatrix() == Math::IdentityMatrix);
}

// The render thread draws with the matrix of the frame set-up, whatever the game does meanwhile.
TEST(RenderableTest, TheRenderMatrixIsFrozenUntilTheNextCopy)
{
    MovingRenderable renderable;
    renderable.m_World.SetTranslation(Vector(1.0f, 2.0f, 3.0f));
    renderable.CopyToRenderMatrix();
    // The object moves on to (7, 8, 9), but the render matrix must still say x = 1 and z = 3 until
    // the next copy, which brings x = 7.
    renderable.m_World.SetTranslation(Vector(7.0f, 8.0f, 9.0f));
    Vector drawnAt;
    renderable.GetRenderMatrix()->GetTranslation(&drawnAt);
    EXPECT_FLOAT_EQ(1.0f, drawnAt.GetX());
    EXPECT_FLOAT_EQ(3.0f, drawnAt.GetZ());
    renderable.CopyToRenderMatrix();
    renderable.GetRenderMatrix()->GetTranslation(&drawnAt);
    EXPECT_FLOAT_EQ(7.0f, drawnAt.GetX());
}

TEST(RenderableTest, AClassWithoutItsOwnDrawAssertsAndDrawsNothing)
{
    AssertCapture capture;
    Renderable renderable;
    renderable.PerformRenderEvent(nullptr);
    std::vector<CapturedAssert> reports = capture.GetReports();
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ("This function should have been implemented in a derrived class", reports[0].message);
}
