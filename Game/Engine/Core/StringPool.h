// Interns texts: each distinct text is stored once, in the heap current at Init, and handed out as
// a reference-counted StringRef whose address stays valid until its last holder frees it.
// No lock: the owner serialises access.
#pragma once

#include "Engine/Containers/ContainerHashTable.h"
#include "Engine/Core/StringRef.h"

class StringPool
{
public:
    StringPool();
    StringPool(int capacity, int growByCapacity);
    ~StringPool();

    // Size the buckets for the expected number of distinct texts: the table never rehashes.
    void Init(int capacity, int growByCapacity);
    void UnInit();

    StringRef* AllocString(const char* pString);
    void       FreeString(StringRef* pStringRef);

    int GetNumStrings() const { return m_Strings.GetSize(); }

private:
    StringPool(const StringPool&) = delete;
    StringPool& operator=(const StringPool&) = delete;

    // Keyed by each record's own text. Nothing enumerates the pool, so its buckets are spread.
    ContainerHashTable<const char*, StringRef, StandardHash<const char*>, SpreadBucketIndex> m_Strings;
    char m_HeapID;   // -1 while uninitialised
};
