/*
 * Defines, once for the whole program, the settings objects that the header declares extern; each
 * takes the "Renderer" group, its own key and an initial value.
 */
#include "Engine/Render/RendererSettings.h"

RegistryInt  g_Renderer_Metric_VCache("Renderer", "Metric_VCache", 15);
RegistryInt  g_Renderer_Metric_Counter0("Renderer", "Metric_Counter0", 11);
RegistryInt  g_Renderer_Metric_Counter1("Renderer", "Metric_Counter1", 0);
RegistryBool g_Renderer_ScreenShot("Renderer", "ScreenShot", false);
RegistryBool g_Renderer_DrawBoundingBox("Renderer", "DrawBoundingBox", false);
RegistryBool g_Renderer_ReportErrors("Renderer", "ReportErrors", false);
RegistryBool g_Renderer_DisableFog("Renderer", "DisableFog", false);
RegistryBool g_Renderer_RenderDOFMask("Renderer", "RenderDOFMask", false);
RegistryBool g_Renderer_UseHiResDOFMask("Renderer", "UseHiResDOFMask", false);
// This flag and Multithreaded start as true, the other flags as false.
RegistryBool g_Renderer_DebugGpuHangs("Renderer", "DebugGpuHangs", true);
RegistryInt  g_Renderer_GammaCorrection("Renderer", "GammaCorrection", 10);
RegistryBool g_Renderer_Multithreaded("Renderer", "Multithreaded", true);
