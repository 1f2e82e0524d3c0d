// Everything the graphics processor holds between calls. The GX calls only write here; the
// GL back end reads it when a primitive is drawn or a copy is made.
#pragma once

#include "Host/WiiSDK/GX.h"

#include <stdint.h>

struct GXAttrFormat
{
    uint8_t cnt;
    uint8_t type;
    uint8_t frac;
};

struct GXArray
{
    const uint8_t* pData;
    uint32_t       stride;
};

struct GXTexGen
{
    uint8_t  type;
    uint8_t  src;
    uint8_t  normalize;
    uint8_t  mtx;
    uint8_t  postMtx;
};

struct GXChanCtrl
{
    uint8_t enable;
    uint8_t ambSrc;
    uint8_t matSrc;
    uint8_t lightMask;
    uint8_t diffFn;
    uint8_t attnFn;
};

// One half of a stage: the colour combiner or the alpha combiner.
struct GXTevCombiner
{
    uint8_t in[4];
    uint8_t op, bias, scale, clamp, reg;
};

// A stage's indirect lookup; mtx GX_ITM_OFF means a direct stage.
struct GXTevIndirect
{
    uint8_t indStage, format, bias, mtx, wrapS, wrapT, addPrev, alphaSel;
};

struct GXTevStageState
{
    uint8_t       coord;
    uint8_t       map;      // 0xFF: no texture
    uint8_t       chan;
    GXTevCombiner color;
    GXTevCombiner alpha;
    uint8_t       kcsel, kasel;
    uint8_t       rasSwap, texSwap;
    GXTevIndirect ind;
};

struct GXIndStage
{
    uint8_t coord, map, scaleS, scaleT;
};

struct GXLightState
{
    float   pos[3];
    float   dir[3];
    float   a[3];
    float   k[3];
    GXColor color;
};

struct GXState
{
    // Vertex formats and arrays.
    uint8_t      vtxDesc[GX_VA_MAX_ATTR];
    GXAttrFormat vtxFmt[GX_MAX_VTXFMT][GX_VA_MAX_ATTR];
    GXArray      arrays[GX_VA_MAX_ATTR];

    // Transform unit memory: position and texture matrices by row, normal matrices by row,
    // post-transform matrices by row (ids 64..125 map to rows 0..63).
    float    posMem[64][4];
    float    nrmMem[32][3];
    float    postMem[64][4];
    float    proj[4][4];
    uint8_t  projType;
    uint32_t currentMtx;
    uint8_t  texMtxIdx[8];

    float    viewport[6];   // left, top, width, height, near, far
    uint32_t scissor[4];
    int32_t  scissorOffset[2];

    uint8_t    numTexGens;
    GXTexGen   texGens[8];
    uint8_t    numChans;
    GXChanCtrl chans[4];    // COLOR0, COLOR1, ALPHA0, ALPHA1
    GXColor    ambColor[2];
    GXColor    matColor[2];
    GXLightState lights[8];

    uint8_t         numTevStages;
    GXTevStageState tev[16];
    int16_t         tevRegs[4][4];
    GXColor         kColors[4];
    uint8_t         swapTable[4][4];

    uint8_t    numIndStages;
    GXIndStage indStages[4];
    float      indMtx[3][2][3];   // scale exponent folded in
    GXTexObj  texMaps[8];
    uint8_t   texMapLoaded[8];
    GXTlutObj tluts[GX_MAX_TLUT];

    uint8_t blendMode, blendSrc, blendDst, logicOp;
    uint8_t colorUpdate, alphaUpdate, dstAlphaEnable, dstAlpha;
    uint8_t zEnable, zFunc, zUpdate, zBeforeTex;
    uint8_t alphaComp0, alphaRef0, alphaOp, alphaComp1, alphaRef1;
    uint8_t cullMode;
    uint8_t fogType;
    float   fogStart, fogEnd, fogNear, fogFar;
    GXColor fogColor;
    uint8_t fogRangeAdj;
    uint16_t fogRangeCenter;
    uint8_t pixelFmt, zFmt;
    uint8_t dither;

    GXColor  copyClearColor;
    uint32_t copyClearZ;
    uint16_t dispSrc[4];
    uint16_t dispDstWidth, dispDstHeight;
    float    dispYScale;
    uint8_t  dispGamma;
    uint16_t texSrc[4];
    uint16_t texDstWidth, texDstHeight;
    uint32_t texDstFormat;
    uint8_t  texDstMipmap;

    // Counters the back end compares to notice changes cheaply.
    uint32_t pipelineSerial;    // anything that feeds the generated shaders or raster state
    uint32_t xfSerial;          // matrices, lights, channel colours
    uint32_t peSerial;          // TEV registers, konstants, fog and alpha references
    uint32_t vtxCacheSerial;    // raised by GXInvalidateVtxCache
    uint32_t texCacheSerial;    // raised by GXInvalidateTexAll and texture copies
    uint32_t vtxSetupSerial;    // vertex descriptors, attribute formats and arrays
    uint32_t tlutSerial;        // raised by every palette load
    // What of the transform state changed since the back end last sent it: matrix rows, and
    // anything else. The back end clears them and leaves xfDirtyBase at the serial it sent.
    uint64_t xfDirtyPosRows;
    uint64_t xfDirtyPostRows;
    uint32_t xfDirtyNrmRows;
    uint32_t xfDirtyOther;
    uint32_t xfDirtyBase;
};

extern GXState g_GXState;

// Resets the state to what GXInit leaves.
void GXStateSetDefaults(GXState* pState);

inline void GXStatePipelineChanged() { ++g_GXState.pipelineSerial; }
inline void GXStateXfChanged()
{
    ++g_GXState.xfSerial;
    g_GXState.xfDirtyOther = 1;
}
// Rows first..first+count-1 of a matrix memory changed.
inline void GXStateXfRowsChanged(uint64_t* pRows, uint32_t first, uint32_t count)
{
    ++g_GXState.xfSerial;
    *pRows |= ((count >= 64 ? ~0ull : ((1ull << count) - 1)) << first);
}
inline void GXStatePeChanged() { ++g_GXState.peSerial; }
inline void GXStateVtxSetupChanged() { ++g_GXState.vtxSetupSerial; }
