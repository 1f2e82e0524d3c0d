// The engine's renderer for picture tests: made and set up for the test when none runs, and taken
// down again after it, so that neither its frame buffers nor the renderer itself outlive the test.
#pragma once

#include "Engine/Core/Core.h"
#include "Engine/Core/ShortRect.h"
#include "Engine/Render/Renderer.h"
#include "Host/HostOptions.h"

class HeadlessRenderer
{
public:
    Renderer* Use()
    {
        HostGetOptions()->headless = 1;
        if (Core::GetRenderer() == nullptr)
        {
            Core::CreateRenderer();
            m_Made = true;
        }
        ShortRect backBuffer;
        Core::GetRenderer()->GetBackBufferRect(&backBuffer);
        if (backBuffer.m_Bottom == 0)
            Core::GetRenderer()->Initialize();
        return Core::GetRenderer();
    }
    void Release()
    {
        if (!m_Made)
            return;
        m_Made = false;
        Renderer* pRenderer = Core::GetRenderer();
        Core::SetRenderer(nullptr);
        delete pRenderer;
    }
    ~HeadlessRenderer() { Release(); }

private:
    bool m_Made = false;
};
