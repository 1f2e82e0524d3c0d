// First-order lags that smooth a value toward a target: a frame a tenth of the time constant
// long moves a tenth of the way; a frame as long as the time constant lands on the target.
#pragma once

#include "Engine/Math/VXMath.h"

// Passed to a Reset as a time constant or clamp: the current one stays.
static const float FILTER_KEEP_VALUE = 3.4028235e38f;

class Filter
{
public:
    Filter(float startingValue, float timeConstant, float differenceClamp)
        : m_OldValue(startingValue), m_TimeConstantInSeconds(timeConstant), m_DiffClamp(differenceClamp)
    {
    }

    void  Reset(float startingValue, float timeConstant, float differenceClamp);
    float Update(float targetValue, float deltaSeconds);
    float GetLastValue() const { return m_OldValue; }
    void  SetTimeConstant(float timeConstant) { m_TimeConstantInSeconds = timeConstant; }
    float GetTimeConstant() const { return m_TimeConstantInSeconds; }

private:
    float m_OldValue;
    float m_TimeConstantInSeconds;
    float m_DiffClamp; // stored only; the step does not apply it
};

class VectorFilter
{
public:
    VectorFilter(const Vector& startingValue, float timeConstant, float differenceClamp);
    VectorFilter(const Vector& startingValue, const Vector& timeConstant, const Vector& differenceClamp);

    void   Reset(const Vector& startingValue, float timeConstant, float differenceClamp);
    // w of the result is 0.
    Vector Update(const Vector& target, float deltaSeconds);
    Vector GetLastValue() const;
    void   SetTimeConstant(const Vector& timeConstant);
    void   SetTimeConstant(float timeConstant);
    // -1.0 when the three axes differ.
    float  GetTimeConstant() const;

private:
    Filter XFilter;
    Filter YFilter;
    Filter ZFilter;
};

class QuaternionFilter
{
public:
    QuaternionFilter(Quaternion startingValue, float timeConstant)
        : m_OldValue(startingValue), m_TimeConstantInSeconds(timeConstant)
    {
    }

    void       Reset(Quaternion startingValue, float timeConstant);
    Quaternion Update(Quaternion targetValue, float deltaSeconds);
    Quaternion GetLastValue() const { return m_OldValue; }

private:
    Quaternion m_OldValue;
    float      m_TimeConstantInSeconds;
};

// Rotation and translation filtered apart; scale and shear are not carried.
class MatrixFilter
{
public:
    // Note the order: the position's time constant first.
    MatrixFilter(Matrix startingValue, float positionTimeConstant, float rotationTimeConstant);

    void   Reset(Matrix startingValue, float positionTimeConstant, float rotationTimeConstant);
    Matrix Update(Matrix targetValue, float deltaSeconds);
    Matrix GetLastValue() const;

private:
    QuaternionFilter m_RotationFilter;
    VectorFilter     m_PositionFilter;
};
