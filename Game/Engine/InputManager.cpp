#include "Engine/InputManager.h"

#include "Host/WiiSDK/OS.h"
#include "Host/WiiSDK/OSHost.h"

InputManager::InputManager()
{
}

InputManager::~InputManager()
{
}

void InputManager::Tick(float)
{
    ProcessCallbacks();
}

void InputManager::ProcessCallbacks()
{
    // The reset button restarts the program; the power button is answered by the program's loop.
    if (OSHostIsResetButtonPressed())
    {
        OSHostClearResetButton();
        OSRestart(1);
    }
}
