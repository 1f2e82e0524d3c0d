/*
 * Smooths floats, vectors, rotations and placements by moving a stored value part of the way to a
 * target on each Update. FilterK turns the frame time into that share; Filter applies it to one
 * float, VectorFilter runs three Filters, QuaternionFilter slerps, and MatrixFilter splits a
 * matrix into rotation and translation and joins the filtered halves again. Each Update starts
 * from the value the last one left, so an extra call in a frame moves the result further, while
 * Reset jumps without lag.
 */
#include "Engine/Math/Filters.h"

#include "Engine/Core/Debug.h"

// The share of the way to the target covered by one step. A zero time constant, stored only after
// its assert, means no lag at all.
static float FilterK(float deltaSeconds, float timeConstant)
{
    if (timeConstant == 0.0f)
        return 1.0f;
    // The cap keeps a long frame from overshooting: with a time constant of 0.2, a step of 0.05
    // gives 0.25 and a step of 0.5 gives 1.
    return Math::Min(deltaSeconds, timeConstant) / timeConstant;
}

void Filter::Reset(float startingValue, float timeConstant, float differenceClamp)
{
    m_OldValue = startingValue;
    // The marker is matched exactly, so callers must pass FILTER_KEEP_VALUE itself.
    if (timeConstant != FILTER_KEEP_VALUE)
    {
        VX_ASSERT(timeConstant != 0.0f, "Illegal timeConstant for filter class!");
        m_TimeConstantInSeconds = timeConstant;
    }
    if (differenceClamp != FILTER_KEEP_VALUE)
        m_DiffClamp = differenceClamp;
}

float Filter::Update(float targetValue, float deltaSeconds)
{
    float filterK = FilterK(deltaSeconds, m_TimeConstantInSeconds);
    // From 10 toward 20 with a share of 0.25 this stores 12.5; the next equal step starts there
    // and gives 14.375.
    m_OldValue = m_OldValue + filterK * (targetValue - m_OldValue);
    return m_OldValue;
}

VectorFilter::VectorFilter(const Vector& startingValue, float timeConstant, float differenceClamp)
    : XFilter(startingValue.GetX(), timeConstant, differenceClamp),
      YFilter(startingValue.GetY(), timeConstant, differenceClamp),
      ZFilter(startingValue.GetZ(), timeConstant, differenceClamp)
{
}

VectorFilter::VectorFilter(const Vector& startingValue, const Vector& timeConstant, const Vector& differenceClamp)
    : XFilter(startingValue.GetX(), timeConstant.GetX(), differenceClamp.GetX()),
      YFilter(startingValue.GetY(), timeConstant.GetY(), differenceClamp.GetY()),
      ZFilter(startingValue.GetZ(), timeConstant.GetZ(), differenceClamp.GetZ())
{
}

void VectorFilter::Reset(const Vector& startingValue, float timeConstant, float differenceClamp)
{
    XFilter.Reset(startingValue.GetX(), timeConstant, differenceClamp);
    YFilter.Reset(startingValue.GetY(), timeConstant, differenceClamp);
    ZFilter.Reset(startingValue.GetZ(), timeConstant, differenceClamp);
}

Vector VectorFilter::Update(const Vector& target, float deltaSeconds)
{
    // The axes advance independently, so unequal time constants bend the path to the target.
    float x = XFilter.Update(target.GetX(), deltaSeconds);
    float y = YFilter.Update(target.GetY(), deltaSeconds);
    float z = ZFilter.Update(target.GetZ(), deltaSeconds);
    return Vector(x, y, z);
}

Vector VectorFilter::GetLastValue() const
{
    return Vector(XFilter.GetLastValue(), YFilter.GetLastValue(), ZFilter.GetLastValue());
}

void VectorFilter::SetTimeConstant(const Vector& timeConstant)
{
    XFilter.SetTimeConstant(timeConstant.GetX());
    YFilter.SetTimeConstant(timeConstant.GetY());
    ZFilter.SetTimeConstant(timeConstant.GetZ());
}

void VectorFilter::SetTimeConstant(float timeConstant)
{
    XFilter.SetTimeConstant(timeConstant);
    YFilter.SetTimeConstant(timeConstant);
    ZFilter.SetTimeConstant(timeConstant);
}

float VectorFilter::GetTimeConstant() const
{
    float timeConstant = XFilter.GetTimeConstant();
    // The comparison is exact: axes set from one float match, and the slightest difference gives
    // the -1 marker.
    if (YFilter.GetTimeConstant() == timeConstant && ZFilter.GetTimeConstant() == timeConstant)
        return timeConstant;
    return -1.0f;
}

void QuaternionFilter::Reset(Quaternion startingValue, float timeConstant)
{
    m_OldValue = startingValue;
    if (timeConstant != FILTER_KEEP_VALUE)
    {
        VX_ASSERT(timeConstant != 0.0f, "Illegal timeConstant for filter class!");
        m_TimeConstantInSeconds = timeConstant;
    }
}

Quaternion QuaternionFilter::Update(Quaternion targetValue, float deltaSeconds)
{
    float filterK = FilterK(deltaSeconds, m_TimeConstantInSeconds);
    // m_OldValue is both start and destination here, so Math::Slerp has to cope with its output
    // overlapping an input.
    Math::Slerp(&m_OldValue, m_OldValue, targetValue, filterK);
    return m_OldValue;
}

MatrixFilter::MatrixFilter(Matrix startingValue, float positionTimeConstant, float rotationTimeConstant)
    : m_RotationFilter(Math::IdentityQuaternion, rotationTimeConstant),
      m_PositionFilter(Math::ZeroVector, positionTimeConstant, FILTER_KEEP_VALUE)
{
    // The member filters have no default constructor, so they begin at identity and zero until
    // this call splits the real starting value between them.
    Reset(startingValue, positionTimeConstant, rotationTimeConstant);
}

void MatrixFilter::Reset(Matrix startingValue, float positionTimeConstant, float rotationTimeConstant)
{
    Quaternion rotation;
    rotation.Set(startingValue);
    Vector translation;
    startingValue.GetTranslation(&translation);
    // Reset keeps the clamp that the constructor stored.
    m_PositionFilter.Reset(translation, positionTimeConstant, FILTER_KEEP_VALUE);
    m_RotationFilter.Reset(rotation, rotationTimeConstant);
}

Matrix MatrixFilter::Update(Matrix targetValue, float deltaSeconds)
{
    Quaternion rotation;
    rotation.Set(targetValue);
    Vector translation;
    targetValue.GetTranslation(&translation);
    // Both halves take the same frame time but their own time constants, so one can settle before
    // the other.
    Vector position = m_PositionFilter.Update(translation, deltaSeconds);
    Quaternion filteredRotation = m_RotationFilter.Update(rotation, deltaSeconds);
    Matrix result;
    result.Set(filteredRotation, position);
    return result;
}

Matrix MatrixFilter::GetLastValue() const
{
    Matrix result;
    // Joins the stored halves without advancing either filter.
    result.Set(m_RotationFilter.GetLastValue(), m_PositionFilter.GetLastValue());
    return result;
}
