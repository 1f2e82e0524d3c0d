/*
 * Switching on adds nothing to what the base behaviour does.
 */
#include "Engine/Cameras/EditorCamera.h"

int EditorCamera::SwitchOn(int resetToDefault, CameraBlendType blendType, float blendRate)
{
    return CameraBehavior::SwitchOn(resetToDefault, blendType, blendRate);
}
