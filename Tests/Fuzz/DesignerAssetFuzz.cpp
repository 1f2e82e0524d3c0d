// Feeds arbitrary bytes to the sound event project reader as a package record, with a sound system
// on the loopback device so that a project reaches the kit. Every outcome must be a clean result; a
// project that loads has each of its first events played and stopped.
#include "Engine/Audio/DesignerAsset.h"
#include "Engine/Audio/SoundManager.h"
#include "Engine/Core/Core.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/IO/MemoryInputStream.h"

#include "FuzzSupport.h"

#include <stddef.h>
#include <stdint.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzQuietAsserts();
    static SoundManager* s_pManager = nullptr;
    if (s_pManager == nullptr)
    {
        FMOD::System::Host_UseLoopback(48000);
        s_pManager = new SoundManager();
        Core::SetSoundManager(s_pManager);
        s_pManager->Initialize(16, 2, 8);
    }
    MemoryInputStream stream;
    FuzzFillStream(stream, data, size);
    AssetHandle handle;
    handle.SetName("Fuzz");
    handle.SetType(DesignerAsset::Type.Id);
    DesignerAsset asset;
    asset.SetName(handle.GetName());
    if (asset.Load(&stream))
    {
        handle.SetAsset(&asset);
        for (int i = 0; i < asset.GetNumEvents() && i < 8; ++i)
        {
            (void)asset.GetEventName(i);
            SoundParams params;
            params.designerEventIndex = i;
            unsigned int h = s_pManager->PlaySound(&handle, &params);
            s_pManager->WorkerTick(0.01f);
            s_pManager->StopSound(h);
        }
        handle.SetAsset(nullptr);
    }
    asset.Unload();
    return 0;
}
