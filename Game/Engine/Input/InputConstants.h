// The numbers every input class shares. Compile-time values, so they hold before any code runs.
#pragma once

class RegistryBool;

class InputConstants
{
public:
    static constexpr int RING_BUFFER_SIZE_CONTINUOUS = 128;
    static constexpr int RING_BUFFER_SIZE_EVENT_BASED = 16;
    static constexpr int RING_BUFFER_SIZE_MOTION_SENSOR = 2048;

    static constexpr float INPUT_MIN = 0.2f;
    static constexpr float CONTROL_STICK_DEAD_ZONE = 0.15f;
    static constexpr float BUTTON_HELD_THRESHOLD = 0.15f;
    static constexpr float KEYDOWN_THRESHOLD = 30.0f / 255.0f;

    static constexpr float ANALOG_RANGE = 1.0f - CONTROL_STICK_DEAD_ZONE;
    static constexpr float DEAD_ZONE_REMOVAL_REMAPPING_FACTOR = 1.0f / ANALOG_RANGE;
};

// "ShowInputDebugInfo" under "Input\Debug": the swing detector logs every detection.
extern RegistryBool g_ShowInputDebugInfo;
