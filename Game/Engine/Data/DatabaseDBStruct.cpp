/*
 * Looks packages up by a linear scan and fills the borrowed-handle list.
 */
#include "Engine/Data/DatabaseDBStruct.h"

#include <string.h>

DatabaseDBStruct::PackageDesc* DatabaseDBStruct::GetPackage(const char* pName)
{
    for (unsigned int i = 0; i < m_NumPackages; ++i)
    {
        if (strcmp(m_pPackageList[i].m_Package.m_Name, pName) == 0)
            return &m_pPackageList[i];
    }
    return nullptr;
}

void DatabaseDBStruct::AddBorrowedHandle(AssetHandle* pHandle)
{
    // The list is set up by the first handle added, while its capacity is still 0.
    if (m_BorrowedHandles.m_Capacity == 0)
        m_BorrowedHandles.Init(8, -1, 2147483647);
    m_BorrowedHandles.Add(pHandle);
}
