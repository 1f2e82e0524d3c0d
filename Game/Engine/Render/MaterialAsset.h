// How a surface is shaded ("material"): one complete set of fixed-function GX state, the shader that
// draws with it and the render stage it belongs to. The file is big-endian; its records are read into
// native records of the same fields, so the in-memory records may carry pointers the file cannot.
#pragma once

#include "Engine/Data/Asset.h"
#include "Engine/Data/AssetTypeDefinition.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Render/Renderer.h"
#include "Host/WiiSDK/GX.h"

#include <stdint.h>

class AssetHandle;
class LightContainer;
class ShaderSurface;
class WiiBaseShader;
struct GpuSurfaceSkin;

class MaterialAsset : public Asset
{
public:
    enum
    {
        FILE_ID = 0x30,
        FILE_VERSION = 13,
        MAX_TEX_GENS = 8,
        MAX_CHANNELS = 2,
        MAX_BLENDS = 16,
        NUM_UV_MODIFIERS = 8,
        SHADER_NAME_LENGTH = 64,
        TEXTURE_NAME_LENGTH = 64,
        PARAMETER_NAME_LENGTH = 32
    };

    // Byte sizes of the records in the file; the converter writes its own and the loader compares.
    enum
    {
        FILE_HEADER_SIZE = 80,
        FILE_RENDER_STATES_SIZE = 28,
        FILE_PARAMETER_DESC_SIZE = 48,
        FILE_BLEND_SIZE = 108,
        FILE_CHANNEL_DESC_SIZE = 16,
        FILE_TEX_COORD_GEN_SIZE = 20,
        FILE_SAMPLER_STATES_SIZE = 88,
        FILE_UV_MODIFIER_SIZE = 60,
        FILE_MATERIAL_BLEND_SIZE = 316
    };

    enum TileSpeedType
    {
        TileSpeedType_PingPong = 0,
        TileSpeedType_Loop = 1
    };

    struct RenderStates
    {
        uint32_t sourceBlend;       // GXBlendFactor
        uint32_t destinationBlend;  // GXBlendFactor
        uint32_t cullMode;          // GXCullMode
        uint32_t zFunction;         // GXCompare
        uint32_t alphaTest;         // GXCompare; GX_ALWAYS = no alpha test
        uint32_t alphaBlend;        // GXBlendMode
        uint8_t  zWriteEnable;
        uint8_t  zEnable;
        uint8_t  alphaRef;
    };

    struct TexCoordGen
    {
        uint32_t texCoord;          // GXTexCoordID
        uint32_t texGenType;        // GXTexGenType
        uint32_t sourceTexCoord;    // GXTexGenSrc
        uint32_t texMatrix;         // GXTexMtx
        uint32_t texPtMatrix;       // GXPTTexMtx
    };

    struct ChannelDesc
    {
        uint32_t channel;           // GXChannelID
        uint32_t inputReg[2];       // GXColorSrc: ambient source, material source
        uint8_t  enable;
    };

    // One TEV stage.
    struct Blend
    {
        uint32_t tevStage;
        uint32_t rasterSwap;
        uint32_t textureSwap;
        uint32_t texCoord;
        uint32_t texMap;
        uint32_t texMatrix;         // carried, not used when the stage is set
        uint32_t texPtMatrix;       // carried, not used when the stage is set
        uint32_t channel;
        uint32_t color[4];          // GXTevColorArg a, b, c, d
        uint32_t colorOp;
        uint32_t outputReg;
        uint32_t alpha[4];          // GXTevAlphaArg a, b, c, d
        uint32_t alphaOp;
        uint32_t alphaOutputReg;
        uint32_t kColor;            // GXTevKColorSel
        uint32_t kAlpha;            // GXTevKAlphaSel
        uint8_t  colorClamp;
        uint8_t  alphaClamp;
        uint32_t colorTevBias;
        uint32_t colorTevScale;
        uint32_t alphaTevBias;
        uint32_t alphaTevScale;
    };

    struct SamplerStates
    {
        uint32_t     addressU;      // GXTexWrapMode
        uint32_t     addressV;
        uint32_t     magFilter;     // GXTexFilter
        uint32_t     minFilter;
        uint32_t     texMap;        // GXTexMapID
        float        mipMapLodBias;
        char         textureName[TEXTURE_NAME_LENGTH];
        AssetHandle* pTextureHandle;
    };

    // An animated texture matrix; the tile fields after wSpeed are run-time state.
    struct UVModifier
    {
        float    uTileMin;
        float    vTileMin;
        float    uTileMax;
        float    vTileMax;
        float    uTileSpeed;
        float    vTileSpeed;
        float    uSpeed;
        float    vSpeed;
        float    wSpeed;
        float    uTileInc;
        float    vTileInc;
        int32_t  uTileDirection;
        int32_t  vTileDirection;
        uint32_t tileSpeedType;     // TileSpeedType
        uint32_t texPtMatrix;       // GXPTTexMtx
    };

    struct ParameterDesc
    {
        float value[4];
        char  name[PARAMETER_NAME_LENGTH];
    };

    struct MaterialBlend
    {
        RenderStates   renderStates;
        TexCoordGen    texCoordGen[MAX_TEX_GENS];
        ChannelDesc    channel[MAX_CHANNELS];
        ChannelDesc    alphaChannel[MAX_CHANNELS];
        SamplerStates* pSamplerStates;
        ParameterDesc* pParameterDescs;
        Blend*         pBlends;
        UVModifier*    pUVModifiers;
        uint32_t       rimLightMatrix;      // GXTexMtx
        uint32_t       rimLightAttr;        // GXAttr
        uint32_t       rimLightColorIndex;  // GXTevKColorID; GX_MAX_KCOLOR = no rim light
        float          normalScale;
        float          shininess;
        GXColor        kColor[4];
        uint32_t       requiredNormal;      // 0, GX_VA_NRM or GX_VA_NBT
        uint8_t        numTexGens;
        uint8_t        numChans;
        uint8_t        numBlends;
        uint8_t        numParameterDescs;
        uint8_t        numSamplers;
        uint8_t        numUVModifiers;
        uint8_t        needLights;
    };

    MaterialAsset();
    ~MaterialAsset() override;

    long long GetType() override { return Type.Id; }
    int       HasAllDependencies() override;
    // 0 for a file that is not a material of this version or whose counts, indices or sizes do not
    // fit; the database then keeps the handle unloaded.
    int       Load(IInputStream* pInputStream) override;
    void      Unload() override;

    // Drawing goes to the material's shader.
    void SetStates(AssetHandle* pModel, AssetHandle* pMaterial);
    void SetMatrices(const Matrix* pWorld);
    void SetLights(LightContainer* pLights, const Matrix* pLocalToWorld);
    void SetSkinning(GpuSurfaceSkin* pSkin);
    void SetParameter(const char* pName, const void* pData, uint32_t size);
    void Draw(ShaderSurface* pSurface, int cullSubSurfaces);

    // GXBlendMode of the render states: GX_BM_BLEND (1) means semi-transparent.
    int  IsSemiTransparent() const;
    Renderer::RenderStage GetRenderStage() const { return m_RenderStage; }
    float GetRenderPosition() const { return m_RenderPosition; }
    void  SetRenderOrder(Renderer::RenderStage stage, float position);
    const MaterialBlend* GetMaterialBlend() const { return m_pMaterialBlend; }
    WiiBaseShader*       GetShader() const { return m_pShader; }

    // The current matrix of UV modifier index and its slot; advances the modifier's tiling by one
    // frame. The first form takes the engine's elapsed time and frame delta.
    void GetUVModifier(Matrix* pOut, GXPTTexMtx* pSlot, uint32_t index) const;
    void GetUVModifier(Matrix* pOut, GXPTTexMtx* pSlot, uint32_t index, float totalSeconds, float deltaSeconds) const;

    static const AssetTypeDefinition<MaterialAsset> Type;

private:
    int LoadBlock(IInputStream* pInputStream, uint32_t totalSize, const char* pShaderName);

    Renderer::RenderStage m_RenderStage;
    float                 m_RenderPosition;
    uint8_t*              m_pDataBlock;      // owned: the blend record and every array after it
    MaterialBlend*        m_pMaterialBlend;  // the start of the data block
    WiiBaseShader*        m_pShader;         // not owned
};
