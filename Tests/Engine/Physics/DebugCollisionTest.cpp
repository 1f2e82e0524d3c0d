/*
 * Checks the markers kept for contact points: when they age, when they go and which collision
 * events create them. The markers live in one shared DebugCollision instance, so the fixture
 * empties it before and after each test. Tests feed it through Add or through an event on an
 * entity type channel, advance it with Tick, then read the markers or the vertices drawn.
 */
#include "Engine/Core/Core.h"
#include "Engine/Data/RegistryBool.h"
#include "Engine/DevTools/DebugGraphics.h"
#include "Engine/Events/EventSystem.h"
#include "Engine/Physics/CollisionEntity.h"
#include "Engine/Physics/DebugCollision.h"
#include "Engine/Render/ModelEntity.h"

#include <gtest/gtest.h>

namespace
{
class DebugCollisionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Tick ages nothing while the flag is off, so the flag has to be on before the drain or
        // markers left by an earlier test would survive it.
        DebugCollision::RenderContactPoints() = true;
        Drain();
    }
    void TearDown() override
    {
        DebugCollision::RenderContactPoints() = true;
        Drain();
        DebugCollision::RenderContactPoints() = false;
    }
    // A step of 1000 exceeds the longest lifetime used here, 3, so a single tick expires what is
    // left.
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
    // After the 0.5 tick the times are 1.5, -0.25, 0, 2.5 and -0.4. The neighbours 0.25 and 0.5
    // must both go, which fails if removal skips the entry that moves into a freed slot.
    const float kTimes[] = {2.0f, 0.25f, 0.5f, 3.0f, 0.1f};
    for (float t : kTimes)
        pDebug->Add(Vector(t, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f), t, 0xFF00FF00);
    pDebug->Tick(0.5f);
    ASSERT_EQ(2, pDebug->GetNumMarkers());
    // The x coordinate was set to the starting lifetime, so it tells which markers survived and
    // that they kept their order.
    EXPECT_EQ(2.0f, pDebug->GetMarker(0).mark.GetX());
    EXPECT_EQ(3.0f, pDebug->GetMarker(1).mark.GetX());
    EXPECT_EQ(2.5f, pDebug->GetMarker(1).time);
}

void SendCollision(EventSystem::Channel* pChannel, const Vector& position, const Vector& normal)
{
    // A failed ASSERT here leaves only this helper; the calling test carries on.
    ASSERT_NE(nullptr, pChannel);
    pChannel->Send("OnCollisionDetected", (EntityHandle*)nullptr, (EntityHandle*)nullptr, position, normal, 0.0f, 0.0f,
                   0, -1);
}

TEST_F(DebugCollisionTest, ModelContactsLeaveRedArrowsAndCollisionEntityContactsNone)
{
    DebugCollision* pDebug = DebugCollision::Instance();
    pDebug->Tick(0.0f);
    SendCollision(TEntityTypeChannel<CollisionEntityChannel>::Instance()->GetChannel(), Vector(9.0f, 9.0f, 9.0f),
                  Vector(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(0, pDebug->GetNumMarkers());
    SendCollision(TEntityTypeChannel<ModelEntityChannel>::Instance()->GetChannel(), Vector(1.0f, 2.0f, 3.0f),
                  Vector(0.0f, 0.0f, 1.0f));
    ASSERT_EQ(1, pDebug->GetNumMarkers());
    EXPECT_EQ(0xFFFF0000u, pDebug->GetMarker(0).color);
    EXPECT_EQ(1.0f, pDebug->GetMarker(0).time);

    DebugGraphics  graphics;
    DebugGraphics* pPrevious = Core::GetDebugGraphics();
    Core::SetDebugGraphics(&graphics);
    pDebug->Tick(0.25f);
    Core::SetDebugGraphics(pPrevious);
    // One arrow of length 1 from the contact point along its normal.
    const DebugGraphics::Graphics& lines = graphics.GetCurrentGraphics();
    ASSERT_EQ(10, lines.m_CurrentVertexIndex);
    EXPECT_EQ(0xFFFF0000u, lines.m_pVertices[0].color);
    // The first vertex pair is the shaft: z runs from 3 to 3 + 1 * 1 = 4.
    EXPECT_FLOAT_EQ(1.0f, lines.m_pVertices[0].position[0]);
    EXPECT_FLOAT_EQ(3.0f, lines.m_pVertices[0].position[2]);
    EXPECT_FLOAT_EQ(4.0f, lines.m_pVertices[1].position[2]);
}
}  // namespace
