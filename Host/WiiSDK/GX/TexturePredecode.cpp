#include "Host/WiiSDK/GX/TexturePredecode.h"

#include "Host/WiiSDK/GX/TextureCodec.h"
#include "Host/WiiSDK/GXEnums.h"

#include <atomic>
#include <mutex>
#include <stdlib.h>
#include <string.h>

namespace
{
// A level keeps a copy of the texels and palette it came from: a texture written after it loaded
// (a copy target, a test) no longer matches and is decoded afresh, never served stale.
struct PredecodedLevel
{
    const uint8_t*   pSrc;
    uint32_t         srcSize;
    int              width;
    int              height;
    uint32_t         format;
    uint32_t         paletteFormat;
    size_t           paletteEntries;
    uint8_t*         pSrcCopy;
    uint8_t*         pPaletteCopy;
    uint8_t*         pRgba;
    PredecodedLevel* pNext;
};

// Decoded texels come from the C library, like the stand-in's upload buffers, never the program's heaps.
const size_t kPredecodeBudget = 96u << 20;

std::mutex            s_PredecodeMutex;
PredecodedLevel*      s_pPredecoded = nullptr;
std::atomic<size_t>   s_PredecodedBytes{0};

int PredecodeIsIndexed(uint32_t format)
{
    uint32_t base = TextureCodecBaseFormat(format);
    return base == GX_TF_C4 || base == GX_TF_C8 || base == GX_TF_C14X2;
}

size_t PredecodeLevelBytes(const PredecodedLevel& level) { return (size_t)level.width * level.height * 4; }

void PredecodeFree(PredecodedLevel* pLevel)
{
    s_PredecodedBytes.fetch_sub(PredecodeLevelBytes(*pLevel));
    free(pLevel->pSrcCopy);
    free(pLevel->pPaletteCopy);
    free(pLevel->pRgba);
    free(pLevel);
}
} // namespace

int GXHostPredecodeTexture(const void* pData, uint32_t dataSize, uint16_t width, uint16_t height, uint32_t format,
                           int mipmap, const void* pPalette, uint16_t paletteEntries, uint32_t paletteFormat)
{
    TextureTiling tiling;
    if (pData == nullptr || width == 0 || height == 0 || !TextureCodecTiling(TextureCodecBaseFormat(format), &tiling))
        return 0;
    int indexed = PredecodeIsIndexed(format);
    if (indexed && pPalette == nullptr)
        return 0;
    size_t paletteBytes = indexed ? (size_t)paletteEntries * 2 : 0;
    const uint8_t* pLevelSrc = (const uint8_t*)pData;
    uint32_t       left = dataSize;
    int            w = width, h = height, kept = 0;
    for (int level = 0; level < 11; ++level)
    {
        uint32_t size = TextureCodecLevelSize(w, h, format);
        size_t   rgbaBytes = (size_t)w * h * 4;
        if (size == 0 || size > left || s_PredecodedBytes.load() + rgbaBytes > kPredecodeBudget)
            break;
        PredecodedLevel* pLevel = (PredecodedLevel*)calloc(1, sizeof(PredecodedLevel));
        if (pLevel == nullptr)
            break;
        pLevel->pSrc = pLevelSrc;
        pLevel->srcSize = size;
        pLevel->width = w;
        pLevel->height = h;
        pLevel->format = format;
        pLevel->paletteFormat = indexed ? paletteFormat : 0;
        pLevel->paletteEntries = indexed ? paletteEntries : 0;
        pLevel->pSrcCopy = (uint8_t*)malloc(size);
        pLevel->pPaletteCopy = paletteBytes != 0 ? (uint8_t*)malloc(paletteBytes) : nullptr;
        pLevel->pRgba = (uint8_t*)malloc(rgbaBytes);
        s_PredecodedBytes.fetch_add(rgbaBytes);
        if (pLevel->pSrcCopy == nullptr || pLevel->pRgba == nullptr || (paletteBytes != 0 && pLevel->pPaletteCopy == nullptr))
        {
            PredecodeFree(pLevel);
            break;
        }
        memcpy(pLevel->pSrcCopy, pLevelSrc, size);
        if (paletteBytes != 0)
            memcpy(pLevel->pPaletteCopy, pPalette, paletteBytes);
        if (!TextureCodecDecodeUncached(pLevel->pSrcCopy, size, w, h, format, pLevel->pPaletteCopy, pLevel->paletteEntries,
                                        pLevel->paletteFormat, pLevel->pRgba))
        {
            PredecodeFree(pLevel);
            break;
        }
        {
            std::lock_guard<std::mutex> lock(s_PredecodeMutex);
            pLevel->pNext = s_pPredecoded;
            s_pPredecoded = pLevel;
        }
        ++kept;
        if (!mipmap || (w == 1 && h == 1))
            break;
        pLevelSrc += size;
        left -= size;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return kept;
}

void GXHostForgetPredecoded(const void* pData, uint32_t dataSize)
{
    if (s_PredecodedBytes.load() == 0 || pData == nullptr)
        return;
    const uint8_t* pBegin = (const uint8_t*)pData;
    const uint8_t* pEnd = pBegin + dataSize;
    PredecodedLevel* pDrop = nullptr;
    {
        std::lock_guard<std::mutex> lock(s_PredecodeMutex);
        PredecodedLevel** ppLink = &s_pPredecoded;
        while (*ppLink != nullptr)
        {
            PredecodedLevel* pLevel = *ppLink;
            if (pLevel->pSrc >= pBegin && pLevel->pSrc < pEnd)
            {
                *ppLink = pLevel->pNext;
                pLevel->pNext = pDrop;
                pDrop = pLevel;
            }
            else
                ppLink = &pLevel->pNext;
        }
    }
    while (pDrop != nullptr)
    {
        PredecodedLevel* pNext = pDrop->pNext;
        PredecodeFree(pDrop);
        pDrop = pNext;
    }
}

size_t GXHostPredecodedBytes() { return s_PredecodedBytes.load(); }

int TexturePredecodeTake(const uint8_t* pSrc, size_t srcSize, int width, int height, uint32_t format,
                         const uint8_t* pPalette, size_t paletteEntries, uint32_t paletteFormat, uint8_t* pRgba)
{
    if (s_PredecodedBytes.load() == 0 || pSrc == nullptr)
        return 0;
    int indexed = PredecodeIsIndexed(format);
    PredecodedLevel* pFound = nullptr;
    {
        std::lock_guard<std::mutex> lock(s_PredecodeMutex);
        PredecodedLevel** ppLink = &s_pPredecoded;
        for (; *ppLink != nullptr; ppLink = &(*ppLink)->pNext)
        {
            PredecodedLevel* pLevel = *ppLink;
            if (pLevel->pSrc == pSrc && pLevel->width == width && pLevel->height == height && pLevel->format == format)
            {
                *ppLink = pLevel->pNext;
                pFound = pLevel;
                break;
            }
        }
    }
    if (pFound == nullptr)
        return 0;
    int same = srcSize >= pFound->srcSize && memcmp(pFound->pSrcCopy, pSrc, pFound->srcSize) == 0;
    if (same && indexed)
        same = pPalette != nullptr && paletteEntries == pFound->paletteEntries && paletteFormat == pFound->paletteFormat &&
               memcmp(pFound->pPaletteCopy, pPalette, paletteEntries * 2) == 0;
    if (same)
        memcpy(pRgba, pFound->pRgba, PredecodeLevelBytes(*pFound));
    // Served or stale, the level is done with: the texture lives on in the GL copy or is decoded afresh.
    PredecodeFree(pFound);
    return same;
}
