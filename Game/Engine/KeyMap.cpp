/*
 * Connects a named event to device inputs and answers queries about them. Bind fills one slot for
 * each device index, and the named constructor registers the map with KeyMappings. A query passes
 * through FindBinding, which checks the slot, the input manager, the global enable flag and the
 * device mask; it then asks the input manager directly, or fetches a key, stick, motion or pointer
 * state and forwards the call to it. A query that finds no usable binding returns a neutral value,
 * so callers need no check before asking.
 */
#include "Engine/KeyMap.h"

#include "Engine/Core.h"
#include "Engine/Debug.h"
#include "Engine/InputManager.h"
#include "Engine/KeyMappings.h"
#include "Engine/MemoryManager.h"
#include "Engine/StringUtil.h"
#include "Engine/VIAnalogStickState.h"
#include "Engine/VIKeyState.h"
#include "Engine/VIMotionSensorState.h"
#include "Engine/VIPointerState.h"

#include <string.h>

// The name must be a non-null, terminated string, since strlen reads it at once. The map keeps its
// own copy, so the caller's buffer may go away afterwards.
KeyMap::KeyMap(const char* pEventName)
{
    // The extra one is for the terminator: "Jump" needs 5 bytes, and copying all 5 brings the zero
    // along.
    unsigned long length = (unsigned long)strlen(pEventName) + 1;
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pEventName = new char[length];
    VXCopy(m_pEventName, pEventName, length);
    // Registration comes last, so the name is already in place when KeyMappings receives the
    // pointer.
    KeyMappings::Instance()->Register(this);
}

// Makes an unnamed map that is not registered with KeyMappings. It can still be bound and queried
// through its own methods.
KeyMap::KeyMap() : m_pEventName(nullptr)
{
}

// Key maps live until the program ends, as the registry does: there is nothing to unregister from.
KeyMap::~KeyMap()
{
    // Matches the new[] in the named constructor; for an unnamed map the pointer is null and
    // delete[] does nothing.
    delete[] m_pEventName;
    m_pEventName = nullptr;
}

// Returns a pointer into this map's own array, or null for an index outside 0 to
// NumDevicesSupported - 1. The -1 that Bind takes for all slots is therefore no valid index for a
// query.
const KeyMap::DeviceData* KeyMap::GetDeviceData(int deviceIndex) const
{
    if (deviceIndex < 0 || deviceIndex >= NumDevicesSupported)
        return nullptr;
    return &m_DeviceData[deviceIndex];
}

// The common gate for the queries. A non-null result means the slot is mapped and the input
// manager exists, so callers use both without further checks. allowWhileDisabled lifts only the
// global enable test; the other conditions still apply.
const KeyMap::DeviceData* KeyMap::FindBinding(VIDevice device, int deviceIndex, int allowWhileDisabled) const
{
    const DeviceData* pData = GetDeviceData(deviceIndex);
    // The null test has to stand first, because the mapped flag is read through the same pointer.
    if (pData == nullptr || !pData->m_IsMapped || Core::GetInputManager() == nullptr)
        return nullptr;
    if (!KeyMappings::Instance()->IsEnabled() && !allowWhileDisabled)
        return nullptr;
    // Devices are compared as bit masks, and one shared bit is enough. A slot bound with bits 1
    // and 2 (value 3) answers a query for 2, since 3 & 2 is not zero, but rejects a query for 4.
    if (((unsigned int)device & (unsigned int)pData->m_Device) == 0)
        return nullptr;
    return pData;
}

// Each slot holds one binding, so binding again replaces the old one. Returns 1 when something was
// stored and 0 when the request was refused. The enable flag is not consulted, so bindings can be
// changed while they are disabled.
int KeyMap::Bind(VIDevice device, int deviceIndex, VIInput input, unsigned int modifiers)
{
    // Refused before any slot is touched, so an existing binding stays mapped; passing
    // VIInput_Unused does not clear it.
    if (input == VIInput_Unused)
        return 0;
    // -1 writes the same binding to every slot, after which each device index can be queried on
    // its own.
    if (deviceIndex == -1)
    {
        for (DeviceData& data : m_DeviceData)
        {
            data.m_Device = device;
            data.m_Input = input;
            data.m_Modifiers = modifiers;
            data.m_IsMapped = 1;
        }
        return 1;
    }
    VX_ASSERT(deviceIndex < NumDevicesSupported, "%s", "");
    // Also covers what the assertion lets through: an index of -5 is below NumDevicesSupported,
    // yet must not reach the array.
    if (deviceIndex < 0 || deviceIndex >= NumDevicesSupported)
        return 0;
    DeviceData& data = m_DeviceData[deviceIndex];
    data.m_Device = device;
    data.m_Input = input;
    data.m_Modifiers = modifiers;
    data.m_IsMapped = 1;
    return 1;
}

// The back-quote key opens the console, so its presses and releases pass while bindings are disabled.
int KeyMap::WasKeyPressed(VIDevice device, int deviceIndex)
{
    // The raw slot is looked up first because the key must be known before FindBinding can be told
    // whether to ignore the disabled state. An index out of range gives null here and ends in the
    // return of 0.
    const DeviceData* pData = GetDeviceData(deviceIndex);
    int isConsoleKey = pData != nullptr && pData->m_IsMapped && pData->m_Input == VIKeyboard_BackQuote;
    pData = FindBinding(device, deviceIndex, isConsoleKey);
    if (pData == nullptr)
        return 0;
    // The device mask stored in the slot is passed on, not the one asked for; the argument has
    // only served to test for a match.
    return Core::GetInputManager()->WasKeyPressed(pData->m_Device, deviceIndex, pData->m_Input, pData->m_Modifiers, 1);
}

int KeyMap::WasKeyReleased(VIDevice device, int deviceIndex)
{
    // Repeats the exemption made for presses, so a release of the console key is still seen if
    // bindings were disabled while it was down.
    const DeviceData* pData = GetDeviceData(deviceIndex);
    int isConsoleKey = pData != nullptr && pData->m_IsMapped && pData->m_Input == VIKeyboard_BackQuote;
    pData = FindBinding(device, deviceIndex, isConsoleKey);
    if (pData == nullptr)
        return 0;
    // The modifiers stored in the slot are not passed for a release, unlike for a press.
    return Core::GetInputManager()->WasKeyReleased(pData->m_Device, deviceIndex, pData->m_Input, 0);
}

int KeyMap::IsKeyDown(VIDevice device, int deviceIndex)
{
    // The 0 means no console exemption. While bindings are disabled a back-quote binding can
    // report a press through WasKeyPressed, yet reads as not down here.
    const DeviceData* pData = FindBinding(device, deviceIndex, 0);
    if (pData == nullptr)
        return 0;
    return Core::GetInputManager()->IsKeyDown(pData->m_Device, deviceIndex, pData->m_Input, pData->m_Modifiers, 1);
}

// Not the opposite of IsKeyDown: with no usable binding both return 0, so a 0 from one does not
// prove the other state.
int KeyMap::IsKeyUp(VIDevice device, int deviceIndex)
{
    const DeviceData* pData = FindBinding(device, deviceIndex, 0);
    if (pData == nullptr)
        return 0;
    return Core::GetInputManager()->IsKeyUp(pData->m_Device, deviceIndex, pData->m_Input, pData->m_Modifiers);
}

int KeyMap::IsKeyHeld(VIDevice device, int deviceIndex)
{
    // A key that is physically held reads as not held as soon as bindings are disabled, because
    // the gate is tested again on each call.
    const DeviceData* pData = FindBinding(device, deviceIndex, 0);
    if (pData == nullptr)
        return 0;
    return Core::GetInputManager()->IsKeyHeld(pData->m_Device, deviceIndex, pData->m_Input, pData->m_Modifiers, 1);
}

float KeyMap::GetKeyDownTime(VIDevice device, int deviceIndex)
{
    const DeviceData* pData = FindBinding(device, deviceIndex, 0);
    // A time of 0 also stands for an unmapped slot, a device mismatch or disabled bindings, so it
    // cannot be used to detect a missing binding.
    if (pData == nullptr)
        return 0.0f;
    return Core::GetInputManager()->GetKeyDownTime(pData->m_Device, deviceIndex, pData->m_Input, pData->m_Modifiers, 1);
}

// Shares the gate and the neutral 0 with GetKeyDownTime, so both times can read 0 at once when no
// binding is usable.
float KeyMap::GetKeyUpTime(VIDevice device, int deviceIndex)
{
    const DeviceData* pData = FindBinding(device, deviceIndex, 0);
    if (pData == nullptr)
        return 0.0f;
    return Core::GetInputManager()->GetKeyUpTime(pData->m_Device, deviceIndex, pData->m_Input, pData->m_Modifiers, 1);
}

// The states below are never null: the input manager hands out its fallback states.
#define KEYMAP_KEY_STATE(pData) Core::GetInputManager()->GetKeyState((pData)->m_Device, deviceIndex, (pData)->m_Input)
// Like the other state macros, this one takes deviceIndex from the scope where it is used and
// relies on FindBinding having found an input manager. Use it only after the null check on pData.
#define KEYMAP_STICK_STATE(pData) \
    Core::GetInputManager()->GetAnalogStickState((pData)->m_Device, deviceIndex, (pData)->m_Input)
#define KEYMAP_MOTION_STATE(pData) \
    Core::GetInputManager()->GetMotionSensorState((pData)->m_Device, deviceIndex, (pData)->m_Input)
#define KEYMAP_POINTER_STATE(pData) \
    Core::GetInputManager()->GetPointerState((pData)->m_Device, deviceIndex, (pData)->m_Input)

// The history queries all follow this pattern: the caller owns the buffer, and with no usable
// binding the result is 0 and the buffer is left as it was. Read no entries after a 0.
int KeyMap::GetEventsFromTimeSpan(VIEventTypeRingBufferItem* pBuffer, int bufferSize, float secondsToGet,
                                  VIDevice device, int deviceIndex)
{
    const DeviceData* pData = FindBinding(device, deviceIndex, 0);
    if (pData == nullptr)
        return 0;
    return KEYMAP_KEY_STATE(pData)->GetEventsFromTimeSpan(pBuffer, bufferSize, secondsToGet);
}

// Limits the history by a number of items where GetEventsFromTimeSpan limits it by seconds; both
// read the same key state.
int KeyMap::GetEvents(VIEventTypeRingBufferItem* pBuffer, int bufferSize, int itemsToGet, VIDevice device,
                      int deviceIndex)
{
    const DeviceData* pData = FindBinding(device, deviceIndex, 0);
    if (pData == nullptr)
        return 0;
    return KEYMAP_KEY_STATE(pData)->GetEvents(pBuffer, bufferSize, itemsToGet);
}

// The form without an axis reads the key state. The overload with a VIAxis reads a stick state
// instead, so the argument list decides which kind of input the binding should name.
float KeyMap::GetAnalogValue(VIDevice device, int deviceIndex)
{
    const DeviceData* pData = FindBinding(device, deviceIndex, 0);
    if (pData == nullptr)
        return 0.0f;
    return KEYMAP_KEY_STATE(pData)->GetAnalogValue();
}

// History of the key's analog value; the overload that takes an axis reads the stick's history.
int KeyMap::GetAnalogValuesFromTimeSpan(FloatRingBufferItem* pBuffer, int bufferSize, float secondsToGet,
                                        VIDevice device, int deviceIndex)
{
    const DeviceData* pData = FindBinding(device, deviceIndex, 0);
    if (pData == nullptr)
        return 0;
    return KEYMAP_KEY_STATE(pData)->GetAnalogValuesFromTimeSpan(pBuffer, bufferSize, secondsToGet);
}

int KeyMap::GetAnalogValues(FloatRingBufferItem* pBuffer, int bufferSize, int itemsToGet, VIDevice device,
                            int deviceIndex)
{
    const DeviceData* pData = FindBinding(device, deviceIndex, 0);
    if (pData == nullptr)
        return 0;
    return KEYMAP_KEY_STATE(pData)->GetAnalogValues(pBuffer, bufferSize, itemsToGet);
}

float KeyMap::GetAnalogValue(VIAxis axis, VIDevice device, int deviceIndex)
{
    const DeviceData* pData = FindBinding(device, deviceIndex, 0);
    if (pData == nullptr)
        return 0.0f;
    // The bound input picks the stick and the axis picks the component, so one binding can serve
    // both axes.
    return KEYMAP_STICK_STATE(pData)->GetAnalogValue(axis);
}

int KeyMap::GetAnalogValuesFromTimeSpan(FloatRingBufferItem* pBuffer, int bufferSize, float secondsToGet, VIAxis axis,
                                        VIDevice device, int deviceIndex)
{
    const DeviceData* pData = FindBinding(device, deviceIndex, 0);
    if (pData == nullptr)
        return 0;
    return KEYMAP_STICK_STATE(pData)->GetAnalogValuesFromTimeSpan(pBuffer, bufferSize, secondsToGet, axis);
}

// The axis sits between the item count and the device, while in the single-value overload it comes
// first.
int KeyMap::GetAnalogValues(FloatRingBufferItem* pBuffer, int bufferSize, int itemsToGet, VIAxis axis, VIDevice device,
                            int deviceIndex)
{
    const DeviceData* pData = FindBinding(device, deviceIndex, 0);
    if (pData == nullptr)
        return 0;
    return KEYMAP_STICK_STATE(pData)->GetAnalogValues(pBuffer, bufferSize, itemsToGet, axis);
}

VIDirection KeyMap::GetCurrentStickDirection(VIDevice device, int deviceIndex)
{
    const DeviceData* pData = FindBinding(device, deviceIndex, 0);
    // A distinct value, so a caller can tell a missing binding from a direction the stick reports.
    if (pData == nullptr)
        return VIDirection_Invalid;
    return KEYMAP_STICK_STATE(pData)->GetCurrentStickDirection();
}

// Direction history has its own item type, so a buffer used for analog values does not fit here.
int KeyMap::GetStickDirectionsFromTimeSpan(VIDirectionRingBufferItem* pBuffer, int bufferSize, float secondsToGet,
                                           VIDevice device, int deviceIndex)
{
    const DeviceData* pData = FindBinding(device, deviceIndex, 0);
    if (pData == nullptr)
        return 0;
    return KEYMAP_STICK_STATE(pData)->GetStickDirectionsFromTimeSpan(pBuffer, bufferSize, secondsToGet);
}

int KeyMap::GetStickDirections(VIDirectionRingBufferItem* pBuffer, int bufferSize, int itemsToGet, VIDevice device,
                               int deviceIndex)
{
    const DeviceData* pData = FindBinding(device, deviceIndex, 0);
    if (pData == nullptr)
        return 0;
    return KEYMAP_STICK_STATE(pData)->GetStickDirections(pBuffer, bufferSize, itemsToGet);
}

// The pattern is matched against the stick state of the bound input. Motion sensor states are not
// consulted, so the binding should name a stick.
int KeyMap::WasGesturePerformed(char* patternString, float timeAllowance, int exactMatch, int matchQualifier,
                                VIDevice device, int deviceIndex)
{
    const DeviceData* pData = FindBinding(device, deviceIndex, 0);
    if (pData == nullptr)
        return 0;
    return KEYMAP_STICK_STATE(pData)->RecognizePattern(patternString, timeAllowance, exactMatch, matchQualifier);
}

VIMotionSensorData KeyMap::GetMotionSensorData(VIDevice device, int deviceIndex)
{
    const DeviceData* pData = FindBinding(device, deviceIndex, 0);
    // The shared error value stands in for a reading here, since a struct result has no plain 0 to
    // return.
    if (pData == nullptr)
        return g_ErrorVIMotionSensorData;
    return KEYMAP_MOTION_STATE(pData)->GetMotionSensorData();
}

// Returns a count like the other history queries, so a missing binding gives 0 and not the error
// value used by the single reading.
int KeyMap::GetMotionSensorDataFromTimeSpan(VIMotionSensorDataRingBufferItem* pBuffer, int bufferSize,
                                            float secondsToGet, VIDevice device, int deviceIndex)
{
    const DeviceData* pData = FindBinding(device, deviceIndex, 0);
    if (pData == nullptr)
        return 0;
    return KEYMAP_MOTION_STATE(pData)->GetMotionSensorDataFromTimeSpan(pBuffer, bufferSize, secondsToGet);
}

int KeyMap::GetMotionSensorData(VIMotionSensorDataRingBufferItem* pBuffer, int bufferSize, int itemsToGet,
                                VIDevice device, int deviceIndex)
{
    const DeviceData* pData = FindBinding(device, deviceIndex, 0);
    if (pData == nullptr)
        return 0;
    return KEYMAP_MOTION_STATE(pData)->GetMotionSensorData(pBuffer, bufferSize, itemsToGet);
}

// On a 0 result both outputs keep the values they had, so set them beforehand or test the result.
int KeyMap::GetPointerScreenPos(float& screenPosX, float& screenPosY, VIDevice device, int deviceIndex)
{
    const DeviceData* pData = FindBinding(device, deviceIndex, 0);
    if (pData == nullptr)
        return 0;
    KEYMAP_POINTER_STATE(pData)->GetPointerScreenPos(screenPosX, screenPosY);
    // The 1 says that a binding was usable, not that a pointer is in view: the input manager may
    // have handed out its fallback state.
    return 1;
}

int KeyMap::GetPointerScreenPosFromTimeSpan(Vector2RingBufferItem* pBuffer, int bufferSize, float secondsToGet,
                                            VIDevice device, int deviceIndex)
{
    const DeviceData* pData = FindBinding(device, deviceIndex, 0);
    if (pData == nullptr)
        return 0;
    return KEYMAP_POINTER_STATE(pData)->GetPointerScreenPosFromTimeSpan(pBuffer, bufferSize, secondsToGet);
}

// The overloads differ in their outputs: this one fills a history buffer and returns the state's
// result, the other writes two floats and returns 1 or 0.
int KeyMap::GetPointerScreenPos(Vector2RingBufferItem* pBuffer, int bufferSize, int itemsToGet, VIDevice device,
                                int deviceIndex)
{
    const DeviceData* pData = FindBinding(device, deviceIndex, 0);
    if (pData == nullptr)
        return 0;
    return KEYMAP_POINTER_STATE(pData)->GetPointerScreenPos(pBuffer, bufferSize, itemsToGet);
}

// Keeps the contract of the screen position query: the two outputs are written only when the
// result is 1.
int KeyMap::GetPointerHorizon(float& horizonX, float& horizonY, VIDevice device, int deviceIndex)
{
    const DeviceData* pData = FindBinding(device, deviceIndex, 0);
    if (pData == nullptr)
        return 0;
    KEYMAP_POINTER_STATE(pData)->GetPointerHorizon(horizonX, horizonY);
    return 1;
}

int KeyMap::GetPointerHorizonsFromTimeSpan(Vector2RingBufferItem* pBuffer, int bufferSize, float secondsToGet,
                                           VIDevice device, int deviceIndex)
{
    const DeviceData* pData = FindBinding(device, deviceIndex, 0);
    if (pData == nullptr)
        return 0;
    return KEYMAP_POINTER_STATE(pData)->GetPointerHorizonsFromTimeSpan(pBuffer, bufferSize, secondsToGet);
}

// X and Y come together in one Vector2 item, so a single call covers both components of the
// horizon.
int KeyMap::GetPointerHorizons(Vector2RingBufferItem* pBuffer, int bufferSize, int itemsToGet, VIDevice device,
                               int deviceIndex)
{
    const DeviceData* pData = FindBinding(device, deviceIndex, 0);
    if (pData == nullptr)
        return 0;
    return KEYMAP_POINTER_STATE(pData)->GetPointerHorizons(pBuffer, bufferSize, itemsToGet);
}

float KeyMap::GetPointerDistance(VIDevice device, int deviceIndex)
{
    const DeviceData* pData = FindBinding(device, deviceIndex, 0);
    // Unlike position and horizon, the distance is returned directly, so a missing binding looks
    // the same as a distance of 0.
    if (pData == nullptr)
        return 0.0f;
    return KEYMAP_POINTER_STATE(pData)->GetPointerDistance();
}

int KeyMap::GetPointerDistancesFromTimeSpan(FloatRingBufferItem* pBuffer, int bufferSize, float secondsToGet,
                                            VIDevice device, int deviceIndex)
{
    const DeviceData* pData = FindBinding(device, deviceIndex, 0);
    if (pData == nullptr)
        return 0;
    return KEYMAP_POINTER_STATE(pData)->GetPointerDistancesFromTimeSpan(pBuffer, bufferSize, secondsToGet);
}

// Distances are single numbers and use the float item type, as analog values do, not the Vector2
// items of the other pointer histories.
int KeyMap::GetPointerDistances(FloatRingBufferItem* pBuffer, int bufferSize, int itemsToGet, VIDevice device,
                                int deviceIndex)
{
    const DeviceData* pData = FindBinding(device, deviceIndex, 0);
    if (pData == nullptr)
        return 0;
    return KEYMAP_POINTER_STATE(pData)->GetPointerDistances(pBuffer, bufferSize, itemsToGet);
}
