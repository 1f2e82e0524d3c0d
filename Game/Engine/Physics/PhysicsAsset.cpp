#include "Engine/Physics/PhysicsAsset.h"

#include "Engine/Containers/ContainerHashTable.h"
#include "Engine/Containers/HashFunctions.h"
#include "Engine/Core/Debug.h"
#include "Engine/Core/Lock.h"
#include "Engine/Core/StringUtil.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/IO/HavokInputStream.h"
#include "Engine/Memory/MemoryManager.h"
#include "Host/Havok/Base/BufferedStreamReader.h"
#include "Host/Havok/Serialize/hkLoader.h"

const AssetTypeDefinition<PhysicsAsset> PhysicsAsset::Type(AssetTypeFromName("physics"));

// Content replaced by a live reload, newest first.
struct PhysicsRetiredLoader
{
    hkLoader*             pLoader;
    PhysicsRetiredLoader* pNext;
};

// One loaded packfile per asset name.
struct HavokRootContainer
{
    int                   refCount;
    hkRootLevelContainer* pRootContainer;
    hkLoader*             pHavokLoader;
    // Components made from replaced content keep pointers into it (skeletons) until they rebuild,
    // which the cache cannot see: every replaced content lives as long as the entry does, however
    // many reloads come.
    PhysicsRetiredLoader* pRetired;
    char                  name[MAX_ASSET_NAME_LENGTH];
};

namespace
{
typedef ContainerHashTable<const char*, HavokRootContainer*, NoCaseHash<const char*>> RootContainerTable;

// Loads run on the loader thread and unloads on the main thread: every use of the cache holds the
// lock. The table exists while it holds entries, so an engine started again finds no stale heap.
Lock& CacheLock()
{
    static Lock s_Lock;
    return s_Lock;
}
RootContainerTable g_HavokRootContainers;

struct CacheGuard
{
    CacheGuard() { CacheLock().Acquire(); }
    ~CacheGuard() { CacheLock().Release(); }
};

HavokRootContainer* FindEntry(const char* pName)
{
    HavokRootContainer* pEntry = nullptr;
    if (g_HavokRootContainers.GetCapacity() == 0 || !g_HavokRootContainers.Get(pName, &pEntry))
        return nullptr;
    return pEntry;
}

void FreeEntry(HavokRootContainer* pEntry)
{
    const char*         pKey = nullptr;
    HavokRootContainer* pRemoved = nullptr;
    g_HavokRootContainers.Remove(pEntry->name, &pKey, &pRemoved);
    delete pEntry->pHavokLoader;
    for (PhysicsRetiredLoader* pRetired = pEntry->pRetired; pRetired != nullptr;)
    {
        PhysicsRetiredLoader* pNext = pRetired->pNext;
        delete pRetired->pLoader;
        delete pRetired;
        pRetired = pNext;
    }
    delete pEntry;
    if (g_HavokRootContainers.GetSize() == 0)
        g_HavokRootContainers.UnInit();
}

// A loader holding the stream's packfile and its root, or null (reported) when it is not one.
hkLoader* LoadPackfile(IInputStream* pInputStream, const char* pName, hkRootLevelContainer** ppRoot)
{
    HavokInputStream       havokStream(pInputStream);
    hkBufferedStreamReader reader(&havokStream, 4096);
    hkLoader*              pLoader = new hkLoader;
    *ppRoot = pLoader->load(&reader);
    if (*ppRoot == nullptr)
    {
        StatusPrintf(SU_Engine, SI_Warning, "PhysicsAsset::Load - %s: %s\n", pName, pLoader->getLastError());
        delete pLoader;
        return nullptr;
    }
    return pLoader;
}
} // namespace

PhysicsAsset::~PhysicsAsset()
{
    Unload();
}

int PhysicsAsset::Load(IInputStream* pInputStream)
{
    AllocationScope scope("Havok");
    const char*     pName = GetName() != nullptr ? GetName() : "";

    CacheGuard          guard;
    HavokRootContainer* pContainer = FindEntry(pName);
    if (pContainer == nullptr)
    {
        HavokRootContainer container = {};
        container.pHavokLoader = LoadPackfile(pInputStream, pName, &container.pRootContainer);
        VX_ASSERT(HK_NULL != container.pRootContainer, "Could not load rig for %s", pName);
        // A file that does not load is not cached, and the asset is not bound.
        if (container.pRootContainer == nullptr)
            return 0;
        AllocationScope engineScope("Engine");
        pContainer = new HavokRootContainer(container);
        VXCopy(pContainer->name, pName, sizeof(pContainer->name));
        if (g_HavokRootContainers.GetCapacity() == 0)
            g_HavokRootContainers.Init(256, 0, 1.0f);
        g_HavokRootContainers.Add(pContainer->name, pContainer);
    }
    else if (GetPackageID() == RUNTIME_PACKAGE_ID)
    {
        // A live reload: every asset of the name sees the new content. Content that does not load
        // leaves the old one to everybody.
        hkRootLevelContainer* pRoot = nullptr;
        hkLoader*             pLoader = LoadPackfile(pInputStream, pName, &pRoot);
        VX_ASSERT(HK_NULL != pRoot, "Could not load rig for %s", pName);
        if (pLoader == nullptr)
            return 0;
        AllocationScope       engineScope("Engine");
        PhysicsRetiredLoader* pRetired = new PhysicsRetiredLoader;
        pRetired->pLoader = pContainer->pHavokLoader;
        pRetired->pNext = pContainer->pRetired;
        pContainer->pRetired = pRetired;
        pContainer->pHavokLoader = pLoader;
        pContainer->pRootContainer = pRoot;
    }

    ++pContainer->refCount;
    m_pEntry = pContainer;
    m_pRootContainer = pContainer->pRootContainer;
    return 1;
}

void PhysicsAsset::Unload()
{
    if (m_pEntry == nullptr)
        return;
    CacheGuard guard;
    if (--m_pEntry->refCount <= 0)
        FreeEntry(m_pEntry);
    m_pEntry = nullptr;
    m_pRootContainer = nullptr;
}

hkRootLevelContainer* PhysicsAsset::GetRootContainer() const
{
    if (m_pEntry == nullptr)
        return nullptr;
    CacheGuard guard;
    return m_pEntry->pRootContainer;
}

int PhysicsAsset::GetCachedRefCount(const char* pName)
{
    CacheGuard          guard;
    HavokRootContainer* pEntry = FindEntry(pName);
    return pEntry != nullptr ? pEntry->refCount : 0;
}
