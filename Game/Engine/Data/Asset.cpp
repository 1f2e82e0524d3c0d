/*
 * Unpacks type ids into text and supplies the defaults that asset subclasses may override.
 */
#include "Engine/Data/Asset.h"

#include "Engine/Memory/MemoryManager.h"

AssetTypeName::AssetTypeName(long long type)
{
    unsigned long long id = (unsigned long long)type;
    int                length = 0;
    while (length < MAX_ASSET_TYPE_NAME_LENGTH)
    {
        // The shift falls from 56 to 0, so "wav" yields its letters in order and stops at the
        // fourth byte, which is zero.
        char c = (char)((id >> (56 - 8 * length)) & 0xFF);
        if (c == '\0')
            break;
        m_Text[length++] = c;
    }
    m_Text[length] = '\0';
}

// Constructors run right after the allocation, so the current heap is the asset's own.
Asset::Asset()
    : m_AssetID(0), m_pNextAsset(nullptr), m_PackageID(0), m_pName(nullptr), m_pHandle(nullptr),
      m_HeapID(MemoryManager::Instance()->GetCurrentHeap()->GetHeapID())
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
