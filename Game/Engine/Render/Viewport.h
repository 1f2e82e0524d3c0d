// The viewport the scene keeps: a rectangle of the back buffer (or all of it), its camera and its
// background colour.
#pragma once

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
    void         SetColor(unsigned int argb) override { m_BackgroundColor = argb; }
    // Null marks the viewport as covering the whole window and keeps the rectangle.
    void         SetRect(const ShortRect* pRect) override;
    void         GetRect(ShortRect* pRect) override { *pRect = m_Rect; }
    void         Initialize(const ShortRect* pRect, const char* pName) override;
    int          IsEnabled() override { return m_Enabled; }
    int          IsEntireWindow() const { return m_EntireWindow; }

    static int IsValidRect(const ShortRect& rect) { return rect.m_Left < rect.m_Right && rect.m_Top < rect.m_Bottom; }

private:
    Viewport(const Viewport&) = delete;
    Viewport& operator=(const Viewport&) = delete;

    Camera*      m_pCamera;
    ShortRect    m_Rect;
    int          m_EntireWindow;
    int          m_Enabled;
    char         m_Name[64];
    unsigned int m_BackgroundColor;
};
