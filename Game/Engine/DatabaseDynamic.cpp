// Assets made or pushed at run time: versions that belong to no package and override every packaged one.
#include "Engine/AllocationScope.h"
#include "Engine/Database.h"
#include "Engine/Debug.h"

#include <string.h>

// Finds or makes the handle for the name, marks the asset as belonging to the run-time package and
// puts it on the pending queue, the same queue that packaged assets go through.
void Database::AddDynamicAsset(const char* pName, Asset* pAsset)
{
    AssetCache* pCache = nullptr;
    GetAssetCache(pAsset->GetType(), &pCache);
    AssetHandle* pHandle = nullptr;
    if (!pCache->Get(pName, &pHandle))
    {
        AllocationScope scope("Engine");
        pHandle = NewHandle(pName, pAsset->GetType(), pCache);
        StatusPrintf(SU_Engine, SI_Info, "Dynamic Asset Handle: %s being created\n", pName);
    }
    // Never given back: such a handle stays until the database goes.
    pHandle->IncrementRefCount();
    pAsset->SetPackageID(RUNTIME_PACKAGE_ID);
    // The name comes from the handle, not from pName, whose storage belongs to the caller.
    pAsset->SetName(pHandle->GetName());
    AddToPendingAssetQueue(pAsset);
}

void Database::UnloadDynamicAsset(AssetHandle* pAssetHandle)
{
    UnloadAsset(pAssetHandle, RUNTIME_PACKAGE_ID);
}

// Replaces what an earlier push left under this name, then loads the new version from the stream
// through LoadDynamicAsset.
Asset* Database::PushAsset(IInputStream* inputStream, const char* pAssetName, long long assetType)
{
    AssetCache* pCache = nullptr;
    GetAssetCache(assetType, &pCache);
    AssetHandle* pAssetHandle = nullptr;
    if (pCache->Get(pAssetName, &pAssetHandle))
    {
        Asset* pCurrent = pAssetHandle->GetAssetPointer();
        // A packaged version stays loaded; just an earlier run-time version is removed before the
        // new one arrives.
        if (pCurrent != nullptr && pCurrent->GetPackageID() == RUNTIME_PACKAGE_ID)
            UnloadAsset(pAssetHandle, RUNTIME_PACKAGE_ID);
        VX_ASSERT(assetType == pAssetHandle->GetType(), "Asset handle / type mismatch");
    }
    else
    {
        AllocationScope scope("Engine");
        // The result is not kept because LoadDynamicAsset finds the handle again by name.
        NewHandle(pAssetName, assetType, pCache);
    }

    AssetDesc desc;
    // strncpy adds no terminator when the name fills the limit, so the zeroed bytes have to end
    // it.
    memset(&desc, 0, sizeof(desc));
    strncpy(desc.m_Name, pAssetName, MAX_ASSET_NAME_LENGTH - 1);
    desc.m_Type = assetType;
    return LoadDynamicAsset(&desc, inputStream);
}

Asset* Database::LoadDynamicAsset(const AssetDesc* pAssetDesc, IInputStream* pIInputStream)
{
    AssetCache* pCache = nullptr;
    GetAssetCache(pAssetDesc->m_Type, &pCache);
    AssetHandle* pAssetHandle = nullptr;
    if (!pCache->Get(pAssetDesc->m_Name, &pAssetHandle))
    {
        AllocationScope scope("Engine");
        pAssetHandle = NewHandle(pAssetDesc->m_Name, pAssetDesc->m_Type, pCache);
    }
    // Each load takes a further reference, whether the handle was found or just made.
    pAssetHandle->IncrementRefCount();
    return LoadAsset(pAssetHandle, pIInputStream, RUNTIME_PACKAGE_ID);
}
