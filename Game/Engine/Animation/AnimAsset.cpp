#include "Engine/Animation/AnimAsset.h"

#include "Engine/Animation/AnimHavok.h"
#include "Engine/Animation/AnimKeyframe.h"
#include "Engine/Animation/AnimStreamUtil.h"
#include "Engine/Core/Debug.h"
#include "Engine/Core/Lock.h"
#include "Engine/Core/StringUtil.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/IO/HavokInputStream.h"
#include "Engine/IO/IInputStream.h"
#include "Engine/Memory/MemoryManager.h"
#include "Host/Havok/Animation/hkaAnimationLoader.h"

#include <string.h>
#include <strings.h>

const AssetTypeDefinition<AnimAsset> AnimAsset::Type(AssetTypeFromName("anim"));

// A skeletal body and the clips built on it. An editor push brings a new body under the same name;
// clips built on an older one keep playing from it until they unload.
struct AnimCacheName;
struct AnimCacheBody
{
    hkaAnimationLoader* pLoader;
    int                 refCount;
    AnimCacheName*      pEntry;
    AnimCacheBody*      pNext;
};

// One loaded skeletal body per asset name for later loads (the newest push). Loads run on the loader
// thread and unloads on the main thread, so every use of the cache holds its lock. The name is
// copied: the asset that first loaded it may unload while others still share the entry.
struct AnimCacheName
{
    char           name[MAX_ASSET_NAME_LENGTH];
    int            refCount; // clips of every body of the name
    AnimCacheBody* pCurrent; // what a load of the name shares
    AnimCacheBody* pBodies;  // the current one and older ones still played
    AnimCacheName* pNext;
};

namespace
{

Lock&                s_CacheLock()
{
    static Lock s_Lock;
    return s_Lock;
}
AnimCacheName* g_HavokAnimLoader = nullptr;

AnimCacheName* FindEntry(const char* pName)
{
    for (AnimCacheName* p = g_HavokAnimLoader; p != nullptr; p = p->pNext)
        if (strcasecmp(p->name, pName) == 0)
            return p;
    return nullptr;
}

void FreeEntry(AnimCacheName* pEntry)
{
    AnimCacheName** pp = &g_HavokAnimLoader;
    while (*pp != nullptr && *pp != pEntry)
        pp = &(*pp)->pNext;
    if (*pp == pEntry)
        *pp = pEntry->pNext;
    for (AnimCacheBody* pBody = pEntry->pBodies; pBody != nullptr;)
    {
        AnimCacheBody* pNext = pBody->pNext;
        delete pBody->pLoader;
        delete pBody;
        pBody = pNext;
    }
    delete pEntry;
}

AnimCacheBody* AddBody(AnimCacheName* pEntry, hkaAnimationLoader* pLoader)
{
    AllocationScope engineScope("Engine");
    AnimCacheBody*  pBody = new AnimCacheBody;
    pBody->pLoader = pLoader;
    pBody->refCount = 0;
    pBody->pEntry = pEntry;
    pBody->pNext = pEntry->pBodies;
    pEntry->pBodies = pBody;
    pEntry->pCurrent = pBody;
    return pBody;
}

// An older body goes with its last clip; the current one stays for later loads while the name has clips.
void ReleaseBody(AnimCacheBody* pBody)
{
    AnimCacheName* pEntry = pBody->pEntry;
    if (pEntry->refCount <= 0)
    {
        FreeEntry(pEntry);
        return;
    }
    if (pBody->refCount > 0 || pBody == pEntry->pCurrent)
        return;
    AnimCacheBody** pp = &pEntry->pBodies;
    while (*pp != nullptr && *pp != pBody)
        pp = &(*pp)->pNext;
    if (*pp == pBody)
        *pp = pBody->pNext;
    delete pBody->pLoader;
    delete pBody;
}

// A loader holding the stream's body, or null when the body is not valid.
hkaAnimationLoader* LoadBody(IInputStream* pInputStream)
{
    HavokInputStream    havokStream(pInputStream);
    hkaAnimationLoader* pLoader = new hkaAnimationLoader;
    if (pLoader->load(&havokStream) == nullptr)
    {
        delete pLoader;
        return nullptr;
    }
    return pLoader;
}

struct CacheGuard
{
    CacheGuard() { s_CacheLock().Acquire(); }
    ~CacheGuard() { s_CacheLock().Release(); }
};
} // namespace

AnimAsset::~AnimAsset()
{
    Unload();
}

int AnimAsset::Load(IInputStream* pInputStream)
{
    AllocationScope scope("Havok");
    const char*     pName = GetName() != nullptr ? GetName() : "";

    unsigned char header[HEADER_SIZE];
    if (AnimStreamUtil::ReadFully(pInputStream, header, HEADER_SIZE) != HEADER_SIZE)
    {
        StatusPrintf(SU_Engine, SI_Warning, "AnimAsset::Load - %s: the header is cut short\n", pName);
        return 0;
    }
    unsigned int fileId = AnimStreamUtil::BigU32(header + 0);
    unsigned int version = AnimStreamUtil::BigU32(header + 4);
    unsigned int mySize = AnimStreamUtil::BigU32(header + 8);
    unsigned int numControllers = AnimStreamUtil::BigU32(header + 12);
    unsigned int keyBlockSize = AnimStreamUtil::BigU32(header + 16);
    const char*  pType = reinterpret_cast<const char*>(header + 20);

    VX_ASSERT(FILE_ID == fileId, "Invalid anim file");
    VX_ASSERT(VERSION == version, "Invalid anim version %d, expected %d", (int)version, (int)VERSION);
    VX_ASSERT(HEADER_SIZE == mySize, "AnimHeader struct size (%d) does not match what was written in the converter (%d)",
              (int)HEADER_SIZE, (int)mySize);
    if (fileId != FILE_ID || version != VERSION || mySize != HEADER_SIZE)
        return 0;
    if (memchr(pType, 0, TYPE_LENGTH) == nullptr)
    {
        StatusPrintf(SU_Engine, SI_Warning, "AnimAsset::Load - %s: the type text is not terminated\n", pName);
        return 0;
    }

    if (strcmp(pType, "Havok") != 0)
    {
        AnimKeyframe* pKeyframe = new AnimKeyframe;
        if (!pKeyframe->Load(pInputStream, keyBlockSize, numControllers, pType))
        {
            delete pKeyframe;
            return 0;
        }
        m_pAnimKeyframe = pKeyframe;
        return 1;
    }

    CacheGuard          guard;
    AnimCacheName* pEntry = FindEntry(pName);
    if (pEntry == nullptr)
    {
        hkaAnimationLoader* pLoader = LoadBody(pInputStream);
        VX_ASSERT(HK_NULL != pLoader, "Could not load rig for %s", pName);
        if (pLoader == nullptr)
            return 0;
        AllocationScope engineScope("Engine");
        pEntry = new AnimCacheName();
        VXCopy(pEntry->name, pName, sizeof(pEntry->name));
        pEntry->refCount = 0;
        pEntry->pCurrent = pEntry->pBodies = nullptr;
        pEntry->pNext = g_HavokAnimLoader;
        g_HavokAnimLoader = pEntry;
        AddBody(pEntry, pLoader);
    }
    else if (GetPackageID() == RUNTIME_PACKAGE_ID)
    {
        // Pushed live by the editor: later loads share the new body. A body that does not load
        // keeps the old one for everybody.
        hkaAnimationLoader* pLoader = LoadBody(pInputStream);
        VX_ASSERT(HK_NULL != pLoader, "Could not load rig for %s", pName);
        if (pLoader == nullptr)
            return 0;
        AnimCacheBody* pOld = pEntry->pCurrent;
        AddBody(pEntry, pLoader);
        if (pOld != nullptr && pOld->refCount == 0)
            ReleaseBody(pOld);
    }

    AnimCacheBody* pBody = pEntry->pCurrent;
    AnimHavok*     pHavok = new AnimHavok;
    if (!pHavok->Load(pBody->pLoader->getContainer()))
    {
        delete pHavok;
        if (pEntry->refCount == 0)
            FreeEntry(pEntry);
        return 0;
    }
    ++pEntry->refCount;
    ++pBody->refCount;
    m_pAnimHavok = pHavok;
    m_pCacheBody = pBody;
    return 1;
}

void AnimAsset::Unload()
{
    delete m_pAnimHavok;
    delete m_pAnimKeyframe;
    m_pAnimHavok = nullptr;
    m_pAnimKeyframe = nullptr;
    AnimCacheBody* pBody = m_pCacheBody;
    m_pCacheBody = nullptr;
    if (pBody == nullptr)
        return;
    CacheGuard guard;
    --pBody->refCount;
    --pBody->pEntry->refCount;
    ReleaseBody(pBody);
}

int AnimAsset::GetCachedRefCount(const char* pName)
{
    CacheGuard          guard;
    AnimCacheName* pEntry = FindEntry(pName);
    return pEntry != nullptr ? pEntry->refCount : 0;
}
