// A settable engine clock for the input states' time stamps.
#pragma once

#include "Engine/Input/VIState.h"

class InputClock
{
public:
    explicit InputClock(float now = 10.0f)
    {
        Now() = now;
        VIState::SetTimestampSource(&InputClock::Read);
    }
    ~InputClock() { VIState::SetTimestampSource(nullptr); }

    void Set(float now) { Now() = now; }
    void Advance(float seconds) { Now() += seconds; }

private:
    static float& Now() { static float s_Now = 0.0f; return s_Now; }
    static float  Read() { return Now(); }
};
