/*
 * Holds the texels behind a Flash texture and the GX object that draws them. They come from an
 * engine asset, which then supplies the GX object, from an image rearranged into GX tiles, or from
 * a blank block that Update fills rectangle by rectangle. LoadTextureTile and Update must keep to
 * the same tile layout, and Update finds a mip level by adding up the sizes GetTextureSize gives.
 * Successful image loads, blank allocations and updates end by telling the change handlers.
 */
#include "Engine/UI/PlatformGFXTexture.h"

#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Render/Renderer.h"
#include "Engine/Render/TextureAsset.h"
#include "Engine/UI/PlatformGFXRenderer.h"

#include <string.h>

PlatformGFXTexture::PlatformGFXTexture(PlatformGFXRenderer* pRenderer)
    : GTextureImplNode(pRenderer->GetTextureList()), m_pRenderer(pRenderer), m_pTextureAsset(nullptr), m_Width(0),
      m_Height(0), pTexData(nullptr), TexSize(0), IsAlpha(0), m_GXFormat(GX_TF_RGBA8)
{
    memset(&m_pTexObj, 0, sizeof(m_pTexObj));
}

PlatformGFXTexture::~PlatformGFXTexture()
{
    Cleanup();
    m_pRenderer = nullptr;
}

GRenderer* PlatformGFXTexture::GetRenderer() const
{
    return m_pRenderer;
}

bool PlatformGFXTexture::InitTexture(TextureAsset* pTextureAsset)
{
    m_pTextureAsset = pTextureAsset;
    return true;
}

void PlatformGFXTexture::SetWrapMode(GXTexWrapMode mode)
{
    // For a texture backed by an asset this changes the object the asset hands out, not a copy
    // held here.
    GXTexObj* pObj = GetTexObj();
    if (pObj != nullptr)
        GXInitTexObjWrapMode(pObj, mode, mode);
}

GXTexObj* PlatformGFXTexture::GetTexObj()
{
    // The asset wins even when the texture also has texels of its own. Null means there is nothing
    // to draw from, so callers have to test for it.
    if (m_pTextureAsset != nullptr)
        return m_pTextureAsset->GetTexture();
    return pTexData != nullptr ? &m_pTexObj : nullptr;
}

void PlatformGFXTexture::Cleanup()
{
    if (pTexData != nullptr)
    {
        VXfree(pTexData);
        pTexData = nullptr;
    }
    m_Width = 0;
    m_Height = 0;
}

void PlatformGFXTexture::RemoveFromRenderer()
{
    Cleanup();
    m_pRenderer = nullptr;
    // The extra reference keeps this object alive while the handlers run, since one of them may
    // drop the last other reference. The node is unlinked before Release, which may delete the
    // object.
    AddRef();
    CallHandlers(Event_RendererReleased);
    if (IsLinked())
        RemoveNode();
    Release();
}

int PlatformGFXTexture::GetTextureSize(int bpp, int w, int h)
{
    // Sizes are rounded up to whole tiles: 10 x 5 texels take 16 * 8 = 128 bytes at one byte each,
    // and 4 * 12 * 8 = 384 at four.
    if (bpp == 1)
        return ((w + 7) & ~7) * ((h + 3) & ~3);
    return bpp * ((w + 3) & ~3) * ((h + 3) & ~3);
}

void PlatformGFXTexture::LoadTextureTile(unsigned char* pDest, const unsigned char* pSrc, int w, int h, int bpp, int pitch)
{
    if (bpp == 4 || bpp == 2)
    {
        int tilesX = (w + 3) / 4, tilesY = (h + 3) / 4;
        int tileBytes = bpp == 4 ? 64 : 32;
        for (int ty = 0; ty < tilesY; ++ty)
            for (int tx = 0; tx < tilesX; ++tx)
            {
                // Tiles lie row after row. An image 10 wide has 3 tiles across, so at bpp 4 tile
                // (1, 1) is number 4 and starts at byte 256.
                unsigned char* pTile = pDest + (ty * tilesX + tx) * tileBytes;
                for (int row = 0; row < 4; ++row)
                    for (int col = 0; col < 4; ++col)
                    {
                        int x = tx * 4 + col, y = ty * 4 + row;
                        // Padding texels beyond the image are left as they were, so the caller
                        // clears the block beforehand.
                        if (x >= w || y >= h)
                            continue;
                        int k = row * 4 + col;
                        if (bpp == 4)
                        {
                            const unsigned char* s = pSrc + y * pitch + x * 4;
                            // An RGBA8 tile is split in two: 32 bytes of alpha and red pairs, then
                            // 32 bytes of green and blue pairs. The source has its bytes in the
                            // order red, green, blue, alpha.
                            pTile[2 * k] = s[3];
                            pTile[2 * k + 1] = s[0];
                            pTile[32 + 2 * k] = s[1];
                            pTile[32 + 2 * k + 1] = s[2];
                        }
                        else
                        {
                            // The source byte becomes the alpha and the intensity is full. The
                            // source has one byte a texel here, although bpp is 2.
                            pTile[2 * k] = pSrc[y * pitch + x];
                            pTile[2 * k + 1] = 255;
                        }
                    }
            }
    }
    else if (bpp == 1)
    {
        int tilesX = (w + 7) / 8, tilesY = (h + 3) / 4;
        for (int ty = 0; ty < tilesY; ++ty)
            for (int tx = 0; tx < tilesX; ++tx)
            {
                unsigned char* pTile = pDest + (ty * tilesX + tx) * 32;
                for (int row = 0; row < 4; ++row)
                    for (int col = 0; col < 8; ++col)
                    {
                        int x = tx * 8 + col, y = ty * 4 + row;
                        if (x < w && y < h)
                            pTile[row * 8 + col] = pSrc[y * pitch + x];
                    }
            }
    }
}

// The level of half the size, each texel the mean of the two by two it covers, tiled like level 0.
static void GFXLoadHalfLevel(unsigned char* pDest, const unsigned char* pSrc, int w, int h, int bpp, int pitch)
{
    if (bpp <= 0 || (w <= 1 && h <= 1))
        return;
    // Halving rounds down but stops at 1, so a 5 x 1 image gives 2 x 1 and its last column is not
    // sampled.
    const int halfW = w > 1 ? w / 2 : 1, halfH = h > 1 ? h / 2 : 1;
    unsigned char* pHalf = static_cast<unsigned char*>(VXmalloc((size_t)halfW * halfH * bpp, "WiiGFXRenderer", __LINE__));
    if (pHalf == nullptr)
        return;
    for (int y = 0; y < halfH; ++y)
        for (int x = 0; x < halfW; ++x)
        {
            const int x0 = w > 1 ? 2 * x : 0, y0 = h > 1 ? 2 * y : 0;
            // On a side of length 1 both samples fall on the same texel, which then counts twice
            // and keeps the divisor at 4.
            const int x1 = x0 + 1 < w ? x0 + 1 : x0, y1 = y0 + 1 < h ? y0 + 1 : y0;
            for (int c = 0; c < bpp; ++c)
            {
                const int sum = pSrc[y0 * pitch + x0 * bpp + c] + pSrc[y0 * pitch + x1 * bpp + c] +
                                pSrc[y1 * pitch + x0 * bpp + c] + pSrc[y1 * pitch + x1 * bpp + c];
                // Adding 2 rounds to nearest: 1, 2, 2, 2 sum to 7 and give 2, where plain division
                // would give 1.
                pHalf[(y * halfW + x) * bpp + c] = (unsigned char)((sum + 2) / 4);
            }
        }
    PlatformGFXTexture::LoadTextureTile(pDest, pHalf, halfW, halfH, bpp, halfW * bpp);
    VXfree(pHalf);
}

bool PlatformGFXTexture::InitTexture(GImageBase* pImage, int, int)
{
    // The old block goes before any check, so a refused image leaves the texture empty. A null
    // image is a valid way to empty it and still notifies the handlers.
    Cleanup();
    if (pImage == nullptr)
    {
        CallHandlers(Event_DataChange);
        return true;
    }
    int bpp = 0;
    IsAlpha = 0;
    switch (pImage->Format)
    {
    case GImageBase::Image_ARGB_8888: m_GXFormat = GX_TF_RGBA8; bpp = 4; break;
    case GImageBase::Image_RGB_888: m_GXFormat = GX_TF_RGBA8; bpp = 3; break;
    case GImageBase::Image_A_8: m_GXFormat = GX_TF_I8; bpp = 1; IsAlpha = 1; break;
    case GImageBase::Image_DXT1: m_GXFormat = GX_TF_CMPR; break;
    default: m_GXFormat = GX_TF_RGBA8; break;
    }
    if (pImage->Width <= 0 || pImage->Height <= 0 || pImage->Width > 1024 || pImage->Height > 1024)
        return false;
    m_Width = pImage->Width;
    m_Height = pImage->Height;
    // The object below is mipmapped with a level-of-detail range up to 1, so the graphics processor
    // may read the first smaller level: the block holds it, made from the image (a compressed image
    // brings only its first level and is not mipmapped).
    const int      compressed = pImage->IsDataCompressed() ? 1 : 0;
    // The size of level 0 is also the offset of the half level. A 64 x 64 RGBA8 image takes 16384
    // bytes, then 4096 for its 32 x 32 level.
    const uint32_t firstLevel = GXGetTexBufferSize((uint16_t)m_Width, (uint16_t)m_Height, m_GXFormat, GX_FALSE, 0);
    const uint32_t size = compressed ? firstLevel
                                     : GXGetTexBufferSize((uint16_t)m_Width, (uint16_t)m_Height, m_GXFormat, GX_TRUE, 2);
    pTexData = static_cast<unsigned char*>(VXmalloc(size, "WiiGFXRenderer", __LINE__));
    if (pTexData == nullptr)
    {
        // A zero size makes IsDataValid report false after a failed allocation.
        m_Width = m_Height = 0;
        return false;
    }
    memset(pTexData, 0, size);
    if (pImage->pData != nullptr)
    {
        // Compressed data is copied as it stands, limited to the smaller of the two sizes so that
        // neither buffer is overrun. Other images are read only if the pitch covers a full row;
        // otherwise the block stays zero.
        if (compressed)
            memcpy(pTexData, pImage->pData, pImage->DataSize < size ? pImage->DataSize : size);
        else if (pImage->Pitch >= pImage->Width * (bpp > 0 ? bpp : 1))
        {
            LoadTextureTile(pTexData, pImage->pData, m_Width, m_Height, bpp, pImage->Pitch);
            GFXLoadHalfLevel(pTexData + firstLevel, pImage->pData, m_Width, m_Height, bpp, pImage->Pitch);
        }
    }
    GXInitTexObj(&m_pTexObj, pTexData, (uint16_t)m_Width, (uint16_t)m_Height, m_GXFormat, GX_CLAMP, GX_CLAMP,
                 compressed ? GX_FALSE : GX_TRUE);
    GXInitTexObjLOD(&m_pTexObj, GX_LIN_MIP_LIN, GX_LINEAR, 0.0f, 1.0f, -0.5f, GX_FALSE, GX_FALSE, GX_ANISO_1);
    CallHandlers(Event_DataChange);
    return true;
}

bool PlatformGFXTexture::InitTexture(int width, int height, GImageBase::ImageFormat format, int mipmaps, int, int)
{
    if (width > 1024 || height > 1024 || width <= 0 || height <= 0 || mipmaps < 0 || mipmaps > 10)
        return false;
    VX_ASSERT(MemoryManager::Instance()->ValidateHeaps(), "Heap is Invalid!");
    Cleanup();
    int bpp = 4;
    IsAlpha = 0;
    switch (format)
    {
    case GImageBase::Image_A_8: m_GXFormat = GX_TF_I8; bpp = 1; IsAlpha = 1; break;
    case GImageBase::Image_DXT1: m_GXFormat = GX_TF_CMPR; bpp = 1; break;
    default: m_GXFormat = GX_TF_RGBA8; bpp = 4; break;
    }
    int size = GetTextureSize(bpp, width, height);
    int w = width, h = height;
    // mipmaps counts the levels after the first. A 32 x 16 RGBA8 texture with 2 of them needs 2048
    // + 512 + 128 = 2688 bytes.
    for (int level = 0; level < mipmaps; ++level)
    {
        w = w / 2 > 0 ? w / 2 : 1;
        h = h / 2 > 0 ? h / 2 : 1;
        size += GetTextureSize(bpp, w, h);
    }
    pTexData = static_cast<unsigned char*>(VXmalloc((unsigned long)size, "WiiGFXRenderer", __LINE__));
    if (pTexData == nullptr)
        return false;
    // An RGB texture starts at 0xFF because Update writes no alpha for three-byte sources: the
    // alpha set here is what keeps it opaque.
    memset(pTexData, format == GImageBase::Image_RGB_888 ? 0xFF : 0, (size_t)size);
    TexSize = size;
    m_Width = width;
    m_Height = height;
    GXInitTexObj(&m_pTexObj, pTexData, (uint16_t)width, (uint16_t)height, m_GXFormat, GX_CLAMP, GX_CLAMP,
                 mipmaps > 0 ? GX_TRUE : GX_FALSE);
    if (mipmaps > 0)
        GXInitTexObjLOD(&m_pTexObj, GX_LIN_MIP_LIN, GX_LINEAR, 0.0f, (float)(mipmaps + 1), -0.5f, GX_FALSE, GX_FALSE, GX_ANISO_1);
    VX_ASSERT(MemoryManager::Instance()->ValidateHeaps(), "Heap is Invalid!");
    CallHandlers(Event_DataChange);
    return true;
}

void PlatformGFXTexture::Update(int level, int n, const UpdateRect* pRects, const GImageBase* pImage)
{
    if (pImage == nullptr || pRects == nullptr || pTexData == nullptr || level < 0)
        return;
    int bytes = 0;
    if (pImage->Format == GImageBase::Image_ARGB_8888 || pImage->Format == GImageBase::Image_RGB_888)
        bytes = 4;
    else if (pImage->Format == GImageBase::Image_A_8)
        bytes = 1;
    // One-byte images go only into I8 textures, and I8 textures take nothing else, because the
    // offsets below depend on the texel size.
    if (bytes == 0 || (bytes == 1) != (m_GXFormat == GX_TF_I8))
        return;
    int srcBytes = pImage->Format == GImageBase::Image_RGB_888 ? 3 : bytes;
    Renderer* pRenderer = Core::GetRenderer();
    // The wait comes before the first write because GX may still be reading these texels for
    // earlier draws.
    if (pRenderer != nullptr)
        pRenderer->WaitForGX();
    unsigned char* pLevel = pTexData;
    int w = m_Width, h = m_Height;
    // Steps over the larger levels with the same halving and padding as the blank allocation; the
    // two must change together.
    for (int i = 0; i < level; ++i)
    {
        pLevel += GetTextureSize(bytes, w, h);
        w = w / 2 > 0 ? w / 2 : 1;
        h = h / 2 > 0 ? h / 2 : 1;
    }
    int tw = bytes == 1 ? ((w + 7) & ~7) : ((w + 3) & ~3);
    int levelSize = GetTextureSize(bytes, w, h);
    // For a texture allocated blank, TexSize is the block's size in bytes, so a level ending
    // beyond it is refused before anything is written.
    if (pLevel + levelSize > pTexData + TexSize && TexSize != 0)
        return;
    for (int r = 0; r < n; ++r)
    {
        const UpdateRect& rect = pRects[r];
        int left = (int)rect.source.Left, top = (int)rect.source.Top;
        // Right and Bottom are exclusive; an empty or inverted rectangle runs no loop.
        int cols = (int)rect.source.Right - left, rows = (int)rect.source.Bottom - top;
        for (int row = 0; row < rows; ++row)
            for (int col = 0; col < cols; ++col)
            {
                int X = rect.destX + col, Y = rect.destY + row;
                int sx = left + col, sy = top + row;
                // Texels outside the level or the image are not touched.
                if (X < 0 || Y < 0 || X >= w || Y >= h || sx < 0 || sy < 0 || sx >= pImage->Width || sy >= pImage->Height)
                    continue;
                const unsigned char* s = pImage->pData + pImage->Pitch * sy + sx * srcBytes;
                if (bytes == 4)
                {
                    // Adds the rows of tiles above, the tiles to the left, then the place inside
                    // the tile. With tw 16, texel (6, 5) gives 256 + 64 + 8 + 4 = 332, which is
                    // byte 12 of tile 5, as LoadTextureTile places it.
                    int offset = (Y & ~3) * tw * 4 + (X & ~3) * 16 + (Y & 3) * 8 + (X & 3) * 2;
                    if (srcBytes == 4)
                        pLevel[offset] = s[3];
                    pLevel[offset + 1] = s[0];
                    pLevel[offset + 32] = s[1];
                    pLevel[offset + 33] = s[2];
                }
                else
                    pLevel[(Y & ~3) * tw + (X >> 3) * 32 + (Y & 3) * 8 + (X & 7)] = s[0];
            }
    }
    // GX may hold the old texels in its texture cache, so it is invalidated after the writes and
    // before handlers can draw again.
    GXInvalidateTexAll();
    CallHandlers(Event_DataChange);
}
