/*
 * Stores the newest pointer reading of each kind and appends it to a matching history. The setters
 * overwrite the present value and push a record stamped with engine time minus the sample's age;
 * the getters return the present value or copy records out of the history through the helpers of
 * VIState. Samples of one kind should come in oldest first, since the last one set becomes the
 * present value and the time-span search expects rising stamps.
 */
#include "Engine/Input/VIPointerState.h"

#include "Engine/Input/InputConstants.h"

// Handed out by WiiJoystickInputDevice::GetPointerState in place of a null pointer when the
// pointer is not available. It is one shared, writable object.
VIPointerState g_ErrorVIPointerState;

VIPointerState::VIPointerState()
    : m_DistanceFromSensorBar(0.0f), m_PointerScreen{0.0f, 0.0f}, m_PointerHorizon{0.0f, 0.0f},
      m_PointerScreenRingBuffer(InputConstants::RING_BUFFER_SIZE_CONTINUOUS),
      m_PointerHorizonRingBuffer(InputConstants::RING_BUFFER_SIZE_CONTINUOUS),
      m_DistanceRingBuffer(InputConstants::RING_BUFFER_SIZE_CONTINUOUS)
{
    Initialize();
}

VIPointerState::~VIPointerState()
{
}

void VIPointerState::Initialize()
{
    Clear();
    // Clear leaves m_Type alone, so the type set here outlasts later clears; the base constructor
    // starts it as Unknown.
    m_Type = Pointer;
}

void VIPointerState::Clear()
{
    m_DistanceFromSensorBar = 0.0f;
    m_PointerScreen[0] = m_PointerScreen[1] = 0.0f;
    m_PointerHorizon[0] = m_PointerHorizon[1] = 0.0f;
    m_PointerScreenRingBuffer.Clear(1);
    m_PointerHorizonRingBuffer.Clear(1);
    m_DistanceRingBuffer.Clear(1);
}

void VIPointerState::StoreVector(float* pValue, ContainerRingBuffer<Vector2RingBufferItem>& ring, const float* pInput,
                                 float timeDiff)
{
    pValue[0] = pInput[0];
    pValue[1] = pInput[1];
    Vector2RingBufferItem item;
    item.m_Value[0] = pInput[0];
    item.m_Value[1] = pInput[1];
    // timeDiff is the sample's age in seconds: 0.25 at engine time 12.5 gives a stamp of 12.25.
    item.m_Timestamp = StampOf(timeDiff);
    ring.Push(item);
}

void VIPointerState::SetPointerScreenPos(float* screenPos, float timeDiff)
{
    StoreVector(m_PointerScreen, m_PointerScreenRingBuffer, screenPos, timeDiff);
}

void VIPointerState::SetPointerHorizon(float* horizon, float timeDiff)
{
    StoreVector(m_PointerHorizon, m_PointerHorizonRingBuffer, horizon, timeDiff);
}

void VIPointerState::SetPointerDistance(float distance, float timeDiff)
{
    m_DistanceFromSensorBar = distance;
    FloatRingBufferItem item;
    item.m_Value = distance;
    item.m_Timestamp = StampOf(timeDiff);
    m_DistanceRingBuffer.Push(item);
}

void VIPointerState::GetPointerScreenPos(float& screenPosX, float& screenPosY) const
{
    screenPosX = m_PointerScreen[0];
    screenPosY = m_PointerScreen[1];
}

void VIPointerState::GetPointerHorizon(float& horizonX, float& horizonY) const
{
    horizonX = m_PointerHorizon[0];
    horizonY = m_PointerHorizon[1];
}

int VIPointerState::GetPointerScreenPos(Vector2RingBufferItem* pBuffer, int bufferSize, int itemsToGet)
{
    return CopyNewest(m_PointerScreenRingBuffer, pBuffer, bufferSize, itemsToGet);
}

// The result is a success flag and not the number of records copied; an empty history gives 0.
int VIPointerState::GetPointerScreenPosFromTimeSpan(Vector2RingBufferItem* pBuffer, int bufferSize,
                                                    float secondsToGet)
{
    return CopyNewestFromTimeSpan(m_PointerScreenRingBuffer, pBuffer, bufferSize, secondsToGet);
}

int VIPointerState::GetPointerHorizons(Vector2RingBufferItem* pBuffer, int bufferSize, int itemsToGet)
{
    return CopyNewest(m_PointerHorizonRingBuffer, pBuffer, bufferSize, itemsToGet);
}

int VIPointerState::GetPointerHorizonsFromTimeSpan(Vector2RingBufferItem* pBuffer, int bufferSize,
                                                   float secondsToGet)
{
    return CopyNewestFromTimeSpan(m_PointerHorizonRingBuffer, pBuffer, bufferSize, secondsToGet);
}

int VIPointerState::GetPointerDistances(FloatRingBufferItem* pBuffer, int bufferSize, int itemsToGet)
{
    return CopyNewest(m_DistanceRingBuffer, pBuffer, bufferSize, itemsToGet);
}

int VIPointerState::GetPointerDistancesFromTimeSpan(FloatRingBufferItem* pBuffer, int bufferSize,
                                                    float secondsToGet)
{
    return CopyNewestFromTimeSpan(m_DistanceRingBuffer, pBuffer, bufferSize, secondsToGet);
}
