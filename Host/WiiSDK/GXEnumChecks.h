// Whether a raw number is one of the graphics processor's values of an enumeration. Files store
// these values raw: the material reader refuses what fails here, the content tools check what they
// write, and the stand-in checks its arguments with the same tests.
#pragma once

#include "Host/WiiSDK/GXEnums.h"

#include <stdint.h>
#include <string.h>

// The number an enumeration argument holds, read as bytes and never as the enumeration: a caller
// may have cast any number to the type, and loading such a value as the type is undefined.
template <typename E> inline uint32_t GXRawValue(const E& value)
{
    static_assert(sizeof(E) == sizeof(uint32_t), "enumerations are 32-bit");
    uint32_t raw;
    memcpy(&raw, &value, sizeof(raw));
    return raw;
}

inline bool GXIsCompare(uint32_t v) { return v <= GX_ALWAYS; }
inline bool GXIsAlphaOp(uint32_t v) { return v <= GX_AOP_XNOR; }
inline bool GXIsBlendMode(uint32_t v) { return v <= GX_BM_SUBTRACT; }
inline bool GXIsBlendFactor(uint32_t v) { return v <= GX_BL_INVDSTALPHA; }
inline bool GXIsLogicOp(uint32_t v) { return v <= GX_LO_SET; }
inline bool GXIsCullMode(uint32_t v) { return v <= GX_CULL_ALL; }
inline bool GXIsChannelID(uint32_t v) { return v <= GX_ALPHA_BUMPN || v == GX_COLOR_NULL; }
inline bool GXIsColorSrc(uint32_t v) { return v <= GX_SRC_VTX; }
inline bool GXIsDiffuseFn(uint32_t v) { return v <= GX_DF_CLAMP; }
inline bool GXIsAttnFn(uint32_t v) { return v <= GX_AF_NONE; }
inline bool GXIsTexCoordID(uint32_t v) { return v < GX_MAX_TEXCOORD || v == GX_TEXCOORD_NULL; }
inline bool GXIsTexMapID(uint32_t v) { return v < GX_MAX_TEXMAP; }
inline bool GXIsTexGenType(uint32_t v) { return v <= GX_TG_SRTG; }
inline bool GXIsTexGenSrc(uint32_t v) { return v <= GX_TG_COLOR1; }
inline bool GXIsTevStageID(uint32_t v) { return v < GX_MAX_TEVSTAGE; }
inline bool GXIsTevRegID(uint32_t v) { return v < GX_MAX_TEVREG; }
inline bool GXIsTevColorArg(uint32_t v) { return v <= GX_CC_ZERO; }
inline bool GXIsTevAlphaArg(uint32_t v) { return v <= GX_CA_ZERO; }
// Add and subtract, then the comparisons; 2 to 7 are no operation.
inline bool GXIsTevOp(uint32_t v) { return v <= GX_TEV_SUB || (v >= GX_TEV_COMP_R8_GT && v <= GX_TEV_COMP_RGB8_EQ); }
inline bool GXIsTevBias(uint32_t v) { return v <= GX_TB_SUBHALF; }
inline bool GXIsTevScale(uint32_t v) { return v <= GX_CS_DIVIDE_2; }
inline bool GXIsTevKColorSel(uint32_t v)
{
    return v <= GX_TEV_KCSEL_1_8 || (v >= GX_TEV_KCSEL_K0 && v <= GX_TEV_KCSEL_K3_A);
}
inline bool GXIsTevKAlphaSel(uint32_t v)
{
    return v <= GX_TEV_KASEL_1_8 || (v >= GX_TEV_KASEL_K0_R && v <= GX_TEV_KASEL_K3_A);
}
inline bool GXIsTevSwapSel(uint32_t v) { return v < GX_MAX_TEVSWAP; }
inline bool GXIsTevColorChan(uint32_t v) { return v <= GX_CH_ALPHA; }
inline bool GXIsTexWrapMode(uint32_t v) { return v < GX_MAX_TEXWRAPMODE; }
inline bool GXIsTexFilter(uint32_t v) { return v <= GX_LIN_MIP_LIN; }

// A slot of the post-transform matrix memory that a matrix can be loaded into (not the identity).
inline bool GXIsLoadablePTTexMtx(uint32_t v)
{
    return v >= GX_PTTEXMTX0 && v <= GX_PTTEXMTX19 && (v - GX_PTTEXMTX0) % 3 == 0;
}
inline bool GXIsPTTexMtx(uint32_t v)
{
    return GXIsLoadablePTTexMtx(v) || v == GX_PTIDENTITY;
}
