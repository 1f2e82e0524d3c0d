// Texels decoded ahead of their first bind: a texture asset hands its console texels over while it
// loads, a thread of the stand-in decodes them into the RGBA form it uploads, and the graphics
// thread uploads them in the frames the load still shows its loading screen, so that the first frame
// that draws the texture neither decodes nor uploads it.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Copies the texels held in [pData, pData + dataSize) and has every level decoded (any thread, no GL
// needed; the decode runs on a thread of its own). A palette is read for the colour-index formats
// only. Returns the levels kept: 0 when the format is unknown, the texels are short or the budget for
// decoded texels is spent.
int GXHostPredecodeTexture(const void* pData, uint32_t dataSize, uint16_t width, uint16_t height, uint32_t format,
                           int mipmap, const void* pPalette, uint16_t paletteEntries, uint32_t paletteFormat);
// Drops what was decoded ahead for texels in [pData, pData + dataSize): the texels' owner frees them.
void GXHostForgetPredecoded(const void* pData, uint32_t dataSize);
// Bytes of decoded texels held now (tests and the debug output).
size_t GXHostPredecodedBytes();
// On the graphics thread: makes GL textures of what was decoded ahead, and deletes those of texels
// forgotten since. Returns the textures made.
int GXHostUploadPredecoded();
// Textures made ahead and not yet handed to a draw (tests).
int GXHostUploadedAheadCount();
// Returns once every texture given so far is decoded (tests).
void GXHostWaitForPredecodes();

// The decode's side: copies a level decoded ahead into pRgba and frees it, when the texels and the
// palette are byte for byte what was decoded. 0 when nothing fits, and the caller decodes.
int TexturePredecodeTake(const uint8_t* pSrc, size_t srcSize, int width, int height, uint32_t format,
                         const uint8_t* pPalette, size_t paletteEntries, uint32_t paletteFormat, uint8_t* pRgba);
// The upload's side, on the graphics thread: the GL texture made ahead for these texels with exactly
// `levels` levels, when the texels and palette are byte for byte what was decoded; the caller owns
// it from then on. 0 when there is none; one that no longer fits is deleted.
uint32_t TexturePredecodeTakeUploaded(const uint8_t* pSrc, size_t srcSize, int width, int height, uint32_t format,
                                      const uint8_t* pPalette, size_t paletteEntries, uint32_t paletteFormat,
                                      int levels);
