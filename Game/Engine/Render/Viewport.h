// A viewport kept by the scene: a rectangle of the back buffer (or all of it), its own camera, a name
// and a background colour.
#pragma once

#include "Engine/Core/ShortRect.h"
#include "Engine/Render/IViewport.h"

class Viewport : public IViewport
{
public:
    Viewport();
    ~Viewport() override;

    void         Enable(int enable) override { m_Enabled = enable; }
    void         Disable() override { m_Enabled = 0; }
    Camera*      GetCamera() override { return m_pCamera; }
    void         SetCamera(Camera* pCamera) override { m_pCamera = pCamera; }
    const char*  GetName() override { return m_Name; }
    unsigned int GetColor() override { return m_BackgroundColor; }
    void         SetColor(unsigned int color) override { m_BackgroundColor = color; }
    // An invalid rectangle asserts and is taken as given; null means the whole window.
    void         SetRect(const ShortRect* pRect) override;
    void         GetRect(ShortRect* pRect) override { *pRect = m_Rect; }
    void         Initialize(const ShortRect* pRect, const char* pName) override;
    int          IsEnabled() override { return m_Enabled; }

    int IsEntireWindow() const { return m_EntireWindow; }

private:
    Camera*      m_pCamera;   // owned
    ShortRect    m_Rect;
    int          m_EntireWindow;
    int          m_Enabled;
    char         m_Name[64];
    unsigned int m_BackgroundColor;   // ARGB
};
