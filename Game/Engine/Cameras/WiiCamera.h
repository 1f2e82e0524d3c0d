// The console's camera.
#pragma once

#include "Engine/Cameras/Camera.h"

class WiiCamera : public Camera
{
};
