/*
 * Builds the banner record and writes it to a stream, taking its pictures from two texture
 * palettes read off the disc. SaveData drives the path: it allocates a zero-padded record, loads
 * both palettes, has Fill copy texts and texels into the record, releases the palettes and writes
 * the record in one piece. A missing palette is not an error, because the texel copy simply does
 * nothing for it. Each palette got from TPLGetPalette has to go back through TPLReleasePalette.
 */
#include "Quillmoth/QMSaveBanner.h"

#include "Engine/Core/Debug.h"
#include "Engine/IO/ISeekableOutputStream.h"
#include "Engine/IO/WiiFileInputStream.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/MemoryManager.h"
#include "Host/WiiSDK/NAND.h"
#include "Host/WiiSDK/TPL.h"
#include "Quillmoth/QMSaveGame.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

static_assert(sizeof(NANDBanner) == QMSaveBanner::BUFFER_SIZE, "the banner file is the record");

void TPLGetPalette(TPLPalette** ppPalette, char* pFileName, unsigned int* pBytes)
{
    AllocationScope scope("Overflow");
    *ppPalette = nullptr;
    // Both outputs are cleared before the first early return, so a failed load leaves a null
    // palette and a length of 0.
    if (pBytes != nullptr)
        *pBytes = 0;
    FileInputStream file;
    if (!file.Open(pFileName))
        return;
    int length = file.GetLength();
    if (length <= 0)
    {
        file.Close();
        return;
    }
    // Rounds up to a multiple of 32: a length of 100 gives 131 with the low five bits cleared,
    // which is 128, while 96 stays 96.
    unsigned int   blockSize = ((unsigned int)length + 31u) & ~31u;
    unsigned char* pBlock = QMSaveAllocBuffer(blockSize);
    // A failed allocation counts as 0 bytes read. As length is above 0 here, that differs from it
    // and leads into the failure branch below.
    int            read = pBlock != nullptr ? file.Read(pBlock, length) : 0;
    file.Close();
    // A palette whose records point outside what was read is not bound.
    if (read != length || !TPLBindSized(reinterpret_cast<TPLPalette*>(pBlock), (uint32_t)length))
    {
        StatusPrintf(SU_Engine, SI_Warning, "QMSaveBanner: \"%s\" is not a texture palette\n", pFileName);
        QMSaveFreeBuffer(pBlock);
        return;
    }
    *ppPalette = reinterpret_cast<TPLPalette*>(pBlock);
    if (pBytes != nullptr)
        *pBytes = (unsigned int)length;
}

void TPLReleasePalette(TPLPalette** ppPalette)
{
    QMSaveFreeBuffer(reinterpret_cast<unsigned char*>(*ppPalette));
    *ppPalette = nullptr;
}

namespace
{
// Copies up to size bytes of the image's texels; what the image lacks stays zero.
void CopyBannerTexels(unsigned char* pOut, unsigned int size, TPLPalette* pPalette, unsigned int paletteBytes, int image)
{
    // The palette test comes first so that TPLGet is not called for a palette that failed to load.
    TPLDescriptor* pDescriptor = pPalette != nullptr ? TPLGet(pPalette, (uint32_t)image) : nullptr;
    if (pDescriptor == nullptr || pDescriptor->textureHeader == nullptr || pDescriptor->textureHeader->data == nullptr)
        return;
    const unsigned char* pStart = reinterpret_cast<const unsigned char*>(pPalette);
    const unsigned char* pData = static_cast<const unsigned char*>(pDescriptor->textureHeader->data);
    // The texels have to start inside the loaded block, as the subtraction below relies on it.
    if (pData < pStart || pData >= pStart + paletteBytes)
        return;
    // Bytes from the texels to the end of the file: data at offset 100 in a file of 1000 bytes
    // leaves 900, and a larger request is cut to that.
    size_t available = (size_t)(pStart + paletteBytes - pData);
    memcpy(pOut, pData, available < size ? available : size);
}
} // namespace

QMSaveBanner::QMSaveBanner()
{
    AllocationScope scope("Overflow");
    m_BufferSize = BUFFER_SIZE;
    m_pBuffer = QMSaveAllocBuffer(m_BufferSize);
}

QMSaveBanner::~QMSaveBanner()
{
    if (m_BufferSize != 0)
        QMSaveFreeBuffer(m_pBuffer);
    m_pBuffer = nullptr;
    m_BufferSize = 0;
}

int QMSaveBanner::SaveData(ISeekableOutputStream* pStream)
{
    AllocationScope scope("Overflow");
    NANDBanner*     pBannerData = reinterpret_cast<NANDBanner*>(QMSaveAllocBuffer(sizeof(NANDBanner)));
    if (pBannerData == nullptr || pStream == nullptr)
    {
        QMSaveFreeBuffer(reinterpret_cast<unsigned char*>(pBannerData));
        return 0;
    }
    VX_ASSERT(0 == (((uintptr_t)pBannerData) % 32), "QMSaveBanner: pBannerData must be 32 bytes aligned");
    TPLPalette*  pBanner = nullptr;
    TPLPalette*  pIcons = nullptr;
    unsigned int bannerBytes = 0, iconBytes = 0;
    // Local arrays, because TPLGetPalette takes a non-const char pointer, to which a string
    // literal does not convert.
    char         bannerFile[] = "/qmbanner.tpl";
    char         iconFile[] = "/qmicon.tpl";
    TPLGetPalette(&pBanner, bannerFile, &bannerBytes);
    TPLGetPalette(&pIcons, iconFile, &iconBytes);
    Fill(pBannerData, pBanner, bannerBytes, pIcons, iconBytes);
    // Fill has copied the texels by now, so the palettes can go before the record is written.
    TPLReleasePalette(&pBanner);
    TPLReleasePalette(&pIcons);

    int written = pStream->Write(pBannerData, (int)sizeof(NANDBanner));
    QMSaveFreeBuffer(reinterpret_cast<unsigned char*>(pBannerData));
    return written ? 1 : 0;
}

void QMSaveBanner::Fill(NANDBanner* pRecord, TPLPalette* pBanner, unsigned int bannerBytes, TPLPalette* pIcons,
                        unsigned int iconBytes)
{
    static const uint16_t kTitle[] = {'Q', 'u', 'i', 'l', 'l', 'm', 'o', 't', 'h', 0};
    static const uint16_t kSubtitle[] = {'K', 'o', 'r', 'v', 'e', 'l', 'l', 0};
    // Comes first, since the icon speeds are read back from the record afterwards. Both texts are
    // 16-bit characters ending in 0.
    NANDInitBanner(pRecord, 0x10, kTitle, kSubtitle);
    CopyBannerTexels(pRecord->bannerTexture, NAND_BANNER_TEXTURE_SIZE, pBanner, bannerBytes, 0);
    // The 16-bit speed field is put together from two bytes, high byte first, so the result does
    // not depend on the byte order of the machine.
    unsigned int speeds = ((unsigned int)pRecord->iconSpeed[0] << 8) | pRecord->iconSpeed[1];
    for (int i = 0; i < NAND_BANNER_ICON_MAX_FRAME; ++i)
    {
        CopyBannerTexels(pRecord->iconTexture[i], NAND_BANNER_ICON_SIZE, pIcons, iconBytes, i);
        // Each frame owns two bits, which are cleared and then set to 1. Frame 2 clears mask 0x30
        // and sets 0x10; all eight frames together give 0x5555.
        speeds = (speeds & ~(3u << (2 * i))) | (1u << (2 * i));
    }
    pRecord->iconSpeed[0] = (uint8_t)(speeds >> 8);
    pRecord->iconSpeed[1] = (uint8_t)speeds;
}

int QMSaveBanner::LoadData(ISeekableInputStream*)
{
    // Reports success without reading from the stream.
    return 1;
}
