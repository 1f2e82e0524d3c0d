// Texture palette files: a big-endian image loaded whole and bound where it lies.
//   header      u32 0x0020AF30, u32 image count, u32 offset of the image table
//   image table per image: u32 offset of its texture header, u32 offset of its palette header (0: none)
//   texture     u16 height, u16 width, u32 format, u32 data offset, u32 wrap s, u32 wrap t,
//               u32 min filter, u32 mag filter, f32 LOD bias, u8 edge LOD, u8 min LOD, u8 max LOD, u8 unpacked
//   palette     u16 entry count, u8 unpacked, u8 pad, u32 format, u32 data offset
// Binding leaves the image as it is: the descriptors live beside it, with real pointers.
#pragma once

#include "Host/WiiSDK/GX.h"

#include <stdint.h>

struct TPLPalette;

struct TPLHeader
{
    uint16_t    height;
    uint16_t    width;
    uint32_t    format;
    const void* data;
    uint32_t    wrapS;
    uint32_t    wrapT;
    uint32_t    minFilter;
    uint32_t    magFilter;
    float       LODBias;
    uint8_t     edgeLODEnable;
    uint8_t     minLOD;
    uint8_t     maxLOD;
    uint8_t     unpacked;
};

struct TPLClutHeader
{
    uint16_t    numEntries;
    uint8_t     unpacked;
    uint32_t    format;
    const void* data;
};

struct TPLDescriptor
{
    TPLHeader*     textureHeader;
    TPLClutHeader* CLUTHeader;
};

// Binds an image whose length the caller does not give; offsets are trusted up to 64 MiB.
void TPLBind(TPLPalette* pPalette);
// Binds an image of numBytes; returns 0 (and binds nothing) when a header or texel range lies outside it.
int TPLBindSized(TPLPalette* pPalette, uint32_t numBytes);
// Host only: forgets a palette about to be freed, so that no record of it outlives its memory.
void TPLHostUnbind(TPLPalette* pPalette);
// Null for an unbound palette or an id past the image count.
TPLDescriptor* TPLGet(TPLPalette* pPalette, uint32_t id);
// Sets up a texture object (with its palette loaded as the texture's lookup table) for image id.
void TPLGetGXTexObjFromPalette(TPLPalette* pPalette, GXTexObj* pObj, uint32_t id);
