// A name and type pair: the key of run-time selections of a database and the argument of "LoadAsset".
#pragma once

#include "Engine/Data/AssetHandle.h"

class AssetDesc
{
public:
    char      m_Name[MAX_ASSET_NAME_LENGTH];
    long long m_Type;
    int       m_CompressionLevel;
};

// Names compare without case, types exactly.
class AssetDescHash
{
public:
    static unsigned int Hash(const AssetDesc* pKey);
    static int          Compare(const AssetDesc* pKey1, const AssetDesc* pKey2);
};
