/*
 * Pins values that other code and scripts rely on: derived input constants, enum numbers, the
 * impulse index of a direction and the zeroed state of new records. Two constants are copied
 * during static initialisation, so one that was filled in too late would fail the first test.
 */
#include "Engine/Input/InputConstants.h"
#include "Engine/Input/VIImpulseData.h"
#include "Engine/Input/VIInput.h"
#include "Engine/Input/VIRingBufferItems.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"

#include <gtest/gtest.h>

// Read through a static initialiser so the values are checked as other start-up code sees them.
static const float s_AnalogRangeAtStartUp = InputConstants::ANALOG_RANGE;
static const float s_RemapAtStartUp = InputConstants::DEAD_ZONE_REMOVAL_REMAPPING_FACTOR;

TEST(VIVocabularyTest, DerivedConstantsHoldBeforeMain)
{
    EXPECT_EQ(0.85f, s_AnalogRangeAtStartUp);
    // This is 1 / 0.85, which stretches the range left outside the dead zone back to 1.
    EXPECT_FLOAT_EQ(1.1764706f, s_RemapAtStartUp);
    EXPECT_FLOAT_EQ(0.11764706f, InputConstants::KEYDOWN_THRESHOLD);
}

TEST(VIVocabularyTest, NumbersScriptsSee)
{
    // Scripts work with the bare numbers, so an enumerator inserted ahead of one of these would
    // silently change its meaning for them.
    EXPECT_EQ(34, VIJoystick_Button28);
    EXPECT_EQ(20, VIJoystick_Button14);
    EXPECT_EQ(37, VIMouse_Button1);
    EXPECT_EQ(109, VIKeyboard_Space);
    EXPECT_EQ(124, VIKeyboard_NumPad0);
    EXPECT_EQ(42, VIDirection_OutDownRight);
    EXPECT_EQ(7, VIDevice_Any);
}

TEST(VIVocabularyTest, ImpulseIndexOfDirections)
{
    struct Case { VIDirection direction; int index; bool asserts; };
    // The centre shares index 0 with left, and up-left counts as up without a report. Out-left is
    // reported but still gives 5, the index of out.
    const Case kCases[] = {
        {VIDirection_Center, 0, false}, {VIDirection_Left, 0, false}, {VIDirection_Right, 1, false},
        {VIDirection_Up, 2, false},     {VIDirection_Down, 3, false}, {VIDirection_In, 4, false},
        {VIDirection_Out, 5, false},    {VIDirection_UpLeft, 2, false}, {VIDirection_OutLeft, 5, true},
    };
    for (const Case& c : kCases)
    {
        // A fresh capture for each case keeps the count from including earlier reports.
        AssertCapture capture;
        EXPECT_EQ(c.index, VIImpulseData::GetIndex(c.direction)) << c.direction;
        ASSERT_EQ(c.asserts ? 1u : 0u, capture.GetCount()) << c.direction;
        if (c.asserts)
        {
            EXPECT_EQ("VIImpulseData::GetIndex() - can't get index of non-cardinal directions - trying to get 33.",
                      capture.GetReports()[0].message);
        }
    }
}

TEST(VIVocabularyTest, RecordsStartZero)
{
    VIDirectionRingBufferItem dir;
    EXPECT_EQ(VIDirection_Center, dir.m_Value);
    EXPECT_EQ(0.0f, dir.m_Speed);
    EXPECT_EQ(0.0f, dir.m_Magnitude);
    EXPECT_EQ(0.0f, dir.m_Timestamp);
    VIImpulseData impulse;
    EXPECT_EQ(0, impulse.m_ImpulseDetected);
    EXPECT_EQ(VIDirection_Center, impulse.m_ImpulseDirection);
}
