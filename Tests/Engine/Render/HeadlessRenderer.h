// The engine's renderer for picture tests, made and set up once per process: each set-up takes new
// frame buffers from the "Engine" heap.
#pragma once

#include "Engine/Core/Core.h"
#include "Engine/Core/ShortRect.h"
#include "Engine/Render/Renderer.h"
#include "Host/HostOptions.h"

inline Renderer* UseHeadlessRenderer()
{
    HostGetOptions()->headless = 1;
    if (Core::GetRenderer() == nullptr)
        Core::CreateRenderer();
    ShortRect backBuffer;
    Core::GetRenderer()->GetBackBufferRect(&backBuffer);
    if (backBuffer.m_Bottom == 0)
        Core::GetRenderer()->Initialize();
    return Core::GetRenderer();
}
