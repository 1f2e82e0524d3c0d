/*
 * Feeds TextureAsset with texture files built in memory and checks the GX texture and palette
 * objects that come out. The usual path is Palettised, a change to one or more fields, Write,
 * LoadAsset, then Bind, after which the getters are compared with the bytes put in. One test skips
 * the file and wraps raw texels instead. The last two separate the ways a load can fail: a header
 * that disagrees with the engine's raises an assert, while short or undrawable data is refused
 * quietly.
 */
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Render/MaterialFileWriter.h"

#include "Engine/IO/MemoryInputStream.h"
#include "Engine/Render/TextureAsset.h"
#include "Engine/Memory/MemoryManager.h"

#include <gtest/gtest.h>

using namespace MaterialFiles;

namespace
{

// Builds an 8 x 8 palettised texture: 512 bytes of palette (256 entries of two bytes) followed by
// 64 one-byte texels. One marker byte at the start of each part lets a test see where that part
// ended up.
TextureFile Palettised(uint8_t mipLevels)
{
    TextureFile t;
    t.format = TextureAsset::FORMAT_PALETTE8;
    t.mipLevels = mipLevels;
    t.data.assign(512 + 64, 0);
    t.data[0] = 0xFC;             // palette entry 0
    t.data[512] = 0x07;           // first texel
    // One tile of this format is 32 bytes, so even the 1 x 1 level takes 32. All three smaller
    // levels are added for any count above 1, giving 672 bytes in total.
    if (mipLevels > 1)
        t.data.resize(512 + 64 + 32 + 32 + 32, 0);   // 4 x 4, 2 x 2, 1 x 1: one tile each
    return t;
}
} // namespace

TEST(TextureAssetTest, PalettisedTextureKeepsItsPaletteInFrontOfTheTexels)
{
    TextureAsset asset;
    ASSERT_EQ(1, LoadAsset(asset, Write(Palettised(1)), "stone"));
    asset.Bind();
    const uint8_t* pPalette = static_cast<const uint8_t*>(asset.GetPalette());
    ASSERT_NE(nullptr, pPalette);
    EXPECT_EQ(0xFC, pPalette[0]);
    // GX needs texture and palette data to start on a 32-byte boundary.
    EXPECT_EQ(0, ((uintptr_t)pPalette) % 32);
    GXTexObj* pTexture = asset.GetTexture();
    EXPECT_EQ(pPalette + 512, pTexture->pData);
    EXPECT_EQ(0x07, static_cast<const uint8_t*>(pTexture->pData)[0]);
    EXPECT_EQ((uint32_t)GX_TF_C8, pTexture->format);
    EXPECT_EQ(8, pTexture->width);
    EXPECT_EQ(pPalette, asset.GetTlut()->pData);
    EXPECT_EQ((uint32_t)GX_TL_RGB5A3, asset.GetTlut()->format);
    EXPECT_EQ(256, asset.GetTlut()->numEntries);
    asset.Unload();
}

// Level counts of 0 and 1 both mean a single image without mipmapping.
TEST(TextureAssetTest, MoreThanOneLevelTurnsMipmappingOn)
{
    const struct
    {
        uint8_t format;
        uint8_t mipLevels;
        uint8_t mipmap;
    } kCases[] = {{TextureAsset::FORMAT_PALETTE8, 1, 0}, {TextureAsset::FORMAT_PALETTE8, 4, 1},
                  {TextureAsset::FORMAT_COMPRESSED, 0, 0}, {TextureAsset::FORMAT_COMPRESSED, 1, 0},
                  {TextureAsset::FORMAT_COMPRESSED, 2, 1}};
    for (const auto& c : kCases)
    {
        TextureFile t = Palettised(c.mipLevels);
        if (c.format == TextureAsset::FORMAT_COMPRESSED)
        {
            t.format = c.format;
            // An 8 x 8 compressed level takes 32 bytes, and the 4 x 4 level below it still fills a
            // whole 32-byte tile, hence 64 for two levels.
            t.data.assign(c.mipLevels > 1 ? 64 : 32, 0x55);
        }
        TextureAsset asset;
        ASSERT_EQ(1, LoadAsset(asset, Write(t), "stone")) << (int)c.format << " " << (int)c.mipLevels;
        asset.Bind();
        EXPECT_EQ(c.mipmap, asset.GetTexture()->mipmap) << (int)c.format << " " << (int)c.mipLevels;
        EXPECT_EQ(c.format == TextureAsset::FORMAT_PALETTE8, asset.GetPalette() != nullptr);
        asset.Unload();
    }
}

TEST(TextureAssetTest, MemoryTextureExistsBeforeAnyBind)
{
    // Allocated from the engine's heap because the asset takes the block over and Unload frees it;
    // a stack or static array would not do here.
    void* pData = VXmalloc(GXGetTexBufferSize(16, 8, GX_TF_RGBA8, GX_FALSE, 0), __FILE__, __LINE__);
    TextureAsset asset;
    asset.Load(16, 8, GX_TF_RGBA8, pData);
    EXPECT_EQ(nullptr, asset.GetPalette());
    EXPECT_EQ(pData, asset.GetTexture()->pData);
    EXPECT_EQ((uint32_t)GX_TF_RGBA8, asset.GetTexture()->format);
    EXPECT_EQ(16, asset.GetTexture()->width);
    EXPECT_EQ(0, asset.GetFileHeader().mipLevels);
    asset.Bind();   // changes nothing for a format other than 2 and 14
    EXPECT_EQ(pData, asset.GetTexture()->pData);
    EXPECT_EQ((uint32_t)GX_TF_RGBA8, asset.GetTexture()->format);
    asset.Unload();  // frees the wrapped texels
}

TEST(TextureAssetTest, HeaderMismatchesAssertAndAreRefused)
{
    struct Case
    {
        const char* pName;
        void (*spoil)(TextureFile&);
        const char* pCondition;
        const char* pMessage;
    };
    // Each case spoils one header field, so exactly one assert is expected, with the condition and
    // message belonging to that field.
    const Case kCases[] = {
        {"id", [](TextureFile& t) { t.fileId = 0xCC; }, "fileId == m_FileHeader.fileId", "Invalid texture file"},
        {"version", [](TextureFile& t) { t.version = 1; }, "version == m_FileHeader.version",
         "Invalid texture version: 1 when 2 was expected"},
        {"header size", [](TextureFile& t) { t.mySize = 20; }, "sizeof(m_FileHeader) == m_FileHeader.mySize",
         "TextureHeader struct size (16) does not match what was written in the converter (20)"},
    };
    for (const Case& c : kCases)
    {
        AssertCapture capture;
        TextureFile t = Palettised(1);
        c.spoil(t);
        TextureAsset asset;
        EXPECT_EQ(0, LoadAsset(asset, Write(t), "stone")) << c.pName;
        ASSERT_EQ(1u, capture.GetCount()) << c.pName;
        EXPECT_EQ(c.pMessage, capture.GetReports()[0].message) << c.pName;
        EXPECT_EQ(c.pCondition, capture.GetReports()[0].condition) << c.pName;
        EXPECT_EQ(nullptr, asset.GetPalette());
    }
}

TEST(TextureAssetTest, ShortOrUndrawableFilesAreRefusedWithoutAnAssert)
{
    struct Case
    {
        const char* pName;
        void (*spoil)(TextureFile&);
        size_t keep;   // bytes of the written file kept; 0 = all
    };
    // A complete file is 16 + 512 + 64 = 592 bytes. The cuts end inside the header (1 and 10
    // bytes) and inside the texels (538 bytes); the other cases keep the full length and falsify a
    // header field.
    const Case kCases[] = {
        {"empty", [](TextureFile&) {}, 1},
        {"header cut", [](TextureFile&) {}, 10},
        {"texels cut", [](TextureFile&) {}, 16 + 512 + 10},
        {"size claims less than the texels", [](TextureFile& t) { t.totalSizeOverride = 512; }, 0},
        {"unknown format", [](TextureFile& t) { t.format = 5; }, 0},
        {"wider than the hardware", [](TextureFile& t) { t.width = 2048; }, 0},
        {"zero height", [](TextureFile& t) { t.height = 0; }, 0},
        {"levels the data lacks", [](TextureFile& t) { t.mipLevels = 4; }, 0},
    };
    for (const Case& c : kCases)
    {
        AssertCapture capture;
        TextureFile t = Palettised(1);
        c.spoil(t);
        std::vector<uint8_t> bytes = Write(t);
        // Cut after Write, so the header still describes the full file.
        if (c.keep != 0)
            bytes.resize(c.keep);
        TextureAsset asset;
        EXPECT_EQ(0, LoadAsset(asset, bytes, "stone")) << c.pName;
        EXPECT_EQ(0u, capture.GetCount()) << c.pName;
        // Binding a refused asset must be harmless and must not produce a palette.
        asset.Bind();
        EXPECT_EQ(nullptr, asset.GetPalette()) << c.pName;
    }
}
