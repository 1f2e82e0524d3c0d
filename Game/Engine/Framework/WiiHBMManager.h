// The console's HOME-button menu: runs in place of the game while it is open.
#pragma once

class WiiHBMManager
{
public:
    static int  IsHBMActive();
    static int  CanHBMActivate();
    static void TickHBM(float deltaSeconds);
};
