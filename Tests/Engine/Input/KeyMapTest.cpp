#include "Engine/Input/DebugKeyMap.h"
#include "Engine/Input/KeyMap.h"
#include "Engine/Input/KeyMapCommand.h"
#include "Engine/Input/KeyMappings.h"
#include "Engine/Input/PlayerKeyMap.h"
#include "Engine/Input/VIMotionSensorState.h"

#include <gtest/gtest.h>

#include <string.h>

namespace
{
// Every query of a key map, each answered the way it answers when nothing is bound.
void ExpectNeutral(KeyMap& keyMap, VIDevice device, int index, const char* pWhat)
{
    SCOPED_TRACE(pWhat);
    VIEventTypeRingBufferItem        events[4];
    FloatRingBufferItem              floats[4];
    VIDirectionRingBufferItem        directions[4];
    VIMotionSensorDataRingBufferItem samples[4];
    Vector2RingBufferItem            points[4];
    char pattern[] = "L";

    EXPECT_EQ(0, keyMap.WasKeyPressed(device, index));
    EXPECT_EQ(0, keyMap.WasKeyReleased(device, index));
    EXPECT_EQ(0, keyMap.IsKeyDown(device, index));
    EXPECT_EQ(0, keyMap.IsKeyUp(device, index));
    EXPECT_EQ(0, keyMap.IsKeyHeld(device, index));
    EXPECT_EQ(0.0f, keyMap.GetKeyDownTime(device, index));
    EXPECT_EQ(0.0f, keyMap.GetKeyUpTime(device, index));
    EXPECT_EQ(0, keyMap.GetEventsFromTimeSpan(events, 4, 1.0f, device, index));
    EXPECT_EQ(0, keyMap.GetEvents(events, 4, 0, device, index));
    EXPECT_EQ(0.0f, keyMap.GetAnalogValue(device, index));
    EXPECT_EQ(0, keyMap.GetAnalogValuesFromTimeSpan(floats, 4, 1.0f, device, index));
    EXPECT_EQ(0, keyMap.GetAnalogValues(floats, 4, 0, device, index));
    EXPECT_EQ(0.0f, keyMap.GetAnalogValue(VIAxis_Y, device, index));
    EXPECT_EQ(0, keyMap.GetAnalogValuesFromTimeSpan(floats, 4, 1.0f, VIAxis_X, device, index));
    EXPECT_EQ(0, keyMap.GetAnalogValues(floats, 4, 0, VIAxis_X, device, index));
    EXPECT_EQ(VIDirection_Invalid, keyMap.GetCurrentStickDirection(device, index));
    EXPECT_EQ(0, keyMap.GetStickDirectionsFromTimeSpan(directions, 4, 1.0f, device, index));
    EXPECT_EQ(0, keyMap.GetStickDirections(directions, 4, 0, device, index));
    EXPECT_EQ(0, keyMap.WasGesturePerformed(pattern, 1.0f, 1, 0, device, index));
    VIMotionSensorData datum = keyMap.GetMotionSensorData(device, index);
    EXPECT_EQ(0, memcmp(&datum, &g_ErrorVIMotionSensorData, sizeof(datum)));
    EXPECT_EQ(0, keyMap.GetMotionSensorDataFromTimeSpan(samples, 4, 1.0f, device, index));
    EXPECT_EQ(0, keyMap.GetMotionSensorData(samples, 4, 0, device, index));
    EXPECT_EQ(0, keyMap.GetPointerScreenPosFromTimeSpan(points, 4, 1.0f, device, index));
    EXPECT_EQ(0, keyMap.GetPointerScreenPos(points, 4, 0, device, index));
    EXPECT_EQ(0, keyMap.GetPointerHorizonsFromTimeSpan(points, 4, 1.0f, device, index));
    EXPECT_EQ(0, keyMap.GetPointerHorizons(points, 4, 0, device, index));
    EXPECT_EQ(0.0f, keyMap.GetPointerDistance(device, index));
    EXPECT_EQ(0, keyMap.GetPointerDistancesFromTimeSpan(floats, 4, 1.0f, device, index));
    EXPECT_EQ(0, keyMap.GetPointerDistances(floats, 4, 0, device, index));

    // The pointer's outputs are left as they were.
    float x = 7.0f, y = 8.0f;
    EXPECT_EQ(0, keyMap.GetPointerScreenPos(x, y, device, index));
    EXPECT_EQ(0, keyMap.GetPointerHorizon(x, y, device, index));
    EXPECT_EQ(7.0f, x);
    EXPECT_EQ(8.0f, y);
}

KeyMap& Unbound()
{
    static KeyMap s_Map("InputMapsTest_Unbound");
    return s_Map;
}

// An unnamed key map, as the optimised configuration makes every debug action.
class InertKeyMap : public KeyMap
{
public:
    InertKeyMap() : KeyMap() {}
};
} // namespace

TEST(KeyMapTest, AnActionWithoutBindingsAnswersNothing)
{
    for (int index : {-1, 0, 3, 4})
        ExpectNeutral(Unbound(), VIDevice_Any, index, "unbound");
}

// Devices are a bit mask: a keyboard binding is not the remote's.
TEST(KeyMapTest, ABindingOfAnotherDeviceKindAnswersNothing)
{
    static KeyMap s_Typed("InputMapsTest_Typed");
    ASSERT_EQ(1, s_Typed.Bind(VIDevice_Keyboard, 0, VIKeyboard_K, VIKeyboardMod_None));
    ExpectNeutral(s_Typed, VIDevice_Joystick, 0, "keyboard binding asked for the remote");
    ExpectNeutral(s_Typed, VIDevice_Mouse, 0, "keyboard binding asked for the mouse");
    ExpectNeutral(s_Typed, VIDevice_Any, 1, "keyboard binding on another index");
}

TEST(KeyMapTest, AnInertKeyMapIsNeitherNamedNorRegistered)
{
    int count = KeyMappings::Instance()->GetNumKeyMaps();
    InertKeyMap inert;
    EXPECT_EQ(nullptr, inert.GetEventName());
    EXPECT_EQ(count, KeyMappings::Instance()->GetNumKeyMaps());
    ExpectNeutral(inert, VIDevice_Any, 0, "inert");
}

TEST(KeyMapTest, CommandKeyMapsAnswerOnlyPressesAndReleases)
{
    static KeyMapCommand s_Command("InputMapsTest_Command", "echo");
    ASSERT_EQ(1, s_Command.Bind(VIDevice_Joystick, -1, VIJoystick_Button1, 0));
    EXPECT_STREQ("echo", s_Command.GetCommandLine());
    ExpectNeutral(s_Command, VIDevice_Any, 0, "command");
}

TEST(KeyMapTest, DebugKeyMapsAreRegisteredInTheDebugConfiguration)
{
#if defined(QM_OPTIMIZED_BUILD)
    EXPECT_EQ(nullptr, KeyMappings::Instance()->FindKeyMapAction("NextDebugPage"));
#else
    ASSERT_NE(nullptr, KeyMappings::Instance()->FindKeyMapAction("NextDebugPage"));
    EXPECT_STREQ("NextDebugPage", KeyMappings::Instance()->FindKeyMapAction("nextdebugpage")->GetEventName());
#endif
}

// Without a player there is no remote to read.
TEST(KeyMapTest, PlayerQueriesWithoutAPlayerAnswerNothing)
{
    static PlayerKeyMap s_Map("InputMapsTest_PlayerMap");
    ASSERT_EQ(1, s_Map.Bind(VIDevice_Joystick, -1, VIJoystick_Button1, 0));
    Vector2RingBufferItem points[2];
    EXPECT_EQ(0, s_Map.WasKeyPressed(nullptr));
    EXPECT_EQ(0, s_Map.IsKeyDown(nullptr));
    EXPECT_EQ(0.0f, s_Map.GetAnalogValue(VIAxis_X, nullptr));
    EXPECT_EQ(0, s_Map.GetPointerScreenPos(nullptr, points, 2, 1));
}
