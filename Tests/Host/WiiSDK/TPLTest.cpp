#include "GXPictureTest.h"

#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/Heap.h"
#include "Engine/Memory/MemoryManager.h"
#include "Host/WiiSDK/TPL.h"

#include <string.h>

namespace
{
void PutU32(std::vector<uint8_t>* p, size_t at, uint32_t v)
{
    (*p)[at] = (uint8_t)(v >> 24); (*p)[at + 1] = (uint8_t)(v >> 16); (*p)[at + 2] = (uint8_t)(v >> 8); (*p)[at + 3] = (uint8_t)v;
}
void PutU16(std::vector<uint8_t>* p, size_t at, uint16_t v) { (*p)[at] = (uint8_t)(v >> 8); (*p)[at + 1] = (uint8_t)v; }

// Two images: an 8×4 I8 texture (value 77) and an 8×4 C8 texture whose palette entry 5 is opaque red.
std::vector<uint8_t> MakeImage()
{
    std::vector<uint8_t> image(256, 0);
    PutU32(&image, 0, 0x0020AF30);
    PutU32(&image, 4, 2);
    PutU32(&image, 8, 12);
    PutU32(&image, 12, 32);   // image 0 header
    PutU32(&image, 16, 0);
    PutU32(&image, 20, 68);   // image 1 header
    PutU32(&image, 24, 104);  // image 1 palette
    PutU16(&image, 32, 4);
    PutU16(&image, 34, 8);
    PutU32(&image, 36, GX_TF_I8);
    PutU32(&image, 40, 128);
    PutU32(&image, 44, GX_REPEAT);
    PutU32(&image, 52, GX_NEAR);
    PutU32(&image, 56, GX_NEAR);
    PutU16(&image, 68, 4);
    PutU16(&image, 70, 8);
    PutU32(&image, 72, GX_TF_C8);
    PutU32(&image, 76, 160);
    PutU16(&image, 104, 8);
    PutU32(&image, 108, GX_TL_RGB5A3);
    PutU32(&image, 112, 192);
    memset(&image[128], 77, 32);
    memset(&image[160], 5, 32);
    PutU16(&image, 192 + 10, 0xFC00);
    return image;
}
} // namespace

TEST(TPLTest, BindsAndDescribesImages)
{
    std::vector<uint8_t> image = MakeImage();
    TPLPalette* pPalette = (TPLPalette*)image.data();
    ASSERT_TRUE(TPLBindSized(pPalette, (uint32_t)image.size()));
    TPLDescriptor* p0 = TPLGet(pPalette, 0);
    ASSERT_NE(p0, nullptr);
    EXPECT_EQ(p0->textureHeader->width, 8);
    EXPECT_EQ(p0->textureHeader->height, 4);
    EXPECT_EQ(p0->textureHeader->format, (uint32_t)GX_TF_I8);
    EXPECT_EQ(p0->textureHeader->data, &image[128]);
    EXPECT_EQ(p0->CLUTHeader, nullptr);
    TPLDescriptor* p1 = TPLGet(pPalette, 1);
    ASSERT_NE(p1, nullptr);
    ASSERT_NE(p1->CLUTHeader, nullptr);
    EXPECT_EQ(p1->CLUTHeader->numEntries, 8);
    EXPECT_EQ(TPLGet(pPalette, 2), nullptr);
    // The image itself is left as it was read.
    EXPECT_EQ(image, MakeImage());
}

// The library's records of a bound palette are its own: binding under a console heap leaves none
// there, and an unbound palette is forgotten, so that no record outlives the palette's memory.
TEST(TPLTest, BoundRecordsStayOutOfTheCallersHeapAndGoWithUnbind)
{
    std::vector<uint8_t> image = MakeImage();
    TPLPalette* pPalette = (TPLPalette*)image.data();
    // A heap without pools, so that every block made in it shows in its figure.
    Heap* pHeap = MemoryManager::Instance()->GetHeap("HBM");
    ASSERT_NE(nullptr, pHeap);
    const unsigned int usedBefore = pHeap->GetSizeUsed();
    {
        AllocationScope scope(pHeap);
        ASSERT_TRUE(TPLBindSized(pPalette, (uint32_t)image.size()));
    }
    EXPECT_EQ(usedBefore, pHeap->GetSizeUsed());
    ASSERT_NE(nullptr, TPLGet(pPalette, 0));
    TPLHostUnbind(pPalette);
    EXPECT_EQ(nullptr, TPLGet(pPalette, 0));
    TPLHostUnbind(pPalette);   // a second time, or a palette never bound: nothing to forget
    TPLHostUnbind(nullptr);
}

TEST(TPLTest, RefusesImagesThatLeaveTheirBlock)
{
    struct Case { const char* pName; size_t at; uint32_t value; uint32_t size; };
    const Case kCases[] = {
        {"wrong version", 0, 0x12345678, 256},
        {"too many images", 4, 0x10000000, 256},
        {"table outside", 8, 250, 256},
        {"header outside", 12, 240, 256},
        {"texels outside", 40, 250, 256},
        {"palette outside", 112, 255, 256},
        {"truncated", 0, 0x0020AF30, 150},
    };
    for (const Case& c : kCases)
    {
        std::vector<uint8_t> image = MakeImage();
        PutU32(&image, c.at, c.value);
        TPLPalette* pPalette = (TPLPalette*)image.data();
        EXPECT_FALSE(TPLBindSized(pPalette, c.size)) << c.pName;
        EXPECT_EQ(TPLGet(pPalette, 0), nullptr) << c.pName;
    }
}

class TPLDrawTest : public GXPictureTest
{
};

TEST_F(TPLDrawTest, TextureObjectFromPaletteDraws)
{
    std::vector<uint8_t> image = MakeImage();
    TPLPalette* pPalette = (TPLPalette*)image.data();
    TPLBind(pPalette);
    GXTexObj obj;
    TPLGetGXTexObjFromPalette(pPalette, &obj, 1);
    EXPECT_EQ(GXGetTexObjFmt(&obj), (uint32_t)GX_TF_C8);
    GXLoadTexObj(&obj, GX_TEXMAP0);
    SetUpTextured();
    TexturedQuad(0, 0, 32, 32);
    ReadEfb();
    ExpectPixel(16, 16, 255, 0, 0, 0);
}
