/*
 * Turns accelerometer samples into a current reading and two histories, one of the samples and one
 * of the directions of those fast and strong enough. SetMotionSensorData is the way in: it
 * replaces axes at the sensor's limit with estimates drawn from earlier samples, stores the
 * result, and then records either a direction or the still acceleration. Pattern matching reads
 * the direction history, while impulse detection reads the sample history.
 */
#include "Engine/Input/VIMotionSensorState.h"

#include "Engine/Input/InputConstants.h"

#include <math.h>

VIMotionSensorState g_ErrorVIMotionSensorState;
VIMotionSensorData  g_ErrorVIMotionSensorData;

namespace
{
float Component(const VIMotionSensorData& data, int axis)
{
    return axis == 0 ? data.m_AccVectorX : axis == 1 ? data.m_AccVectorY : data.m_AccVectorZ;
}

// The writable twin of the function above, used to replace an axis in place; any axis but 0 and 1
// means Z.
float& Component(VIMotionSensorData& data, int axis)
{
    return axis == 0 ? data.m_AccVectorX : axis == 1 ? data.m_AccVectorY : data.m_AccVectorZ;
}

// Estimated samples in a row after which the curve is back at the estimated value.
const float kEstimateCurveSamples = 6.0f;
} // namespace

VIMotionSensorState::VIMotionSensorState()
    : m_MotionSensorDataRingBuffer(InputConstants::RING_BUFFER_SIZE_CONTINUOUS),
      m_DirectionRingBuffer(InputConstants::RING_BUFFER_SIZE_CONTINUOUS), m_MinRecordSpeed(0.0f),
      m_MinRecordMag(0.0f), m_MaxResolution(0.0f), m_StillAcc{0.0f, 0.0f, 0.0f}
{
    Initialize();
}

// Both histories get the same size. Where they have no capacity, SetMotionSensorData keeps only
// the current reading and the still acceleration.
VIMotionSensorState::VIMotionSensorState(int bufferSize)
    : m_MotionSensorDataRingBuffer(bufferSize), m_DirectionRingBuffer(bufferSize), m_MinRecordSpeed(0.0f),
      m_MinRecordMag(0.0f), m_MaxResolution(0.0f), m_StillAcc{0.0f, 0.0f, 0.0f}
{
    Initialize();
}

VIMotionSensorState::~VIMotionSensorState()
{
}

void VIMotionSensorState::Initialize()
{
    Clear();
    m_Type = MotionSensor;
    // With these defaults a sample must be faster than 0.1 and have a magnitude of at least 1.1 to
    // enter the direction history.
    SetMotionSensorParams(0.1f, 1.1f);
    SetMaxResolution(1.0f);
}

void VIMotionSensorState::PrepareForTick()
{
    m_MotionSensorData = VIMotionSensorData();
}

void VIMotionSensorState::Clear()
{
    // The thresholds, the resolution and m_StillAcc are left as they are.
    m_MotionSensorData = VIMotionSensorData();
    m_MotionSensorDataRingBuffer.Clear(1);
    m_DirectionRingBuffer.Clear(1);
}

int VIMotionSensorState::RecognizePattern(char* patternString, float timeAllowance, int exactMatch,
                                          int matchQualifier)
{
    return ::RecognizePattern(&m_DirectionRingBuffer, patternString, timeAllowance, exactMatch, matchQualifier);
}

VIImpulseData VIMotionSensorState::GetImpulses(float timeAllowance, float currSensitivity, int ignoreXAxis,
                                               int ignoreYAxis, int ignoreZAxis)
{
    // The stored samples already contain the estimates, so a swing beyond the sensor's limit is
    // judged by its estimated values.
    return ::GetImpulses(&m_MotionSensorDataRingBuffer, timeAllowance, currSensitivity, ignoreXAxis, ignoreYAxis,
                         ignoreZAxis);
}

void VIMotionSensorState::SetMotionSensorParams(float minRecordSpeed, float minRecordMag)
{
    m_MinRecordSpeed = minRecordSpeed;
    m_MinRecordMag = minRecordMag;
}

void VIMotionSensorState::SetMaxResolution(float resolutionInGs)
{
    m_MaxResolution = resolutionInGs;
    // Stored samples were estimated against the old limit, so they are dropped; each call costs
    // both histories.
    Clear();
}

int VIMotionSensorState::PassesRecordThresholds(const VIMotionSensorData& data) const
{
    // The speed must exceed its limit, while a magnitude equal to its limit passes.
    return data.m_Speed > m_MinRecordSpeed && data.m_Magnitude >= m_MinRecordMag;
}

void VIMotionSensorState::SetMotionSensorData(VIMotionSensorData& motionSensorData, float timeDiff)
{
    float stamp = StampOf(timeDiff);
    // Estimates go into this copy, so the caller's sample keeps its raw values although it comes
    // by non-const reference.
    VIMotionSensorData data = motionSensorData;
    // Must run before the push below: the estimate takes the newest history entry as the sample
    // before this one.
    PreprocessMotionSensorData(data);
    m_MotionSensorData = data;

    if (m_MotionSensorDataRingBuffer.GetCapacity() > 0)
    {
        VIMotionSensorDataRingBufferItem item;
        item.m_Value = data;
        item.m_Timestamp = stamp;
        m_MotionSensorDataRingBuffer.Push(item);
    }

    float accX, accY, accZ;
    MapInputToBaseData(data, accX, accY, accZ);
    if (m_DirectionRingBuffer.GetCapacity() > 0 && PassesRecordThresholds(data))
    {
        VIDirectionRingBufferItem item;
        item.m_Value = ConvertAccToDir(accX, accY, accZ);
        item.m_Speed = data.m_Speed;
        item.m_Magnitude = data.m_Magnitude;
        item.m_Timestamp = stamp;
        m_DirectionRingBuffer.Push(item);
    }
    else
    {
        // The latest acceleration that gave no direction entry. Without direction capacity every
        // sample ends here.
        m_StillAcc[0] = accX;
        m_StillAcc[1] = accY;
        m_StillAcc[2] = accZ;
    }
}

void VIMotionSensorState::MapInputToBaseData(VIMotionSensorData& motionSensorData, float& accXOut, float& accYOut,
                                             float& accZOut)
{
    // The stored components are relative to the magnitude: 0.5 at a magnitude of 2 is an
    // acceleration of 1.
    accXOut = motionSensorData.m_AccVectorX * motionSensorData.m_Magnitude;
    accYOut = motionSensorData.m_AccVectorY * motionSensorData.m_Magnitude;
    accZOut = motionSensorData.m_AccVectorZ * motionSensorData.m_Magnitude;
}

int VIMotionSensorState::CreateDiagnosticDirItem(VIMotionSensorData& motionSensorData, float timeDiff,
                                                 VIDirectionRingBufferItem& item)
{
    // On 0 the item is left untouched. The sample is judged as given, without estimates, and
    // nothing is stored.
    if (m_DirectionRingBuffer.GetCapacity() <= 0 || !PassesRecordThresholds(motionSensorData))
        return 0;
    float accX, accY, accZ;
    MapInputToBaseData(motionSensorData, accX, accY, accZ);
    item.m_Value = ConvertAccToDir(accX, accY, accZ);
    item.m_Speed = motionSensorData.m_Speed;
    item.m_Magnitude = motionSensorData.m_Magnitude;
    item.m_Timestamp = StampOf(timeDiff);
    return 1;
}

void VIMotionSensorState::PreprocessMotionSensorData(VIMotionSensorData& data)
{
    if (m_MotionSensorDataRingBuffer.GetCapacity() <= 0 || m_MotionSensorDataRingBuffer.GetSize() < 2)
        return;
    // In axis order: each estimate sees the axes already replaced.
    for (int axis = 0; axis < 3; ++axis)
    {
        // At a resolution of 1, a component of 0.8 with magnitude 1.5 gives 1.2 and is replaced.
        // The magnitude itself stays, since it is the factor the estimate is divided by.
        if (fabsf(Component(data, axis) * data.m_Magnitude) >= m_MaxResolution)
            Component(data, axis) = EstimateAcc(axis, data);
    }
}

float VIMotionSensorState::EstimateAcc(int axis, const VIMotionSensorData& data)
{
    ContainerRingBuffer<VIMotionSensorDataRingBufferItem>& ring = m_MotionSensorDataRingBuffer;
    auto value = [&ring, axis](int i) {
        const VIMotionSensorData& sample = ring[i].m_Value;
        return Component(sample, axis) * sample.m_Magnitude;
    };

    int i = ring.GetSize() - 1;
    int count = 0;
    // Walks back from the newest sample over those at or beyond the limit, stored estimates
    // included. Index 2 ends the walk because two older samples are needed below. The first read
    // is in range because the caller requires at least two samples.
    while (fabsf(value(i)) >= m_MaxResolution && i > 2)
    {
        ++count;
        --i;
    }
    // A saturated reading with a zero magnitude only happens at a resolution of 0 or below; it has no
    // direction to scale back into.
    if (i <= 2 || data.m_Magnitude == 0.0f)
        return Component(data, axis);
    // With six samples and the newest two saturated, i goes from 5 to 3 and count is 2, so samples
    // 3, 2 and 1 set the curve. The division turns the acceleration back into a component.
    return InterpolateAccValue(value(i), value(i - 1), value(i - 2), count) / data.m_Magnitude;
}

float VIMotionSensorState::InterpolateAccValue(float lastRealValue, float lastLastRealValue,
                                               float lastLastLastRealValue, int numEstimatedValues) const
{
    // Plain differences between neighbours: the time stamps play no part, so samples count as
    // evenly spaced.
    float slope = lastRealValue - lastLastRealValue;
    float lastSlope = lastLastRealValue - lastLastLastRealValue;
    float slopeTrend = slope - lastSlope;

    float valueEstimated;
    if (slope > 0.0f)
    {
        // The root raises slopes below 1 and damps those above. Real values 0.5, 0.65 and 0.9 give
        // slopes 0.15 and 0.25, a trend of 0.1 and a new slope of 0.1 + 0.5 = 0.6, so at a limit
        // of 1 the estimate is 1.5.
        slope = slopeTrend + sqrtf(slope);
        valueEstimated = fmaxf(lastRealValue + slope, m_MaxResolution);
    }
    else
    {
        // The root needs a non-negative argument, so the sign is taken off first and put back by
        // subtracting.
        slope = slopeTrend - sqrtf(fabsf(slope));
        valueEstimated = fminf(lastRealValue + slope, -m_MaxResolution);
    }

    // Continuing that example, three estimated samples give t = 0.5 and add 3 * 0.6 * 0.25 = 0.45,
    // making 1.95. From six on t stays at 1 and the result at 1.5.
    float t = fminf(1.0f, (float)numEstimatedValues / kEstimateCurveSamples);
    // The cubic curve from valueEstimated through two controls at valueEstimated + slope and back.
    return valueEstimated + 3.0f * slope * t * (1.0f - t);
}

int VIMotionSensorState::GetMotionSensorData(VIMotionSensorDataRingBufferItem* pBuffer, int bufferSize,
                                             int itemsToGet)
{
    return CopyNewest(m_MotionSensorDataRingBuffer, pBuffer, bufferSize, itemsToGet);
}

int VIMotionSensorState::GetMotionSensorDataFromTimeSpan(VIMotionSensorDataRingBufferItem* pBuffer,
                                                         int bufferSize, float secondsToGet)
{
    return CopyNewestFromTimeSpan(m_MotionSensorDataRingBuffer, pBuffer, bufferSize, secondsToGet);
}

int VIMotionSensorState::GetDirections(VIDirectionRingBufferItem* pBuffer, int bufferSize, int itemsToGet)
{
    // Only samples past the thresholds are in here, so positions do not match those of the sample
    // history; pair the two by time stamp.
    return CopyNewest(m_DirectionRingBuffer, pBuffer, bufferSize, itemsToGet);
}
