/*
 * Owns the remotes' device objects, turns the system's notices into work on the main thread, and
 * passes the game's input questions on to the right device. The system and library callbacks run
 * in contexts of their own, so they leave a notice through AddCallback; Tick empties that queue
 * with ProcessCallbacks before it updates the devices. Tick also asks the devices for their status
 * about every ten seconds, and the answer comes back through the same queue and repairs a missed
 * connection or loss. The questions find their device through ConnectedJoystick or AnyJoystick.
 * The devices exist from the constructor to the destructor.
 */
#include "Engine/Input/InputManager.h"

#include "Engine/Memory/AllocationScope.h"
#include "Engine/Core/Debug.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/DevTools/RealtimePreview.h"
#include "Engine/Data/Registry.h"
#include "Engine/Data/RegistryBool.h"
#include "Engine/Data/RegistryHandle.h"
#include "Engine/Core/Thread.h"
#include "Engine/Input/VIAnalogStickState.h"
#include "Engine/Input/VIKeyState.h"
#include "Engine/Input/VIMotionSensorState.h"
#include "Engine/Input/VIPointerState.h"
#include "Engine/Framework/WiiHBMManager.h"
#include "Engine/Input/WiiJoystickInputDevice.h"

#include "Host/FMOD/Fmod.h"
#include "Host/WiiSDK/DVD.h"
#include "Host/WiiSDK/KPAD.h"
#include "Host/WiiSDK/KPADHost.h"
#include "Host/WiiSDK/OS.h"
#include "Host/WiiSDK/VI.h"
#include "Host/WiiSDK/WPAD.h"

#include <new>

// Filled by the constructor and set back to null by the destructor, so GetJoystick returns null
// outside the manager's life.
WiiJoystickInputDevice* InputManager::m_pJoystickInputDevice[InputManager::NUM_JOYSTICKS] = {nullptr};
EventSystem::Channel*   InputManager::m_pChannel = nullptr;
// A ring: equal head and tail mean empty, so one slot always stays free and at most MAX_CALLBACKS
// - 1 notices wait.
WIM_CallbackInfo        InputManager::m_CallbackData[InputManager::MAX_CALLBACKS];
// The next notice to handle. ProcessCallbacks moves it forward; producers just read it to see
// whether the ring is full.
std::atomic<int>        InputManager::m_CallbackHead{0};
std::atomic<int>        InputManager::m_CallbackTail{0};
std::atomic<int>        InputManager::m_DroppedCallbacks{0};
// Static because the disc check goes on after ResetButtonCallback has returned and still uses the
// block.
DVDCommandBlock         InputManager::m_DVDFileInfo;

namespace
{
RegistryBool g_ShowInput("Input\\Debug", "ShowInput", false);

const float kInfoPollSeconds = 10.0f;
// Start-up gives the remote library this long to become ready before going on without it.
const int kReadyPollLimit = 5000;

// The extension a device type reports, or -1 for a type the game does not know.
int ExtensionOf(unsigned long type)
{
    switch (type)
    {
    // The two settling codes count as a plain remote, so HandleExtensionAttached treats them as no
    // extension.
    case WPAD_DEV_CORE:
    case WPAD_DEV_CORE_SETTLING_A:
    case WPAD_DEV_CORE_SETTLING_B:
        return WiiJoystickInputDevice::ExtensionType_Core;
    case WPAD_DEV_NUNCHUK:
        return WiiJoystickInputDevice::ExtensionType_Nunchuk;
    case WPAD_DEV_CLASSIC:
        return WiiJoystickInputDevice::ExtensionType_Classic;
    default:
        return -1;
    }
}

// Reads a setting the settings document must hold; the lookup asserts when it does not.
float RequiredFloat(const char* pValueName, float fallback)
{
    RegistryHandle* pHandle = Registry::Instance()->GetHandle("Input\\MotionSensor", pValueName, 1);
    float           value = fallback;
    if (pHandle != nullptr)
        pHandle->GetValue(&value);
    return value;
}
} // namespace

InputManager::InputManager()
{
    m_AllowSoftReset = 0;
    // These can be set before the devices exist, because a callback merely leads to a queued
    // notice and the notice waits for Tick.
    OSSetPowerCallback(PowerButtonCallback);
    OSSetResetCallback(ResetButtonCallback);

    // The devices are created here but initialised at the end, after the library start and once
    // the event channel is registered.
    for (int i = 0; i < NUM_JOYSTICKS; ++i)
        m_pJoystickInputDevice[i] = new WiiJoystickInputDevice;

    // The allocator has to be known before KPADInit, since the library allocates through it when
    // it starts.
    WPADRegisterAllocator(Alloc, Free);
    KPADInit();
    int polls = 0;
    // The status is polled with a sleep between tries; 5000 sleeps may pass, and the next failed
    // test gives up.
    while (WPADGetStatus() != WPAD_STATUS_READY)
    {
        // The console waits for good; a host library that never gets ready must not hang start-up.
        if (++polls > kReadyPollLimit)
        {
            StatusPrintf(SU_Engine, SI_Error, "InputManager - the remote library did not get ready; going on\n");
            break;
        }
        Thread::Sleep(1);
    }

    // All channels are watched, not just those with a device, so that a remote on another channel
    // is noticed and DeviceOfNotice can send it away.
    for (long channel = 0; channel < WPAD_MAX_CONTROLLERS; ++channel)
        WPADSetConnectCallback(channel, DeviceAttachedCallback);

    // The first user of the event system creates it, inside the engine's start-up scope.
    m_pChannel = EventSystem::Instance()->RegisterChannel("InputManager", nullptr);

    for (int i = 0; i < NUM_JOYSTICKS; ++i)
        m_pJoystickInputDevice[i]->Initialize(i);

    m_InfoPollTimer = kInfoPollSeconds;
    m_DiagnosticIsRecording = 0;
    m_RecordingModeOn = 0;
}

InputManager::~InputManager()
{
    // The callbacks go first, so that the system stops reporting before the devices are taken
    // down.
    OSSetPowerCallback(nullptr);
    OSSetResetCallback(nullptr);
    for (long channel = 0; channel < WPAD_MAX_CONTROLLERS; ++channel)
    {
        WPADSetConnectCallback(channel, nullptr);
        WPADSetExtensionCallback(channel, nullptr);
    }
    for (int i = 0; i < NUM_JOYSTICKS; ++i)
    {
        m_pJoystickInputDevice[i]->Uninitialize();
        delete m_pJoystickInputDevice[i];
        m_pJoystickInputDevice[i] = nullptr;
    }
    if (m_pChannel != nullptr)
    {
        EventSystem::Instance()->UnregisterChannel(m_pChannel);
        m_pChannel = nullptr;
    }
    // Notices of this manager's life are not handed to the next one.
    m_CallbackHead.store(m_CallbackTail.load());
}

Lock& InputManager::GetTickLock()
{
    // The lock is built in static storage on the first call and its destructor never runs, so it
    // can still be taken while other static objects are being destroyed. The initialisation of a
    // local static is thread-safe, so two first callers get the same lock.
    alignas(Lock) static unsigned char s_Storage[sizeof(Lock)];
    static Lock*                       s_pLock = new (s_Storage) Lock();
    return *s_pLock;
}

int InputManager::HasLiveInput()
{
    return KPADHostHasLiveInput();
}

void* InputManager::Alloc(unsigned long size)
{
    AllocationScope scope("Controller");
    return VXmalloc(size, __FILE__, __LINE__);
}

int InputManager::Free(void* ptr)
{
    VXfree(ptr);
    return 1;
}

void InputManager::AddCallback(WIM_CallBackType type, long channel, long result)
{
    // The console's notice contexts never run at once; the host's (remote library, disc worker,
    // reset button) can, so they take turns here. The main thread reads without this.
    static std::atomic_flag s_ProducerBusy = ATOMIC_FLAG_INIT;
    while (s_ProducerBusy.test_and_set(std::memory_order_acquire))
        Thread::YieldCurrentThread();
    // Clears the flag on every way out, including the early return of a full ring; otherwise the
    // next producer would spin forever.
    struct Release
    {
        ~Release() { s_ProducerBusy.clear(std::memory_order_release); }
    } release;

    // Relaxed is enough here: the flag lets one producer in at a time, and taking it makes the
    // previous producer's tail visible.
    int tail = m_CallbackTail.load(std::memory_order_relaxed);
    int nextTail = (tail + 1) % MAX_CALLBACKS;
    // The acquire pairs with the release in ProcessCallbacks, so a slot is refilled only after its
    // old notice was copied out. A full ring drops the new notice and keeps the waiting ones. With
    // tail at MAX_CALLBACKS - 1, nextTail wraps to 0.
    if (nextTail == m_CallbackHead.load(std::memory_order_acquire))
    {
        StatusPrintf(SU_Engine, SI_Error, "\n\n\n\nInputManager::AddCallback - Max Callbacks Exceeded!!!\n\n\n\n\n");
        // The modal assert would stop the console's callback context; the main thread raises it.
        m_DroppedCallbacks.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    WIM_CallbackInfo& info = m_CallbackData[tail];
    info.m_Type = type;
    info.m_Channel = channel;
    info.m_Result = result;
    // Published last and with release: a reader that sees the new tail also sees the three fields
    // written above.
    m_CallbackTail.store(nextTail, std::memory_order_release);
}

void InputManager::PowerButtonCallback()
{
    AddCallback(WIM_PowerButton, 0, 0);
}

void InputManager::ResetButtonCallback()
{
    // The disc is checked first, and the notice is queued when the answer arrives;
    // HandleResetButton needs it to choose between restart and menu.
    DVDCheckDiskAsync(&m_DVDFileInfo, DVDCheckDiskCallback);
}

void InputManager::DVDCheckDiskCallback(int32_t result, DVDCommandBlock*)
{
    AddCallback(WIM_ResetButton, 0, result);
}

void InputManager::DeviceAttachedCallback(long channel, long result)
{
    // Set on each connection notice before the notice is queued, so extension changes on this
    // channel are reported from now on.
    WPADSetExtensionCallback(channel, ExtensionAttachedCallback);
    AddCallback(WIM_DeviceAttachedCallback, channel, result);
}

void InputManager::ExtensionAttachedCallback(long channel, long result)
{
    // Here result holds a device type, which ExtensionOf translates, not an error code.
    AddCallback(WIM_ExtensionAttachedCallback, channel, result);
}

void InputManager::GetInfoCallback(long channel, long result)
{
    AddCallback(WIM_GetInfoCallback, channel, result);
}

void InputManager::ControlDPDCallback(long channel, long result)
{
    AddCallback(WIM_ControlDPDCallback, channel, result);
}

void InputManager::ProcessCallbacks()
{
    // Taken and cleared in one step, so losses that happen meanwhile are kept for the next tick,
    // and many losses raise one assert.
    int dropped = m_DroppedCallbacks.exchange(0, std::memory_order_relaxed);
    if (dropped != 0 && !WiiHBMManager::Instance.IsHBMActive())
        VX_ASSERT(FALSE, "InputManager::AddCallback - Callback count exceeds max allowed callbacks");

    // Read once: notices added while the handlers run wait for the next tick, which keeps this
    // loop finite.
    int tail = m_CallbackTail.load(std::memory_order_acquire);
    for (int head = m_CallbackHead.load(std::memory_order_relaxed); head != tail; head = (head + 1) % MAX_CALLBACKS)
    {
        const WIM_CallbackInfo info = m_CallbackData[head];
        switch (info.m_Type)
        {
        case WIM_PowerButton:
            HandlePowerButton();
            break;
        case WIM_ResetButton:
            HandleResetButton(info.m_Result);
            break;
        case WIM_DeviceAttachedCallback:
            HandleDeviceAttached(info.m_Channel, info.m_Result);
            break;
        case WIM_ExtensionAttachedCallback:
            HandleExtensionAttached(info.m_Channel, info.m_Result);
            break;
        case WIM_GetInfoCallback:
            HandleGetInfo(info.m_Channel, info.m_Result);
            break;
        case WIM_ControlDPDCallback:
            HandleControlDPD(info.m_Channel, info.m_Result);
            break;
        default:
            break;
        }
    }
    // Releases the slots in one go after the last handler, so until then the ring has no more room
    // than before.
    m_CallbackHead.store(tail, std::memory_order_release);
}

void InputManager::BlackScreen()
{
    // The setting is staged by VISetBlack, handed over by VIFlush and takes effect at the next
    // retrace, which the last call waits for. The order matters.
    VISetBlack(1);
    VIFlush();
    VIWaitForRetrace();
}

void InputManager::HandlePowerButton()
{
    // Rumble stops first, as nothing here will turn it off once control has gone to the menu.
    StopAllForceEffects();
    BlackScreen();
    StatusPrintf(SU_Engine, SI_Info, "\n\n*** Calling OSReturnToMenu() ***\nRelease mode calls OSShutdownSystem()\n\n");
    OSReturnToMenu();
}

void InputManager::HandleResetButton(long result)
{
    StopAllForceEffects();
    BlackScreen();
    // The result of the disc check: non-zero restarts the program with m_AllowSoftReset as the
    // restart code, 0 goes to the system menu.
    if (result != 0)
    {
        StatusPrintf(SU_Engine, SI_Info, "\n\n*** Calling OSRestart(%d) ***\n\n", m_AllowSoftReset);
        OSRestart((uint32_t)m_AllowSoftReset);
    }
    else
    {
        StatusPrintf(SU_Engine, SI_Info, "\n\n*** Calling OSReturnToMenu() ***\n\n");
        OSReturnToMenu();
    }
}

// Has an effect besides the lookup, so handlers that only want the device, such as HandleGetInfo,
// call GetJoystick instead. Callers must stop on null.
WiiJoystickInputDevice* InputManager::DeviceOfNotice(long channel)
{
    // Only remote 0 plays: any other remote is sent away as soon as it shows.
    if (channel != 0)
    {
        WPADDisconnect(channel);
        return nullptr;
    }
    return GetJoystick(channel);
}

void InputManager::HandleDeviceAttached(long channel, long result)
{
    WiiJoystickInputDevice* pDevice = DeviceOfNotice(channel);
    if (pDevice == nullptr)
        return;
    if (result == WPAD_ERR_NONE)
    {
        unsigned long type = WPAD_DEV_NONE;
        WPADProbe(channel, &type);
        int extension = ExtensionOf(type);
        if (extension >= 0)
            pDevice->ControllerConnected(extension);
        else
            StatusPrintf(SU_Engine, SI_Info,
                         "InputManager::DeviceAttachedCallbackHandler - Unknown device on channel %d\ttype: %d\n",
                         (int)channel, (int)type);
        if (!WiiHBMManager::Instance.IsHBMActive())
            FMOD_Wii_Controller_Command((int)channel, 1);
    }
    else if (result == WPAD_ERR_NO_CONTROLLER)
    {
        pDevice->ControllerDisconnected();
    }
}

void InputManager::HandleExtensionAttached(long channel, long result)
{
    WiiJoystickInputDevice* pDevice = DeviceOfNotice(channel);
    if (pDevice == nullptr)
        return;
    int extension = ExtensionOf((unsigned long)result);
    // An unknown type changes nothing: the device keeps the extension it had.
    if (extension < 0)
        return;
    // The connection is set before the extension, so an extension notice also serves when the
    // connection notice was missed.
    pDevice->ControllerConnected(extension);
    if (extension == WiiJoystickInputDevice::ExtensionType_Core)
        pDevice->ExtensionDisconnected();
    else
        pDevice->ExtensionConnected(extension);
}

void InputManager::HandleGetInfo(long channel, long result)
{
    WiiJoystickInputDevice* pDevice = GetJoystick(channel);
    if (pDevice == nullptr)
        return;
    // Cleared for each result, also for errors; otherwise Tick would never ask this device again.
    pDevice->SetPolling(0);
    if (result == WPAD_ERR_NONE)
    {
        // A successful answer from a device marked as not connected means that the connection
        // notice was missed, so the same handler is run as if it had come.
        if (!pDevice->IsConnected())
        {
            StatusPrintf(SU_Engine, SI_Info,
                         "InputManager::GetInfoCallbackHandler - Controller was connected on channel %1d.\n",
                         (int)channel);
            HandleDeviceAttached(channel, WPAD_ERR_NONE);
        }
        const WPADInfo* pInfo = pDevice->GetWPADInfo();
        if (pInfo->lowBat != 0 && pInfo->battery <= 1)
            pDevice->BatteryLevelLow();
    }
    else if (result == WPAD_ERR_NO_CONTROLLER)
    {
        if (pDevice->IsConnected())
        {
            StatusPrintf(SU_Engine, SI_Info,
                         "InputManager::GetInfoCallbackHandler - Controller on channel %1d has been disconnected.\n",
                         (int)channel);
            pDevice->ControllerDisconnected();
        }
    }
}

void InputManager::HandleControlDPD(long channel, long result)
{
    WiiJoystickInputDevice* pDevice = GetJoystick(channel);
    if (pDevice != nullptr && result == WPAD_ERR_NO_CONTROLLER)
        pDevice->ControllerDisconnected();
}

void InputManager::Tick(float deltaSeconds)
{
    // Held for the whole tick, so a thread that takes the same lock sees no half-updated devices.
    ScopeLock tickLock(GetTickLock());
    // Comes first, so that the devices below are updated with their current connection state.
    ProcessCallbacks();
    m_RecordingModeOn = g_ShowInput.GetValue() ? 1 : 0;

    m_InfoPollTimer -= deltaSeconds;
    int polling = 0;
    // The test is strictly below zero: with steps of 0.5 the timer is exactly 0 after 20 ticks and
    // polls on the 21st. The overshoot is not carried over.
    if (m_InfoPollTimer < 0.0f)
    {
        m_InfoPollTimer = kInfoPollSeconds;
        polling = 1;
    }
    for (int i = 0; i < NUM_JOYSTICKS; ++i)
    {
        WiiJoystickInputDevice* pDevice = m_pJoystickInputDevice[i];
        // A device with an unanswered request is passed over, since that request still writes to
        // its one info buffer.
        if (polling && !pDevice->IsPolling())
        {
            // Marked first: the answer may come before the request returns.
            pDevice->SetPolling(1);
            WPADGetInfoAsync(pDevice->GetChannel(), pDevice->GetWPADInfo(), GetInfoCallback);
        }
        pDevice->Tick(deltaSeconds);
    }
}

WiiJoystickInputDevice* InputManager::GetJoystick(long channel)
{
    // Negative and too large channels give null, so callers can pass a raw channel or index.
    if (channel < 0 || channel >= NUM_JOYSTICKS)
        return nullptr;
    return m_pJoystickInputDevice[channel];
}

// For settings that must reach the device even while the remote is off; ConnectedJoystick is for
// questions and effects that need a live one.
WiiJoystickInputDevice* InputManager::AnyJoystick(VIDevice device, int deviceIndex)
{
    if (device != VIDevice_Joystick)
        return nullptr;
    return GetJoystick(deviceIndex);
}

WiiJoystickInputDevice* InputManager::ConnectedJoystick(VIDevice device, int deviceIndex)
{
    WiiJoystickInputDevice* pDevice = AnyJoystick(device, deviceIndex);
    return pDevice != nullptr && pDevice->IsConnected() ? pDevice : nullptr;
}

// This and the following key queries share a pattern: without a connected joystick the answer is
// 0, the same as for an idle key. The unnamed last argument is ignored.
int InputManager::WasKeyPressed(VIDevice device, int deviceIndex, VIInput input, unsigned int modifiers, unsigned int)
{
    WiiJoystickInputDevice* pDevice = ConnectedJoystick(device, deviceIndex);
    return pDevice != nullptr ? pDevice->WasKeyPressed(input, modifiers) : 0;
}

int InputManager::WasKeyReleased(VIDevice device, int deviceIndex, VIInput input, unsigned int)
{
    WiiJoystickInputDevice* pDevice = ConnectedJoystick(device, deviceIndex);
    return pDevice != nullptr ? pDevice->WasKeyReleased(input) : 0;
}

int InputManager::IsKeyDown(VIDevice device, int deviceIndex, VIInput input, unsigned int modifiers, unsigned int)
{
    WiiJoystickInputDevice* pDevice = ConnectedJoystick(device, deviceIndex);
    return pDevice != nullptr ? pDevice->IsKeyDown(input, modifiers) : 0;
}

int InputManager::IsKeyHeld(VIDevice device, int deviceIndex, VIInput input, unsigned int modifiers, unsigned int)
{
    WiiJoystickInputDevice* pDevice = ConnectedJoystick(device, deviceIndex);
    return pDevice != nullptr ? pDevice->IsKeyHeld(input, modifiers) : 0;
}

int InputManager::IsKeyUp(VIDevice device, int deviceIndex, VIInput input, unsigned int)
{
    WiiJoystickInputDevice* pDevice = ConnectedJoystick(device, deviceIndex);
    return pDevice != nullptr ? pDevice->IsKeyUp(input) : 0;
}

float InputManager::GetKeyDownTime(VIDevice device, int deviceIndex, VIInput input, unsigned int modifiers,
                                   unsigned int)
{
    WiiJoystickInputDevice* pDevice = ConnectedJoystick(device, deviceIndex);
    return pDevice != nullptr ? pDevice->GetKeyDownTime(input, modifiers) : 0.0f;
}

float InputManager::GetKeyUpTime(VIDevice device, int deviceIndex, VIInput input, unsigned int modifiers,
                                 unsigned int)
{
    WiiJoystickInputDevice* pDevice = ConnectedJoystick(device, deviceIndex);
    return pDevice != nullptr ? pDevice->GetKeyUpTime(input, modifiers) : 0.0f;
}

int InputManager::WasGesturePerformed(VIDevice device, int deviceIndex, GestureSource source, char* pGesturePattern,
                                      float timeAllowance, int exactMatch, int matchQualifier)
{
    WiiJoystickInputDevice* pDevice = ConnectedJoystick(device, deviceIndex);
    return pDevice != nullptr
               ? pDevice->WasGesturePerformed(source, pGesturePattern, timeAllowance, exactMatch, matchQualifier)
               : 0;
}

VIImpulseData InputManager::GetImpulses(VIDevice device, int deviceIndex, GestureSource source, float timeAllowance,
                                        int ignoreXAxis, int ignoreYAxis, int ignoreZAxis)
{
    WiiJoystickInputDevice* pDevice = ConnectedJoystick(device, deviceIndex);
    return pDevice != nullptr ? pDevice->GetImpulses(source, timeAllowance, ignoreXAxis, ignoreYAxis, ignoreZAxis)
                              : VIImpulseData();
}

void InputManager::DetectGestures(VIDevice device, int deviceIndex, int detect)
{
    // AnyJoystick, not ConnectedJoystick: the choice reaches the device even before its remote is
    // connected.
    WiiJoystickInputDevice* pDevice = AnyJoystick(device, deviceIndex);
    if (pDevice != nullptr)
        pDevice->DetectGestures(detect);
}

void InputManager::SetMotionSensorParams(VIDevice device, int deviceIndex, GestureSource type, float minRecordSpeed,
                                         float minRecordMag)
{
    WiiJoystickInputDevice* pDevice = AnyJoystick(device, deviceIndex);
    if (pDevice != nullptr)
        pDevice->SetMotionSensorParams(type, minRecordSpeed, minRecordMag);
}

// A missing remote does not give null: the shared g_ErrorVIKeyState stands in, so callers need no
// test for it but must not write to it, since all such calls get the same object. The other three
// state getters do the same.
VIKeyState* InputManager::GetKeyState(VIDevice device, int deviceIndex, VIInput input)
{
    WiiJoystickInputDevice* pDevice = ConnectedJoystick(device, deviceIndex);
    return pDevice != nullptr ? pDevice->GetKeyState(input) : &g_ErrorVIKeyState;
}

VIAnalogStickState* InputManager::GetAnalogStickState(VIDevice device, int deviceIndex, VIInput input)
{
    WiiJoystickInputDevice* pDevice = ConnectedJoystick(device, deviceIndex);
    return pDevice != nullptr ? pDevice->GetAnalogStickState(input) : &g_ErrorVIAnalogStickState;
}

VIMotionSensorState* InputManager::GetMotionSensorState(VIDevice device, int deviceIndex, VIInput input)
{
    WiiJoystickInputDevice* pDevice = ConnectedJoystick(device, deviceIndex);
    return pDevice != nullptr ? pDevice->GetMotionSensorState(input) : &g_ErrorVIMotionSensorState;
}

VIPointerState* InputManager::GetPointerState(VIDevice device, int deviceIndex, VIInput input)
{
    WiiJoystickInputDevice* pDevice = ConnectedJoystick(device, deviceIndex);
    return pDevice != nullptr ? pDevice->GetPointerState(input) : &g_ErrorVIPointerState;
}

int InputManager::SupportsForceEffects(VIDevice device, int deviceIndex)
{
    WiiJoystickInputDevice* pDevice = ConnectedJoystick(device, deviceIndex);
    return pDevice != nullptr ? pDevice->SupportsForceEffects() : 0;
}

void InputManager::StartForceEffect(VIDevice device, int deviceIndex, VIForceEffect forceEffect, float intensity,
                                    float duration)
{
    WiiJoystickInputDevice* pDevice = ConnectedJoystick(device, deviceIndex);
    if (pDevice != nullptr)
        pDevice->StartForceEffect(forceEffect, intensity, duration);
}

void InputManager::StopForceEffect(VIDevice device, int deviceIndex, VIForceEffect forceEffect)
{
    WiiJoystickInputDevice* pDevice = ConnectedJoystick(device, deviceIndex);
    if (pDevice != nullptr)
        pDevice->StopForceEffect(forceEffect);
}

int InputManager::IsForceEffectRunning(VIDevice device, int deviceIndex, VIForceEffect forceEffect)
{
    WiiJoystickInputDevice* pDevice = ConnectedJoystick(device, deviceIndex);
    return pDevice != nullptr ? pDevice->IsForceEffectRunning(forceEffect) : 0;
}

int InputManager::GetNumAttachedDevices(VIDevice device)
{
    switch (device)
    {
    case VIDevice_Joystick:
    {
        int count = 0;
        for (WiiJoystickInputDevice* pDevice : m_pJoystickInputDevice)
            count += pDevice != nullptr && pDevice->IsConnected() ? 1 : 0;
        return count;
    }
    // Known types without support here, so they count 0 and raise no assert.
    case VIDevice_Keyboard:
    case VIDevice_Mouse:
        return 0;
    default:
        VX_ASSERT(FALSE, "Unknown device type.");
        return 0;
    }
}

int InputManager::WasAnyKeyPressed()
{
    for (WiiJoystickInputDevice* pDevice : m_pJoystickInputDevice)
    {
        if (pDevice != nullptr && pDevice->IsConnected() && pDevice->WasAnyKeyPressed())
            return 1;
    }
    return 0;
}

int InputManager::IsAnyKeyDown()
{
    for (WiiJoystickInputDevice* pDevice : m_pJoystickInputDevice)
    {
        if (pDevice == nullptr || !pDevice->IsConnected())
            continue;
        for (int input = VIJoystick_ButtonStartID; input <= VIJoystick_EndID; ++input)
        {
            if (pDevice->IsKeyDown((VIInput)input, 0))
                return 1;
        }
    }
    return 0;
}

void InputManager::Reset()
{
    // There is no null test here or in the three methods below, so these may be called only during
    // the manager's life.
    for (WiiJoystickInputDevice* pDevice : m_pJoystickInputDevice)
        pDevice->Reset();
}

void InputManager::StopAllForceEffects()
{
    for (WiiJoystickInputDevice* pDevice : m_pJoystickInputDevice)
    {
        if (pDevice->IsConnected())
            pDevice->StopAllForceEffects();
    }
}

void InputManager::SuspendAllPointerModes(int bSuspend)
{
    for (WiiJoystickInputDevice* pDevice : m_pJoystickInputDevice)
    {
        // No count of suspensions is kept here: a single call with 0 resets every device, however
        // many calls suspended it.
        if (bSuspend)
            pDevice->SuspendPointerMode();
        else
            pDevice->ResetPointerMode();
    }
}

int InputManager::IsInputSuspended()
{
    for (WiiJoystickInputDevice* pDevice : m_pJoystickInputDevice)
    {
        if (pDevice->IsSuspended())
            return 1;
    }
    return 0;
}

void InputManager::InputProcessed(int mode)
{
    // The constructor clears this flag, so nothing is sent until recording is switched on; modes
    // other than 0 and 1 send nothing even then.
    if (!m_DiagnosticIsRecording)
        return;
    if (mode == 0)
        RealtimePreview::Instance()->SendInputDataPolled();
    else if (mode == 1)
        RealtimePreview::Instance()->SendInputDataUsed();
}

void InputManager::SetGestureSensitivity(VIDevice device, int deviceIndex, float gestureSensitivity)
{
    VX_ASSERT(gestureSensitivity >= 0.0f && gestureSensitivity <= 1.0f,
              "InputManager::SetGestureSensitivity - GestureSensitivity must be in range of 0.0 to 1.0");
    WiiJoystickInputDevice* pDevice = AnyJoystick(device, deviceIndex);
    if (pDevice != nullptr)
        pDevice->SetGestureSensitivity(gestureSensitivity);
}

void InputManager::SetPointerSensitivity(VIDevice device, int deviceIndex, float pointerSensitivity)
{
    VX_ASSERT(pointerSensitivity >= 0.0f && pointerSensitivity <= 1.0f,
              "InputManager::SetPointerSensitivity - PointerSensitivity must be in range of 0.0 to 1.0");
    WiiJoystickInputDevice* pDevice = AnyJoystick(device, deviceIndex);
    if (pDevice == nullptr)
        return;
    // Without the settings the smoothing stays the library's default.
    float min = RequiredFloat("PointerSensitivityMin", 1.0f);
    float max = RequiredFloat("PointerSensitivityMax", 1.0f);
    float playRadius = RequiredFloat("PointerPlayRadius", 0.0f);

    WiiJoystickInputDevice::SensitivitySettings position;
    position.m_PlayRadius = playRadius;
    // Settings of 0.2 and 1.0 with a sensitivity of 0.5 give 0.2 + 0.5 * 0.8 = 0.6.
    position.m_Sensitivity = min + pointerSensitivity * (max - min);
    // Passed on as constructed: only the position depends on the sensitivity and the settings.
    WiiJoystickInputDevice::SensitivitySettings horizon;
    WiiJoystickInputDevice::SensitivitySettings distance;
    pDevice->SetPointerSensitivity(position, horizon, distance);
}
