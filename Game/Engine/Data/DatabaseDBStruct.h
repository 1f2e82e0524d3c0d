// The tables of one loaded asset database: its handles and its packages with their assets and
// references, as read from the database file's index.
#pragma once

#include "Engine/Data/AssetHandle.h"
#include "Engine/Containers/ContainerList.h"

#include <atomic>

// One asset of a package; positions are relative to the package's start.
struct DatabaseAsset
{
    AssetHandle* m_pAssetHandle; // null when no handle of that name and type exists
    unsigned int m_Size;
    unsigned int m_Offset;
    int          m_CompressionLevel;
};

struct DatabaseDBStruct;

struct DatabasePackageStruct
{
    struct Reference
    {
        char m_Name[MAX_ASSET_NAME_LENGTH];
    };

    DatabaseAsset*    m_pAssets;
    unsigned int      m_NumAssets;
    unsigned int      m_Offset; // absolute position in the file
    DatabaseDBStruct* m_pParentDB;
    Reference*        m_pReferences;
    unsigned int      m_NumReferences;
    char              m_Name[MAX_ASSET_NAME_LENGTH];
};

struct DatabaseDBStruct
{
    struct PackageDesc
    {
        enum Status : unsigned int
        {
            Status_Unloaded = 0,
            Status_Cancelled = 1,
            Status_LoadQueued = 2,
            Status_Loading = 3,
            Status_AwaitingBind = 4,
            Status_Loaded = 5
        };

        DatabaseDBStruct*         pDBStruct;
        DatabasePackageStruct     m_Package;
        // Written by the loader thread and read by the main thread while it waits.
        std::atomic<unsigned int> m_Status;
        // The package id: never 0 or 0xFFFFFFFF, unique among the loaded packages.
        unsigned int              m_ID;
    };

    // The first package of exactly that name, case counting.
    PackageDesc* GetPackage(const char* pName);

    PackageDesc*  m_pPackageList;
    unsigned int  m_NumPackages;
    AssetHandle** m_pHandleList; // each entry holds one reference
    unsigned int  m_NumHandles;
    unsigned int  m_StreamingRefCount;
    char          m_Name[MAX_ASSET_NAME_LENGTH];
    char          m_Path[MAX_ASSET_NAME_LENGTH];
    // Handles that only another database lists but a package of this one uses; one reference each.
    ContainerList<AssetHandle*> m_BorrowedHandles;

    void AddBorrowedHandle(AssetHandle* pHandle);
};
