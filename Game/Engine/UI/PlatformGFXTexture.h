// A Flash texture: either an engine texture asset of the movie's package (drawn from its GX object),
// or texel memory of its own in the console's tiled layouts, made from an image or filled by updates.
#pragma once

#include "Host/GFx/GRenderer.h"
#include "Host/WiiSDK/GX.h"

class PlatformGFXRenderer;
class TextureAsset;

class PlatformGFXTexture : public GTextureImplNode
{
public:
    explicit PlatformGFXTexture(PlatformGFXRenderer* pRenderer);
    ~PlatformGFXTexture() override;

    bool       InitTexture(GImageBase* pImage, int targetWidth, int targetHeight) override;
    bool       InitTextureFromFile(const char*, int, int) override { return false; }
    bool       InitTexture(int width, int height, GImageBase::ImageFormat format, int mipmaps, int targetWidth,
                           int targetHeight) override;
    void       Update(int level, int n, const UpdateRect* pRects, const GImageBase* pImage) override;
    GRenderer* GetRenderer() const override;
    bool       IsDataValid() const override { return m_Width != 0 && m_Height != 0; }

    virtual bool InitTexture(TextureAsset* pTextureAsset);
    virtual void RemoveFromRenderer();
    virtual void SetWrapMode(GXTexWrapMode mode);
    virtual void Cleanup();

    // Bytes of one level: one byte a texel pads to 8 x 4 tiles, others to 4 x 4.
    static int GetTextureSize(int bpp, int w, int h);
    // Writes a w x h image into consecutive tiles (bpp 4: RGBA8; 2: IA8 from one byte; 1: I8).
    static void LoadTextureTile(unsigned char* pDest, const unsigned char* pSrc, int w, int h, int bpp, int pitch);

    // The GX object drawn from: the asset's, else the texture's own.
    GXTexObj*     GetTexObj();
    TextureAsset* GetTextureAsset() const { return m_pTextureAsset; }
    bool          HasOwnTexels() const { return pTexData != nullptr; }

    PlatformGFXRenderer* m_pRenderer;
    TextureAsset*        m_pTextureAsset;
    int                  m_Width, m_Height;
    GXTexObj             m_pTexObj;
    unsigned char*       pTexData;
    int                  TexSize;
    unsigned char        IsAlpha;
    unsigned             m_GXFormat;
};
