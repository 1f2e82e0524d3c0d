// One input's present value and its histories. States are destroyed through their own type only.
#pragma once

#include "Engine/Containers/ContainerRingBuffer.h"
#include "Engine/Input/VIImpulseData.h"
#include "Engine/Input/VIInput.h"
#include "Engine/Input/VIRingBufferItems.h"

class VIState
{
public:
    VIState() : m_Type(Unknown) {}

    virtual void PrepareForTick() = 0;
    virtual void Clear() = 0;
    virtual int  RecognizePattern(char* patternString, float timeAllowance, int exactMatch, int matchQualifier);

    VIStateType GetType() const { return m_Type; }

    // 1 (and both zeroed) inside the radial dead zone; outside, the rest of the travel is stretched
    // back to full length by the fixed remapping factor, whatever deadZone is.
    static int RemoveDeadZone(float* inputX, float* inputY, float deadZone);

    static VIDirection ConvertAxisToDir(float xAxis, float yAxis);
    static VIDirection ConvertAccToDir(float accX, float accY, float accZ);

    // Engine seconds of this frame: every stamp is this minus the sample's age.
    static float GetEngineTimestamp();
    // Test aid: replaces the engine's clock for stamps; null restores it.
    typedef float (*TimestampSource)();
    static void SetTimestampSource(TimestampSource source);

protected:
    ~VIState() {}

    static float StampOf(float timeDiff) { return GetEngineTimestamp() - timeDiff; }

    // Copies the itemsToGet newest items, newest first; 0 and nothing copied when the history has
    // fewer, or the count is negative or beyond the buffer.
    template <typename T>
    static int CopyNewest(ContainerRingBuffer<T>& ring, T* pBuffer, int bufferSize, int itemsToGet)
    {
        if (itemsToGet < 0 || itemsToGet > bufferSize || ring.GetSize() < itemsToGet)
            return 0;
        ring.CopyToArray(itemsToGet, pBuffer, bufferSize, 0);
        return 1;
    }

    // The newest items stamped at or after now - secondsToGet, up to bufferSize of them.
    template <typename T>
    static int CopyNewestFromTimeSpan(ContainerRingBuffer<T>& ring, T* pBuffer, int bufferSize, float secondsToGet)
    {
        int size = ring.GetSize();
        if (size == 0)
            return 0;
        float beginTime = GetEngineTimestamp() - secondsToGet;
        int   count = 0;
        for (int i = size - 1; i >= 0 && count < bufferSize; --i)
        {
            if (ring[i].m_Timestamp < beginTime)
                break;
            ++count;
        }
        return CopyNewest(ring, pBuffer, bufferSize, count);
    }

    VIStateType m_Type;
};

// The swing and pattern recognisers that the stick and motion-sensor states hand their histories to.
int RecognizePattern(ContainerRingBuffer<VIDirectionRingBufferItem>* pRingBuffer, char* patternString,
                     float timeAllowance, int exactMatch, int matchQualifier);
VIImpulseData GetImpulses(ContainerRingBuffer<VIMotionSensorDataRingBufferItem>* pMSDRingBuffer,
                          float timeAllowance, float currSensitivity, int ignoreXAxis, int ignoreYAxis,
                          int ignoreZAxis);
