// Feeds arbitrary bytes to the wave asset reader as a package record, with a sound system on the
// loopback device so that a bank reaches the decoder. Every outcome must be a clean result.
#include "Engine/Audio/WavAsset.h"

#include "FuzzSound.h"

#include <stddef.h>
#include <stdint.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzQuietAsserts();
    SoundManager* pManager = FuzzLoopbackSoundManager();
    AssetHandle handle;
    WavAsset asset;
    if (FuzzLoadSoundAsset(asset, handle, data, size) && asset.GetWavData() != nullptr)
    {
        handle.SetAsset(&asset);
        pManager->StopSound(pManager->PlaySound(&handle, nullptr));
        handle.SetAsset(nullptr);
    }
    asset.Unload();
    return 0;
}
