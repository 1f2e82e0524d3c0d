/*
 * Walks a big-endian command stream, skips the register loads in it and turns each draw command
 * into float vertices for GL. The layout is made once per list from the vertex descriptor. Each
 * primitive then prepares its decode steps for its own vertex format, reads its vertices into a
 * scratch buffer and appends them, expanded to lists of triangles, lines or points, to the shared
 * output. The size computed for a vertex and the bytes the steps consume must agree, since the
 * bounds check relies on the first and the reading on the second.
 */
#include "Host/WiiSDK/GX/VertexDecoder.h"

#include "Host/Video/GL.h"

#include <string.h>

namespace
{
// Assembled byte by byte, so the pointer needs no alignment and the host's byte order does not
// matter.
inline uint16_t ReadU16(const uint8_t* p) { return (uint16_t)((p[0] << 8) | p[1]); }
inline uint32_t ReadU32(const uint8_t* p) { return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3]; }

int ComponentBytes(int type)
{
    switch (type)
    {
    case GX_U8: case GX_S8: return 1;
    case GX_U16: case GX_S16: return 2;
    // The remaining type is the 32-bit float.
    default: return 4;
    }
}

int ColorBytes(int type)
{
    switch (type)
    {
    case GX_RGB565: case GX_RGBA4: return 2;
    case GX_RGB8: case GX_RGBA6: return 3;
    default: return 4;
    }
}

int ComponentCount(int attr, const GXAttrFormat& fmt)
{
    if (attr == GX_VA_POS)
        return fmt.cnt == GX_POS_XY ? 2 : 3;
    // An NBT holds normal, binormal and tangent, three components each.
    if (attr == GX_VA_NRM || attr == GX_VA_NBT)
        return fmt.cnt == GX_NRM_XYZ ? 3 : 9;
    if (attr >= GX_VA_TEX0 && attr <= GX_VA_TEX7)
        return fmt.cnt == GX_TEX_S ? 1 : 2;
    return 0;
}

// Bytes one attribute's data takes where it is stored (in the stream when direct, in its array when indexed).
int AttrDataBytes(int attr, const GXAttrFormat& fmt)
{
    // Colour types have their own numbering, so their size comes from ColorBytes. Other data is
    // components times width: an NBT of shorts takes 9 * 2 = 18 bytes.
    if (attr == GX_VA_CLR0 || attr == GX_VA_CLR1)
        return ColorBytes(fmt.type);
    return ComponentCount(attr, fmt) * ComponentBytes(fmt.type);
}

// Integers are fixed point: the short 0x0180 with 8 fraction bits is 384 / 256 = 1.5. Signed types
// are cast back to their own width first, so that the sign survives the widening.
float ReadComponent(const uint8_t* p, int type, float scale)
{
    switch (type)
    {
    case GX_U8: return (float)p[0] * scale;
    case GX_S8: return (float)(int8_t)p[0] * scale;
    case GX_U16: return (float)ReadU16(p) * scale;
    case GX_S16: return (float)(int16_t)ReadU16(p) * scale;
    // A float is taken bit for bit and the scale is not applied; memcpy avoids aliasing trouble.
    default:
    {
        uint32_t bits = ReadU32(p);
        float value;
        memcpy(&value, &bits, sizeof(value));
        return value;
    }
    }
}

// Widens each channel to 0..255 in integers, then divides by 255 to give 0..1. Alpha stays 255 for
// the types that store none. A five-bit 16 becomes 16 * 255 / 31 = 131, and full scale always
// reaches 255.
void ReadColor(const uint8_t* p, int type, float* pOut)
{
    int r = 255, g = 255, b = 255, a = 255;
    switch (type)
    {
    case GX_RGB565:
    {
        uint16_t v = ReadU16(p);
        r = ((v >> 11) & 31) * 255 / 31; g = ((v >> 5) & 63) * 255 / 63; b = (v & 31) * 255 / 31;
        break;
    }
    case GX_RGB8: r = p[0]; g = p[1]; b = p[2]; break;
    // The fourth byte is stored but ignored, so the colour stays opaque.
    case GX_RGBX8: r = p[0]; g = p[1]; b = p[2]; break;
    case GX_RGBA4:
    {
        uint16_t v = ReadU16(p);
        // Multiplying by 17 repeats the four bits: 15 gives 255.
        r = ((v >> 12) & 15) * 17; g = ((v >> 8) & 15) * 17; b = ((v >> 4) & 15) * 17; a = (v & 15) * 17;
        break;
    }
    case GX_RGBA6:
    {
        uint32_t v = ((uint32_t)p[0] << 16) | ((uint32_t)p[1] << 8) | p[2];
        r = ((v >> 18) & 63) * 255 / 63; g = ((v >> 12) & 63) * 255 / 63; b = ((v >> 6) & 63) * 255 / 63; a = (v & 63) * 255 / 63;
        break;
    }
    default: r = p[0]; g = p[1]; b = p[2]; a = p[3]; break;
    }
    pOut[0] = (float)r / 255.0f; pOut[1] = (float)g / 255.0f; pOut[2] = (float)b / 255.0f; pOut[3] = (float)a / 255.0f;
}

int AttrSlot(int attr)
{
    if (attr == GX_VA_POS) return VertexSlot_Position;
    // Both kinds of normal share one slot, as only the first three components are kept.
    if (attr == GX_VA_NRM || attr == GX_VA_NBT) return VertexSlot_Normal;
    if (attr == GX_VA_CLR0) return VertexSlot_Color0;
    if (attr == GX_VA_CLR1) return VertexSlot_Color1;
    if (attr >= GX_VA_TEX0 && attr <= GX_VA_TEX7) return VertexSlot_Tex0 + (attr - GX_VA_TEX0);
    return -1;
}

// One attribute of a vertex as the current format reads it, worked out once per primitive.
struct VertexDecodeStep
{
    // Also the index into the vertex arrays and the index ranges.
    uint8_t  attr;
    uint8_t  descType;     // GX_DIRECT, GX_INDEX8, GX_INDEX16; GX_NONE for a matrix index byte
    uint8_t  fmtType;
    uint8_t  dataBytes;    // stream bytes of a direct attribute
    uint8_t  count;        // components written
    uint8_t  compBytes;
    uint8_t  isColor;
    int8_t   zeroAt;       // a component set to 0 after the read ones; -1 none
    int16_t  outOffset;    // -1: read, not written
    // One over two to the fraction bits; unused for floats and colours.
    float    scale;
};

// Reads vertices by a list of steps, so that the descriptor and format are examined once per
// primitive and not once per vertex. The output's layout must be made before Prepare, which copies
// offsets from it, and Prepare must run before ReadVertex. State and output are only referred to
// and must outlive the decoder.
class StreamDecoder
{
public:
    StreamDecoder(const GXState& state, DecodedVertices* pOut) : m_State(state), m_pOut(pOut) {}

    // The steps of one vertex in format vtxFmt, in stream order.
    void Prepare(int vtxFmt)
    {
        const VertexLayout& layout = m_pOut->layout;
        m_NumSteps = 0;
        // Matrix indices come first, direct bytes; they are row addresses.
        if (m_State.vtxDesc[GX_VA_PNMTXIDX] != GX_NONE)
            AddIndexByte(layout.offset[VertexSlot_MatrixIndex]);
        // Four coordinates share a slot, one float each: coordinate 5 goes to the second slot at
        // offset 1.
        for (int t = 0; t < 8; ++t)
            if (m_State.vtxDesc[GX_VA_TEX0MTXIDX + t] != GX_NONE)
                AddIndexByte(layout.offset[t < 4 ? VertexSlot_TexMatrixIndex0 : VertexSlot_TexMatrixIndex4] + (t & 3));
        // The order must be that of the stream, because each step begins where the one before it
        // stopped.
        const int order[] = {GX_VA_POS, GX_VA_NRM, GX_VA_NBT, GX_VA_CLR0, GX_VA_CLR1, GX_VA_TEX0, GX_VA_TEX1, GX_VA_TEX2,
                             GX_VA_TEX3, GX_VA_TEX4, GX_VA_TEX5, GX_VA_TEX6, GX_VA_TEX7};
        for (int attr : order)
        {
            int type = m_State.vtxDesc[attr];
            if (type == GX_NONE)
                continue;
            const GXAttrFormat& fmt = m_State.vtxFmt[vtxFmt][attr];
            VertexDecodeStep& step = m_Steps[m_NumSteps++];
            step.attr = (uint8_t)attr;
            step.descType = (uint8_t)type;
            step.fmtType = (uint8_t)fmt.type;
            // Taken from the full component count, before the count is cut to 3 for normals, so
            // the stream still advances over a whole NBT.
            step.dataBytes = (uint8_t)AttrDataBytes(attr, fmt);
            step.isColor = attr == GX_VA_CLR0 || attr == GX_VA_CLR1;
            step.count = (uint8_t)ComponentCount(attr, fmt);
            // Of no use for colours, which ReadColor takes whole.
            step.compBytes = (uint8_t)ComponentBytes(fmt.type);
            step.scale = 1.0f / (float)(1u << fmt.frac);
            step.zeroAt = -1;
            if (attr == GX_VA_NRM || attr == GX_VA_NBT)
            {
                // Normals have fixed fractions: 6 bits for bytes, 14 for shorts.
                step.scale = (step.compBytes == 1) ? 1.0f / 64.0f : 1.0f / 16384.0f;
                step.count = 3;   // binormal and tangent are not used by the lighting this host does
            }
            // The output always has three floats for a position and two for a coordinate, so the
            // one the stream leaves out is set to 0.
            if (attr == GX_VA_POS && step.count == 2)
                step.zeroAt = 2;
            if (attr >= GX_VA_TEX0 && attr <= GX_VA_TEX7 && step.count == 1)
                step.zeroAt = 1;
            int slot = AttrSlot(attr);
            step.outOffset = (int16_t)(slot >= 0 ? layout.offset[slot] : -1);
        }
    }

    // Reads one vertex at p in the prepared format; returns the bytes read.
    uint32_t ReadVertex(const uint8_t* p, float* pVertex)
    {
        const uint8_t* pStart = p;
        for (int s = 0; s < m_NumSteps; ++s)
        {
            const VertexDecodeStep& step = m_Steps[s];
            if (step.descType == GX_NONE)
            {
                // The row address is kept as a plain float.
                pVertex[step.outOffset] = (float)*p++;
                continue;
            }
            const uint8_t* pData = nullptr;
            if (step.descType == GX_DIRECT)
            {
                pData = p;
                p += step.dataBytes;
            }
            else
            {
                // An index is one or two bytes in the stream, whatever the size of the data it
                // points to.
                uint32_t index = (step.descType == GX_INDEX8) ? *p : ReadU16(p);
                p += (step.descType == GX_INDEX8) ? 1 : 2;
                VertexIndexRange& range = m_pOut->indexRanges[step.attr];
                // A range starts as {1, 0}, which marks it empty; the first index sets both ends.
                // Later ones widen it, so 7, 3, 9 ends as 3..9.
                if (range.minIndex > range.maxIndex)
                    range.minIndex = range.maxIndex = index;
                else if (index < range.minIndex)
                    range.minIndex = index;
                else if (index > range.maxIndex)
                    range.maxIndex = index;
                // Without an array the index is still consumed and counted, and the output keeps
                // the values the caller filled in.
                const GXArray& array = m_State.arrays[step.attr];
                if (array.pData == nullptr)
                    continue;
                pData = array.pData + (size_t)index * array.stride;
            }
            // Tested only after the stream has advanced, so an attribute without a slot is still
            // stepped over.
            if (step.outOffset < 0)
                continue;
            float* pOut = pVertex + step.outOffset;
            if (step.isColor)
            {
                ReadColor(pData, step.fmtType, pOut);
                continue;
            }
            for (int i = 0; i < step.count; ++i)
                pOut[i] = ReadComponent(pData + i * step.compBytes, step.fmtType, step.scale);
            if (step.zeroAt >= 0)
                pOut[step.zeroAt] = 0.0f;
        }
        return (uint32_t)(p - pStart);
    }

private:
    // Adds a one-byte step; GX_NONE as its type tells ReadVertex to copy the byte rather than look
    // for data.
    void AddIndexByte(int outOffset)
    {
        VertexDecodeStep& step = m_Steps[m_NumSteps++];
        memset(&step, 0, sizeof(step));
        step.descType = GX_NONE;
        step.outOffset = (int16_t)outOffset;
    }

    const GXState&   m_State;
    DecodedVertices* m_pOut;
    // Room for the most one vertex can have: 9 matrix indices and the 13 attributes of the order
    // list.
    VertexDecodeStep m_Steps[9 + 13];
    int              m_NumSteps = 0;
};

// Expands one primitive into separate triangles, lines or points, since strips and fans cannot be
// joined across primitives in one plain draw. Vertices left over at the end are dropped: 10
// vertices of quads give 10 / 4 * 6 = 12 out.
void AppendPrimitive(int primitive, const HostScratchVector<float>& vertices, uint32_t stride, uint32_t numVerts, DecodedVertices* pOut)
{
    HostScratchVector<float>& data = pOut->data;
    // The stride is at least 3, because the position is always in the layout, so the division is
    // sound.
    uint32_t first = (uint32_t)(data.size() / stride);
    uint32_t glMode = GL_TRIANGLES;
    uint32_t numOut;
    switch (primitive)
    {
    case GX_QUADS: numOut = numVerts / 4 * 6; break;
    case GX_TRIANGLES: numOut = numVerts / 3 * 3; break;
    case GX_TRIANGLESTRIP: case GX_TRIANGLEFAN: numOut = numVerts >= 3 ? (numVerts - 2) * 3 : 0; break;
    case GX_LINES: numOut = numVerts / 2 * 2; break;
    case GX_LINESTRIP: numOut = numVerts >= 2 ? (numVerts - 1) * 2 : 0; break;
    default: numOut = numVerts; break;
    }
    data.resize(data.size() + (size_t)numOut * stride);
    // Taken after the resize, which may move the storage.
    float* pWrite = data.data() + (size_t)first * stride;
    const float* pRead = vertices.data();
    auto emit = [&](uint32_t i) {
        memcpy(pWrite, pRead + (size_t)i * stride, stride * sizeof(float));
        pWrite += stride;
    };
    switch (primitive)
    {
    case GX_QUADS:
        for (uint32_t q = 0; q + 3 < numVerts; q += 4)
        {
            emit(q); emit(q + 1); emit(q + 2);
            // The second half of the quad shares the diagonal from its first to its third corner.
            emit(q); emit(q + 2); emit(q + 3);
        }
        break;
    case GX_TRIANGLES:
        for (uint32_t t = 0; t + 2 < numVerts; t += 3)
        {
            emit(t); emit(t + 1); emit(t + 2);
        }
        break;
    case GX_TRIANGLESTRIP:
        for (uint32_t t = 0; t + 2 < numVerts; ++t)
        {
            // Odd triangles swap their first two vertices to keep the winding of the even ones, or
            // culling would drop every other one. Vertices 0 to 3 give 0 1 2, then 2 1 3.
            if (t & 1) { emit(t + 1); emit(t); emit(t + 2); }
            else { emit(t); emit(t + 1); emit(t + 2); }
        }
        break;
    case GX_TRIANGLEFAN:
        for (uint32_t t = 1; t + 1 < numVerts; ++t)
        {
            // The first vertex is the hub of every triangle.
            emit(0); emit(t); emit(t + 1);
        }
        break;
    case GX_LINES:
        glMode = GL_LINES;
        for (uint32_t i = 0; i + 1 < numVerts; i += 2)
        {
            emit(i); emit(i + 1);
        }
        break;
    case GX_LINESTRIP:
        glMode = GL_LINES;
        for (uint32_t i = 0; i + 1 < numVerts; ++i)
        {
            emit(i); emit(i + 1);
        }
        break;
    default:
        glMode = GL_POINTS;
        for (uint32_t i = 0; i < numVerts; ++i)
            emit(i);
        break;
    }
    uint32_t count = (uint32_t)(data.size() / stride) - first;
    if (count == 0)
        return;
    // Consecutive primitives of one kind become one draw.
    if (!pOut->draws.empty() && pOut->draws.back().glMode == glMode && pOut->draws.back().first + pOut->draws.back().count == first)
        pOut->draws.back().count += count;
    else
        pOut->draws.push_back({glMode, first, count});
}
} // namespace

// Packs the slots in use one after another, counted in floats: position, normal and one coordinate
// get offsets 0, 3 and 6 and a stride of 8. With everything present the stride is 39, so offsets
// fit a byte.
void VertexDecoderMakeLayout(const GXState& state, VertexLayout* pLayout)
{
    memset(pLayout, 0, sizeof(*pLayout));
    uint32_t offset = 0;
    auto add = [&](int slot, int size) {
        pLayout->slotMask |= 1u << slot;
        pLayout->offset[slot] = (uint8_t)offset;
        pLayout->size[slot] = (uint8_t)size;
        offset += (uint32_t)size;
    };
    // Present even when the descriptor has no position; it then stays 0.
    add(VertexSlot_Position, 3);
    if (state.vtxDesc[GX_VA_NRM] != GX_NONE || state.vtxDesc[GX_VA_NBT] != GX_NONE)
        add(VertexSlot_Normal, 3);
    if (state.vtxDesc[GX_VA_CLR0] != GX_NONE)
        add(VertexSlot_Color0, 4);
    if (state.vtxDesc[GX_VA_CLR1] != GX_NONE)
        add(VertexSlot_Color1, 4);
    for (int t = 0; t < 8; ++t)
        if (state.vtxDesc[GX_VA_TEX0 + t] != GX_NONE)
            add(VertexSlot_Tex0 + t, 2);
    if (state.vtxDesc[GX_VA_PNMTXIDX] != GX_NONE)
        add(VertexSlot_MatrixIndex, 1);
    // One matrix index among four coordinates reserves all four floats; those without an index
    // stay 0.
    int lowTex = 0, highTex = 0;
    for (int t = 0; t < 8; ++t)
        if (state.vtxDesc[GX_VA_TEX0MTXIDX + t] != GX_NONE)
            (t < 4 ? lowTex : highTex) = 1;
    if (lowTex)
        add(VertexSlot_TexMatrixIndex0, 4);
    if (highTex)
        add(VertexSlot_TexMatrixIndex4, 4);
    pLayout->stride = offset;
}

// Direct attributes count their data and indexed ones only their index: a direct position of three
// shorts, an 8-bit normal index and a direct GX_RGBA8 colour make 6 + 1 + 4 = 11. Must match what
// ReadVertex consumes.
uint32_t VertexDecoderVertexSize(const GXState& state, int vtxFmt)
{
    uint32_t size = 0;
    for (int attr = GX_VA_PNMTXIDX; attr <= GX_VA_TEX7MTXIDX; ++attr)
        if (state.vtxDesc[attr] != GX_NONE)
            size += 1;
    for (int attr = GX_VA_POS; attr <= GX_VA_TEX7; ++attr)
    {
        int type = state.vtxDesc[attr];
        if (type == GX_DIRECT)
            size += (uint32_t)AttrDataBytes(attr, state.vtxFmt[vtxFmt][attr]);
        else if (type == GX_INDEX8)
            size += 1;
        else if (type == GX_INDEX16)
            size += 2;
    }
    int nbt = state.vtxDesc[GX_VA_NBT];
    if (nbt == GX_DIRECT)
        size += (uint32_t)AttrDataBytes(GX_VA_NBT, state.vtxFmt[vtxFmt][GX_VA_NBT]);
    else if (nbt != GX_NONE)
        size += (nbt == GX_INDEX8 ? 1u : 2u);
    return size;
}

// Stops at the first command it cannot read whole and clears the complete flag; primitives decoded
// before it stay in the output. The vectors are cleared rather than replaced.
void VertexDecoderDecodeList(const GXState& state, const uint8_t* pList, uint32_t numBytes, DecodedVertices* pOut)
{
    VertexDecoderMakeLayout(state, &pOut->layout);
    pOut->data.clear();
    pOut->draws.clear();
    for (VertexIndexRange& range : pOut->indexRanges)
        range = {1, 0};
    pOut->complete = 1;
    StreamDecoder decoder(state, pOut);
    const uint32_t stride = pOut->layout.stride;
    HostScratchVector<float>& vertices = pOut->primitive;
    uint32_t pos = 0;
    while (pos < numBytes)
    {
        uint8_t command = pList[pos];
        uint32_t need = 1;
        // The low three bits of a draw command carry the vertex format, so they are masked off to
        // find the kind.
        switch (command & 0xF8)
        {
        case GX_NOP: case GX_INVAL_VTX: need = 1; break;
        case GX_LOAD_CP_REG: need = 6; break;
        case GX_LOAD_BP_REG: need = 5; break;
        case GX_LOAD_INDX_A: case GX_LOAD_INDX_B: case GX_LOAD_INDX_C: case GX_LOAD_INDX_D: need = 5; break;
        case GX_CALL_DL: need = 9; break;
        case GX_LOAD_XF_REG:
            need = 5;
            // The count is stored less one: a stored 2 means 3 words, 5 + 4 * 3 = 17 bytes. When
            // the count itself is cut off, 5 is enough to fail the length test below.
            if (pos + 3 <= numBytes)
                need = 5 + 4 * ((uint32_t)ReadU16(pList + pos + 1) + 1);
            break;
        default:
            // An unknown command has no known length, so the next one cannot be found.
            if (command < GX_QUADS)
            {
                pOut->complete = 0;
                return;
            }
            need = 3;
            break;
        }
        if (command == GX_LOAD_BP_REG)
            need = 5;
        if (pos + need > numBytes)
        {
            pOut->complete = 0;
            return;
        }
        // Register loads and nested list calls are stepped over without effect; the state passed
        // in stays as it is.
        if (command < GX_QUADS)
        {
            pos += need;
            continue;
        }
        // A byte of 0x91 is GX_TRIANGLES in format 1.
        int primitive = command & 0xF8;
        int vtxFmt = command & 7;
        uint32_t numVerts = ReadU16(pList + pos + 1);
        pos += 3;
        // Worked out for each primitive, as its format may differ from the last. The product is
        // taken in 64 bits so that it cannot wrap, and the whole primitive is checked here because
        // ReadVertex has no bounds test.
        uint32_t vertexBytes = VertexDecoderVertexSize(state, vtxFmt);
        // Vertices without bytes would let a short list claim millions of them.
        if ((vertexBytes == 0 && numVerts != 0) || (uint64_t)vertexBytes * numVerts > numBytes - pos)
        {
            pOut->complete = 0;
            return;
        }
        // Zeroing matters: the buffer is reused, and attributes without an array are never
        // written.
        vertices.assign((size_t)numVerts * stride, 0.0f);
        decoder.Prepare(vtxFmt);
        for (uint32_t v = 0; v < numVerts; ++v)
        {
            float* pVertex = &vertices[(size_t)v * stride];
            // Missing colours read as opaque white.
            if (pOut->layout.slotMask & (1u << VertexSlot_Color0))
                for (int i = 0; i < 4; ++i)
                    pVertex[pOut->layout.offset[VertexSlot_Color0] + i] = 1.0f;
            pos += decoder.ReadVertex(pList + pos, pVertex);
        }
        AppendPrimitive(primitive, vertices, stride, numVerts, pOut);
    }
}
