// The remote on one channel with its nunchuk or classic controller: read once a frame into the
// virtual input states, with rumble, the lost-controller popups and the pointer camera.
#pragma once

#include "Engine/Input/InputConstants.h"
#include "Engine/Input/VIAnalogStickState.h"
#include "Engine/Input/VIInput.h"
#include "Engine/Input/VIKeyState.h"
#include "Engine/Input/VIMotionSensorState.h"
#include "Engine/Input/VIPointerState.h"

#include "Host/WiiSDK/WPAD.h"

// Copying is deleted below. The constructor takes no channel; Initialize supplies it. The key,
// stick and pointer states are held by value, while the two motion sensor states are reached
// through pointers.
class WiiJoystickInputDevice
{
public:
    enum ExtensionType
    {
        ExtensionType_Core = 0,
        ExtensionType_Nunchuk = 1,
        ExtensionType_Classic = 2
    };

    struct SensitivitySettings
    {
        // The defaults are a zero radius and a factor of 1, so a caller that changes one field
        // leaves the other at its default.
        float m_PlayRadius = 0.0f;
        float m_Sensitivity = 1.0f;
    };

    struct VIForceEffectState
    {
        float m_Duration = 0.0f;  // seconds left
        float m_Intensity = 0.0f; // 0..1
    };

    enum
    {
        // With 11 remote, 2 nunchuk and 15 classic buttons this is 28. In that order the remote
        // takes slots 0 to 10 of m_Keys, the nunchuk 11 and 12, and the classic controller 13 to
        // 27, so a new button in an earlier group shifts every later slot.
        NUM_KEYS = VIJoystick_NumWMButtons + VIJoystick_NumNButtons + VIJoystick_NumCLButtons
    };

    WiiJoystickInputDevice();
    ~WiiJoystickInputDevice();

    void Initialize(int channel);
    void Uninitialize();
    void Tick(float deltaSeconds);
    void Reset() {}

    int   WasKeyPressed(VIInput input, unsigned int modifiers);
    int   WasKeyReleased(VIInput input);
    int   IsKeyDown(VIInput input, unsigned int modifiers);
    int   IsKeyUp(VIInput input);
    int   IsKeyHeld(VIInput input, unsigned int modifiers);
    float GetKeyDownTime(VIInput input, unsigned int modifiers);
    float GetKeyUpTime(VIInput input, unsigned int modifiers);
    int   WasAnyKeyPressed();

    VIKeyState*          GetKeyState(VIInput input);
    VIAnalogStickState*  GetAnalogStickState(VIInput input);
    VIMotionSensorState* GetMotionSensorState(VIInput input);
    VIPointerState*      GetPointerState(VIInput input);

    int IsConnected() const { return m_Connected; }
    int IsSuspended() const { return m_Suspended; }
    // Reads its own flag and not m_CurrentExtension, so a change to one of them does not show in
    // the other.
    int IsNunchukConnected() const { return m_NunchukConnected; }
    int GetCurrentExtension() const { return m_CurrentExtension; }
    long GetChannel() const { return m_Channel; }

    int           WasGesturePerformed(GestureSource source, char* pGesturePattern, float timeAllowance, int exactMatch,
                                      int matchQualifier);
    VIImpulseData GetImpulses(GestureSource source, float timeAllowance, int ignoreXAxis, int ignoreYAxis,
                              int ignoreZAxis);
    void          SetMotionSensorParams(GestureSource type, float minRecordSpeed, float minRecordMag);
    // Only stores the flag; no motion state is touched by the call itself.
    void          DetectGestures(int detect) { m_DetectGestures = detect; }

    void  SetGestureSensitivity(float gestureSensitivity);
    float GetGestureSensitivity() const { return m_GestureSensitivity; }
    // The references are not const, so each argument must be a named SensitivitySettings object; a
    // temporary will not bind.
    void  SetPointerSensitivity(SensitivitySettings& posSensitivity, SensitivitySettings& horizSensitivity,
                                SensitivitySettings& distSensitivity);

    int  SupportsForceEffects();
    // Intensity comes before duration here, while VIForceEffectState lists duration first. Both
    // are floats, so swapped arguments compile without a warning: half strength for two seconds is
    // (effect, 0.5f, 2.0f).
    void StartForceEffect(VIForceEffect forceEffect, float intensity, float duration);
    void StopForceEffect(VIForceEffect forceEffect);
    void StopAllForceEffects();
    int  IsForceEffectRunning(VIForceEffect forceEffect);

    void ControllerConnected(int extensionType);
    void ControllerDisconnected();
    void ExtensionConnected(int extensionType);
    void ExtensionDisconnected();
    void BatteryLevelLow();

    void SuspendPointerMode();
    void ResetPointerMode();

    // The controller information the input manager requests every 10 s.
    WPADInfo* GetWPADInfo() { return &m_WPADInfo; }
    int       IsPolling() const { return m_Polling; }
    // Stores the flag and nothing more; setting it sends no request to the controller.
    void      SetPolling(int polling) { m_Polling = polling; }

    // Consecutive unreadable frames so far (a test aid as much as a diagnostic).
    static int GetBadDataCount();

private:
    // A member-wise copy would share the two motion sensor pointers and duplicate the state of a
    // single channel, so passing a device by value is made a compile error.
    WiiJoystickInputDevice(const WiiJoystickInputDevice&) = delete;
    WiiJoystickInputDevice& operator=(const WiiJoystickInputDevice&) = delete;

    // The key of a button input while its controller is attached; null otherwise.
    VIKeyState*   FindKey(VIInput input);
    unsigned long BuildWPADDataFormat();
    void          ApplyDataFormat();
    void          UpdatePopups(float deltaSeconds);
    void          ReadMotionSensors(int numSamples, float deltaSeconds);
    void          ReadPointer();
    void          ReadSticksAndTriggers();
    void          ReadButtons();
    void          UpdateKeyTimes(float deltaSeconds);
    void          UpdateForceEffects(float deltaSeconds);
    void          UpdateRecording();
    void          SendMotionSample(int sample);

    WPADInfo           m_WPADInfo;
    int                m_Polling;
    long               m_Channel;
    int                m_UseAcc;
    int                m_UsePointer;
    int                m_UseFullMode;
    int                m_DetectGestures;
    // Holds one value, so a nunchuk and a classic controller cannot both be the current extension.
    ExtensionType      m_CurrentExtension;
    float              m_RumbleAccumulator;
    float              m_GestureSensitivity;
    // The remote's 11 buttons, the nunchuk's 2 and the classic controller's 15, in input order.
    VIKeyState           m_Keys[NUM_KEYS];
    VIAnalogStickState   m_NStick[1];
    // Two sticks here against one for the nunchuk, so a stick input has to select both the array
    // and the element.
    VIAnalogStickState   m_CLStick[2];
    VIMotionSensorState* m_pWMMotionSensor;
    VIMotionSensorState* m_pNMotionSensor;
    VIPointerState       m_WMPointer[1];
    int                  m_Connected;
    int                  m_NunchukConnected;
    int                  m_Nunchuk_TRC;
    int                  m_Wiimote_TRC;
    int                  m_BatteryLevelLow;
    int                  m_Initialized;
    int                  m_Suspended;
    // One entry for each effect kind, so each keeps its own remaining time and intensity even
    // though they share the motor.
    VIForceEffectState   m_VIForceEffectState[VIForceEffect_CoreTotal];
    // Both effect kinds drive the one motor; this is the kind that started it.
    VIForceEffect        m_RunningForceEffect;
};
