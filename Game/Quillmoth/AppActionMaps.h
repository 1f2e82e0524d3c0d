// The game's actions: one global key map each, registered before the engine's.
#pragma once

#include "Engine/Input/PlayerKeyMap.h"

extern PlayerKeyMap g_KeyMap_Player_Jump;
extern PlayerKeyMap g_KeyMap_Player_PinchR;
extern PlayerKeyMap g_KeyMap_Player_PinchL;
extern PlayerKeyMap g_KeyMap_Player_Block;
extern PlayerKeyMap g_KeyMap_Player_ReticleEnable;
extern PlayerKeyMap g_KeyMap_Player_PounceTrigger;
extern PlayerKeyMap g_KeyMap_Player_Pointer;
extern PlayerKeyMap g_KeyMap_Player_Pause;

extern const char* const g_AppActionNames[];
enum { NumAppActions = 8 };
