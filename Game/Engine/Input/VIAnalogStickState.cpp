/*
 * Keeps one stick's current deflection and direction beside three stamped histories.
 * SetAnalogValue feeds them all: each call adds a sample to the X and Y histories, then derives
 * the direction from the same two values. PrepareForTick resets only the current values, while
 * Clear resets the histories too.
 */
#include "Engine/Input/VIAnalogStickState.h"

#include "Engine/Input/InputConstants.h"

VIAnalogStickState g_ErrorVIAnalogStickState;

VIAnalogStickState::VIAnalogStickState()
    : m_AnalogStateX(0.0f), m_AnalogStateY(0.0f), m_StickDirection(VIDirection_Center),
      m_AnalogStateXRingBuffer(InputConstants::RING_BUFFER_SIZE_CONTINUOUS),
      m_AnalogStateYRingBuffer(InputConstants::RING_BUFFER_SIZE_CONTINUOUS),
      m_StickDirectionRingBuffer(InputConstants::RING_BUFFER_SIZE_EVENT_BASED)
{
    // The calls to the virtual Clear and PrepareForTick inside are sound in a constructor because
    // they resolve to this final class's own overrides.
    Initialize();
}

VIAnalogStickState::~VIAnalogStickState()
{
}

void VIAnalogStickState::Initialize()
{
    Clear();
    m_Type = AnalogStick;
}

void VIAnalogStickState::PrepareForTick()
{
    // A tick without a SetAnalogValue call therefore reads as a centred stick, but leaves no entry
    // in the histories.
    m_AnalogStateX = 0.0f;
    m_AnalogStateY = 0.0f;
    m_StickDirection = VIDirection_Center;
}

void VIAnalogStickState::Clear()
{
    PrepareForTick();
    m_AnalogStateXRingBuffer.Clear(1);
    m_AnalogStateYRingBuffer.Clear(1);
    m_StickDirectionRingBuffer.Clear(1);
}

int VIAnalogStickState::RecognizePattern(char* patternString, float timeAllowance, int exactMatch,
                                         int matchQualifier)
{
    // The leading :: picks the free function; without it the member of the same name would hide
    // it.
    return ::RecognizePattern(&m_StickDirectionRingBuffer, patternString, timeAllowance, exactMatch,
                              matchQualifier);
}

void VIAnalogStickState::SetAnalogValue(float analogValueX, float analogValueY, float timeDiff)
{
    // Taken once, so that the X sample, the Y sample and a direction change from one call carry
    // the same time.
    float stamp = StampOf(timeDiff);
    m_AnalogStateX = analogValueX;
    m_AnalogStateY = analogValueY;

    FloatRingBufferItem item;
    item.m_Timestamp = stamp;
    item.m_Value = analogValueX;
    m_AnalogStateXRingBuffer.Push(item);
    item.m_Value = analogValueY;
    m_AnalogStateYRingBuffer.Push(item);

    m_StickDirection = ConvertAxisToDir(analogValueX, analogValueY);
    VIDirectionRingBufferItem last;
    // Compared with the newest history entry, not with the member, which PrepareForTick sets back
    // to Center each time. A stick held left for three ticks thus gives one Left entry, not three.
    // With no entry to compare, the direction is pushed whatever it is.
    if (!m_StickDirectionRingBuffer.Back(last) || last.m_Value != m_StickDirection)
    {
        VIDirectionRingBufferItem dirItem;
        dirItem.m_Value = m_StickDirection;
        dirItem.m_Timestamp = stamp;
        m_StickDirectionRingBuffer.Push(dirItem);
    }
}

int VIAnalogStickState::GetAnalogValues(FloatRingBufferItem* pBuffer, int bufferSize, int itemsToGet, VIAxis axis)
{
    return CopyNewest(AxisRing(axis), pBuffer, bufferSize, itemsToGet);
}

int VIAnalogStickState::GetAnalogValuesFromTimeSpan(FloatRingBufferItem* pBuffer, int bufferSize,
                                                    float secondsToGet, VIAxis axis)
{
    return CopyNewestFromTimeSpan(AxisRing(axis), pBuffer, bufferSize, secondsToGet);
}

int VIAnalogStickState::GetStickDirections(VIDirectionRingBufferItem* pBuffer, int bufferSize, int itemsToGet)
{
    return CopyNewest(m_StickDirectionRingBuffer, pBuffer, bufferSize, itemsToGet);
}

int VIAnalogStickState::GetStickDirectionsFromTimeSpan(VIDirectionRingBufferItem* pBuffer, int bufferSize,
                                                       float secondsToGet)
{
    return CopyNewestFromTimeSpan(m_StickDirectionRingBuffer, pBuffer, bufferSize, secondsToGet);
}
