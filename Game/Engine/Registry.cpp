/*
 * Keeps settings as pooled, reference-counted handles in a hash table keyed by key path and value
 * name. AllocHandle finds or builds a handle and adds a reference; FreeHandle gives one back and
 * destroys the handle at zero. The table stores only pointers to the texts inside each handle, so
 * an entry depends on its handle staying alive. FindHandle, EnumReset, EnumNext and
 * GetNumRegistryHandles take no lock and rely on the caller for it.
 */
#include "Engine/Registry.h"

#include "Engine/Debug.h"
#include "Engine/MemoryManager.h"
#include "Engine/StringUtil.h"

#include <new>
#include <string.h>

namespace
{
// Returns a pointer into the caller's text and copies nothing: \\Engine\Video gives Engine\Video.
const char* SkipLeadingSeparators(const char* pKeyName)
{
    while (*pKeyName == '\\')
        ++pKeyName;
    return pKeyName;
}
} // namespace

Registry* Registry::Instance()
{
    // Constructed by the first typed setting during static initialisation, and registered for
    // destruction then, so every static setting is gone before the registry.
    static Registry s_Registry;
    return &s_Registry;
}

Registry::Registry()
{
    // Grows with the settings, one chain entry per bucket on average, so a lookup costs the same with
    // a hundred settings or a hundred thousand.
    m_RegistryHandles.Init(1024, 1024, 1.0f);
    m_ModifiedHandle.Init(32, -1, 2147483647);
    m_Pool_Strings.Init(2048, 256);
    m_Pool_RegistryHandle.Init(1024, 64, 2147483647);
}

Registry::~Registry()
{
    // Handles still held at exit (document values keep their load reference) are released here,
    // once; the pool's own destruction then finds every item already emptied.
    ScopeLock lock(m_Lock);
    RegistryPath    path;
    RegistryHandle* pHandle = nullptr;
    m_RegistryHandles.EnumReset();
    while (m_RegistryHandles.EnumNext(&path, &pHandle))
    {
        // Uses RemoveRef, not FreeHandle, which would take entries out of the table in the middle
        // of this walk.
        while (pHandle->GetRefCount() > 0)
            pHandle->RemoveRef();
        pHandle->~RegistryHandle();
        m_Pool_RegistryHandle.Free(pHandle);
    }
    m_RegistryHandles.Clear();
}

RegistryHandle* Registry::FindHandle(const char* pKeyName, const char* pValueName)
{
    RegistryHandle* pHandle = nullptr;
    if (!m_RegistryHandles.Get(RegistryPath(pKeyName, pValueName), &pHandle))
        return nullptr;
    return pHandle;
}

// Search and insertion share one lock, so two threads asking for the same new setting get the same
// handle. Unlike GetHandle this strips nothing: \Engine and Engine are two different keys here.
RegistryHandle* Registry::AllocHandle(const char* pKeyName, const char* pValueName)
{
    ScopeLock       lock(m_Lock);
    RegistryHandle* pHandle = FindHandle(pKeyName, pValueName);
    if (pHandle == nullptr)
    {
        AllocationScope scope("Engine");
        pHandle = m_Pool_RegistryHandle.Alloc();
        // The constructor is run by hand in pool storage, so FreeHandle and the registry's
        // destructor also run ~RegistryHandle by hand before giving the item back.
        new (pHandle) RegistryHandle(pKeyName, pValueName);
        // The key is built from the handle's own texts, not from the arguments, which may be gone
        // after this call.
        m_RegistryHandles.Add(RegistryPath(pHandle->GetKeyName(), pHandle->GetValueName()), pHandle);
    }
    pHandle->AddRef();
    return pHandle;
}

void Registry::ReferenceHandle(RegistryHandle* pRegistryHandle)
{
    ScopeLock lock(m_Lock);
    pRegistryHandle->AddRef();
}

void Registry::FreeHandle(RegistryHandle* pRegistryHandle)
{
    ScopeLock lock(m_Lock);
    pRegistryHandle->RemoveRef();
    if (pRegistryHandle->GetRefCount() == 0)
    {
        // The entry goes first, while the texts that address it are still alive.
        m_RegistryHandles.Remove(RegistryPath(pRegistryHandle->GetKeyName(), pRegistryHandle->GetValueName()), nullptr,
                                 nullptr);
        pRegistryHandle->~RegistryHandle();
        m_Pool_RegistryHandle.Free(pRegistryHandle);
    }
}

// The lock ends with the call, so the result stays valid only while somebody holds a reference to
// it.
RegistryHandle* Registry::GetHandle(const char* pKeyName, const char* pValueName, int assertOnFailure)
{
    ScopeLock       lock(m_Lock);
    const char*     pKey = SkipLeadingSeparators(pKeyName);
    RegistryHandle* pHandle = FindHandle(pKey, pValueName);
    if (pHandle == nullptr)
        VX_ASSERT(!assertOnFailure, "RegistryHandle does not exist '%s\\%s'", pKey, pValueName);
    return pHandle;
}

// Splits at the last backslash: Engine\Video\Width looks up the value Width under Engine\Video.
// The split writes a terminator over the separator, hence the local copy.
RegistryHandle* Registry::GetHandle(const char* pPath, int assertOnFailure)
{
    char keyName[256];
    VXCopy(keyName, pPath, sizeof(keyName));
    // A path without a separator names no value: a miss, reported like any other.
    char* pSeparator = strrchr(keyName, '\\');
    if (pSeparator == nullptr)
    {
        VX_ASSERT(!assertOnFailure, "RegistryHandle does not exist '%s\\%s'", keyName, "");
        return nullptr;
    }
    *pSeparator = '\0';
    return GetHandle(keyName, pSeparator + 1, assertOnFailure);
}

void Registry::GetHandles(ContainerList<RegistryHandle*>* pRegistryHandles, const char* pBeginsWithKey)
{
    ScopeLock   lock(m_Lock);
    const char* pPrefix = SkipLeadingSeparators(pBeginsWithKey);
    size_t      length = strlen(pPrefix);

    RegistryPath    path;
    RegistryHandle* pHandle = nullptr;
    m_RegistryHandles.EnumReset();
    while (m_RegistryHandles.EnumNext(&path, &pHandle))
    {
        // Compares plain text, not key levels: the prefix Engine takes both Engine\Video and
        // EngineTest.
        if (strncmp(path.m_pKeyName, pPrefix, length) == 0)
            pRegistryHandles->Add(pHandle);
    }
}

void Registry::ClearModified()
{
    ScopeLock lock(m_Lock);
    m_ModifiedHandle.Clear();
}

void Registry::EnumReset()
{
    m_RegistryHandles.EnumReset();
}

RegistryHandle* Registry::EnumNext()
{
    RegistryPath    path;
    RegistryHandle* pHandle = nullptr;
    if (!m_RegistryHandles.EnumNext(&path, &pHandle))
        return nullptr;
    return pHandle;
}

int Registry::GetNumRegistryHandles()
{
    return m_RegistryHandles.GetSize();
}

StringRef* Registry::AllocString(const char* pString)
{
    ScopeLock lock(m_Lock);
    return m_Pool_Strings.AllocString(pString);
}

void Registry::FreeString(StringRef* pStringRef)
{
    ScopeLock lock(m_Lock);
    m_Pool_Strings.FreeString(pStringRef);
}

void Registry::Load(const char* pPath)
{
    StatusPrintf(SU_Engine, SI_Info, "Registry: settings document '%s' is not read yet\n", pPath);
}
