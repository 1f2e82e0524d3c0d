// The console's debug drawing.
#pragma once

#include "Engine/DevTools/DebugGraphics.h"

class WiiDebugGraphics : public DebugGraphics
{
};
