// A named screen rectangle with its camera and background colour, through which the renderer draws.
#pragma once

class Camera;
struct ShortRect;

class IViewport
{
public:
    virtual ~IViewport() {}
    virtual void        Enable(int enable) = 0;
    virtual void        Disable() = 0;
    virtual Camera*     GetCamera() = 0;
    virtual void        SetCamera(Camera* pCamera) = 0;
    // The viewport's own copy of its name.
    virtual const char* GetName() = 0;
    virtual unsigned int GetColor() = 0;
    virtual void        SetColor(unsigned int color) = 0;
    virtual void        SetRect(const ShortRect* pRect) = 0;
    virtual void        GetRect(ShortRect* pRect) = 0;
    // A null rectangle means the whole back buffer.
    virtual void        Initialize(const ShortRect* pRect, const char* pName) = 0;
    virtual int         IsEnabled() = 0;
};
