// Turns display lists and direct vertices (the console's big-endian vertex stream) into float
// vertices that GL draws as plain arrays, triangles expanded from quads, strips and fans.
#pragma once

#include "Host/HostScratch.h"
#include "Host/WiiSDK/GX/GXState.h"

#include <stdint.h>

#include <vector>

enum VertexSlot
{
    VertexSlot_Position = 0,
    VertexSlot_Normal = 1,
    VertexSlot_Color0 = 2,
    VertexSlot_Color1 = 3,
    VertexSlot_Tex0 = 4,
    VertexSlot_MatrixIndex = 12,
    VertexSlot_TexMatrixIndex0 = 13,   // coordinates 0..3
    VertexSlot_TexMatrixIndex4 = 14,   // coordinates 4..7
    VertexSlot_Count = 16
};

struct VertexLayout
{
    uint32_t slotMask;
    uint8_t  offset[VertexSlot_Count];   // in floats
    uint8_t  size[VertexSlot_Count];
    uint32_t stride;                     // in floats
};

struct VertexDraw
{
    uint32_t glMode;
    uint32_t first;
    uint32_t count;
};

struct VertexIndexRange
{
    uint32_t minIndex;
    uint32_t maxIndex;   // minIndex > maxIndex: attribute not indexed
};

struct DecodedVertices
{
    VertexLayout            layout;
    HostScratchVector<float>      data;
    HostScratchVector<VertexDraw> draws;
    VertexIndexRange        indexRanges[GX_VA_MAX_ATTR];
    int                     complete;   // 0: the stream ended inside a command or held an unknown one
    HostScratchVector<float> primitive; // one primitive's vertices before they are expanded; kept for its storage
};

// The layout the current vertex descriptor gives.
void VertexDecoderMakeLayout(const GXState& state, VertexLayout* pLayout);

// Decodes a whole display list with the current descriptor, formats and arrays.
void VertexDecoderDecodeList(const GXState& state, const uint8_t* pList, uint32_t numBytes, DecodedVertices* pOut);

// Size in bytes of one vertex of a vertex format in the stream (0: nothing to read).
uint32_t VertexDecoderVertexSize(const GXState& state, int vtxFmt);
