// Samples the remote each frame and keeps the virtual input states.
#pragma once

class InputManager
{
public:
    InputManager();
    ~InputManager();

    void Tick(float deltaSeconds);
    void ProcessCallbacks();
};
