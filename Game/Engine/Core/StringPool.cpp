#include "Engine/Core/StringPool.h"

#include "Engine/Core/Debug.h"
#include "Engine/Memory/MemoryManager.h"

#include <float.h>
#include <string.h>

StringPool::StringPool() : m_HeapID(-1)
{
}

StringPool::StringPool(int capacity, int growByCapacity) : m_HeapID(-1)
{
    Init(capacity, growByCapacity);
}

StringPool::~StringPool()
{
    UnInit();
}

void StringPool::Init(int capacity, int growByCapacity)
{
    VX_ASSERT(m_HeapID == -1, "List is already initialized.");
    if (m_HeapID != -1)
        return;
    m_HeapID = MemoryManager::Instance()->GetCurrentHeap()->GetHeapID();
    // The largest load keeps the nodes where they are, so handed-out records never move.
    m_Strings.Init(capacity, growByCapacity, FLT_MAX);
}

void StringPool::UnInit()
{
    if (m_HeapID == -1)
        return;
    VX_ASSERT(m_Strings.GetSize() == 0, "StringPool is not empty.");
    m_Strings.UnInit();
    m_HeapID = -1;
}

StringRef* StringPool::AllocString(const char* pString)
{
    VX_ASSERT(m_HeapID != -1, "StringPool is uninitialized");
    if (m_HeapID == -1)
        return NULL;

    // One pass gives the hash and the length: records of the same hash compare lengths, then bytes
    // of a known count, and a miss inserts under the same hash.
    unsigned long length = 0;
    unsigned int  hash = StandardHash<const char*>::Hash(pString, &length);
    auto          isText = [pString, length](const char*, const StringRef& stringRef) {
        return stringRef.GetLength() == length && memcmp(stringRef.GetString(), pString, length) == 0;
    };
    StringRef* pStringRef = NULL;
    if (!m_Strings.GetAsPointerMatching(hash, isText, &pStringRef))
    {
        AllocationScope scope(m_HeapID);
        StringRef stringRef;
        stringRef.Init(pString);
        const char* pKey = stringRef.GetString();
        if (pKey == NULL)
            return NULL;   // out of memory, already reported by the memory manager
        m_Strings.AddHashed(pKey, hash, &pStringRef);
        *pStringRef = stringRef;
    }
    pStringRef->AddRef();
    return pStringRef;
}

void StringPool::FreeString(StringRef* pStringRef)
{
    VX_ASSERT(m_HeapID != -1, "StringPool is uninitialized");
    if (m_HeapID == -1 || pStringRef == NULL)
        return;

    // Texts are unique in the pool, so the record that its own text leads to is this very record
    // exactly when the record is in the pool's bucket for that text.
    const char* pKey = pStringRef->GetString();
    StringRef*  pTestStringRef = NULL;
    auto        isRecord = [pStringRef](const char*, const StringRef& stringRef) { return &stringRef == pStringRef; };
    if (pKey != NULL)
        m_Strings.GetAsPointerMatching(StandardHash<const char*>::Hash(pKey), isRecord, &pTestStringRef);
    VX_ASSERT(pStringRef == pTestStringRef, "StringRef is being freed from a StringPool that does not own it.");
    if (pStringRef != pTestStringRef)
        return;   // never release a record of this pool for a caller that does not hold it

    pStringRef->RemoveRef();
    if (pStringRef->GetRefCount() == 0)
    {
        StringRef removed;
        m_Strings.Remove(pKey, NULL, &removed);
        removed.UnInit();
    }
}
