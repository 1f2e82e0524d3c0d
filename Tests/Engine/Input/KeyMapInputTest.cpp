#include "Engine/Core/Core.h"
#include "Engine/Input/CoreActionMaps.h"
#include "Engine/Input/KeyMapCommand.h"
#include "Engine/Input/KeyMappings.h"
#include "Engine/Input/Player.h"
#include "Engine/Input/PlayerKeyMap.h"
#include "Tests/Engine/Input/InputTestFixture.h"
#include "Tests/Engine/Input/KeyMapNeutral.h"

#include "Host/WiiSDK/DVDHost.h"

#include <stdio.h>

namespace
{
// Key maps answer from the remote of a live input manager.
class KeyMapInputTest : public InputTest
{
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        Core::SetInputManager(m_pManager);
        IdleFrames(1);
    }
    void TearDown() override
    {
        Core::SetInputManager(nullptr);
        InputTest::TearDown();
    }
};

// A key map of its own for each use, kept to the end of the run as the registry keeps it.
PlayerKeyMap* FreshPlayerAction(const char* pLine)
{
    static int s_Count = 0;
    char name[64];
    snprintf(name, sizeof(name), "InputMapsTest_Remote%d", s_Count++);
    PlayerKeyMap* pMap = new PlayerKeyMap(name);
    char line[128];
    snprintf(line, sizeof(line), pLine, name);
    EXPECT_EQ(1, KeyMappings::Instance()->BindInput(line, 1)) << line;
    return pMap;
}
} // namespace

TEST_F(KeyMapInputTest, ABoundButtonAnswersForItsAction)
{
    PlayerKeyMap* pJump = FreshPlayerAction("joy-a=%s");
    Frame(Sample(KPAD_BUTTON_A, KPAD_BUTTON_A));
    EXPECT_EQ(1, pJump->WasKeyPressed(VIDevice_Joystick, 0));
    EXPECT_EQ(1, pJump->WasKeyPressed(VIDevice_Any, 0));
    EXPECT_EQ(1, pJump->IsKeyDown(VIDevice_Joystick, 0));
    EXPECT_EQ(0, pJump->IsKeyUp(VIDevice_Joystick, 0));
    // Only the remote of index 0 exists.
    EXPECT_EQ(0, pJump->WasKeyPressed(VIDevice_Joystick, 1));

    VIEventTypeRingBufferItem events[4];
    EXPECT_EQ(1, pJump->GetEvents(events, 4, 1, VIDevice_Joystick, 0));
    EXPECT_EQ(VIEventType_Pressed, events[0].m_Value);
    EXPECT_EQ(1.0f, pJump->GetAnalogValue(VIDevice_Joystick, 0));

    Frame(Sample(0, 0, KPAD_BUTTON_A));
    EXPECT_EQ(1, pJump->WasKeyReleased(VIDevice_Any, 0));
    EXPECT_EQ(0, pJump->IsKeyDown(VIDevice_Joystick, 0));
    EXPECT_EQ(1, pJump->IsKeyUp(VIDevice_Joystick, 0));
}

TEST_F(KeyMapInputTest, APlayerReadsItsOwnBindingAndRemote)
{
    PlayerKeyMap* pAction = FreshPlayerAction("joy1-a=%s");
    char line[128];
    snprintf(line, sizeof(line), "joy2-b=%s", pAction->GetEventName());
    ASSERT_EQ(1, KeyMappings::Instance()->BindInput(line, 1));

    Player first;
    Player second;
    first.Initialize(PlayerHuman, nullptr);
    second.Initialize(PlayerHuman, nullptr);
    ASSERT_EQ(1, second.GetJoystickIndex());

    Frame(Sample(KPAD_BUTTON_A | KPAD_BUTTON_B, KPAD_BUTTON_A | KPAD_BUTTON_B));
    EXPECT_EQ(1, pAction->WasKeyPressed(&first));
    EXPECT_EQ(1, pAction->IsKeyDown(&first));
    // The second player's binding is B on remote 1, which is not there: B on remote 0 is not its.
    EXPECT_EQ(0, pAction->WasKeyPressed(&second));
    EXPECT_EQ(0, pAction->IsKeyDown(&second));

    Frame(Sample(KPAD_BUTTON_B, 0, KPAD_BUTTON_A));
    EXPECT_EQ(1, pAction->WasKeyReleased(&first));
    EXPECT_EQ(0, pAction->IsKeyDown(&first));
}

TEST_F(KeyMapInputTest, TheStickPointerAndSensorAnswerThroughTheirActions)
{
    PlayerKeyMap* pAxis = FreshPlayerAction("joy-n_ls=%s");
    PlayerKeyMap* pPointer = FreshPlayerAction("joy-ptr=%s");
    PlayerKeyMap* pSensor = FreshPlayerAction("joy-ms=%s");
    Player player;
    player.Initialize(PlayerHuman, nullptr);

    KPADStatus sample = Sample();
    sample.nunchuk.stick = {0.5f, 0.0f};
    sample.dpd_valid_fg = 1;
    sample.pos = {0.0f, 0.0f};
    sample.dist = 1.5f;
    sample.acc = {0.0f, -1.0f, 0.0f};
    Frame(sample);
    EXPECT_EQ(0.5f, pAxis->GetAnalogValue(VIAxis_X, &player));
    EXPECT_EQ(VIDirection_Right, pAxis->GetCurrentStickDirection(VIDevice_Joystick, 0));
    VIDirectionRingBufferItem directions[4];
    EXPECT_EQ(1, pAxis->GetStickDirections(directions, 4, 1, VIDevice_Joystick, 0));
    EXPECT_EQ(VIDirection_Right, directions[0].m_Value);

    float x = -9.0f, y = -9.0f;
    EXPECT_EQ(1, pPointer->GetPointerScreenPos(x, y, VIDevice_Joystick, 0));
    EXPECT_NE(-9.0f, x);
    EXPECT_EQ(1.5f, pPointer->GetPointerDistance(VIDevice_Joystick, 0));
    Vector2RingBufferItem points[2];
    EXPECT_EQ(1, pPointer->GetPointerScreenPos(&player, points, 2, 1));

    VIMotionSensorData datum = pSensor->GetMotionSensorData(VIDevice_Joystick, 0);
    EXPECT_FLOAT_EQ(1.0f, datum.m_Magnitude);
    EXPECT_FLOAT_EQ(-1.0f, datum.m_AccVectorY);
}

// The stick's direction history goes through the pattern recogniser; the newest entry never counts.
TEST_F(KeyMapInputTest, StickGesturesAreRecognisedThroughTheAction)
{
    PlayerKeyMap* pAxis = FreshPlayerAction("joy-n_ls=%s");
    const KPADVec2 kPath[] = {{-0.9f, 0.0f}, {0.9f, 0.0f}, {0.0f, 0.0f}};
    for (const KPADVec2& stick : kPath)
    {
        KPADStatus sample = Sample();
        sample.nunchuk.stick = stick;
        Frame(sample);
    }
    char leftRight[] = "L,R";
    char rightLeft[] = "R,L";
    EXPECT_EQ(1, pAxis->WasGesturePerformed(leftRight, 1.0f, 1, 1, VIDevice_Joystick, 0));
    EXPECT_EQ(0, pAxis->WasGesturePerformed(rightLeft, 1.0f, 1, 1, VIDevice_Joystick, 0));
}

// Devices are a bit mask: while the remote's button is down, its binding answers nothing to a query
// for the keyboard or the mouse.
TEST_F(KeyMapInputTest, ABindingOfAnotherDeviceKindAnswersNothing)
{
    PlayerKeyMap* pJump = FreshPlayerAction("joy-a=%s");
    Frame(Sample(KPAD_BUTTON_A, KPAD_BUTTON_A));
    ASSERT_EQ(1, pJump->WasKeyPressed(VIDevice_Joystick, 0));
    keymaptest::ExpectNeutral(*pJump, VIDevice_Keyboard, 0, "remote binding asked for the keyboard");
    keymaptest::ExpectNeutral(*pJump, VIDevice_Mouse, 0, "remote binding asked for the mouse");
}

// A command stands for a line typed at the console: of its key it reports the press and the
// release; the state of the key, its values and its motion answer nothing while it is down.
TEST_F(KeyMapInputTest, CommandKeyMapsAnswerOnlyPressesAndReleases)
{
    KeyMapCommand* pCommand = KeyMappings::Instance()->MapCommandToKey("minus", "joy", "toggle console");
    ASSERT_NE(nullptr, pCommand);
    EXPECT_STREQ("toggle console", pCommand->GetCommandLine());
    ASSERT_EQ(1, pCommand->Bind(VIDevice_Joystick, -1, VIJoystick_Button6, 0));
    Frame(Sample(KPAD_BUTTON_MINUS, KPAD_BUTTON_MINUS));
    EXPECT_EQ(1, pCommand->WasKeyPressed(VIDevice_Joystick, 0));
    keymaptest::ExpectNeutralStateQueries(*pCommand, VIDevice_Joystick, 0);
    Frame(Sample(0, 0, KPAD_BUTTON_MINUS));
    EXPECT_EQ(1, pCommand->WasKeyReleased(VIDevice_Joystick, 0));
}

// The HOME-menu gate and the assert window ask this with any device on index 0.
TEST_F(KeyMapInputTest, TheDiscBindsTheHomeButton)
{
    DVDHostSetRoot(QM_DISC_DIR);
    ASSERT_EQ(1, KeyMappings::Instance()->LoadFromFile("KeyBind_Core.bxml"));
    DVDHostSetRoot(nullptr);
    EXPECT_EQ(0, g_KeyMap_TestButton_Home_Button.WasKeyPressed(VIDevice_Any, 0));
    Frame(Sample(KPAD_BUTTON_HOME, KPAD_BUTTON_HOME));
    EXPECT_EQ(1, g_KeyMap_TestButton_Home_Button.WasKeyPressed(VIDevice_Any, 0));
    EXPECT_EQ(0, g_KeyMap_UI_Accept.WasKeyPressed(VIDevice_Any, 0));
}
