// Fog components and the fog entity's fades.
#include "Tests/Engine/Core/DebugAssertCapture.h"

#include "Engine/Render/FogComponent.h"
#include "Engine/Render/FogEntity.h"

#include <gtest/gtest.h>

// Recognised texts map to their own type without a report. The match is case sensitive: "linear"
// is refused although "Linear" is known, and a refused text yields Exponential plus one report. A
// description that nobody has filled in starts from the same Exponential type.
TEST(FogTest, FogTypeTextsAndTheExponentialDefault)
{
    struct Case
    {
        const char*        text;
        FogComponent::Type type;
        size_t             reports;
    };
    const Case cases[] = {{"None", FogComponent::Type_None, 0},
                          {"Linear", FogComponent::Type_Linear, 0},
                          {"Exponential", FogComponent::Type_Exponential, 0},
                          {"ExponentialSquared", FogComponent::Type_ExponentialSquared, 0},
                          {"InverseExponential", FogComponent::Type_InverseExponential, 0},
                          {"InverseExponentialSquared", FogComponent::Type_InverseExponentialSquared, 0},
                          {"linear", FogComponent::Type_Exponential, 1},
                          {"", FogComponent::Type_Exponential, 1}};
    for (const Case& c : cases)
    {
        // A fresh capture for each row keeps the counts apart, so a report raised for one text
        // cannot be taken for the next one's.
        DebugTesting::AssertCapture capture;
        EXPECT_EQ(c.type, FogComponent::FogTypeFromString(c.text)) << c.text;
        // Fatal on purpose: the message check below reads the first report, which must exist by
        // then.
        ASSERT_EQ(c.reports, capture.GetCount()) << c.text;
        if (c.reports)
            EXPECT_EQ(std::string(c.text) + " is not a recognized fog type, defaulting to Exponential",
                      capture.GetReports()[0].message);
    }
    EXPECT_EQ(FogComponent::Type_Exponential, FogEntityDesc().m_Type);
}

namespace
{
class FogFadeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Desc.m_EntityID = EntityID::Create();
        m_Desc.m_Type = FogComponent::Type_Linear;
        m_Desc.m_StartDistance = 10.0f;
        m_Desc.m_EndDistance = 100.0f;
        m_Fog.Initialize(&m_Desc);
        m_Fog.PostInitialize(&m_Desc);
    }
    void TearDown() override { m_Fog.UnInitialize(); }

    const FogComponent::Desc& Current() const { return m_Fog.GetCurrentFog()->GetDesc(); }
    // Reduces the state bits to 0 or 1, so that a step table can hold the expected value as a
    // plain number.
    int Running() const { return (m_Fog.GetState() & EntityState_Running) != 0; }

    FogEntityDesc m_Desc;
    FogEntity     m_Fog;
};
} // namespace

// The fade takes 2 seconds and each tick is half a second, so a tick covers a quarter of the way:
// the start goes 10 to 12.5, the end 100 to 125 and the red 0 to 0.25. The running bit drops in
// the same tick that reaches the goal, not one later.
TEST_F(FogFadeTest, AFadeMovesColourAndDistancesAndKeepsTheType)
{
    EXPECT_EQ(0, Running());
    EXPECT_FLOAT_EQ(100.0f, Current().endDistance);
    m_Fog.Interpolate(2.0f, 255, 255, 255, 20.0f, 200.0f);
    EXPECT_EQ(1, Running());
    struct Step
    {
        float start, end, colour;
        int   running;
    };
    const Step steps[] = {{12.5f, 125.0f, 0.25f, 1}, {15.0f, 150.0f, 0.5f, 1}, {17.5f, 175.0f, 0.75f, 1},
                          {20.0f, 200.0f, 1.0f, 0}};
    for (const Step& step : steps)
    {
        m_Fog.Tick(0.5f);
        EXPECT_FLOAT_EQ(step.start, Current().startDistance);
        EXPECT_FLOAT_EQ(step.end, Current().endDistance);
        EXPECT_FLOAT_EQ(step.colour, Current().color.GetX());
        EXPECT_EQ(step.running, Running());
        EXPECT_EQ(FogComponent::Type_Linear, Current().type);
    }
}

TEST_F(FogFadeTest, AZeroLengthFadeLandsOnTheNextTickAndAFadeRestartsFromWhatIsShown)
{
    // With a length of 0 there is nothing to divide the elapsed time by, yet the next tick must
    // show the goal and end the fade.
    m_Fog.Interpolate(0.0f, 255, 0, 0, 1.0f, 2.0f);
    m_Fog.Tick(0.1f);
    EXPECT_FLOAT_EQ(1.0f, Current().color.GetX());
    EXPECT_FLOAT_EQ(2.0f, Current().endDistance);
    EXPECT_EQ(0, Running());

    m_Fog.Interpolate(2.0f, 0, 0, 0, 1.0f, 102.0f);
    m_Fog.Tick(1.0f);
    // One second into the 2 second fade the end distance is 2 + 100 / 2 = 52 and the red is 0.5.
    // The new fade starts from those values. Its goal is also 52, so the distance stands still,
    // while the red is halved again to 0.25 after half of its one second.
    m_Fog.Interpolate(1.0f, 0, 0, 0, 1.0f, 52.0f);
    EXPECT_FLOAT_EQ(52.0f, Current().endDistance);
    m_Fog.Tick(0.5f);
    EXPECT_FLOAT_EQ(52.0f, Current().endDistance);
    EXPECT_FLOAT_EQ(0.25f, Current().color.GetX());
}
