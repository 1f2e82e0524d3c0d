#include "Engine/InputManager.h"

#include "Engine/EventSystem.h"

#include "Host/WiiSDK/OS.h"
#include "Host/WiiSDK/OSHost.h"

InputManager::InputManager()
{
    // The first user of the event system creates it, inside the engine's start-up scope.
    EventSystem::Instance();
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
