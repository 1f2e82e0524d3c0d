// The skinning matrices of one surface for the frame being drawn: per sub-surface the number of
// matrices it uses, then the matrices of all sub-surfaces back to back.
#pragma once

#include "Engine/Math/Matrix.h"

#include <stdint.h>

struct GpuSurfaceSkin
{
    const uint8_t* pGpuSubSurfaces;   // per sub-surface: numMatrices
    Matrix*        pGpuPosMatrices;   // 48-byte stride
    Matrix*        pGpuTexMatrices;   // 48-byte stride
    float        (*pGpuNrmMatrices)[3][3];   // 36-byte stride
    uint16_t       numGpuBones;
};
