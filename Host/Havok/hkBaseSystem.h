// Start-up and shut-down of the physics kit stand-in. Both may come twice.
#pragma once

class hkBaseSystem
{
public:
    static void quit();
    static int  isInitialized();
};
