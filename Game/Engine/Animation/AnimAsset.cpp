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

namespace
{
// One loaded skeletal body per asset name. Loads run on the loader thread and unloads on the main
// thread, so every use of the cache holds its lock. The name is copied: the asset that first loaded
// it may unload while others still share the entry.
struct HavokRootContainer
{
    char                   name[MAX_ASSET_NAME_LENGTH];
    int                    refCount;
    hkaAnimationContainer* pRootContainer;
    hkaAnimationLoader*    pHavokLoader;
    // Bodies replaced by an editor push; earlier users still play from them, so they live as long
    // as the entry does.
    hkaAnimationLoader*    pRetiredLoaders[4];
    int                    numRetired;
    HavokRootContainer*    pNext;
};

Lock&                s_CacheLock()
{
    static Lock s_Lock;
    return s_Lock;
}
HavokRootContainer* g_HavokAnimLoader = nullptr;

HavokRootContainer* FindEntry(const char* pName)
{
    for (HavokRootContainer* p = g_HavokAnimLoader; p != nullptr; p = p->pNext)
        if (strcasecmp(p->name, pName) == 0)
            return p;
    return nullptr;
}

void FreeEntry(HavokRootContainer* pEntry)
{
    HavokRootContainer** pp = &g_HavokAnimLoader;
    while (*pp != nullptr && *pp != pEntry)
        pp = &(*pp)->pNext;
    if (*pp == pEntry)
        *pp = pEntry->pNext;
    delete pEntry->pHavokLoader;
    for (int i = 0; i < pEntry->numRetired; ++i)
        delete pEntry->pRetiredLoaders[i];
    delete pEntry;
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
    HavokRootContainer* pEntry = FindEntry(pName);
    if (pEntry == nullptr)
    {
        hkaAnimationLoader* pLoader = LoadBody(pInputStream);
        VX_ASSERT(HK_NULL != pLoader, "Could not load rig for %s", pName);
        if (pLoader == nullptr)
            return 0;
        AllocationScope engineScope("Engine");
        pEntry = new HavokRootContainer();
        VXCopy(pEntry->name, pName, sizeof(pEntry->name));
        pEntry->pRootContainer = pLoader->getContainer();
        pEntry->pHavokLoader = pLoader;
        pEntry->pNext = g_HavokAnimLoader;
        g_HavokAnimLoader = pEntry;
    }
    else if (GetPackageID() == RUNTIME_PACKAGE_ID)
    {
        // Pushed live by the editor: later loads share the new body. A body that does not load
        // keeps the old one for everybody.
        hkaAnimationLoader* pLoader = LoadBody(pInputStream);
        VX_ASSERT(HK_NULL != pLoader, "Could not load rig for %s", pName);
        if (pLoader == nullptr)
            return 0;
        if (pEntry->numRetired == (int)(sizeof(pEntry->pRetiredLoaders) / sizeof(pEntry->pRetiredLoaders[0])))
        {
            // Too many pushes kept alive: the oldest is dropped only when nobody but us holds the entry.
            if (pEntry->refCount == 0)
            {
                for (int i = 0; i < pEntry->numRetired; ++i)
                    delete pEntry->pRetiredLoaders[i];
                pEntry->numRetired = 0;
            }
        }
        if (pEntry->numRetired < (int)(sizeof(pEntry->pRetiredLoaders) / sizeof(pEntry->pRetiredLoaders[0])))
            pEntry->pRetiredLoaders[pEntry->numRetired++] = pEntry->pHavokLoader;
        else
            delete pEntry->pHavokLoader;
        pEntry->pHavokLoader = pLoader;
        pEntry->pRootContainer = pLoader->getContainer();
    }

    AnimHavok* pHavok = new AnimHavok;
    if (!pHavok->Load(pEntry->pRootContainer))
    {
        delete pHavok;
        if (pEntry->refCount == 0)
            FreeEntry(pEntry);
        return 0;
    }
    ++pEntry->refCount;
    m_pAnimHavok = pHavok;
    return 1;
}

void AnimAsset::Unload()
{
    bool wasHavok = m_pAnimHavok != nullptr;
    delete m_pAnimHavok;
    delete m_pAnimKeyframe;
    m_pAnimHavok = nullptr;
    m_pAnimKeyframe = nullptr;
    if (!wasHavok)
        return;
    CacheGuard          guard;
    HavokRootContainer* pEntry = FindEntry(GetName() != nullptr ? GetName() : "");
    if (pEntry != nullptr && --pEntry->refCount <= 0)
        FreeEntry(pEntry);
}

int AnimAsset::GetCachedRefCount(const char* pName)
{
    CacheGuard          guard;
    HavokRootContainer* pEntry = FindEntry(pName);
    return pEntry != nullptr ? pEntry->refCount : 0;
}
