/*
 * Fills texture and palette descriptors in the caller's memory, then copies them into g_GXState
 * when they are loaded into a map or palette slot. A descriptor changed after its load has to be
 * loaded again before the drawing state sees the change. The copies carry the data pointer and not
 * the texels, so that memory must outlive its use by the back end.
 */
#include "Host/WiiSDK/GX/GXState.h"
#include "Host/WiiSDK/GX/TextureCodec.h"
#include "Host/WiiSDK/GXEnumChecks.h"

#include <string.h>

void GXInitTexObj(GXTexObj* pObj, const void* pData, uint16_t width, uint16_t height, uint32_t format, GXTexWrapMode wrapS,
                  GXTexWrapMode wrapT, GXBool mipmap)
{
    // Clears what is not set below, such as the user pointer, the LOD bias and the colour index
    // flag, so a reused object keeps nothing from its former texture.
    memset(pObj, 0, sizeof(*pObj));
    pObj->pData = pData;
    pObj->width = width;
    pObj->height = height;
    pObj->format = format;
    pObj->wrapS = (uint8_t)wrapS;
    pObj->wrapT = (uint8_t)wrapT;
    pObj->mipmap = mipmap ? 1 : 0;
    pObj->minFilter = mipmap ? GX_LIN_MIP_LIN : GX_LINEAR;
    pObj->magFilter = GX_LINEAR;
    pObj->maxLod = mipmap ? 10.0f : 0.0f;
    pObj->edgeLod = 1;
    pObj->tlut = 0;
}

void GXInitTexObjCI(GXTexObj* pObj, const void* pData, uint16_t width, uint16_t height, uint32_t format, GXTexWrapMode wrapS,
                    GXTexWrapMode wrapT, GXBool mipmap, uint32_t tlutName)
{
    // Has to come first: it zeroes the whole object and would wipe the colour index flag and the
    // palette name.
    GXInitTexObj(pObj, pData, width, height, format, wrapS, wrapT, mipmap);
    pObj->isColorIndex = 1;
    pObj->tlut = tlutName;
}

void GXInitTexObjLOD(GXTexObj* pObj, GXTexFilter minFilter, GXTexFilter magFilter, float minLod, float maxLod, float lodBias,
                     GXBool biasClamp, GXBool edgeLod, GXAnisotropy maxAniso)
{
    pObj->minFilter = (uint8_t)minFilter;
    pObj->magFilter = (uint8_t)magFilter;
    // Levels are held to 0..10 and the bias to -4..3.99; a bias of 5 is stored as 3.99.
    pObj->minLod = minLod < 0.0f ? 0.0f : (minLod > 10.0f ? 10.0f : minLod);
    pObj->maxLod = maxLod < 0.0f ? 0.0f : (maxLod > 10.0f ? 10.0f : maxLod);
    pObj->lodBias = lodBias < -4.0f ? -4.0f : (lodBias > 3.99f ? 3.99f : lodBias);
    pObj->edgeLod = edgeLod ? 1 : 0;
    pObj->maxAniso = (uint8_t)maxAniso;
}

void GXInitTexObjWrapMode(GXTexObj* pObj, GXTexWrapMode wrapS, GXTexWrapMode wrapT)
{
    // Both modes are checked before either is stored, so one bad value leaves the object as it
    // was.
    if (!GXIsTexWrapMode(GXRawValue(wrapS)) || !GXIsTexWrapMode(GXRawValue(wrapT)))
        return;
    pObj->wrapS = (uint8_t)GXRawValue(wrapS);
    pObj->wrapT = (uint8_t)GXRawValue(wrapT);
}

void GXInitTexObjFilter(GXTexObj* pObj, GXTexFilter minFilter, GXTexFilter magFilter)
{
    if (!GXIsTexFilter(GXRawValue(minFilter)) || !GXIsTexFilter(GXRawValue(magFilter)))
        return;
    pObj->minFilter = (uint8_t)GXRawValue(minFilter);
    pObj->magFilter = (uint8_t)GXRawValue(magFilter);
}

void GXInitTexObjData(GXTexObj* pObj, const void* pData) { pObj->pData = pData; }
void GXInitTexObjTlut(GXTexObj* pObj, uint32_t tlutName) { pObj->tlut = tlutName; }
void GXInitTexObjUserData(GXTexObj* pObj, void* pUserData) { pObj->pUserData = pUserData; }
void* GXGetTexObjUserData(const GXTexObj* pObj) { return pObj->pUserData; }
void* GXGetTexObjData(const GXTexObj* pObj) { return (void*)pObj->pData; }
uint16_t GXGetTexObjWidth(const GXTexObj* pObj) { return pObj->width; }
uint16_t GXGetTexObjHeight(const GXTexObj* pObj) { return pObj->height; }
uint32_t GXGetTexObjFmt(const GXTexObj* pObj) { return pObj->format; }

void GXLoadTexObj(const GXTexObj* pObj, GXTexMapID map)
{
    if (!GXIsTexMapID(GXRawValue(map)) || pObj == nullptr)
        return;
    g_GXState.texMaps[map] = *pObj;
    g_GXState.texMapLoaded[map] = 1;
}

void GXInitTlutObj(GXTlutObj* pTlut, const void* pData, GXTlutFmt format, uint16_t numEntries)
{
    pTlut->pData = pData;
    pTlut->format = (uint32_t)format;
    pTlut->numEntries = numEntries;
}

void GXLoadTlut(const GXTlutObj* pTlut, uint32_t tlutName)
{
    if (tlutName >= GX_MAX_TLUT || pTlut == nullptr)
        return;
    g_GXState.tluts[tlutName] = *pTlut;
    // Raised even when the same palette is loaded again, since its entries may have changed behind
    // the pointer.
    ++g_GXState.tlutSerial;
}

uint32_t GXGetTexBufferSize(uint16_t width, uint16_t height, uint32_t format, GXBool mipmap, uint8_t maxLod)
{
    uint32_t size = TextureCodecLevelSize(width, height, format);
    if (!mipmap)
        return size;
    int w = width, h = height;
    // maxLod counts the base level: 3 adds levels 1 and 2, while 0 or 1 adds none. The loop also
    // ends after 1x1, so 4x1 with maxLod 10 sums 4x1, 2x1 and 1x1.
    for (int level = 1; level < maxLod && (w > 1 || h > 1); ++level)
    {
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
        size += TextureCodecLevelSize(w, h, format);
    }
    return size;
}
