// What the sound targets share: one sound system on the loopback device for the whole run, and a
// handle that names the asset under test as the player finds it.
#pragma once

#include "Engine/Audio/SoundManager.h"
#include "Engine/Core/Core.h"
#include "Engine/Data/AssetHandle.h"

#include "FuzzSupport.h"

inline SoundManager* FuzzLoopbackSoundManager()
{
    static SoundManager* s_pManager = nullptr;
    if (s_pManager == nullptr)
    {
        FMOD::System::Host_UseLoopback(48000);
        s_pManager = new SoundManager();
        Core::SetSoundManager(s_pManager);
        s_pManager->Initialize(16, 2, 8);
    }
    return s_pManager;
}

// Loads the fuzzer's bytes into `asset`, named as `handle`; 1 when it loaded.
template <typename Asset>
int FuzzLoadSoundAsset(Asset& asset, AssetHandle& handle, const uint8_t* data, size_t size)
{
    MemoryInputStream stream;
    FuzzFillStream(stream, data, size);
    handle.SetName("Fuzz");
    handle.SetType(Asset::Type.Id);
    asset.SetName(handle.GetName());
    return asset.Load(&stream);
}
