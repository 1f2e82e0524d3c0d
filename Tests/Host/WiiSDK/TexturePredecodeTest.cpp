/*
 * Checks that textures decoded ahead of time give the same pixels as an ordinary decode and that
 * no stale or leftover result stays behind. The tests build repeatable pseudo-random texels and
 * palettes, hand them to GXHostPredecodeTexture, then either take the levels back or decode the
 * same bytes through the codec, with TextureCodecDecodeUncached as the reference. The store of
 * decoded levels is shared by the tests, so each of them brings GXHostPredecodedBytes back to zero
 * before it ends.
 */
#include "Host/WiiSDK/GX/TextureCodec.h"
#include "Host/WiiSDK/GX/TexturePredecode.h"
#include "Host/WiiSDK/GXEnums.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <vector>

namespace
{
// One texture to decode ahead; levels is the count GXHostPredecodeTexture must return, so it has
// to agree with the size and the mipmap flag.
struct PredecodeCase
{
    const char* name;
    uint32_t    format;
    int         width;
    int         height;
    int         mipmap;
    int         levels;
};

// Fills the bytes from a linear congruential generator, so a seed gives the same data on every
// run. The unsigned arithmetic wraps by design, and the top byte is taken because the low bits of
// such a generator repeat quickly. Seed 7 steps to 1025555898, whose top byte is 61.
std::vector<uint8_t> PredecodeBytes(size_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        bytes[i] = (uint8_t)(seed >> 24);
    }
    return bytes;
}

// Adds up the levels as they lie one after another in memory. Sides are halved but stay at least
// 1, and small CMPR levels still fill a whole 32-byte block: 16×16 with five levels takes 128 + 32
// + 32 + 32 + 32 = 256 bytes.
uint32_t PredecodeTotalSize(const PredecodeCase& c)
{
    uint32_t total = 0;
    int      w = c.width, h = c.height;
    for (int level = 0; level < c.levels; ++level)
    {
        total += TextureCodecLevelSize(w, h, c.format);
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return total;
}

const PredecodeCase kPredecodeCases[] = {
    {"Cmpr", GX_TF_CMPR, 64, 32, 0, 1},
    {"CmprMips", GX_TF_CMPR, 16, 16, 1, 5},
    {"C8", GX_TF_C8, 24, 8, 0, 1},
    {"Rgb5a3Odd", GX_TF_RGB5A3, 13, 7, 0, 1},
};
} // namespace

// Every level decoded ahead is served once, and exactly as decoding it then would have.
TEST(TexturePredecodeTest, ServesWhatADecodeWouldAndOnlyOnce)
{
    for (const PredecodeCase& c : kPredecodeCases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> texels = PredecodeBytes(PredecodeTotalSize(c), 7);
        std::vector<uint8_t> palette = PredecodeBytes(512, 11);
        ASSERT_EQ(c.levels, GXHostPredecodeTexture(texels.data(), (uint32_t)texels.size(), (uint16_t)c.width,
                                                   (uint16_t)c.height, c.format, c.mipmap, palette.data(), 256,
                                                   GX_TL_RGB5A3));
        EXPECT_GT(GXHostPredecodedBytes(), 0u);
        const uint8_t* pLevel = texels.data();
        int            w = c.width, h = c.height;
        for (int level = 0; level < c.levels; ++level)
        {
            uint32_t             size = TextureCodecLevelSize(w, h, c.format);
            // The two buffers start with different values, so a decoder that reports success but
            // leaves pixels unwritten shows up as a mismatch.
            std::vector<uint8_t> served((size_t)w * h * 4, 0), fresh((size_t)w * h * 4, 1);
            ASSERT_TRUE(TexturePredecodeTake(pLevel, size, w, h, c.format, palette.data(), 256, GX_TL_RGB5A3, served.data()));
            ASSERT_TRUE(TextureCodecDecodeUncached(pLevel, size, w, h, c.format, palette.data(), 256, GX_TL_RGB5A3, fresh.data()));
            EXPECT_EQ(fresh, served) << "level " << level;
            EXPECT_FALSE(TexturePredecodeTake(pLevel, size, w, h, c.format, palette.data(), 256, GX_TL_RGB5A3, served.data()));
            pLevel += size;
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
        }
        EXPECT_EQ(0u, GXHostPredecodedBytes());
    }
}

// Texels or a palette written after the load are decoded afresh, never served from before.
TEST(TexturePredecodeTest, ChangedTexelsOrPaletteAreDecodedAfresh)
{
    std::vector<uint8_t> texels = PredecodeBytes(TextureCodecLevelSize(16, 8, GX_TF_C8), 3);
    std::vector<uint8_t> palette = PredecodeBytes(512, 5);
    for (int change = 0; change < 2; ++change)
    {
        ASSERT_EQ(1, GXHostPredecodeTexture(texels.data(), (uint32_t)texels.size(), 16, 8, GX_TF_C8, 0, palette.data(),
                                            256, GX_TL_RGB5A3));
        // The first round alters a texel index, the second the palette entry that texel 0 uses;
        // entries are two bytes wide, hence the doubled index. The altered texel stays altered,
        // which does no harm because the texture is decoded ahead again at the top of the loop.
        if (change == 0)
            texels[5] ^= 0x5A;
        else
            palette[2 * texels[0]] ^= 0x81;
        std::vector<uint8_t> decoded(16 * 8 * 4), fresh(16 * 8 * 4);
        ASSERT_TRUE(TextureCodecDecode(texels.data(), texels.size(), 16, 8, GX_TF_C8, palette.data(), 256, GX_TL_RGB5A3,
                                       decoded.data()));
        ASSERT_TRUE(TextureCodecDecodeUncached(texels.data(), texels.size(), 16, 8, GX_TF_C8, palette.data(), 256,
                                               GX_TL_RGB5A3, fresh.data()));
        EXPECT_EQ(fresh, decoded) << (change == 0 ? "texels" : "palette");
        EXPECT_EQ(0u, GXHostPredecodedBytes());
    }
}

// The owner freeing its texels drops what was decoded for them; short or unknown input keeps nothing.
TEST(TexturePredecodeTest, ForgetAndRefusals)
{
    std::vector<uint8_t> texels = PredecodeBytes(TextureCodecLevelSize(32, 32, GX_TF_CMPR) * 2, 9);
    ASSERT_EQ(1, GXHostPredecodeTexture(texels.data(), (uint32_t)texels.size(), 32, 32, GX_TF_CMPR, 0, nullptr, 0, 0));
    GXHostForgetPredecoded(texels.data(), (uint32_t)texels.size());
    EXPECT_EQ(0u, GXHostPredecodedBytes());

    // Three refusals: 16 bytes where a 32×32 CMPR level needs 512, a format the codec doesn't
    // know, and a C8 texture without the palette its indices need.
    EXPECT_EQ(0, GXHostPredecodeTexture(texels.data(), 16, 32, 32, GX_TF_CMPR, 0, nullptr, 0, 0));
    EXPECT_EQ(0, GXHostPredecodeTexture(texels.data(), (uint32_t)texels.size(), 32, 32, 0x77, 0, nullptr, 0, 0));
    EXPECT_EQ(0, GXHostPredecodeTexture(texels.data(), (uint32_t)texels.size(), 8, 8, GX_TF_C8, 0, nullptr, 0, 0));
    // Mip levels past what the bytes hold are not read.
    EXPECT_EQ(1, GXHostPredecodeTexture(texels.data(), TextureCodecLevelSize(32, 32, GX_TF_CMPR) + 8, 32, 32,
                                        GX_TF_CMPR, 1, nullptr, 0, 0));
    GXHostForgetPredecoded(texels.data(), (uint32_t)texels.size());
    EXPECT_EQ(0u, GXHostPredecodedBytes());
}
