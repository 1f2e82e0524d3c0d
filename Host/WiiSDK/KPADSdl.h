// The window's keyboard and mouse read as a remote with a nunchuk (see the README's controls).
#pragma once

#include <stdint.h>

struct KPADSdlState
{
    uint32_t hold;          // remote and nunchuk button bits
    float    stickX, stickY;
    int      pointerValid;  // the mouse is over the window
    float    pointerX, pointerY; // -1..1, left/top -1
    float    swing[3];      // acceleration added by the swing keys, in units of gravity
};

// 1 and the state when a window is open; 0 headless.
int KPADSdlRead(KPADSdlState* pState);
