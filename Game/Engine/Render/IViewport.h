// A view into the scene that the renderer draws.
#pragma once

class IViewport
{
public:
    virtual ~IViewport() {}
};
