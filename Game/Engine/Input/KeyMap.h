// One named game action. Game code asks the action, not a button; the binding files decide which
// input of which device answers for it.
#pragma once

#include "Engine/Input/VIInput.h"
#include "Engine/Input/VIRingBufferItems.h"

// Holds up to four bindings for one action and answers queries by device and device index. Bind
// fills the slots; a query then looks for the slot that answers it and, through Ask, puts the
// question to the input manager, or gives a neutral answer when no slot applies. The queries are
// virtual so that a derived key map can replace some answers and inherit the rest. Nothing is
// answered for an index until Bind has stored an input there.
class KeyMap
{
public:
    // Device indices run from 0 to 3. Bind also takes -1, which stands for all four.
    enum { NumDevicesSupported = 4 };

    struct DeviceData
    {
        // Only the mapped flag gets a value here. The other fields of a slot carry meaning only
        // once m_IsMapped is set, so test it before reading them.
        DeviceData() : m_IsMapped(0) {}

        VIDevice     m_Device;
        VIInput      m_Input;
        // Keyboard bindings pass the result of KeyMappings::MapTextToVIMod here; joystick and
        // mouse bindings pass 0.
        unsigned int m_Modifiers;
        int          m_IsMapped;
    };

    explicit KeyMap(const char* pEventName);
    // Virtual, so that deleting a derived key map through a KeyMap pointer also runs the derived
    // destructor, which in KeyMapCommand frees the command line.
    virtual ~KeyMap();

    virtual int   WasKeyPressed(VIDevice device, int deviceIndex);
    virtual int   WasKeyReleased(VIDevice device, int deviceIndex);
    virtual int   IsKeyDown(VIDevice device, int deviceIndex);
    virtual int   IsKeyUp(VIDevice device, int deviceIndex);
    virtual int   IsKeyHeld(VIDevice device, int deviceIndex);
    virtual float GetKeyDownTime(VIDevice device, int deviceIndex);
    virtual float GetKeyUpTime(VIDevice device, int deviceIndex);
    // History queries come in pairs: this form is limited by a span in seconds, its sibling by a
    // number of items. Both take the caller's buffer together with its size.
    virtual int   GetEventsFromTimeSpan(VIEventTypeRingBufferItem* pBuffer, int bufferSize, float secondsToGet,
                                        VIDevice device, int deviceIndex);
    virtual int   GetEvents(VIEventTypeRingBufferItem* pBuffer, int bufferSize, int itemsToGet, VIDevice device,
                            int deviceIndex);
    virtual float GetAnalogValue(VIDevice device, int deviceIndex);
    virtual int   GetAnalogValuesFromTimeSpan(FloatRingBufferItem* pBuffer, int bufferSize, float secondsToGet,
                                              VIDevice device, int deviceIndex);
    virtual int   GetAnalogValues(FloatRingBufferItem* pBuffer, int bufferSize, int itemsToGet, VIDevice device,
                                  int deviceIndex);
    // The axis forms name the axis in the call, while the forms above leave the choice to the
    // binding.
    virtual float GetAnalogValue(VIAxis axis, VIDevice device, int deviceIndex);
    virtual int   GetAnalogValuesFromTimeSpan(FloatRingBufferItem* pBuffer, int bufferSize, float secondsToGet,
                                              VIAxis axis, VIDevice device, int deviceIndex);
    virtual int   GetAnalogValues(FloatRingBufferItem* pBuffer, int bufferSize, int itemsToGet, VIAxis axis,
                                  VIDevice device, int deviceIndex);
    virtual VIDirection GetCurrentStickDirection(VIDevice device, int deviceIndex);
    virtual int   GetStickDirectionsFromTimeSpan(VIDirectionRingBufferItem* pBuffer, int bufferSize,
                                                 float secondsToGet, VIDevice device, int deviceIndex);
    virtual int   GetStickDirections(VIDirectionRingBufferItem* pBuffer, int bufferSize, int itemsToGet,
                                     VIDevice device, int deviceIndex);
    virtual int   WasGesturePerformed(char* patternString, float timeAllowance, int exactMatch, int matchQualifier,
                                      VIDevice device, int deviceIndex);
    virtual VIMotionSensorData GetMotionSensorData(VIDevice device, int deviceIndex);
    virtual int   GetMotionSensorDataFromTimeSpan(VIMotionSensorDataRingBufferItem* pBuffer, int bufferSize,
                                                  float secondsToGet, VIDevice device, int deviceIndex);
    virtual int   GetMotionSensorData(VIMotionSensorDataRingBufferItem* pBuffer, int bufferSize, int itemsToGet,
                                      VIDevice device, int deviceIndex);
    // Shares its name with the history overload below. A derived class that overrides just one of
    // them hides the other unless it adds a using declaration, as KeyMapCommand does.
    virtual int   GetPointerScreenPos(float& screenPosX, float& screenPosY, VIDevice device, int deviceIndex);
    virtual int   GetPointerScreenPosFromTimeSpan(Vector2RingBufferItem* pBuffer, int bufferSize, float secondsToGet,
                                                  VIDevice device, int deviceIndex);
    virtual int   GetPointerScreenPos(Vector2RingBufferItem* pBuffer, int bufferSize, int itemsToGet, VIDevice device,
                                      int deviceIndex);
    virtual int   GetPointerHorizon(float& horizonX, float& horizonY, VIDevice device, int deviceIndex);
    virtual int   GetPointerHorizonsFromTimeSpan(Vector2RingBufferItem* pBuffer, int bufferSize, float secondsToGet,
                                                 VIDevice device, int deviceIndex);
    virtual int   GetPointerHorizons(Vector2RingBufferItem* pBuffer, int bufferSize, int itemsToGet, VIDevice device,
                                     int deviceIndex);
    virtual float GetPointerDistance(VIDevice device, int deviceIndex);
    virtual int   GetPointerDistancesFromTimeSpan(FloatRingBufferItem* pBuffer, int bufferSize, float secondsToGet,
                                                  VIDevice device, int deviceIndex);
    virtual int   GetPointerDistances(FloatRingBufferItem* pBuffer, int bufferSize, int itemsToGet, VIDevice device,
                                      int deviceIndex);

    // 1 when stored; 0 for VIInput_Unused or an index outside 0..3 (other than -1, every index).
    int Bind(VIDevice device, int deviceIndex, VIInput input, unsigned int modifiers);

    // KeyMappings::Register hands this very pointer to its name table as the key, so the text must
    // stay unchanged for as long as the key map is registered.
    const char*       GetEventName() const { return m_pEventName; }
    const DeviceData* GetDeviceData(int deviceIndex) const;

protected:
    // An unnamed key map that is not registered: nothing can bind it, so it answers nothing.
    KeyMap();

    // The binding that answers a query, or null when the query has the neutral answer.
    const DeviceData* FindBinding(VIDevice device, int deviceIndex, int allowWhileDisabled) const;

private:
    // FindBinding for a press or release, which the console key answers even while bindings are disabled.
    const DeviceData* FindKeyEventBinding(VIDevice device, int deviceIndex) const;

    // The query's answer from the input manager for the binding that answers it, else neutral.
    template <typename Result, typename Query>
    Result Ask(VIDevice device, int deviceIndex, Result neutral, Query query) const;

    // A copy would share the raw name pointer with its source, and the registry would know only
    // one of the two objects.
    KeyMap(const KeyMap&) = delete;
    KeyMap& operator=(const KeyMap&) = delete;

    char*      m_pEventName;
    // Slots are told apart by device index alone, not by kind of device: a keyboard line and a
    // line for joystick 1 both bind with index 0.
    DeviceData m_DeviceData[NumDevicesSupported];
};
