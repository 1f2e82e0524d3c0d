// An analog stick: this frame's deflection (no dead zone removed) and direction, with histories.
#pragma once

#include "Engine/Input/VIState.h"

// The current values last until the next PrepareForTick; the histories last until Clear.
class VIAnalogStickState final : public VIState
{
public:
    VIAnalogStickState();
    ~VIAnalogStickState();

    // The constructor already runs this. Running it again drops the current values and the
    // histories.
    void Initialize();
    // Must come before the tick's SetAnalogValue, or that reading is wiped.
    void PrepareForTick() override;
    void Clear() override;
    int  RecognizePattern(char* patternString, float timeAllowance, int exactMatch, int matchQualifier) override;

    // The direction history gets an entry only when the direction changes.
    void SetAnalogValue(float analogValueX, float analogValueY, float timeDiff);

    // Any axis other than VIAxis_X reads Y.
    float       GetAnalogValue(VIAxis axis) const { return axis == VIAxis_X ? m_AnalogStateX : m_AnalogStateY; }
    VIDirection GetCurrentStickDirection() const { return m_StickDirection; }

    int GetAnalogValues(FloatRingBufferItem* pBuffer, int bufferSize, int itemsToGet, VIAxis axis);
    int GetAnalogValuesFromTimeSpan(FloatRingBufferItem* pBuffer, int bufferSize, float secondsToGet, VIAxis axis);
    // Entries mark changes, so a long hold is a single item stamped at its start.
    int GetStickDirections(VIDirectionRingBufferItem* pBuffer, int bufferSize, int itemsToGet);
    int GetStickDirectionsFromTimeSpan(VIDirectionRingBufferItem* pBuffer, int bufferSize, float secondsToGet);

private:
    VIAnalogStickState(const VIAnalogStickState&) = delete;
    VIAnalogStickState& operator=(const VIAnalogStickState&) = delete;

    // Returns the member itself by reference, so no history is copied to read it.
    ContainerRingBuffer<FloatRingBufferItem>& AxisRing(VIAxis axis)
    {
        return axis == VIAxis_X ? m_AnalogStateXRingBuffer : m_AnalogStateYRingBuffer;
    }

    float                                          m_AnalogStateX;
    float                                          m_AnalogStateY;
    VIDirection                                    m_StickDirection;
    // The X and Y histories have the same size, are cleared together and get one item each per
    // SetAnalogValue call, so equal positions belong to the same reading.
    ContainerRingBuffer<FloatRingBufferItem>       m_AnalogStateXRingBuffer;
    ContainerRingBuffer<FloatRingBufferItem>       m_AnalogStateYRingBuffer;
    ContainerRingBuffer<VIDirectionRingBufferItem> m_StickDirectionRingBuffer;
};

extern VIAnalogStickState g_ErrorVIAnalogStickState;
