// A surface the renderer draws into (shadow maps, copies).
#pragma once

class RenderTarget
{
public:
    virtual ~RenderTarget() {}
};
