#include "Host/WiiSDK/GX/VertexDecoder.h"

#include <gtest/gtest.h>
#include <string.h>

// Primitives whose vertices take no bytes are refused instead of expanding without bound.
TEST(GXVertexDecoderTest, EmptyDescriptorIsRefused)
{
    GXState state;
    memset(&state, 0, sizeof(state));
    GXStateSetDefaults(&state);
    std::vector<uint8_t> list;
    for (int i = 0; i < 100; ++i)
    {
        list.push_back(GX_TRIANGLESTRIP);
        list.push_back(0xFF);
        list.push_back(0xFF);
    }
    DecodedVertices decoded;
    VertexDecoderDecodeList(state, list.data(), (uint32_t)list.size(), &decoded);
    EXPECT_FALSE(decoded.complete);
    EXPECT_TRUE(decoded.data.empty());
}

// Quads become two triangles each, strips alternate their winding, consecutive kinds merge.
TEST(GXVertexDecoderTest, PrimitivesExpandToTriangles)
{
    GXState state;
    memset(&state, 0, sizeof(state));
    GXStateSetDefaults(&state);
    state.vtxDesc[GX_VA_POS] = GX_DIRECT;
    state.vtxFmt[0][GX_VA_POS] = {GX_POS_XY, GX_U8, 0};
    const uint8_t kList[] = {GX_QUADS, 0, 4, 0, 0, 1, 0, 1, 1, 0, 1,
                             GX_TRIANGLESTRIP, 0, 4, 0, 0, 1, 0, 0, 1, 1, 1,
                             GX_LINES, 0, 2, 0, 0, 9, 9};
    DecodedVertices decoded;
    VertexDecoderDecodeList(state, kList, sizeof(kList), &decoded);
    ASSERT_TRUE(decoded.complete);
    ASSERT_EQ(decoded.draws.size(), 2u);
    EXPECT_EQ(decoded.draws[0].count, 12u);   // 6 from the quad, 6 from the strip's two triangles
    EXPECT_EQ(decoded.draws[1].count, 2u);
    // The strip's second triangle swaps its first two vertices to keep the winding: (0,1), (1,0), (1,1).
    const float* p = &decoded.data[(size_t)9 * decoded.layout.stride];
    EXPECT_EQ(p[0], 0.0f);
    EXPECT_EQ(p[1], 1.0f);
    p += decoded.layout.stride;
    EXPECT_EQ(p[0], 1.0f);
    EXPECT_EQ(p[1], 0.0f);
}
