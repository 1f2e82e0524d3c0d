// Feeds arbitrary bytes to the localisation table as its asset data, then asks the translator for a key
// made of the input's first bytes and unloads. Every outcome must be a clean result, never an overrun.
#include "Engine/Data/LocalizeAsset.h"
#include "Engine/IO/MemoryInputStream.h"
#include "Engine/UI/ScaleformManager.h"

#include "FuzzSupport.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzRun run;
    ScaleformManager::Initialize();
    MemoryInputStream source;
    FuzzFillStream(source, data, size);

    LocalizeAsset asset;
    asset.SetName("Fuzz");
    if (asset.Load(&source))
    {
        unsigned short key[8] = {'$'};
        for (size_t i = 0; i < 6 && 4 + i < size; ++i)
            key[1 + i] = data[4 + i];
        unsigned short result[64];
        ScaleformManager::Instance()->Translate(key, result, 64);
    }
    asset.Unload();
    ScaleformManager::Release();
    return 0;
}
