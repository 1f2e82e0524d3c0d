// Assets loaded from bytes in memory, as the database would load them, without a database.
#pragma once

#include "Engine/Data/AssetHandle.h"
#include "Engine/IO/MemoryInputStream.h"

#include <string.h>

#include <vector>

// The bytes become the stream's data; none leave it empty.
inline void FillMemoryStream(MemoryInputStream& stream, const void* pBytes, size_t size)
{
    if (size == 0)
        return;
    stream.Initialize((int)size);
    void* p = nullptr;
    int   n = 0;
    stream.Lock(&p, &n);
    memcpy(p, pBytes, size);
    stream.Unlock();
}

// An asset loaded into its own handle; the handle holds it only when it loaded.
template <class AssetType>
struct LoadedAsset
{
    LoadedAsset(const std::vector<unsigned char>& bytes, const char* pName, unsigned int packageId)
    {
        handle.SetName(pName);
        handle.SetType(AssetType::Type.Id);
        asset.SetName(handle.GetName());
        asset.SetPackageID(packageId);
        MemoryInputStream stream;
        FillMemoryStream(stream, bytes.data(), bytes.size());
        loaded = asset.Load(&stream);
        if (loaded)
            handle.SetAsset(&asset);
    }
    ~LoadedAsset() { handle.SetAsset(nullptr); }

    AssetHandle handle;
    AssetType   asset;
    int         loaded = 0;
};
