// Time-stamped records of the input histories. Stamps are engine seconds minus the sample's age, so
// the samples of one frame get distinct, increasing stamps. Every record starts all zero.
#pragma once

#include "Engine/Input/VIInput.h"

struct FloatRingBufferItem
{
    float m_Value = 0.0f;
    float m_Timestamp = 0.0f;
};

struct Vector2RingBufferItem
{
    float m_Value[2] = {0.0f, 0.0f};
    float m_Timestamp = 0.0f;
};

struct VIEventTypeRingBufferItem
{
    VIEventType m_Value = VIEventType_None;
    float       m_Timestamp = 0.0f;
};

struct VIDirectionRingBufferItem
{
    VIDirection m_Value = VIDirection_Center;
    float       m_Speed = 0.0f;     // the sensor's speed when recorded; 0 for a stick
    float       m_Magnitude = 0.0f; // in units of gravity; 0 for a stick
    float       m_Timestamp = 0.0f;
};

// The acceleration as a unit vector in the remote's frame (Z away from the screen) and its length.
struct VIMotionSensorData
{
    float m_AccVectorX = 0.0f;
    float m_AccVectorY = 0.0f;
    float m_AccVectorZ = 0.0f;
    float m_Speed = 0.0f;
    float m_Magnitude = 0.0f;
};

struct VIMotionSensorDataRingBufferItem
{
    VIMotionSensorData m_Value;
    float              m_Timestamp = 0.0f;
};
