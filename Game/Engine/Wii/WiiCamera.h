// The console's camera.
#pragma once

#include "Engine/Camera.h"

class WiiCamera : public Camera
{
};
