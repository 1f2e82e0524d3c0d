/*
 * Turns a big-endian texture palette image in memory into native records and hands them to GX.
 * Binding parses and range-checks the whole image first, then stores the records in a map keyed by
 * the image's address. TPLGet looks them up there, and TPLGetGXTexObjFromPalette builds a texture
 * object from the result. Texel and palette data are not copied: the records point into the image,
 * so it must stay in memory while bound.
 */
#include "Host/WiiSDK/TPL.h"

#include "Host/WiiSDK/GX/TextureCodec.h"
#include "Host/HostLibraryCall.h"

#include <stdio.h>
#include <string.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace
{
const uint32_t kVersion = 0x0020AF30;
const uint32_t kMaxImages = 1024;
// 64u << 20 is 67108864 bytes, the length TPLBind assumes because its caller gives none.
const uint32_t kTrustedSize = 64u << 20;

// The descriptors hold pointers into the other two vectors, so none of them may be resized once
// Parse has filled them.
struct BoundPalette
{
    std::vector<TPLHeader>     textures;
    std::vector<TPLClutHeader> palettes;
    std::vector<TPLDescriptor> descriptors;
};

// Guards s_Bound, but not the records after TPLGet has returned a pointer to them.
std::mutex s_Lock;
std::map<const void*, std::unique_ptr<BoundPalette>> s_Bound;

uint32_t ReadU32(const uint8_t* p) { return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3]; }
uint16_t ReadU16(const uint8_t* p) { return (uint16_t)((p[0] << 8) | p[1]); }
// Subtracting instead of adding offset and length avoids wrap-around, and the first test keeps the
// subtraction from going below zero. With size 100, offset 96 and length 36, the room left is 4,
// so the range is refused.
int Fits(uint32_t offset, uint32_t length, uint32_t size) { return offset <= size && length <= size - offset; }

std::unique_ptr<BoundPalette> Parse(const uint8_t* p, uint32_t size)
{
    if (!Fits(0, 12, size) || ReadU32(p) != kVersion)
        return nullptr;
    uint32_t count = ReadU32(p + 4), tableOffset = ReadU32(p + 8);
    // The count is tested first: at most 1024 images keeps count * 8 at or below 8192, so the
    // product cannot overflow.
    if (count > kMaxImages || !Fits(tableOffset, count * 8, size))
        return nullptr;
    std::unique_ptr<BoundPalette> bound(new BoundPalette);
    // Sized in full before the loop, because the loop takes addresses of elements and later growth
    // would leave them dangling.
    bound->textures.resize(count);
    bound->palettes.resize(count);
    bound->descriptors.resize(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t texOffset = ReadU32(p + tableOffset + i * 8), palOffset = ReadU32(p + tableOffset + i * 8 + 4);
        if (!Fits(texOffset, 36, size))
            return nullptr;
        const uint8_t* t = p + texOffset;
        TPLHeader& header = bound->textures[i];
        header.height = ReadU16(t);
        header.width = ReadU16(t + 2);
        header.format = ReadU32(t + 4);
        uint32_t dataOffset = ReadU32(t + 8);
        header.wrapS = ReadU32(t + 12);
        header.wrapT = ReadU32(t + 16);
        header.minFilter = ReadU32(t + 20);
        header.magFilter = ReadU32(t + 24);
        // The float is stored big-endian, so its bits are assembled as an integer and then copied
        // unchanged into the field.
        uint32_t bias = ReadU32(t + 28);
        memcpy(&header.LODBias, &bias, 4);
        header.edgeLODEnable = t[32];
        header.minLOD = t[33];
        header.maxLOD = t[34];
        header.unpacked = t[35];
        // A computed size of 0 rejects the whole image, as does any range outside it; no partly
        // filled result is returned.
        uint32_t texels = TextureCodecLevelSize(header.width, header.height, header.format);
        if (texels == 0 || !Fits(dataOffset, texels, size))
            return nullptr;
        header.data = p + dataOffset;
        bound->descriptors[i].textureHeader = &header;
        bound->descriptors[i].CLUTHeader = nullptr;
        if (palOffset != 0)
        {
            if (!Fits(palOffset, 12, size))
                return nullptr;
            const uint8_t* c = p + palOffset;
            TPLClutHeader& clut = bound->palettes[i];
            clut.numEntries = ReadU16(c);
            clut.unpacked = c[2];
            clut.format = ReadU32(c + 4);
            uint32_t clutOffset = ReadU32(c + 8);
            // Each entry takes two bytes, so 256 entries need 512 bytes inside the image.
            if (!Fits(clutOffset, (uint32_t)clut.numEntries * 2, size))
                return nullptr;
            clut.data = p + clutOffset;
            bound->descriptors[i].CLUTHeader = &clut;
        }
    }
    return bound;
}
} // namespace

void TPLBind(TPLPalette* pPalette)
{
    if (!TPLBindSized(pPalette, kTrustedSize))
        fprintf(stderr, "tpl: %p is not a texture palette image\n", (void*)pPalette);
}

int TPLBindSized(TPLPalette* pPalette, uint32_t numBytes)
{
    if (pPalette == nullptr)
        return 0;
    // The records of a bound palette are the library's and last until it is bound again or
    // unbound: never in the caller's heap, where they would stay behind the palette's own block.
    HostLibraryCall own;
    // Parsing happens before the lock is taken, so other threads' lookups wait only for the map
    // update.
    std::unique_ptr<BoundPalette> bound = Parse((const uint8_t*)pPalette, numBytes);
    std::lock_guard<std::mutex> guard(s_Lock);
    if (bound == nullptr)
    {
        // A failed bind also drops the earlier binding of this address, so stale records are not
        // found for new contents.
        s_Bound.erase(pPalette);
        return 0;
    }
    s_Bound[pPalette] = std::move(bound);
    return 1;
}

void TPLHostUnbind(TPLPalette* pPalette)
{
    std::lock_guard<std::mutex> guard(s_Lock);
    s_Bound.erase(pPalette);
}

TPLDescriptor* TPLGet(TPLPalette* pPalette, uint32_t id)
{
    std::lock_guard<std::mutex> guard(s_Lock);
    auto it = s_Bound.find(pPalette);
    if (it == s_Bound.end() || id >= it->second->descriptors.size())
        return nullptr;
    return &it->second->descriptors[id];
}

void TPLGetGXTexObjFromPalette(TPLPalette* pPalette, GXTexObj* pObj, uint32_t id)
{
    TPLDescriptor* pDescriptor = TPLGet(pPalette, id);
    if (pDescriptor == nullptr)
    {
        // An unknown image yields a zeroed object, not leftover memory.
        memset(pObj, 0, sizeof(*pObj));
        return;
    }
    const TPLHeader* t = pDescriptor->textureHeader;
    // A level range of 0 to 3 turns mipmaps on; 0 to 0 leaves them off.
    GXBool mipmap = t->maxLOD > t->minLOD ? GX_TRUE : GX_FALSE;
    if (pDescriptor->CLUTHeader != nullptr)
    {
        const TPLClutHeader* c = pDescriptor->CLUTHeader;
        GXTlutObj tlut;
        GXInitTlutObj(&tlut, c->data, (GXTlutFmt)c->format, c->numEntries);
        // Every paletted texture uses slot GX_TLUT0, so setting up another one loads its table
        // over the previous one.
        GXLoadTlut(&tlut, GX_TLUT0);
        GXInitTexObjCI(pObj, t->data, t->width, t->height, t->format, (GXTexWrapMode)t->wrapS, (GXTexWrapMode)t->wrapT, mipmap, GX_TLUT0);
    }
    else
        GXInitTexObj(pObj, t->data, t->width, t->height, t->format, (GXTexWrapMode)t->wrapS, (GXTexWrapMode)t->wrapT, mipmap);
    GXInitTexObjLOD(pObj, (GXTexFilter)t->minFilter, (GXTexFilter)t->magFilter, (float)t->minLOD, (float)t->maxLOD, t->LODBias,
                    GX_FALSE, t->edgeLODEnable ? GX_TRUE : GX_FALSE, GX_ANISO_1);
}
