// The "DefaultIcon" shader: screen-space quads, triangles and line strips of the user interface,
// with a colour, scale, offset and depth that stay from one draw to the next until changed.
#pragma once

#include "Engine/Math/Vector.h"
#include "Engine/Render/WiiBaseShader.h"

class WiiDefaultIconShader : public WiiBaseShader
{
public:
    static WiiDefaultIconShader* Instance();

    WiiDefaultIconShader();

    void        SetMatrices(const Matrix* pWorld) override;
    void        Draw(ShaderSurface* pSurface, int cullSubSurfaces) override;
    const char* GetName() const override { return "DefaultIcon"; }
    void        SetParameter(const char* pName, const void* pData, uint32_t size) override;

    const Vector&  GetIconScale() const { return m_IconScale; }
    const Vector&  GetIconOffset() const { return m_IconOffset; }
    const GXColor& GetIconColor() const { return m_IconColor; }
    float          GetIconDepth() const { return m_IconDepth; }

private:
    Vector  m_IconScale;
    Vector  m_IconOffset;
    GXColor m_IconColor;
    float   m_IconDepth;
};
