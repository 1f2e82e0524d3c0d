// The console's debug drawing.
#pragma once

#include "Engine/DebugGraphics.h"

class WiiDebugGraphics : public DebugGraphics
{
};
