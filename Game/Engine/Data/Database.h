// The engine's access to the asset database files of the disc and to the assets loaded from them:
// indexes read into handles and packages, packages loaded and bound on the main thread, handles found
// by name and type, and the announcements of the channel "Database".
#pragma once

#include "Engine/Data/AssetDesc.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Containers/ContainerHashTable.h"
#include "Engine/Containers/ContainerList.h"
#include "Engine/Containers/ContainerPool.h"
#include "Engine/Data/DatabaseDBStruct.h"
#include "Engine/Data/DatabaseDynamicDBStruct.h"
#include "Engine/Data/DatabaseAsyncLoader.h"
#include "Engine/Events/EventSystem.h"
#include "Engine/Containers/HashFunctions.h"
#include "Engine/Core/Lock.h"

class EntityHandle;
class IInputStream;
class IXMLReader;

class Database
{
public:
    typedef ContainerHashTable<const char*, AssetHandle*, NoCaseHash<const char*>>      AssetCache;
    typedef ContainerHashTable<const char*, DatabaseDBStruct*, NoCaseHash<const char*>> DBHash;

    enum
    {
        PATH_SIZE = 260
    };

    Database();
    ~Database();

    void         LoadDB(const char* pPath, const char* pDBName);
    void         UnloadDB(const char* pDBName);
    unsigned int NumPackagesInDB(const char* pDBName);
    int          DoesPackageExist(const char* pDBName, const char* pPackageName);
    DatabaseDBStruct::PackageDesc* GetPackageDesc(unsigned int packageID);

    unsigned int LoadPackage(const char* pDBName, const char* pPackageName, const char* pHeapName,
                             int blockUntilComplete, float maxTimePerTick);
    void         UnloadPackage(const char* pDBName, const char* pPackageName);
    void         Tick();
    // The sector starts loading (its Load(0)) at the end of the next Tick, in the order queued.
    void         QueueSectorLoad(EntityHandle* pSectorHandle);
    int          GetNumQueuedSectors() const { return m_SectorQueue.GetSize(); }
    // Returns once the loader thread is no longer inside a package load into that heap: a heap reset
    // must not pull memory from under a load that was cancelled but has not wound down yet.
    void         WaitForLoaderToLeaveHeap(char heapID);
    // Waits, on the main thread, until the loader has nothing queued or in hand, or the deadline (a
    // Timer::GetTime64() time) has passed: 1 when it ran dry, 0 at the deadline.
    int          WaitForQueuedLoads(int64_t until);
    void         SetLoaderLowPriority();
    void         SetLoaderNormalPriority();

    AssetHandle*        GetAssetHandle(const char* pAssetName, long long assetType, int assertOnFail);
    static AssetHandle* GetAssetHandleQueued(const char* pAssetName, long long assetType, int assertOnFail);
    int                 DoesHandleExist(const char* pAssetName, long long assetType);
    void                ResetAssetHandleEnum(long long assetType);
    int                 EnumNextAssetHandle(long long assetType, AssetHandle** pAssetHandle);
    void                BeginLogAssetRequests(ContainerList<AssetHandle*>* pList);
    void                EndLogAssetRequests();
    int                 IsLoggingAssetRequests() const { return m_pLogAssetRequests != nullptr ? 1 : 0; }

    // Null when the type is unknown; an asset that could not read its data is still given.
    Asset* LoadAsset(AssetHandle* pAssetHandle, IInputStream* pInputStream, unsigned int packageID);
    void   AddToPendingAssetQueue(Asset* pAsset);
    // Binds and attaches every pending asset of the package, holding the queue for the whole walk.
    void   AddPendingAssets(unsigned int packageID);
    void   AddAssetToDatabase(Asset* pAsset, AssetHandle* pAssetHandle);
    void   UnloadAsset(AssetHandle* pAssetHandle, unsigned int packageID);
    void   UnloadHandle(AssetHandle* pAssetHandle);
    void   GetAssetCache(long long type, AssetCache** pAssetCache);

    // Run-time versions (package id 0xFFFFFFFF): bound by Tick before any package, in front of their
    // handle's chain.
    void   AddDynamicAsset(const char* pName, Asset* pAsset);
    void   UnloadDynamicAsset(AssetHandle* pAssetHandle);
    Asset* PushAsset(IInputStream* inputStream, const char* pAssetName, long long assetType);
    Asset* LoadDynamicAsset(const AssetDesc* pAssetDesc, IInputStream* pIInputStream);

    // A database loaded restricted to a selection made at run time, kept apart from the ordinary ones.
    // The selection handle is valid from Begin to End; 0 is never a handle.
    unsigned int BeginLoadDynamicDB(const char* pDBPath, const char* pDBName);
    void         AddDynamicPackage(unsigned int handle, const char* pPackageName, AssetDescHashTable* pAssetHash);
    void         EndLoadDynamicDB(unsigned int handle);
    void         UnloadDynamicDB(const char* pDBName);
    unsigned int LoadDynamicPackage(const char* pDBName, const char* pPackageName, const char* pHeapName,
                                    int blockUntilComplete, float maxTimePerTick);
    void         UnloadDynamicPackage(const char* pDBName, const char* pPackageName);

    EventSystem::Channel* GetChannel() { return m_pChannel; }

    int GetNumPendingAssets();

private:
    // AddPendingAssets with the queue's lock held.
    void BindPendingAssets(unsigned int packageID);
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    typedef ContainerHashTable<const char*, DatabaseDynamicPackageStruct*, NoCaseHash<const char*>> DynamicPackageHash;

    // pHandleHash and pPackageHash are null for an ordinary load, or the selection of a dynamic one.
    void LoadDB(const char* pPath, const char* pDBName, DBHash* pDBHash, AssetDescHashTable* pHandleHash,
                DynamicPackageHash* pPackageHash);
    // The index already read: the document, the file position right after it and the file's length.
    void LoadDB(IXMLReader* pIndex, unsigned int dataBase, unsigned int fileLength, const char* pPath,
                const char* pDBName, DBHash* pDBHash, AssetDescHashTable* pHandleHash,
                DynamicPackageHash* pPackageHash);
    void UnloadDB(const char* pDBName, DBHash* pDBHash);
    unsigned int LoadPackage(const char* pDBName, const char* pPackageName, const char* pHeapName, DBHash* pDBHash,
                             int blockUntilComplete, float maxTimePerTick);
    void UnloadPackage(const char* pDBName, const char* pPackageName, DBHash* pDBHash);
    void UnloadPackage(DatabaseDBStruct::PackageDesc* pPackageDesc, DBHash* pDBHash);
    void UnloadPackage(DatabaseDBStruct::PackageDesc* pPackageDesc);
    void UnloadPackageAssets(DatabaseDBStruct* pDBStruct, DatabasePackageStruct* pPackage, unsigned int packageID,
                             DatabasePackageStruct** ppPath, unsigned int depth);
    void TickPackages(DBHash* pDBHash);
    void ProcessSectorQueue();
    void FreeDBStruct(DatabaseDBStruct* pDBStruct);
    void InitPackageDesc(DatabaseDBStruct* pDBStruct, DatabaseDBStruct::PackageDesc* pDesc, const char* pName,
                         unsigned int offset);
    DatabaseDynamicDBStruct* GetDynamicSelection(unsigned int handle, const char* pCaller);
    void FreeDynamicSelection(unsigned int handle);
    unsigned int NewPackageID();
    void         Announce(const char* pEvent, unsigned int packageID, int queued);
    // Null when the pool cannot grow.
    AssetHandle* NewHandle(const char* pAssetName, long long assetType, AssetCache* pCache);
    void         FreeHandle(AssetHandle* pAssetHandle);

    DBHash m_DBStructHash;
    DBHash m_DynamicDBHash;
    // Selections being assembled, by handle: 32-bit handles never hold a 64-bit address.
    ContainerHashTable<unsigned int, DatabaseDynamicDBStruct*, StandardHash<unsigned int>> m_DynamicSelections;
    unsigned int                     m_NextSelectionHandle;
    ContainerHashTable<long long, AssetCache*, StandardHash<long long>> m_AssetHandleHashTables;
    ContainerPool<AssetHandle>       m_Pool_AssetHandles;
    ContainerList<Asset*>            m_PendingAssetsQueue;
    ContainerList<AssetHandle*>      m_DynamicHandles;
    ContainerList<EntityHandle*>     m_SectorQueue;
    ContainerList<AssetHandle*>*     m_pLogAssetRequests;
    EventSystem::Channel*            m_pChannel;
    // Package id to package; ids are handed out by count, so 64-bit addresses never become ids.
    ContainerHashTable<unsigned int, DatabaseDBStruct::PackageDesc*, StandardHash<unsigned int>> m_PackageIDs;
    unsigned int                     m_NextPackageID;
    DatabaseAsyncLoader              m_AsyncLoader;
    Lock                             m_Lock; // guards m_PendingAssetsQueue
    unsigned int                     m_NumAssets;
};
