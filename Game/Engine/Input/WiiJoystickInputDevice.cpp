/*
 * Turns the samples KPAD reads from one remote and its extension into key, stick, pointer and
 * motion-sensor states that callers query. Initialize must run before Tick; the connection
 * handlers then set the extension and data format, and Tick reads samples only while connected.
 * Within a tick the states are prepared and filled from the samples, and then key times, rumble
 * and recording are advanced. Queries for an input that is not attached give 0 or a shared error
 * state. The sample buffer, bad-read count, nunchuk timer and stream buffer are statics shared by
 * all instances.
 */
#include "Engine/Input/WiiJoystickInputDevice.h"

#include "Engine/Memory/AllocationScope.h"
#include "Engine/Data/BinaryXMLFormat.h"
#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Entities/GameEntity.h"
#include "Engine/Input/InputManager.h"
#include "Engine/DevTools/RealtimePreview.h"
#include "Engine/Data/RegistryBool.h"
#include "Engine/Data/RegistryFloat.h"

#include "Host/WiiSDK/KPAD.h"

#include <math.h>
#include <string.h>

namespace
{
// Seconds that UpdatePopups waits, after hiding the missing-remote message, before it shows the
// missing-nunchuk one.
RegistryFloat g_NunchukTimer("Input", "NunchukTimer", 1.0f);
RegistryBool  g_SendInputStream("Input", "SendInputStream", false);

// Index 0 is the newest sample and higher indexes are older. Tick zeroes the buffer before each
// read, and the Read methods take their input from it afterwards.
KPADStatus s_SampleBuffer[KPAD_MAX_READ_BUFS];
// Bad reads in a row, counting no-controller, transfer and invalid errors together; any other
// result of a read resets it.
int        s_BadDataCount = 0;
float      s_NunchukTimer = 0.0f;

// The editor link's reusable motion message: 16 floats and two direction records at most.
unsigned char s_StreamPayload[1024];
// Bytes of s_StreamPayload in use; SendMotionSample sets it to 0 before each message.
unsigned int  s_StreamSize = 0;

// Bad reads in a row after which the remote counts as gone.
const int kMaxBadReads = 30;

// In units of g, passed to SetMaxResolution in Initialize; the two sensors differ, so each has its
// own value.
const float kWiimoteResolution = 3.4f;
const float kNunchukResolution = 2.1f;

// m_Keys holds the remote's keys, then the nunchuk's, then the classic's; FindKey and the Read
// methods rely on this order.
const int kFirstNunchukKey = VIJoystick_NumWMButtons;
const int kFirstClassicKey = VIJoystick_NumWMButtons + VIJoystick_NumNButtons;
// Offsets inside the classic block. They match the two zero entries of kClassicBits, so
// ReadButtons skips the triggers and ReadSticksAndTriggers handles them.
const int kClassicLeftTrigger = 6;
const int kClassicRightTrigger = 7;

// Entry i is the button bit of m_Keys[i], so the order here must match the order of the VIInput
// button ids.
const uint32_t kWiimoteBits[VIJoystick_NumWMButtons] = {
    KPAD_BUTTON_A,    KPAD_BUTTON_B,  KPAD_BUTTON_1,    KPAD_BUTTON_2,    KPAD_BUTTON_PLUS,  KPAD_BUTTON_MINUS,
    KPAD_BUTTON_HOME, KPAD_BUTTON_UP, KPAD_BUTTON_DOWN, KPAD_BUTTON_LEFT, KPAD_BUTTON_RIGHT,
};
const uint32_t kNunchukBits[VIJoystick_NumNButtons] = {KPAD_BUTTON_C, KPAD_BUTTON_Z};
// The two analog triggers have no bit.
const uint32_t kClassicBits[VIJoystick_NumCLButtons] = {
    KPAD_CL_BUTTON_A,     KPAD_CL_BUTTON_B,    KPAD_CL_BUTTON_X,    KPAD_CL_BUTTON_Y,    KPAD_CL_BUTTON_L,
    KPAD_CL_BUTTON_R,     0,                   0,                   KPAD_CL_BUTTON_PLUS, KPAD_CL_BUTTON_MINUS,
    KPAD_CL_BUTTON_HOME,  KPAD_CL_BUTTON_UP,   KPAD_CL_BUTTON_DOWN, KPAD_CL_BUTTON_LEFT, KPAD_CL_BUTTON_RIGHT,
};

// A word that does not fit is dropped whole, so the buffer is not overrun. The longest message has
// 16 floats and two records of 4 words, 96 bytes in all.
void AppendWord(uint32_t word)
{
    if (s_StreamSize + 4 > sizeof(s_StreamPayload))
        return;
    // Big-endian, as the console writes it.
    BinaryXML::WriteU32(s_StreamPayload + s_StreamSize, word);
    s_StreamSize += 4;
}

// Copies the bits unchanged: 1.0f goes out as the word 0x3F800000.
void AppendFloat(float value)
{
    uint32_t word;
    memcpy(&word, &value, sizeof(word));
    AppendWord(word);
}

// Negative values keep their two's complement bits, so -1 goes out as 0xFFFFFFFF.
void AppendInt(int value)
{
    AppendWord((uint32_t)value);
}

// Splits the acceleration into a unit vector and its length: (0, 0, 2) with magnitude 2 gives Z -1
// and magnitude 2.
VIMotionSensorData ToSensorData(const Vec& acc, float magnitude, float speed)
{
    VIMotionSensorData data;
    data.m_Magnitude = magnitude;
    data.m_Speed = speed;
    // A zero magnitude leaves the vector at its default zeros and avoids a division by zero.
    if (magnitude != 0.0f)
    {
        // Z is negated so that positive Z points away from the screen.
        data.m_AccVectorX = acc.x / magnitude;
        data.m_AccVectorY = acc.y / magnitude;
        data.m_AccVectorZ = -acc.z / magnitude;
    }
    return data;
}

// Multiplies the unit vector back to an acceleration in g, with Z still negated by ToSensorData.
// Each sensor takes eight floats, 32 bytes, as the three axes are written both before and after
// magnitude and speed.
void AppendSensorFloats(const VIMotionSensorData& data)
{
    float x = data.m_AccVectorX * data.m_Magnitude;
    float y = data.m_AccVectorY * data.m_Magnitude;
    float z = data.m_AccVectorZ * data.m_Magnitude;
    AppendFloat(x);
    AppendFloat(y);
    AppendFloat(z);
    AppendFloat(data.m_Magnitude);
    AppendFloat(data.m_Speed);
    AppendFloat(x);
    AppendFloat(y);
    AppendFloat(z);
}

// Writes a single 0 when there is no sensor or the sample would record no direction, otherwise a 1
// and three signs. A record is therefore 4 or 16 bytes long, and a reader must check the first
// word to find the next record. The signs are +1 for left, up and in, -1 for their opposites and 0
// for neither.
void AppendDirectionRecord(VIMotionSensorState* pSensor, const VIMotionSensorData& sample)
{
    // CreateDiagnosticDirItem takes a non-const reference, so it gets a copy and the caller's
    // sample stays as it was.
    VIMotionSensorData        data = sample;
    VIDirectionRingBufferItem item;
    if (pSensor == nullptr || !pSensor->CreateDiagnosticDirItem(data, 0.0f, item))
    {
        AppendInt(0);
        return;
    }
    int dir = item.m_Value;
    AppendInt(1);
    AppendInt((dir & VIDirection_Left) ? 1 : (dir & VIDirection_Right) ? -1 : 0);
    AppendInt((dir & VIDirection_Up) ? 1 : (dir & VIDirection_Down) ? -1 : 0);
    AppendInt((dir & VIDirection_In) ? 1 : (dir & VIDirection_Out) ? -1 : 0);
}
} // namespace

// Both sensor pointers start null, which lets Initialize call Uninitialize first and lets the
// destructor run on a device that was never initialized.
WiiJoystickInputDevice::WiiJoystickInputDevice()
    : m_Polling(0), m_Channel(0), m_UseAcc(1), m_UsePointer(1), m_UseFullMode(0), m_DetectGestures(0),
      m_CurrentExtension(ExtensionType_Core), m_RumbleAccumulator(0.0f), m_GestureSensitivity(0.5f),
      m_pWMMotionSensor(nullptr), m_pNMotionSensor(nullptr), m_Connected(0), m_NunchukConnected(0),
      m_Nunchuk_TRC(0), m_Wiimote_TRC(0), m_BatteryLevelLow(0), m_Initialized(0), m_Suspended(0),
      m_RunningForceEffect(VIForceEffect_SmallShaker)
{
    memset(&m_WPADInfo, 0, sizeof(m_WPADInfo));
}

WiiJoystickInputDevice::~WiiJoystickInputDevice()
{
    Uninitialize();
}

int WiiJoystickInputDevice::GetBadDataCount()
{
    return s_BadDataCount;
}

void WiiJoystickInputDevice::Initialize(int channel)
{
    AllocationScope scope("Controller");
    // Frees the sensors of an earlier Initialize. Thresholds given to SetMotionSensorParams before
    // this point are lost with them.
    Uninitialize();
    m_pWMMotionSensor = new VIMotionSensorState(InputConstants::RING_BUFFER_SIZE_MOTION_SENSOR);
    m_pWMMotionSensor->SetMaxResolution(kWiimoteResolution);
    m_pNMotionSensor = new VIMotionSensorState(InputConstants::RING_BUFFER_SIZE_MOTION_SENSOR);
    m_pNMotionSensor->SetMaxResolution(kNunchukResolution);
    m_Channel = channel;
    m_Initialized = 1;
    s_BadDataCount = 0;
    s_NunchukTimer = 0.0f;

    SensitivitySettings position, horizon, distance;
    // Applies default-constructed settings to the new channel, so m_Channel must be set by now.
    SetPointerSensitivity(position, horizon, distance);
}

// Nulling the pointers makes a second call harmless, and clearing m_Initialized makes Tick return
// early.
void WiiJoystickInputDevice::Uninitialize()
{
    delete m_pWMMotionSensor;
    delete m_pNMotionSensor;
    m_pWMMotionSensor = nullptr;
    m_pNMotionSensor = nullptr;
    m_Initialized = 0;
}

// Maps an input id to its slot in m_Keys, or to null when the id is no key or its extension is not
// attached. The blocks are tested from the highest index down, so each test needs only a lower
// bound.
VIKeyState* WiiJoystickInputDevice::FindKey(VIInput input)
{
    int index = (int)input - VIJoystick_ButtonStartID;
    if (index < 0 || index >= NUM_KEYS)
        return nullptr;
    if (index >= kFirstClassicKey)
        return m_CurrentExtension == ExtensionType_Classic ? &m_Keys[index] : nullptr;
    if (index >= kFirstNunchukKey)
        return m_NunchukConnected ? &m_Keys[index] : nullptr;
    return &m_Keys[index];
}

int WiiJoystickInputDevice::WasKeyPressed(VIInput input, unsigned int)
{
    VIKeyState* pKey = FindKey(input);
    if (pKey == nullptr)
        return 0;
    VIEventTypeRingBufferItem last = pKey->GetLastKeyEvent();
    // The exact float comparison works because the Read methods send key events with age 0, so the
    // stamp equals the engine time of the frame.
    return last.m_Value == VIEventType_Pressed && last.m_Timestamp == VIState::GetEngineTimestamp();
}

int WiiJoystickInputDevice::WasKeyReleased(VIInput input)
{
    VIKeyState* pKey = FindKey(input);
    if (pKey == nullptr)
        return 0;
    VIEventTypeRingBufferItem last = pKey->GetLastKeyEvent();
    return last.m_Value == VIEventType_Released && last.m_Timestamp == VIState::GetEngineTimestamp();
}

int WiiJoystickInputDevice::IsKeyDown(VIInput input, unsigned int)
{
    VIKeyState* pKey = FindKey(input);
    return pKey != nullptr && pKey->GetAnalogValue() >= InputConstants::KEYDOWN_THRESHOLD;
}

// Not the plain opposite of IsKeyDown: for a key that FindKey rejects, both return 0.
int WiiJoystickInputDevice::IsKeyUp(VIInput input)
{
    VIKeyState* pKey = FindKey(input);
    return pKey != nullptr && pKey->GetAnalogValue() < InputConstants::KEYDOWN_THRESHOLD;
}

// UpdateKeyTimes adds to m_TimeDown once per tick, so a key counts as held from the tick that
// takes the sum past the threshold.
int WiiJoystickInputDevice::IsKeyHeld(VIInput input, unsigned int)
{
    VIKeyState* pKey = FindKey(input);
    return pKey != nullptr && pKey->m_TimeDown > InputConstants::BUTTON_HELD_THRESHOLD;
}

float WiiJoystickInputDevice::GetKeyDownTime(VIInput input, unsigned int)
{
    VIKeyState* pKey = FindKey(input);
    return pKey != nullptr ? pKey->m_TimeDown : 0.0f;
}

float WiiJoystickInputDevice::GetKeyUpTime(VIInput input, unsigned int)
{
    VIKeyState* pKey = FindKey(input);
    return pKey != nullptr ? pKey->m_TimeUp : 0.0f;
}

int WiiJoystickInputDevice::WasAnyKeyPressed()
{
    // The HOME button opens the system menu and the classic's right d-pad does not count.
    for (int input = VIJoystick_Button1; input <= VIJoystick_Button27; ++input)
    {
        // Keys of an extension that is not attached do not count, as FindKey returns null for them
        // and WasKeyPressed then gives 0.
        if (input != VIJoystick_Button7 && WasKeyPressed((VIInput)input, 0))
            return 1;
    }
    return 0;
}

// Returns the shared error state instead of null, so callers need no null check.
// GetAnalogStickState, GetMotionSensorState and GetPointerState follow the same rule.
VIKeyState* WiiJoystickInputDevice::GetKeyState(VIInput input)
{
    VIKeyState* pKey = FindKey(input);
    return pKey != nullptr ? pKey : &g_ErrorVIKeyState;
}

VIAnalogStickState* WiiJoystickInputDevice::GetAnalogStickState(VIInput input)
{
    if (input == VIJoystick_LeftStick_N && m_NunchukConnected)
        return &m_NStick[0];
    if (m_CurrentExtension == ExtensionType_Classic)
    {
        if (input == VIJoystick_LeftStick_CL)
            return &m_CLStick[0];
        if (input == VIJoystick_RightStick_CL)
            return &m_CLStick[1];
    }
    return &g_ErrorVIAnalogStickState;
}

VIMotionSensorState* WiiJoystickInputDevice::GetMotionSensorState(VIInput input)
{
    if (input == VIJoystick_MotionSensor && m_pWMMotionSensor != nullptr)
        return m_pWMMotionSensor;
    if (input == VIJoystick_MotionSensor_N && m_NunchukConnected && m_pNMotionSensor != nullptr)
        return m_pNMotionSensor;
    return &g_ErrorVIMotionSensorState;
}

VIPointerState* WiiJoystickInputDevice::GetPointerState(VIInput input)
{
    // The error state is returned while the remote's pointing camera is off, even though
    // m_WMPointer still keeps the last values.
    if (input == VIJoystick_Pointer && WPADIsDpdEnabled(m_Channel))
        return &m_WMPointer[0];
    return &g_ErrorVIPointerState;
}

int WiiJoystickInputDevice::WasGesturePerformed(GestureSource source, char* pGesturePattern, float timeAllowance,
                                                int exactMatch, int matchQualifier)
{
    VIMotionSensorState* pRemote = m_pWMMotionSensor;
    VIMotionSensorState* pNunchuk = m_NunchukConnected ? m_pNMotionSensor : nullptr;
    switch (source)
    {
    case GestureSource_Wiimote:
        return pRemote != nullptr && pRemote->RecognizePattern(pGesturePattern, timeAllowance, exactMatch,
                                                               matchQualifier);
    case GestureSource_Nunchuk:
        return pNunchuk != nullptr && pNunchuk->RecognizePattern(pGesturePattern, timeAllowance, exactMatch,
                                                                 matchQualifier);
    // Both sensors must match the same pattern; the nunchuk is asked only once the remote has
    // matched.
    case GestureSource_Dual:
        return pRemote != nullptr && pNunchuk != nullptr &&
               pRemote->RecognizePattern(pGesturePattern, timeAllowance, exactMatch, matchQualifier) &&
               pNunchuk->RecognizePattern(pGesturePattern, timeAllowance, exactMatch, matchQualifier);
    default:
        VX_ASSERT(FALSE, "WiiJoystickInputDevice::WasGesturePerformed - invalid gesture source: %d", (int)source);
        return 0;
    }
}

// Gives a default VIImpulseData when the source has no sensor. m_GestureSensitivity is read at
// each call, so a change takes effect on the next query.
VIImpulseData WiiJoystickInputDevice::GetImpulses(GestureSource source, float timeAllowance, int ignoreXAxis,
                                                  int ignoreYAxis, int ignoreZAxis)
{
    VIMotionSensorState* pSensor = nullptr;
    switch (source)
    {
    case GestureSource_Wiimote:
        pSensor = m_pWMMotionSensor;
        break;
    case GestureSource_Nunchuk:
        pSensor = m_NunchukConnected ? m_pNMotionSensor : nullptr;
        break;
    case GestureSource_Dual:
        VX_ASSERT(FALSE, "WiiJoystickInputDevice::GetImpulses - dual gesture source is invalid for GetImpulses - can "
                         "only get impulses from one source at a time.");
        return VIImpulseData();
    default:
        VX_ASSERT(FALSE, "WiiJoystickInputDevice::GetImpulses - invalid gesture source: %d", (int)source);
        return VIImpulseData();
    }
    if (pSensor == nullptr)
        return VIImpulseData();
    return pSensor->GetImpulses(timeAllowance, m_GestureSensitivity, ignoreXAxis, ignoreYAxis, ignoreZAxis);
}

void WiiJoystickInputDevice::SetMotionSensorParams(GestureSource type, float minRecordSpeed, float minRecordMag)
{
    if (type != GestureSource_Wiimote && type != GestureSource_Nunchuk && type != GestureSource_Dual)
    {
        VX_ASSERT(FALSE, "WiiJoystickInputDevice::SetMotionSensorParams - invalid gesture source: %d", (int)type);
        return;
    }
    // The tests work by exclusion so that Dual reaches both sensors. The nunchuk's sensor is set
    // even while no nunchuk is attached, as it exists from Initialize on.
    if (type != GestureSource_Nunchuk && m_pWMMotionSensor != nullptr)
        m_pWMMotionSensor->SetMotionSensorParams(minRecordSpeed, minRecordMag);
    if (type != GestureSource_Wiimote && m_pNMotionSensor != nullptr)
        m_pNMotionSensor->SetMotionSensorParams(minRecordSpeed, minRecordMag);
}

void WiiJoystickInputDevice::SetGestureSensitivity(float gestureSensitivity)
{
    VX_ASSERT(gestureSensitivity >= 0.0f && gestureSensitivity <= 1.0f,
              "WiiJoystickInputDevice::SetGestureSensitivity - gestureSensitivity must be in range of (0.0 to 1.0)");
    m_GestureSensitivity = gestureSensitivity;
}

void WiiJoystickInputDevice::SetPointerSensitivity(SensitivitySettings& posSensitivity,
                                                   SensitivitySettings& horizSensitivity,
                                                   SensitivitySettings& distSensitivity)
{
    KPADSetPosParam(m_Channel, posSensitivity.m_PlayRadius, posSensitivity.m_Sensitivity);
    KPADSetHoriParam(m_Channel, horizSensitivity.m_PlayRadius, horizSensitivity.m_Sensitivity);
    KPADSetDistParam(m_Channel, distSensitivity.m_PlayRadius, distSensitivity.m_Sensitivity);
}

int WiiJoystickInputDevice::SupportsForceEffects()
{
    return WPADIsMotorEnabled();
}

// Replaces any effect already running, since there is one motor entry. The motor is not touched
// here: the first pulse comes from UpdateForceEffects, and the accumulator restarts at 0 so that
// the pulses do not depend on the effect before.
void WiiJoystickInputDevice::StartForceEffect(VIForceEffect forceEffect, float intensity, float duration)
{
    if (forceEffect < VIForceEffect_CoreStartID || forceEffect > VIForceEffect_CoreEndID || !SupportsForceEffects())
        return;
    m_VIForceEffectState[0].m_Intensity = intensity;
    m_VIForceEffectState[0].m_Duration = duration;
    m_RunningForceEffect = forceEffect;
    m_RumbleAccumulator = 0.0f;
}

void WiiJoystickInputDevice::StopForceEffect(VIForceEffect)
{
    // Every kind runs on the one motor entry.
    StopAllForceEffects();
}

void WiiJoystickInputDevice::StopAllForceEffects()
{
    m_VIForceEffectState[0] = VIForceEffectState();
    // Resetting the entry is not enough: UpdateForceEffects returns early for an idle entry and
    // would leave the motor as it was.
    WPADControlMotor(m_Channel, WPAD_MOTOR_STOP);
}

int WiiJoystickInputDevice::IsForceEffectRunning(VIForceEffect forceEffect)
{
    // Either kind runs on the one motor entry; the kind asked about must be the one that started it.
    return m_VIForceEffectState[0].m_Intensity > 0.0f && forceEffect == m_RunningForceEffect;
}

void WiiJoystickInputDevice::UpdateForceEffects(float deltaSeconds)
{
    VIForceEffectState& effect = m_VIForceEffectState[0];
    if (effect.m_Intensity <= 0.0f)
        return;
    effect.m_Duration -= deltaSeconds;
    if (effect.m_Duration <= 0.0f)
    {
        // An ended effect must not leave the motor running from its last pulse.
        effect = VIForceEffectState();
        WPADControlMotor(m_Channel, WPAD_MOTOR_STOP);
        return;
    }
    // The motor is only switched on or off, so strength is made by pulsing. With intensity 0.25
    // the sum goes 0.25, 0.5, 0.75, 1.0 and the motor runs on every fourth call; with 1.0 it runs
    // on each call. The step is per call, so the length of a pulse follows the frame rate.
    m_RumbleAccumulator += effect.m_Intensity;
    if (m_RumbleAccumulator >= 1.0f)
    {
        WPADControlMotor(m_Channel, WPAD_MOTOR_RUMBLE);
        m_RumbleAccumulator -= 1.0f;
    }
    else
    {
        WPADControlMotor(m_Channel, WPAD_MOTOR_STOP);
    }
}

// Does two things: it switches the pointer mode at once through WPADControlDpd, and it returns the
// matching data format, which the caller has to set. A nunchuk with the pointer on gives mode 1
// and format 5; while suspended it gives mode 0 and format 4, or 3 without m_UseAcc.
unsigned long WiiJoystickInputDevice::BuildWPADDataFormat()
{
    unsigned long mode = 0;
    unsigned long format = 0;
    // Suspension overrides m_UsePointer without changing it, so ResetPointerMode brings back the
    // earlier choice.
    int           pointer = m_UsePointer && !m_Suspended;
    switch (m_CurrentExtension)
    {
    case ExtensionType_Core:
        if (m_UseFullMode && !m_Suspended)
            mode = 5, format = 9;
        else if (pointer)
            mode = 3, format = 2;
        else
            format = m_UseAcc ? 1 : 0;
        break;
    case ExtensionType_Nunchuk:
        if (pointer)
            mode = 1, format = 5;
        else
            format = m_UseAcc ? 4 : 3;
        break;
    case ExtensionType_Classic:
        if (pointer)
            mode = 1, format = 8;
        else
            format = m_UseAcc ? 7 : 6;
        break;
    }
    WPADControlDpd(m_Channel, mode, InputManager::ControlDPDCallback);
    return format;
}

// The format depends on m_CurrentExtension, so callers set that first.
void WiiJoystickInputDevice::ApplyDataFormat()
{
    WPADSetDataFormat(m_Channel, BuildWPADDataFormat());
}

// Ignored while already connected, so a repeated notice does not redo the setup.
void WiiJoystickInputDevice::ControllerConnected(int extensionType)
{
    if (m_Connected)
        return;
    StatusPrintf(SU_Engine, SI_Info, "Controller Connected - Channel: %d\textensionType: %d\tMatches Channel\n",
                 (int)m_Channel, extensionType);
    m_CurrentExtension = (ExtensionType)extensionType;
    ApplyDataFormat();
    // Must be set before ExtensionConnected, which asserts it.
    m_Connected = 1;
    ExtensionConnected(extensionType);
    // No further remote is accepted until ControllerDisconnected allows connections again.
    WPADSetAcceptConnection(0);
}

void WiiJoystickInputDevice::ControllerDisconnected()
{
    if (!m_Connected)
        return;
    // Drops back to the bare remote, so nunchuk and classic inputs stop answering queries.
    ExtensionDisconnected();
    StatusPrintf(SU_Engine, SI_Info, "Controller Disconnected - Channel: %d\n", (int)m_Channel);
    m_Connected = 0;
    // Lets the low-battery message be logged again during the next connection.
    m_BatteryLevelLow = 0;
    WPADSetAcceptConnection(1);
}

// m_NunchukConnected opens the nunchuk's keys, stick and sensor to queries, while the classic's
// inputs depend on m_CurrentExtension alone.
void WiiJoystickInputDevice::ExtensionConnected(int extensionType)
{
    VX_ASSERT(TRUE == m_Connected, "Controller must be connected prior to connecting extension.");
    m_CurrentExtension = (ExtensionType)extensionType;
    if (extensionType != ExtensionType_Nunchuk)
    {
        m_NunchukConnected = 0;
        return;
    }
    // A repeated notice for the same nunchuk does not set the data format again.
    if (!m_NunchukConnected)
    {
        StatusPrintf(SU_Engine, SI_Info, "Extension Connected - Channel: %d\textensionType: %d\n", (int)m_Channel,
                     extensionType);
        ApplyDataFormat();
        m_NunchukConnected = 1;
    }
}

void WiiJoystickInputDevice::ExtensionDisconnected()
{
    // Set before ApplyDataFormat so that the format chosen is the one for a bare remote.
    m_CurrentExtension = ExtensionType_Core;
    ApplyDataFormat();
    if (m_NunchukConnected)
    {
        StatusPrintf(SU_Engine, SI_Info, "\t\tExtension Disconnected - Channel: %d\n", (int)m_Channel);
        m_NunchukConnected = 0;
    }
}

void WiiJoystickInputDevice::BatteryLevelLow()
{
    if (m_BatteryLevelLow)
        return;
    StatusPrintf(SU_Engine, SI_Info,
                 "InputManager::GetInfoCallbackHandler - Battery level is low for controller on channel %1d!!!\n",
                 (int)m_Channel);
    m_BatteryLevelLow = 1;
}

void WiiJoystickInputDevice::SuspendPointerMode()
{
    m_Suspended = 1;
    // Called for its effect on the pointer mode; the returned format is not used here. With
    // m_Suspended set it picks mode 0 whatever the extension.
    BuildWPADDataFormat();
    if (m_Connected)
        KPADDisableDPD(m_Channel);
}

void WiiJoystickInputDevice::ResetPointerMode()
{
    m_Suspended = 0;
    BuildWPADDataFormat();
    if (m_Connected)
        KPADEnableDPD(m_Channel);
}

// At most one of the two flags is set, and it remembers which message was shown last, so a message
// goes out once per change and not on each tick. A missing remote is handled before a missing
// nunchuk.
void WiiJoystickInputDevice::UpdatePopups(float deltaSeconds)
{
    GameEntity* pRoot = GameEntity::Instance();
    if (pRoot == nullptr || pRoot->GetTRCPopupMovie() == nullptr)
    {
        // With nowhere to show a message, forget what was shown so that it is shown again once the
        // popup movie exists.
        m_Nunchuk_TRC = 0;
        m_Wiimote_TRC = 0;
        return;
    }
    if (!m_Connected)
    {
        if (!m_Wiimote_TRC)
        {
            pRoot->ShowTRCMessage("CONT_10");
            m_Wiimote_TRC = 1;
            m_Nunchuk_TRC = 0;
        }
        return;
    }
    if (m_Wiimote_TRC)
    {
        pRoot->HideTRCMessage("CONT_10");
        m_Wiimote_TRC = 0;
        // Starts the wait before the nunchuk message. With 1.0 and ticks of 0.25 s, four ticks use
        // up the time, this one included, and the fifth shows the message.
        s_NunchukTimer = g_NunchukTimer.GetValue();
    }
    if (!m_NunchukConnected)
    {
        if (s_NunchukTimer > 0.0f)
        {
            s_NunchukTimer -= deltaSeconds;
        }
        else if (!m_Nunchuk_TRC)
        {
            pRoot->ShowTRCMessage("CONT_01");
            m_Nunchuk_TRC = 1;
            m_Wiimote_TRC = 0;
        }
    }
    else if (m_Nunchuk_TRC)
    {
        pRoot->HideTRCMessage("CONT_01");
        m_Nunchuk_TRC = 0;
    }
}

void WiiJoystickInputDevice::Tick(float deltaSeconds)
{
    VX_ASSERT(m_Initialized, "Input Device not initialized");
    if (!m_Initialized)
        return;

    // Runs before the connection check, since the missing-remote message has to appear while
    // disconnected.
    UpdatePopups(deltaSeconds);
    if (!m_Connected)
        return;

    memset(s_SampleBuffer, 0, sizeof(s_SampleBuffer));
    int numSamples = KPADRead(m_Channel, s_SampleBuffer, KPAD_MAX_READ_BUFS);
    // Without new samples the states keep their values and the key times stand still for this
    // tick.
    if (numSamples <= 0)
        return;
    if (numSamples > KPAD_MAX_READ_BUFS)
        numSamples = KPAD_MAX_READ_BUFS;

    // Done only after a read brought samples, but before the error check, so it also runs for a
    // read that turns out bad.
    for (VIKeyState& key : m_Keys)
        key.PrepareForTick();
    m_NStick[0].PrepareForTick();
    m_CLStick[0].PrepareForTick();
    m_CLStick[1].PrepareForTick();
    m_pWMMotionSensor->PrepareForTick();
    m_pNMotionSensor->PrepareForTick();
    m_WMPointer[0].PrepareForTick();

    int readAll = 0;
    int readButtons = 0;
    // The newest sample's error code decides for the whole batch.
    switch (s_SampleBuffer[0].err)
    {
    case WPAD_ERR_NONE:
        readAll = readButtons = 1;
        s_BadDataCount = 0;
        break;
    // Only the button words are usable, so sensors, pointer and sticks get no new sample this
    // tick.
    case WPAD_ERR_BUTTONS_ONLY:
        readButtons = 1;
        s_BadDataCount = 0;
        break;
    case WPAD_ERR_NO_CONTROLLER:
    case WPAD_ERR_TRANSFER:
        // The 31st bad read in a row drops the remote. The return below skips key times and
        // rumble, so ticks with bad reads do not lengthen a hold.
        if (++s_BadDataCount > kMaxBadReads)
        {
            StatusPrintf(SU_Engine, SI_Info, "\nWiiJoystickInputDevice::Tick - %s - badDataCount: %d\n",
                         s_SampleBuffer[0].err == WPAD_ERR_NO_CONTROLLER ? "WPAD_ERR_NO_CONTROLLER"
                                                                         : "WPAD_ERR_TRANSFER",
                         s_BadDataCount);
            ControllerDisconnected();
            // A remote that comes back starts with a clean count, not one bad read from leaving again.
            s_BadDataCount = 0;
        }
        return;
    // Adds to the same count but does not disconnect by itself; 30 invalid reads followed by one
    // transfer error do.
    case WPAD_ERR_INVALID:
        if (++s_BadDataCount > kMaxBadReads)
            StatusPrintf(SU_Engine, SI_Info, "\nWiiJoystickInputDevice::Tick - WPAD_ERR_INVALID - badDataCount: %d\n",
                         s_BadDataCount);
        return;
    default:
        s_BadDataCount = 0;
        break;
    }

    if (readAll)
    {
        ReadMotionSensors(numSamples, deltaSeconds);
        ReadPointer();
        ReadSticksAndTriggers();
    }
    if (readButtons)
        ReadButtons();

    // Must follow ReadButtons, which finds new presses and releases by the times left from earlier
    // ticks; this call resets them.
    UpdateKeyTimes(deltaSeconds);
    UpdateForceEffects(deltaSeconds);
    // Comes after ReadMotionSensors, so the start message sent on the press goes out before the
    // first sample that the flag set here lets through on a later tick.
    UpdateRecording();
}

void WiiJoystickInputDevice::ReadMotionSensors(int numSamples, float deltaSeconds)
{
    InputManager* pManager = g_SendInputStream.GetValue() ? Core::GetInputManager() : nullptr;
    int           send = pManager != nullptr && pManager->IsDiagnosticRecording();
    // Goes from the oldest sample to the newest, so that stamps rise in the history and the newest
    // sample ends up as the present one.
    for (int i = numSamples - 1; i >= 0; --i)
    {
        const KPADStatus& sample = s_SampleBuffer[i];
        // Spreads the samples evenly over the frame: four samples in 0.02 s get the ages 0.015,
        // 0.01, 0.005 and 0.
        float             age = (float)i * deltaSeconds / (float)numSamples;

        VIMotionSensorData remote = ToSensorData(sample.acc, sample.acc_value, sample.acc_speed);
        m_pWMMotionSensor->SetMotionSensorData(remote, age);
        if (m_NunchukConnected)
        {
            VIMotionSensorData nunchuk =
                ToSensorData(sample.nunchuk.acc, sample.nunchuk.acc_value, sample.nunchuk.acc_speed);
            m_pNMotionSensor->SetMotionSensorData(nunchuk, age);
        }
        if (send)
            SendMotionSample(i);
    }
}

// Sends what the sensor states have just stored, so it must run right after SetMotionSensorData
// for that sample. Without a nunchuk the message has 8 floats and two records, the second one a
// single 0.
void WiiJoystickInputDevice::SendMotionSample(int)
{
    s_StreamSize = 0;
    VIMotionSensorData remote = m_pWMMotionSensor->GetMotionSensorData();
    VIMotionSensorData nunchuk = m_pNMotionSensor->GetMotionSensorData();
    AppendSensorFloats(remote);
    if (m_NunchukConnected)
        AppendSensorFloats(nunchuk);
    AppendDirectionRecord(m_pWMMotionSensor, remote);
    AppendDirectionRecord(m_NunchukConnected ? m_pNMotionSensor : nullptr, nunchuk);
    RealtimePreview::Instance()->SendInputData(s_StreamPayload, s_StreamSize);
}

void WiiJoystickInputDevice::ReadPointer()
{
    const KPADStatus& sample = s_SampleBuffer[0];
    // With any other flag value the pointer is not updated and keeps its last position, horizon
    // and distance.
    if (sample.dpd_valid_fg != 1 && sample.dpd_valid_fg != 2)
        return;
    float position[2] = {sample.pos.x, sample.pos.y};
    for (float& v : position)
    {
        // Clamps to -1..1, then maps to 0..1: -1 gives 0, 0 gives 0.5 and 1.4 gives 1. Horizon and
        // distance are stored as read.
        v = v < -1.0f ? -1.0f : v > 1.0f ? 1.0f : v;
        v = (1.0f + v) * 0.5f;
    }
    float horizon[2] = {sample.horizon.x, sample.horizon.y};
    m_WMPointer[0].SetPointerScreenPos(position, 0.0f);
    m_WMPointer[0].SetPointerHorizon(horizon, 0.0f);
    m_WMPointer[0].SetPointerDistance(sample.dist, 0.0f);
}

void WiiJoystickInputDevice::ReadSticksAndTriggers()
{
    const KPADStatus& sample = s_SampleBuffer[0];
    if (m_CurrentExtension == ExtensionType_Nunchuk && m_NunchukConnected)
    {
        m_NStick[0].SetAnalogValue(sample.nunchuk.stick.x, sample.nunchuk.stick.y, 0.0f);
    }
    else if (m_CurrentExtension == ExtensionType_Classic)
    {
        m_CLStick[0].SetAnalogValue(sample.classic.lstick.x, sample.classic.lstick.y, 0.0f);
        m_CLStick[1].SetAnalogValue(sample.classic.rstick.x, sample.classic.rstick.y, 0.0f);

        const float values[2] = {sample.classic.ltrigger, sample.classic.rtrigger};
        const int   keys[2] = {kFirstClassicKey + kClassicLeftTrigger, kFirstClassicKey + kClassicRightTrigger};
        for (int i = 0; i < 2; ++i)
        {
            VIKeyState&         key = m_Keys[keys[i]];
            FloatRingBufferItem newest;
            // Must be read before SetAnalogValue stores the new value. With no earlier value the
            // trigger counts as released.
            float               previous = key.GetAnalogValues(&newest, 1, 1) ? newest.m_Value : 0.0f;
            key.SetAnalogValue(values[i], 0.0f);
            const float threshold = InputConstants::KEYDOWN_THRESHOLD;
            // The triggers have no button bit, so their events come from crossing the threshold;
            // staying on one side of it sends nothing more.
            if (previous < threshold && values[i] >= threshold)
                key.SendKeyEvent(VIEventType_Pressed, 0.0f);
            else if (previous >= threshold && values[i] < threshold)
                key.SendKeyEvent(VIEventType_Released, 0.0f);
        }
    }
}

void WiiJoystickInputDevice::ReadButtons()
{
    const KPADStatus& sample = s_SampleBuffer[0];
    // Applies one button's bits to its key. The press is handled before the release, so a bit set
    // in both leaves the key at 0.
    auto apply = [](VIKeyState& key, uint32_t bit, uint32_t pressed, uint32_t released) {
        if (bit == 0)
            return;
        if (pressed & bit)
        {
            // m_TimeUp is above 0 only if the key was up at the last UpdateKeyTimes, so a button
            // that stays down sends no second press. The release test below uses m_TimeDown in the
            // same way.
            if (key.m_TimeUp > 0.0f)
                key.SendKeyEvent(VIEventType_Pressed, 0.0f);
            key.SetAnalogValue(1.0f, 0.0f);
        }
        if (released & bit)
        {
            if (key.m_TimeDown > 0.0f)
                key.SendKeyEvent(VIEventType_Released, 0.0f);
            key.SetAnalogValue(0.0f, 0.0f);
        }
    };

    uint32_t pressed = sample.hold | sample.trig;
    for (int i = 0; i < VIJoystick_NumWMButtons; ++i)
        apply(m_Keys[i], kWiimoteBits[i], pressed, sample.release);
    // The nunchuk's C and Z come in the remote's own button words, while the classic has separate
    // ones.
    if (m_NunchukConnected)
    {
        for (int i = 0; i < VIJoystick_NumNButtons; ++i)
            apply(m_Keys[kFirstNunchukKey + i], kNunchukBits[i], pressed, sample.release);
    }
    if (m_CurrentExtension == ExtensionType_Classic)
    {
        uint32_t classicPressed = sample.classic.hold | sample.classic.trig;
        for (int i = 0; i < VIJoystick_NumCLButtons; ++i)
            apply(m_Keys[kFirstClassicKey + i], kClassicBits[i], classicPressed, sample.classic.release);
    }
}

// Runs over the keys of all extensions, attached or not. With a positive deltaSeconds exactly one
// of a key's two times is above 0 afterwards, which the event tests in ReadButtons rely on. A key
// down for three ticks of 0.02 s has m_TimeDown 0.06 and m_TimeUp 0.
void WiiJoystickInputDevice::UpdateKeyTimes(float deltaSeconds)
{
    for (VIKeyState& key : m_Keys)
    {
        if (key.GetAnalogValue() >= InputConstants::KEYDOWN_THRESHOLD)
        {
            key.m_TimeDown += deltaSeconds;
            key.m_TimeUp = 0.0f;
        }
        else
        {
            key.m_TimeUp += deltaSeconds;
            key.m_TimeDown = 0.0f;
        }
    }
}

// VIJoystick_Button1 works as the record button: pressing it sends the start message, and samples
// are sent while it stays down. Leaving recording mode clears the flag on the next pass even if
// the button is still held.
void WiiJoystickInputDevice::UpdateRecording()
{
    if (!g_SendInputStream.GetValue())
        return;
    InputManager* pManager = Core::GetInputManager();
    if (pManager == nullptr)
        return;
    if (!pManager->IsRecordingModeOn())
    {
        pManager->SetDiagnosticRecording(0);
        return;
    }
    if (WasKeyPressed(VIJoystick_Button1, 0))
        RealtimePreview::Instance()->SendInputDataStart();
    pManager->SetDiagnosticRecording(IsKeyDown(VIJoystick_Button1, 0));
}
