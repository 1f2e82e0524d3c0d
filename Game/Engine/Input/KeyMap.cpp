/*
 * Binds a named event to one input per device index and answers queries about that input. Bind
 * fills the slots; a query then names a device mask and an index, FindBinding decides whether that
 * slot may answer, and the input manager or one of its state objects supplies the value for the
 * stored device and input. Presses and releases look up the slot through FindKeyEventBinding, the
 * other queries through Ask, which gives back a neutral value when no slot qualifies. Until Bind
 * has succeeded for an index, queries on it get the neutral value.
 */
#include "Engine/Input/KeyMap.h"

#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Input/InputManager.h"
#include "Engine/Input/KeyMappings.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Core/StringUtil.h"
#include "Engine/Input/VIAnalogStickState.h"
#include "Engine/Input/VIKeyState.h"
#include "Engine/Input/VIMotionSensorState.h"
#include "Engine/Input/VIPointerState.h"

#include <string.h>

// Keeps its own copy of the name, so the caller's string may go away afterwards; the name must not
// be null, since strlen reads it at once. The registry receives the address of this object, which
// therefore has to stay valid and in place as long as the registry may use it.
KeyMap::KeyMap(const char* pEventName)
{
    // One extra byte for the terminator: "Jump" needs 5.
    unsigned long length = (unsigned long)strlen(pEventName) + 1;
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pEventName = new char[length];
    VXCopy(m_pEventName, pEventName, length);
    // Comes last, so that the registry is handed an object whose name is already set.
    KeyMappings::Instance()->Register(this);
}

// Leaves the map unnamed and does not register it. The null name is what lets the destructor run
// delete[] harmlessly.
KeyMap::KeyMap() : m_pEventName(nullptr)
{
}

// Key maps live until the program ends, as the registry does: there is nothing to unregister from.
KeyMap::~KeyMap()
{
    delete[] m_pEventName;
    m_pEventName = nullptr;
}

// The one bounds check for the slots used by the queries. An index of -1 gives null here; it means
// all indices in Bind alone.
const KeyMap::DeviceData* KeyMap::GetDeviceData(int deviceIndex) const
{
    if (deviceIndex < 0 || deviceIndex >= NumDevicesSupported)
        return nullptr;
    return &m_DeviceData[deviceIndex];
}

// Runs the query at once with the input manager and the slot, so lambdas may capture the caller's
// parameters by reference. Result is deduced from neutral alone, so its type matters: a float
// query must pass 0.0f, because with a plain 0 Result would be int and a reading of 0.75 would
// come back as 0.
template <typename Result, typename Query>
Result KeyMap::Ask(VIDevice device, int deviceIndex, Result neutral, Query query) const
{
    const DeviceData* pData = FindBinding(device, deviceIndex, 0);
    // No null check is needed on the manager, because FindBinding returns null when there is none.
    return pData != nullptr ? query(Core::GetInputManager(), *pData) : neutral;
}

// Returns the slot that may answer, or null if the index is out of range, the slot is unbound,
// there is no input manager, bindings are disabled or the device does not match.
// allowWhileDisabled lifts the disabled check and none of the others.
const KeyMap::DeviceData* KeyMap::FindBinding(VIDevice device, int deviceIndex, int allowWhileDisabled) const
{
    const DeviceData* pData = GetDeviceData(deviceIndex);
    if (pData == nullptr || !pData->m_IsMapped || Core::GetInputManager() == nullptr)
        return nullptr;
    if (!KeyMappings::Instance()->IsEnabled() && !allowWhileDisabled)
        return nullptr;
    // Devices are compared as bit masks, so one shared bit is enough: a query for 3 finds a slot
    // bound to 2, but not one bound to 4. A query for 0 matches nothing.
    if (((unsigned int)device & (unsigned int)pData->m_Device) == 0)
        return nullptr;
    return pData;
}

// Stores the input in one slot, or in every slot when deviceIndex is -1. A slot holds a single
// binding, so binding again replaces the previous one. Returns 0 and changes nothing for the
// unused input or a bad index, otherwise 1.
int KeyMap::Bind(VIDevice device, int deviceIndex, VIInput input, unsigned int modifiers)
{
    if (input == VIInput_Unused)
        return 0;
    int first = deviceIndex;
    int last = deviceIndex;
    if (deviceIndex == -1)
    {
        first = 0;
        last = NumDevicesSupported - 1;
    }
    else
    {
        // The assert reports an index that is too high; the test after it also turns away
        // negatives such as -2, which pass the assert.
        VX_ASSERT(deviceIndex < NumDevicesSupported, "%s", "");
        if (deviceIndex < 0 || deviceIndex >= NumDevicesSupported)
            return 0;
    }
    for (int i = first; i <= last; ++i)
    {
        DeviceData& data = m_DeviceData[i];
        data.m_Device = device;
        data.m_Input = input;
        data.m_Modifiers = modifiers;
        // Marks the slot as filled; without it FindBinding would go on treating the slot as
        // unbound.
        data.m_IsMapped = 1;
    }
    return 1;
}

// The back-quote key opens the console, so its presses and releases pass while bindings are disabled.
const KeyMap::DeviceData* KeyMap::FindKeyEventBinding(VIDevice device, int deviceIndex) const
{
    const DeviceData* pData = GetDeviceData(deviceIndex);
    // Looks at the stored input alone, so the exception holds whatever modifiers were bound with
    // the key. The slot is read here before FindBinding validates it, hence the null test.
    int isConsoleKey = pData != nullptr && pData->m_IsMapped && pData->m_Input == VIKeyboard_BackQuote;
    return FindBinding(device, deviceIndex, isConsoleKey);
}

int KeyMap::WasKeyPressed(VIDevice device, int deviceIndex)
{
    const DeviceData* pData = FindKeyEventBinding(device, deviceIndex);
    if (pData == nullptr)
        return 0;
    // Passes on the stored device, not the caller's mask, which served only to select the slot.
    return Core::GetInputManager()->WasKeyPressed(pData->m_Device, deviceIndex, pData->m_Input, pData->m_Modifiers, 1);
}

int KeyMap::WasKeyReleased(VIDevice device, int deviceIndex)
{
    const DeviceData* pData = FindKeyEventBinding(device, deviceIndex);
    if (pData == nullptr)
        return 0;
    // Sends 0 instead of the stored modifiers, so those of the binding play no part in a release
    // as they do in a press.
    return Core::GetInputManager()->WasKeyReleased(pData->m_Device, deviceIndex, pData->m_Input, 0);
}

// Goes through Ask, which has no exception for the console key: while bindings are disabled this
// gives 0 even for a key whose press is still reported.
int KeyMap::IsKeyDown(VIDevice device, int deviceIndex)
{
    return Ask(device, deviceIndex, 0, [&](InputManager* pInput, const DeviceData& data) {
        return pInput->IsKeyDown(data.m_Device, deviceIndex, data.m_Input, data.m_Modifiers, 1);
    });
}

// Not the inverse of IsKeyDown: without a usable binding both return 0, so a 0 here does not prove
// that the key is down.
int KeyMap::IsKeyUp(VIDevice device, int deviceIndex)
{
    return Ask(device, deviceIndex, 0, [&](InputManager* pInput, const DeviceData& data) {
        return pInput->IsKeyUp(data.m_Device, deviceIndex, data.m_Input, data.m_Modifiers);
    });
}

int KeyMap::IsKeyHeld(VIDevice device, int deviceIndex)
{
    return Ask(device, deviceIndex, 0, [&](InputManager* pInput, const DeviceData& data) {
        return pInput->IsKeyHeld(data.m_Device, deviceIndex, data.m_Input, data.m_Modifiers, 1);
    });
}

// 0.0f also stands for no usable binding, so the time alone cannot tell the two cases apart.
float KeyMap::GetKeyDownTime(VIDevice device, int deviceIndex)
{
    return Ask(device, deviceIndex, 0.0f, [&](InputManager* pInput, const DeviceData& data) {
        return pInput->GetKeyDownTime(data.m_Device, deviceIndex, data.m_Input, data.m_Modifiers, 1);
    });
}

float KeyMap::GetKeyUpTime(VIDevice device, int deviceIndex)
{
    return Ask(device, deviceIndex, 0.0f, [&](InputManager* pInput, const DeviceData& data) {
        return pInput->GetKeyUpTime(data.m_Device, deviceIndex, data.m_Input, data.m_Modifiers, 1);
    });
}

// The states below are never null: the input manager hands out its fallback states.
#define KEYMAP_KEY_STATE(data) pInput->GetKeyState((data).m_Device, deviceIndex, (data).m_Input)
// These macros expect variables named pInput and deviceIndex where they are used, so they work
// inside the lambdas passed to Ask.
#define KEYMAP_STICK_STATE(data) pInput->GetAnalogStickState((data).m_Device, deviceIndex, (data).m_Input)
#define KEYMAP_MOTION_STATE(data) pInput->GetMotionSensorState((data).m_Device, deviceIndex, (data).m_Input)
#define KEYMAP_POINTER_STATE(data) pInput->GetPointerState((data).m_Device, deviceIndex, (data).m_Input)

// Without a usable binding the result is 0 and pBuffer is not touched, so old contents must not be
// read as events. The same holds for the other queries that fill a buffer.
int KeyMap::GetEventsFromTimeSpan(VIEventTypeRingBufferItem* pBuffer, int bufferSize, float secondsToGet,
                                  VIDevice device, int deviceIndex)
{
    return Ask(device, deviceIndex, 0, [&](InputManager* pInput, const DeviceData& data) {
        return KEYMAP_KEY_STATE(data)->GetEventsFromTimeSpan(pBuffer, bufferSize, secondsToGet);
    });
}

int KeyMap::GetEvents(VIEventTypeRingBufferItem* pBuffer, int bufferSize, int itemsToGet, VIDevice device,
                      int deviceIndex)
{
    return Ask(device, deviceIndex, 0, [&](InputManager* pInput, const DeviceData& data) {
        return KEYMAP_KEY_STATE(data)->GetEvents(pBuffer, bufferSize, itemsToGet);
    });
}

// Reads the bound input as a key. The overload that takes an axis reads the same slot as a stick,
// and nothing here checks which kind of input was bound.
float KeyMap::GetAnalogValue(VIDevice device, int deviceIndex)
{
    return Ask(device, deviceIndex, 0.0f, [&](InputManager* pInput, const DeviceData& data) {
        return KEYMAP_KEY_STATE(data)->GetAnalogValue();
    });
}

int KeyMap::GetAnalogValuesFromTimeSpan(FloatRingBufferItem* pBuffer, int bufferSize, float secondsToGet,
                                        VIDevice device, int deviceIndex)
{
    return Ask(device, deviceIndex, 0, [&](InputManager* pInput, const DeviceData& data) {
        return KEYMAP_KEY_STATE(data)->GetAnalogValuesFromTimeSpan(pBuffer, bufferSize, secondsToGet);
    });
}

int KeyMap::GetAnalogValues(FloatRingBufferItem* pBuffer, int bufferSize, int itemsToGet, VIDevice device,
                            int deviceIndex)
{
    return Ask(device, deviceIndex, 0, [&](InputManager* pInput, const DeviceData& data) {
        return KEYMAP_KEY_STATE(data)->GetAnalogValues(pBuffer, bufferSize, itemsToGet);
    });
}

// A result of 0.0f can be a real reading of the axis or the lack of a usable binding.
float KeyMap::GetAnalogValue(VIAxis axis, VIDevice device, int deviceIndex)
{
    return Ask(device, deviceIndex, 0.0f, [&](InputManager* pInput, const DeviceData& data) {
        return KEYMAP_STICK_STATE(data)->GetAnalogValue(axis);
    });
}

int KeyMap::GetAnalogValuesFromTimeSpan(FloatRingBufferItem* pBuffer, int bufferSize, float secondsToGet, VIAxis axis,
                                        VIDevice device, int deviceIndex)
{
    return Ask(device, deviceIndex, 0, [&](InputManager* pInput, const DeviceData& data) {
        return KEYMAP_STICK_STATE(data)->GetAnalogValuesFromTimeSpan(pBuffer, bufferSize, secondsToGet, axis);
    });
}

int KeyMap::GetAnalogValues(FloatRingBufferItem* pBuffer, int bufferSize, int itemsToGet, VIAxis axis, VIDevice device,
                            int deviceIndex)
{
    return Ask(device, deviceIndex, 0, [&](InputManager* pInput, const DeviceData& data) {
        return KEYMAP_STICK_STATE(data)->GetAnalogValues(pBuffer, bufferSize, itemsToGet, axis);
    });
}

// The neutral value is VIDirection_Invalid, so a missing binding is not mistaken for a real
// direction.
VIDirection KeyMap::GetCurrentStickDirection(VIDevice device, int deviceIndex)
{
    return Ask(device, deviceIndex, VIDirection_Invalid, [&](InputManager* pInput, const DeviceData& data) {
        return KEYMAP_STICK_STATE(data)->GetCurrentStickDirection();
    });
}

int KeyMap::GetStickDirectionsFromTimeSpan(VIDirectionRingBufferItem* pBuffer, int bufferSize, float secondsToGet,
                                           VIDevice device, int deviceIndex)
{
    return Ask(device, deviceIndex, 0, [&](InputManager* pInput, const DeviceData& data) {
        return KEYMAP_STICK_STATE(data)->GetStickDirectionsFromTimeSpan(pBuffer, bufferSize, secondsToGet);
    });
}

int KeyMap::GetStickDirections(VIDirectionRingBufferItem* pBuffer, int bufferSize, int itemsToGet, VIDevice device,
                               int deviceIndex)
{
    return Ask(device, deviceIndex, 0, [&](InputManager* pInput, const DeviceData& data) {
        return KEYMAP_STICK_STATE(data)->GetStickDirections(pBuffer, bufferSize, itemsToGet);
    });
}

// Matches the pattern on the bound stick's own state and does not use the input manager's gesture
// query, which would need a gesture source that a slot does not hold.
int KeyMap::WasGesturePerformed(char* patternString, float timeAllowance, int exactMatch, int matchQualifier,
                                VIDevice device, int deviceIndex)
{
    return Ask(device, deviceIndex, 0, [&](InputManager* pInput, const DeviceData& data) {
        return KEYMAP_STICK_STATE(data)->RecognizePattern(patternString, timeAllowance, exactMatch, matchQualifier);
    });
}

// Without a usable binding the caller gets a copy of the shared error value, as Ask takes and
// returns its neutral value by value.
VIMotionSensorData KeyMap::GetMotionSensorData(VIDevice device, int deviceIndex)
{
    return Ask(device, deviceIndex, g_ErrorVIMotionSensorData, [&](InputManager* pInput, const DeviceData& data) {
        return KEYMAP_MOTION_STATE(data)->GetMotionSensorData();
    });
}

int KeyMap::GetMotionSensorDataFromTimeSpan(VIMotionSensorDataRingBufferItem* pBuffer, int bufferSize,
                                            float secondsToGet, VIDevice device, int deviceIndex)
{
    return Ask(device, deviceIndex, 0, [&](InputManager* pInput, const DeviceData& data) {
        return KEYMAP_MOTION_STATE(data)->GetMotionSensorDataFromTimeSpan(pBuffer, bufferSize, secondsToGet);
    });
}

int KeyMap::GetMotionSensorData(VIMotionSensorDataRingBufferItem* pBuffer, int bufferSize, int itemsToGet,
                                VIDevice device, int deviceIndex)
{
    return Ask(device, deviceIndex, 0, [&](InputManager* pInput, const DeviceData& data) {
        return KEYMAP_MOTION_STATE(data)->GetMotionSensorData(pBuffer, bufferSize, itemsToGet);
    });
}

// Returns 1 once a usable binding is found, even if a fallback state did the answering. On 0 both
// references keep their old values, so the caller should set them beforehand or test the result.
int KeyMap::GetPointerScreenPos(float& screenPosX, float& screenPosY, VIDevice device, int deviceIndex)
{
    return Ask(device, deviceIndex, 0, [&](InputManager* pInput, const DeviceData& data) {
        KEYMAP_POINTER_STATE(data)->GetPointerScreenPos(screenPosX, screenPosY);
        return 1;
    });
}

int KeyMap::GetPointerScreenPosFromTimeSpan(Vector2RingBufferItem* pBuffer, int bufferSize, float secondsToGet,
                                            VIDevice device, int deviceIndex)
{
    return Ask(device, deviceIndex, 0, [&](InputManager* pInput, const DeviceData& data) {
        return KEYMAP_POINTER_STATE(data)->GetPointerScreenPosFromTimeSpan(pBuffer, bufferSize, secondsToGet);
    });
}

int KeyMap::GetPointerScreenPos(Vector2RingBufferItem* pBuffer, int bufferSize, int itemsToGet, VIDevice device,
                                int deviceIndex)
{
    return Ask(device, deviceIndex, 0, [&](InputManager* pInput, const DeviceData& data) {
        return KEYMAP_POINTER_STATE(data)->GetPointerScreenPos(pBuffer, bufferSize, itemsToGet);
    });
}

// Follows the same contract as the single screen position: 1 tells of a usable binding, and on 0
// the outputs stay as they were.
int KeyMap::GetPointerHorizon(float& horizonX, float& horizonY, VIDevice device, int deviceIndex)
{
    return Ask(device, deviceIndex, 0, [&](InputManager* pInput, const DeviceData& data) {
        KEYMAP_POINTER_STATE(data)->GetPointerHorizon(horizonX, horizonY);
        return 1;
    });
}

int KeyMap::GetPointerHorizonsFromTimeSpan(Vector2RingBufferItem* pBuffer, int bufferSize, float secondsToGet,
                                           VIDevice device, int deviceIndex)
{
    return Ask(device, deviceIndex, 0, [&](InputManager* pInput, const DeviceData& data) {
        return KEYMAP_POINTER_STATE(data)->GetPointerHorizonsFromTimeSpan(pBuffer, bufferSize, secondsToGet);
    });
}

int KeyMap::GetPointerHorizons(Vector2RingBufferItem* pBuffer, int bufferSize, int itemsToGet, VIDevice device,
                               int deviceIndex)
{
    return Ask(device, deviceIndex, 0, [&](InputManager* pInput, const DeviceData& data) {
        return KEYMAP_POINTER_STATE(data)->GetPointerHorizons(pBuffer, bufferSize, itemsToGet);
    });
}

// A distance of 0.0f may simply mean that no binding answered.
float KeyMap::GetPointerDistance(VIDevice device, int deviceIndex)
{
    return Ask(device, deviceIndex, 0.0f, [&](InputManager* pInput, const DeviceData& data) {
        return KEYMAP_POINTER_STATE(data)->GetPointerDistance();
    });
}

int KeyMap::GetPointerDistancesFromTimeSpan(FloatRingBufferItem* pBuffer, int bufferSize, float secondsToGet,
                                            VIDevice device, int deviceIndex)
{
    return Ask(device, deviceIndex, 0, [&](InputManager* pInput, const DeviceData& data) {
        return KEYMAP_POINTER_STATE(data)->GetPointerDistancesFromTimeSpan(pBuffer, bufferSize, secondsToGet);
    });
}

// itemsToGet limits the request by count, where the time span variant limits it by seconds; both
// pass bufferSize along unchecked, so it must match the real size of pBuffer.
int KeyMap::GetPointerDistances(FloatRingBufferItem* pBuffer, int bufferSize, int itemsToGet, VIDevice device,
                                int deviceIndex)
{
    return Ask(device, deviceIndex, 0, [&](InputManager* pInput, const DeviceData& data) {
        return KEYMAP_POINTER_STATE(data)->GetPointerDistances(pBuffer, bufferSize, itemsToGet);
    });
}
