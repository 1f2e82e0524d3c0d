// The interface of the six fixed-function shaders. A material names its shader; the shader hands the
// material's records to the vertex manager and adds its own per-draw state.
#pragma once

#include "Engine/Render/MaterialAsset.h"
#include "Engine/Render/ShaderSurface.h"
#include "Host/WiiSDK/GX.h"

#include <stdint.h>

class AssetHandle;
class LightContainer;
class Matrix;
class ShaderSurface;
struct GpuSurfaceSkin;

class WiiBaseShader
{
public:
    enum
    {
        NUM_TEX_MAPS = 8,
        NUM_TEX_COORDS = 8,
        NUM_TEV_STAGES = 16,
        NUM_TEX_MTX = 10,
        NUM_TEX_MTX_ATTR = 8
    };

    virtual void        Initialize() {}
    virtual void        SetMaterial(AssetHandle* pModel, AssetHandle* pMaterial);
    virtual void        SetSkinning(GpuSurfaceSkin* pSkin);
    virtual void        SetMatrices(const Matrix* pWorld) = 0;
    virtual void        Draw(ShaderSurface* pSurface, int cullSubSurfaces) = 0;
    virtual const char* GetName() const = 0;
    virtual void        SetLights(LightContainer* pLights, const Matrix* pLocalToWorld) {}
    virtual void        SetParameter(const char* pName, const void* pData, uint32_t size) {}

    // Loads a texture asset into a map, with its palette in the given TLUT when it has one; with
    // clampNearest its object clamps and samples the nearest texel. 0 when the handle holds no
    // loaded texture: the map is left as it was.
    static int LoadTexture(AssetHandle* pHandle, GXTexMapID map, uint32_t tlut, int clampNearest);

protected:
    // Binds positions, normals, both colours and both texture coordinate arrays the surface has.
    static void BindArrays(ShaderSurface* pSurface);
    // World, then the frame camera's view (z negated), with the camera's GX projection.
    static void SetCameraMatrices(const Matrix* pWorld);
    // Selects a vertex format and descriptor list of two attributes, addressed and counted as given.
    static GXVtxFmt SetTwoAttributes(const ShaderSurface::VertexDesc& first, GXAttrType firstType,
                                     GXCompCnt firstCount, const ShaderSurface::VertexDesc& second,
                                     GXAttrType secondType, GXCompCnt secondCount);
    // Submits the recorded material and sets its two colour and two alpha channels without lights,
    // switched off when channelsOff is set. The material's record, or null when none is loaded.
    const MaterialAsset::MaterialBlend* SubmitWithChannels(int channelsOff);
    // The common draw of a model-like surface with the recorded material and no lights.
    void DrawUnlit(ShaderSurface* pSurface, int cullSubSurfaces);

    // GX resources in the order shaders hand them out: index i is the i-th identifier.
    static const GXTexMapID   m_GxTexMap[NUM_TEX_MAPS];
    static const GXTexCoordID m_GxTexCoord[NUM_TEX_COORDS];
    static const GXTevStageID m_GxTevStage[NUM_TEV_STAGES];
    static const GXTexMtx     m_GxTexMtx[NUM_TEX_MTX];
    static const GXAttr       m_GxTexMtxAttr[NUM_TEX_MTX_ATTR];

    // Static singletons that live for the whole run: nothing deletes one through this interface.
    ~WiiBaseShader() {}
};
