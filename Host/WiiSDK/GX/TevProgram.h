// GLSL for the transform unit (matrices, lighting channels, texture coordinate generation) and
// for the texture environment, generated from the state that shapes them and cached by it.
#pragma once

#include "Host/WiiSDK/GX/GXState.h"
#include "Host/WiiSDK/GX/VertexDecoder.h"

#include <stdint.h>
#include <string>

// Everything that changes the generated code, and nothing else, so equal keys share a program.
struct TevProgramKey
{
    uint32_t        slotMask;
    uint8_t         numChans;
    GXChanCtrl      chans[4];
    uint8_t         numTexGens;
    GXTexGen        texGens[8];   // mtx and postMtx are uniforms; postMtx here only tells identity or not
    uint8_t         numTevStages;
    GXTevStageState tev[16];
    uint8_t         numIndStages;
    GXIndStage      indStages[4];
    uint8_t         swapTable[4][4];
    uint8_t         alphaComp0, alphaOp, alphaComp1;
    uint8_t         fogType;
    uint8_t         fogRangeAdj;
    uint8_t         quantize;     // 6-bit colour frame buffer formats
    uint8_t         dstAlpha;     // constant alpha written; the combiner's alpha goes to blending as a second source
    uint8_t         form;         // TevForm_*
};

// Reduced: the combiner's arithmetic with what the set-up fixes folded in, and no mask, clamp or
// uniform that the set-up makes an identity or never reads. General: every stage spelt out in
// full, the arithmetic the reduced form must equal pixel for pixel.
enum { TevForm_Reduced = 0, TevForm_General = 1 };

void        TevProgramMakeKey(const GXState& state, const VertexLayout& layout, TevProgramKey* pKey);
// The form keys are made with from now on (TevForm_Reduced unless a check asks for the other).
void        TevProgramSetForm(int form);
uint64_t    TevProgramHashKey(const TevProgramKey& key);
std::string TevProgramVertexSource(const TevProgramKey& key);
std::string TevProgramFragmentSource(const TevProgramKey& key);

// Uniform blocks shared by every generated program (std140).
struct TevXfBlock
{
    float   posMem[64][4];
    float   nrmMem[32][4];
    float   postMem[64][4];
    float   proj[4][4];
    float   viewport[4];
    float   depth[4];
    float   lightPos[8][4];
    float   lightDir[8][4];
    float   lightA[8][4];
    float   lightK[8][4];
    float   lightColor[8][4];
    float   amb[2][4];
    float   mat[2][4];
    int32_t mtxIdx[4];        // x: current position matrix row
    int32_t texMtxIdx[8][4];  // x: texture matrix row, y: post matrix row
};

struct TevPeBlock
{
    int32_t tevReg[4][4];
    int32_t kColor[4][4];
    int32_t alphaRef[4];
    float   fog[4];           // start, end, near, far
    float   fogColor[4];
    float   indMtx[6][4];     // matrix m row r at 2 m + r
};

enum { TevBlock_Xf = 0, TevBlock_Pe = 1 };
