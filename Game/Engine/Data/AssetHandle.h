// How the engine refers to an asset: its name and type, the references that loaded databases hold,
// and the head of the chain of its loaded versions. The database makes, counts and frees handles.
#pragma once

#include "Engine/Data/ProtectedAssetPtr.h"

enum
{
    MAX_ASSET_NAME_LENGTH = 64
};

class AssetHandle
{
public:
    AssetHandle();
    ~AssetHandle() {}

    void        SetName(const char* pName);
    const char* GetName() const { return m_Name; }
    void        SetType(long long type) { m_Type = type; }
    long long   GetType() const { return m_Type; }

    // Only the database changes the version chain.
    void   SetAsset(Asset* pAsset) { m_pAsset = pAsset; }
    Asset* GetAssetPointer() const { return m_pAsset; }
    int    IsAssetLoaded() const { return m_pAsset != nullptr ? 1 : 0; }
    ProtectedAssetPtr<Asset> GetAsset() const;

    void         IncrementRefCount() { ++m_RefCount; }
    void         DecrementRefCount();
    unsigned int GetRefCount() const { return m_RefCount; }

private:
    Asset*       m_pAsset;
    long long    m_Type;
    unsigned int m_RefCount; // one per loaded database that lists the asset
    char         m_Name[MAX_ASSET_NAME_LENGTH]; // the key of the handle in its type's table
};
