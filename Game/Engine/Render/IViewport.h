// A named screen rectangle with a camera and a background colour.
#pragma once

#include "Engine/Core/ShortRect.h"

class Camera;

class IViewport
{
public:
    // Virtual so that deleting an implementation through an IViewport pointer runs its own
    // destructor.
    virtual ~IViewport() {}
    virtual void        Enable(int enable) = 0;
    virtual void        Disable() = 0;
    virtual Camera*     GetCamera() = 0;
    virtual void        SetCamera(Camera* pCamera) = 0;
    virtual const char* GetName() = 0;
    virtual unsigned int GetColor() = 0;
    // The four channels travel packed in a single integer.
    virtual void        SetColor(unsigned int argb) = 0;
    virtual void        SetRect(const ShortRect* pRect) = 0;
    // The caller provides the rectangle, which is filled in through the pointer.
    virtual void        GetRect(ShortRect* pRect) = 0;
    virtual void        Initialize(const ShortRect* pRect, const char* pName) = 0;
    virtual int         IsEnabled() = 0;
};
