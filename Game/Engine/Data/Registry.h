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

// The key path alone is hashed: every value of one key path lies in one bucket chain, so a walk of
// the table meets a key path's values together.
template <>
class StandardHash<RegistryPath>
{
public:
    static unsigned int Hash(const RegistryPath& key) { return StandardHash<const char*>::Hash(key.m_pKeyName); }
    static int Compare(const RegistryPath& key1, const RegistryPath& key2) { return key1 == key2 ? 1 : 0; }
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

    struct LoadedValue;
    struct LoadedValues;

    // What a load finds wrong is reported once the registry's lock is free again: the assert window
    // takes the input's and its own locks, which code takes before this one (an input tick reads
    // settings).
    enum ReportSite
    {
        ReportSite_CannotOpen,
        ReportSite_TooDeep,
        ReportSite_Unsupported,
        ReportSite_Mismatch,
    };
    struct Report
    {
        ReportSite m_Site;
        int        m_DocumentType;   // the document's DataType, for a mismatch
        int        m_HandleType;     // the handle's DataType before the merge
        char       m_Text[260];
    };
    enum { MAX_REPORTS = 16 };

    RegistryHandle* FindHandle(const char* pKeyName, const char* pValueName);
    void            BeginLoad();
    void            EndLoad();
    void            AddReport(ReportSite site, int documentType, int handleType, const char* pText);
    void            RaiseReports(const Report* pReports, int numReports, int numDropped);
    void            ReadDocument(XMLReader* pXMLReader, LoadedValues* pValues);
    void            ReadKeys(XMLReader* pXMLReader, const char* pParentPath, int depth, LoadedValues* pValues);
    void            ReadValue(XMLReader* pXMLReader, const char* pKeyPath, LoadedValues* pValues);
    void            MergeValues(const LoadedValues& values);

    ContainerHashTable<RegistryPath, RegistryHandle*, StandardHash<RegistryPath>> m_RegistryHandles;
    ContainerList<RegistryHandle*> m_ModifiedHandle;
    ::Lock                         m_Lock;
    StringPool                     m_Pool_Strings;
    ContainerPool<RegistryHandle>  m_Pool_RegistryHandle;
    // Under m_Lock: the loads under way on the thread that holds it, and their reports.
    int    m_LoadDepth = 0;
    Report m_Reports[MAX_REPORTS];
    int    m_NumReports = 0;
    int    m_NumDroppedReports = 0;
};
