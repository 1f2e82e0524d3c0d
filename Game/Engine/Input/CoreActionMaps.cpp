/*
 * Defines the engine's own input actions as global objects, each built from the text name of its
 * action, and repeats those names in a constant table. The objects are constructed during static
 * initialisation, in the order of their definitions here, and the table lists the names in that
 * same order. The class chosen for an action decides where it works: a DebugKeyMap passes its name
 * on only outside the optimised configuration, while a plain KeyMap takes it in both. An action
 * added, removed or moved therefore has to change in the definitions, the table and NumCoreActions
 * together.
 */
#include "Engine/Input/CoreActionMaps.h"

// Constructed in this order, after the game's actions.
DebugKeyMap g_KeyMap_Debug_Freeze("Freeze");
// The name is an argument to the constructor, and with QM_OPTIMIZED_BUILD defined the constructor
// ignores it and calls KeyMap() instead. The object still exists there, so code that refers to it
// compiles and links in both configurations without an #if of its own.
DebugKeyMap g_KeyMap_Debug_StepFrame("StepFrame");
DebugKeyMap g_KeyMap_ToggleDebugOverlay("ToggleDebugOverlay");
DebugKeyMap g_KeyMap_NextDebugPage("NextDebugPage");
DebugKeyMap g_KeyMap_PrevDebugPage("PrevDebugPage");
DebugKeyMap g_KeyMap_DebugPageUp("DebugPageUp");
DebugKeyMap g_KeyMap_DebugPageDown("DebugPageDown");
DebugKeyMap g_KeyMap_CameraEntity_BehaviorToggle("CameraEntity_BehaviorToggle");
DebugKeyMap g_KeyMap_CameraEntity_Reset("CameraEntity_Reset");
// A plain KeyMap, so this action keeps its name in the optimised configuration. The string differs
// from the variable: FollowCamera3D_Correct against FollowCamera3D_CameraCorrect. The string is
// what names the action, so a search by variable name misses it.
KeyMap g_KeyMap_FollowCamera3D_CameraCorrect("FollowCamera3D_Correct");
KeyMap g_KeyMap_FlyCamera_Move("FlyCamera_Move");
KeyMap g_KeyMap_FlyCamera_Look("FlyCamera_Look");
KeyMap g_KeyMap_FlyCamera_Enable("FlyCamera_Enable");
KeyMap g_KeyMap_FlyCamera_MoveUp("FlyCamera_MoveUp");
KeyMap g_KeyMap_FlyCamera_MoveDown("FlyCamera_MoveDown");
KeyMap g_KeyMap_FlyCamera_ZoomIn("FlyCamera_ZoomIn");
KeyMap g_KeyMap_FlyCamera_ZoomOut("FlyCamera_ZoomOut");
KeyMap g_KeyMap_FlyCamera_EnableLook("FlyCamera_EnableLook");
KeyMap g_KeyMap_AimingCamera_Look("AimingCamera_Look");
KeyMap g_KeyMap_AimingCamera_ZoomIn("AimingCamera_ZoomIn");
KeyMap g_KeyMap_AimingCamera_ZoomOut("AimingCamera_ZoomOut");
// Unlike the camera actions above, this one is a debug map and turns inert in the optimised
// configuration.
DebugKeyMap g_KeyMap_RegionCamera_NextCamera("RegionCamera_NextCamera");
PlayerKeyMap g_KeyMap_TestButton_A_Button("TestButton_A_Button");
PlayerKeyMap g_KeyMap_TestButton_B_Button("TestButton_B_Button");
PlayerKeyMap g_KeyMap_TestButton_1_Button("TestButton_1_Button");
PlayerKeyMap g_KeyMap_TestButton_2_Button("TestButton_2_Button");
PlayerKeyMap g_KeyMap_TestButton_Plus_Button("TestButton_Plus_Button");
PlayerKeyMap g_KeyMap_TestButton_Minus_Button("TestButton_Minus_Button");
PlayerKeyMap g_KeyMap_TestButton_Home_Button("TestButton_Home_Button");
PlayerKeyMap g_KeyMap_TestButton_DPadUp_Button("TestButton_DPadUp_Button");
PlayerKeyMap g_KeyMap_TestButton_DPadRight_Button("TestButton_DPadRight_Button");
PlayerKeyMap g_KeyMap_TestButton_DPadDown_Button("TestButton_DPadDown_Button");
PlayerKeyMap g_KeyMap_TestButton_DPadLeft_Button("TestButton_DPadLeft_Button");
PlayerKeyMap g_KeyMap_TestButton_Nunchuk_C_Button("TestButton_Nunchuk_C_Button");
PlayerKeyMap g_KeyMap_TestButton_Nunchuk_Z_Button("TestButton_Nunchuk_Z_Button");
PlayerKeyMap g_KeyMap_TestButton_Classic_A_Button("TestButton_Classic_A_Button");
PlayerKeyMap g_KeyMap_TestButton_Classic_B_Button("TestButton_Classic_B_Button");
PlayerKeyMap g_KeyMap_TestButton_Classic_X_Button("TestButton_Classic_X_Button");
PlayerKeyMap g_KeyMap_TestButton_Classic_Y_Button("TestButton_Classic_Y_Button");
PlayerKeyMap g_KeyMap_TestButton_Classic_L_Button("TestButton_Classic_L_Button");
PlayerKeyMap g_KeyMap_TestButton_Classic_R_Button("TestButton_Classic_R_Button");
PlayerKeyMap g_KeyMap_TestButton_Classic_LT_Button("TestButton_Classic_LT_Button");
PlayerKeyMap g_KeyMap_TestButton_Classic_RT_Button("TestButton_Classic_RT_Button");
PlayerKeyMap g_KeyMap_TestButton_Classic_Plus_Button("TestButton_Classic_Plus_Button");
PlayerKeyMap g_KeyMap_TestButton_Classic_Minus_Button("TestButton_Classic_Minus_Button");
PlayerKeyMap g_KeyMap_TestButton_Classic_Home_Button("TestButton_Classic_Home_Button");
PlayerKeyMap g_KeyMap_TestButton_Classic_DPadUp_Button("TestButton_Classic_DPadUp_Button");
PlayerKeyMap g_KeyMap_TestButton_Classic_DPadRight_Button("TestButton_Classic_DPadRight_Button");
PlayerKeyMap g_KeyMap_TestButton_Classic_DPadDown_Button("TestButton_Classic_DPadDown_Button");
PlayerKeyMap g_KeyMap_TestButton_Classic_DPadLeft_Button("TestButton_Classic_DPadLeft_Button");
PlayerKeyMap g_KeyMap_Player_LeftAxis("Player_LeftAxis");
// The names of the interface actions carry a MapKey_ prefix that the variables lack:
// g_KeyMap_UI_Up is the action MapKey_UI_Up. The prefix belongs to the name and must be the same
// in the table.
KeyMap g_KeyMap_UI_Up("MapKey_UI_Up");
KeyMap g_KeyMap_UI_Down("MapKey_UI_Down");
KeyMap g_KeyMap_UI_Left("MapKey_UI_Left");
KeyMap g_KeyMap_UI_Right("MapKey_UI_Right");
KeyMap g_KeyMap_UI_Accept("MapKey_UI_Accept");
KeyMap g_KeyMap_UI_Back("MapKey_UI_Back");
KeyMap g_KeyMap_UI_Cancel("MapKey_UI_Cancel");
KeyMap g_KeyMap_UI_Toggle("MapKey_UI_Toggle");
KeyMap g_KeyMap_UI_Start("MapKey_UI_Start");
KeyMap g_KeyMap_UI_Select("MapKey_UI_Select");
KeyMap g_KeyMap_UI_LB("MapKey_UI_LB");
KeyMap g_KeyMap_UI_RB("MapKey_UI_RB");
KeyMap g_KeyMap_UI_LT("MapKey_UI_LT");
KeyMap g_KeyMap_UI_RT("MapKey_UI_RT");

// Position matters: index 0 is Freeze, the first map defined above, and the last name is
// MapKey_UI_RT, the last map. The debug names are present in every configuration, even where their
// maps are unnamed. With more names than NumCoreActions the array does not compile, but with fewer
// the remaining entries are silently null pointers.
const char* const g_CoreActionNames[NumCoreActions] = {
    "Freeze",
    "StepFrame",
    "ToggleDebugOverlay",
    "NextDebugPage",
    "PrevDebugPage",
    "DebugPageUp",
    "DebugPageDown",
    "CameraEntity_BehaviorToggle",
    "CameraEntity_Reset",
    "FollowCamera3D_Correct",
    "FlyCamera_Move",
    "FlyCamera_Look",
    "FlyCamera_Enable",
    "FlyCamera_MoveUp",
    "FlyCamera_MoveDown",
    "FlyCamera_ZoomIn",
    "FlyCamera_ZoomOut",
    "FlyCamera_EnableLook",
    "AimingCamera_Look",
    "AimingCamera_ZoomIn",
    "AimingCamera_ZoomOut",
    "RegionCamera_NextCamera",
    "TestButton_A_Button",
    "TestButton_B_Button",
    "TestButton_1_Button",
    "TestButton_2_Button",
    "TestButton_Plus_Button",
    "TestButton_Minus_Button",
    "TestButton_Home_Button",
    "TestButton_DPadUp_Button",
    "TestButton_DPadRight_Button",
    "TestButton_DPadDown_Button",
    "TestButton_DPadLeft_Button",
    "TestButton_Nunchuk_C_Button",
    "TestButton_Nunchuk_Z_Button",
    "TestButton_Classic_A_Button",
    "TestButton_Classic_B_Button",
    "TestButton_Classic_X_Button",
    "TestButton_Classic_Y_Button",
    "TestButton_Classic_L_Button",
    "TestButton_Classic_R_Button",
    "TestButton_Classic_LT_Button",
    "TestButton_Classic_RT_Button",
    "TestButton_Classic_Plus_Button",
    "TestButton_Classic_Minus_Button",
    "TestButton_Classic_Home_Button",
    "TestButton_Classic_DPadUp_Button",
    "TestButton_Classic_DPadRight_Button",
    "TestButton_Classic_DPadDown_Button",
    "TestButton_Classic_DPadLeft_Button",
    "Player_LeftAxis",
    "MapKey_UI_Up",
    "MapKey_UI_Down",
    "MapKey_UI_Left",
    "MapKey_UI_Right",
    "MapKey_UI_Accept",
    "MapKey_UI_Back",
    "MapKey_UI_Cancel",
    "MapKey_UI_Toggle",
    "MapKey_UI_Start",
    "MapKey_UI_Select",
    "MapKey_UI_LB",
    "MapKey_UI_RB",
    "MapKey_UI_LT",
    "MapKey_UI_RT",
};
