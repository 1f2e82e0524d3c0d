#include "Quillmoth/AppActionMaps.h"

// Right after the memory manager (priority 101): the game's actions register before every other static
// object, the engine's actions included.
#define APP_ACTION_MAP __attribute__((init_priority(102)))

PlayerKeyMap g_KeyMap_Player_Jump APP_ACTION_MAP("Player_Jump");
PlayerKeyMap g_KeyMap_Player_PinchR APP_ACTION_MAP("Player_VenomCharge");
PlayerKeyMap g_KeyMap_Player_PinchL APP_ACTION_MAP("Player_LightAttack");
PlayerKeyMap g_KeyMap_Player_Block APP_ACTION_MAP("Player_Block");
PlayerKeyMap g_KeyMap_Player_ReticleEnable APP_ACTION_MAP("Player_ReticleEnable");
PlayerKeyMap g_KeyMap_Player_PounceTrigger APP_ACTION_MAP("Player_PounceTrigger");
PlayerKeyMap g_KeyMap_Player_Pointer APP_ACTION_MAP("Player_Pointer");
PlayerKeyMap g_KeyMap_Player_Pause APP_ACTION_MAP("Player_Pause");

const char* const g_AppActionNames[NumAppActions] = {
    "Player_Jump",
    "Player_VenomCharge",
    "Player_LightAttack",
    "Player_Block",
    "Player_ReticleEnable",
    "Player_PounceTrigger",
    "Player_Pointer",
    "Player_Pause",
};
