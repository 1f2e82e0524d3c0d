/*
 * Runs the input manager frame by frame against the host's controller library and checks what its
 * queries then answer. A test changes the host's remote or calls one of the manager's static
 * callbacks; these queue notices, and the next Tick() acts on them in order. Frame() feeds KPAD
 * samples for the remote and lets one thirtieth of a second pass unless told otherwise. Remote()
 * gives the device under test and Logged() counts matches in the log. Order matters: a connection
 * or extension change needs a tick before its result can be checked.
 */
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Host/FMOD/Fmod.h"
#include "Tests/Engine/Input/InputTestFixture.h"

#include "Engine/Entities/GameEntity.h"
#include "Tests/Engine/Entities/TestGameEntity.h"
#include "Engine/Input/VIAnalogStickState.h"
#include "Engine/Input/VIKeyState.h"
#include "Engine/Input/VIMotionSensorState.h"
#include "Engine/Input/VIPointerState.h"
#include "Host/WiiSDK/OSHost.h"
#include "Host/WiiSDK/VI.h"

TEST_F(InputTest, RemotePresentAtStartConnectsWithItsNunchuk)
{
    ASSERT_TRUE(Remote()->IsConnected());
    EXPECT_TRUE(Remote()->IsNunchukConnected());
    EXPECT_EQ(1, m_pManager->GetNumAttachedDevices(VIDevice_Joystick));
    EXPECT_EQ(5u, WPADGetDataFormat(0)); // nunchuk with pointer
    EXPECT_EQ(1u, WPADHostGetDpdMode(0));
    // Further remotes are refused while one is connected; a disconnect sets this back to 1, as
    // ThirtyOneBadReadsDisconnect checks.
    EXPECT_EQ(0, WPADHostGetAcceptConnection());
    EXPECT_EQ(1, Logged("Controller Connected - Channel: 0\textensionType: 1\tMatches Channel\n"));
    EXPECT_TRUE(WPADHostIsAllocatorRegistered());
}

TEST_F(InputTest, QueriesNeedTheJoystickKindAConnectedDeviceAndAnAttachedExtension)
{
    // One frame with the button up comes first, because a button that is down in the first read
    // gives no press.
    IdleFrames(1);
    Frame(Sample(KPAD_BUTTON_A, KPAD_BUTTON_A));
    EXPECT_TRUE(m_pManager->WasKeyPressed(VIDevice_Joystick, 0, VIJoystick_Button1, 2, 1));
    EXPECT_FALSE(m_pManager->WasKeyPressed(VIDevice_Any, 0, VIJoystick_Button1, 2, 1));
    EXPECT_FALSE(m_pManager->WasKeyPressed(VIDevice_Joystick, 1, VIJoystick_Button1, 2, 1));
    EXPECT_FALSE(m_pManager->WasKeyPressed(VIDevice_Joystick, -1, VIJoystick_Button1, 2, 1));

    // The classic controller is not plugged in: its inputs answer with fallbacks, never null.
    EXPECT_EQ(&g_ErrorVIKeyState, m_pManager->GetKeyState(VIDevice_Joystick, 0, VIJoystick_Button14));
    EXPECT_EQ(&g_ErrorVIAnalogStickState, m_pManager->GetAnalogStickState(VIDevice_Joystick, 0, VIJoystick_LeftStick_CL));
    EXPECT_NE(&g_ErrorVIAnalogStickState, m_pManager->GetAnalogStickState(VIDevice_Joystick, 0, VIJoystick_LeftStick_N));
    EXPECT_EQ(&g_ErrorVIKeyState, m_pManager->GetKeyState(VIDevice_Mouse, 0, VIJoystick_Button1));
    EXPECT_EQ(&g_ErrorVIMotionSensorState, m_pManager->GetMotionSensorState(VIDevice_Joystick, 0, VIJoystick_Pointer));
    EXPECT_NE(&g_ErrorVIPointerState, m_pManager->GetPointerState(VIDevice_Joystick, 0, VIJoystick_Pointer));

    struct CountCase { VIDevice device; int count; int asserts; };
    const CountCase kCounts[] = {{VIDevice_Joystick, 1, 0}, {VIDevice_Keyboard, 0, 0}, {VIDevice_Mouse, 0, 0},
                                 {VIDevice_Any, 0, 1}};
    for (const CountCase& c : kCounts)
    {
        AssertCapture capture;
        EXPECT_EQ(c.count, m_pManager->GetNumAttachedDevices(c.device)) << c.device;
        EXPECT_EQ((size_t)c.asserts, capture.GetCount()) << c.device;
    }
}

TEST_F(InputTest, PressesAreOfTheirFrameAndHeldAfterAFewFrames)
{
    IdleFrames(1);
    // Sample() takes the buttons that are held, newly pressed and newly released, in that order.
    Frame(Sample(KPAD_BUTTON_B, KPAD_BUTTON_B));
    EXPECT_TRUE(m_pManager->WasKeyPressed(VIDevice_Joystick, 0, VIJoystick_Button2, 2, 1));
    EXPECT_TRUE(m_pManager->IsKeyDown(VIDevice_Joystick, 0, VIJoystick_Button2, 2, 1));
    EXPECT_FALSE(m_pManager->IsKeyHeld(VIDevice_Joystick, 0, VIJoystick_Button2, 2, 1));

    // These frames hold the button without a new press. With the first they make six frames of
    // 1/30 s, hence the down time of 0.2 s.
    for (int i = 0; i < 5; ++i)
        Frame(Sample(KPAD_BUTTON_B));
    EXPECT_FALSE(m_pManager->WasKeyPressed(VIDevice_Joystick, 0, VIJoystick_Button2, 2, 1));
    EXPECT_TRUE(m_pManager->IsKeyHeld(VIDevice_Joystick, 0, VIJoystick_Button2, 2, 1));
    EXPECT_NEAR(6.0f / 30.0f, m_pManager->GetKeyDownTime(VIDevice_Joystick, 0, VIJoystick_Button2, 2, 1), 1e-5f);

    Frame(Sample(0, 0, KPAD_BUTTON_B));
    EXPECT_TRUE(m_pManager->WasKeyReleased(VIDevice_Joystick, 0, VIJoystick_Button2, 2));
    EXPECT_TRUE(m_pManager->IsKeyUp(VIDevice_Joystick, 0, VIJoystick_Button2, 2));
    EXPECT_EQ(0.0f, m_pManager->GetKeyDownTime(VIDevice_Joystick, 0, VIJoystick_Button2, 2, 1));
}

TEST_F(InputTest, ButtonDownAtStartOrTappedWithinAFrame)
{
    // Down in the very first read: no up time yet, so no press.
    Frame(Sample(KPAD_BUTTON_1, KPAD_BUTTON_1));
    EXPECT_FALSE(m_pManager->WasKeyPressed(VIDevice_Joystick, 0, VIJoystick_Button3, 2, 1));
    EXPECT_TRUE(m_pManager->IsKeyDown(VIDevice_Joystick, 0, VIJoystick_Button3, 2, 1));
    // The release and the idle frame give the button the up time that it lacked at the start, so
    // the tap below can count as a press.
    Frame(Sample(0, 0, KPAD_BUTTON_1));
    IdleFrames(1);

    // Pressed and released inside one frame: a press, no release, up at the end of the frame.
    Frame(Sample(0, KPAD_BUTTON_1, KPAD_BUTTON_1));
    EXPECT_TRUE(m_pManager->WasKeyPressed(VIDevice_Joystick, 0, VIJoystick_Button3, 2, 1));
    EXPECT_FALSE(m_pManager->WasKeyReleased(VIDevice_Joystick, 0, VIJoystick_Button3, 2));
    EXPECT_TRUE(m_pManager->IsKeyUp(VIDevice_Joystick, 0, VIJoystick_Button3, 2));
    EXPECT_GT(m_pManager->GetKeyUpTime(VIDevice_Joystick, 0, VIJoystick_Button3, 2, 1), 1.0f / 30.0f);
}

TEST_F(InputTest, AnyKeyIgnoresHomeAndTheClassicRightPad)
{
    WPADHostConnect(WPAD_CHAN0, WPAD_DEV_CLASSIC);
    // These frames let the manager take up the new extension and see its buttons up before the
    // first press.
    IdleFrames(2);
    struct Case { uint32_t bits; uint32_t classicBits; int any; };
    const Case kCases[] = {
        {KPAD_BUTTON_HOME, 0, 0}, {0, KPAD_CL_BUTTON_RIGHT, 0}, {0, KPAD_CL_BUTTON_LEFT, 1},
        {KPAD_BUTTON_2, 0, 1},    {KPAD_BUTTON_C, 0, 0}, // no nunchuk now
    };
    for (const Case& c : kCases)
    {
        KPADStatus press = Sample(c.bits, c.bits);
        press.classic.hold = press.classic.trig = c.classicBits;
        Frame(press);
        EXPECT_EQ(c.any, m_pManager->WasAnyKeyPressed()) << std::hex << c.bits << " " << c.classicBits;
        KPADStatus release = Sample(0, 0, c.bits);
        release.classic.release = c.classicBits;
        Frame(release);
        IdleFrames(1);
    }
}

TEST_F(InputTest, SamplesOfAFrameGetSpreadStampsAndPointerIsMapped)
{
    // Samples come newest first, as KPADRead() gives them. Three in a frame of 1/30 s are stamped
    // 1/90 s apart, and the pointer data sits in the first, the one marked valid.
    KPADStatus samples[3] = {Sample(), Sample(), Sample()};
    samples[0].dpd_valid_fg = 2;
    samples[0].pos = {-1.5f, 0.5f};
    samples[0].horizon = {0.5f, 0.25f};
    samples[0].dist = 2.0f;
    for (int i = 0; i < 3; ++i)
        samples[i].acc = {(float)i, -1.0f, 0.0f};
    Frame(samples, 3);

    VIMotionSensorState*             pSensor = m_pManager->GetMotionSensorState(VIDevice_Joystick, 0, VIJoystick_MotionSensor);
    VIMotionSensorDataRingBufferItem items[3];
    ASSERT_EQ(1, pSensor->GetMotionSensorData(items, 3, 3));
    const float now = VIState::GetEngineTimestamp();
    EXPECT_FLOAT_EQ(now, items[0].m_Timestamp);
    EXPECT_FLOAT_EQ(now - 1.0f / 90.0f, items[1].m_Timestamp);
    EXPECT_FLOAT_EQ(now - 2.0f / 90.0f, items[2].m_Timestamp);

    VIPointerState* pPointer = m_pManager->GetPointerState(VIDevice_Joystick, 0, VIJoystick_Pointer);
    float x = -1.0f, y = -1.0f;
    // Positions from -1 to 1 map to 0 to 1 and are clamped: x is (-1.5 + 1) / 2 = -0.25, held at
    // 0, and y is (0.5 + 1) / 2 = 0.75.
    pPointer->GetPointerScreenPos(x, y);
    EXPECT_EQ(0.0f, x);
    EXPECT_EQ(0.75f, y);
    EXPECT_EQ(2.0f, pPointer->GetPointerDistance());

    // Without valid pointer data the pointer keeps its place.
    Frame(Sample());
    pPointer->GetPointerScreenPos(x, y);
    EXPECT_EQ(0.75f, y);
}

TEST_F(InputTest, ClassicTriggersCrossTheThreshold)
{
    WPADHostConnect(WPAD_CHAN0, WPAD_DEV_CLASSIC);
    IdleFrames(1);
    ASSERT_EQ(WiiJoystickInputDevice::ExtensionType_Classic, Remote()->GetCurrentExtension());
    struct Step { float left; int pressed; int released; };
    // The trigger's analog value acts as a button whose threshold lies between 0.1 and 0.2:
    // reaching 0.2 is a press, going on to 0.3 is no second one, and falling to 0.1 is the
    // release.
    const Step kSteps[] = {{0.1f, 0, 0}, {0.2f, 1, 0}, {0.3f, 0, 0}, {0.1f, 0, 1}};
    for (const Step& s : kSteps)
    {
        KPADStatus sample = Sample();
        sample.classic.ltrigger = s.left;
        Frame(sample);
        EXPECT_EQ(s.pressed, m_pManager->WasKeyPressed(VIDevice_Joystick, 0, VIJoystick_Button20, 2, 1)) << s.left;
        EXPECT_EQ(s.released, m_pManager->WasKeyReleased(VIDevice_Joystick, 0, VIJoystick_Button20, 2)) << s.left;
    }
}

TEST_F(InputTest, ThirtyOneBadReadsDisconnect)
{
    KPADStatus bad = Sample();
    bad.err = WPAD_ERR_NO_CONTROLLER;
    // Thirty bad reads in a row are tolerated, so a short gap does not lose the remote; the
    // thirty-first drops it.
    for (int i = 0; i < 30; ++i)
        Frame(bad);
    EXPECT_TRUE(Remote()->IsConnected());
    Frame(bad);
    EXPECT_FALSE(Remote()->IsConnected());
    EXPECT_EQ(1, Logged("WPAD_ERR_NO_CONTROLLER - badDataCount: 31"));
    EXPECT_EQ(1, WPADHostGetAcceptConnection());

    // Back again: one bad read does not drop it at once.
    InputManager::DeviceAttachedCallback(0, WPAD_ERR_NONE);
    Frame(Sample());
    ASSERT_TRUE(Remote()->IsConnected());
    KPADStatus transfer = Sample();
    transfer.err = WPAD_ERR_TRANSFER;
    Frame(transfer);
    EXPECT_TRUE(Remote()->IsConnected());

    // Invalid data is counted and logged but never disconnects.
    KPADStatus invalid = Sample();
    invalid.err = WPAD_ERR_INVALID;
    // The log starts with the thirty-first bad read. The transfer error is number 1 and these
    // forty are numbers 2 to 41, so numbers 31 to 41 are logged, eleven lines.
    for (int i = 0; i < 40; ++i)
        Frame(invalid);
    EXPECT_TRUE(Remote()->IsConnected());
    // The count is shared by every kind of bad read: the transfer error above was the first.
    EXPECT_EQ(11, Logged("WPAD_ERR_INVALID"));
}

TEST_F(InputTest, NoticesAreHandledInOrderAndTheThirtySecondIsDropped)
{
    // Disconnect then connect ends connected; the other order ends disconnected.
    InputManager::ControlDPDCallback(0, WPAD_ERR_NO_CONTROLLER);
    InputManager::DeviceAttachedCallback(0, WPAD_ERR_NONE);
    // The callbacks queue a notice and nothing changes until Tick() empties the queue, so the
    // order of the notices within one tick decides the outcome.
    m_pManager->Tick(0.0f);
    EXPECT_TRUE(Remote()->IsConnected());
    InputManager::DeviceAttachedCallback(0, WPAD_ERR_NONE);
    InputManager::ControlDPDCallback(0, WPAD_ERR_NO_CONTROLLER);
    m_pManager->Tick(0.0f);
    EXPECT_FALSE(Remote()->IsConnected());
    m_pManager->Tick(0.0f); // the camera notices those changes queued

    AssertCapture capture;
    // The queue was emptied above, so these thirty and the connect fill its 31 places.
    for (int i = 0; i < 30; ++i)
        InputManager::GetInfoCallback(3, 0); // no device on that channel: handled as nothing
    InputManager::DeviceAttachedCallback(0, WPAD_ERR_NONE); // the 31st still fits
    EXPECT_EQ(0, Logged("Max Callbacks Exceeded"));
    InputManager::ControlDPDCallback(0, WPAD_ERR_NO_CONTROLLER); // the 32nd does not
    EXPECT_EQ(1, Logged("\n\n\n\nInputManager::AddCallback - Max Callbacks Exceeded!!!\n\n\n\n\n"));
    EXPECT_EQ(0u, capture.GetCount()); // nothing modal in the notice's context

    // The overflow was just written to the log at the time; the assertion is raised here, from the
    // tick.
    m_pManager->Tick(0.0f);
    ASSERT_EQ(1u, capture.GetCount());
    EXPECT_EQ("InputManager::AddCallback - Callback count exceeds max allowed callbacks", capture.GetReports()[0].message);
    EXPECT_TRUE(Remote()->IsConnected()); // the dropped disconnect never arrived
}

// The sound kit hears of each remote that connects, so that its speaker can be used.
TEST_F(InputTest, AConnectedRemoteIsToldToTheSoundKit)
{
    // Clears any calls left from earlier connections, so the count below belongs to this one.
    FMOD_Host_ClearControllerCalls();
    InputManager::DeviceAttachedCallback(0, WPAD_ERR_NONE);
    m_pManager->Tick(0.0f);
    ASSERT_EQ(1, FMOD_Host_GetControllerCallCount());
    EXPECT_EQ(0, FMOD_Host_GetControllerCall(0).kind);
    EXPECT_EQ(0, FMOD_Host_GetControllerCall(0).remote);
    EXPECT_EQ(1u, FMOD_Host_GetControllerCall(0).value);
    InputManager::DeviceAttachedCallback(0, WPAD_ERR_NO_CONTROLLER);
    m_pManager->Tick(0.0f);
    EXPECT_EQ(1, FMOD_Host_GetControllerCallCount()); // a remote that goes is not
    FMOD_Host_ClearControllerCalls();
}

TEST_F(InputTest, OtherChannelsAreTurnedAway)
{
    // The host accepts the remote at first; it is the next tick that sends channel 1 away and
    // leaves channel 0 as it was.
    WPADHostConnect(WPAD_CHAN1, WPAD_DEV_CORE);
    EXPECT_TRUE(WPADHostIsPresent(WPAD_CHAN1));
    m_pManager->Tick(0.0f);
    EXPECT_FALSE(WPADHostIsPresent(WPAD_CHAN1));
    EXPECT_TRUE(Remote()->IsConnected());
}

TEST_F(InputTest, ExtensionsComeAndGo)
{
    // Connecting the same channel again with another device type swaps the extension: the remote
    // stays and its nunchuk goes, which also changes the data format.
    WPADHostConnect(WPAD_CHAN0, WPAD_DEV_CORE);
    m_pManager->Tick(0.0f);
    EXPECT_FALSE(Remote()->IsNunchukConnected());
    EXPECT_EQ(2u, WPADGetDataFormat(0));
    EXPECT_EQ(&g_ErrorVIMotionSensorState,
              m_pManager->GetMotionSensorState(VIDevice_Joystick, 0, VIJoystick_MotionSensor_N));
    EXPECT_EQ(1, Logged("\t\tExtension Disconnected - Channel: 0\n"));

    WPADHostConnect(WPAD_CHAN0, WPAD_DEV_NUNCHUK);
    m_pManager->Tick(0.0f);
    EXPECT_TRUE(Remote()->IsNunchukConnected());
    EXPECT_EQ(5u, WPADGetDataFormat(0));

    WPADHostDisconnect(WPAD_CHAN0);
    m_pManager->Tick(0.0f);
    EXPECT_FALSE(Remote()->IsConnected());
    EXPECT_EQ(0, m_pManager->GetNumAttachedDevices(VIDevice_Joystick));
    EXPECT_EQ(&g_ErrorVIKeyState, m_pManager->GetKeyState(VIDevice_Joystick, 0, VIJoystick_Button1));
}

TEST_F(InputTest, InformationIsAskedEveryTenSecondsAndALowBatteryToldOnce)
{
    WPADHostSetBattery(WPAD_CHAN0, 1, 1);
    // Ten frames of one second are not yet enough; the request goes out in the eleventh, once more
    // than ten seconds have passed.
    for (int i = 0; i < 10; ++i)
        Frame(Sample(), 1.0f);
    EXPECT_EQ(0, WPADHostGetInfoRequests(0));
    Frame(Sample(), 1.0f);
    EXPECT_EQ(1, WPADHostGetInfoRequests(0));
    // The answer comes back as a queued notice, so one more tick is needed before the battery
    // level is known.
    m_pManager->Tick(0.0f);
    EXPECT_EQ(1, Logged("Battery level is low for controller on channel 0!!!"));
    for (int i = 0; i < 11; ++i)
        Frame(Sample(), 1.0f);
    EXPECT_EQ(2, WPADHostGetInfoRequests(0));
    EXPECT_EQ(1, Logged("Battery level is low"));

    // An answer that the remote is gone disconnects it; one that it is there connects it again.
    WPADHostDisconnect(WPAD_CHAN0);
    InputManager::GetInfoCallback(0, WPAD_ERR_NO_CONTROLLER);
    m_pManager->Tick(0.0f);
    EXPECT_FALSE(Remote()->IsConnected());
    WPADHostConnect(WPAD_CHAN0, WPAD_DEV_NUNCHUK);
    m_pManager->Tick(0.0f);
    EXPECT_TRUE(Remote()->IsConnected());
}

namespace
{
int s_ExitCalls = 0;
// Counts exits instead of leaving, so the test can go on after a restart or a return to the menu.
void ObserveExit(int, const char*) { ++s_ExitCalls; }
} // namespace

TEST_F(InputTest, ResetRestartsWithTheSoftResetFlagOrGoesToTheMenu)
{
    // A disc check result of 1 leads to OSRestart() with the soft reset flag as its argument; 0
    // leads to the menu even with the flag set.
    struct Case { long discResult; int softReset; const char* pLine; };
    const Case kCases[] = {
        {1, 1, "\n\n*** Calling OSRestart(1) ***\n\n"},
        {1, 0, "\n\n*** Calling OSRestart(0) ***\n\n"},
        {0, 1, "\n\n*** Calling OSReturnToMenu() ***\n\n"},
    };
    OSHostSetExitHook(ObserveExit);
    for (const Case& c : kCases)
    {
        s_ExitCalls = 0;
        // The effect would last five seconds and the tick below passes no time, so if it has
        // stopped, the reset stopped it.
        Remote()->StartForceEffect(VIForceEffect_SmallShaker, 1.0f, 5.0f);
        m_pManager->EnableSoftReset(c.softReset);
        InputManager::DVDCheckDiskCallback(c.discResult, nullptr);
        m_pManager->Tick(0.0f);
        EXPECT_EQ(1, Logged(c.pLine)) << c.pLine;
        EXPECT_EQ(1, s_ExitCalls);
        EXPECT_FALSE(Remote()->IsForceEffectRunning(VIForceEffect_SmallShaker));
    }
    OSHostSetExitHook(nullptr);
    // The screen was blacked before leaving; the video tests that follow need it back.
    VISetBlack(0);
    // The change takes effect at the first retrace after a flush, so both calls are needed.
    VIFlush();
    VIWaitForRetrace();
}

TEST_F(InputTest, RumblePulsesByIntensityAndStopsWithItsDuration)
{
    Remote()->StartForceEffect(VIForceEffect_BigShaker, 0.25f, 0.2f);
    EXPECT_TRUE(m_pManager->IsForceEffectRunning(VIDevice_Joystick, 0, VIForceEffect_BigShaker));
    EXPECT_FALSE(m_pManager->IsForceEffectRunning(VIDevice_Joystick, 0, VIForceEffect_SmallShaker));
    std::string motor;
    // Intensity 0.25 turns the motor on in one frame of four, here the fourth. The eighth would be
    // next, but the effect ended after six frames.
    for (int i = 0; i < 8; ++i)
    {
        Frame(Sample());
        motor += WPADHostGetMotor(0) ? '1' : '0';
    }
    // 0.2 s is six frames: on every fourth, then off for good once the time is up.
    EXPECT_EQ("00010000", motor);
    EXPECT_FALSE(m_pManager->IsForceEffectRunning(VIDevice_Joystick, 0, VIForceEffect_BigShaker));

    Remote()->StartForceEffect(VIForceEffect_SmallShaker, 1.0f, 10.0f);
    Frame(Sample());
    EXPECT_TRUE(WPADHostGetMotor(0));
    m_pManager->StopAllForceEffects();
    EXPECT_FALSE(WPADHostGetMotor(0));

    // With the motor disabled in the host, effects count as unsupported and a started one does not
    // run.
    WPADHostSetMotorEnabled(0);
    EXPECT_FALSE(m_pManager->SupportsForceEffects(VIDevice_Joystick, 0));
    Remote()->StartForceEffect(VIForceEffect_SmallShaker, 1.0f, 10.0f);
    EXPECT_FALSE(Remote()->IsForceEffectRunning(VIForceEffect_SmallShaker));
}

TEST_F(InputTest, SuspendedPointerTurnsTheCameraOff)
{
    // Suspending turns the camera off in both KPAD and WPAD, and pointer queries then get the
    // fallback state. Resuming must undo both.
    m_pManager->SuspendAllPointerModes(1);
    EXPECT_TRUE(m_pManager->IsInputSuspended());
    EXPECT_FALSE(KPADHostIsDPDEnabled(0));
    EXPECT_EQ(0u, WPADHostGetDpdMode(0));
    EXPECT_EQ(5u, WPADGetDataFormat(0)); // the format in force stays
    EXPECT_EQ(&g_ErrorVIPointerState, m_pManager->GetPointerState(VIDevice_Joystick, 0, VIJoystick_Pointer));
    m_pManager->SuspendAllPointerModes(0);
    EXPECT_FALSE(m_pManager->IsInputSuspended());
    EXPECT_TRUE(KPADHostIsDPDEnabled(0));
    EXPECT_EQ(1u, WPADHostGetDpdMode(0));
}

TEST_F(InputTest, SensitivitiesAreCheckedAndStillApplied)
{
    AssertCapture capture;
    // The manager reports the value and passes it on, and the device reports it again, hence two
    // assertions; 1.5 is stored all the same.
    m_pManager->SetGestureSensitivity(VIDevice_Joystick, 0, 1.5f);
    EXPECT_EQ(1.5f, Remote()->GetGestureSensitivity());
    ASSERT_EQ(2u, capture.GetCount());
    EXPECT_EQ("InputManager::SetGestureSensitivity - GestureSensitivity must be in range of 0.0 to 1.0",
              capture.GetReports()[0].message);
    EXPECT_EQ("WiiJoystickInputDevice::SetGestureSensitivity - gestureSensitivity must be in range of (0.0 to 1.0)",
              capture.GetReports().back().message);
}

namespace
{
// A root entity that writes popup calls to m_Log, + for shown and - for hidden followed by the
// message key, so one string comparison checks the calls, their order and that none is repeated.
// m_HasMovie decides whether the popup movie seems to be there.
class PopupRoot : public TestGameEntity
{
public:
    int ShowTRCMessage(const char* pMessageKey) override
    {
        m_Log += std::string("+") + pMessageKey;
        return 1;
    }
    int  HideTRCMessage(const char* pMessageKey) override
    {
        m_Log += std::string("-") + pMessageKey;
        return 1;
    }
    // The pointer serves as a non-null mark that a movie exists; there is no EntityHandle behind
    // it to be read.
    EntityHandle* GetTRCPopupMovie() override { return m_HasMovie ? reinterpret_cast<EntityHandle*>(this) : nullptr; }

    std::string m_Log;
    int         m_HasMovie = 1;
};
} // namespace

TEST_F(InputTest, LostControllerPopups)
{
    // The root lives on this test's stack, so the previous instance must be put back before the
    // test ends.
    GameEntity* pPrevious = GameEntity::Instance();
    PopupRoot   root;
    GameEntity::SetInstance(&root);

    // Without the popup movie nothing can be shown, so the lost remote leaves the log empty.
    root.m_HasMovie = 0;
    WPADHostDisconnect(WPAD_CHAN0);
    IdleFrames(2);
    EXPECT_EQ("", root.m_Log);

    root.m_HasMovie = 1;
    IdleFrames(3);
    EXPECT_EQ("+CONT_10", root.m_Log);

    // Back without a nunchuk: the remote popup goes, the nunchuk one follows a second later.
    WPADHostConnect(WPAD_CHAN0, WPAD_DEV_CORE);
    // Thirty frames are one second, not yet past the delay; the two that follow are.
    IdleFrames(30);
    EXPECT_EQ("+CONT_10-CONT_10", root.m_Log);
    IdleFrames(2);
    EXPECT_EQ("+CONT_10-CONT_10+CONT_01", root.m_Log);

    WPADHostConnect(WPAD_CHAN0, WPAD_DEV_NUNCHUK);
    IdleFrames(1);
    EXPECT_EQ("+CONT_10-CONT_10+CONT_01-CONT_01", root.m_Log);
    GameEntity::SetInstance(pPrevious);
}
