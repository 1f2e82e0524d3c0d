// A button or analog trigger: this frame's event and value, press times, and their histories.
#pragma once

#include "Engine/Input/VIState.h"

class VIKeyState final : public VIState
{
public:
    VIKeyState();
    ~VIKeyState();

    void Initialize();
    void PrepareForTick() override;
    void Clear() override;

    // An event other than None also enters the event history.
    void SendKeyEvent(VIEventType eventType, float timeDiff);
    void SetAnalogValue(float analogValue, float timeDiff);

    float                     GetAnalogValue() const { return m_AnalogState; }
    VIEventType               GetEventType() const { return m_EventType; }
    VIEventTypeRingBufferItem GetLastKeyEvent();

    int GetEvents(VIEventTypeRingBufferItem* pBuffer, int bufferSize, int itemsToGet);
    int GetEventsFromTimeSpan(VIEventTypeRingBufferItem* pBuffer, int bufferSize, float secondsToGet);
    int GetAnalogValues(FloatRingBufferItem* pBuffer, int bufferSize, int itemsToGet);
    int GetAnalogValuesFromTimeSpan(FloatRingBufferItem* pBuffer, int bufferSize, float secondsToGet);

    // Kept by the device that owns the key.
    float m_TimeDown;
    float m_TimeUp;

private:
    VIKeyState(const VIKeyState&) = delete;
    VIKeyState& operator=(const VIKeyState&) = delete;

    VIEventType                                    m_EventType;
    float                                          m_AnalogState;
    ContainerRingBuffer<VIEventTypeRingBufferItem> m_EventTypeRingBuffer;
    ContainerRingBuffer<FloatRingBufferItem>       m_AnalogStateRingBuffer;
};

// Handed out where no real key exists, so callers never see null.
extern VIKeyState g_ErrorVIKeyState;
