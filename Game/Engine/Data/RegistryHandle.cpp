/*
 * Keeps one typed value in a union and mirrors its type and first 32-bit word in one atomic.
 * Setters take the registry lock, let SetDataType free the old storage and make the new, then
 * write the value; the scalar ones publish it once more. Scalar getters read just the atomic,
 * while matrix, vector and text getters look at the union under the lock. Names and texts are
 * references into the registry's string pool, given back when they are replaced or released.
 */
#include "Engine/Data/RegistryHandle.h"

#include "Engine/Core/Debug.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Data/Registry.h"
#include "Engine/Core/StringRef.h"
#include "Engine/Core/StringUtil.h"
#include "Engine/Math/Vector.h"

#include <string.h>

namespace
{
// Holds the registry lock for one value access.
class ValueLock
{
public:
    // The scope ends the lock on the getters' early return as well as at the closing brace, which
    // comes before CheckType can assert.
    ValueLock() { Registry::Instance()->Lock(); }
    ~ValueLock() { Registry::Instance()->Unlock(); }
};

// The low 32-bit word of the value, as the scalar getters reinterpret it after a failed check.
template <typename T>
T ReadWord(const unsigned int* pWord)
{
    T value;
    // Copies the first sizeof(T) bytes in memory order, so a bool comes from the byte where the
    // union keeps it, whatever the byte order.
    memcpy(&value, pWord, sizeof(T));
    return value;
}
} // namespace

RegistryHandle::RegistryHandle() : m_RefCount(0), m_pKeyName(nullptr), m_pValueName(nullptr), m_DataType(DataType_Invalid), m_Scalar(0)
{
    memset(&m_Data, 0, sizeof(m_Data));
}

// The count starts at zero: building a handle takes no reference on it.
RegistryHandle::RegistryHandle(const char* pKeyName, const char* pValueName)
    : m_RefCount(0), m_pKeyName(Registry::Instance()->AllocString(pKeyName)),
      m_pValueName(Registry::Instance()->AllocString(pValueName)), m_DataType(DataType_Invalid), m_Scalar(0)
{
    memset(&m_Data, 0, sizeof(m_Data));
}

RegistryHandle::~RegistryHandle()
{
    VX_ASSERT(m_RefCount == 0, "Attempting to delete a RegistryHandle that still has references (%d)", m_RefCount);
    Release();
}

void RegistryHandle::Release()
{
    // Going to Invalid frees a matrix, vector or text and publishes type 0. On a second run the
    // type is already Invalid, so nothing is freed twice.
    SetDataType(DataType_Invalid);
    if (m_pKeyName != nullptr || m_pValueName != nullptr)
    {
        Registry::Instance()->FreeString(m_pKeyName);
        Registry::Instance()->FreeString(m_pValueName);
        m_pKeyName = nullptr;
        m_pValueName = nullptr;
    }
    m_RefCount = 0;
}

void RegistryHandle::RemoveRef()
{
    VX_ASSERT(m_RefCount > 0, "RegistryHandle '%s\\%s' is already at 0 references", GetKeyName(), GetValueName());
    // Without this test a surplus release would wrap the unsigned count from 0 to 4294967295.
    if (m_RefCount > 0)
        --m_RefCount;
}

const char* RegistryHandle::DataTypeToString(DataType dataType)
{
    switch (dataType)
    {
    case DataType_Bool: return "DataType_Bool";
    case DataType_Float: return "DataType_Float";
    case DataType_Int: return "DataType_Int";
    case DataType_UInt: return "DataType_UInt";
    case DataType_Matrix: return "DataType_Matrix";
    case DataType_String: return "DataType_String";
    case DataType_Vector: return "DataType_Vector";
    default: return "DataType_Invalid";
    }
}

void RegistryHandle::SetDataType(DataType dataType)
{
    // An unchanged type keeps its storage: a second matrix is copied into the same Matrix, and an
    // old text stays in place for SetValue to give back.
    if (dataType == m_DataType)
        return;

    // The old storage has to go while m_DataType still says which union member is in use.
    switch (m_DataType)
    {
    case DataType_Matrix: delete m_Data.m_pMatrix; break;
    case DataType_Vector: delete m_Data.m_pVector; break;
    case DataType_String: Registry::Instance()->FreeString(m_Data.m_pString); break;
    default: break;
    }

    m_DataType = dataType;
    // Clears the freed pointer and the bytes that a bool leaves untouched, so no old bits reach
    // the published word.
    memset(&m_Data, 0, sizeof(m_Data));

    if (dataType == DataType_Matrix || dataType == DataType_Vector)
    {
        AllocationScope scope("Engine");
        VXSetMemoryInfo(__FILE__, __LINE__);
        if (dataType == DataType_Matrix)
            m_Data.m_pMatrix = new Matrix;
        else
            m_Data.m_pVector = new Vector;
    }
    PublishScalar();
}

void RegistryHandle::PublishScalar()
{
    unsigned int word;
    memcpy(&word, &m_Data, sizeof(word));
    // Type and value travel in one store, so a reader without the lock cannot pair one type with
    // another type's value. Int 5 is published as 0x0000000300000005.
    m_Scalar.store((unsigned long long)(unsigned int)m_DataType << 32 | word, std::memory_order_release);
}

void RegistryHandle::ReadScalar(DataType* pStored, unsigned int* pWord) const
{
    unsigned long long scalar = m_Scalar.load(std::memory_order_acquire);
    *pStored = (DataType)(int)(scalar >> 32);
    *pWord = (unsigned int)scalar;
}

const char* RegistryHandle::GetKeyName() const
{
    return m_pKeyName != nullptr ? m_pKeyName->GetString() : "";
}

const char* RegistryHandle::GetValueName() const
{
    return m_pValueName != nullptr ? m_pValueName->GetString() : "";
}

void RegistryHandle::GetPath(char* pPath, unsigned long bufferSize) const
{
    // A handle without names gives a lone backslash.
    VXFormat(pPath, bufferSize, "%s\\%s", GetKeyName(), GetValueName());
}

int RegistryHandle::CheckType(DataType requested, DataType stored)
{
    // Named as the field it was read from, which the reports quote.
    const DataType m_DataType = stored;
    if (m_DataType == requested)
        return 1;
    // One site per requested type, so Skip silences only reads of that type.
    const char* pStored = DataTypeToString(m_DataType);
    const char* pWanted = DataTypeToString(requested);
    switch (requested)
    {
    case DataType_Bool:
        VX_ASSERT(m_DataType == DataType_Bool, "Attempting to access of DataType %s as DataType %s", pStored, pWanted);
        break;
    case DataType_Float:
        VX_ASSERT(m_DataType == DataType_Float, "Attempting to access of DataType %s as DataType %s", pStored, pWanted);
        break;
    case DataType_Int:
        VX_ASSERT(m_DataType == DataType_Int, "Attempting to access of DataType %s as DataType %s", pStored, pWanted);
        break;
    case DataType_UInt:
        VX_ASSERT(m_DataType == DataType_UInt, "Attempting to access of DataType %s as DataType %s", pStored, pWanted);
        break;
    case DataType_Matrix:
        VX_ASSERT(m_DataType == DataType_Matrix, "Attempting to access of DataType %s as DataType %s", pStored, pWanted);
        break;
    case DataType_String:
        VX_ASSERT(m_DataType == DataType_String, "Attempting to access of DataType %s as DataType %s", pStored, pWanted);
        break;
    default:
        VX_ASSERT(m_DataType == DataType_Vector, "Attempting to access of DataType %s as DataType %s", pStored, pWanted);
        break;
    }
    return 0;
}

// A failed check is reported after the registry's lock is let go: the assert window takes locks that
// come before it. After a failed check the scalar getters hand out the stored word as the requested
// type; a word that holds a pointer is not handed out.
void RegistryHandle::GetValue(bool* pValue) const
{
    DataType     stored;
    unsigned int word;
    ReadScalar(&stored, &word);
    // The check only reports; the range test below decides the result. Types 0 to 4 hold a plain
    // word, 5 to 7 hold pointers and give false. An Invalid handle has a zero word and also reads
    // false.
    CheckType(DataType_Bool, stored);
    *pValue = stored <= DataType_UInt ? ReadWord<unsigned char>(&word) != 0 : false;
}

void RegistryHandle::GetValue(float* pValue) const
{
    DataType     stored;
    unsigned int word;
    ReadScalar(&stored, &word);
    CheckType(DataType_Float, stored);
    *pValue = stored <= DataType_UInt ? ReadWord<float>(&word) : 0.0f;
}

void RegistryHandle::GetValue(int* pValue) const
{
    DataType     stored;
    unsigned int word;
    ReadScalar(&stored, &word);
    // After the report a stored unsigned 4294967295 still comes back, as -1.
    CheckType(DataType_Int, stored);
    *pValue = stored <= DataType_UInt ? ReadWord<int>(&word) : 0;
}

void RegistryHandle::GetValue(unsigned int* pValue) const
{
    DataType     stored;
    unsigned int word;
    ReadScalar(&stored, &word);
    CheckType(DataType_UInt, stored);
    *pValue = stored <= DataType_UInt ? ReadWord<unsigned int>(&word) : 0u;
}

// The composite and text getters leave the destination alone after a failed check.
void RegistryHandle::GetValue(Matrix* pValue) const
{
    DataType stored;
    {
        // The type test and the copy share one lock, so no setter can free the matrix between
        // them.
        ValueLock lock;
        stored = m_DataType;
        if (stored == DataType_Matrix)
        {
            *pValue = *m_Data.m_pMatrix;
            return;
        }
    }
    CheckType(DataType_Matrix, stored);
}

void RegistryHandle::GetValue(Vector* pValue) const
{
    DataType stored;
    {
        ValueLock lock;
        stored = m_DataType;
        if (stored == DataType_Vector)
        {
            *pValue = *m_Data.m_pVector;
            return;
        }
    }
    CheckType(DataType_Vector, stored);
}

void RegistryHandle::GetValue(const char** pValue) const
{
    DataType stored;
    {
        ValueLock lock;
        stored = m_DataType;
        // Just the pointer is handed out, not a copy of the characters. A text that was set from
        // null passes the type check and gives null.
        if (stored == DataType_String)
        {
            *pValue = m_Data.m_pString != nullptr ? m_Data.m_pString->GetString() : nullptr;
            return;
        }
    }
    CheckType(DataType_String, stored);
}

void RegistryHandle::SetValue(bool value)
{
    ValueLock lock;
    // The type goes first because a switch clears the union and would wipe a value written before
    // it.
    SetDataType(DataType_Bool);
    m_Data.m_Bool = value;
    // Needed even for an unchanged type, since SetDataType then returns without publishing.
    PublishScalar();
}

void RegistryHandle::SetValue(float value)
{
    ValueLock lock;
    SetDataType(DataType_Float);
    m_Data.m_Float = value;
    PublishScalar();
}

void RegistryHandle::SetValue(int value)
{
    ValueLock lock;
    SetDataType(DataType_Int);
    m_Data.m_Int = value;
    PublishScalar();
}

void RegistryHandle::SetValue(unsigned int value)
{
    ValueLock lock;
    SetDataType(DataType_UInt);
    m_Data.m_UInt = value;
    PublishScalar();
}

void RegistryHandle::SetValue(const Matrix& value)
{
    ValueLock lock;
    SetDataType(DataType_Matrix);
    // The copy is skipped when the allocation in SetDataType gave no matrix.
    if (m_Data.m_pMatrix != nullptr)
        *m_Data.m_pMatrix = value;
}

void RegistryHandle::SetValue(const Vector& value)
{
    ValueLock lock;
    SetDataType(DataType_Vector);
    if (m_Data.m_pVector != nullptr)
        *m_Data.m_pVector = value;
}

void RegistryHandle::SetValue(const char* pValue)
{
    ValueLock lock;
    // A handle that already held a text still has it after this call; coming from another type,
    // m_pString is null.
    SetDataType(DataType_String);
    // Intern first, then give back the old text, so setting a handle to its own text keeps it.
    StringRef* pOld = m_Data.m_pString;
    m_Data.m_pString = pValue != nullptr ? Registry::Instance()->AllocString(pValue) : nullptr;
    // No publish follows: the scalar getters do not hand out the word of a text.
    Registry::Instance()->FreeString(pOld);
}
