// The base of everything drawn: it inserts render events while visible and draws each one when the
// render thread replays it.
#pragma once

#include "Engine/Math/Matrix.h"
#include "Engine/Render/Searchable.h"

#include <stdint.h>

class AssetHandle;
class LightContainer;

class Renderable : public Searchable
{
public:
    // Signed 32 bits: a value outside the three is reported, not undefined.
    enum RenderType : int32_t
    {
        RenderType_Static = 0,        // kept in the octree: must not move while registered
        RenderType_Dynamic = 1,       // tested every search
        RenderType_AlwaysVisible = 2  // reported every search
    };
    static RenderType RenderTypeFromString(const char* pText);

    Renderable();
    virtual ~Renderable();

    virtual void            SetupRenderEvent() {}
    virtual LightContainer* GetLightContainer() { return nullptr; }
    // Shadow-map events go into the first custom stage; the renderer moves them to the light.
    virtual void SetupShadowMapRenderEvent() {}
    virtual void SetupShadowReceiverRenderEvent() {}
    // Render thread: draws one event with the material it was inserted with.
    virtual void PerformRenderEvent(AssetHandle* pMaterial);

    using Searchable::GetWorldMatrix;
    void          GetWorldMatrix(Matrix* pOut) { *pOut = *GetWorldMatrix(); }
    const Matrix* GetRenderMatrix() const { return &m_RenderMatrix; }
    // Game thread, during the frame set-up: freezes the matrix the render thread draws with.
    void          CopyToRenderMatrix() { GetWorldMatrix(&m_RenderMatrix); }

    RenderType GetRenderType() const { return m_RenderType; }
    void       SetRenderType(RenderType type) { m_RenderType = type; }
    int        ReceiveLight() const { return m_CanReceiveLight; }
    void       SetReceiveLight(int receive) { m_CanReceiveLight = receive; }
    int        ReceiveShadow() const { return m_CanReceiveShadow; }
    void       SetReceiveShadow(int receive) { m_CanReceiveShadow = receive; }
    int        CastShadow() const { return m_CanCastShadow; }
    void       SetCastShadow(int cast) { m_CanCastShadow = cast; }
    // Any value <= 0 means none: the camera's far clip applies.
    float      GetCustomFarClip() const { return m_CustomFarClip; }
    void       SetCustomFarClip(float farClip) { m_CustomFarClip = farClip; }

protected:
    Matrix     m_RenderMatrix;
    RenderType m_RenderType;
    int        m_CanReceiveLight;
    int        m_CanReceiveShadow;
    int        m_CanCastShadow;
    float      m_CustomFarClip;
};
