// A list of borrowed asset handles filled by name and type: it takes no reference on them and gives none back.
#pragma once

#include "Engine/Data/AssetHandle.h"
#include "Engine/Containers/ContainerList.h"

class AssetHandleList
{
public:
    explicit AssetHandleList(int size = 25);
    ~AssetHandleList();

    // Appends the database's handle for the name and type; nothing when it gives none.
    void         Add(const char* pAssetName, long long assetType, int assertOnFail);
    // Appends a handle the caller already has.
    void         Add(AssetHandle* pAssetHandle) { m_AssetHandleList.Add(pAssetHandle); }
    AssetHandle* Get(int index) const { return m_AssetHandleList.Get(index); }
    int          GetSize() const { return m_AssetHandleList.GetSize(); }
    int          GetIndex(AssetHandle* pAssetHandle) const { return m_AssetHandleList.GetIndex(0, pAssetHandle); }
    // Names compare without case, types in all 64 bits; index is the first match or GetSize().
    int          Contains(const char* pAssetName, long long assetType, int& index) const;
    int          Contains(const char* pAssetName, long long assetType) const;
    void         Clear() { m_AssetHandleList.Clear(); }
    void         Copy(const AssetHandleList& pContainer);
    AssetHandleList& operator=(const AssetHandleList& pContainer);

private:
    AssetHandleList(const AssetHandleList&) = delete;

    ContainerList<AssetHandle*> m_AssetHandleList;
};
