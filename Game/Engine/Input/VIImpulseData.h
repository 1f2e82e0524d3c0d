// The swing detector's answer: the directions swung (single axis bits) and whether any was.
#pragma once

#include "Engine/Input/VIInput.h"

struct VIImpulseData
{
    VIDirection m_ImpulseDirection = VIDirection_Center;
    int         m_ImpulseDetected = 0;

    // Left 0, Right 1, Up 2, Down 3, In 4, Out 5, for per-direction arrays of scripts.
    static int GetIndex(VIDirection direction);
};
