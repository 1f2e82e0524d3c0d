#include "Host/WiiSDK/GX/TexturePredecode.h"

#include "Host/HostLibraryCall.h"
#include "Host/Video/GL.h"
#include "Host/WiiSDK/GX/TextureCodec.h"
#include "Host/WiiSDK/GXEnums.h"
#include "Host/WiiSDK/GXHost.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <stdlib.h>
#include <string.h>

namespace
{
const int kPredecodeMaxLevels = 11;

// A texture keeps a copy of the texels and palette it came from: a texture written after it loaded
// (a copy target, a test) no longer matches and is decoded afresh, never served stale. Once made into
// a GL texture its decoded levels are gone and only the GL texture and the copies are left.
struct PredecodedTexture
{
    const uint8_t*     pSrc;
    uint32_t           srcSize;
    int                width;
    int                height;
    uint32_t           format;
    uint32_t           paletteFormat;
    size_t             paletteEntries;
    int                numLevels;
    int                taken;    // a level went to a decode: the rest is never made into a texture
    int                state;    // PredecodeState_*
    uint32_t           levelOffset[kPredecodeMaxLevels];
    uint32_t           levelSize[kPredecodeMaxLevels];
    uint8_t*           pRgba[kPredecodeMaxLevels];
    uint8_t*           pSrcCopy;
    uint8_t*           pPaletteCopy;
    GLuint             texture;
    PredecodedTexture* pNext;
};

// Decoded texels come from the C library, like the stand-in's upload buffers, never the program's heaps.
const size_t kPredecodeBudget = 96u << 20;
// A frame makes at most this many bytes of textures, so that a stream of loads spreads over frames.
const size_t kUploadBytesPerCall = 16u << 20;

// A texture's levels are decoded on a thread of the stand-in's own, so the loader that read them goes
// on to its next asset; a draw or a bind that needs one first takes or awaits its decode.
enum { PredecodeState_Pending, PredecodeState_Decoding, PredecodeState_Ready };

std::mutex            s_PredecodeMutex;
// Never destroyed: the worker may still wait on them while the program exits.
alignas(std::condition_variable) unsigned char s_PredecodeWorkStorage[sizeof(std::condition_variable)];
alignas(std::condition_variable) unsigned char s_PredecodeDoneStorage[sizeof(std::condition_variable)];
std::condition_variable& PredecodeWork()   // a texture is pending
{
    static std::condition_variable* s_pWork = new (s_PredecodeWorkStorage) std::condition_variable();
    return *s_pWork;
}
std::condition_variable& PredecodeDone()   // a decode finished
{
    static std::condition_variable* s_pDone = new (s_PredecodeDoneStorage) std::condition_variable();
    return *s_pDone;
}
int                   s_PredecodeWorkerStarted = 0;
PredecodedTexture*    s_pPredecoded = nullptr;
// Textures of texels forgotten after their upload: deleted by the graphics thread's next upload call.
PredecodedTexture*    s_pDoomedTextures = nullptr;
std::atomic<size_t>   s_PredecodedBytes{0};

int PredecodeIsIndexed(uint32_t format)
{
    uint32_t base = TextureCodecBaseFormat(format);
    return base == GX_TF_C4 || base == GX_TF_C8 || base == GX_TF_C14X2;
}

int PredecodeLevelWidth(const PredecodedTexture& t, int level)
{
    int w = t.width;
    for (int l = 0; l < level; ++l)
        w = w > 1 ? w / 2 : 1;
    return w;
}

int PredecodeLevelHeight(const PredecodedTexture& t, int level)
{
    int h = t.height;
    for (int l = 0; l < level; ++l)
        h = h > 1 ? h / 2 : 1;
    return h;
}

size_t PredecodeLevelBytes(const PredecodedTexture& t, int level)
{
    return (size_t)PredecodeLevelWidth(t, level) * PredecodeLevelHeight(t, level) * 4;
}

void PredecodeFreeLevel(PredecodedTexture* pTexture, int level)
{
    if (pTexture->pRgba[level] == nullptr)
        return;
    s_PredecodedBytes.fetch_sub(PredecodeLevelBytes(*pTexture, level));
    free(pTexture->pRgba[level]);
    pTexture->pRgba[level] = nullptr;
}

// Frees all but the GL texture, which only the graphics thread may delete.
void PredecodeFree(PredecodedTexture* pTexture)
{
    for (int level = 0; level < pTexture->numLevels; ++level)
        PredecodeFreeLevel(pTexture, level);
    free(pTexture->pSrcCopy);
    free(pTexture->pPaletteCopy);
    free(pTexture);
}

int PredecodeIsLive(const PredecodedTexture& t)
{
    if (t.texture != 0)
        return 1;
    for (int level = 0; level < t.numLevels; ++level)
        if (t.pRgba[level] != nullptr)
            return 1;
    return 0;
}

// The texels and palette are still what was decoded.
int PredecodeStillMatches(const PredecodedTexture& t, const uint8_t* pSrc, size_t srcSize, uint32_t srcOffset,
                          uint32_t compareSize, const uint8_t* pPalette, size_t paletteEntries, uint32_t paletteFormat)
{
    if (srcSize < compareSize || memcmp(t.pSrcCopy + srcOffset, pSrc, compareSize) != 0)
        return 0;
    if (!PredecodeIsIndexed(t.format))
        return 1;
    return pPalette != nullptr && paletteEntries == t.paletteEntries && paletteFormat == t.paletteFormat &&
           memcmp(t.pPaletteCopy, pPalette, paletteEntries * 2) == 0;
}

// Decodes every level of a claimed texture into the buffers it was given (no lock held; only the
// decoded texels are written). Returns the levels that failed, one bit each.
uint32_t PredecodeDecodeLevels(const PredecodedTexture* pTexture)
{
    uint32_t failed = 0;
    for (int level = 0; level < pTexture->numLevels; ++level)
        if (!TextureCodecDecodeUncached(pTexture->pSrcCopy + pTexture->levelOffset[level], pTexture->levelSize[level],
                                        PredecodeLevelWidth(*pTexture, level), PredecodeLevelHeight(*pTexture, level),
                                        pTexture->format, pTexture->pPaletteCopy, pTexture->paletteEntries,
                                        pTexture->paletteFormat, pTexture->pRgba[level]))
            failed |= 1u << level;
    return failed;
}

// Ends a decode claimed under the lock.
void PredecodeFinish(PredecodedTexture* pTexture, uint32_t failed)
{
    pTexture->state = PredecodeState_Ready;
    // Checked before it was queued; a level that still fails is never served, nor the texture made.
    for (int level = 0; level < pTexture->numLevels; ++level)
        if (failed & (1u << level))
            pTexture->taken = 1, PredecodeFreeLevel(pTexture, level);
    PredecodeDone().notify_all();
}

void* PredecodeWorker(void*)
{
    std::unique_lock<std::mutex> lock(s_PredecodeMutex);
    for (;;)
    {
        PredecodedTexture* pClaim = nullptr;
        for (PredecodedTexture* pTexture = s_pPredecoded; pTexture != nullptr; pTexture = pTexture->pNext)
            if (pTexture->state == PredecodeState_Pending)
                pClaim = pTexture;   // the list is newest first: the last pending one is the oldest
        if (pClaim == nullptr)
        {
            PredecodeWork().wait(lock);
            continue;
        }
        pClaim->state = PredecodeState_Decoding;
        lock.unlock();
        uint32_t failed = PredecodeDecodeLevels(pClaim);
        lock.lock();
        PredecodeFinish(pClaim, failed);
    }
    return nullptr;
}

// Under the lock. Without a worker the caller decodes at once.
int PredecodeStartWorker()
{
    if (s_PredecodeWorkerStarted == 0)
    {
        pthread_t      thread;
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        s_PredecodeWorkerStarted = pthread_create(&thread, &attributes, PredecodeWorker, nullptr) == 0 ? 1 : -1;
        pthread_attr_destroy(&attributes);
    }
    return s_PredecodeWorkerStarted > 0;
}

// Under the lock: a texture the caller needs now is decoded by it, or its decode awaited. Returns
// with the texture ready, or with it gone (forgotten meanwhile; the caller searches again).
void PredecodeMakeReady(std::unique_lock<std::mutex>& lock, PredecodedTexture* pTexture)
{
    if (pTexture->state == PredecodeState_Pending)
    {
        pTexture->state = PredecodeState_Decoding;
        lock.unlock();
        uint32_t failed = PredecodeDecodeLevels(pTexture);
        lock.lock();
        PredecodeFinish(pTexture, failed);
        return;
    }
    if (pTexture->state == PredecodeState_Decoding)
        PredecodeDone().wait(lock);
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
    PredecodedTexture* pTexture = (PredecodedTexture*)calloc(1, sizeof(PredecodedTexture));
    if (pTexture == nullptr)
        return 0;
    pTexture->pSrc = (const uint8_t*)pData;
    pTexture->width = width;
    pTexture->height = height;
    pTexture->format = format;
    pTexture->paletteFormat = indexed ? paletteFormat : 0;
    pTexture->paletteEntries = indexed ? paletteEntries : 0;
    // The levels the bytes hold and the budget allows, and the copy of the texels they are decoded from.
    uint32_t total = 0;
    int      w = width, h = height;
    for (int level = 0; level < kPredecodeMaxLevels; ++level)
    {
        uint32_t size = TextureCodecLevelSize(w, h, format);
        size_t   rgbaBytes = (size_t)w * h * 4;
        if (size == 0 || size > dataSize - total || s_PredecodedBytes.load() + rgbaBytes > kPredecodeBudget)
            break;
        uint8_t* pRgba = (uint8_t*)malloc(rgbaBytes);
        if (pRgba == nullptr)
            break;
        pTexture->pRgba[level] = pRgba;
        s_PredecodedBytes.fetch_add(rgbaBytes);
        pTexture->levelOffset[level] = total;
        pTexture->levelSize[level] = size;
        total += size;
        pTexture->numLevels = level + 1;
        if (!mipmap || (w == 1 && h == 1))
            break;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    pTexture->srcSize = total;
    pTexture->pSrcCopy = total != 0 ? (uint8_t*)malloc(total) : nullptr;
    pTexture->pPaletteCopy = paletteBytes != 0 ? (uint8_t*)malloc(paletteBytes) : nullptr;
    if (pTexture->numLevels == 0 || pTexture->pSrcCopy == nullptr || (paletteBytes != 0 && pTexture->pPaletteCopy == nullptr))
    {
        PredecodeFree(pTexture);
        return 0;
    }
    memcpy(pTexture->pSrcCopy, pData, total);
    if (paletteBytes != 0)
        memcpy(pTexture->pPaletteCopy, pPalette, paletteBytes);
    int kept = pTexture->numLevels;
    std::unique_lock<std::mutex> lock(s_PredecodeMutex);
    pTexture->state = PredecodeState_Pending;
    pTexture->pNext = s_pPredecoded;
    s_pPredecoded = pTexture;
    if (PredecodeStartWorker())
        PredecodeWork().notify_one();
    else
        PredecodeMakeReady(lock, pTexture);
    return kept;
}

void GXHostForgetPredecoded(const void* pData, uint32_t dataSize)
{
    if (pData == nullptr)
        return;
    const uint8_t* pBegin = (const uint8_t*)pData;
    const uint8_t* pEnd = pBegin + dataSize;
    PredecodedTexture* pDrop = nullptr;
    {
        std::unique_lock<std::mutex> lock(s_PredecodeMutex);
        // A decode under way finishes first: once this returns nothing of the texels is held.
        for (int busy = 1; busy;)
        {
            busy = 0;
            for (PredecodedTexture* pTexture = s_pPredecoded; pTexture != nullptr && !busy; pTexture = pTexture->pNext)
                busy = pTexture->pSrc >= pBegin && pTexture->pSrc < pEnd && pTexture->state == PredecodeState_Decoding;
            if (busy)
                PredecodeDone().wait(lock);
        }
        PredecodedTexture** ppLink = &s_pPredecoded;
        while (*ppLink != nullptr)
        {
            PredecodedTexture* pTexture = *ppLink;
            if (pTexture->pSrc < pBegin || pTexture->pSrc >= pEnd)
            {
                ppLink = &pTexture->pNext;
                continue;
            }
            *ppLink = pTexture->pNext;
            if (pTexture->texture != 0)
            {
                // Only the GL texture's name is kept, for the graphics thread to delete.
                PredecodedTexture* pDoomed = (PredecodedTexture*)calloc(1, sizeof(PredecodedTexture));
                if (pDoomed != nullptr)
                {
                    pDoomed->texture = pTexture->texture;
                    pDoomed->pNext = s_pDoomedTextures;
                    s_pDoomedTextures = pDoomed;
                }
                pTexture->texture = 0;
            }
            pTexture->pNext = pDrop;
            pDrop = pTexture;
        }
    }
    while (pDrop != nullptr)
    {
        PredecodedTexture* pNext = pDrop->pNext;
        PredecodeFree(pDrop);
        pDrop = pNext;
    }
}

size_t GXHostPredecodedBytes() { return s_PredecodedBytes.load(); }

int GXHostUploadPredecoded()
{
    if (!GXHostIsReady())
        return 0;
    std::lock_guard<std::mutex> lock(s_PredecodeMutex);
    if (s_pPredecoded == nullptr && s_pDoomedTextures == nullptr)
        return 0;
    HostLibraryCall libraryCall;
    while (s_pDoomedTextures != nullptr)
    {
        PredecodedTexture* pDoomed = s_pDoomedTextures;
        s_pDoomedTextures = pDoomed->pNext;
        glDeleteTextures(1, &pDoomed->texture);
        free(pDoomed);
    }
    GLint boundTexture = 0, unpackAlignment = 4;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &boundTexture);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpackAlignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    int    made = 0;
    size_t bytes = 0;
    for (PredecodedTexture* pTexture = s_pPredecoded; pTexture != nullptr && bytes < kUploadBytesPerCall;
         pTexture = pTexture->pNext)
    {
        // One still decoding is made by a later frame.
        if (pTexture->texture != 0 || pTexture->taken || pTexture->state != PredecodeState_Ready)
            continue;
        glGenTextures(1, &pTexture->texture);
        glBindTexture(GL_TEXTURE_2D, pTexture->texture);
        for (int level = 0; level < pTexture->numLevels; ++level)
        {
            glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, PredecodeLevelWidth(*pTexture, level),
                         PredecodeLevelHeight(*pTexture, level), 0, GL_RGBA, GL_UNSIGNED_BYTE, pTexture->pRgba[level]);
            bytes += PredecodeLevelBytes(*pTexture, level);
            PredecodeFreeLevel(pTexture, level);
        }
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, pTexture->numLevels - 1);
        ++made;
    }
    glBindTexture(GL_TEXTURE_2D, (GLuint)boundTexture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment);
    return made;
}

int GXHostUploadedAheadCount()
{
    std::lock_guard<std::mutex> lock(s_PredecodeMutex);
    int count = 0;
    for (const PredecodedTexture* pTexture = s_pPredecoded; pTexture != nullptr; pTexture = pTexture->pNext)
        count += pTexture->texture != 0 ? 1 : 0;
    return count;
}

void GXHostWaitForPredecodes()
{
    std::unique_lock<std::mutex> lock(s_PredecodeMutex);
    for (;;)
    {
        PredecodedTexture* pBusy = nullptr;
        for (PredecodedTexture* pTexture = s_pPredecoded; pTexture != nullptr && pBusy == nullptr; pTexture = pTexture->pNext)
            if (pTexture->state != PredecodeState_Ready)
                pBusy = pTexture;
        if (pBusy == nullptr)
            return;
        PredecodeMakeReady(lock, pBusy);
    }
}

int TexturePredecodeTake(const uint8_t* pSrc, size_t srcSize, int width, int height, uint32_t format,
                         const uint8_t* pPalette, size_t paletteEntries, uint32_t paletteFormat, uint8_t* pRgba)
{
    if (s_PredecodedBytes.load() == 0 || pSrc == nullptr)
        return 0;
    int served = 0;
    PredecodedTexture* pDone = nullptr;
    {
        std::unique_lock<std::mutex> lock(s_PredecodeMutex);
        for (PredecodedTexture** ppLink = &s_pPredecoded; *ppLink != nullptr;)
        {
            PredecodedTexture* pTexture = *ppLink;
            int level = -1;
            if (pTexture->format == format && pSrc >= pTexture->pSrc &&
                pSrc < pTexture->pSrc + pTexture->srcSize)
                for (int l = 0; l < pTexture->numLevels; ++l)
                    if (pTexture->pSrc + pTexture->levelOffset[l] == pSrc && pTexture->pRgba[l] != nullptr &&
                        PredecodeLevelWidth(*pTexture, l) == width && PredecodeLevelHeight(*pTexture, l) == height)
                        level = l;
            if (level < 0)
            {
                ppLink = &pTexture->pNext;
                continue;
            }
            if (pTexture->state != PredecodeState_Ready)
            {
                // Needed now: decoded here or awaited, then looked for again from the start.
                PredecodeMakeReady(lock, pTexture);
                ppLink = &s_pPredecoded;
                continue;
            }
            if (PredecodeStillMatches(*pTexture, pSrc, srcSize, pTexture->levelOffset[level], pTexture->levelSize[level],
                                      pPalette, paletteEntries, paletteFormat))
            {
                memcpy(pRgba, pTexture->pRgba[level], PredecodeLevelBytes(*pTexture, level));
                served = 1;
            }
            // Served or stale, the level is done with: the texture lives on in the GL copy or is decoded afresh.
            PredecodeFreeLevel(pTexture, level);
            pTexture->taken = 1;
            if (!PredecodeIsLive(*pTexture))
            {
                *ppLink = pTexture->pNext;
                pDone = pTexture;
            }
            break;
        }
    }
    if (pDone != nullptr)
        PredecodeFree(pDone);
    return served;
}

uint32_t TexturePredecodeTakeUploaded(const uint8_t* pSrc, size_t srcSize, int width, int height, uint32_t format,
                                      const uint8_t* pPalette, size_t paletteEntries, uint32_t paletteFormat,
                                      int levels)
{
    if (pSrc == nullptr)
        return 0;
    PredecodedTexture* pFound = nullptr;
    {
        std::lock_guard<std::mutex> lock(s_PredecodeMutex);
        for (PredecodedTexture** ppLink = &s_pPredecoded; *ppLink != nullptr; ppLink = &(*ppLink)->pNext)
        {
            PredecodedTexture* pTexture = *ppLink;
            if (pTexture->texture != 0 && pTexture->pSrc == pSrc && pTexture->width == width &&
                pTexture->height == height && pTexture->format == format)
            {
                *ppLink = pTexture->pNext;
                pFound = pTexture;
                break;
            }
        }
    }
    if (pFound == nullptr)
        return 0;
    GLuint texture = pFound->texture;
    pFound->texture = 0;
    if (pFound->numLevels != levels ||
        !PredecodeStillMatches(*pFound, pSrc, srcSize, 0, pFound->srcSize, pPalette, paletteEntries, paletteFormat))
    {
        HostLibraryCall libraryCall;
        glDeleteTextures(1, &texture);
        texture = 0;
    }
    PredecodeFree(pFound);
    return texture;
}
