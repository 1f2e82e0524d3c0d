// The "DebugGraphics" shader: the debug line buffer, indexed coloured segments in world space.
#pragma once

#include "Engine/Render/WiiBaseShader.h"

class WiiDebugGraphicsShader : public WiiBaseShader
{
public:
    static WiiDebugGraphicsShader* Instance();

    void        SetMatrices(const Matrix* pWorld) override { SetCameraMatrices(pWorld); }
    void        Draw(ShaderSurface* pSurface, int cullSubSurfaces) override;
    const char* GetName() const override { return "DebugGraphics"; }
};
