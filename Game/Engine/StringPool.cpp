/*
 * Keeps one counted StringRef record per text, so equal strings share storage. AllocString finds
 * or creates the record and adds a holder; FreeString takes one away and removes the record with
 * the last. Init has to come first, and each AllocString needs its FreeString before UnInit.
 */
#include "Engine/StringPool.h"

#include "Engine/Debug.h"
#include "Engine/MemoryManager.h"

#include <float.h>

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
    // The id marks the pool as initialized and also names the heap for later text copies,
    // whichever heap is current then.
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

    StringRef* pStringRef = NULL;
    if (!m_Strings.GetAsPointer(pString, &pStringRef))
    {
        AllocationScope scope(m_HeapID);
        StringRef stringRef;
        stringRef.Init(pString);
        // The key is the record's own copy, which lasts as long as the record, unlike the caller's
        // buffer.
        const char* pKey = stringRef.GetString();
        if (pKey == NULL)
            return NULL;   // out of memory, already reported by the memory manager
        m_Strings.Add(pKey, &pStringRef);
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

    const char* pKey = pStringRef->GetString();
    StringRef* pTestStringRef = NULL;
    if (pKey != NULL)
        m_Strings.GetAsPointer(pKey, &pTestStringRef);
    VX_ASSERT(pStringRef == pTestStringRef, "StringRef is being freed from a StringPool that does not own it.");
    if (pStringRef != pTestStringRef)
        return;   // never release a record of this pool for a caller that does not hold it

    pStringRef->RemoveRef();
    if (pStringRef->GetRefCount() == 0)
    {
        StringRef removed;
        // The key points into the record's text, so the text is freed only after the removal.
        m_Strings.Remove(pKey, NULL, &removed);
        removed.UnInit();
    }
}
