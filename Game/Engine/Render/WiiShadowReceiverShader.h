// The "ShadowReceiver" shader: projected shadows; drawn with the material's own state until the shadow passes exist.
#pragma once

#include "Engine/Render/WiiBaseShader.h"

class WiiShadowReceiverShader : public WiiBaseShader
{
public:
    static WiiShadowReceiverShader* Instance();

    void        SetMatrices(const Matrix* pWorld) override { SetCameraMatrices(pWorld); }
    void        Draw(ShaderSurface* pSurface, int cullSubSurfaces) override { DrawUnlit(pSurface, cullSubSurfaces); }
    const char* GetName() const override { return "ShadowReceiver"; }
};
