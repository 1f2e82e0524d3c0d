// Reads the data of a package from its database file and hands every loaded asset to the database's
// pending queue. Blocking loads run here on the main thread; the loader thread will take queued
// requests through the same reading code.
#pragma once

#include "Engine/CompressedInputStream.h"
#include "Engine/DatabaseDBStruct.h"
#include "Engine/Lock.h"
#include "Engine/Thread.h"
#include "Engine/ZLibCompression.h"

#include <atomic>

class Database;
class ISeekableInputStream;

// The path of the database file being read, for assets that stream from it later.
extern const char* g_pStreamingAudioFilename;

class DatabasePackageLoader
{
public:
    enum
    {
        PATH_SIZE = 260,
        // Chains of references deeper than this are not followed: a hostile index cannot exhaust the stack.
        MAX_REFERENCE_DEPTH = 32
    };

    explicit DatabasePackageLoader(Database* pDatabase);
    ~DatabasePackageLoader();

    void LoadPackage(DatabaseDBStruct* pDBStruct, DatabaseDBStruct::PackageDesc* pPackageDesc, const char* pHeapName,
                     int blockUntilComplete, float maxTimePerTick);
    void CancelIfQueued(DatabaseDBStruct::PackageDesc* pPackageDesc);
    void SetPriority(ThreadPriority priority) { m_Priority = priority; }
    ThreadPriority GetPriority() const { return m_Priority; }

    // D + N + ".wii.database", cut to the buffer.
    static void BuildPath(char* pPathOut, unsigned int pathSize, const char* pDBPath, const char* pDBName);

    // The package a reference names, or null when it must not be followed: missing from the database,
    // already on the path that led to it (a cycle), or too deep. The load and the unload share the rule,
    // so an unload removes exactly what the load added.
    static DatabaseDBStruct::PackageDesc* FollowReference(DatabaseDBStruct* pDBStruct, const char* pFromName,
                                                          const char* pReferenceName,
                                                          DatabasePackageStruct* const* ppPath, unsigned int depth);

private:
    DatabasePackageLoader(const DatabasePackageLoader&) = delete;
    DatabasePackageLoader& operator=(const DatabasePackageLoader&) = delete;

    void LoadRequest(DatabaseDBStruct::PackageDesc* pPackageDesc, char heapID, float maxTimePerTick,
                     const std::atomic<int>& cancel);
    void ReadPackage(ISeekableInputStream* pStream, DatabaseDBStruct* pDBStruct, DatabasePackageStruct* pPackage,
                     unsigned int packageID, const std::atomic<int>& cancel, DatabasePackageStruct** ppPath,
                     unsigned int depth);
    void ReadAsset(ISeekableInputStream* pStream, const DatabasePackageStruct* pPackage, const DatabaseAsset& asset,
                   unsigned int packageID);

    Database*             m_pDatabase;
    CompressedInputStream m_CompressedInputStream;
    ZLibCompression       m_Compression;
    Lock                  m_LoadPackageLock; // held for the whole load of one package
    ThreadPriority        m_Priority;
};
