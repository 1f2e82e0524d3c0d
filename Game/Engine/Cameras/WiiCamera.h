// The console's camera: the camera the core makes for the renderer, viewports and lights, with the
// projection in the form the graphics processor takes.
#pragma once

#include "Engine/Cameras/Camera.h"

class WiiCamera : public Camera
{
public:
    // The graphics library's projection kinds: 0 perspective, 1 orthographic.
    int  GetProjectionType() const { return m_Mode == Mode_Perspective ? 0 : 1; }
    void GetWiiGPUProjectionMatrix(Matrix4x4* pOut) const;
};
