// Feeds arbitrary bytes to the wave asset reader as a package record, with a sound system on the
// loopback device so that a bank reaches the decoder. Every outcome must be a clean result.
#include "Engine/Audio/SoundManager.h"
#include "Engine/Audio/WavAsset.h"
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
    handle.SetType(WavAsset::Type.Id);
    WavAsset asset;
    asset.SetName(handle.GetName());
    if (asset.Load(&stream) && asset.GetWavData() != nullptr)
    {
        handle.SetAsset(&asset);
        s_pManager->StopSound(s_pManager->PlaySound(&handle, nullptr));
        handle.SetAsset(nullptr);
    }
    asset.Unload();
    return 0;
}
