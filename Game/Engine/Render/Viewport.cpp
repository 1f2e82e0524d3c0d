#include "Engine/Render/Viewport.h"

#include "Engine/Cameras/Camera.h"
#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Core/StringUtil.h"
#include "Engine/Render/Renderer.h"

namespace
{
int IsValid(const ShortRect* pRect)
{
    return pRect->m_Left < pRect->m_Right && pRect->m_Top < pRect->m_Bottom;
}
}  // namespace

Viewport::Viewport() : m_pCamera(nullptr), m_EntireWindow(1), m_Enabled(0), m_BackgroundColor(0x00808080)
{
    m_Rect.m_Top = 0;
    m_Rect.m_Left = 0;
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
    m_pCamera = Core::CreateCamera();
    if (pRect != nullptr)
    {
        VX_ASSERT(IsValid(pRect), "Invalid rect.");
        m_Rect = *pRect;
        m_EntireWindow = 0;
    }
    else
    {
        if (Core::GetRenderer() != nullptr)
            Core::GetRenderer()->GetBackBufferRect(&m_Rect);
        m_EntireWindow = 1;
    }
    VXCopy(m_Name, pName != nullptr ? pName : "", sizeof(m_Name));
}

void Viewport::SetRect(const ShortRect* pRect)
{
    if (pRect == nullptr)
    {
        m_EntireWindow = 1;
        return;
    }
    VX_ASSERT(IsValid(pRect), "Invalid rect.");
    m_Rect = *pRect;
    m_EntireWindow = 0;
}
