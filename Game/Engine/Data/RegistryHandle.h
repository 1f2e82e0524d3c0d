// One named, typed value of the registry. Holders keep a pointer and read and write through it.
#pragma once

#include <atomic>

class Matrix;
class StringRef;
class Vector;

class RegistryHandle
{
public:
    // Stored types come from settings files: every int is a value, refused where it is not a type.
    enum DataType : int
    {
        DataType_Invalid = 0,
        DataType_Bool = 1,
        DataType_Float = 2,
        DataType_Int = 3,
        DataType_UInt = 4,
        DataType_Matrix = 5,
        DataType_String = 6,
        DataType_Vector = 7
    };

    RegistryHandle();
    RegistryHandle(const char* pKeyName, const char* pValueName);
    ~RegistryHandle();

    // No lock here: holders go through Registry::AllocHandle, ReferenceHandle and FreeHandle.
    void         AddRef() { ++m_RefCount; }
    void         RemoveRef();
    unsigned int GetRefCount() const { return m_RefCount; }

    DataType           GetDataType() const { return (DataType)(int)(m_Scalar.load(std::memory_order_acquire) >> 32); }
    const char*        GetDataTypeName() const { return DataTypeToString(m_DataType); }
    static const char* DataTypeToString(DataType dataType);
    void               SetDataType(DataType dataType);

    const char*        GetKeyName() const;
    const char*        GetValueName() const;
    static const char* GetSeparator() { return "\\"; }
    void               GetPath(char* pPath, unsigned long bufferSize) const;

    // A scalar is read with no lock, from one word that holds its type and its value, so any thread
    // (a disc reader under its stream's lock among them) reads a setting while a load holds the
    // registry. Texts, vectors and matrices are copied under the registry lock, so a document merged
    // on the loader thread never frees storage that a reader is copying. A text handed out stays
    // valid until the value changes.
    void GetValue(bool* pValue) const;
    void GetValue(float* pValue) const;
    void GetValue(int* pValue) const;
    void GetValue(unsigned int* pValue) const;
    void GetValue(Matrix* pValue) const;
    void GetValue(Vector* pValue) const;
    void GetValue(const char** pValue) const;

    void SetValue(bool value);
    void SetValue(float value);
    void SetValue(int value);
    void SetValue(unsigned int value);
    void SetValue(const Matrix& value);
    void SetValue(const Vector& value);
    void SetValue(const char* pValue);

private:
    RegistryHandle(const RegistryHandle&) = delete;
    RegistryHandle& operator=(const RegistryHandle&) = delete;

    // Gives back the value's storage and both names; safe to run twice (the pool destroys its items
    // again at exit).
    void Release();
    // Reports a read of another type; 1 when the stored type is the requested one.
    static int CheckType(DataType requested, DataType stored);
    // Every change of the type or the value ends here, under the registry lock.
    void PublishScalar();
    void ReadScalar(DataType* pStored, unsigned int* pWord) const;

    union Data
    {
        bool         m_Bool;
        float        m_Float;
        int          m_Int;
        unsigned int m_UInt;
        Matrix*      m_pMatrix;
        StringRef*   m_pString;
        Vector*      m_pVector;
    };

    unsigned int m_RefCount;
    StringRef*   m_pKeyName;
    StringRef*   m_pValueName;
    DataType     m_DataType;
    Data         m_Data;
    std::atomic<unsigned long long> m_Scalar;   // the type above the value's low 32-bit word
};
