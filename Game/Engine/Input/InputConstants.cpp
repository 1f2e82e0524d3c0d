/*
 * Defines the debug switch that swing tracking tests before it logs.
 */
#include "Engine/Input/InputConstants.h"

#include "Engine/Data/RegistryBool.h"

RegistryBool g_ShowInputDebugInfo("Input\\Debug", "ShowInputDebugInfo", false);
