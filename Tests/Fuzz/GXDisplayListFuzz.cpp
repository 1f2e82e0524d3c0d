// Display lists as model files carry them: a vertex descriptor, formats and a command stream.
// Input: 26 descriptor bytes (type in the low 2 bits), 8 × 3 format bytes for position, normal,
// colour 0, texture 0 .. 5 of vertex format 0 (count, type, fraction), a stride byte, then the list.
#include "Host/WiiSDK/GX/GXState.h"
#include "Host/WiiSDK/GX/VertexDecoder.h"
#include "Tests/Fuzz/FuzzSupport.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t size)
{
    // Arrays large enough for any 16-bit index at any stride: the list cannot reach past them.
    // Made once on the host heap, before the run's scope: they would not fit the "Engine" heap.
    static std::vector<uint8_t> s_Array((size_t)65536 * 255 + 64, 0x3C);
    static GXState s_State;
    FuzzRun run;
    const size_t kHeader = GX_VA_MAX_ATTR + 8 * 3 + 1;
    if (size < kHeader)
        return 0;
    GXStateSetDefaults(&s_State);
    for (int attr = 0; attr < GX_VA_MAX_ATTR; ++attr)
        s_State.vtxDesc[attr] = pData[attr] & 3;
    const int kAttrs[8] = {GX_VA_POS, GX_VA_NRM, GX_VA_CLR0, GX_VA_TEX0, GX_VA_TEX1, GX_VA_TEX2, GX_VA_CLR1, GX_VA_NBT};
    for (int i = 0; i < 8; ++i)
    {
        const uint8_t* p = pData + GX_VA_MAX_ATTR + i * 3;
        for (int fmt = 0; fmt < GX_MAX_VTXFMT; ++fmt)
            s_State.vtxFmt[fmt][kAttrs[i]] = {(uint8_t)(p[0] & 3), (uint8_t)(p[1] & 7), (uint8_t)(p[2] & 31)};
    }
    uint8_t stride = pData[kHeader - 1];
    for (int attr = 0; attr < GX_VA_MAX_ATTR; ++attr)
        s_State.arrays[attr] = {s_Array.data(), stride};
    DecodedVertices decoded;
    VertexDecoderDecodeList(s_State, pData + kHeader, (uint32_t)(size - kHeader), &decoded);
    return 0;
}
