/*
 * Fills a list with handles that the database finds by name and type, and searches it from the
 * front, one handle at a time. The handles stay the database's, so the list is usable only while
 * the database keeps them.
 */
#include "Engine/Data/AssetHandleList.h"

#include "Engine/Data/Database.h"

#include <strings.h>

AssetHandleList::AssetHandleList(int size) : m_AssetHandleList(size, -1, 0x7FFFFFFF)
{
}

AssetHandleList::~AssetHandleList()
{
    if (m_AssetHandleList.m_Capacity > 0)
        Clear();
}

void AssetHandleList::Add(const char* pAssetName, long long assetType, int assertOnFail)
{
    AssetHandle* pHandle = Database::GetAssetHandleQueued(pAssetName, assetType, assertOnFail);
    // Contains dereferences each stored pointer without a test, so a null result must stay out of
    // the list.
    if (pHandle != nullptr)
        m_AssetHandleList.Add(pHandle);
}

int AssetHandleList::Contains(const char* pAssetName, long long assetType, int& index) const
{
    int size = GetSize();
    for (index = 0; index < size; ++index)
    {
        AssetHandle* pHandle = m_AssetHandleList.m_pItems[index];
        if (pHandle->GetType() == assetType && strcasecmp(pHandle->GetName(), pAssetName) == 0)
            return 1;
    }
    index = size;
    return 0;
}

int AssetHandleList::Contains(const char* pAssetName, long long assetType) const
{
    int index;
    return Contains(pAssetName, assetType, index);
}

void AssetHandleList::Copy(const AssetHandleList& pContainer)
{
    m_AssetHandleList.Copy(&pContainer.m_AssetHandleList);
}

AssetHandleList& AssetHandleList::operator=(const AssetHandleList& pContainer)
{
    m_AssetHandleList = pContainer.m_AssetHandleList;
    return *this;
}
