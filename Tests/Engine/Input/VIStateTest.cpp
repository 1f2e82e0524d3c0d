/*
 * Exercises the state objects for keys, analog sticks, pointers and motion sensors, which hold
 * current values and keep timestamped histories of them. Setters feed both, and queries copy
 * history entries out newest first, either by count or by time span. A count query refuses with 0
 * when the history or the buffer is too small, while a time span query copies what fits.
 * PrepareForTick resets the current values of keys, sticks and sensors but leaves the pointer's
 * alone, and histories outlive it until Clear. InputClock provides the time that goes into the
 * stamps.
 */
#include "Engine/Input/InputConstants.h"
#include "Engine/Input/VIAnalogStickState.h"
#include "Engine/Input/VIKeyState.h"
#include "Engine/Input/VIMotionSensorState.h"
#include "Engine/Input/VIPointerState.h"
#include "Tests/Engine/Input/InputClock.h"

#include <gtest/gtest.h>
#include <math.h>

namespace
{
// The magnitude is given separately and need not match the vector's length, so a test can vary one
// without the other. The default speed of 0 is below the sensor's default minimum record speed.
VIMotionSensorData Sample(float x, float y, float z, float magnitude, float speed = 0.0f)
{
    VIMotionSensorData data;
    data.m_AccVectorX = x;
    data.m_AccVectorY = y;
    data.m_AccVectorZ = z;
    data.m_Magnitude = magnitude;
    data.m_Speed = speed;
    return data;
}
} // namespace

TEST(VIStateTest, RemoveDeadZone)
{
    struct Case { float x, y, deadZone; int inside; float outX, outY; };
    // (0.3, 0.4) has length 0.5. Taking off 0.15 leaves 0.35, and dividing by the remaining range
    // of 0.85 gives 0.412. The direction (0.6, 0.8) is kept, so the result is about (0.247,
    // 0.329).
    const float kRemaining = (0.5f - 0.15f) / 0.85f;
    // The length of the vector decides, not the single axes: (0.1, 0.1) is 0.141 long and so
    // inside 0.15. With a dead zone of 0.5 a full deflection gives only 0.5 / 0.85 = 0.588,
    // because the divisor does not follow the argument. A centred stick with a zero dead zone
    // counts as outside and must still give zeros, although its length cannot be divided by.
    const Case kCases[] = {
        {0.1f, 0.1f, 0.15f, 1, 0.0f, 0.0f},
        {1.0f, 0.0f, 0.15f, 0, 1.0f, 0.0f},
        {0.3f, 0.4f, 0.15f, 0, kRemaining * 0.6f, kRemaining * 0.8f},
        {0.0f, -1.0f, 0.15f, 0, 0.0f, -1.0f},
        // The remap stays the standard one whatever dead zone is passed.
        {0.6f, 0.8f, 0.5f, 0, 0.6f * 0.5f / 0.85f, 0.8f * 0.5f / 0.85f},
        {0.0f, 0.0f, 0.0f, 0, 0.0f, 0.0f},
    };
    for (const Case& c : kCases)
    {
        // The function changes its arguments in place, so each case works on copies and the
        // messages can still show the input.
        float x = c.x, y = c.y;
        EXPECT_EQ(c.inside, VIState::RemoveDeadZone(&x, &y, c.deadZone)) << c.x << "," << c.y;
        EXPECT_NEAR(c.outX, x, 1e-6f) << c.x << "," << c.y;
        EXPECT_NEAR(c.outY, y, 1e-6f) << c.x << "," << c.y;
    }
}

TEST(VIStateTest, DirectionsFromAxesAndAcceleration)
{
    struct AxisCase { float x, y; VIDirection dir; };
    // The axes are judged separately against 0.2, and the limit itself is not treated alike: x =
    // 0.2 is already right and y = 0.2 or -0.2 already up or down, but x = -0.2 is not yet left.
    const AxisCase kAxes[] = {
        {0.2f, -0.2f, VIDirection_DownRight}, {-0.2f, 0.2f, VIDirection_Up},
        {-0.21f, -0.19f, VIDirection_Left},   {0.0f, 0.0f, VIDirection_Center},
        {1.0f, 1.0f, VIDirection_UpRight},
    };
    for (const AxisCase& c : kAxes)
        EXPECT_EQ(c.dir, VIState::ConvertAxisToDir(c.x, c.y)) << c.x << "," << c.y;

    struct AccCase { float x, y, z; VIDirection dir; };
    // Positive y means down here, the opposite of the stick axes, and positive z means out. The
    // vector is normalised first, so a length of 3 changes nothing, and (1, 1, 1) passes the
    // threshold on each axis with 0.577. In (0.1, 0.1, -1) x and y shrink to 0.099 and drop out. A
    // zero vector has to give the centre instead of being divided by its length.
    const AccCase kAcc[] = {
        {0.0f, 0.0f, 0.0f, VIDirection_Center}, {0.0f, 0.5f, 0.0f, VIDirection_Down},
        {0.0f, -3.0f, 0.0f, VIDirection_Up},    {-1.0f, 0.0f, 1.0f, VIDirection_OutLeft},
        {0.1f, 0.1f, -1.0f, VIDirection_In},    {1.0f, 1.0f, 1.0f, VIDirection_OutDownRight},
        // 0.4 of the normalised vector is just above the threshold.
        {0.4f, 0.0f, sqrtf(1.0f - 0.16f), VIDirection_OutRight},
    };
    for (const AccCase& c : kAcc)
        EXPECT_EQ(c.dir, VIState::ConvertAccToDir(c.x, c.y, c.z)) << c.x << "," << c.y << "," << c.z;
}

TEST(VIStateTest, KeyEventsKeepStampsAndTimeSpans)
{
    InputClock clock(10.0f);
    VIKeyState key;
    EXPECT_EQ(Key, key.GetType());
    EXPECT_EQ(VIEventType_None, key.GetLastKeyEvent().m_Value);

    // The second argument is the event's age in seconds: at clock time 10 this one is stamped
    // 9.98. Events are sent oldest first, so the order of the history agrees with the stamps.
    key.SendKeyEvent(VIEventType_Pressed, 0.02f);
    key.SendKeyEvent(VIEventType_Released, 0.01f);
    key.SendKeyEvent(VIEventType_Pressed, 0.0f);
    key.SendKeyEvent(VIEventType_None, 0.0f); // a quiet frame leaves no entry
    EXPECT_EQ(VIEventType_Pressed, key.GetLastKeyEvent().m_Value);
    EXPECT_EQ(10.0f, key.GetLastKeyEvent().m_Timestamp);

    VIEventTypeRingBufferItem buffer[16];
    // The result is a success flag and not a count: it is 1 although three entries are copied.
    ASSERT_EQ(1, key.GetEventsFromTimeSpan(buffer, 16, 1.0f));
    EXPECT_EQ(VIEventType_Pressed, buffer[0].m_Value);
    EXPECT_EQ(VIEventType_Released, buffer[1].m_Value);
    EXPECT_EQ(VIEventType_Pressed, buffer[2].m_Value);
    EXPECT_FLOAT_EQ(10.0f - 0.02f, buffer[2].m_Timestamp);

    VIEventTypeRingBufferItem two[3];
    // Marks the entry behind the stated size of 2. The array really has it, so a write too far
    // would show up here instead of damaging other memory.
    two[2].m_Timestamp = -1.0f;
    // A buffer too small for the span is no failure; the two newest entries are kept and the
    // oldest is left out.
    ASSERT_EQ(1, key.GetEventsFromTimeSpan(two, 2, 1.0f));
    EXPECT_EQ(10.0f, two[0].m_Timestamp);
    EXPECT_FLOAT_EQ(10.0f - 0.01f, two[1].m_Timestamp);
    EXPECT_EQ(-1.0f, two[2].m_Timestamp);

    // Only the two youngest fall inside 0.015 s.
    VIEventTypeRingBufferItem recent[16];
    recent[2].m_Timestamp = -1.0f;
    ASSERT_EQ(1, key.GetEventsFromTimeSpan(recent, 16, 0.015f));
    EXPECT_EQ(-1.0f, recent[2].m_Timestamp);

    // Everything older than the span: success with nothing copied.
    clock.Advance(5.0f);
    VIEventTypeRingBufferItem none[4];
    none[0].m_Timestamp = -1.0f;
    EXPECT_EQ(1, key.GetEventsFromTimeSpan(none, 4, 1.0f));
    EXPECT_EQ(-1.0f, none[0].m_Timestamp);
}

TEST(VIStateTest, CountQueriesRefuseWithoutCopying)
{
    InputClock clock;
    VIKeyState key;
    for (int i = 0; i < 3; ++i)
        key.SetAnalogValue(0.25f * (float)(i + 1), 0.0f);

    struct Case { int bufferSize, itemsToGet, result; };
    // The history holds 0.25, 0.5 and 0.75. Four items are more than it has, -1 is no count, and
    // three do not fit a buffer of two, so these are refused. Zero items is a valid request that
    // copies nothing.
    const Case kCases[] = {{8, 4, 0}, {8, -1, 0}, {2, 3, 0}, {8, 3, 1}, {8, 0, 1}};
    for (const Case& c : kCases)
    {
        FloatRingBufferItem buffer[8];
        for (FloatRingBufferItem& item : buffer)
            item.m_Value = -5.0f;
        EXPECT_EQ(c.result, key.GetAnalogValues(buffer, c.bufferSize, c.itemsToGet)) << c.itemsToGet;
        // The newest value, 0.75, comes first. After a refusal or a request for zero items the -5
        // must still be there.
        EXPECT_EQ(c.result && c.itemsToGet > 0 ? 0.75f : -5.0f, buffer[0].m_Value) << c.itemsToGet;
    }

    // A full history drops the oldest: the newest 16 events stay.
    for (int i = 0; i < 17; ++i)
        key.SendKeyEvent(i % 2 ? VIEventType_Released : VIEventType_Pressed, 0.0f);
    VIEventTypeRingBufferItem events[17];
    // The buffer has room for 17, so this refusal comes from the history, which holds 16.
    EXPECT_EQ(0, key.GetEvents(events, 17, 17));
    EXPECT_EQ(1, key.GetEvents(events, 17, 16));
    // Events 0 to 16 were sent, the even ones pressed. Event 0 has dropped out, so the newest is
    // 16, pressed, and the oldest is 1, released.
    EXPECT_EQ(VIEventType_Pressed, events[0].m_Value);
    EXPECT_EQ(VIEventType_Released, events[15].m_Value);

    key.PrepareForTick();
    EXPECT_EQ(0.0f, key.GetAnalogValue());
    EXPECT_EQ(1, key.GetEvents(events, 17, 16)); // histories outlive the frame
    key.Clear();
    EXPECT_EQ(0, key.GetEvents(events, 17, 1));
}

TEST(VIStateTest, StickRecordsDirectionChangesOnly)
{
    InputClock clock;
    VIAnalogStickState stick;
    // PrepareForTick puts the current direction back to the centre in each frame, yet five frames
    // to the right must leave a single entry. A change is therefore measured against the last
    // recorded direction, not the current one.
    for (int frame = 0; frame < 5; ++frame)
    {
        stick.PrepareForTick();
        stick.SetAnalogValue(0.9f, 0.0f, 0.0f);
        clock.Advance(1.0f / 30.0f);
    }
    EXPECT_EQ(VIDirection_Right, stick.GetCurrentStickDirection());
    EXPECT_EQ(0.9f, stick.GetAnalogValue(VIAxis_X));
    // Both axes stay under 0.2, so the direction becomes the centre and adds the second entry.
    stick.SetAnalogValue(0.05f, -0.1f, 0.0f);

    VIDirectionRingBufferItem dirs[4];
    EXPECT_EQ(0, stick.GetStickDirections(dirs, 4, 3));
    ASSERT_EQ(1, stick.GetStickDirections(dirs, 4, 2));
    EXPECT_EQ(VIDirection_Center, dirs[0].m_Value);
    EXPECT_EQ(VIDirection_Right, dirs[1].m_Value);
    EXPECT_EQ(0.0f, dirs[1].m_Speed);

    FloatRingBufferItem ys[8];
    // The axis histories take repeated values too: five frames and the last call make six samples,
    // so asking for seven fails.
    ASSERT_EQ(1, stick.GetAnalogValues(ys, 8, 6, VIAxis_Y));
    EXPECT_EQ(-0.1f, ys[0].m_Value);
    EXPECT_EQ(0, stick.GetAnalogValues(ys, 8, 7, VIAxis_X));

    stick.PrepareForTick();
    EXPECT_EQ(VIDirection_Center, stick.GetCurrentStickDirection());
    EXPECT_EQ(0.0f, stick.GetAnalogValue(VIAxis_Y));
}

TEST(VIStateTest, PointerKeepsValuesBetweenFrames)
{
    InputClock clock;
    VIPointerState pointer;
    float pos[2] = {0.25f, -0.5f};
    pointer.SetPointerScreenPos(pos, 0.0f);
    pointer.SetPointerDistance(1.5f, 0.0f);
    pointer.PrepareForTick();
    float x = 0.0f, y = 0.0f;
    pointer.GetPointerScreenPos(x, y);
    EXPECT_EQ(0.25f, x);
    EXPECT_EQ(-0.5f, y);
    EXPECT_EQ(1.5f, pointer.GetPointerDistance());

    pointer.Clear();
    pointer.GetPointerScreenPos(x, y);
    EXPECT_EQ(0.0f, x);
    Vector2RingBufferItem items[2];
    // An emptied history gives 0, unlike one whose entries are merely too old, which gives 1.
    EXPECT_EQ(0, pointer.GetPointerScreenPosFromTimeSpan(items, 2, 10.0f));
}

TEST(VIStateTest, MotionSamplesEnterDirectionHistoryWhenStrong)
{
    InputClock clock;
    VIMotionSensorState sensor;
    EXPECT_EQ(MotionSensor, sensor.GetType());
    EXPECT_EQ(0.1f, sensor.GetMinRecordSpeed());
    EXPECT_EQ(1.1f, sensor.GetMinRecordMag());
    EXPECT_EQ(1.0f, sensor.GetMaxResolution());

    // Below the resolution so nothing is estimated; only the last one is fast and hard enough.
    VIMotionSensorData still = Sample(0.0f, 0.6f, 0.0f, 0.9f, 0.5f);
    // Fails on speed alone: 0.1 equals the default minimum and has to exceed it. The sample before
    // it is fast enough but has a magnitude of 0.9 against the required 1.1.
    VIMotionSensorData slow = Sample(0.0f, 0.0f, 0.6f, 1.5f, 0.1f);
    VIMotionSensorData swing = Sample(-0.6f, 0.0f, 0.0f, 1.5f, 0.2f);
    sensor.SetMotionSensorData(still, 0.0f);
    sensor.SetMotionSensorData(slow, 0.0f);
    // The 0.9 is the magnitude of the first sample, whose z is 0. The harder samples do not
    // replace it.
    EXPECT_FLOAT_EQ(0.9f, sensor.GetStillAcc()[2]);

    VIDirectionRingBufferItem diagnostic;
    // Applies the recording thresholds but fills only the caller's item.
    EXPECT_EQ(0, sensor.CreateDiagnosticDirItem(still, 0.0f, diagnostic));
    ASSERT_EQ(1, sensor.CreateDiagnosticDirItem(swing, 0.0f, diagnostic));
    EXPECT_EQ(VIDirection_Left, diagnostic.m_Value);
    VIDirectionRingBufferItem dirs[2];
    EXPECT_EQ(0, sensor.GetDirections(dirs, 2, 1)); // the diagnostic stores nothing

    sensor.SetMotionSensorData(swing, 0.0f);
    ASSERT_EQ(1, sensor.GetDirections(dirs, 2, 1));
    EXPECT_EQ(VIDirection_Left, dirs[0].m_Value);
    EXPECT_EQ(0.2f, dirs[0].m_Speed);
    EXPECT_EQ(1.5f, dirs[0].m_Magnitude);
    EXPECT_FLOAT_EQ(0.9f, sensor.GetStillAcc()[2]);

    VIMotionSensorDataRingBufferItem samples[4];
    // Weak samples are missing from the direction history only; the sample history has taken the
    // three that were sent.
    EXPECT_EQ(1, sensor.GetMotionSensorData(samples, 4, 3));
    EXPECT_EQ(0, sensor.GetMotionSensorData(samples, 4, 4));

    // Clear keeps the thresholds; a new resolution empties the histories.
    sensor.SetMotionSensorParams(0.5f, 2.0f);
    sensor.SetMaxResolution(3.4f);
    EXPECT_EQ(0, sensor.GetMotionSensorData(samples, 4, 1));
    EXPECT_EQ(0.5f, sensor.GetMinRecordSpeed());
    EXPECT_EQ(3.4f, sensor.GetMaxResolution());
    sensor.PrepareForTick();
    EXPECT_EQ(0.0f, sensor.GetMotionSensorData().m_Magnitude);
}

TEST(VIStateTest, SaturatedAxisIsEstimatedFromHistory)
{
    InputClock clock;
    const float kHistory[] = {0.1f, 0.2f, 0.4f, 0.7f};

    // Three samples or fewer are too little history: the reading stays as it is.
    {
        VIMotionSensorState sensor;
        for (int i = 1; i < 4; ++i)
        {
            VIMotionSensorData data = Sample(kHistory[i], 0.0f, 0.0f, 1.0f);
            sensor.SetMotionSensorData(data, 0.0f);
        }
        // 1.0 equals the default maximum resolution, so the true acceleration may lie beyond what
        // the sensor can report.
        VIMotionSensorData saturated = Sample(1.0f, 0.0f, 0.0f, 1.0f);
        sensor.SetMotionSensorData(saturated, 0.0f);
        EXPECT_EQ(1.0f, sensor.GetMotionSensorData().m_AccVectorX);
    }

    VIMotionSensorState sensor;
    for (float x : kHistory)
    {
        VIMotionSensorData data = Sample(x, 0.0f, 0.0f, 1.0f);
        sensor.SetMotionSensorData(data, 0.0f);
    }
    // slope 0.3 after 0.2: the estimate continues upwards by 0.1 + sqrt(0.3).
    const float kSlope = 0.1f + sqrtf(0.3f);
    VIMotionSensorData saturated = Sample(1.0f, 0.0f, 0.0f, 1.0f);
    sensor.SetMotionSensorData(saturated, 0.0f);
    // The last step is 0.7 - 0.4 = 0.3 and the one before it 0.2, so the growth is 0.1. The
    // estimate is 0.7 + 0.1 + 0.548 = 1.348.
    EXPECT_NEAR(0.7f + kSlope, sensor.GetMotionSensorData().m_AccVectorX, 1e-5f);
    EXPECT_EQ(0.0f, sensor.GetMotionSensorData().m_AccVectorY);

    // A second saturated sample in a row moves along the curve, one sixth of the way.
    VIMotionSensorData again = Sample(1.0f, 0.0f, 0.0f, 1.0f);
    sensor.SetMotionSensorData(again, 0.0f);
    // With t = 1/6 the added part is 3 * 0.648 * t * (1 - t) = 0.270, which lifts the estimate
    // from 1.348 to about 1.618.
    EXPECT_NEAR(0.7f + kSlope + 3.0f * kSlope * (1.0f / 6.0f) * (5.0f / 6.0f),
                sensor.GetMotionSensorData().m_AccVectorX, 1e-5f);

    // Downwards the estimate is at most minus the resolution; the result is divided by the magnitude.
    VIMotionSensorState falling;
    const float kFall[] = {-0.1f, -0.2f, -0.4f, -0.5f};
    for (float x : kFall)
    {
        VIMotionSensorData data = Sample(0.0f, 0.0f, x, 1.0f);
        falling.SetMotionSensorData(data, 0.0f);
    }
    // Multiplied by the magnitude, -0.5 becomes -1, the edge of the default resolution. The
    // estimate of -0.5 + 0.1 - 0.316 = -0.716 falls short of that, so it is held at -1, and the
    // division by 2 gives -0.5.
    VIMotionSensorData down = Sample(0.0f, 0.0f, -0.5f, 2.0f);
    falling.SetMotionSensorData(down, 0.0f);
    // slope -0.1, trend +0.1: -0.5 + (0.1 - sqrt(0.1)) clamps to -1, then over magnitude 2.
    EXPECT_NEAR(-1.0f / 2.0f, falling.GetMotionSensorData().m_AccVectorZ, 1e-5f);
}
