// The device-independent input vocabulary. Script bindings export several of these numbers, so every
// value is fixed.
#pragma once

// One bit per device, so that kinds can be combined in a mask.
enum VIDevice
{
    VIDevice_Joystick = 1,
    VIDevice_Keyboard = 2,
    VIDevice_Mouse = 4,
    // 1 + 2 + 4, the bits of all three devices.
    VIDevice_Any = 7
};

// The stick state tests only for VIAxis_X and takes every other value as Y.
enum VIAxis
{
    VIAxis_X = 0,
    VIAxis_Y = 1
};

enum VIEventType
{
    VIEventType_None = 0,
    VIEventType_Released = 1,
    VIEventType_Pressed = 2
};

// Each state object writes its tag into m_Type in its Initialize. The enumerators are unscoped, so
// short names such as Key and Pointer are taken wherever this header is included.
enum VIStateType
{
    Unknown = 0,
    Key = 1,
    AnalogStick = 2,
    MotionSensor = 3,
    Pointer = 4
};

enum GestureSource
{
    GestureSource_Wiimote = 0,
    GestureSource_Nunchuk = 1,
    // Both sensors must agree.
    GestureSource_Dual = 2
};

enum VIForceEffect
{
    VIForceEffect_SmallShaker = 0,
    VIForceEffect_BigShaker = 1,

    // These markers alias the real effects. The end is inclusive: 1 - 0 + 1 gives the total of 2.
    VIForceEffect_CoreStartID = 0,
    VIForceEffect_CoreEndID = 1,
    VIForceEffect_CoreTotal = 2
};

// One bit per half axis; a value never holds both bits of one axis.
enum VIDirection
{
    // In two's complement -1 has all bits set, so a bit test for any direction would succeed on
    // it. Compare with Invalid before testing bits.
    VIDirection_Invalid = -1,
    VIDirection_Center = 0,
    VIDirection_Left = 1,
    VIDirection_Right = 2,
    VIDirection_Up = 4,
    // Up 4 plus Left 1; the other diagonals are sums in the same way.
    VIDirection_UpLeft = 5,
    VIDirection_UpRight = 6,
    VIDirection_Down = 8,
    VIDirection_DownLeft = 9,
    VIDirection_DownRight = 10,
    // From here to InDownRight the values 0 to 10 repeat with 16 added: DownRight 10 becomes 26.
    VIDirection_In = 16,
    VIDirection_InLeft = 17,
    VIDirection_InRight = 18,
    VIDirection_InUp = 20,
    VIDirection_InUpLeft = 21,
    VIDirection_InUpRight = 22,
    VIDirection_InDown = 24,
    VIDirection_InDownLeft = 25,
    VIDirection_InDownRight = 26,
    // The highest single bit, and the largest value VIImpulseData::GetIndex accepts without
    // asserting; it takes five shifts to bring 32 down to 1, so its index is 5.
    VIDirection_Out = 32,
    VIDirection_OutLeft = 33,
    VIDirection_OutRight = 34,
    VIDirection_OutUp = 36,
    VIDirection_OutUpLeft = 37,
    VIDirection_OutUpRight = 38,
    VIDirection_OutDown = 40,
    VIDirection_OutDownLeft = 41,
    VIDirection_OutDownRight = 42
};

// Passed as an unsigned int with every key query; the three device kinds share the low bits.
enum VIMod
{
    VIJoystickMod_Any = 1,
    VIJoystickMod_None = 2,

    VIKeyboardMod_Any = 1,
    VIKeyboardMod_None = 2,
    VIKeyboardMod_ShiftLeft = 4,
    VIKeyboardMod_ShiftRight = 8,
    // 4 + 8, so a bit test against it matches either side's key. Control (16 + 32) and Alt (64 +
    // 128) are built alike.
    VIKeyboardMod_Shift = 12,
    VIKeyboardMod_ControlLeft = 16,
    VIKeyboardMod_ControlRight = 32,
    VIKeyboardMod_Control = 48,
    VIKeyboardMod_AltLeft = 64,
    VIKeyboardMod_AltRight = 128,
    VIKeyboardMod_Alt = 192,

    VIMouseMod_Any = 1,
    VIMouseMod_None = 2
};

// One number space for the inputs of every device kind; the markers alias real inputs.
enum VIInput
{
    VIInput_Unused = 0,

    VIJoystick_LeftStick_N = 1,
    VIJoystick_LeftStick_CL = 2,
    VIJoystick_RightStick_CL = 3,
    VIJoystick_MotionSensor = 4,
    VIJoystick_MotionSensor_N = 5,
    VIJoystick_Pointer = 6,

    // Button N is 6 + N: 1 to 11 the remote's, 12 and 13 the nunchuk's, 14 to 28 the classic
    // controller's.
    VIJoystick_Button1 = 7,
    // Enumerators without a number count on from the one before, so an insertion moves all that
    // follow; the asserts at the end of the file catch such a shift.
    VIJoystick_Button2,
    VIJoystick_Button3,
    VIJoystick_Button4,
    VIJoystick_Button5,
    VIJoystick_Button6,
    VIJoystick_Button7,
    VIJoystick_Button8,
    VIJoystick_Button9,
    VIJoystick_Button10,
    VIJoystick_Button11,
    VIJoystick_Button12,
    VIJoystick_Button13,
    VIJoystick_Button14,
    VIJoystick_Button15,
    VIJoystick_Button16,
    VIJoystick_Button17,
    VIJoystick_Button18,
    VIJoystick_Button19,
    VIJoystick_Button20,
    VIJoystick_Button21,
    VIJoystick_Button22,
    VIJoystick_Button23,
    VIJoystick_Button24,
    VIJoystick_Button25,
    VIJoystick_Button26,
    VIJoystick_Button27,
    VIJoystick_Button28,

    // Because the markers repeat the numbers of real inputs, one switch cannot have a case for
    // both a marker and its alias.
    VIJoystick_StartID = 1,
    VIJoystick_StickStartID_N = 1,
    VIJoystick_StickStartID_CL = 2,
    VIJoystick_MotionSensorStartID = 4,
    VIJoystick_ButtonStartID = 7,
    // 6 + 12: the remote's 11 buttons fill 7 to 17, and the nunchuk's two follow at 18 and 19.
    VIJoystick_ButtonStartID_N = 18,
    VIJoystick_ButtonStartID_CL = 20,
    // Inclusive. It equals the total only because the joystick range starts at 1.
    VIJoystick_EndID = 34,
    VIJoystick_Total = 34,
    VIJoystick_NumWMButtons = 11,
    VIJoystick_NumNButtons = 2,
    VIJoystick_NumCLButtons = 15,

    VIMouse_XAxis = 35,
    VIMouse_YAxis = 36,
    VIMouse_Button1 = 37,
    VIMouse_Button2,
    VIMouse_Button3,
    VIMouse_Button4,
    VIMouse_Button5,
    VIMouse_Button6,
    VIMouse_StartID = 35,
    VIMouse_EndID = 42,
    // 42 - 35 + 1: two axes and six buttons.
    VIMouse_Total = 8,

    VIKeyboard_A = 43,
    VIKeyboard_B,
    VIKeyboard_C,
    VIKeyboard_D,
    VIKeyboard_E,
    VIKeyboard_F,
    VIKeyboard_G,
    VIKeyboard_H,
    VIKeyboard_I,
    VIKeyboard_J,
    VIKeyboard_K,
    VIKeyboard_L,
    VIKeyboard_M,
    VIKeyboard_N,
    VIKeyboard_O,
    VIKeyboard_P,
    VIKeyboard_Q,
    VIKeyboard_R,
    VIKeyboard_S,
    VIKeyboard_T,
    VIKeyboard_U,
    VIKeyboard_V,
    VIKeyboard_W,
    VIKeyboard_X,
    VIKeyboard_Y,
    VIKeyboard_Z,
    // Zero comes first, so VIKeyboard_0 + n is the digit n: 69 + 7 = 76 is VIKeyboard_7. The
    // number pad's digits are laid out the same way from 124.
    VIKeyboard_0,
    VIKeyboard_1,
    VIKeyboard_2,
    VIKeyboard_3,
    VIKeyboard_4,
    VIKeyboard_5,
    VIKeyboard_6,
    VIKeyboard_7,
    VIKeyboard_8,
    VIKeyboard_9,
    VIKeyboard_BackQuote,
    VIKeyboard_Minus,
    VIKeyboard_Equals,
    VIKeyboard_BracketLeft,
    VIKeyboard_BracketRight,
    VIKeyboard_BackSlash,
    VIKeyboard_Slash,
    VIKeyboard_SemiColon,
    VIKeyboard_Apostrophe,
    VIKeyboard_Comma,
    VIKeyboard_Period,
    VIKeyboard_F1,
    VIKeyboard_F2,
    VIKeyboard_F3,
    VIKeyboard_F4,
    VIKeyboard_F5,
    VIKeyboard_F6,
    VIKeyboard_F7,
    VIKeyboard_F8,
    VIKeyboard_F9,
    VIKeyboard_F10,
    VIKeyboard_F11,
    VIKeyboard_F12,
    VIKeyboard_AltLeft,
    VIKeyboard_AltRight,
    VIKeyboard_ControlLeft,
    VIKeyboard_ControlRight,
    VIKeyboard_ShiftLeft,
    VIKeyboard_ShiftRight,
    VIKeyboard_BackSpace,
    VIKeyboard_Space,
    VIKeyboard_Enter,
    VIKeyboard_Escape,
    VIKeyboard_Tab,
    VIKeyboard_CapsLock,
    VIKeyboard_PrintScreen,
    VIKeyboard_ScrollLock,
    VIKeyboard_Pause,
    VIKeyboard_Insert,
    VIKeyboard_Delete,
    VIKeyboard_Home,
    VIKeyboard_End,
    VIKeyboard_PageUp,
    VIKeyboard_PageDown,
    VIKeyboard_NumLock,
    VIKeyboard_NumPad0,
    VIKeyboard_NumPad1,
    VIKeyboard_NumPad2,
    VIKeyboard_NumPad3,
    VIKeyboard_NumPad4,
    VIKeyboard_NumPad5,
    VIKeyboard_NumPad6,
    VIKeyboard_NumPad7,
    VIKeyboard_NumPad8,
    VIKeyboard_NumPad9,
    VIKeyboard_NumPadDivide,
    VIKeyboard_NumPadMultiply,
    VIKeyboard_NumPadSubtract,
    VIKeyboard_NumPadAdd,
    VIKeyboard_NumPadDecimal,
    VIKeyboard_NumPadEnter,
    VIKeyboard_Up,
    VIKeyboard_Down,
    VIKeyboard_Left,
    VIKeyboard_Right,
    VIKeyboard_StartID = 43,
    VIKeyboard_EndID = 143,
    // 143 - 43 + 1, as both ends belong to the range.
    VIKeyboard_Total = 101
};

// The end markers are typed by hand rather than computed, so these checks tie them to the counted
// enumerators.
static_assert(VIJoystick_Button28 == 34, "joystick buttons end at 34");
static_assert(VIMouse_Button6 == 42, "mouse buttons end at 42");
static_assert(VIKeyboard_Right == 143, "the keyboard ends at 143");
// A check in mid-range also catches an insertion before F12 and a removal after it, which would
// cancel out at 143.
static_assert(VIKeyboard_F12 == 101, "function keys end at 101");
