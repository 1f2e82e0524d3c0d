// The "Default" shader: model surfaces with the material's own state, its rim term and a per-model
// tint as an extra stage. Materials that need what the surface lacks are drawn with "pink".
// Scene lights reach it through light containers, which this build does not fill yet: surfaces are
// drawn without hardware lights.
#pragma once

#include "Engine/Math/Matrix.h"
#include "Engine/Data/RegistryBool.h"
#include "Engine/Math/Vector.h"
#include "Engine/Render/WiiBaseShader.h"

class WiiDefaultShader : public WiiBaseShader
{
public:
    static WiiDefaultShader* Instance();

    WiiDefaultShader();

    void        SetMatrices(const Matrix* pWorld) override;
    void        Draw(ShaderSurface* pSurface, int cullSubSurfaces) override;
    const char* GetName() const override { return "Default"; }
    // Only "g_ModColor" is understood: a Vector tint for the coming draw.
    void        SetParameter(const char* pName, const void* pData, uint32_t size) override;

private:
    // 1 when the surface can be drawn with the recorded material; otherwise, or with the setting on,
    // "pink" is recorded in its place.
    int  ValidateMaterial(const ShaderSurface::VertexDesc* pColorDesc1, const ShaderSurface::VertexDesc* pNormalDesc);
    void GetRimLight(Vector* pColour, Matrix* pMatrix) const;
    void CalculateRimlightMatrices() const;
    void AddTintStage(const MaterialAsset::MaterialBlend& blend) const;

    Matrix m_WorldMatrix;
    Vector m_ModulatedColor;
    int    m_UseModulatedColor;
};

// The setting "ForceSimpleMaterials" under "Renderer".
extern RegistryBool g_ForceSimpleMaterials;
