// Feeds arbitrary bytes to the asset database as a database file: the index is read into handles and
// packages, every package is loaded blocking, bound and unloaded, and the database is unloaded again.
// The same file is also loaded as a dynamic database restricted to a selection taken from its first
// package, with an asset and a package that it lacks.
// Every outcome must be a clean result: no read outside the file, no handle or asset left behind.
#include "Engine/Data/Asset.h"
#include "Engine/Data/AssetTypeDefinition.h"
#include "Engine/Data/BXMLAsset.h"
#include "Engine/Data/Database.h"
#include "Engine/Events/EventSystem.h"
#include "Engine/IO/IInputStream.h"
#include "Engine/Data/SMachineAsset.h"
#include "Engine/Core/Thread.h"
#include "Host/WiiSDK/DVDHost.h"

#include "FuzzSupport.h"

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Reads what its stream gives, a little at a time, and fails on an empty one.
class FuzzAsset : public Asset
{
public:
    long long GetType() override { return Type.Id; }
    int       Load(IInputStream* pInputStream) override
    {
        char buffer[97];
        int  total = 0;
        int  read;
        while ((read = pInputStream->Read(buffer, sizeof(buffer))) > 0 && total < (1 << 22))
            total += read;
        return total > 0;
    }
    void Unload() override {}

    static const AssetTypeDefinition<FuzzAsset> Type;
};
const AssetTypeDefinition<FuzzAsset> FuzzAsset::Type(AssetTypeFromName("tsta"));

// The disc is a folder of this process that exists only while a run reads it, so no run, however
// it ends, leaves more than that one folder behind.
const char* DiscRoot()
{
    static char s_Root[256] = "";
    if (s_Root[0] == '\0')
    {
        const char* pBase = getenv("TMPDIR");
        snprintf(s_Root, sizeof(s_Root), "%s/qmdbfuzz%d", pBase != nullptr && pBase[0] != '\0' ? pBase : "/tmp",
                 (int)getpid());
        FuzzAsset::Type.Register();
        BXMLAsset::Type.Register();
        SMachineAsset::Type.Register();
        Thread::SetMainThreadId(Thread::GetCurrentThreadId());
        DVDHostSetRoot(s_Root);
    }
    return s_Root;
}

// Header counts far beyond the input are the binary XML reader's to refuse (its own target covers
// them); here they would only spend the run on huge allocations.
bool CountsFitTheInput(const uint8_t* data, size_t size)
{
    for (size_t at = 8; at + 4 <= 28 && at + 4 <= size; at += 4)
    {
        uint32_t count = (uint32_t)data[at] << 24 | (uint32_t)data[at + 1] << 16 | (uint32_t)data[at + 2] << 8 | data[at + 3];
        if (count > 64u * size)
            return false;
    }
    return true;
}

// One database for the whole process, as the game has: each one starts a loader thread, and the
// memory manager keeps a heap-stack slot for every thread it has seen (16 in all).
Database& TheDatabase()
{
    static Database* s_pDatabase = new Database;
    return *s_pDatabase;
}

// Everything a game would do with the file.
void Exercise()
{
    Database& database = TheDatabase();
    database.LoadDB("Database\\", "Fuzz");
    // A fresh database numbers its packages from 1; each is asked for by name, as the game would.
    unsigned int numPackages = database.NumPackagesInDB("Fuzz");
    for (unsigned int id = 1; id <= numPackages && id <= 16; ++id)
    {
        DatabaseDBStruct::PackageDesc* pDesc = database.GetPackageDesc(id);
        if (pDesc == nullptr)
            break;
        char name[MAX_ASSET_NAME_LENGTH];
        memcpy(name, pDesc->m_Package.m_Name, sizeof(name));
        database.LoadPackage("Fuzz", name, "Engine", (id & 1) ? 1 : 0, 0.0f);
    }
    database.Tick();

    DatabaseDBStruct::PackageDesc* pFirst = database.GetPackageDesc(1);
    if (pFirst != nullptr)
    {
        AssetDesc          descs[4];
        AssetDescHashTable picked(8, -1, 1.0f);
        unsigned int       numPicked = 0;
        for (unsigned int i = 0; i < pFirst->m_Package.m_NumAssets && numPicked < 3; ++i)
        {
            const AssetHandle* pHandle = pFirst->m_Package.m_pAssets[i].m_pAssetHandle;
            if (pHandle == nullptr)
                continue;
            memcpy(descs[numPicked].m_Name, pHandle->GetName(), sizeof(descs[numPicked].m_Name));
            descs[numPicked].m_Type = pHandle->GetType();
            picked.Add(&descs[numPicked], &descs[numPicked]);
            ++numPicked;
        }
        memcpy(descs[numPicked].m_Name, "NotInTheFile", sizeof("NotInTheFile"));
        descs[numPicked].m_Type = FuzzAsset::Type.Id;
        picked.Add(&descs[numPicked], &descs[numPicked]);

        char package[MAX_ASSET_NAME_LENGTH];
        memcpy(package, pFirst->m_Package.m_Name, sizeof(package));
        unsigned int handle = database.BeginLoadDynamicDB("Database\\", "Fuzz");
        database.AddDynamicPackage(handle, package, &picked);
        database.AddDynamicPackage(handle, "NotInTheFile", &picked);
        database.EndLoadDynamicDB(handle);
        database.LoadDynamicPackage("Fuzz", package, "Engine", 1, 0.0f);
        database.Tick();
        database.UnloadDynamicDB("Fuzz");
    }
    database.UnloadDB("Fuzz");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzRun run;
    if (!CountsFitTheInput(data, size))
        return 0;
    char folder[300];
    snprintf(folder, sizeof(folder), "%s/Database", DiscRoot());
    char path[340];
    snprintf(path, sizeof(path), "%s/Fuzz.wii.database", folder);
    mkdir(DiscRoot(), 0700);
    mkdir(folder, 0700);
    FILE* pFile = fopen(path, "wb");
    if (pFile != nullptr)
    {
        if (size != 0)
            fwrite(data, 1, size, pFile);
        fclose(pFile);
        Exercise();
        // A database's channel is freed at the next flush, as at the start of a frame.
        EventSystem::Instance()->Flush();
    }
    unlink(path);
    rmdir(folder);
    rmdir(DiscRoot());
    return 0;
}
