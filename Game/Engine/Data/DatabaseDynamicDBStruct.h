// A run-time selection of a database file being assembled: a few named packages and, within each, a few
// named assets. Once loaded, the selected part is an ordinary DatabaseDBStruct of its own table.
#pragma once

#include "Engine/Data/AssetDesc.h"
#include "Engine/Containers/ContainerHashTable.h"
#include "Engine/Containers/HashFunctions.h"

typedef ContainerHashTable<const AssetDesc*, const AssetDesc*, AssetDescHash> AssetDescHashTable;

struct DatabaseDynamicPackageStruct
{
    AssetDescHashTable m_AssetDescHash; // keys and values are entries of m_pAssetDescs
    int                m_Found;         // 1 once the file's index has shown the package
    AssetDesc*         m_pAssetDescs;
    char               m_Name[MAX_ASSET_NAME_LENGTH];
};

struct DatabaseDynamicDBStruct
{
    // Keyed by each selection's own m_Name.
    ContainerHashTable<const char*, DatabaseDynamicPackageStruct*, NoCaseHash<const char*>> m_PackageHash;
    char m_Name[MAX_ASSET_NAME_LENGTH];
    char m_Path[MAX_ASSET_NAME_LENGTH];
};
