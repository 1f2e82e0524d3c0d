/*
 * Keeps its own copy of a command line next to an ordinary key map and gives neutral answers to
 * the queries overridden here. Press and release are not among them, so those two still run in
 * KeyMap on the slots that Bind has filled.
 */
#include "Engine/Input/KeyMapCommand.h"

#include "Engine/Memory/MemoryManager.h"
#include "Engine/Core/StringUtil.h"
#include "Engine/Input/VIMotionSensorState.h"

#include <string.h>

// The command line must not be null, because its length is taken at once;
// KeyMappings::MapCommandToKey turns null into empty text before it gets here.
KeyMapCommand::KeyMapCommand(const char* pEventName, const char* pCommandLine) : KeyMap(pEventName)
{
    // One more than the text for its terminator: a line of 6 characters takes 7 bytes.
    unsigned long length = (unsigned long)strlen(pCommandLine) + 1;
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pCommandLine = new char[length];
    VXCopy(m_pCommandLine, pCommandLine, length);
}

KeyMapCommand::~KeyMapCommand()
{
    delete[] m_pCommandLine;
    m_pCommandLine = nullptr;
}

int KeyMapCommand::IsKeyDown(VIDevice, int) { return 0; }
// Up is 0 just as down is, so neither answer may be derived by negating the other.
int KeyMapCommand::IsKeyUp(VIDevice, int) { return 0; }
int KeyMapCommand::IsKeyHeld(VIDevice, int) { return 0; }
float KeyMapCommand::GetKeyDownTime(VIDevice, int) { return 0.0f; }
float KeyMapCommand::GetKeyUpTime(VIDevice, int) { return 0.0f; }

int KeyMapCommand::GetEventsFromTimeSpan(VIEventTypeRingBufferItem*, int, float, VIDevice, int) { return 0; }
int KeyMapCommand::GetEvents(VIEventTypeRingBufferItem*, int, int, VIDevice, int) { return 0; }
float KeyMapCommand::GetAnalogValue(VIDevice, int) { return 0.0f; }
int KeyMapCommand::GetAnalogValuesFromTimeSpan(FloatRingBufferItem*, int, float, VIDevice, int) { return 0; }
int KeyMapCommand::GetAnalogValues(FloatRingBufferItem*, int, int, VIDevice, int) { return 0; }
float KeyMapCommand::GetAnalogValue(VIAxis, VIDevice, int) { return 0.0f; }
int KeyMapCommand::GetAnalogValuesFromTimeSpan(FloatRingBufferItem*, int, float, VIAxis, VIDevice, int) { return 0; }
int KeyMapCommand::GetAnalogValues(FloatRingBufferItem*, int, int, VIAxis, VIDevice, int) { return 0; }
VIDirection KeyMapCommand::GetCurrentStickDirection(VIDevice, int) { return VIDirection_Invalid; }
int KeyMapCommand::GetStickDirectionsFromTimeSpan(VIDirectionRingBufferItem*, int, float, VIDevice, int) { return 0; }
int KeyMapCommand::GetStickDirections(VIDirectionRingBufferItem*, int, int, VIDevice, int) { return 0; }
VIMotionSensorData KeyMapCommand::GetMotionSensorData(VIDevice, int) { return g_ErrorVIMotionSensorData; }
int KeyMapCommand::GetMotionSensorDataFromTimeSpan(VIMotionSensorDataRingBufferItem*, int, float, VIDevice, int)
{
    return 0;
}
int KeyMapCommand::GetMotionSensorData(VIMotionSensorDataRingBufferItem*, int, int, VIDevice, int) { return 0; }
// The two references are left as they were, so a caller must test the returned 0 before using its
// coordinates.
int KeyMapCommand::GetPointerScreenPos(float&, float&, VIDevice, int) { return 0; }
int KeyMapCommand::GetPointerHorizon(float&, float&, VIDevice, int) { return 0; }
float KeyMapCommand::GetPointerDistance(VIDevice, int) { return 0.0f; }
