// Reads the controllers once a frame and answers every input query of the game. The console
// library's notices only enter a fixed ring here; they are handled on the main thread at the start
// of the next tick.
#pragma once

#include "Engine/Events/EventSystem.h"
#include "Engine/Core/Lock.h"
#include "Engine/Input/VIImpulseData.h"
#include "Engine/Input/VIInput.h"

#include "Host/WiiSDK/DVD.h"

#include <atomic>

class VIAnalogStickState;
class VIKeyState;
class VIMotionSensorState;
class VIPointerState;
class WiiJoystickInputDevice;

enum WIM_CallBackType
{
    WIM_None = 0,
    WIM_PowerButton = 1,
    WIM_ResetButton = 2,
    WIM_DeviceAttachedCallback = 3,
    WIM_ExtensionAttachedCallback = 4,
    WIM_GetInfoCallback = 5,
    WIM_ControlDPDCallback = 6
};

struct WIM_CallbackInfo
{
    WIM_CallBackType m_Type = WIM_None;
    long             m_Channel = 0;
    long             m_Result = 0;
};

class InputManager final
{
public:
    enum
    {
        NUM_JOYSTICKS = 1,
        MAX_CALLBACKS = 32 // one slot stays free: 31 records fit
    };

    InputManager();
    ~InputManager();

    void Tick(float deltaSeconds);
    void ProcessCallbacks();

    int   WasKeyPressed(VIDevice device, int deviceIndex, VIInput input, unsigned int modifiers, unsigned int);
    int   WasKeyReleased(VIDevice device, int deviceIndex, VIInput input, unsigned int modifiers);
    int   IsKeyDown(VIDevice device, int deviceIndex, VIInput input, unsigned int modifiers, unsigned int);
    int   IsKeyHeld(VIDevice device, int deviceIndex, VIInput input, unsigned int modifiers, unsigned int);
    int   IsKeyUp(VIDevice device, int deviceIndex, VIInput input, unsigned int modifiers);
    float GetKeyDownTime(VIDevice device, int deviceIndex, VIInput input, unsigned int modifiers, unsigned int);
    float GetKeyUpTime(VIDevice device, int deviceIndex, VIInput input, unsigned int modifiers, unsigned int);

    int           WasGesturePerformed(VIDevice device, int deviceIndex, GestureSource source, char* pGesturePattern,
                                      float timeAllowance, int exactMatch, int matchQualifier);
    VIImpulseData GetImpulses(VIDevice device, int deviceIndex, GestureSource source, float timeAllowance,
                              int ignoreXAxis, int ignoreYAxis, int ignoreZAxis);
    void          DetectGestures(VIDevice device, int deviceIndex, int detect);
    void          SetMotionSensorParams(VIDevice device, int deviceIndex, GestureSource type, float minRecordSpeed,
                                        float minRecordMag);

    // Never null: a missing state is the matching fallback object.
    VIKeyState*          GetKeyState(VIDevice device, int deviceIndex, VIInput input);
    VIAnalogStickState*  GetAnalogStickState(VIDevice device, int deviceIndex, VIInput input);
    VIMotionSensorState* GetMotionSensorState(VIDevice device, int deviceIndex, VIInput input);
    VIPointerState*      GetPointerState(VIDevice device, int deviceIndex, VIInput input);

    virtual int SupportsForceEffects(VIDevice device, int deviceIndex);
    void        StartForceEffect(VIDevice device, int deviceIndex, VIForceEffect forceEffect, float intensity,
                                 float duration);
    void        StopForceEffect(VIDevice device, int deviceIndex, VIForceEffect forceEffect);
    int         IsForceEffectRunning(VIDevice device, int deviceIndex, VIForceEffect forceEffect);

    int  GetNumAttachedDevices(VIDevice device);
    int  WasAnyKeyPressed();
    // Some button of a connected device is down now.
    int  IsAnyKeyDown();
    void Reset();
    void StopAllForceEffects();
    void SuspendAllPointerModes(int bSuspend);
    int  IsInputSuspended();
    void InputProcessed(int mode);
    void SetGestureSensitivity(VIDevice device, int deviceIndex, float gestureSensitivity);
    void SetPointerSensitivity(VIDevice device, int deviceIndex, float pointerSensitivity);
    void EnableSoftReset(int enable) { m_AllowSoftReset = enable; }
    int  IsSoftResetEnabled() const { return m_AllowSoftReset; }

    WiiJoystickInputDevice* GetJoystick(long channel);

    int  IsRecordingModeOn() const { return m_RecordingModeOn; }
    int  IsDiagnosticRecording() const { return m_DiagnosticIsRecording; }
    void SetDiagnosticRecording(int recording) { m_DiagnosticIsRecording = recording; }
    float GetInfoPollTimer() const { return m_InfoPollTimer; }

    // The controller library's allocator, on the heap "Controller".
    static void* Alloc(unsigned long size);
    static int   Free(void* ptr);

    // Notices from the console's context: they only queue.
    static void PowerButtonCallback();
    static void ResetButtonCallback();
    static void DVDCheckDiskCallback(int32_t result, DVDCommandBlock* pBlock);
    static void DeviceAttachedCallback(long channel, long result);
    static void ExtensionAttachedCallback(long channel, long result);
    static void GetInfoCallback(long channel, long result);
    static void ControlDPDCallback(long channel, long result);

    // Held by every input tick and the queries that follow it, so that a window answering an assert
    // raised off the main thread never ticks at the same time as the frame loop.
    static Lock& GetTickLock();

    // A remote input can still answer (a window, or an input script that has lines left).
    static int HasLiveInput();

private:
    InputManager(const InputManager&) = delete;
    InputManager& operator=(const InputManager&) = delete;

    static void AddCallback(WIM_CallBackType type, long channel, long result);

    // The device of the index when the kind is the joystick and it is connected; else null.
    WiiJoystickInputDevice* ConnectedJoystick(VIDevice device, int deviceIndex);
    WiiJoystickInputDevice* AnyJoystick(VIDevice device, int deviceIndex);

    WiiJoystickInputDevice* DeviceOfNotice(long channel);
    void HandlePowerButton();
    void HandleResetButton(long result);
    void HandleDeviceAttached(long channel, long result);
    void HandleExtensionAttached(long channel, long result);
    void HandleGetInfo(long channel, long result);
    void HandleControlDPD(long channel, long result);
    void BlackScreen();

    float m_InfoPollTimer;
    int   m_AllowSoftReset;
    int   m_DiagnosticIsRecording;
    int   m_RecordingModeOn;

    static WiiJoystickInputDevice* m_pJoystickInputDevice[NUM_JOYSTICKS];
    static EventSystem::Channel*   m_pChannel;
    static WIM_CallbackInfo        m_CallbackData[MAX_CALLBACKS];
    static std::atomic<int>        m_CallbackHead;
    static std::atomic<int>        m_CallbackTail;
    static std::atomic<int>        m_DroppedCallbacks;
    static DVDCommandBlock         m_DVDFileInfo;
};
