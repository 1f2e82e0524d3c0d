// The console's graphics processor, played by OpenGL 3.3 core. One FIFO, one state: calls come
// from the thread that took the FIFO last (GXInit or GXSetCurrentGXThread).
#pragma once

#include "Host/WiiSDK/GXColor.h"
#include "Host/WiiSDK/GXEnums.h"
#include "Host/WiiSDK/MTX.h"

#include <stdint.h>

// Signed, unlike GXColor, so that a combiner register can start below 0 or above 255.
struct GXColorS10
{
    int16_t r, g, b, a;
};

struct GXRenderModeObj
{
    uint32_t viTVmode;
    uint16_t fbWidth;
    uint16_t efbHeight;
    // Together with efbHeight this gives the vertical stretch of the display copy, through
    // GXGetYScaleFactor.
    uint16_t xfbHeight;
    uint16_t viXOrigin;
    uint16_t viYOrigin;
    uint16_t viWidth;
    uint16_t viHeight;
    uint32_t xFBmode;
    uint8_t  field_rendering;
    uint8_t  aa;
    uint8_t  sample_pattern[12][2];
    uint8_t  vfilter[7];
};
typedef GXRenderModeObj _GXRenderModeObj;

extern GXRenderModeObj GXNtsc480IntDf;
extern GXRenderModeObj GXNtsc480Prog;
extern GXRenderModeObj GXNtsc480ProgSoft;
extern GXRenderModeObj GXPal528IntDf;
extern GXRenderModeObj GXMpal480IntDf;
extern GXRenderModeObj GXMpal480Prog;
extern GXRenderModeObj GXEurgb60Hz480IntDf;
extern GXRenderModeObj GXEurgb60Hz480Prog;

// GXInit fills one static record and returns its address, even without a GL context: the caller
// never frees it, and another GXInit overwrites it.
struct GXFifoObj
{
    void*    pBase;
    uint32_t size;
};

// Describes texels that stay in the caller's memory. Setters change only this object; what draws
// use is the state's own copy, so an edited object must go through GXLoadTexObj again.
struct GXTexObj
{
    const void* pData;
    void*       pUserData;
    uint16_t    width;
    uint16_t    height;
    uint32_t    format;
    // Names a palette slot rather than a palette: the slot is looked up at the draw, and only for
    // the C4, C8 and C14X2 formats.
    uint32_t    tlut;
    float       minLod;
    // Also bounds how many levels are read when mipmap is set: the whole part plus one, at most
    // 11, ending at 1x1. A 64x32 texture with maxLod 3 has four levels, down to 8x4.
    float       maxLod;
    float       lodBias;
    uint8_t     wrapS;
    uint8_t     wrapT;
    uint8_t     mipmap;
    // On a texture with a single level the mipmap filters fall back to plain near or linear.
    uint8_t     minFilter;
    uint8_t     magFilter;
    uint8_t     isColorIndex;
    uint8_t     maxAniso;
    uint8_t     edgeLod;
};

// Entries are two bytes each, so 256 entries cover 512 bytes at pData.
struct GXTlutObj
{
    const void* pData;
    uint32_t    format;
    uint16_t    numEntries;
};

// a holds the angle coefficients and k the distance coefficients, constant term first. Drawing
// sees none of it until GXLoadLightObjImm.
struct GXLightObj
{
    float   pos[3];
    float   dir[3];
    float   a[3];
    float   k[3];
    GXColor color;
};

struct GXFogAdjTable
{
    uint16_t r[10];
};

// Vertex descriptor and attribute format lists end with an entry whose attr is GX_VA_NULL.
struct GXVtxDescList
{
    GXAttr     attr;
    GXAttrType type;
};
struct GXVtxAttrFmtList
{
    GXAttr     attr;
    GXCompCnt  cnt;
    GXCompType compType;
    // Fraction bits of integer components: with 6, a stored 96 is 96 / 64 = 1.5.
    uint8_t    frac;
};

typedef void (*GXVerifyCallback)(GXWarningLevel level, unsigned long id, const char* pMessage);
typedef void (*GXDrawSyncCallback)(uint16_t token);

// Start-up, ownership and synchronisation.
GXFifoObj* GXInit(void* pBase, uint32_t size);
// Makes the GL context current on the calling thread; does nothing before GXInit. The new thread's
// first draw waits for the last GXDrawDone of another context, so the old owner should call that
// before handing over.
void       GXSetCurrentGXThread(void);
// Waits for nothing: it only fences a pending draw sync token once 50 ms have passed since the
// last fence.
void       GXFlush(void);
// Marks a point for other contexts and publishes the last token, but does not wait until the
// pixels are drawn.
void       GXDrawDone(void);
void       GXSetDrawDone(void);
void       GXWaitDrawDone(void);
void       GXPixModeSync(void);
// Only the newest token waits for the next fence. Of 5, 6 and 7 sent shortly after a fence, 7
// alone is kept, so a reader must not wait for exactly 5.
void       GXSetDrawSync(uint16_t token);
// Only loads the stored token. Draws, GXSetDrawSync and GXDrawDone move it on, so a loop on the
// drawing thread that calls nothing else never sees a change.
uint16_t   GXReadDrawSync(void);
// Call after changing vertex arrays: decoded display lists compare array memory only after this,
// and would otherwise draw the old vertices.
void       GXInvalidateVtxCache(void);
// Call after changing texels in place. Each texture is hashed again at its next use, and decoded
// again only if the hash differs.
void       GXInvalidateTexAll(void);
void       GXSetVerifyLevel(GXWarningLevel level);
void       GXSetVerifyCallback(GXVerifyCallback callback);

// Frame buffer, copies.
void     GXSetPixelFmt(GXPixelFmt pixelFmt, GXZFmt16 zFmt);
// clearZ has 24 bits: 0xFFFFFF clears to the far depth 1.0. The alpha counts only with the
// RGBA6_Z24 pixel format; otherwise 1.0 is written.
void     GXSetCopyClear(GXColor clearColor, uint32_t clearZ);
void     GXSetCopyFilter(GXBool aa, const uint8_t samplePattern[12][2], GXBool vf, const uint8_t vfilter[7]);
// Cut to the 640x456 frame buffer at the copy: left 600 with width 100 copies 40 columns.
void     GXSetDispCopySrc(uint16_t left, uint16_t top, uint16_t width, uint16_t height);
void     GXSetDispCopyDst(uint16_t width, uint16_t height);
float    GXGetYScaleFactor(uint16_t efbHeight, uint16_t xfbHeight);
// Sets the height of the copy, rounded to the nearest line: 448 source lines at 480 / 448 give
// 480.
uint32_t GXSetDispCopyYScale(float yScale);
void     GXSetDispCopyGamma(GXGamma gamma);
void     GXSetDispCopyFrame2Field(uint32_t mode);
// pDest only names the picture, which stays in a GL texture; its memory is not written. The clear
// comes after the copy and covers just the source rectangle, colour and depth.
void     GXCopyDisp(void* pDest, GXBool clear);
void     GXSetTexCopySrc(uint16_t left, uint16_t top, uint16_t width, uint16_t height);
// With mipmap set the source is averaged two by two first, so a 640x456 source fills 320x228. If
// the sizes still differ, the picture is cut or its edge repeated.
void     GXSetTexCopyDst(uint16_t width, uint16_t height, GXTexFmt format, GXBool mipmap);
// The picture usually stays on the GPU and pDest keeps its old bytes. Code that reads or writes
// that memory must announce it through GXHostProcessorAccess first.
void     GXCopyTex(void* pDest, GXBool clear);
void     GXSetFieldMode(GXBool fieldMode, GXBool halfAspectRatio);
void     GXSetDither(GXBool dither);
void     GXSetColorUpdate(GXBool update);
void     GXSetAlphaUpdate(GXBool update);
// The constant replaces the alpha that is stored, while blend factors still use the combiner's
// alpha.
void     GXSetDstAlpha(GXBool enable, uint8_t alpha);

// Viewport, scissor, clipping, lines.
void GXSetViewport(float left, float top, float width, float height, float nearZ, float farZ);
void GXSetViewportJitter(float left, float top, float width, float height, float nearZ, float farZ, uint32_t field);
void GXSetScissor(uint32_t left, uint32_t top, uint32_t width, uint32_t height);
void GXSetScissorBoxOffset(int32_t xOffset, int32_t yOffset);
void GXSetClipMode(GXClipMode mode);
void GXSetLineWidth(uint8_t width, uint32_t texOffsets);
void GXSetPointSize(uint8_t size, uint32_t texOffsets);

// Vertex formats, arrays, display lists and direct vertices.
void GXClearVtxDesc(void);
void GXSetVtxDesc(GXAttr attr, GXAttrType type);
void GXSetVtxDescv(const GXVtxDescList* pList);
void GXSetVtxAttrFmt(GXVtxFmt vtxFmt, GXAttr attr, GXCompCnt cnt, GXCompType type, uint8_t frac);
void GXSetVtxAttrFmtv(GXVtxFmt vtxFmt, const GXVtxAttrFmtList* pList);
// Keeps the address, not the data: index 5 with stride 12 reads from byte 60. The array must stay
// readable while lists that index it are called.
void GXSetArray(GXAttr attr, const void* pData, uint8_t stride);
void GXCallDisplayList(const void* pList, uint32_t numBytes);
// Keeps up to four decoded copies per list, one for each vertex set-up. The list's bytes are
// compared at every call, so a rewritten list needs no invalidation; its arrays do.
void GXFastCallDisplayList(const void* pList, uint32_t numBytes);
// Starts a small display list in memory: a command byte, then the count, high byte first. Type
// 0x80 with format 1 and 4 vertices gives 81 00 04.
void GXBegin(GXPrimitive type, GXVtxFmt vtxFmt, uint16_t numVerts);
// Decodes and draws what was gathered since GXBegin, with the state as it is now, not as it was at
// GXBegin.
void GXEnd(void);
void GXPosition3f32(float x, float y, float z);
void GXPosition2f32(float x, float y);
void GXPosition3s16(int16_t x, int16_t y, int16_t z);
void GXPosition2s16(int16_t x, int16_t y);
void GXPosition1x16(uint16_t index);
void GXPosition1x8(uint8_t index);
void GXNormal3f32(float x, float y, float z);
void GXNormal1x16(uint16_t index);
void GXColor4u8(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
void GXColor3u8(uint8_t r, uint8_t g, uint8_t b);
// Sent high byte first, so 0xFF8000FF equals GXColor4u8(255, 128, 0, 255).
void GXColor1u32(uint32_t rgba);
void GXColor1x16(uint16_t index);
void GXTexCoord2f32(float s, float t);
void GXTexCoord2s16(int16_t s, int16_t t);
void GXTexCoord1x16(uint16_t index);
void GXMatrixIndex1x8(uint8_t index);

// Transforms and texture coordinate generation.
void GXSetProjection(const Mtx44 mtx, GXProjectionType type);
// id is a row number and a matrix takes three rows: id 3 fills rows 3 to 5. The rows at
// GX_IDENTITY always read as the identity.
void GXLoadPosMtxImm(const Mtx mtx, uint32_t id);
void GXLoadNrmMtxImm(const Mtx mtx, uint32_t id);
void GXLoadTexMtxImm(const float mtx[][4], uint32_t id, GXTexMtxType type);
// Applies to vertices that carry no matrix index of their own.
void GXSetCurrentMtx(uint32_t id);
void GXSetNumTexGens(uint8_t count);
void GXSetTexCoordGen2(GXTexCoordID dst, GXTexGenType type, GXTexGenSrc src, uint32_t mtx, GXBool normalize, uint32_t postMtx);
void GXSetTexCoordGen(GXTexCoordID dst, GXTexGenType type, GXTexGenSrc src, uint32_t mtx);
// Coordinates are always normalised, never wrapped cylindrically and lines and points get no
// texture offsets: only the off settings of these are honoured.
void GXSetTexCoordScaleManual(GXTexCoordID coord, GXBool enable, uint16_t scaleS, uint16_t scaleT);
void GXSetTexCoordCylWrap(GXTexCoordID coord, GXBool cylWrapS, GXBool cylWrapT);
void GXEnableTexOffsets(GXTexCoordID coord, GXBool lineEnable, GXBool pointEnable);

// Lighting channels and light objects.
void GXSetNumChans(uint8_t count);
void GXSetChanCtrl(GXChannelID chan, GXBool enable, GXColorSrc ambSrc, GXColorSrc matSrc, uint32_t lightMask, GXDiffuseFn diffFn, GXAttnFn attnFn);
void GXSetChanAmbColor(GXChannelID chan, GXColor color);
void GXSetChanMatColor(GXChannelID chan, GXColor color);
void GXInitLightPos(GXLightObj* pLight, float x, float y, float z);
void GXInitLightDir(GXLightObj* pLight, float nx, float ny, float nz);
void GXInitLightColor(GXLightObj* pLight, GXColor color);
void GXInitLightAttn(GXLightObj* pLight, float a0, float a1, float a2, float k0, float k1, float k2);
void GXInitLightAttnA(GXLightObj* pLight, float a0, float a1, float a2);
void GXInitLightAttnK(GXLightObj* pLight, float k0, float k1, float k2);
void GXInitLightSpot(GXLightObj* pLight, float cutoff, GXSpotFn spotFn);
// Works out the k coefficients, so it replaces what GXInitLightAttnK set; GXInitLightSpot does the
// same for the a coefficients.
void GXInitLightDistAttn(GXLightObj* pLight, float refDistance, float refBrightness, GXDistAttnFn distFn);
void GXInitSpecularDir(GXLightObj* pLight, float nx, float ny, float nz);
void GXLoadLightObjImm(const GXLightObj* pLight, GXLightID light);

// Texture environment.
void GXSetNumTevStages(uint8_t count);
// A map of 0xFF means the stage reads no texture.
void GXSetTevOrder(GXTevStageID stage, GXTexCoordID coord, uint32_t map, GXChannelID color);
// The stage blends a towards b by c and adds d: a and d zero, b texture and c raster colour
// multiply the two.
void GXSetTevColorIn(GXTevStageID stage, GXTevColorArg a, GXTevColorArg b, GXTevColorArg c, GXTevColorArg d);
void GXSetTevAlphaIn(GXTevStageID stage, GXTevAlphaArg a, GXTevAlphaArg b, GXTevAlphaArg c, GXTevAlphaArg d);
void GXSetTevColorOp(GXTevStageID stage, GXTevOp op, GXTevBias bias, GXTevScale scale, GXBool clamp, GXTevRegID outReg);
void GXSetTevAlphaOp(GXTevStageID stage, GXTevOp op, GXTevBias bias, GXTevScale scale, GXBool clamp, GXTevRegID outReg);
void GXSetTevOp(GXTevStageID stage, GXTevMode mode);
void GXSetTevColor(GXTevRegID reg, GXColor color);
void GXSetTevColorS10(GXTevRegID reg, GXColorS10 color);
void GXSetTevKColor(GXTevKColorID id, GXColor color);
void GXSetTevKColorSel(GXTevStageID stage, GXTevKColorSel sel);
void GXSetTevKAlphaSel(GXTevStageID stage, GXTevKAlphaSel sel);
void GXSetTevSwapMode(GXTevStageID stage, GXTevSwapSel rasSel, GXTevSwapSel texSel);
void GXSetTevSwapModeTable(GXTevSwapSel table, GXTevColorChan red, GXTevColorChan green, GXTevColorChan blue, GXTevColorChan alpha);
// Indirect texturing: a stage's coordinates offset by texels read from another texture.
void GXSetTevDirect(GXTevStageID stage);
void GXSetNumIndStages(uint8_t count);
void GXSetIndTexOrder(GXIndTexStageID indStage, GXTexCoordID coord, GXTexMapID map);
void GXSetIndTexCoordScale(GXIndTexStageID indStage, GXIndTexScale scaleS, GXIndTexScale scaleT);
// The matrix is scaled by two to the power scaleExp: 0.5 with exponent 3 acts as 4.
void GXSetIndTexMtx(GXIndTexMtxID mtx, const float offset[2][3], int8_t scaleExp);
void GXSetTevIndirect(GXTevStageID stage, GXIndTexStageID indStage, GXIndTexFormat format, GXIndTexBiasSel biasSel,
                      GXIndTexMtxID mtxSel, GXIndTexWrap wrapS, GXIndTexWrap wrapT, GXBool addPrev, GXBool utcLod,
                      GXIndTexAlphaSel alphaSel);

// Textures and palettes.
void     GXInitTexObj(GXTexObj* pObj, const void* pData, uint16_t width, uint16_t height, uint32_t format, GXTexWrapMode wrapS, GXTexWrapMode wrapT, GXBool mipmap);
void     GXInitTexObjCI(GXTexObj* pObj, const void* pData, uint16_t width, uint16_t height, uint32_t format, GXTexWrapMode wrapS, GXTexWrapMode wrapT, GXBool mipmap, uint32_t tlutName);
void     GXInitTexObjLOD(GXTexObj* pObj, GXTexFilter minFilter, GXTexFilter magFilter, float minLod, float maxLod, float lodBias, GXBool biasClamp, GXBool edgeLod, GXAnisotropy maxAniso);
void     GXInitTexObjWrapMode(GXTexObj* pObj, GXTexWrapMode wrapS, GXTexWrapMode wrapT);
void     GXInitTexObjFilter(GXTexObj* pObj, GXTexFilter minFilter, GXTexFilter magFilter);
void     GXInitTexObjData(GXTexObj* pObj, const void* pData);
void     GXInitTexObjTlut(GXTexObj* pObj, uint32_t tlutName);
void     GXInitTexObjUserData(GXTexObj* pObj, void* pUserData);
void*    GXGetTexObjUserData(const GXTexObj* pObj);
void*    GXGetTexObjData(const GXTexObj* pObj);
uint16_t GXGetTexObjWidth(const GXTexObj* pObj);
uint16_t GXGetTexObjHeight(const GXTexObj* pObj);
uint32_t GXGetTexObjFmt(const GXTexObj* pObj);
// Texels are not read here but at the first draw that uses the map, so they must be in place by
// then.
void     GXLoadTexObj(const GXTexObj* pObj, GXTexMapID map);
void     GXInitTlutObj(GXTlutObj* pTlut, const void* pData, GXTlutFmt format, uint16_t numEntries);
void     GXLoadTlut(const GXTlutObj* pTlut, uint32_t tlutName);
// Sizes count whole tiles: a 5x5 RGB5A3 texture takes 8x8 texels, 128 bytes.
uint32_t GXGetTexBufferSize(uint16_t width, uint16_t height, uint32_t format, GXBool mipmap, uint8_t maxLod);

// Pixel engine: blending, depth, alpha compare, culling, fog.
void GXSetBlendMode(GXBlendMode mode, GXBlendFactor src, GXBlendFactor dst, GXLogicOp op);
void GXSetAlphaCompare(GXCompare comp0, uint8_t ref0, GXAlphaOp op, GXCompare comp1, uint8_t ref1);
// With compareEnable off, depth is not written either, whatever updateEnable says; to write
// without testing, compare with GX_ALWAYS.
void GXSetZMode(GXBool compareEnable, GXCompare func, GXBool updateEnable);
void GXSetZCompLoc(GXBool beforeTex);
void GXSetCullMode(GXCullMode mode);
void GXSetFog(GXFogType type, float startZ, float endZ, float nearZ, float farZ, GXColor color);
void GXSetFogColor(GXColor color);
void GXInitFogAdjTable(GXFogAdjTable* pTable, uint16_t width, const float projMtx[4][4]);
void GXSetFogRangeAdj(GXBool enable, uint16_t center, const GXFogAdjTable* pTable);

// Performance counters and status: the host has no such hardware, they read as zero.
void     GXSetGPMetric(GXPerf0 perf0, GXPerf1 perf1);
void     GXClearGPMetric(void);
void     GXReadGPMetric(uint32_t* pCount0, uint32_t* pCount1);
void     GXSetVCacheMetric(GXVCachePerf attr);
void     GXClearVCacheMetric(void);
void     GXReadVCacheMetric(uint32_t* pCheck, uint32_t* pMiss, uint32_t* pStall);
void     GXClearPixMetric(void);
void     GXReadPixMetric(uint32_t* pTopIn, uint32_t* pTopOut, uint32_t* pBotIn, uint32_t* pBotOut, uint32_t* pClrIn, uint32_t* pCopyClks);
void     GXClearMemMetric(void);
void     GXReadMemMetric(uint32_t* pCpReq, uint32_t* pTcReq, uint32_t* pCpuRdReq, uint32_t* pCpuWrReq, uint32_t* pDspReq, uint32_t* pIoReq, uint32_t* pViReq, uint32_t* pPeReq, uint32_t* pRfReq, uint32_t* pFiReq);
void     GXReadXfRasMetric(uint32_t* pXfTop, uint32_t* pXfBot, uint32_t* pSuRdy, uint32_t* pR0Rdy);
void     GXGetGPStatus(GXBool* pOverHi, GXBool* pUnderLow, GXBool* pReadIdle, GXBool* pCmdIdle, GXBool* pBrkpt);
uint32_t GXGetOverflowCount(void);
uint32_t GXResetOverflowCount(void);
