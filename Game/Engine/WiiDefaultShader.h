// The "Default" shader: models, with the material's own state; scene lights, rim light and tint are not drawn yet.
#pragma once

#include "Engine/WiiBaseShader.h"

class WiiDefaultShader : public WiiBaseShader
{
public:
    static WiiDefaultShader* Instance();

    void        SetMatrices(const Matrix* pWorld) override { SetCameraMatrices(pWorld); }
    void        Draw(ShaderSurface* pSurface, int cullSubSurfaces) override { DrawUnlit(pSurface, cullSubSurfaces); }
    const char* GetName() const override { return "Default"; }
};
