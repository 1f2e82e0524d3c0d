/*
 * Keeps asset databases, read from an index at the front of a file, and shares named asset handles
 * between them. LoadDB builds packages and takes handle references; LoadPackage gives a package to
 * the background loader, and finished assets wait in a locked queue until the main thread binds
 * them to their handles. Tick binds what is ready, moves packages from awaiting bind to loaded and
 * announces it, then loads queued sectors. Versions of an asset hang on its handle as a linked
 * list told apart by package ID. Unloading runs in reverse: packages first, then handle
 * references, then the database record.
 */
#include "Engine/Data/Database.h"

#include "Engine/DevTools/RealtimePreview.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SectorEntity.h"

#include "Engine/Data/AssetTypeRegistrar.h"
#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Core/Profiler.h"
#include "Engine/Core/Thread.h"
#include "Engine/Core/Timer.h"
#include "Engine/IO/WiiFileInputStream.h"
#include "Engine/Data/XMLReader.h"

#include "Engine/Render/WiiVertexManager.h"
#include "Host/WiiSDK/OS.h"

#include <limits.h>
#include <string.h>

// ReadAssetKey tests against this table before an index entry is used, so an entry of an
// unregistered type is skipped with a log line instead of reaching the assertion in GetAssetCache
// or the factory's error path.
AssetTypeRegistrar g_AssetTypeRegistrar;

// Returns null after the assertion, which LoadAsset takes as "skip this asset".
Asset* AssetFactoryError<long long, Asset>::OnUnknownType(const long long& id)
{
    // The shift prints the upper 32 bits of the 64-bit type id, which fit the %d format.
    VX_ASSERT(0, "Unknown asset type passed to asset factory (%d).", (int)(id >> 32));
    return nullptr;
}

namespace
{
void CopyName(char (&destination)[MAX_ASSET_NAME_LENGTH], const char* pSource)
{
    // The search stops one short of the array size, so there is room for the terminator: a name of
    // that length or longer is cut, and the write to destination[length] stays inside the array.
    size_t length = strnlen(pSource, MAX_ASSET_NAME_LENGTH - 1);
    memcpy(destination, pSource, length);
    destination[length] = '\0';
}

#define MAIN_THREAD_ASSERT() \
    VX_ASSERT(Thread::IsMainThread( ), "This function should only be called on the main thread")

// Typed reads of index attributes: 0 when the attribute is missing or of another type, so that the
// entry is skipped rather than read through a null handle or an unset value.
const char* ReadString(IXMLReader* pIndex, void* hTag, const char* pName)
{
    unsigned long hAttrib = pIndex->FindFirstAttrib(hTag, pName);
    if (hAttrib == 0 || !pIndex->IsStringValueType(hAttrib))
        return nullptr;
    return pIndex->GetAttribValueString(hAttrib);
}

int ReadUInt(IXMLReader* pIndex, void* hTag, const char* pName, unsigned int* pValue)
{
    unsigned long hAttrib = pIndex->FindFirstAttrib(hTag, pName);
    // The type is tested before the value is read, so *pValue keeps the caller's default when the
    // attribute is missing or of another type.
    if (hAttrib == 0 || !pIndex->IsUnsignedIntValueType(hAttrib))
        return 0;
    return pIndex->GetAttribValue(hAttrib, pValue, 1) ? 1 : 0;
}

int ReadInt(IXMLReader* pIndex, void* hTag, const char* pName, int* pValue)
{
    unsigned long hAttrib = pIndex->FindFirstAttrib(hTag, pName);
    if (hAttrib == 0 || !pIndex->IsIntValueType(hAttrib))
        return 0;
    return pIndex->GetAttribValue(hAttrib, pValue, 1) ? 1 : 0;
}

// The type and name of an "Asset" entry; 0, with a log line, when the entry cannot be used.
int ReadAssetKey(IXMLReader* pIndex, void* hTag, const char* pDBName, const char* pWhere, int entry,
                 long long* pType, char (&name)[MAX_ASSET_NAME_LENGTH])
{
    const char* pType_ = ReadString(pIndex, hTag, "type");
    const char* pName = ReadString(pIndex, hTag, "name");
    // An empty string is refused like a missing one, since GetAssetHandle treats an empty name as
    // no asset at all and such a handle could not be asked for.
    if (pType_ == nullptr || pName == nullptr || pType_[0] == '\0' || pName[0] == '\0')
    {
        StatusPrintf(SU_Engine, SI_Warning, "Database '%s': %s asset %d has no string type and name - skipped\n",
                     pDBName, pWhere, entry);
        return 0;
    }
    *pType = AssetTypeFromName(pType_);
    if (!g_AssetTypeRegistrar.IsRegistered(*pType))
    {
        StatusPrintf(SU_Engine, SI_Warning, "Database '%s': %s asset '%s' has the unknown type '%s' - skipped\n",
                     pDBName, pWhere, pName, pType_);
        return 0;
    }
    // Handle entries and package entries both pass through this copy, so a name that is too long
    // is cut in the same way in both places and still matches.
    CopyName(name, pName);
    return 1;
}

// Whether a selection holds the descriptor of this name and type.
int IsSelected(AssetDescHashTable* pSelection, long long type, const char (&name)[MAX_ASSET_NAME_LENGTH])
{
    AssetDesc key;
    memcpy(key.m_Name, name, sizeof(key.m_Name));
    key.m_Type = type;
    // Entries are matched before their compression level is read from the index, so the key
    // carries a plain 0.
    key.m_CompressionLevel = 0;
    return pSelection->Exists(&key) ? 1 : 0;
}

template <typename T>
T* NewArray(unsigned int count)
{
    // No entries means a null array, which delete[] accepts; the loops over such an array are
    // bounded by a count of 0 and do not touch it.
    if (count == 0)
        return nullptr;
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new T[count]();
}
} // namespace

Database::Database()
    : m_NextSelectionHandle(1), m_pLogAssetRequests(nullptr), m_pChannel(nullptr), m_NextPackageID(1),
      m_AsyncLoader(this), m_NumAssets(0)
{
    AllocationScope scope("Engine");
    m_DBStructHash.Init(5, -1, 1.0f);
    m_DynamicDBHash.Init(5, -1, 1.0f);
    m_DynamicSelections.Init(4, -1, 1.0f);
    m_AssetHandleHashTables.Init(50, -1, 1.0f);
    m_Pool_AssetHandles.Init(1536, 32, 2147483647);
    m_PendingAssetsQueue.Init(128, -1, 2147483647);
    m_DynamicHandles.Init(5, -1, 2147483647);
    m_SectorQueue.Init(5, -1, 2147483647);
    m_PackageIDs.Init(64, -1, 1.0f);

    m_pChannel = EventSystem::Instance()->RegisterChannel("Database", nullptr);
    if (m_pChannel != nullptr)
    {
        m_pChannel->RegisterEvent<AssetHandle*>("AssetReloaded");
        m_pChannel->RegisterEvent<AssetHandle*>("PostAssetReloaded");
        m_pChannel->RegisterEvent<AssetDesc>("LoadAsset");
        m_pChannel->RegisterEvent<unsigned int>("PackageLoaded");
        m_pChannel->RegisterEvent<unsigned int>("PackageCancelled");
        m_pChannel->RegisterEvent<unsigned int>("PackageUnloaded");
    }
    // Started after the tables, the pending queue and the event channel exist, because the loader
    // thread works against this object as soon as it runs. It stays at low priority except while
    // UnloadPackage waits for it.
    m_AsyncLoader.Start(0);
    SetLoaderLowPriority();
}

// Tears down in dependency order: databases while the handle caches still exist (UnloadHandle
// looks handles up there to free them), then leftover selections and unbound assets, then the
// caches and the dynamic handles owned here.
Database::~Database()
{
    if (m_pChannel != nullptr)
        EventSystem::Instance()->UnregisterChannel(m_pChannel);
    // With the channel gone and the pointer null, Announce returns early, so the unloads below
    // send no package events while the object is being destroyed.
    m_pChannel = nullptr;

    const char* pName = nullptr;
    DatabaseDBStruct* pDBStruct = nullptr;
    m_DBStructHash.EnumReset();
    while (m_DBStructHash.EnumNext(&pName, &pDBStruct))
    {
        StatusPrintf(SU_Engine, SI_Warning, "Warning DB %s was still loaded, removing...\n", pDBStruct->m_Name);
        UnloadDB(pDBStruct->m_Name, &m_DBStructHash);
        // UnloadDB has just removed the entry the enumeration stood on, so the walk starts again
        // from the front; it ends because each pass removes one database.
        m_DBStructHash.EnumReset();
    }
    m_DynamicDBHash.EnumReset();
    while (m_DynamicDBHash.EnumNext(&pName, &pDBStruct))
    {
        StatusPrintf(SU_Engine, SI_Warning, "Warning Dynamic DB %s was still loaded, removing...\n", pDBStruct->m_Name);
        UnloadDB(pDBStruct->m_Name, &m_DynamicDBHash);
        m_DynamicDBHash.EnumReset();
    }
    // Selections begun and never ended.
    unsigned int             handle = 0;
    DatabaseDynamicDBStruct* pSelection = nullptr;
    m_DynamicSelections.EnumReset();
    while (m_DynamicSelections.EnumNext(&handle, &pSelection))
    {
        FreeDynamicSelection(handle);
        m_DynamicSelections.EnumReset();
    }

    // Assets loaded but never bound (no package left to bind them) go with the database.
    for (int i = 0; i < m_PendingAssetsQueue.GetSize(); ++i)
    {
        // An example is an asset queued under RUNTIME_PACKAGE_ID after the last Tick:
        // UnloadPackage binds by its own package's ID and so leaves it in the queue.
        Asset* pAsset = m_PendingAssetsQueue[i];
        pAsset->Unload();
        delete pAsset;
    }
    m_PendingAssetsQueue.Clear();

    long long   type = 0;
    AssetCache* pCache = nullptr;
    m_AssetHandleHashTables.EnumReset();
    while (m_AssetHandleHashTables.EnumNext(&type, &pCache))
        delete pCache;
    m_AssetHandleHashTables.Clear();

    for (int i = 0; i < m_DynamicHandles.GetSize(); ++i)
        delete m_DynamicHandles[i];
    m_DynamicHandles.Clear();
}

// Loads into the table of ordinary databases. The null selections mean that every usable handle
// and package of the index is kept.
void Database::LoadDB(const char* pPath, const char* pDBName)
{
    LoadDB(pPath, pDBName, &m_DBStructHash, nullptr, nullptr);
}

// Opens the file, parses the index at its front and hands it to the overload that builds the
// database. Nothing is registered when the name is already in pDBHash, or when opening or parsing
// fails. With pHandleHash or pPackageHash given, the load is limited to the entries they select.
void Database::LoadDB(const char* pPath, const char* pDBName, DBHash* pDBHash, AssetDescHashTable* pHandleHash,
                      DynamicPackageHash* pPackageHash)
{
    MAIN_THREAD_ASSERT();
    if (pDBHash->Exists(pDBName))
    {
        StatusPrintf(SU_Engine, SI_Warning, "Database \"%s\" is already loaded - skipping...\n", pDBName);
        return;
    }

    char path[PATH_SIZE];
    DatabaseAsyncLoader::BuildPath(path, sizeof(path), pPath, pDBName);
    FileInputStream stream;
    int             ret = stream.Open(path);
    VX_ASSERT(ret, "Failed to load database file: \"%s\"", path);
    if (!ret)
        return;

    XMLReader index;
    {
        // The parsed index is needed just until the database is built, so its memory is taken from
        // the "Overflow" heap and not from whichever heap the caller has current.
        AllocationScope overflow("Overflow");
        ret = index.LoadFromBXML(&stream);
    }
    VX_ASSERT(ret, "Failed to load xml from database file: \"%s\"", path);
    // The position after parsing is where package data begins, and package offsets in the index
    // count from here. If parsing ends at byte 4096, a package with offset 512 starts at byte 4608
    // of the file. It has to be read before the stream is closed.
    unsigned int dataBase = stream.Tell();
    int          fileLength = stream.GetLength();
    stream.Close();
    if (!ret)
        return;

    StatusPrintf(SU_Engine, SI_Info, "Database: reading \"%s\"\n", path);
    // A negative length is passed as 0, so packages fail the end-of-file test and are skipped;
    // cast directly, it would turn into a huge length that lets bad offsets through.
    LoadDB(&index, dataBase, (unsigned int)(fileLength > 0 ? fileLength : 0), pPath, pDBName, pDBHash, pHandleHash,
           pPackageHash);
}

// Builds the database from a parsed index in two passes, handles first and packages second,
// because package assets are tied to handles that must already be in the caches. An unusable entry
// is skipped with a log line and the rest still loads. The database joins pDBHash at the very end.
void Database::LoadDB(IXMLReader* pIndex, unsigned int dataBase, unsigned int fileLength, const char* pPath,
                      const char* pDBName, DBHash* pDBHash, AssetDescHashTable* pHandleHash,
                      DynamicPackageHash* pPackageHash)
{
    void* hRoot = pIndex->GetRootTag();
    void* hHandles = hRoot != nullptr ? pIndex->FindFirstChild(hRoot, "Handles") : nullptr;
    void* hPackages = hRoot != nullptr ? pIndex->FindFirstChild(hRoot, "Packages") : nullptr;
    int   numHandles = hHandles != nullptr ? pIndex->GetChildNum(hHandles, "Asset") : 0;
    int   numPackages = hPackages != nullptr ? pIndex->GetChildNum(hPackages, "Package") : 0;
    // The counts taken here are upper bounds for the arrays. Skipped entries leave m_NumHandles
    // and m_NumPackages lower, and the loops test against these bounds so that entries listed
    // twice cannot run past a selection-sized array.
    if (pHandleHash != nullptr)
        numHandles = pHandleHash->GetSize();
    if (pPackageHash != nullptr)
        numPackages = pPackageHash->GetSize();

    VXSetMemoryInfo(__FILE__, __LINE__);
    DatabaseDBStruct* pDBStruct = new DatabaseDBStruct();
    CopyName(pDBStruct->m_Name, pDBName);
    CopyName(pDBStruct->m_Path, pPath);
    pDBStruct->m_pHandleList = NewArray<AssetHandle*>((unsigned int)numHandles);
    pDBStruct->m_pPackageList = NewArray<DatabaseDBStruct::PackageDesc>((unsigned int)numPackages);
    pDBStruct->m_NumHandles = 0;
    pDBStruct->m_NumPackages = 0;
    pDBStruct->m_StreamingRefCount = 0;

    // Handles this database lists; a package asset whose handle only another database lists takes a
    // reference of its own, so that unloading that other database cannot free the handle under it.
    ContainerHashTable<AssetHandle*, int, PointerHash<AssetHandle*>> listed(numHandles > 0 ? numHandles : 1, -1, 1.0f);

    int   searchID = -1;
    int   entry = 0;
    for (void* hAsset = hHandles != nullptr ? pIndex->OpenChildSearch(hHandles, "Asset", &searchID) : nullptr;
         hAsset != nullptr && (int)pDBStruct->m_NumHandles < numHandles; hAsset = pIndex->GetNextChild(searchID), ++entry)
    {
        long long type;
        char      name[MAX_ASSET_NAME_LENGTH];
        if (!ReadAssetKey(pIndex, hAsset, pDBName, "handle", entry, &type, name))
            continue;
        if (pHandleHash != nullptr && !IsSelected(pHandleHash, type, name))
            continue;
        AssetCache* pCache = nullptr;
        GetAssetCache(type, &pCache);
        AssetHandle* pHandle = nullptr;
        // The caches are shared by all databases, so a handle that another database or an earlier
        // GetAssetHandle made is reused. That keeps pointers already handed out valid, and the
        // asset shows up behind them once loaded.
        if (!pCache->Get(name, &pHandle))
            pHandle = NewHandle(name, type, pCache);
        if (pHandle == nullptr)
            continue;
        // One reference for each entry in m_pHandleList, even for a name listed twice, because
        // UnloadDB releases once per entry.
        pHandle->IncrementRefCount();
        pDBStruct->m_pHandleList[pDBStruct->m_NumHandles++] = pHandle;
        listed.Add(pHandle, 1);
    }
    pIndex->CloseChildSearch(searchID);
    // After the assertion the load goes on with the handles that were found.
    if (pHandleHash != nullptr && (int)pDBStruct->m_NumHandles != numHandles)
        VX_ASSERT(0, "Dynamic handle count did not match size actually loaded.\r\n\r\nYou have probably specified a "
                     "handle that doesn't exist in the db.\r\n\r\n");

    searchID = -1;
    entry = 0;
    for (void* hPackage = hPackages != nullptr ? pIndex->OpenChildSearch(hPackages, "Package", &searchID) : nullptr;
         hPackage != nullptr && (int)pDBStruct->m_NumPackages < numPackages;
         hPackage = pIndex->GetNextChild(searchID), ++entry)
    {
        const char*  pName = ReadString(pIndex, hPackage, "name");
        unsigned int offset = 0;
        // Stays null for a full load. In a selective load it points at the selection's record for
        // this package, whose m_Found tells the later pass which requested packages were missing.
        DatabaseDynamicPackageStruct* pSelected = nullptr;
        // A package listed twice keeps its first entry in a selection.
        if (pPackageHash != nullptr &&
            (pName == nullptr || !pPackageHash->Get(pName, &pSelected) || pSelected->m_Found))
            continue;
        if (pName == nullptr || pName[0] == '\0' || !ReadUInt(pIndex, hPackage, "offset", &offset))
        {
            StatusPrintf(SU_Engine, SI_Warning, "Database '%s': package %d has no string name and unsigned offset - skipped\n",
                         pDBName, entry);
            continue;
        }
        // The sum is made in 64 bits because it could wrap in 32: 0x1000 + 0xFFFFF800 would become
        // 0x800 and pass, while the true 0x100000800 is rejected. The narrower sum passed to
        // InitPackageDesc below relies on this test.
        if ((unsigned long long)dataBase + offset > fileLength)
        {
            StatusPrintf(SU_Engine, SI_Warning, "Database '%s': package '%s' starts past the end of the file - skipped\n",
                         pDBName, pName);
            continue;
        }

        // The slot is claimed after the checks, so skipped packages leave no gaps. m_PackageIDs
        // stores pointers into this array, which is why it is sized once and not moved while the
        // database lives.
        DatabaseDBStruct::PackageDesc* pDesc = &pDBStruct->m_pPackageList[pDBStruct->m_NumPackages++];
        DatabasePackageStruct*         pPackage = &pDesc->m_Package;
        InitPackageDesc(pDBStruct, pDesc, pName, dataBase + offset);

        int numAssets = pIndex->GetChildNum(hPackage, "Asset");
        if (pSelected != nullptr)
        {
            pSelected->m_Found = 1;
            // The selection's size replaces the index's count, both as the array size and as the
            // number that the assertion after the loop expects.
            numAssets = pSelected->m_AssetDescHash.GetSize();
        }
        pPackage->m_pAssets = NewArray<DatabaseAsset>((unsigned int)numAssets);
        pPackage->m_NumAssets = 0;
        int assetSearchID = -1;
        int assetEntry = 0;
        for (void* hAsset = pIndex->OpenChildSearch(hPackage, "Asset", &assetSearchID);
             hAsset != nullptr && (int)pPackage->m_NumAssets < numAssets;
             hAsset = pIndex->GetNextChild(assetSearchID), ++assetEntry)
        {
            long long    type;
            char         name[MAX_ASSET_NAME_LENGTH];
            unsigned int assetOffset = 0;
            unsigned int size = 0;
            if (!ReadAssetKey(pIndex, hAsset, pDBName, pPackage->m_Name, assetEntry, &type, name))
                continue;
            if (pSelected != nullptr && !IsSelected(&pSelected->m_AssetDescHash, type, name))
                continue;
            if (!ReadUInt(pIndex, hAsset, "offset", &assetOffset) || !ReadUInt(pIndex, hAsset, "size", &size))
            {
                StatusPrintf(SU_Engine, SI_Warning,
                             "Database '%s': asset '%s' of package '%s' has no unsigned offset and size - skipped\n",
                             pDBName, name, pPackage->m_Name);
                continue;
            }
            // Asset offsets count from the start of their package, whose m_Offset already includes
            // the base of the data. For a package at 4608, an asset at offset 100 with size 50
            // ends at byte 4758. The stored m_Offset stays relative.
            unsigned long long end = (unsigned long long)pPackage->m_Offset + assetOffset + size;
            if (end > fileLength)
            {
                StatusPrintf(SU_Engine, SI_Warning,
                             "Database '%s': asset '%s' of package '%s' ends past the end of the file - skipped\n",
                             pDBName, name, pPackage->m_Name);
                continue;
            }
            int   compressionLevel = 0;
            void* hCompressed = pIndex->FindFirstChild(hAsset, "Compressed");
            // An asset without a "Compressed" child keeps level 0. A child whose value is missing
            // or of another type makes the whole asset unusable, since its bytes could not be read
            // correctly at a guessed level.
            if (hCompressed != nullptr && !ReadInt(pIndex, hCompressed, "value", &compressionLevel))
            {
                StatusPrintf(SU_Engine, SI_Warning,
                             "Database '%s': asset '%s' of package '%s' has no int compression value - skipped\n",
                             pDBName, name, pPackage->m_Name);
                continue;
            }

            AssetCache* pCache = nullptr;
            GetAssetCache(type, &pCache);
            AssetHandle* pHandle = nullptr;
            int          found = pCache->Get(name, &pHandle) ? 1 : 0;
            VX_ASSERT(found, "Unable to find asset handle for asset \"%s.%s\"", name, AssetTypeName(type).Get());
            // Say database A lists the handle and this one does not: the count goes from 1 to 2,
            // and unloading A leaves 1. Adding it to listed means a second package here that uses
            // the same handle borrows nothing more, matching the single release in UnloadDB.
            if (found && !listed.Exists(pHandle))
            {
                pHandle->IncrementRefCount();
                pDBStruct->AddBorrowedHandle(pHandle);
                listed.Add(pHandle, 1);
            }

            DatabaseAsset& asset = pPackage->m_pAssets[pPackage->m_NumAssets++];
            // An asset without a handle keeps its entry with a null pointer, which
            // UnloadPackageAssets tests for before unloading.
            asset.m_pAssetHandle = found ? pHandle : nullptr;
            asset.m_Offset = assetOffset;
            asset.m_Size = size;
            asset.m_CompressionLevel = compressionLevel;
        }
        pIndex->CloseChildSearch(assetSearchID);
        if (pSelected != nullptr && (int)pPackage->m_NumAssets != numAssets)
            VX_ASSERT(0, "Dynamic asset count did not match size actually loaded.\r\n\r\nYou have probably specified "
                         "an asset that doesn't exist in the package.\r\n\r\n");

        // References are stored as names and resolved when needed, so a package may refer to one
        // that comes later in the index.
        int numReferences = pIndex->GetChildNum(hPackage, "Reference");
        pPackage->m_pReferences = NewArray<DatabasePackageStruct::Reference>((unsigned int)numReferences);
        pPackage->m_NumReferences = 0;
        int referenceSearchID = -1;
        for (void* hReference = pIndex->OpenChildSearch(hPackage, "Reference", &referenceSearchID);
             hReference != nullptr && (int)pPackage->m_NumReferences < numReferences;
             hReference = pIndex->GetNextChild(referenceSearchID))
        {
            const char* pReferenceName = ReadString(pIndex, hReference, "name");
            if (pReferenceName == nullptr || pReferenceName[0] == '\0')
            {
                StatusPrintf(SU_Engine, SI_Warning,
                             "Database '%s': a reference of package '%s' has no string name - skipped\n", pDBName,
                             pPackage->m_Name);
                continue;
            }
            CopyName(pPackage->m_pReferences[pPackage->m_NumReferences++].m_Name, pReferenceName);
        }
        pIndex->CloseChildSearch(referenceSearchID);
    }
    pIndex->CloseChildSearch(searchID);

    if (pPackageHash != nullptr)
    {
        const char*                   pSelectedName = nullptr;
        DatabaseDynamicPackageStruct* pDynamicPackageStruct = nullptr;
        pPackageHash->EnumReset();
        // A selected package still unmarked after the loop was not in the index or had an unusable
        // entry.
        while (pPackageHash->EnumNext(&pSelectedName, &pDynamicPackageStruct))
        {
            if (pDynamicPackageStruct->m_Found)
                continue;
            VX_ASSERT(TRUE == pDynamicPackageStruct->m_Found, "Dynamic package \"%s\" in database \"%s\" was not found!",
                      pDynamicPackageStruct->m_Name, pDBName);
            // Its entry stays, empty and unloaded, but complete enough to be loaded and unloaded safely.
            if ((int)pDBStruct->m_NumPackages < numPackages)
                InitPackageDesc(pDBStruct, &pDBStruct->m_pPackageList[pDBStruct->m_NumPackages++], "", dataBase);
        }
    }

    // Added last, so a lookup cannot meet a half-built database. The key is the struct's own copy
    // of the name, not the caller's string.
    pDBHash->Add(pDBStruct->m_Name, pDBStruct);
    StatusPrintf(SU_Engine, SI_Info, "Database \"%s\" loaded: %u handles, %u packages\n", pDBStruct->m_Name,
                 pDBStruct->m_NumHandles, pDBStruct->m_NumPackages);
}

void Database::UnloadDB(const char* pDBName)
{
    UnloadDB(pDBName, &m_DBStructHash);
}

// Unloads the packages, then drops this database's references on listed and borrowed handles. The
// order matters: UnloadAsset works through the handle, so releasing handles first would leave the
// packages pointing at freed ones. An unknown name does nothing, and a package that was not loaded
// costs one log line.
void Database::UnloadDB(const char* pDBName, DBHash* pDBHash)
{
    MAIN_THREAD_ASSERT();
    DatabaseDBStruct* pDBStruct = nullptr;
    if (!pDBHash->Get(pDBName, &pDBStruct))
        return;
    VX_ASSERT((0 == pDBStruct->m_StreamingRefCount),
              "DatabaseDBStruct being destroyed but is still referenced by Database Streams");

    for (unsigned int i = 0; i < pDBStruct->m_NumPackages; ++i)
        UnloadPackage(&pDBStruct->m_pPackageList[i], pDBHash);
    for (unsigned int i = 0; i < pDBStruct->m_NumHandles; ++i)
        UnloadHandle(pDBStruct->m_pHandleList[i]);
    for (int i = 0; i < pDBStruct->m_BorrowedHandles.m_Size; ++i)
        UnloadHandle(pDBStruct->m_BorrowedHandles.m_pItems[i]);

    // The name used for the removal lies inside the struct, so the entry must go before the struct
    // is freed. The destructor passes that same string as pDBName, so pDBName may not be used
    // after the free either.
    pDBHash->Remove(pDBStruct->m_Name, nullptr, nullptr);
    FreeDBStruct(pDBStruct);
}

// Gives a package entry its identity: owner, unloaded status, a fresh ID registered for
// GetPackageDesc, name and absolute file offset. The asset and reference arrays are not touched
// here; LoadDB fills them for packages it finds.
void Database::InitPackageDesc(DatabaseDBStruct* pDBStruct, DatabaseDBStruct::PackageDesc* pDesc, const char* pName,
                               unsigned int offset)
{
    pDesc->pDBStruct = pDBStruct;
    pDesc->m_Status = DatabaseDBStruct::PackageDesc::Status_Unloaded;
    pDesc->m_ID = NewPackageID();
    m_PackageIDs.Add(pDesc->m_ID, pDesc);
    CopyName(pDesc->m_Package.m_Name, pName);
    pDesc->m_Package.m_Offset = offset;
    pDesc->m_Package.m_pParentDB = pDBStruct;
}

// Frees the memory of a database and withdraws its package IDs, after which GetPackageDesc gives
// null for them. It neither unloads assets nor releases handles, so UnloadDB has to do both first.
void Database::FreeDBStruct(DatabaseDBStruct* pDBStruct)
{
    for (unsigned int i = 0; i < pDBStruct->m_NumPackages; ++i)
    {
        DatabaseDBStruct::PackageDesc* pDesc = &pDBStruct->m_pPackageList[i];
        m_PackageIDs.Remove(pDesc->m_ID, nullptr, nullptr);
        delete[] pDesc->m_Package.m_pAssets;
        delete[] pDesc->m_Package.m_pReferences;
    }
    delete[] pDBStruct->m_pPackageList;
    delete[] pDBStruct->m_pHandleList;
    delete pDBStruct;
}

// Looks among the ordinary databases, not the dynamic ones; 0 means either an empty database or
// one that is not loaded.
unsigned int Database::NumPackagesInDB(const char* pDBName)
{
    DatabaseDBStruct* pDBStruct = nullptr;
    return m_DBStructHash.Get(pDBName, &pDBStruct) ? pDBStruct->m_NumPackages : 0;
}

int Database::DoesPackageExist(const char* pDBName, const char* pPackageName)
{
    DatabaseDBStruct* pDBStruct = nullptr;
    return m_DBStructHash.Get(pDBName, &pDBStruct) && pDBStruct->GetPackage(pPackageName) != nullptr ? 1 : 0;
}

DatabaseDBStruct::PackageDesc* Database::GetPackageDesc(unsigned int packageID)
{
    DatabaseDBStruct::PackageDesc* pDesc = nullptr;
    return m_PackageIDs.Get(packageID, &pDesc) ? pDesc : nullptr;
}

// Hands out the next free ID. 0 is left out because LoadPackage returns it for failure, and
// RUNTIME_PACKAGE_ID because it marks assets that belong to no package. When the unsigned counter
// wraps it reaches 0, steps over it, and then passes IDs still registered to live packages.
unsigned int Database::NewPackageID()
{
    while (m_NextPackageID == 0 || m_NextPackageID == RUNTIME_PACKAGE_ID || m_PackageIDs.Exists(m_NextPackageID))
        ++m_NextPackageID;
    return m_NextPackageID++;
}

unsigned int Database::LoadPackage(const char* pDBName, const char* pPackageName, const char* pHeapName,
                                   int blockUntilComplete, float maxTimePerTick)
{
    return LoadPackage(pDBName, pPackageName, pHeapName, &m_DBStructHash, blockUntilComplete, maxTimePerTick);
}

// Hands the package to the loader and returns its ID, or 0 when the database or package is unknown
// or the package is in any state but unloaded. Refusing the other states prevents a second load of
// the same assets under one ID.
unsigned int Database::LoadPackage(const char* pDBName, const char* pPackageName, const char* pHeapName,
                                   DBHash* pDBHash, int blockUntilComplete, float maxTimePerTick)
{
    MAIN_THREAD_ASSERT();
    DatabaseDBStruct* pDBStruct = nullptr;
    pDBHash->Get(pDBName, &pDBStruct);
    VX_ASSERT(pDBHash->Exists(pDBName), "DB %s was not loaded", pDBName);
    if (pDBStruct == nullptr)
        return 0;
    DatabaseDBStruct::PackageDesc* pPackageDesc = pDBStruct->GetPackage(pPackageName);
    VX_ASSERT(NULL != pPackageDesc, "Package %s was not found in db %s", pPackageName, pDBName);
    if (pPackageDesc == nullptr)
        return 0;
    if (pPackageDesc->m_Status != DatabaseDBStruct::PackageDesc::Status_Unloaded)
    {
        StatusPrintf(SU_Engine, SI_Warning, "Package \"%s\" is already loaded (or being canceled) - skipping...\n",
                     pPackageName);
        return 0;
    }

    m_AsyncLoader.LoadPackage(pDBStruct, pPackageDesc, pHeapName, blockUntilComplete, maxTimePerTick);
    if (blockUntilComplete == 1)
    {
        // A blocking load binds here, so the handles have their assets on return and not at the
        // next Tick. The status is left alone: TickPackages moves a package awaiting bind to
        // loaded and queues its event.
        AddPendingAssets(pPackageDesc->m_ID);
        StatusPrintf(SU_Engine, SI_Info, "Database \"%s\": package \"%s\" loaded\n", pDBStruct->m_Name,
                     pPackageDesc->m_Package.m_Name);
    }
    return pPackageDesc->m_ID;
}

void Database::UnloadPackage(const char* pDBName, const char* pPackageName)
{
    UnloadPackage(pDBName, pPackageName, &m_DBStructHash);
}

void Database::UnloadPackage(const char* pDBName, const char* pPackageName, DBHash* pDBHash)
{
    MAIN_THREAD_ASSERT();
    DatabaseDBStruct* pDBStruct = nullptr;
    pDBHash->Get(pDBName, &pDBStruct);
    VX_ASSERT(pDBHash->Exists(pDBName), "DB %s not found", pDBName);
    if (pDBStruct == nullptr)
        return;
    DatabaseDBStruct::PackageDesc* pPackageDesc = pDBStruct->GetPackage(pPackageName);
    VX_ASSERT(NULL != pPackageDesc, "Package %s was not found in db %s", pPackageName, pDBName);
    if (pPackageDesc == nullptr)
        return;
    UnloadPackage(pPackageDesc, pDBHash);
}

// Brings a package from whatever state it is in back to unloaded: take it off the queue, wait out
// a load in progress, bind what arrived, then remove its assets. The unnamed hash parameter has no
// effect.
void Database::UnloadPackage(DatabaseDBStruct::PackageDesc* pPackageDesc, DBHash*)
{
    typedef DatabaseDBStruct::PackageDesc Desc;
    // Done before the wait, which watches for the loading state alone and would pass straight over
    // a package that is still queued.
    m_AsyncLoader.CancelIfQueued(pPackageDesc);

    // The main thread now depends on the loader, so the loader gets normal priority for the length
    // of the wait. HandleErrors must keep running in the loop, because the loader may itself be
    // held up by a disc error that has to be shown and cleared.
    SetLoaderNormalPriority();
    while (pPackageDesc->m_Status.load() == Desc::Status_Loading)
    {
        Thread::YieldCurrentThread();
        FileInputStream::HandleErrors();
    }
    SetLoaderLowPriority();

    // UnloadAsset finds assets through their handles, so those still in the queue are bound first.
    // Left there, they would escape the unload and stay behind in the queue under this package's
    // ID.
    AddPendingAssets(pPackageDesc->m_ID);

    const char* pName = pPackageDesc->m_Package.m_Name;
    switch (pPackageDesc->m_Status.load())
    {
    case Desc::Status_Loaded:
        UnloadPackage(pPackageDesc);
        // Sent while the status is still the old one. Handlers run inside this call, and
        // LoadPackage refuses a package that is not yet unloaded, so a handler cannot start
        // reloading it halfway through.
        Announce("PackageUnloaded", pPackageDesc->m_ID, 0);
        pPackageDesc->m_Status = Desc::Status_Unloaded;
        break;
    case Desc::Status_Cancelled:
    // A package awaiting bind has not yet been through the TickPackages step that announces it as
    // loaded, so listeners get the cancelled event, the same as for a load that was stopped.
    case Desc::Status_AwaitingBind:
        UnloadPackage(pPackageDesc);
        Announce("PackageCancelled", pPackageDesc->m_ID, 0);
        pPackageDesc->m_Status = Desc::Status_Unloaded;
        break;
    case Desc::Status_Unloaded:
        StatusPrintf(SU_Engine, SI_Warning, "Package '%s' was told to unload but is already unloaded\n", pName);
        break;
    case Desc::Status_Loading:
        VX_ASSERT(DatabaseDBStruct::PackageDesc::Status_Loading != pPackageDesc->m_Status,
                  "Package '%s' was told to Unload, but it is stuck in the Loading state", pName);
        break;
    case Desc::Status_LoadQueued:
        VX_ASSERT(DatabaseDBStruct::PackageDesc::Status_LoadQueued != pPackageDesc->m_Status,
                  "Package '%s' was told to Unload, but it is stuck in the LoadQueued state", pName);
        break;
    }
}

void Database::UnloadPackage(DatabaseDBStruct::PackageDesc* pPackageDesc)
{
    MAIN_THREAD_ASSERT();
    // One slot for the package itself and one for each level of references below it; the recursion
    // fills it with the chain it is currently in.
    DatabasePackageStruct* path[DatabaseAsyncLoader::MAX_REFERENCE_DEPTH + 1];
    UnloadPackageAssets(pPackageDesc->pDBStruct, &pPackageDesc->m_Package, pPackageDesc->m_ID, path, 0);
}

// Removes the assets that one package load brought in, including those of referenced packages,
// references first. packageID stays that of the top package throughout, so versions which a
// referenced package brought in through its own load carry another ID and remain.
void Database::UnloadPackageAssets(DatabaseDBStruct* pDBStruct, DatabasePackageStruct* pPackage,
                                   unsigned int packageID, DatabasePackageStruct** ppPath, unsigned int depth)
{
    ppPath[depth] = pPackage;
    for (unsigned int r = 0; r < pPackage->m_NumReferences; ++r)
    {
        // ppPath now holds entries 0 to depth, so depth + 1 is the number of packages in the
        // chain. A null result ends this branch of the recursion.
        DatabaseDBStruct::PackageDesc* pReferenced = DatabaseAsyncLoader::FollowReference(
            pDBStruct, pPackage->m_Name, pPackage->m_pReferences[r].m_Name, ppPath, depth + 1);
        if (pReferenced != nullptr)
            UnloadPackageAssets(pDBStruct, &pReferenced->m_Package, packageID, ppPath, depth + 1);
    }
    // Walks from last to first with an unsigned counter: for 3 assets i takes the values 2, 1 and
    // 0, and for none the body does not run.
    for (unsigned int i = pPackage->m_NumAssets; i-- > 0;)
    {
        if (pPackage->m_pAssets[i].m_pAssetHandle != nullptr)
            UnloadAsset(pPackage->m_pAssets[i].m_pAssetHandle, packageID);
    }
}

// Runtime assets are bound first, packages next and sectors last, so a sector loaded in this tick
// already finds what was bound in the same tick.
void Database::Tick()
{
    AddPendingAssets(RUNTIME_PACKAGE_ID);
    TickPackages(&m_DBStructHash);
    TickPackages(&m_DynamicDBHash);
    ProcessSectorQueue();
}

// Puts off a sector's load to the end of the next Tick. Entries whose entity is gone by then are
// passed over.
void Database::QueueSectorLoad(EntityHandle* pSectorHandle)
{
    AllocationScope scope("Engine");
    m_SectorQueue.Add(pSectorHandle);
}

void Database::ProcessSectorQueue()
{
    // A sector's load may unload another sector (and so run handlers), but never queues one: the
    // queue is walked as it stands and then emptied.
    for (int i = 0; i < m_SectorQueue.GetSize(); ++i)
    {
        // A sector taken down since it was queued has nothing left to load.
        EntityHandle* pHandle = m_SectorQueue.Get(i);
        if (pHandle == nullptr || pHandle->GetEntity() == nullptr)
            continue;
        SectorEntity* pSector = ENTITY_FROM_HANDLE(pHandle, SectorEntity);
        if (pSector != nullptr)
            pSector->Load(0.0f);
    }
    m_SectorQueue.Clear();
}

// Returns at once when the loader is working in another heap. Otherwise it yields and services
// stream errors until the loader reports a different heap.
void Database::WaitForLoaderToLeaveHeap(char heapID)
{
    while (m_AsyncLoader.GetLoadingHeapID() == (int)heapID)
    {
        Thread::YieldCurrentThread();
        FileInputStream::HandleErrors();
    }
}

// Waits until the loader's queue is empty (1) or the absolute time until is reached (0). With an
// empty queue the result is 1 even if that time has already passed.
int Database::WaitForQueuedLoads(int64_t until)
{
    const int64_t step = (int64_t)OSMicrosecondsToTicks(250);
    while (m_AsyncLoader.GetNumQueued() > 0)
    {
        const int64_t now = Timer::GetTime64();
        if (now >= until)
            return 0;
        // Sleeps in steps of 250 microseconds, cut to the deadline. If until lies 600 microseconds
        // ahead, the queue is looked at again after about 250, 500 and 600, and the last look
        // returns 0 if loads remain.
        Thread::SleepUntil(now + step < until ? now + step : until);
        // The loader may be waiting for a disc error to be shown and cleared.
        FileInputStream::HandleErrors();
    }
    return 1;
}

// Finishes on the main thread what the loader left in a package's status: cancelled packages are
// unloaded, and those awaiting bind are bound and become loaded. Packages in other states are left
// as they are.
void Database::TickPackages(DBHash* pDBHash)
{
    typedef DatabaseDBStruct::PackageDesc Desc;
    const char*       pName = nullptr;
    DatabaseDBStruct* pDBStruct = nullptr;
    pDBHash->EnumReset();
    while (pDBHash->EnumNext(&pName, &pDBStruct))
    {
        for (unsigned int i = 0; i < pDBStruct->m_NumPackages; ++i)
        {
            Desc* pDesc = &pDBStruct->m_pPackageList[i];
            unsigned int status = pDesc->m_Status.load();
            if (status == Desc::Status_Cancelled)
            {
                UnloadPackage(pDesc, pDBHash);
            }
            else if (status == Desc::Status_AwaitingBind)
            {
                // Bound before the status changes, so whoever sees the loaded state finds the
                // assets already behind their handles. The event is queued, which keeps its
                // handlers from running inside this walk over the databases.
                AddPendingAssets(pDesc->m_ID);
                pDesc->m_Status = Desc::Status_Loaded;
                Announce("PackageLoaded", pDesc->m_ID, 1);
            }
        }
    }
}

void Database::SetLoaderLowPriority()
{
    m_AsyncLoader.SetPriority(VXTHREAD_PRIORITY_LOW);
}

void Database::SetLoaderNormalPriority()
{
    m_AsyncLoader.SetPriority(VXTHREAD_PRIORITY_NORMAL);
}

// "PackageLoaded" waits for the next flush; the others reach their handlers at once.
void Database::Announce(const char* pEvent, unsigned int packageID, int queued)
{
    if (m_pChannel == nullptr)
        return;
    if (queued)
        m_pChannel->Queue(pEvent, packageID);
    else
        m_pChannel->Send(pEvent, packageID);
}

// Finds the name table for a type, making an empty one on first use, so callers use the result
// without a test. Even a query such as DoesHandleExist can create one. With a table for each type,
// the same name may be used for assets of different types.
void Database::GetAssetCache(long long type, AssetCache** pAssetCache)
{
    VX_ASSERT(g_AssetTypeRegistrar.IsRegistered(type), "Asset type (%s) is not a valid type",
              AssetTypeName(type).Get());
    if (m_AssetHandleHashTables.Get(type, pAssetCache))
        return;
    AllocationScope scope("Engine");
    VXSetMemoryInfo(__FILE__, __LINE__);
    AssetCache* pCache = new AssetCache(512, -1, 1.0f);
    m_AssetHandleHashTables.Add(type, pCache);
    *pAssetCache = pCache;
}

// Takes a handle from the pool and enters it in pCache, which must be the table of assetType
// because FreeHandle finds the table again by type. It takes no reference: LoadDB counts its own,
// while GetAssetHandle leaves the count alone. Null when the pool is exhausted.
AssetHandle* Database::NewHandle(const char* pAssetName, long long assetType, AssetCache* pCache)
{
    AssetHandle* pHandle = m_Pool_AssetHandles.Alloc();
    if (pHandle == nullptr)
    {
        StatusPrintf(SU_Engine, SI_Error, "Asset handle %s: no memory for another handle\n", pAssetName);
        return nullptr;
    }
    pHandle->SetAsset(nullptr);
    pHandle->SetName(pAssetName);
    pHandle->SetType(assetType);
    // The key is the handle's own name, so SetName must come before this.
    pCache->Add(pHandle->GetName(), pHandle);
    return pHandle;
}

void Database::FreeHandle(AssetHandle* pAssetHandle)
{
    AssetCache* pCache = nullptr;
    GetAssetCache(pAssetHandle->GetType(), &pCache);
    // Type and name are needed to find the entry, so it is removed before the assignment below
    // wipes both.
    pCache->Remove(pAssetHandle->GetName(), nullptr, nullptr);
    // Pool items are constructed once; a returned handle must look new to its next user.
    *pAssetHandle = AssetHandle();
    m_Pool_AssetHandles.Free(pAssetHandle);
}

// Finds a handle by name and type, or makes an empty one when there is none, so the caller can
// hold it before its asset exists. A later load of the same name fills that very handle. The
// result is null for a missing or empty name and when no handle could be made.
AssetHandle* Database::GetAssetHandle(const char* pAssetName, long long assetType, int assertOnFail)
{
    if (pAssetName == nullptr || pAssetName[0] == '\0')
        return nullptr;
    AssetCache* pCache = nullptr;
    GetAssetCache(assetType, &pCache);
    AssetHandle* pHandle = nullptr;
    if (!pCache->Get(pAssetName, &pHandle))
    {
        // With the editor connected a missing asset is asked for rather than reported.
        if (assertOnFail == 1 && !RealtimePreview::Instance()->IsConnected())
            VX_ASSERT(FALSE, "Cannot find asset handle %s.%s.", pAssetName, AssetTypeName(assetType).Get());
        pHandle = NewHandle(pAssetName, assetType, pCache);
        if (pHandle == nullptr)
            return nullptr;
        RealtimePreview::Instance()->SendAssetRequest(pHandle);
    }
    VX_ASSERT(assetType == pHandle->GetType(), "The AssetHandle does not match the specified type.");
    // While a log is open each requested handle is recorded once, whether it was found or just
    // made.
    if (m_pLogAssetRequests != nullptr)
        m_pLogAssetRequests->AddUnique(pHandle);
    return pHandle;
}

// Looks up without creating: an unknown asset gives null, where GetAssetHandle would make an empty
// handle. The exception is an open request log, when the call goes through so that the request is
// recorded.
AssetHandle* Database::GetAssetHandleQueued(const char* pAssetName, long long assetType, int assertOnFail)
{
    Database* pDatabase = Core::GetDatabase();
    if (pDatabase == nullptr)
        return nullptr;
    if (pDatabase->IsLoggingAssetRequests() || pDatabase->DoesHandleExist(pAssetName, assetType))
        return pDatabase->GetAssetHandle(pAssetName, assetType, assertOnFail);
    return nullptr;
}

int Database::DoesHandleExist(const char* pAssetName, long long assetType)
{
    if (pAssetName == nullptr)
        return 0;
    AssetCache* pCache = nullptr;
    GetAssetCache(assetType, &pCache);
    return pCache->Exists(pAssetName) ? 1 : 0;
}

// Starts an enumeration for EnumNextAssetHandle. The position is kept in the type's table itself,
// so two enumerations of the same type cannot run at once.
void Database::ResetAssetHandleEnum(long long assetType)
{
    AssetCache* pCache = nullptr;
    GetAssetCache(assetType, &pCache);
    pCache->EnumReset();
}

int Database::EnumNextAssetHandle(long long assetType, AssetHandle** pAssetHandle)
{
    AssetCache* pCache = nullptr;
    GetAssetCache(assetType, &pCache);
    const char* pKey = nullptr;
    return pCache->EnumNext(&pKey, pAssetHandle) ? 1 : 0;
}

// The list stays the caller's and is written to by GetAssetHandle until EndLogAssetRequests, so it
// must live that long.
void Database::BeginLogAssetRequests(ContainerList<AssetHandle*>* pList)
{
    VX_ASSERT(NULL == m_pLogAssetRequests, "BeginLog has already been called");
    m_pLogAssetRequests = pList;
}

void Database::EndLogAssetRequests()
{
    VX_ASSERT(NULL != m_pLogAssetRequests, "EndLog was called with no current log");
    m_pLogAssetRequests = nullptr;
}

// Creates an asset of the handle's type and loads it from the stream, without attaching it to the
// handle: that happens in BindPendingAssets once the asset has been queued. Null means that no
// object could be created.
Asset* Database::LoadAsset(AssetHandle* pAssetHandle, IInputStream* pInputStream, unsigned int packageID)
{
    AssetTypeName typeName(pAssetHandle->GetType());
    Asset*        pAsset = g_AssetTypeRegistrar.CreateObject(pAssetHandle->GetType());
    if (pAsset == nullptr)
    {
        StatusPrintf(SU_Engine, SI_Warning, "Asset '%s.%s' could not be created - skipped\n", pAssetHandle->GetName(),
                     typeName.Get());
        return nullptr;
    }
    pAsset->SetName(pAssetHandle->GetName());
    pAsset->SetHandle(pAssetHandle);
    // UnloadAsset and BindPendingAssets later select by this ID, so it must be the one of the
    // package load that brought the asset in. Name, handle and ID are set before Load so that Load
    // can use them.
    pAsset->SetPackageID(packageID);

    int loaded;
    {
        ProfilerAllocTracker_Scope assets("Assets");
        ProfilerAllocTracker_Scope type(typeName.Get());
        ProfilerAllocTracker_Scope name(pAssetHandle->GetName());
        loaded = pAsset->Load(pInputStream);
    }
    // A failed load still gives the asset: it is bound and attached like any other.
    if (!loaded)
        StatusPrintf(SU_Engine, SI_Warning, "Asset '%s.%s' failed to load\n", pAssetHandle->GetName(), typeName.Get());
    return pAsset;
}

// Hands a loaded asset over to the main thread. m_Lock is the same one AddPendingAssets holds
// while it walks the queue, so an entry cannot be added in the middle of a walk.
void Database::AddToPendingAssetQueue(Asset* pAsset)
{
    ScopeLock       lock(m_Lock);
    AllocationScope scope("Engine");
    m_PendingAssetsQueue.Add(pAsset);
}

int Database::GetNumPendingAssets()
{
    ScopeLock lock(m_Lock);
    return m_PendingAssetsQueue.GetSize();
}

void Database::AddPendingAssets(unsigned int packageID)
{
    MAIN_THREAD_ASSERT();
    // Held for the whole walk: a loader that finishes an asset meanwhile waits for it to end.
    ScopeLock lock(m_Lock);
    BindPendingAssets(packageID);
}

// Binds the queued assets of one package and attaches them to their handles. The caller must hold
// m_Lock. After a removal i stays put, as another entry now has that place: with packages 7, 9, 7
// queued, a call for 7 binds both of its assets and leaves 9.
void Database::BindPendingAssets(unsigned int packageID)
{
    int i = 0;
    while (i < m_PendingAssetsQueue.GetSize())
    {
        Asset* pAsset = m_PendingAssetsQueue[i];
        if (pAsset->GetPackageID() != packageID)
        {
            ++i;
            continue;
        }
        {
            // Whatever Bind allocates comes from the heap the asset itself belongs to, not the one
            // current on the main thread.
            AllocationScope scope(pAsset->GetHeapID());
            pAsset->Bind();
        }
        AssetCache* pCache = nullptr;
        GetAssetCache(pAsset->GetType(), &pCache);
        AssetHandle* pHandle = nullptr;
        // The handle is looked up anew by type and name, because it may have been freed between
        // the load and this point.
        if (pCache->Get(pAsset->GetName(), &pHandle))
        {
            AddAssetToDatabase(pAsset, pHandle);
        }
        else
        {
            StatusPrintf(SU_Engine, SI_Warning, "Asset '%s' lost its handle before binding - dropped\n",
                         pAsset->GetName());
            pAsset->Unload();
            delete pAsset;
        }
        m_PendingAssetsQueue.Remove(i);
        WiiVertexManager::Instance()->NeedsPPCSync();
    }
}

// Links an asset into its handle's list of versions, whose head is what GetAssetPointer gives.
// Package versions go to the end and leave the current one in place; runtime versions go to the
// front and take over. Package version P, runtime R, then package version Q end up as R, P, Q.
void Database::AddAssetToDatabase(Asset* pAsset, AssetHandle* pAssetHandle)
{
    pAsset->SetAssetID(m_NumAssets++);
    Asset* pFirst = pAssetHandle->GetAssetPointer();
    if (pFirst == nullptr)
    {
        pAssetHandle->SetAsset(pAsset);
        return;
    }
    if (pAsset->GetPackageID() == RUNTIME_PACKAGE_ID)
    {
        // Linking an asset in front of itself would make the list a loop, so an asset that is
        // already the head is left alone.
        if (pFirst != pAsset)
        {
            pAsset->SetNextAsset(pFirst);
            pAssetHandle->SetAsset(pAsset);
        }
        return;
    }
    Asset* pLast = pFirst;
    while (pLast->GetNextAsset() != nullptr)
        pLast = pLast->GetNextAsset();
    pLast->SetNextAsset(pAsset);
}

// Unlinks and destroys the first version that carries packageID; without a match nothing happens.
// One version goes per call, which fits UnloadPackageAssets calling once for each listed asset. In
// a list R, P, Q, removing P leaves R in front of Q.
void Database::UnloadAsset(AssetHandle* pAssetHandle, unsigned int packageID)
{
    Asset* pPrevious = nullptr;
    for (Asset* pAsset = pAssetHandle->GetAssetPointer(); pAsset != nullptr; pAsset = pAsset->GetNextAsset())
    {
        if (pAsset->GetPackageID() != packageID)
        {
            pPrevious = pAsset;
            continue;
        }
        if (pPrevious == nullptr)
            pAssetHandle->SetAsset(pAsset->GetNextAsset());
        else
            pPrevious->SetNextAsset(pAsset->GetNextAsset());
        pAsset->SetNextAsset(nullptr);
        pAsset->Unload();
        delete pAsset;
        // Returning here is needed: the loop's step would read the next pointer of an asset that
        // has just been deleted.
        return;
    }
}

// Drops one reference and returns the handle to the pool when none is left. A handle listed by two
// databases survives the first unload with a count of 1 and is freed by the second.
void Database::UnloadHandle(AssetHandle* pAssetHandle)
{
    pAssetHandle->DecrementRefCount();
    if (pAssetHandle->GetRefCount() != 0)
        return;
    if (pAssetHandle->GetAssetPointer() != nullptr)
    {
        StatusPrintf(SU_Engine, SI_Warning, "Handle %s has assets that have not been unloaded!!!\n",
                     pAssetHandle->GetName());
        // The versions would be unreachable once the handle is reused: they go with it.
        while (Asset* pAsset = pAssetHandle->GetAssetPointer())
        {
            // The handle moves on to the next version before this one is destroyed, so it does not
            // point at a dying asset while Unload runs, and the loop ends when the list is empty.
            pAssetHandle->SetAsset(pAsset->GetNextAsset());
            pAsset->Unload();
            delete pAsset;
        }
    }
    FreeHandle(pAssetHandle);
}
