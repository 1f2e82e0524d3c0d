// An off-screen image: drawing goes into a region of the embedded frame buffer, which a resolve
// copies into a texture registered in the database under the target's name.
#pragma once

#include "Host/WiiSDK/GX.h"

#include <stdint.h>

class AssetHandle;
class TextureAsset;

class RenderTarget
{
public:
    enum Format
    {
        Depth8Bit = 0,
        Depth16Bit = 1,
        Depth24Bit = 2,
        Intensity8Bit = 3,
        Rgb16Bit = 4,
        Rgba32Bit = 5
    };

    RenderTarget();
    ~RenderTarget();

    // Returns 1 when the texture exists; 0 for an unknown format or sizes the texture cannot have.
    int  Create(int viewportWidth, int viewportHeight, int textureWidth, int textureHeight, int pixelBorderX,
                int pixelBorderY, Format format, int useBoxFilter, const char* pName);
    void SetRenderTarget();
    void RestoreRenderTarget();
    void Resolve(int clearFrameBuffer, int blockUntilComplete);

    AssetHandle*  GetTextureAssetHandle() { return m_pAssetHandle; }
    // The texture itself, registered or not (without a database the target keeps it).
    TextureAsset* GetTexture() const { return m_pTexture; }
    void          TakeBackTexture();
    GXTexFmt      GetFormat() const { return m_Format; }
    GXTexFmt      GetCopyFormat() const { return m_CopyFormat; }
    uint16_t      GetViewportWidth() const { return m_ViewportWidth; }
    uint16_t      GetViewportHeight() const { return m_ViewportHeight; }
    uint16_t      GetTextureWidth() const { return m_TextureWidth; }
    uint16_t      GetTextureHeight() const { return m_TextureHeight; }
    uint16_t      GetPixelBorderX() const { return m_PixelBorderX; }
    uint16_t      GetPixelBorderY() const { return m_PixelBorderY; }
    int           UsesBoxFilter() const { return m_UseBoxFilter; }
    const uint8_t* GetBuffer() const { return m_pShadowBuffer; }

    // The texture format and the copy format of a target format; 0 for a value outside the table.
    static int FormatsOf(int format, GXTexFmt* pFormat, GXTexFmt* pCopyFormat);

private:
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    AssetHandle*  m_pAssetHandle;
    uint8_t*      m_pShadowBuffer;   // owned by the texture asset, which frees it when unloaded
    GXTexFmt      m_Format;
    GXTexFmt      m_CopyFormat;
    uint16_t      m_ViewportWidth;
    uint16_t      m_ViewportHeight;
    uint16_t      m_TextureWidth;
    uint16_t      m_TextureHeight;
    uint16_t      m_PixelBorderX;
    uint16_t      m_PixelBorderY;
    int           m_UseBoxFilter;
    TextureAsset* m_pTexture;
    int           m_OwnsTexture;     // no database took it
};
