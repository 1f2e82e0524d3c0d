// The engine-wide store of named, typed settings: a value is addressed by a key path (names joined
// by a backslash) and a value name, and lives in a reference-counted RegistryHandle.
#pragma once

#include "Engine/Containers/ContainerHashTable.h"
#include "Engine/Containers/ContainerList.h"
#include "Engine/Containers/ContainerPool.h"
#include "Engine/Containers/HashFunctions.h"
#include "Engine/Core/Lock.h"
#include "Engine/Data/RegistryHandle.h"
#include "Engine/Core/StringPool.h"

#include <stdint.h>
#include <string.h>

class IInputStream;
class XMLReader;

// The table's key: two borrowed texts, valid only while they live.
struct RegistryPath
{
    RegistryPath() {}
    RegistryPath(const char* pKeyName, const char* pValueName) : m_pKeyName(pKeyName), m_pValueName(pValueName) {}

    bool operator==(const RegistryPath& rhs) const
    {
        return strcmp(m_pKeyName, rhs.m_pKeyName) == 0 && strcmp(m_pValueName, rhs.m_pValueName) == 0;
    }

    const char* m_pKeyName;
    const char* m_pValueName;
};

// Hashes the whole path, key path and value name, so the values of one key path spread over the
// table instead of sharing one chain. Eight characters at a time: a lookup hashes the caller's
// texts before it can touch the table, and the byte-serial string hash was a tenth of its time.
template <>
class StandardHash<RegistryPath>
{
public:
    static unsigned int Hash(const RegistryPath& key)
    {
        uint64_t hashValue = Continue(0x9E3779B97F4A7C15ull, key.m_pKeyName);
        hashValue = Continue(hashValue, key.m_pValueName);
        // A multiply carries a character's bits only upward: the top half is the well-mixed one.
        hashValue ^= hashValue >> 33;
        hashValue *= 0xC4CEB9FE1A85EC53ull;
        return (unsigned int)(hashValue >> 32);
    }
    static int Compare(const RegistryPath& key1, const RegistryPath& key2) { return key1 == key2 ? 1 : 0; }

private:
    // Each text ends with its length mixed in, so ("ab", "c") and ("a", "bc") differ.
    static uint64_t Continue(uint64_t hashValue, const char* pText)
    {
        size_t length = strlen(pText);
        for (; length >= 8; length -= 8, pText += 8)
        {
            uint64_t word;
            memcpy(&word, pText, 8);
            hashValue = (hashValue ^ word) * 0xFF51AFD7ED558CCDull;
            hashValue ^= hashValue >> 29;
        }
        uint64_t tail = (uint64_t)length << 56;
        uint64_t word = 0;
        memcpy(&word, pText, length);
        hashValue = (hashValue ^ word ^ tail) * 0xFF51AFD7ED558CCDull;
        return hashValue ^ (hashValue >> 29);
    }
};

class Registry
{
public:
    static Registry* Instance();

    // Settings documents: a file "<name>.registry" on the disc, a stream holding one binary XML
    // document, or the keys listed by the reader's current object below pParentPath.
    void Load(const char* pPath);
    void Load(IInputStream* pInputStream);
    void Load(XMLReader* pXMLReader, const char* pParentPath);

    // The key path is used exactly as given; the caller holds one reference on the result.
    RegistryHandle* AllocHandle(const char* pKeyName, const char* pValueName);
    void            ReferenceHandle(RegistryHandle* pRegistryHandle);
    void            FreeHandle(RegistryHandle* pRegistryHandle);

    // Borrowed, no reference taken; leading backslashes of the key path are skipped.
    RegistryHandle* GetHandle(const char* pKeyName, const char* pValueName, int assertOnFailure);
    RegistryHandle* GetHandle(const char* pPath, int assertOnFailure);
    // Appends, without references, every handle whose key path starts with the plain text prefix.
    void GetHandles(ContainerList<RegistryHandle*>* pRegistryHandles, const char* pBeginsWithKey);

    void ClearModified();

    // Enumeration shares the table's one cursor: run it between Lock and Unlock.
    void            Lock() { m_Lock.Acquire(); }
    void            Unlock() { m_Lock.Release(); }
    void            EnumReset();
    RegistryHandle* EnumNext();
    int             GetNumRegistryHandles();

    StringRef* AllocString(const char* pString);
    void       FreeString(StringRef* pStringRef);

private:
    enum { MAX_KEY_DEPTH = 128 };   // a level adds a separator and a name: 255 characters are reached by then

    Registry();
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    RegistryHandle* FindHandle(const char* pKeyName, const char* pValueName);
    void            MergeDocument(XMLReader* pXMLReader);
    void            MergeKeys(XMLReader* pXMLReader, const char* pParentPath, int depth);
    void            MergeValue(XMLReader* pXMLReader, const char* pKeyPath);

    ContainerHashTable<RegistryPath, RegistryHandle*, StandardHash<RegistryPath>> m_RegistryHandles;
    ContainerList<RegistryHandle*> m_ModifiedHandle;
    ::Lock                         m_Lock;
    StringPool                     m_Pool_Strings;
    ContainerPool<RegistryHandle>  m_Pool_RegistryHandle;
};
