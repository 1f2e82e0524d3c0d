// The renderer's switches under "Renderer", read when used so the editor can change them live.
#pragma once

#include "Engine/Data/RegistryBool.h"
#include "Engine/Data/RegistryInt.h"

extern RegistryInt  g_Renderer_Metric_VCache;
extern RegistryInt  g_Renderer_Metric_Counter0;
extern RegistryInt  g_Renderer_Metric_Counter1;
extern RegistryBool g_Renderer_ScreenShot;
extern RegistryBool g_Renderer_DrawBoundingBox;
extern RegistryBool g_Renderer_ReportErrors;
extern RegistryBool g_Renderer_DisableFog;
extern RegistryBool g_Renderer_RenderDOFMask;
extern RegistryBool g_Renderer_UseHiResDOFMask;
extern RegistryBool g_Renderer_DebugGpuHangs;
extern RegistryInt  g_Renderer_GammaCorrection;
extern RegistryBool g_Renderer_Multithreaded;
