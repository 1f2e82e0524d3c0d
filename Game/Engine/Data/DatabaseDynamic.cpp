// Databases loaded restricted to a run-time selection, and assets made or pushed at run time: versions
// that belong to no package and override every packaged one.
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Data/Database.h"
#include "Engine/Core/Debug.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Core/StringUtil.h"

#include <string.h>

// Takes over pAsset: it is queued under RUNTIME_PACKAGE_ID or, when no handle can be made for it,
// unloaded and deleted here. The caller must not delete it in either case.
void Database::AddDynamicAsset(const char* pName, Asset* pAsset)
{
    AssetCache* pCache = nullptr;
    GetAssetCache(pAsset->GetType(), &pCache);
    AssetHandle* pHandle = nullptr;
    // A handle already cached under this name and type is reused, so code that holds it gets to
    // see the run-time version.
    if (!pCache->Get(pName, &pHandle))
    {
        AllocationScope scope("Engine");
        pHandle = NewHandle(pName, pAsset->GetType(), pCache);
        if (pHandle == nullptr)
        {
            // With no handle to hold it, the asset has no owner but the database.
            pAsset->Unload();
            delete pAsset;
            return;
        }
        StatusPrintf(SU_Engine, SI_Info, "Dynamic Asset Handle: %s being created\n", pName);
    }
    // Never given back: such a handle stays until the database goes.
    pHandle->IncrementRefCount();
    // The id, name and handle are set before queueing, because the asset must be complete once it
    // is in the pending queue. The name comes from the handle, not from the caller's string.
    pAsset->SetPackageID(RUNTIME_PACKAGE_ID);
    pAsset->SetName(pHandle->GetName());
    pAsset->SetHandle(pHandle);
    AddToPendingAssetQueue(pAsset);
}

void Database::UnloadDynamicAsset(AssetHandle* pAssetHandle)
{
    UnloadAsset(pAssetHandle, RUNTIME_PACKAGE_ID);
}

// Makes sure a handle exists, clears away an earlier run-time version, then loads the stream
// through LoadDynamicAsset under a descriptor built here.
Asset* Database::PushAsset(IInputStream* inputStream, const char* pAssetName, long long assetType)
{
    AssetCache* pCache = nullptr;
    GetAssetCache(assetType, &pCache);
    AssetHandle* pAssetHandle = nullptr;
    if (pCache->Get(pAssetName, &pAssetHandle))
    {
        Asset* pCurrent = pAssetHandle->GetAssetPointer();
        // Only a current version that was itself made at run time is unloaded. One that came from
        // a package stays loaded beneath the new one.
        if (pCurrent != nullptr && pCurrent->GetPackageID() == RUNTIME_PACKAGE_ID)
            UnloadAsset(pAssetHandle, RUNTIME_PACKAGE_ID);
        VX_ASSERT(assetType == pAssetHandle->GetType(), "Asset handle / type mismatch");
    }
    else
    {
        AllocationScope scope("Engine");
        // The result is not kept, since LoadDynamicAsset looks the handle up again in the same
        // cache.
        NewHandle(pAssetName, assetType, pCache);
    }

    AssetDesc desc;
    // strncpy writes at most MAX_ASSET_NAME_LENGTH - 1 characters, so the zeroed last byte ends
    // even a name that was cut.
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
        if (pAssetHandle == nullptr)
            return nullptr;
    }
    // Taken for a found handle as well as a new one, and before the load, so the handle is
    // referenced while the asset is read.
    pAssetHandle->IncrementRefCount();
    return LoadAsset(pAssetHandle, pIInputStream, RUNTIME_PACKAGE_ID);
}

// Starts a selection and returns the number that AddDynamicPackage and EndLoadDynamicDB expect.
// The path and name are only stored here; LoadDB gets them in EndLoadDynamicDB.
unsigned int Database::BeginLoadDynamicDB(const char* pDBPath, const char* pDBName)
{
    VX_ASSERT(FALSE == m_DynamicDBHash.Exists(pDBName), "DB %s is already loaded!", pDBName);
    VXSetMemoryInfo(__FILE__, __LINE__);
    DatabaseDynamicDBStruct* pStruct = new DatabaseDynamicDBStruct();
    pStruct->m_PackageHash.Init(64, -1, 1.0f);
    VXCopy(pStruct->m_Path, pDBPath, sizeof(pStruct->m_Path));
    VXCopy(pStruct->m_Name, pDBName, sizeof(pStruct->m_Name));

    // 0 is not handed out, and a number still in use is skipped after the counter wraps. After
    // 0xFFFFFFFF is returned the counter is 0, so the next call moves on to 1, or to 2 if
    // selection 1 is still being assembled.
    while (m_NextSelectionHandle == 0 || m_DynamicSelections.Exists(m_NextSelectionHandle))
        ++m_NextSelectionHandle;
    unsigned int handle = m_NextSelectionHandle++;
    m_DynamicSelections.Add(handle, pStruct);
    return handle;
}

// Returns null for a number that names no selection; callers test for that themselves and do not
// rely on the assertion to stop them.
DatabaseDynamicDBStruct* Database::GetDynamicSelection(unsigned int handle, const char* pCaller)
{
    DatabaseDynamicDBStruct* pStruct = nullptr;
    m_DynamicSelections.Get(handle, &pStruct);
    VX_ASSERT(pStruct != nullptr, "%s: %u is not a dynamic DB being assembled", pCaller, handle);
    return pStruct;
}

// Copies the wanted names and types into the selection, so the caller's table need not outlive
// this call.
void Database::AddDynamicPackage(unsigned int handle, const char* pPackageName, AssetDescHashTable* pAssetHash)
{
    AllocationScope          scope("Engine");
    DatabaseDynamicDBStruct* pStruct = GetDynamicSelection(handle, "AddDynamicPackage");
    if (pStruct == nullptr)
        return;
    VX_ASSERT(FALSE == pStruct->m_PackageHash.Exists(pPackageName), "Dyanmic DB %s already contains package %s!",
              pStruct->m_Name, pPackageName);
    // The later selection takes the place of the earlier, whose name is the table's key: it goes first.
    DatabaseDynamicPackageStruct* pEarlier = nullptr;
    if (pStruct->m_PackageHash.Remove(pPackageName, nullptr, &pEarlier))
    {
        delete[] pEarlier->m_pAssetDescs;
        delete pEarlier;
    }

    VXSetMemoryInfo(__FILE__, __LINE__);
    DatabaseDynamicPackageStruct* pPackage = new DatabaseDynamicPackageStruct();
    VXCopy(pPackage->m_Name, pPackageName, sizeof(pPackage->m_Name));
    pPackage->m_AssetDescHash.Init(64, -1, 1.0f);
    // A null or empty table still adds the package, with no assets selected and a null array,
    // which delete[] accepts later.
    int count = pAssetHash != nullptr ? pAssetHash->GetSize() : 0;
    pPackage->m_pAssetDescs = nullptr;
    if (count > 0)
    {
        VXSetMemoryInfo(__FILE__, __LINE__);
        pPackage->m_pAssetDescs = new AssetDesc[count]();
        const AssetDesc* pKey = nullptr;
        const AssetDesc* pValue = nullptr;
        int              n = 0;
        pAssetHash->EnumReset();
        // The bound on n keeps the copies inside the array, which was sized from the table before
        // the walk.
        while (n < count && pAssetHash->EnumNext(&pKey, &pValue))
        {
            AssetDesc* pDesc = &pPackage->m_pAssetDescs[n++];
            VXCopy(pDesc->m_Name, pKey->m_Name, sizeof(pDesc->m_Name));
            pDesc->m_Type = pKey->m_Type;
            // The table holds pointers into the array, so the array must neither move nor be freed
            // while the table is in use.
            pPackage->m_AssetDescHash.Add(pDesc, pDesc);
        }
    }
    pPackage->m_Found = 0;
    // The key is the package's own copy of the name, which lives as long as the entry does.
    pStruct->m_PackageHash.Add(pPackage->m_Name, pPackage);
}

// Merges the assets of all selected packages into one table, loads the database restricted to it,
// then drops the selection. The number is invalid afterwards.
void Database::EndLoadDynamicDB(unsigned int handle)
{
    AllocationScope          scope("Engine");
    DatabaseDynamicDBStruct* pStruct = GetDynamicSelection(handle, "EndLoadDynamicDB");
    if (pStruct == nullptr)
        return;

    // Every selected asset of every selected package: the handles the database lists.
    AssetDescHashTable            handles(64, -1, 1.0f);
    const char*                   pName = nullptr;
    DatabaseDynamicPackageStruct* pPackage = nullptr;
    pStruct->m_PackageHash.EnumReset();
    while (pStruct->m_PackageHash.EnumNext(&pName, &pPackage))
    {
        const AssetDesc* pKey = nullptr;
        const AssetDesc* pValue = nullptr;
        pPackage->m_AssetDescHash.EnumReset();
        while (pPackage->m_AssetDescHash.EnumNext(&pKey, &pValue))
            handles.Add(pKey, pValue);
    }

    // The entries of handles still point into the packages' arrays, so the selection can be freed
    // only after LoadDB returns.
    LoadDB(pStruct->m_Path, pStruct->m_Name, &m_DynamicDBHash, &handles, &pStruct->m_PackageHash);
    FreeDynamicSelection(handle);
}

// Removes the selection from the table, then frees each package's descriptors, the packages and
// the selection itself. An unknown number does nothing.
void Database::FreeDynamicSelection(unsigned int handle)
{
    DatabaseDynamicDBStruct* pStruct = nullptr;
    if (!m_DynamicSelections.Remove(handle, nullptr, &pStruct))
        return;
    const char*                   pName = nullptr;
    DatabaseDynamicPackageStruct* pPackage = nullptr;
    pStruct->m_PackageHash.EnumReset();
    while (pStruct->m_PackageHash.EnumNext(&pName, &pPackage))
    {
        delete[] pPackage->m_pAssetDescs;
        delete pPackage;
    }
    delete pStruct;
}

// Like the two package methods below, this runs the ordinary code on m_DynamicDBHash, so only
// databases loaded from a selection are found.
void Database::UnloadDynamicDB(const char* pDBName)
{
    UnloadDB(pDBName, &m_DynamicDBHash);
}

unsigned int Database::LoadDynamicPackage(const char* pDBName, const char* pPackageName, const char* pHeapName,
                                          int blockUntilComplete, float maxTimePerTick)
{
    return LoadPackage(pDBName, pPackageName, pHeapName, &m_DynamicDBHash, blockUntilComplete, maxTimePerTick);
}

void Database::UnloadDynamicPackage(const char* pDBName, const char* pPackageName)
{
    UnloadPackage(pDBName, pPackageName, &m_DynamicDBHash);
}
