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
        AllocationScope scope("Engine");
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

// The registry's lock is the last one taken before the memory manager's: nothing that reports or
// reads the disc runs under it, so loads hold it only while they change the table.
void Registry::Load(const char* pPath)
{
    AllocationScope scope("Engine");

    // "Engine", "Engine.registry" and "Engine.any" all name the file "Engine.registry".
    char name[260];
    VXCopy(name, pPath != nullptr ? pPath : "", sizeof(name));
    char* pExtension = strrchr(name, '.');
    if (pExtension != nullptr)
        *pExtension = '\0';
    char fileName[260];
    VXFormat(fileName, sizeof(fileName), "%s.registry", name);

    XMLReader reader;
    int       loaded;
    {
        AllocationScope documentScope("Overflow");
        loaded = RegistryLoadDiscDocument(fileName, &reader);
    }
    if (loaded)
        MergeDocument(&reader);
}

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
    AllocationScope scope("Engine");
    MergeDocument(&reader);
}

void Registry::MergeDocument(XMLReader* pXMLReader)
{
    pXMLReader->SetCurrentTag(pXMLReader->GetRootTag());
    void* hRootKey = ObjectUtil::GetObjectTag(pXMLReader, "RootKey", 0);
    if (hRootKey == nullptr)
    {
        StatusPrintf(SU_Engine, SI_Warning, "Registry: settings document without \"RootKey\" ignored\n");
        return;
    }
    pXMLReader->SetCurrentTag(hRootKey);
    MergeKeys(pXMLReader, nullptr, 0);
}

void Registry::Load(XMLReader* pXMLReader, const char* pParentPath)
{
    AllocationScope scope("Engine");
    MergeKeys(pXMLReader, pParentPath, 0);
}

void Registry::MergeKeys(XMLReader* pXMLReader, const char* pParentPath, int depth)
{
    // Each level lengthens the key path, which is cut at 255 characters: deeper keys could only
    // repeat a path already reached, while a hostile document could exhaust the stack of the
    // loader thread that merges registry assets.
    if (depth >= MAX_KEY_DEPTH)
    {
        VX_ASSERT(depth < MAX_KEY_DEPTH, "Registry keys nested deeper than %d levels below '%s' skipped",
                  (int)MAX_KEY_DEPTH, pParentPath != nullptr ? pParentPath : "");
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
            MergeValue(pXMLReader, keyPath);
            return true;
        });
        pXMLReader->SetCurrentTag(hKey);
        MergeKeys(pXMLReader, keyPath, depth + 1);
        return true;
    });
}

// One site per document type, so that Skip silences the mismatches of one type only.
#define REGISTRY_CHECK_LOADED_TYPE(TYPE)                                                                   \
    VX_ASSERT(pRegistryHandle->GetDataType() == RegistryHandle::DataType_Invalid ||                        \
                  pRegistryHandle->GetDataType() == RegistryHandle::TYPE,                                  \
              "Loaded registry data does not match existing RegistryHandle type (%s)",                     \
              RegistryHandle::DataTypeToString(pRegistryHandle->GetDataType()))

void Registry::MergeValue(XMLReader* pXMLReader, const char* pKeyPath)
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

    // A handle made here keeps this load's reference for the rest of the run.
    RegistryHandle* pRegistryHandle;
    {
        ScopeLock lock(m_Lock);
        pRegistryHandle = FindHandle(pKeyPath, pValueName);
        if (pRegistryHandle == nullptr)
            pRegistryHandle = AllocHandle(pKeyPath, pValueName);
    }

    // A value the reader cannot hand out (too few elements) is reported by the reader and stored
    // nowhere.
    if (pXMLReader->IsBOOLValueType(hData))
    {
        REGISTRY_CHECK_LOADED_TYPE(DataType_Bool);
        int value = 0;
        if (pXMLReader->GetTagValueBOOL(hData, &value, 1))
            pRegistryHandle->SetValue(value == 1);
    }
    else if (pXMLReader->IsIntValueType(hData))
    {
        REGISTRY_CHECK_LOADED_TYPE(DataType_Int);
        int value = 0;
        if (pXMLReader->GetTagValue(hData, &value, 1))
            pRegistryHandle->SetValue(value);
    }
    else if (pXMLReader->IsFloatValueType(hData))
    {
        REGISTRY_CHECK_LOADED_TYPE(DataType_Float);
        float value = 0.0f;
        if (pXMLReader->GetTagValue(hData, &value, 1))
            pRegistryHandle->SetValue(value);
    }
    else if (pXMLReader->IsUnsignedIntValueType(hData))
    {
        REGISTRY_CHECK_LOADED_TYPE(DataType_UInt);
        unsigned int value = 0;
        if (pXMLReader->GetTagValue(hData, &value, 1))
            pRegistryHandle->SetValue(value);
    }
    else if (pXMLReader->IsMatrixValueType(hData))
    {
        REGISTRY_CHECK_LOADED_TYPE(DataType_Matrix);
        Matrix value;
        if (pXMLReader->GetTagValue(hData, &value, 1))
            pRegistryHandle->SetValue(value);
    }
    else if (pXMLReader->IsStringValueType(hData))
    {
        REGISTRY_CHECK_LOADED_TYPE(DataType_String);
        const char* pValue = pXMLReader->GetTagValueString(hData);
        if (pValue != nullptr)
            pRegistryHandle->SetValue(pValue);
    }
    else if (pXMLReader->IsVectorValueType(hData))
    {
        REGISTRY_CHECK_LOADED_TYPE(DataType_Vector);
        Vector value;
        if (pXMLReader->GetTagValue(hData, &value, 1))
            pRegistryHandle->SetValue(value);
    }
    else
    {
        VX_ASSERT(FALSE, "Attempting to load unsuppored RegistryHandle data type");
    }
}
