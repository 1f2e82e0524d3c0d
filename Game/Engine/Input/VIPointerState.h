// The remote's pointer: screen position, horizon and distance, kept between frames, with histories.
#pragma once

#include "Engine/Input/VIState.h"

// Pairs each present value with a ring of time-stamped records. Each setter updates both, so the
// plain getters and the history getters agree on the newest sample, and Clear resets both
// together. The plain getters give zeros before the first sample, while the history getters return
// 0 when they cannot supply the number of records asked for.
class VIPointerState final : public VIState
{
public:
    VIPointerState();
    ~VIPointerState();

    void Initialize();
    // The pointer keeps its last values from frame to frame.
    void PrepareForTick() override {}
    void Clear() override;

    // The input points to two floats, x then y, as it does for the horizon; timeDiff is the
    // sample's age in seconds, 0 for the newest.
    void SetPointerScreenPos(float* screenPos, float timeDiff);
    void SetPointerHorizon(float* horizon, float timeDiff);
    void SetPointerDistance(float distance, float timeDiff);

    void  GetPointerScreenPos(float& screenPosX, float& screenPosY) const;
    void  GetPointerHorizon(float& horizonX, float& horizonY) const;
    float GetPointerDistance() const { return m_DistanceFromSensorBar; }

    int GetPointerScreenPos(Vector2RingBufferItem* pBuffer, int bufferSize, int itemsToGet);
    int GetPointerScreenPosFromTimeSpan(Vector2RingBufferItem* pBuffer, int bufferSize, float secondsToGet);
    int GetPointerHorizons(Vector2RingBufferItem* pBuffer, int bufferSize, int itemsToGet);
    int GetPointerHorizonsFromTimeSpan(Vector2RingBufferItem* pBuffer, int bufferSize, float secondsToGet);
    int GetPointerDistances(FloatRingBufferItem* pBuffer, int bufferSize, int itemsToGet);
    int GetPointerDistancesFromTimeSpan(FloatRingBufferItem* pBuffer, int bufferSize, float secondsToGet);

private:
    VIPointerState(const VIPointerState&) = delete;
    VIPointerState& operator=(const VIPointerState&) = delete;

    static void StoreVector(float* pValue, ContainerRingBuffer<Vector2RingBufferItem>& ring, const float* pInput,
                            float timeDiff);

    // Present values; the setters and Clear change each one together with its ring below.
    float                                      m_DistanceFromSensorBar;
    float                                      m_PointerScreen[2];
    float                                      m_PointerHorizon[2];
    ContainerRingBuffer<Vector2RingBufferItem> m_PointerScreenRingBuffer;
    ContainerRingBuffer<Vector2RingBufferItem> m_PointerHorizonRingBuffer;
    ContainerRingBuffer<FloatRingBufferItem>   m_DistanceRingBuffer;
};

extern VIPointerState g_ErrorVIPointerState;
