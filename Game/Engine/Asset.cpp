/*
 * Unpacks a 64-bit asset type into text, highest byte first up to a zero byte, and starts assets
 * unnamed and unlinked, with their dependencies reported as met.
 */
#include "Engine/Asset.h"

AssetTypeName::AssetTypeName(long long type)
{
    unsigned long long id = (unsigned long long)type;
    int                length = 0;
    while (length < MAX_ASSET_TYPE_NAME_LENGTH)
    {
        char c = (char)((id >> (56 - 8 * length)) & 0xFF);
        if (c == '\0')
            break;
        m_Text[length++] = c;
    }
    m_Text[length] = '\0';
}

Asset::Asset() : m_AssetID(0), m_pNextAsset(nullptr), m_PackageID(0), m_pName(nullptr)
{
}

Asset::~Asset()
{
}

int Asset::HasAllDependencies()
{
    return 1;
}

void Asset::Bind()
{
}
