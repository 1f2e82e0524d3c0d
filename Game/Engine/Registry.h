// The engine-wide store of named, typed settings: a value is addressed by a key path (names joined
// by a backslash) and a value name, and lives in a reference-counted RegistryHandle.
#pragma once

#include "Engine/ContainerHashTable.h"
#include "Engine/ContainerList.h"
#include "Engine/ContainerPool.h"
#include "Engine/HashFunctions.h"
#include "Engine/Lock.h"
#include "Engine/RegistryHandle.h"
#include "Engine/StringPool.h"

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

// Hashes the whole path, key path and value name as if joined by the separator, so the values of one
// key path spread over the table instead of sharing one chain.
template <>
class StandardHash<RegistryPath>
{
public:
    static unsigned int Hash(const RegistryPath& key)
    {
        unsigned int hashValue = Continue(0, key.m_pKeyName);
        hashValue = Continue(hashValue, "\\");
        return StandardHash<unsigned int>::Hash(Continue(hashValue, key.m_pValueName));
    }
    static int Compare(const RegistryPath& key1, const RegistryPath& key2) { return key1 == key2 ? 1 : 0; }

private:
    // The string hash of the table's text keys, carried on over a second text.
    static unsigned int Continue(unsigned int hashValue, const char* pText)
    {
        for (const signed char* p = reinterpret_cast<const signed char*>(pText); *p != 0; ++p)
        {
            hashValue = (hashValue << 4) + (unsigned int)*p;
            unsigned int high = hashValue & 0xF0000000u;
            if (high != 0)
                hashValue ^= high ^ (high >> 24);
        }
        return hashValue;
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
