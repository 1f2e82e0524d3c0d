// Texture palette images from the disc: bound, then every texture decoded with its palette.
#include "Host/WiiSDK/GX/TextureCodec.h"
#include "Host/WiiSDK/TPL.h"
#include "Tests/Fuzz/FuzzSupport.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t size)
{
    FuzzRun run;
    // The image is bound where it lies, as the program binds its loaded block.
    std::vector<uint8_t> image(pData, pData + size);
    TPLPalette* pPalette = (TPLPalette*)image.data();
    if (!TPLBindSized(pPalette, (uint32_t)image.size()))
        return 0;
    for (uint32_t id = 0;; ++id)
    {
        TPLDescriptor* pDescriptor = TPLGet(pPalette, id);
        if (pDescriptor == nullptr)
            break;
        const TPLHeader* t = pDescriptor->textureHeader;
        if ((size_t)t->width * t->height > (1u << 20))
            continue;
        std::vector<uint8_t> rgba((size_t)t->width * t->height * 4);
        const TPLClutHeader* c = pDescriptor->CLUTHeader;
        size_t texels = TextureCodecLevelSize(t->width, t->height, t->format);
        TextureCodecDecode((const uint8_t*)t->data, texels, t->width, t->height, t->format,
                           c != nullptr ? (const uint8_t*)c->data : nullptr, c != nullptr ? c->numEntries : 0,
                           c != nullptr ? c->format : 0, rgba.data());
    }
    TPLBindSized(pPalette, 0);
    return 0;
}
