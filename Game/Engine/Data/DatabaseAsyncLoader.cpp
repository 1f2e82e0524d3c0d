/*
 * Reads packages from a database file and hands their assets to the Database's pending queue,
 * either on a loader thread fed by a request queue or directly on the calling thread for a
 * blocking load. A request runs through LoadRequest into ReadPackage, which reads the package's
 * assets, then recurses into the packages it references. The package's status tells the main
 * thread how far the load has come. Two locks divide the work: m_QueueLock guards the queue and
 * its request pool, while m_LoadPackageLock lets one load at a time use the shared memory block
 * and decompression stream.
 */
#include "Engine/Data/DatabaseAsyncLoader.h"

#include "Engine/Memory/AllocationScope.h"
#include "Engine/IO/BoundedInputStream.h"
#include "Engine/Data/Database.h"
#include "Engine/Core/Debug.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/IO/WiiFileInputStream.h"

#include <stdio.h>
#include <string.h>

// Null outside a load. During one it points at the path buffer on the stack of LoadRequestInHeap,
// so the pointer must not be kept beyond the load.
const char* g_pStreamingAudioFilename = nullptr;

namespace
{
const long long WAV_TYPE = AssetTypeFromName("wav");
const long long SCENE_TYPE = AssetTypeFromName("scene");

// Sounds stream from the database file itself, so they never enter a read-ahead block.
bool IsWav(const DatabaseAsset& asset)
{
    return asset.m_pAssetHandle != nullptr && asset.m_pAssetHandle->GetType() == WAV_TYPE;
}
} // namespace

DatabaseAsyncLoader::DatabaseAsyncLoader(Database* pDatabase) : m_pDatabase(pDatabase), m_LoadingHeapID(-1)
{
    m_MemoryStream.Initialize(READ_AHEAD_SIZE);
    m_LoadQueue.Init(8, -1, 2147483647);
    m_RequestPool.Init(8, 4, 2147483647);
}

// The stop request alone does not end the semaphore wait: the thread is woken to see it.
DatabaseAsyncLoader::~DatabaseAsyncLoader()
{
    // The flag goes up before the signal. The other way round, the thread could wake, still read 0
    // and go back to waiting. It is tested between requests, so a package in hand is read to its
    // end and the ones behind it are not started.
    m_Shutdown.store(1);
    m_ThreadSemaphore.Signal();
    Stop();
}

// Joins the parts without adding a separator, so pDBPath has to end in one: "data/" and "common"
// give "data/common.wii.database". A path longer than the buffer is cut off but still terminated.
void DatabaseAsyncLoader::BuildPath(char* pPathOut, unsigned int pathSize, const char* pDBPath, const char* pDBName)
{
    snprintf(pPathOut, pathSize, "%s%s%s", pDBPath, pDBName, ".wii.database");
}

// Decides whether a reference may be descended into. ppPath holds the packages from the root down
// to the referencing one, and depth is the number of entries filled. Null means the caller skips
// this reference and carries on with the next.
DatabaseDBStruct::PackageDesc* DatabaseAsyncLoader::FollowReference(DatabaseDBStruct* pDBStruct,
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
    // Only the current path is compared, which is enough to stop endless recursion. With A
    // referencing B and B referencing A, the path is [A, B], depth is 2, and A matches entry 0. A
    // package reached over two separate branches is no cycle and is followed both times.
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
    if (depth >= MAX_REFERENCE_DEPTH)
    {
        StatusPrintf(SU_Engine, SI_Warning, "Package '%s': references nested deeper than %d - '%s' not followed\n",
                     pFromName, (int)MAX_REFERENCE_DEPTH, pReferenceName);
        return nullptr;
    }
    return pReferenced;
}

void DatabaseAsyncLoader::LoadPackage(DatabaseDBStruct*, DatabaseDBStruct::PackageDesc* pPackageDesc,
                                      const char* pHeapName, int blockUntilComplete, float maxTimePerTick)
{
    Heap* pHeap = MemoryManager::Instance()->GetHeap(pHeapName);
    VX_ASSERT(pHeap, "Heap %s was not found trying to load package: %s", pHeapName, pPackageDesc->m_Package.m_Name);
    if (pHeap == nullptr)
        pHeap = MemoryManager::Instance()->GetCurrentHeap();

    QueuedPackage request;
    request.pPackageDesc = pPackageDesc;
    request.maxTimePerTick = maxTimePerTick;
    request.heapId = (signed char)pHeap->GetHeapID();
    // Set before the loader can see the request. Written after queueing, it could overwrite the
    // Status_Loading or the final status that the loader thread had already set.
    pPackageDesc->m_Status = DatabaseDBStruct::PackageDesc::Status_LoadQueued;

    if (blockUntilComplete == 1)
    {
        VX_ASSERT(TRUE == Thread::IsMainThread(),
                  "Blocking package loads can only be called on the main thread (package: %s",
                  pPackageDesc->m_Package.m_Name);
        // The request lives on this stack and never enters the queue, so CancelIfQueued does not
        // find it and GetNumQueued does not count it. The call may first have to wait for a load
        // running on the loader thread.
        LoadRequest(&request);
        return;
    }

    ScopeLock      lock(m_QueueLock);
    QueuedPackage* pQueued = m_RequestPool.Alloc();
    if (pQueued == nullptr)
    {
        StatusPrintf(SU_Engine, SI_Error, "Package '%s' could not be queued: no memory\n",
                     pPackageDesc->m_Package.m_Name);
        // Takes back the queued status set above, since no request exists that would ever move the
        // package on.
        pPackageDesc->m_Status = DatabaseDBStruct::PackageDesc::Status_Unloaded;
        return;
    }
    *pQueued = request;
    m_LoadQueue.Add(pQueued);
    m_ThreadSemaphore.Signal();
}

// A request that has not started is removed outright. One already started belongs to the loader
// thread, so it is only flagged, and ReadPackage stops at its next check. The loader changes the
// status to Status_Loading under this same lock, so a request cannot start between the test and
// the removal. A package without a request is left alone.
void DatabaseAsyncLoader::CancelIfQueued(DatabaseDBStruct::PackageDesc* pPackageDesc)
{
    ScopeLock lock(m_QueueLock);
    for (int i = 0; i < m_LoadQueue.GetSize(); ++i)
    {
        QueuedPackage* pRequest = m_LoadQueue[i];
        if (pRequest->pPackageDesc != pPackageDesc)
            continue;
        if (pPackageDesc->m_Status.load() == DatabaseDBStruct::PackageDesc::Status_LoadQueued)
        {
            pPackageDesc->m_Status = DatabaseDBStruct::PackageDesc::Status_Unloaded;
            m_LoadQueue.Remove(i);
            m_RequestPool.Free(pRequest);
        }
        else
        {
            pRequest->cancel.store(1);
        }
        return;
    }
}

// Includes the request being loaded, because OnThreadRun removes it only after the load. Zero
// therefore means nothing is waiting or in hand on the loader thread.
int DatabaseAsyncLoader::GetNumQueued()
{
    ScopeLock lock(m_QueueLock);
    return m_LoadQueue.GetSize();
}

void DatabaseAsyncLoader::OnThreadRun()
{
    while (!m_Shutdown.load())
    {
        m_ThreadSemaphore.Wait();
        if (m_Shutdown.load())
            break;
        // The thread that queued the package woke us and may have lost its processor to us: it goes
        // first, as it would on the console, where the loader's priority is below the game's.
        Thread::YieldCurrentThread();

        QueuedPackage* pRequest = nullptr;
        {
            ScopeLock lock(m_QueueLock);
            // A request dropped while queued leaves its signal behind.
            if (m_LoadQueue.GetSize() == 0)
                continue;
            // The request stays at the front of the queue while it loads, so that CancelIfQueued
            // can still find and flag it. The lock is released before the load, leaving the main
            // thread free to queue and cancel meanwhile.
            pRequest = m_LoadQueue[0];
            pRequest->pPackageDesc->m_Status = DatabaseDBStruct::PackageDesc::Status_Loading;
        }

        LoadRequest(pRequest);

        ScopeLock lock(m_QueueLock);
        // Index 0 is still the request just loaded: new ones go in behind it, and a cancel flags a
        // started request instead of removing it.
        m_LoadQueue.Remove(0);
        m_RequestPool.Free(pRequest);
    }
}

void DatabaseAsyncLoader::LoadRequest(QueuedPackage* pRequest)
{
    ScopeLock lock(m_LoadPackageLock);
    // Stored once the lock is held. A blocking load still waiting for the lock would otherwise
    // replace the heap id of the load in progress.
    m_LoadingHeapID.store(pRequest->heapId);
    LoadRequestInHeap(pRequest);
    // Only now is nothing of the load left that could touch its heap.
    m_LoadingHeapID.store(-1);
}

void DatabaseAsyncLoader::LoadRequestInHeap(QueuedPackage* pRequest)
{
    AllocationScope scope((char)pRequest->heapId, "LoadPackage");

    DatabaseDBStruct::PackageDesc* pPackageDesc = pRequest->pPackageDesc;
    DatabaseDBStruct*              pDBStruct = pPackageDesc->pDBStruct;
    char                           path[PATH_SIZE];
    BuildPath(path, sizeof(path), pDBStruct->m_Path, pDBStruct->m_Name);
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

    DatabasePackageStruct* readPath[MAX_REFERENCE_DEPTH + 1];
    // The flag is passed by reference, so a cancel from another thread is seen in the middle of
    // the read.
    ReadPackage(&stream, pDBStruct, &pPackageDesc->m_Package, pPackageDesc->m_ID, pRequest->cancel, readPath, 0);

    // Written after the last asset was queued: the main thread binds as soon as it sees it.
    pPackageDesc->m_Status = pRequest->cancel.load() == 1 ? DatabaseDBStruct::PackageDesc::Status_Cancelled
                                                          : DatabaseDBStruct::PackageDesc::Status_AwaitingBind;
    // The status is already visible to the main thread here while the load is still winding down.
    // That gap is why m_LoadingHeapID, and not the status, tells when the heap is free of the
    // loader.
    stream.Close();
    g_pStreamingAudioFilename = nullptr;
}

// Entry for callers that do not hold m_LoadPackageLock. The overload below expects it held, since
// it fills the shared memory stream.
void DatabaseAsyncLoader::ReadPackage(ISeekableInputStream* pStream, DatabaseDBStruct* pDBStruct,
                                      DatabasePackageStruct* pPackage, unsigned int packageID, float,
                                      const std::atomic<int>& cancel)
{
    ScopeLock              lock(m_LoadPackageLock);
    DatabasePackageStruct* readPath[MAX_REFERENCE_DEPTH + 1];
    ReadPackage(pStream, pDBStruct, pPackage, packageID, cancel, readPath, 0);
}

// Walks the assets in stored order, gathering small neighbours into one read, then follows the
// references. Referenced assets are loaded under the root's packageID, so they belong to the
// package that was asked for. A cancel returns at once and leaves the assets already queued for
// the caller's status to settle.
void DatabaseAsyncLoader::ReadPackage(ISeekableInputStream* pStream, DatabaseDBStruct* pDBStruct,
                                      DatabasePackageStruct* pPackage, unsigned int packageID,
                                      const std::atomic<int>& cancel, DatabasePackageStruct** ppPath,
                                      unsigned int depth)
{
    ppPath[depth] = pPackage;
    // A negative length counts as 0, so every asset that has bytes then fails the range check
    // below.
    const unsigned long long fileLength = (unsigned long long)(pStream->GetLength() > 0 ? pStream->GetLength() : 0);
    const unsigned int       numAssets = pPackage->m_NumAssets;
    unsigned int             i = 0;
    while (i < numAssets)
    {
        if (cancel.load() == 1)
            return;
        const DatabaseAsset& first = pPackage->m_pAssets[i];
        // Added in 64 bits, as two 32-bit offsets could wrap. The check then subtracts only after
        // pos is known to be within the file: with length 1000, pos 900 and size 150, 150 exceeds
        // the 100 bytes left and the asset is skipped.
        unsigned long long   pos = (unsigned long long)pPackage->m_Offset + first.m_Offset;
        // Positions and sizes come from the file: an asset must lie wholly inside it.
        if (pos > fileLength || first.m_Size > fileLength - pos)
        {
            if (first.m_pAssetHandle != nullptr)
                StatusPrintf(SU_Engine, SI_Warning,
                             "Asset '%s.%s' of package '%s' lies outside the database file (%llu + %u > %llu) - skipped\n",
                             first.m_pAssetHandle->GetName(), AssetTypeName(first.m_pAssetHandle->GetType()).Get(),
                             pPackage->m_Name, pos, first.m_Size, fileLength);
            ++i;
            continue;
        }
        // Neighbouring blocks continue without a seek. The distance is signed because a referenced
        // package may lie earlier in the file: from 500 to 300 is -200.
        unsigned int tell = pStream->Tell();
        if (tell != pos)
            pStream->Seek(ISeekableInputStream::SeekOrigin_Current, (int)((long long)pos - (long long)tell));

        unsigned int n = 1;
        if (first.m_Size < READ_AHEAD_SIZE && !IsWav(first))
        {
            m_MemoryStream.Seek(ISeekableInputStream::SeekOrigin_Start, 0);
            void* pBuffer = nullptr;
            int   bufferLength = 0;
            m_MemoryStream.Lock(&pBuffer, &bufferLength);
            unsigned int total = 0;
            // Counting restarts at 0 so that the first asset passes through the same tests as
            // those after it.
            n = 0;
            while (i + n < numAssets)
            {
                const DatabaseAsset& next = pPackage->m_pAssets[i + n];
                // The run ends where the block would be full, at a sound, at a gap or at the end
                // of the file. With the package at 1000 and assets at 0 (100 bytes), 100 (50
                // bytes) and 200, the first two make one read of 150 bytes. The third lies at 1200
                // instead of 1150 and starts a new block.
                if ((unsigned long long)total + next.m_Size >= (unsigned long long)bufferLength || IsWav(next) ||
                    (unsigned long long)pPackage->m_Offset + next.m_Offset != pos + total ||
                    pos + total + next.m_Size > fileLength)
                    break;
                total += next.m_Size;
                ++n;
            }
            int got = total > 0 ? pStream->Read(pBuffer, (int)total) : 0;
            m_MemoryStream.Unlock();
            if (got < 0)
                got = 0;
            if ((unsigned int)got != total)
                StatusPrintf(SU_Engine, SI_Warning, "Package '%s': read %d of %u bytes at %llu\n", pPackage->m_Name,
                             got, total, pos);

            for (unsigned int x = 0; x < n; ++x)
            {
                if (cancel.load() == 1)
                    return;
                const DatabaseAsset& asset = pPackage->m_pAssets[i + x];
                // An asset without a handle is read along with the block, which keeps the run
                // unbroken, but it is not loaded.
                if (asset.m_pAssetHandle == nullptr)
                    continue;
                // Position of the asset inside the block. In the example above the second asset
                // starts at 100; if only 120 bytes arrived, it would need 150 and is dropped,
                // while the first is still loaded.
                unsigned int origin = (unsigned int)((unsigned long long)pPackage->m_Offset + asset.m_Offset - pos);
                // A short read leaves stale bytes behind: only assets that arrived whole are loaded.
                if ((unsigned long long)origin + asset.m_Size > (unsigned int)got)
                    continue;
                LoadAsset(&m_MemoryStream, (int)origin, asset, packageID);
            }
        }
        else if (first.m_pAssetHandle != nullptr)
        {
            // Large assets and sounds read straight from the file. Wherever that leaves the
            // stream, the next round compares Tell with its own position and seeks.
            LoadAsset(pStream, (int)pos, first, packageID);
        }
        i += n;
    }

    for (unsigned int r = 0; r < pPackage->m_NumReferences; ++r)
    {
        if (cancel.load() == 1)
            return;
        // Passing depth + 1 includes this package in the path, so a reference to itself is refused
        // too. The depth limit also keeps the recursion within the MAX_REFERENCE_DEPTH + 1 entries
        // of the path array.
        DatabaseDBStruct::PackageDesc* pReferenced =
            FollowReference(pDBStruct, pPackage->m_Name, pPackage->m_pReferences[r].m_Name, ppPath, depth + 1);
        if (pReferenced == nullptr)
            continue;
        DatabasePackageStruct* pRef = &pReferenced->m_Package;
        ReadPackage(pStream, pDBStruct, pRef, packageID, cancel, ppPath, depth + 1);
        for (unsigned int a = 0; a < pRef->m_NumAssets; ++a)
        {
            const AssetHandle* pHandle = pRef->m_pAssets[a].m_pAssetHandle;
            if (pHandle != nullptr && pHandle->GetType() == SCENE_TYPE)
                VX_ASSERT(FALSE,
                          "Package %s references package %s which has a scene asset. This means duplicate entities "
                          "could be added to the scene",
                          pPackage->m_Name, pRef->m_Name);
        }
    }
}

// Loads one asset from its bytes at sourceOrigin, an offset into the memory block or into the file
// depending on pSource. The handle must not be null, which both callers check. m_LoadPackageLock
// must be held, because the decompression stream is shared between loads.
void DatabaseAsyncLoader::LoadAsset(ISeekableInputStream* pSource, int sourceOrigin, const DatabaseAsset& asset,
                                    unsigned int packageID)
{
    AssetHandle* pHandle = asset.m_pAssetHandle;
    // Every asset sees exactly its own bytes, compressed ones included: inflation cannot run into the next.
    // An asset without bytes still loads, from a window that is left empty.
    BoundedInputStream window;
    if (asset.m_Size > 0)
        window.Initialize(pSource, sourceOrigin, (int)asset.m_Size);
    Asset* pAsset = nullptr;
    if (asset.m_CompressionLevel != 0)
    {
        int opened;
        {
            // This scope covers the opening of the stream alone. It ends before the asset is
            // loaded, so the asset's own allocations do not fall under it.
            AllocationScope overflow("Overflow");
            opened = m_CompressedInputStream.Open(&window, &m_Compression, COMPRESSED_FRAGMENT_SIZE);
        }
        if (opened)
            pAsset = m_pDatabase->LoadAsset(pHandle, &m_CompressedInputStream, packageID);
        else
            StatusPrintf(SU_Engine, SI_Warning, "Asset '%s.%s': its compressed data does not open - skipped\n",
                         pHandle->GetName(), AssetTypeName(pHandle->GetType()).Get());
        // Closed after a failed open as well, since the next compressed asset reuses the same
        // stream.
        m_CompressedInputStream.Close();
    }
    else
    {
        pAsset = m_pDatabase->LoadAsset(pHandle, &window, packageID);
    }
    // Null when the data did not open or the type is unknown. Otherwise the asset waits in the
    // pending queue until the main thread binds it.
    if (pAsset != nullptr)
        m_pDatabase->AddToPendingAssetQueue(pAsset);
}
