// The loader thread: reads the data of queued packages from their database files, small neighbouring
// assets in one block, and hands every loaded asset to the database's pending queue for the main thread
// to bind. Blocking loads run the same reading code on the main thread.
#pragma once

#include "Engine/IO/CompressedInputStream.h"
#include "Engine/Containers/ContainerList.h"
#include "Engine/Containers/ContainerPool.h"
#include "Engine/Data/DatabaseDBStruct.h"
#include "Engine/Core/Lock.h"
#include "Engine/IO/MemoryInputStream.h"
#include "Engine/Core/Thread.h"
#include "Engine/IO/ZLibCompression.h"

#include <atomic>

class Database;
class ISeekableInputStream;

// The path of the database file being read, for assets that stream from it later; valid during a load.
extern const char* g_pStreamingAudioFilename;

class DatabaseAsyncLoader : public Thread
{
public:
    enum
    {
        PATH_SIZE = 260,
        READ_AHEAD_SIZE = 0x32000, // assets this size or larger are read straight from the file
        COMPRESSED_FRAGMENT_SIZE = 0xFFFF,
        // Chains of references deeper than this are not followed: a hostile index cannot exhaust the stack.
        MAX_REFERENCE_DEPTH = 32
    };

    // One request. Requests live in pool nodes that never move, so the loader can keep reading the one
    // it works on while the main thread queues more.
    struct QueuedPackage
    {
        QueuedPackage() : pPackageDesc(nullptr), cancel(0), maxTimePerTick(0.0f), heapId(0) {}
        QueuedPackage& operator=(const QueuedPackage& other)
        {
            pPackageDesc = other.pPackageDesc;
            cancel.store(other.cancel.load());
            maxTimePerTick = other.maxTimePerTick;
            heapId = other.heapId;
            return *this;
        }

        DatabaseDBStruct::PackageDesc* pPackageDesc;
        std::atomic<int>               cancel; // 1 when the load is to stop
        float                          maxTimePerTick;
        signed char                    heapId;
    };

    explicit DatabaseAsyncLoader(Database* pDatabase);
    ~DatabaseAsyncLoader() override;

    void LoadPackage(DatabaseDBStruct* pDBStruct, DatabaseDBStruct::PackageDesc* pPackageDesc, const char* pHeapName,
                     int blockUntilComplete, float maxTimePerTick);
    void CancelIfQueued(DatabaseDBStruct::PackageDesc* pPackageDesc);

    // Reads one package and what it references from a stream of its database file, under the load lock.
    void ReadPackage(ISeekableInputStream* pStream, DatabaseDBStruct* pDBStruct, DatabasePackageStruct* pPackage,
                     unsigned int packageID, float maxTimePerTick, const std::atomic<int>& cancel);

    int GetNumQueued();
    // The heap a package load is writing into, or -1 while none runs.
    int GetLoadingHeapID() const { return m_LoadingHeapID.load(); }

    // D + N + ".wii.database", cut to the buffer.
    static void BuildPath(char* pPathOut, unsigned int pathSize, const char* pDBPath, const char* pDBName);

    // The package a reference names, or null when it must not be followed: missing from the database,
    // already on the path that led to it (a cycle), or too deep. The load and the unload share the rule,
    // so an unload removes exactly what the load added.
    static DatabaseDBStruct::PackageDesc* FollowReference(DatabaseDBStruct* pDBStruct, const char* pFromName,
                                                          const char* pReferenceName,
                                                          DatabasePackageStruct* const* ppPath, unsigned int depth);

protected:
    void OnThreadRun() override;

private:
    DatabaseAsyncLoader(const DatabaseAsyncLoader&) = delete;
    DatabaseAsyncLoader& operator=(const DatabaseAsyncLoader&) = delete;

    void LoadRequest(QueuedPackage* pRequest);
    void LoadRequestInHeap(QueuedPackage* pRequest);
    void ReadPackage(ISeekableInputStream* pStream, DatabaseDBStruct* pDBStruct, DatabasePackageStruct* pPackage,
                     unsigned int packageID, const std::atomic<int>& cancel, DatabasePackageStruct** ppPath,
                     unsigned int depth);
    void LoadAsset(ISeekableInputStream* pSource, int sourceOrigin, const DatabaseAsset& asset,
                   unsigned int packageID);

    Database*                     m_pDatabase;
    MemoryInputStream             m_MemoryStream; // the read-ahead buffer
    CompressedInputStream         m_CompressedInputStream;
    ZLibCompression               m_Compression;
    Semaphore                     m_ThreadSemaphore; // one signal per queued request, and one to stop
    Lock                          m_LoadPackageLock; // held for the whole load of one package
    Lock                          m_QueueLock;       // the queue and the cancel flags of its requests
    ContainerList<QueuedPackage*> m_LoadQueue;
    ContainerPool<QueuedPackage>  m_RequestPool;
    std::atomic<int>              m_LoadingHeapID;
};
