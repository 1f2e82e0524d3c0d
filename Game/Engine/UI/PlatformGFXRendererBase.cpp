#include "Engine/UI/PlatformGFXRendererBase.h"

void PlatformGFXRendererBase::InitShaders()
{
}
