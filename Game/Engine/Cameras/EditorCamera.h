// The editor's camera: placed from outside by the editor link; its tick is the base tick.
#pragma once

#include "Engine/Cameras/CameraBehavior.h"

class EditorCamera : public CameraBehavior
{
public:
    ~EditorCamera() override {}
    int SwitchOn(int resetToDefault, CameraBlendType blendType, float blendRate) override;
};
