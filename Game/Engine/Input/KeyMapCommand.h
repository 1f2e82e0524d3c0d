// A key map that stands for a console command line. The engine only reports its key's press; no
// console executes the line.
#pragma once

#include "Engine/Input/KeyMap.h"

// Joins a key to a stored command line that other code can read back after a press. Most state,
// history, analog, motion and pointer queries are overridden to be neutral, while WasKeyPressed
// and WasKeyReleased come from KeyMap unchanged. KeyMappings creates these objects, finds them
// again by event name and deletes them.
class KeyMapCommand : public KeyMap
{
public:
    // The event name built by KeyMappings has the form ":prefix:key:", for example ":lctrl:f1:",
    // and serves as the action name when the key is bound.
    KeyMapCommand(const char* pEventName, const char* pCommandLine);
    ~KeyMapCommand() override;

    // The text belongs to this object and is gone once it is destroyed. It is set once, in the
    // constructor: binding the same prefix and key again returns the existing object with its
    // first line.
    const char* GetCommandLine() const { return m_pCommandLine; }

    int   IsKeyDown(VIDevice device, int deviceIndex) override;
    int   IsKeyUp(VIDevice device, int deviceIndex) override;
    int   IsKeyHeld(VIDevice device, int deviceIndex) override;
    float GetKeyDownTime(VIDevice device, int deviceIndex) override;
    float GetKeyUpTime(VIDevice device, int deviceIndex) override;
    int   GetEventsFromTimeSpan(VIEventTypeRingBufferItem* pBuffer, int bufferSize, float secondsToGet,
                                VIDevice device, int deviceIndex) override;
    int   GetEvents(VIEventTypeRingBufferItem* pBuffer, int bufferSize, int itemsToGet, VIDevice device,
                    int deviceIndex) override;
    float GetAnalogValue(VIDevice device, int deviceIndex) override;
    int   GetAnalogValuesFromTimeSpan(FloatRingBufferItem* pBuffer, int bufferSize, float secondsToGet,
                                      VIDevice device, int deviceIndex) override;
    int   GetAnalogValues(FloatRingBufferItem* pBuffer, int bufferSize, int itemsToGet, VIDevice device,
                          int deviceIndex) override;
    // The three axis forms are overridden along with the plain ones, which leaves no analog
    // overload of KeyMap hidden.
    float GetAnalogValue(VIAxis axis, VIDevice device, int deviceIndex) override;
    int   GetAnalogValuesFromTimeSpan(FloatRingBufferItem* pBuffer, int bufferSize, float secondsToGet, VIAxis axis,
                                      VIDevice device, int deviceIndex) override;
    int   GetAnalogValues(FloatRingBufferItem* pBuffer, int bufferSize, int itemsToGet, VIAxis axis, VIDevice device,
                          int deviceIndex) override;
    VIDirection GetCurrentStickDirection(VIDevice device, int deviceIndex) override;
    int   GetStickDirectionsFromTimeSpan(VIDirectionRingBufferItem* pBuffer, int bufferSize, float secondsToGet,
                                         VIDevice device, int deviceIndex) override;
    int   GetStickDirections(VIDirectionRingBufferItem* pBuffer, int bufferSize, int itemsToGet, VIDevice device,
                             int deviceIndex) override;
    VIMotionSensorData GetMotionSensorData(VIDevice device, int deviceIndex) override;
    int   GetMotionSensorDataFromTimeSpan(VIMotionSensorDataRingBufferItem* pBuffer, int bufferSize,
                                          float secondsToGet, VIDevice device, int deviceIndex) override;
    int   GetMotionSensorData(VIMotionSensorDataRingBufferItem* pBuffer, int bufferSize, int itemsToGet,
                              VIDevice device, int deviceIndex) override;
    // Declaring this one overload would hide the history overload of the same name; the using
    // declaration below keeps it callable on a KeyMapCommand.
    int   GetPointerScreenPos(float& screenPosX, float& screenPosY, VIDevice device, int deviceIndex) override;
    // Needs no using declaration, since the history queries for the horizon have names of their
    // own.
    int   GetPointerHorizon(float& horizonX, float& horizonY, VIDevice device, int deviceIndex) override;
    float GetPointerDistance(VIDevice device, int deviceIndex) override;

    // The ring overloads of the pointer queries stay those of KeyMap.
    using KeyMap::GetPointerScreenPos;

private:
    // Owned array, allocated in the constructor and released in the destructor.
    char* m_pCommandLine;
};
