// One texture in the graphics processor's own texel layout ("texture"): a 16-byte big-endian header,
// then the texels (and palette) in one 32-byte aligned block that GX reads as it is.
#pragma once

#include "Engine/Data/Asset.h"
#include "Engine/Data/AssetTypeDefinition.h"
#include "Host/WiiSDK/GX.h"

#include <stdint.h>

class TextureAsset : public Asset
{
public:
    enum
    {
        FILE_ID = 0xCD,
        FILE_VERSION = 2,
        FILE_HEADER_SIZE = 16,
        FORMAT_PALETTE8 = 2,      // 256 RGB5A3 palette entries, then 8-bit indices
        FORMAT_COMPRESSED = 14,   // GX_TF_CMPR
        PALETTE_SIZE = 512,
        PALETTE_ENTRIES = 256,
        MAX_SIZE = 1024           // the graphics processor's largest texture side
    };

    struct FileHeader
    {
        uint32_t totalSize;   // bytes of data after the header
        uint16_t width;
        uint16_t height;
        uint8_t  fileId;
        uint8_t  version;
        uint8_t  mySize;
        uint8_t  format;
        uint8_t  mipLevels;   // more than 1 turns mipmapping on
    };

    struct TextureStruct
    {
        GXTexObj  gxTexture;
        GXTlutObj gxTlut;     // palettised textures only
        void*     pData;      // the texels, inside the block
        void*     pPalette;   // the block start, or null
    };

    TextureAsset();
    ~TextureAsset() override;

    long long GetType() override { return Type.Id; }
    int       Load(IInputStream* pInputStream) override;
    // 0 for a file that is not a texture of this version, whose format the run time cannot draw, or
    // whose data is shorter than its size and format need.
    int       Load(IInputStream* pInputStream, const char* pSubHeapName);
    // Wraps texels already in memory (render targets); the asset frees data at Unload.
    void      Load(uint16_t width, uint16_t height, GXTexFmt format, void* pData);
    void      Unload() override;
    void      Bind() override;
    void      Bind(const char* pSubHeapName);

    // Materials change the object's wrap modes, filters and LOD bias for each use.
    GXTexObj*         GetTexture() { return &m_Texture.gxTexture; }
    GXTlutObj*        GetTlut() { return &m_Texture.gxTlut; }
    void*             GetPalette() const { return m_Texture.pPalette; }
    const FileHeader& GetFileHeader() const { return m_FileHeader; }

    static const AssetTypeDefinition<TextureAsset> Type;

private:
    FileHeader    m_FileHeader;
    uint8_t*      m_pBlock;    // owned
    uint32_t      m_BlockSize; // texels decoded ahead are dropped with the block
    TextureStruct m_Texture;
};
