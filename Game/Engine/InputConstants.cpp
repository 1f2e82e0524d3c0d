/*
 * Defines the registry switch for input debug information, off by default.
 */
#include "Engine/InputConstants.h"

#include "Engine/RegistryBool.h"

RegistryBool g_ShowInputDebugInfo("Input\\Debug", "ShowInputDebugInfo", false);
