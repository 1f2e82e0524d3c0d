/*
 * Keeps one drawing area's rectangle and name and owns its camera: Initialize fills them in,
 * SetRect changes the rectangle later, and the destructor deletes the camera.
 */
#include "Engine/Render/Viewport.h"

#include "Engine/Cameras/Camera.h"
#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Core/StringUtil.h"
#include "Engine/Render/Renderer.h"

#include <string.h>

// Enabled until the owner says otherwise: a viewport is made to be drawn.
Viewport::Viewport() : m_pCamera(nullptr), m_EntireWindow(1), m_Enabled(1), m_BackgroundColor(0x00808080u)
{
    m_Rect.m_Top = 0;
    m_Rect.m_Left = 0;
    // Bottom and right lie below top and left, so IsValidRect is false for this rectangle until
    // Initialize or SetRect replaces it.
    m_Rect.m_Bottom = -32768;
    m_Rect.m_Right = -32768;
    m_Name[0] = '\0';
}

Viewport::~Viewport()
{
    delete m_pCamera;
}

void Viewport::Initialize(const ShortRect* pRect, const char* pName)
{
    // A camera given earlier through SetCamera is kept, so a second Initialize creates no new one.
    if (m_pCamera == nullptr)
        m_pCamera = Core::CreateCamera();
    if (pRect != nullptr)
    {
        VX_ASSERT(IsValidRect(*pRect), "Invalid rect.");
        m_Rect = *pRect;
        m_EntireWindow = 0;
    }
    else
    {
        Renderer* pRenderer = Core::GetRenderer();
        if (pRenderer != nullptr)
            pRenderer->GetBackBufferRect(&m_Rect);
        else
            m_Rect = ShortRect{0, 456, 0, 640};
        m_EntireWindow = 1;
    }
    m_Name[0] = '\0';
    if (pName != nullptr)
    {
        strncpy(m_Name, pName, sizeof(m_Name) - 1);
        // strncpy writes no terminator when the name has 63 or more characters.
        m_Name[sizeof(m_Name) - 1] = '\0';
    }
}

void Viewport::SetRect(const ShortRect* pRect)
{
    if (pRect == nullptr)
    {
        m_EntireWindow = 1;
        return;
    }
    VX_ASSERT(IsValidRect(*pRect), "Invalid rect.");
    m_Rect = *pRect;
    m_EntireWindow = 0;
}
