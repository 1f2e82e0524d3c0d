// Console calls the game root makes whose stand-ins arrive with the save system's host work; until
// then the weak fallbacks in QMHostBridge.cpp answer as a console just powered on.
#pragma once

#include <stdint.h>

#ifndef OS_RESETCODE_RESTART
#define OS_RESETCODE_RESTART 0x80000000u
#endif
uint32_t OSGetResetCode(void);
void     WPADSetAutoSleepTime(uint8_t minutes);
