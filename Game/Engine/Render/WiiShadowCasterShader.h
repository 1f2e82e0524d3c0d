// The "ShadowCaster" shader: shadow maps; drawn with the material's own state until the shadow passes exist.
#pragma once

#include "Engine/Render/WiiBaseShader.h"

class WiiShadowCasterShader : public WiiBaseShader
{
public:
    static WiiShadowCasterShader* Instance();

    void        SetMatrices(const Matrix* pWorld) override { SetCameraMatrices(pWorld); }
    void        Draw(ShaderSurface* pSurface, int cullSubSurfaces) override { DrawUnlit(pSurface, cullSubSurfaces); }
    const char* GetName() const override { return "ShadowCaster"; }
};
