/*
 * Supplies a shader setup step that does nothing here.
 */
#include "Engine/Wii/PlatformGFXRendererBase.h"

void PlatformGFXRendererBase::InitShaders()
{
}
