// Whether a raw number is one of the graphics processor's values of an enumeration. Files store
// these values raw: the material reader refuses what fails here, the content tools check what they
// write, and the stand-in checks its arguments with the same tests.
#pragma once

#include "Host/WiiSDK/GXEnums.h"

#include <stdint.h>

// A slot of the post-transform matrix memory that a matrix can be loaded into (not the identity).
inline bool GXIsLoadablePTTexMtx(uint32_t v)
{
    return v >= GX_PTTEXMTX0 && v <= GX_PTTEXMTX19 && (v - GX_PTTEXMTX0) % 3 == 0;
}
inline bool GXIsPTTexMtx(uint32_t v)
{
    return GXIsLoadablePTTexMtx(v) || v == GX_PTIDENTITY;
}
