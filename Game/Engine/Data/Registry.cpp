#include "Engine/Data/Registry.h"

#include "Engine/Core/Debug.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Data/RegistryDiscFile.h"
#include "Engine/Core/StringUtil.h"
#include "Engine/Math/Vector.h"
#include "Engine/Data/XMLReader.h"

#include <new>
#include <string.h>

namespace
{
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
    // Made during static initialisation; its tables grow all run with the settings tests and levels add.
    ResidentScope scope;
    // A fixed table: a walk under the lock never sees it rehash, whatever is added meanwhile.
    m_RegistryHandles.Init(1024, 0, 1.0f);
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

RegistryHandle* Registry::AllocHandle(const char* pKeyName, const char* pValueName)
{
    ScopeLock       lock(m_Lock);
    RegistryHandle* pHandle = FindHandle(pKeyName, pValueName);
    if (pHandle == nullptr)
    {
        ResidentScope scope;
        pHandle = m_Pool_RegistryHandle.Alloc();
        new (pHandle) RegistryHandle(pKeyName, pValueName);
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
        m_RegistryHandles.Remove(RegistryPath(pRegistryHandle->GetKeyName(), pRegistryHandle->GetValueName()), nullptr,
                                 nullptr);
        pRegistryHandle->~RegistryHandle();
        m_Pool_RegistryHandle.Free(pRegistryHandle);
    }
}

RegistryHandle* Registry::GetHandle(const char* pKeyName, const char* pValueName, int assertOnFailure)
{
    const char*     pKey = SkipLeadingSeparators(pKeyName);
    RegistryHandle* pHandle;
    {
        ScopeLock lock(m_Lock);
        pHandle = FindHandle(pKey, pValueName);
    }
    // Reported without the lock: the assert window takes other locks, which are taken before this one.
    if (pHandle == nullptr)
        VX_ASSERT(!assertOnFailure, "RegistryHandle does not exist '%s\\%s'", pKey, pValueName);
    return pHandle;
}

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

// One value of a document, read before the registry changes, so that what the reader reports about
// the document is said with the lock free wherever the document allows it.
struct Registry::LoadedValue
{
    char        m_KeyPath[256];
    const char* m_pValueName;   // in the document, which outlives the merge
    enum { Type_TooDeep = -1 };   // the keys below m_KeyPath, skipped
    int         m_Type;         // the DataType the document gives, DataType_Invalid when unsupported
    int         m_Stored;       // 0 when the reader could not hand the value out
    int         m_Int;          // Bool, Int, UInt
    float       m_Float;
    const char* m_pText;        // in the document
    Matrix      m_Matrix;
    Vector      m_Vector;
};

struct Registry::LoadedValues
{
    LoadedValues()
    {
        AllocationScope scope("Overflow");
        m_Values.Init(64, -1, 2147483647);
    }
    ContainerList<LoadedValue> m_Values;
};

void Registry::BeginLoad()
{
    m_Lock.Acquire();
    ++m_LoadDepth;
}

// The outermost load lets the lock go, then reports.
void Registry::EndLoad()
{
    if (--m_LoadDepth > 0)
    {
        m_Lock.Release();
        return;
    }
    Report reports[MAX_REPORTS];
    int    numReports = m_NumReports;
    int    numDropped = m_NumDroppedReports;
    memcpy(reports, m_Reports, sizeof(Report) * (size_t)numReports);
    m_NumReports = 0;
    m_NumDroppedReports = 0;
    m_Lock.Release();
    RaiseReports(reports, numReports, numDropped);
}

void Registry::AddReport(ReportSite site, int documentType, int handleType, const char* pText)
{
    if (m_NumReports == MAX_REPORTS)
    {
        ++m_NumDroppedReports;
        return;
    }
    Report& report = m_Reports[m_NumReports++];
    report.m_Site = site;
    report.m_DocumentType = documentType;
    report.m_HandleType = handleType;
    VXCopy(report.m_Text, pText != nullptr ? pText : "", sizeof(report.m_Text));
}

namespace
{
// Stands for the handle as it was when the document's value met it.
struct RegistryReportedHandle
{
    RegistryHandle::DataType m_Type;
    RegistryHandle::DataType GetDataType() const { return m_Type; }
};
} // namespace

// One site per document type, so that Skip silences the mismatches of one type only.
#define REGISTRY_CHECK_LOADED_TYPE(TYPE)                                                                   \
    VX_ASSERT(pRegistryHandle->GetDataType() == RegistryHandle::DataType_Invalid ||                        \
                  pRegistryHandle->GetDataType() == RegistryHandle::TYPE,                                  \
              "Loaded registry data does not match existing RegistryHandle type (%s)",                     \
              RegistryHandle::DataTypeToString(pRegistryHandle->GetDataType()))

void Registry::RaiseReports(const Report* pReports, int numReports, int numDropped)
{
    for (int i = 0; i < numReports; ++i)
    {
        const Report& report = pReports[i];
        switch (report.m_Site)
        {
        case ReportSite_CannotOpen:
            VX_ASSERT(FALSE, "unable to open file '%s'", report.m_Text);
            break;
        case ReportSite_TooDeep:
            VX_ASSERT(FALSE, "Registry keys nested deeper than %d levels below '%s' skipped", (int)MAX_KEY_DEPTH,
                      report.m_Text);
            break;
        case ReportSite_Unsupported:
            VX_ASSERT(FALSE, "Attempting to load unsuppored RegistryHandle data type");
            break;
        case ReportSite_Mismatch:
        {
            RegistryReportedHandle  handle = {(RegistryHandle::DataType)report.m_HandleType};
            RegistryReportedHandle* pRegistryHandle = &handle;
            switch (report.m_DocumentType)
            {
            case RegistryHandle::DataType_Bool: REGISTRY_CHECK_LOADED_TYPE(DataType_Bool); break;
            case RegistryHandle::DataType_Int: REGISTRY_CHECK_LOADED_TYPE(DataType_Int); break;
            case RegistryHandle::DataType_Float: REGISTRY_CHECK_LOADED_TYPE(DataType_Float); break;
            case RegistryHandle::DataType_UInt: REGISTRY_CHECK_LOADED_TYPE(DataType_UInt); break;
            case RegistryHandle::DataType_Matrix: REGISTRY_CHECK_LOADED_TYPE(DataType_Matrix); break;
            case RegistryHandle::DataType_String: REGISTRY_CHECK_LOADED_TYPE(DataType_String); break;
            case RegistryHandle::DataType_Vector: REGISTRY_CHECK_LOADED_TYPE(DataType_Vector); break;
            default: break;
            }
            break;
        }
        }
    }
    if (numDropped > 0)
        StatusPrintf(SU_Engine, SI_Warning, "Registry: %d more problems of the same load not shown\n", numDropped);
}

// Held from before the file opens until it closes, so the disc read, the parse and the merge all run
// under the registry's lock.
void Registry::Load(const char* pPath)
{
    BeginLoad();
    {
        ResidentScope scope;

        // "Engine", "Engine.registry" and "Engine.any" all name the file "Engine.registry".
        char name[260];
        VXCopy(name, pPath != nullptr ? pPath : "", sizeof(name));
        char* pExtension = strrchr(name, '.');
        if (pExtension != nullptr)
            *pExtension = '\0';
        char fileName[260];
        VXFormat(fileName, sizeof(fileName), "%s.registry", name);

        XMLReader reader;
        int       opened = 0;
        int       loaded;
        {
            AllocationScope documentScope("Overflow");
            loaded = RegistryReadDiscDocument(fileName, &reader, &opened);
        }
        if (!opened)
            AddReport(ReportSite_CannotOpen, 0, 0, fileName);
        if (loaded)
        {
            LoadedValues values;
            ReadDocument(&reader, &values);
            MergeValues(values);
        }
    }
    EndLoad();
}

// A registry asset is parsed and read on the loader thread without the lock; only the merge takes it.
void Registry::Load(IInputStream* pInputStream)
{
    XMLReader reader;
    int       loaded;
    {
        AllocationScope documentScope("Overflow");
        loaded = reader.LoadFromBXML(pInputStream);
    }
    if (!loaded)
        return;
    LoadedValues values;
    ReadDocument(&reader, &values);
    BeginLoad();
    {
        ResidentScope scope;
        MergeValues(values);
    }
    EndLoad();
}

void Registry::Load(XMLReader* pXMLReader, const char* pParentPath)
{
    void*        hCurrent = pXMLReader->GetCurrentTag();
    LoadedValues values;
    ReadKeys(pXMLReader, pParentPath, 0, &values);
    BeginLoad();
    {
        ResidentScope scope;
        MergeValues(values);
    }
    EndLoad();
    pXMLReader->SetCurrentTag(hCurrent);
}

void Registry::ReadDocument(XMLReader* pXMLReader, LoadedValues* pValues)
{
    pXMLReader->SetCurrentTag(pXMLReader->GetRootTag());
    void* hRootKey = ObjectUtil::GetObjectTag(pXMLReader, "RootKey", 0);
    if (hRootKey == nullptr)
    {
        StatusPrintf(SU_Engine, SI_Warning, "Registry: settings document without \"RootKey\" ignored\n");
        return;
    }
    pXMLReader->SetCurrentTag(hRootKey);
    ReadKeys(pXMLReader, nullptr, 0, pValues);
}

void Registry::ReadKeys(XMLReader* pXMLReader, const char* pParentPath, int depth, LoadedValues* pValues)
{
    // Each level lengthens the key path, which is cut at 255 characters: deeper keys could only
    // repeat a path already reached, while a hostile document could exhaust the stack of the
    // loader thread that merges registry assets.
    if (depth >= MAX_KEY_DEPTH)
    {
        LoadedValue skipped;
        VXCopy(skipped.m_KeyPath, pParentPath != nullptr ? pParentPath : "", sizeof(skipped.m_KeyPath));
        skipped.m_pValueName = nullptr;
        skipped.m_Type = LoadedValue::Type_TooDeep;
        pValues->m_Values.Add(skipped);
        return;
    }
    ObjectUtil::ForEachElement(pXMLReader, "Keys", [&](void* hKey) {
        const char* pName = ObjectUtil::GetString(pXMLReader, "Name", nullptr);
        if (pName == nullptr)
        {
            StatusPrintf(SU_Engine, SI_Warning, "Registry: a key without \"Name\" below '%s' skipped\n",
                         pParentPath != nullptr ? pParentPath : "");
            return true;
        }
        char keyPath[256];
        if (pParentPath != nullptr)
            VXFormat(keyPath, sizeof(keyPath), "%s\\%s", pParentPath, pName);
        else
            VXFormat(keyPath, sizeof(keyPath), "%s", pName);

        ObjectUtil::ForEachElement(pXMLReader, "Values", [&](void*) {
            ReadValue(pXMLReader, keyPath, pValues);
            return true;
        });
        pXMLReader->SetCurrentTag(hKey);
        ReadKeys(pXMLReader, keyPath, depth + 1, pValues);
        return true;
    });
}

// A value the reader cannot hand out (too few elements) is reported by the reader and stored
// nowhere; its handle is still made, as for any value the document names.
void Registry::ReadValue(XMLReader* pXMLReader, const char* pKeyPath, LoadedValues* pValues)
{
    const char* pValueName = ObjectUtil::GetString(pXMLReader, "Name", nullptr);
    ObjectUtil::GetInt(pXMLReader, "ID", 0);
    if (pValueName == nullptr)
    {
        StatusPrintf(SU_Engine, SI_Warning, "Registry: a value without \"Name\" in '%s' skipped\n", pKeyPath);
        return;
    }
    void* hData = ObjectUtil::GetObjectTag(pXMLReader, "Data", 0);
    if (hData == nullptr)
    {
        StatusPrintf(SU_Engine, SI_Warning, "Registry: '%s\\%s' has no \"Data\" and is skipped\n", pKeyPath,
                     pValueName);
        return;
    }

    LoadedValue value;
    VXCopy(value.m_KeyPath, pKeyPath, sizeof(value.m_KeyPath));
    value.m_pValueName = pValueName;
    value.m_Type = RegistryHandle::DataType_Invalid;
    value.m_Stored = 0;
    value.m_Int = 0;
    value.m_Float = 0.0f;
    value.m_pText = nullptr;
    if (pXMLReader->IsBOOLValueType(hData))
    {
        value.m_Type = RegistryHandle::DataType_Bool;
        value.m_Stored = pXMLReader->GetTagValueBOOL(hData, &value.m_Int, 1);
    }
    else if (pXMLReader->IsIntValueType(hData))
    {
        value.m_Type = RegistryHandle::DataType_Int;
        value.m_Stored = pXMLReader->GetTagValue(hData, &value.m_Int, 1);
    }
    else if (pXMLReader->IsFloatValueType(hData))
    {
        value.m_Type = RegistryHandle::DataType_Float;
        value.m_Stored = pXMLReader->GetTagValue(hData, &value.m_Float, 1);
    }
    else if (pXMLReader->IsUnsignedIntValueType(hData))
    {
        value.m_Type = RegistryHandle::DataType_UInt;
        unsigned int u = 0;
        value.m_Stored = pXMLReader->GetTagValue(hData, &u, 1);
        memcpy(&value.m_Int, &u, sizeof(u));
    }
    else if (pXMLReader->IsMatrixValueType(hData))
    {
        value.m_Type = RegistryHandle::DataType_Matrix;
        value.m_Stored = pXMLReader->GetTagValue(hData, &value.m_Matrix, 1);
    }
    else if (pXMLReader->IsStringValueType(hData))
    {
        value.m_Type = RegistryHandle::DataType_String;
        value.m_pText = pXMLReader->GetTagValueString(hData);
        value.m_Stored = value.m_pText != nullptr;
    }
    else if (pXMLReader->IsVectorValueType(hData))
    {
        value.m_Type = RegistryHandle::DataType_Vector;
        value.m_Stored = pXMLReader->GetTagValue(hData, &value.m_Vector, 1);
    }
    pValues->m_Values.Add(value);
}

// Under the lock, in document order: a later value of the same name wins.
void Registry::MergeValues(const LoadedValues& values)
{
    ScopeLock lock(m_Lock);
    for (int i = 0; i < values.m_Values.GetSize(); ++i)
    {
        const LoadedValue& value = values.m_Values[i];
        if (value.m_Type == LoadedValue::Type_TooDeep)
        {
            AddReport(ReportSite_TooDeep, 0, 0, value.m_KeyPath);
            continue;
        }
        // A handle made here keeps this load's reference for the rest of the run.
        RegistryHandle* pRegistryHandle = FindHandle(value.m_KeyPath, value.m_pValueName);
        if (pRegistryHandle == nullptr)
            pRegistryHandle = AllocHandle(value.m_KeyPath, value.m_pValueName);

        if (value.m_Type == RegistryHandle::DataType_Invalid)
        {
            AddReport(ReportSite_Unsupported, 0, 0, nullptr);
            continue;
        }
        RegistryHandle::DataType handleType = pRegistryHandle->GetDataType();
        if (handleType != RegistryHandle::DataType_Invalid && handleType != value.m_Type)
            AddReport(ReportSite_Mismatch, value.m_Type, handleType, nullptr);
        if (!value.m_Stored)
            continue;
        switch (value.m_Type)
        {
        case RegistryHandle::DataType_Bool: pRegistryHandle->SetValue(value.m_Int == 1); break;
        case RegistryHandle::DataType_Int: pRegistryHandle->SetValue(value.m_Int); break;
        case RegistryHandle::DataType_Float: pRegistryHandle->SetValue(value.m_Float); break;
        case RegistryHandle::DataType_UInt:
        {
            unsigned int u;
            memcpy(&u, &value.m_Int, sizeof(u));
            pRegistryHandle->SetValue(u);
            break;
        }
        case RegistryHandle::DataType_Matrix: pRegistryHandle->SetValue(value.m_Matrix); break;
        case RegistryHandle::DataType_String: pRegistryHandle->SetValue(value.m_pText); break;
        case RegistryHandle::DataType_Vector: pRegistryHandle->SetValue(value.m_Vector); break;
        default: break;
        }
    }
}
