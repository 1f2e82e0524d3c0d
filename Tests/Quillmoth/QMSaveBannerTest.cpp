// "banner.bin": the console's banner record, byte for byte, from the disc's two texture palettes.
#include "Quillmoth/QMSaveBanner.h"

#include "Host/WiiSDK/DVDHost.h"
#include "Host/WiiSDK/TPL.h"
#include "Tests/Quillmoth/SaveTestSupport.h"

#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

using savetest::SaveFixture;

namespace
{
// Saves a banner through the save manager, reads the file back and compares it with expected bytes
// built here separately: header words, two text fields, and texels taken from the disc palettes.
// The expected texels are read with plain stdio from QM_DISC_DIR, while the second test points the
// DVD host at an empty folder. It sets the root back before its first assertion, because a failed
// ASSERT leaves the test body at once.
uint32_t BigU32(const std::string& bytes, size_t at)
{
    // Each char passes through uint8_t first, since a signed char of 0x90 would widen to
    // 0xFFFFFF90 and its set bits would swamp the other bytes.
    return ((uint32_t)(uint8_t)bytes[at] << 24) | ((uint32_t)(uint8_t)bytes[at + 1] << 16) |
           ((uint32_t)(uint8_t)bytes[at + 2] << 8) | (uint8_t)bytes[at + 3];
}

std::string Utf16Field(const char* pText)
{
    // The field holds 32 big-endian units padded with zeros, so "Q" becomes 00 51. pText must be
    // ASCII and at most 32 characters long.
    std::string field(64, '\0');
    for (size_t i = 0; pText[i] != '\0'; ++i)
        field[2 * i + 1] = pText[i];
    return field;
}

// The texels of image id of a disc palette, as many bytes as the banner takes.
std::string TexelsOf(const char* pDiscFile, int image, size_t bytes)
{
    std::string path = std::string(QM_DISC_DIR) + pDiscFile;
    FILE*       pFile = fopen(path.c_str(), "rb");
    if (pFile == nullptr)
        return "";
    std::vector<uint8_t> data(1 << 20);
    size_t               length = fread(data.data(), 1, data.size(), pFile);
    fclose(pFile);
    TPLPalette* pPalette = reinterpret_cast<TPLPalette*>(data.data());
    if (!TPLBindSized(pPalette, (uint32_t)length))
        return "";
    TPLDescriptor* pDescriptor = TPLGet(pPalette, (uint32_t)image);
    if (pDescriptor == nullptr)
        return "";
    // The explicit length keeps zero bytes among the texels, where a C string would end. The image
    // must hold at least that many bytes.
    return std::string(static_cast<const char*>(pDescriptor->textureHeader->data), bytes);
}

class QMSaveBannerTest : public SaveFixture
{
};
} // namespace

TEST_F(QMSaveBannerTest, TheBannerFileIsTheRecordByteForByte)
{
    QMSaveBanner banner;
    // 0xA0 of header and texts, 0x6000 of picture and 8 icons of 0x1200 make 160 + 24576 + 36864 =
    // 61600.
    EXPECT_EQ(61600u, banner.GetBufferSize());
    ASSERT_EQ(1, Core::GetSaveManager()->Save("banner.bin", &banner));
    std::string bytes = ReadHomeFile("banner.bin");
    ASSERT_EQ(61600u, bytes.size());
    EXPECT_EQ(0x5749424Eu, BigU32(bytes, 0));
    EXPECT_EQ(0x10u, BigU32(bytes, 4));
    EXPECT_EQ(0x55, (uint8_t)bytes[8]);
    EXPECT_EQ(0x55, (uint8_t)bytes[9]);
    EXPECT_EQ(std::string(22, '\0'), bytes.substr(10, 22));
    EXPECT_EQ(Utf16Field("Quillmoth"), bytes.substr(0x20, 64));
    EXPECT_EQ(Utf16Field("Korvell"), bytes.substr(0x60, 64));

    std::string picture = TexelsOf("/qmbanner.tpl", 0, 0x6000);
    ASSERT_EQ(0x6000u, picture.size());
    EXPECT_TRUE(picture == bytes.substr(0xA0, 0x6000));
    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE(i);
        std::string icon = TexelsOf("/qmicon.tpl", i, 0x1200);
        ASSERT_EQ(0x1200u, icon.size());
        // Frame 7 starts at 0x60A0 + 7 * 0x1200 = 0xDEA0 and ends at 0xF0A0, exactly the end of
        // the file.
        EXPECT_TRUE(icon == bytes.substr(0x60A0 + (size_t)i * 0x1200, 0x1200));
    }
    // The frames differ: the icon is animated.
    EXPECT_TRUE(bytes.substr(0x60A0, 0x1200) != bytes.substr(0x60A0 + 0x1200, 0x1200));

    ASSERT_EQ(1, Core::GetSaveManager()->Save("banner.bin", &banner));
    EXPECT_TRUE(bytes == ReadHomeFile("banner.bin"));
    EXPECT_EQ(1, Core::GetSaveManager()->VerifyFile("banner.bin", banner.GetBufferSize()));
    EXPECT_EQ(1, Core::GetSaveManager()->Load("banner.bin", &banner));
}

// A disc without the palettes still gives a whole banner: the texts, and black pictures.
TEST_F(QMSaveBannerTest, MissingPalettesLeaveThePicturesEmpty)
{
    std::string emptyDisc = TestScratch::MakeDir("nodisc-");
    DVDHostSetRoot(emptyDisc.c_str());
    QMSaveBanner banner;
    int          saved = Core::GetSaveManager()->Save("banner.bin", &banner);
    DVDHostSetRoot(QM_DISC_DIR);
    TestScratch::RemoveTree(emptyDisc);
    ASSERT_EQ(1, saved);
    std::string bytes = ReadHomeFile("banner.bin");
    ASSERT_EQ(61600u, bytes.size());
    EXPECT_EQ(0x5749424Eu, BigU32(bytes, 0));
    EXPECT_TRUE(std::string(61600 - 0xA0, '\0') == bytes.substr(0xA0));
}
