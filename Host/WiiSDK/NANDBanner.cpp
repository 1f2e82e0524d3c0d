/*
 * Builds the banner record byte by byte with shifts, so its big-endian layout doesn't depend on
 * the host's byte order.
 */
#include "Host/WiiSDK/NAND.h"

#include <string.h>

// Byte arrays alone need no padding: 160 bytes up to the textures + 24576 + 8 * 4608 = 61600.
static_assert(sizeof(NANDBanner) == 61600, "the banner record is the console's size");

namespace
{
void PutBannerU32(uint8_t* pOut, uint32_t value)
{
    pOut[0] = (uint8_t)(value >> 24);
    pOut[1] = (uint8_t)(value >> 16);
    pOut[2] = (uint8_t)(value >> 8);
    pOut[3] = (uint8_t)value;
}

void PutBannerText(uint8_t* pOut, const uint16_t* pText)
{
    static const uint16_t kSpace[] = {' ', 0};
    if (pText == nullptr || pText[0] == 0)
        pText = kSpace;
    // A text of 32 units fills its field, leaving no terminating zero.
    for (int i = 0; i < NAND_BANNER_TITLE_MAX && pText[i] != 0; ++i)
    {
        pOut[2 * i] = (uint8_t)(pText[i] >> 8);
        pOut[2 * i + 1] = (uint8_t)pText[i];
    }
}
} // namespace

void NANDInitBanner(NANDBanner* pBanner, uint32_t flag, const uint16_t* pTitle, const uint16_t* pComment)
{
    if (pBanner == nullptr)
        return;
    // Must come first: PutBannerText writes no padding after a short text.
    memset(pBanner, 0, sizeof(*pBanner));
    PutBannerU32(pBanner->signature, NAND_BANNER_SIGNATURE);
    PutBannerU32(pBanner->flag, flag);
    PutBannerText(pBanner->comment[0], pTitle);
    PutBannerText(pBanner->comment[1], pComment);
}
