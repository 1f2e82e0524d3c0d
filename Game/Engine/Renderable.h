// Base of everything the renderer draws: inserts its render events each frame it is visible and draws
// one when the renderer replays it. The frame cycle's own version of this class replaces this one.
#pragma once

#include "Engine/Searchable.h"

class AssetHandle;
class LightContainer;

class Renderable : public Searchable
{
public:
    enum RenderType
    {
        RenderType_Static = 0,
        RenderType_Dynamic = 1,
        RenderType_AlwaysVisible = 2
    };

    Renderable() : m_RenderType(RenderType_Static) {}
    virtual ~Renderable() {}

    virtual void            SetupRenderEvent() {}
    virtual LightContainer* GetLightContainer() { return nullptr; }
    virtual void            SetupShadowMapRenderEvent() {}
    virtual void            SetupShadowReceiverRenderEvent() {}
    virtual void            PerformRenderEvent(AssetHandle*) {}

    void       SetRenderType(RenderType renderType) { m_RenderType = renderType; }
    RenderType GetRenderType() const { return m_RenderType; }

private:
    RenderType m_RenderType;
};
