// Feeds arbitrary bytes to the sound event project reader as a package record, with a sound system
// on the loopback device so that a project reaches the kit. Every outcome must be a clean result; a
// project that loads has each of its first events played and stopped.
#include "Engine/Audio/DesignerAsset.h"

#include "FuzzSound.h"

#include <stddef.h>
#include <stdint.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzQuietAsserts();
    SoundManager* pManager = FuzzLoopbackSoundManager();
    AssetHandle handle;
    DesignerAsset asset;
    if (FuzzLoadSoundAsset(asset, handle, data, size))
    {
        handle.SetAsset(&asset);
        for (int i = 0; i < asset.GetNumEvents() && i < 8; ++i)
        {
            (void)asset.GetEventName(i);
            SoundParams params;
            params.designerEventIndex = i;
            unsigned int h = pManager->PlaySound(&handle, &params);
            pManager->WorkerTick(0.01f);
            pManager->StopSound(h);
        }
        handle.SetAsset(nullptr);
    }
    asset.Unload();
    return 0;
}
