// Save files from flash memory and the banner's palettes from the disc are outside data: the slot
// file and "QMShared.dat" must be refused or applied cleanly whatever they hold, and the banner must
// build whole from any palette. The first byte picks the target: 0 slot file, 1 shared file, 2 banner.
#include "Engine/IO/SaveManager.h"
#include "Host/WiiSDK/NAND.h"
#include "Host/WiiSDK/TPL.h"
#include "Quillmoth/QMSaveBanner.h"
#include "Quillmoth/QMSaveGame.h"
#include "Tests/Fuzz/FuzzSupport.h"

#include <stdint.h>
#include <string.h>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t size)
{
    FuzzRun run;
    if (size < 1 || size > 0x40000)
        return 0;
    SaveManager manager;
    const uint8_t* pBody = pData + 1;
    size_t         bodySize = size - 1;
    switch (pData[0] % 3)
    {
    case 0:
    case 1:
    {
        QMSaveGame       slot;
        QMSharedGameData shared;
        ISerializeable*  pObject = pData[0] % 3 == 0 ? static_cast<ISerializeable*>(&slot) : &shared;
        if (bodySize > pObject->GetBufferSize())
            return 0;
        memset(pObject->GetBuffer(), 0, pObject->GetBufferSize());
        memcpy(pObject->GetBuffer(), pBody, bodySize);
        manager.Load(nullptr, pObject);
        // Whatever the load made of the registry saves again.
        manager.Save(nullptr, pObject);
        break;
    }
    default:
    {
        // The same palette for the picture and the icons, as the banner reads them from the disc.
        std::vector<uint8_t> block(((bodySize + 31) & ~(size_t)31) + 32);
        if (bodySize > 0)
            memcpy(block.data(), pBody, bodySize);
        TPLPalette* pPalette = reinterpret_cast<TPLPalette*>(block.data());
        if (!TPLBindSized(pPalette, (uint32_t)bodySize))
            pPalette = nullptr;
        NANDBanner record;
        QMSaveBanner::Fill(&record, pPalette, (unsigned int)bodySize, pPalette, (unsigned int)bodySize);
        break;
    }
    }
    return 0;
}
