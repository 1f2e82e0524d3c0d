// Asks a key map its queries and expects the answers it gives when nothing is bound.
#pragma once

#include "Engine/Input/KeyMap.h"
#include "Engine/Input/VIMotionSensorState.h"

#include <gtest/gtest.h>

#include <string.h>

namespace keymaptest
{
// The queries that a command key map answers without looking at its binding.
inline void ExpectNeutralStateQueries(KeyMap& keyMap, VIDevice device, int index)
{
    // These arrays stay uninitialised: each query that takes one is expected to return 0 entries,
    // and only the returned count is read.
    VIEventTypeRingBufferItem        events[4];
    FloatRingBufferItem              floats[4];
    VIDirectionRingBufferItem        directions[4];
    VIMotionSensorDataRingBufferItem samples[4];

    // Down and up are both expected to be 0, so without a binding IsKeyUp is not the opposite of
    // IsKeyDown. A change that derives one by negating the other breaks this.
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
    // The neutral direction is VIDirection_Invalid, unlike the zero that the numeric queries give.
    EXPECT_EQ(VIDirection_Invalid, keyMap.GetCurrentStickDirection(device, index));
    EXPECT_EQ(0, keyMap.GetStickDirectionsFromTimeSpan(directions, 4, 1.0f, device, index));
    EXPECT_EQ(0, keyMap.GetStickDirections(directions, 4, 0, device, index));
    VIMotionSensorData datum = keyMap.GetMotionSensorData(device, index);
    // memcmp compares every byte, padding included, so the answer has to be an exact copy of the
    // shared error datum; equal fields alone are not enough.
    EXPECT_EQ(0, memcmp(&datum, &g_ErrorVIMotionSensorData, sizeof(datum)));
    EXPECT_EQ(0, keyMap.GetMotionSensorDataFromTimeSpan(samples, 4, 1.0f, device, index));
    EXPECT_EQ(0, keyMap.GetMotionSensorData(samples, 4, 0, device, index));
    EXPECT_EQ(0.0f, keyMap.GetPointerDistance(device, index));

    // The pointer's outputs are left as they were.
    float x = 7.0f, y = 8.0f;
    // 7 and 8 differ from each other and from zero, so an output that was cleared or swapped would
    // show. Both calls share the variables, which are checked after the second call.
    EXPECT_EQ(0, keyMap.GetPointerScreenPos(x, y, device, index));
    EXPECT_EQ(0, keyMap.GetPointerHorizon(x, y, device, index));
    EXPECT_EQ(7.0f, x);
    EXPECT_EQ(8.0f, y);
}

// Every query of a key map.
inline void ExpectNeutral(KeyMap& keyMap, VIDevice device, int index, const char* pWhat)
{
    // The trace adds pWhat to each failure until this function returns, including those raised
    // inside the nested helper. The index is not part of it.
    SCOPED_TRACE(pWhat);
    FloatRingBufferItem   floats[4];
    Vector2RingBufferItem points[4];
    char                  pattern[] = "L";

    EXPECT_EQ(0, keyMap.WasKeyPressed(device, index));
    EXPECT_EQ(0, keyMap.WasKeyReleased(device, index));
    // Presses and releases are asked above, outside this helper, because a command key map does
    // answer those two. Gestures and the pointer histories are in neither group there, so they
    // follow here.
    ExpectNeutralStateQueries(keyMap, device, index);
    EXPECT_EQ(0, keyMap.WasGesturePerformed(pattern, 1.0f, 1, 0, device, index));
    EXPECT_EQ(0, keyMap.GetPointerScreenPosFromTimeSpan(points, 4, 1.0f, device, index));
    EXPECT_EQ(0, keyMap.GetPointerScreenPos(points, 4, 0, device, index));
    EXPECT_EQ(0, keyMap.GetPointerHorizonsFromTimeSpan(points, 4, 1.0f, device, index));
    EXPECT_EQ(0, keyMap.GetPointerHorizons(points, 4, 0, device, index));
    EXPECT_EQ(0, keyMap.GetPointerDistancesFromTimeSpan(floats, 4, 1.0f, device, index));
    EXPECT_EQ(0, keyMap.GetPointerDistances(floats, 4, 0, device, index));
}
} // namespace keymaptest
