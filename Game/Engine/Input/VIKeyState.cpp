/*
 * Holds one key's current event and analog value, its press times, and a history each for events
 * and values. SendKeyEvent and SetAnalogValue write the current value and the matching history
 * together. PrepareForTick drops only the current values, so the histories and press times carry
 * over from tick to tick until Clear.
 */
#include "Engine/Input/VIKeyState.h"

#include "Engine/Input/InputConstants.h"

VIKeyState g_ErrorVIKeyState;

VIKeyState::VIKeyState()
    : m_TimeDown(0.0f), m_TimeUp(0.0f), m_EventType(VIEventType_None), m_AnalogState(0.0f),
      m_EventTypeRingBuffer(InputConstants::RING_BUFFER_SIZE_EVENT_BASED),
      m_AnalogStateRingBuffer(InputConstants::RING_BUFFER_SIZE_CONTINUOUS)
{
    Initialize();
}

VIKeyState::~VIKeyState()
{
}

void VIKeyState::Initialize()
{
    Clear();
    m_Type = Key;
}

void VIKeyState::PrepareForTick()
{
    m_EventType = VIEventType_None;
    m_AnalogState = 0.0f;
}

void VIKeyState::Clear()
{
    PrepareForTick();
    m_TimeDown = 0.0f;
    m_TimeUp = 0.0f;
    m_EventTypeRingBuffer.Clear(1);
    m_AnalogStateRingBuffer.Clear(1);
}

void VIKeyState::SendKeyEvent(VIEventType eventType, float timeDiff)
{
    // Set for None too, so a later None replaces the current event while the history still holds
    // the earlier one.
    m_EventType = eventType;
    if (eventType == VIEventType_None)
        return;
    VIEventTypeRingBufferItem item;
    item.m_Value = eventType;
    item.m_Timestamp = StampOf(timeDiff);
    m_EventTypeRingBuffer.Push(item);
}

void VIKeyState::SetAnalogValue(float analogValue, float timeDiff)
{
    // Unlike None events, a zero or unchanged value is still pushed, so the history has one sample
    // per call.
    m_AnalogState = analogValue;
    FloatRingBufferItem item;
    item.m_Value = analogValue;
    item.m_Timestamp = StampOf(timeDiff);
    m_AnalogStateRingBuffer.Push(item);
}

VIEventTypeRingBufferItem VIKeyState::GetLastKeyEvent()
{
    // Reads the history, not m_EventType, so the last press or release can still be found after
    // PrepareForTick has reset the current event.
    VIEventTypeRingBufferItem item;
    m_EventTypeRingBuffer.Back(item);
    return item;
}

int VIKeyState::GetEvents(VIEventTypeRingBufferItem* pBuffer, int bufferSize, int itemsToGet)
{
    return CopyNewest(m_EventTypeRingBuffer, pBuffer, bufferSize, itemsToGet);
}

int VIKeyState::GetEventsFromTimeSpan(VIEventTypeRingBufferItem* pBuffer, int bufferSize, float secondsToGet)
{
    return CopyNewestFromTimeSpan(m_EventTypeRingBuffer, pBuffer, bufferSize, secondsToGet);
}

int VIKeyState::GetAnalogValues(FloatRingBufferItem* pBuffer, int bufferSize, int itemsToGet)
{
    return CopyNewest(m_AnalogStateRingBuffer, pBuffer, bufferSize, itemsToGet);
}

int VIKeyState::GetAnalogValuesFromTimeSpan(FloatRingBufferItem* pBuffer, int bufferSize, float secondsToGet)
{
    return CopyNewestFromTimeSpan(m_AnalogStateRingBuffer, pBuffer, bufferSize, secondsToGet);
}
