/*
 * Reads a package's assets out of its database file and passes them to the Database. LoadPackage
 * picks the heap and calls LoadRequest, which opens the file and lets ReadPackage walk the package
 * and its references depth first; ReadAsset then loads one asset at a time through a window on the
 * file. One lock covers a whole request, because the decompressing stream and the global file name
 * are shared between requests. The package's status records the outcome: awaiting its bind, or
 * cancelled.
 */
#include "Engine/DatabasePackageLoader.h"

#include "Engine/BoundedInputStream.h"
#include "Engine/Database.h"
#include "Engine/Debug.h"
#include "Engine/MemoryManager.h"
#include "Engine/Wii/WiiFileInputStream.h"

#include <stdio.h>
#include <string.h>

const char* g_pStreamingAudioFilename = nullptr;

namespace
{
const int COMPRESSED_FRAGMENT_SIZE = 0xFFFF;
}

DatabasePackageLoader::DatabasePackageLoader(Database* pDatabase)
    : m_pDatabase(pDatabase), m_Priority(VXTHREAD_PRIORITY_NORMAL)
{
}

DatabasePackageLoader::~DatabasePackageLoader()
{
}

void DatabasePackageLoader::BuildPath(char* pPathOut, unsigned int pathSize, const char* pDBPath, const char* pDBName)
{
    // With path "data/" and name "main" this gives "data/main.wii.database". No separator is
    // added, so the path must end in its own; snprintf cuts a long result and still terminates it.
    snprintf(pPathOut, pathSize, "%s%s%s", pDBPath, pDBName, ".wii.database");
}

// ppPath holds the packages from the first one down to the referring one, and depth is their
// number, which is also the slot the referenced package would take.
DatabaseDBStruct::PackageDesc* DatabasePackageLoader::FollowReference(DatabaseDBStruct* pDBStruct,
                                                                      const char* pFromName,
                                                                      const char* pReferenceName,
                                                                      DatabasePackageStruct* const* ppPath,
                                                                      unsigned int depth)
{
    DatabaseDBStruct::PackageDesc* pReferenced = pDBStruct->GetPackage(pReferenceName);
    if (pReferenced == nullptr)
    {
        StatusPrintf(SU_Engine, SI_Warning, "Package '%s' references package '%s', which is not in db %s - not followed\n",
                     pFromName, pReferenceName, pDBStruct->m_Name);
        return nullptr;
    }
    // Packages are compared by address. If A references B and B references A, the path is A, B
    // when A comes up again, and the match at index 0 stops the walk.
    for (unsigned int i = 0; i < depth; ++i)
    {
        if (ppPath[i] == &pReferenced->m_Package)
        {
            StatusPrintf(SU_Engine, SI_Warning,
                         "Package '%s' references package '%s', which leads back to it - not followed\n", pFromName,
                         pReferenceName);
            return nullptr;
        }
    }
    // The deepest slot ever filled is 31, since a depth of 32 is refused here, so the walk stays
    // inside LoadRequest's array of 33.
    if (depth >= MAX_REFERENCE_DEPTH)
    {
        StatusPrintf(SU_Engine, SI_Warning, "Package '%s': references nested deeper than %d - '%s' not followed\n",
                     pFromName, (int)MAX_REFERENCE_DEPTH, pReferenceName);
        return nullptr;
    }
    return pReferenced;
}

void DatabasePackageLoader::LoadPackage(DatabaseDBStruct* pDBStruct, DatabaseDBStruct::PackageDesc* pPackageDesc,
                                        const char* pHeapName, int blockUntilComplete, float maxTimePerTick)
{
    Heap* pHeap = MemoryManager::Instance()->GetHeap(pHeapName);
    VX_ASSERT(pHeap, "Heap %s was not found trying to load package: %s", pHeapName,
              pPackageDesc->m_Package.m_Name);
    // The code runs on after a failed assert, so a missing heap is replaced by the current one
    // before its ID is needed below.
    if (pHeap == nullptr)
        pHeap = MemoryManager::Instance()->GetCurrentHeap();

    pPackageDesc->m_Status = DatabaseDBStruct::PackageDesc::Status_LoadQueued;
    // The reading code polls this flag: 0 lets the load go on, 1 stops it before the next asset or
    // reference.
    std::atomic<int> cancel(0);
    if (blockUntilComplete == 1)
    {
        VX_ASSERT(TRUE == Thread::IsMainThread(),
                  "Blocking package loads can only be called on the main thread (package: %s",
                  pPackageDesc->m_Package.m_Name);
        LoadRequest(pPackageDesc, pHeap->GetHeapID(), maxTimePerTick, cancel);
        return;
    }

    // Until the loader thread takes queued requests, they are read at once as the thread would read
    // them; the package then waits for Tick to bind and announce it.
    pPackageDesc->m_Status = DatabaseDBStruct::PackageDesc::Status_Loading;
    LoadRequest(pPackageDesc, pHeap->GetHeapID(), maxTimePerTick, cancel);
}

void DatabasePackageLoader::CancelIfQueued(DatabaseDBStruct::PackageDesc*)
{
    // Requests are never left waiting yet, so there is nothing to drop or stop.
}

void DatabasePackageLoader::LoadRequest(DatabaseDBStruct::PackageDesc* pPackageDesc, char heapID, float,
                                        const std::atomic<int>& cancel)
{
    // Held until the function returns, so a second request cannot reopen m_CompressedInputStream
    // or change the global file name during this one.
    ScopeLock       lock(m_LoadPackageLock);
    AllocationScope scope(heapID, "LoadPackage");

    DatabaseDBStruct* pDBStruct = pPackageDesc->pDBStruct;
    char              path[PATH_SIZE];
    BuildPath(path, sizeof(path), pDBStruct->m_Path, pDBStruct->m_Name);
    // This points into the local buffer, so both ways out must set it back to null before the
    // buffer goes.
    g_pStreamingAudioFilename = path;

    FileInputStream stream;
    int             ret = stream.Open(path);
    VX_ASSERT(ret, "Failed to load package file: \"%s\"", path);
    if (!ret)
    {
        // Nothing was read: the next Tick unloads the package and announces it as cancelled.
        g_pStreamingAudioFilename = nullptr;
        pPackageDesc->m_Status = DatabaseDBStruct::PackageDesc::Status_Cancelled;
        return;
    }

    // One slot for each level of nesting; ReadPackage fills them as it descends.
    DatabasePackageStruct* path0[MAX_REFERENCE_DEPTH + 1];
    ReadPackage(&stream, pDBStruct, &pPackageDesc->m_Package, pPackageDesc->m_ID, cancel, path0, 0);

    // A cancelled read may have stopped part way, with some assets already in the pending queue,
    // so it must not be reported as ready to bind.
    pPackageDesc->m_Status = cancel.load() == 1 ? DatabaseDBStruct::PackageDesc::Status_Cancelled
                                                : DatabaseDBStruct::PackageDesc::Status_AwaitingBind;
    stream.Close();
    g_pStreamingAudioFilename = nullptr;
}

// Loads the package's own assets first and then descends into its references. The packageID of the
// package first asked for is passed down unchanged, so referenced assets are loaded under it too.
// Cycles are found along the current path alone: a package reached by two separate branches is
// read once for each.
void DatabasePackageLoader::ReadPackage(ISeekableInputStream* pStream, DatabaseDBStruct* pDBStruct,
                                        DatabasePackageStruct* pPackage, unsigned int packageID,
                                        const std::atomic<int>& cancel, DatabasePackageStruct** ppPath,
                                        unsigned int depth)
{
    // The slot must be filled before any reference is followed, because FollowReference is given
    // depth + 1 entries to compare.
    ppPath[depth] = pPackage;
    for (unsigned int i = 0; i < pPackage->m_NumAssets; ++i)
    {
        if (cancel.load() == 1)
            return;
        // An entry without a handle has nothing to load into and is passed over.
        if (pPackage->m_pAssets[i].m_pAssetHandle != nullptr)
            ReadAsset(pStream, pPackage, pPackage->m_pAssets[i], packageID);
    }

    for (unsigned int r = 0; r < pPackage->m_NumReferences; ++r)
    {
        if (cancel.load() == 1)
            return;
        DatabaseDBStruct::PackageDesc* pReferenced =
            FollowReference(pDBStruct, pPackage->m_Name, pPackage->m_pReferences[r].m_Name, ppPath, depth + 1);
        if (pReferenced != nullptr)
            ReadPackage(pStream, pDBStruct, &pReferenced->m_Package, packageID, cancel, ppPath, depth + 1);
    }
}

void DatabasePackageLoader::ReadAsset(ISeekableInputStream* pStream, const DatabasePackageStruct* pPackage,
                                      const DatabaseAsset& asset, unsigned int packageID)
{
    AssetHandle* pHandle = asset.m_pAssetHandle;
    // Positions and sizes come from the file: the asset must lie wholly inside it.
    unsigned long long position = (unsigned long long)pPackage->m_Offset + asset.m_Offset;
    // A length of zero or less counts as an empty file, so an asset with any data is then skipped.
    unsigned long long length = (unsigned long long)(pStream->GetLength() > 0 ? pStream->GetLength() : 0);
    // The position is tested first so that the subtraction cannot wrap below zero. In a file of
    // 1000 bytes, an asset of 200 at position 900 is skipped, as just 100 bytes remain.
    if (position > length || asset.m_Size > length - position)
    {
        StatusPrintf(SU_Engine, SI_Warning,
                     "Asset '%s.%s' of package '%s' lies outside the database file (%llu + %u > %llu) - skipped\n",
                     pHandle->GetName(), AssetTypeName(pHandle->GetType()).Get(), pPackage->m_Name, position,
                     asset.m_Size, length);
        return;
    }

    BoundedInputStream window;
    // The asset's loader sees this window instead of the whole file.
    window.Initialize(pStream, (int)position, (int)asset.m_Size);
    Asset* pAsset = nullptr;
    if (asset.m_CompressionLevel != 0)
    {
        int opened;
        {
            // The inner block ends this scope right after Open, so LoadAsset allocates from the
            // package's heap again.
            AllocationScope overflow("Overflow");
            opened = m_CompressedInputStream.Open(&window, &m_Compression, COMPRESSED_FRAGMENT_SIZE);
        }
        if (opened)
            pAsset = m_pDatabase->LoadAsset(pHandle, &m_CompressedInputStream, packageID);
        else
            StatusPrintf(SU_Engine, SI_Warning, "Asset '%s.%s': its compressed data does not open - skipped\n",
                         pHandle->GetName(), AssetTypeName(pHandle->GetType()).Get());
        // Closed after a failed Open as well, because the next compressed asset uses the same
        // stream object.
        m_CompressedInputStream.Close();
    }
    else
    {
        pAsset = m_pDatabase->LoadAsset(pHandle, &window, packageID);
    }
    // An asset that was skipped or failed to load leaves null here and is not queued.
    if (pAsset != nullptr)
        m_pDatabase->AddToPendingAssetQueue(pAsset);
}
