// A localisation table ("localize"): keys of 8-bit characters to texts of big-endian UTF-16 units, kept
// in the one buffer read from the package and indexed by pointers into it. A loaded table registers
// with the Flash UI manager's translator.
#pragma once

#include "Engine/Data/Asset.h"
#include "Engine/Data/AssetTypeDefinition.h"
#include "Engine/Containers/ContainerHashTable.h"
#include "Engine/Containers/HashFunctions.h"

class LocalizeAsset : public Asset
{
public:
    enum : unsigned int
    {
        // Far above any real table; a count beyond it is refused before anything is allocated.
        MAX_TABLE_SIZE = 16u * 1024u * 1024u,
        // The buffer's first size; it doubles as the bytes arrive, up to the count.
        FIRST_READ_SIZE = 64u * 1024u
    };

    LocalizeAsset();
    ~LocalizeAsset() override;

    long long GetType() override { return Type.Id; }
    int       Load(IInputStream* pInputStream) override;
    void      Unload() override;

    // The text's first big-endian unit inside the table, ending with a 0x0000 unit; null for a missing key.
    const void* GetString(const char* pKey);
    int         GetNumStrings() const { return m_StringsHash.GetSize(); }

    static const AssetTypeDefinition<LocalizeAsset> Type;

private:
    int  Index(unsigned int size);
    int  ReadTable(IInputStream* pInputStream, unsigned int size);

    ContainerHashTable<const char*, const void*, StandardHash<const char*>> m_StringsHash;
    unsigned char* m_DataBuffer;
    int            m_IsRegistered;
};
