#include "Engine/Data/RegistryBool.h"
#include "Engine/Physics/DebugCollision.h"

#include <gtest/gtest.h>

namespace
{
class DebugCollisionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DebugCollision::RenderContactPoints() = true;
        Drain();
    }
    void TearDown() override
    {
        DebugCollision::RenderContactPoints() = true;
        Drain();
        DebugCollision::RenderContactPoints() = false;
    }
    static void Drain() { DebugCollision::Instance()->Tick(1000.0f); }
};

TEST_F(DebugCollisionTest, MarkersAgeOnlyWhileContactPointsAreShown)
{
    DebugCollision* pDebug = DebugCollision::Instance();
    DebugCollision::RenderContactPoints() = false;
    pDebug->Add(Vector(1.0f, 2.0f, 3.0f), Vector(0.0f, 1.0f, 0.0f), 1.0f, 0xFFFF0000);
    EXPECT_EQ(0, pDebug->GetNumMarkers());

    DebugCollision::RenderContactPoints() = true;
    pDebug->Add(Vector(1.0f, 2.0f, 3.0f), Vector(0.0f, 1.0f, 0.0f), 1.0f, 0xFFFF0000);
    DebugCollision::RenderContactPoints() = false;
    pDebug->Tick(5.0f);   // off: no ageing
    ASSERT_EQ(1, pDebug->GetNumMarkers());
    EXPECT_EQ(1.0f, pDebug->GetMarker(0).time);

    DebugCollision::RenderContactPoints() = true;
    pDebug->Tick(0.5f);
    EXPECT_EQ(1, pDebug->GetNumMarkers());
    pDebug->Tick(0.5f);   // reaches 0: removed on this tick
    EXPECT_EQ(0, pDebug->GetNumMarkers());
}

TEST_F(DebugCollisionTest, AdjacentExpiringMarkersGoInOneTick)
{
    DebugCollision* pDebug = DebugCollision::Instance();
    const float kTimes[] = {2.0f, 0.25f, 0.5f, 3.0f, 0.1f};
    for (float t : kTimes)
        pDebug->Add(Vector(t, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f), t, 0xFF00FF00);
    pDebug->Tick(0.5f);
    ASSERT_EQ(2, pDebug->GetNumMarkers());
    EXPECT_EQ(2.0f, pDebug->GetMarker(0).mark.GetX());
    EXPECT_EQ(3.0f, pDebug->GetMarker(1).mark.GetX());
    EXPECT_EQ(2.5f, pDebug->GetMarker(1).time);
}
}  // namespace
