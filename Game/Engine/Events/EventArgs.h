// Packed event arguments: every value takes a 16-byte slot (a matrix 48) in signature order, and
// strings travel as frame copies. EventArgs builds and reads the same bytes for scripts.
#pragma once

#include "Engine/Core/Debug.h"
#include "Engine/Events/EventHandler.h"

#include <string.h>
#include <type_traits>

class AssetHandle;
class EntityHandle;
class Matrix;
class Vector;

template <typename T>
struct EventSlotSize
{
    enum { Value = sizeof(T) <= 16 ? 16 : (sizeof(T) + 15) & ~15 };
};

// Values are copied bytewise: queue records are only 4-byte aligned and pointers are 8 bytes here.
template <typename T>
struct EventSlot
{
    static_assert(std::is_trivially_copyable<T>::value, "event arguments are copied as bytes");

    static void Write(char* pSlot, const T& value) { memcpy(pSlot, &value, sizeof(T)); }
    static T    Read(const char* pSlot)
    {
        T value;
        memcpy(static_cast<void*>(&value), pSlot, sizeof(T));
        return value;
    }
};

// A string slot holds the address of a frame copy, never the caller's pointer.
template <>
struct EventSlot<const char*>
{
    static void        Write(char* pSlot, const char* pText);
    static const char* Read(const char* pSlot)
    {
        const char* pText;
        memcpy(&pText, pSlot, sizeof(pText));
        return pText;
    }
};

template <>
struct EventSlot<char*>
{
    static void  Write(char* pSlot, char* pText) { EventSlot<const char*>::Write(pSlot, pText); }
    static char* Read(const char* pSlot) { return const_cast<char*>(EventSlot<const char*>::Read(pSlot)); }
};

template <typename T>
inline void insert(char*& pCursor, const T& value)
{
    EventSlot<T>::Write(pCursor, value);
    pCursor += EventSlotSize<T>::Value;
}

template <typename T>
inline T extract(const char*& pCursor)
{
    T value = EventSlot<T>::Read(pCursor);
    pCursor += EventSlotSize<T>::Value;
    return value;
}

// Byte offsets of the arguments of one list, fixed at compile time.
template <typename... A>
struct EventArgLayout
{
    static constexpr unsigned Size = (0u + ... + (unsigned)EventSlotSize<A>::Value);

    template <unsigned I>
    static constexpr unsigned Offset()
    {
        constexpr unsigned sizes[] = {(unsigned)EventSlotSize<A>::Value..., 0u};
        unsigned offset = 0;
        for (unsigned k = 0; k < I; ++k)
            offset += sizes[k];
        return offset;
    }
};

class EventArgs
{
public:
    explicit EventArgs(unsigned int dataSize);
    virtual ~EventArgs();

    void        Reset();
    void        BeginRead();
    unsigned    GetArgsSize() const { return m_ArgsSize; }
    const char* GetArgs() const { return m_pData; }
    void        SetArgs(const ArgumentContainer_t* pArgs);

    // An add that does not fit reports and leaves the arguments as they were.
    void AddAssetHandle(AssetHandle* pHandle) { AddSlot(pHandle, "AddAssetHandle"); }
    void AddBOOL(int value) { AddSlot(value, "AddBOOL"); }
    void AddEntityHandle(EntityHandle* pHandle) { AddSlot(pHandle, "AddEntityHandle"); }
    void AddInt(int value) { AddSlot(value, "AddInt"); }
    void AddFloat(float value) { AddSlot(value, "AddFloat"); }
    void AddString(const char* pText) { AddSlot(pText, "AddString"); }
    void AddUnsignedInt(unsigned int value) { AddSlot(value, "AddUnsignedInt"); }
    void AddVoid(void* pValue) { AddSlot(pValue, "AddVoid"); }
    template <typename M = Matrix>
    void AddMatrix(const M& value)
    {
        AddSlot(value, "AddMatrix");
    }
    template <typename V = Vector>
    void AddVector(const V& value)
    {
        AddSlot(value, "AddVector");
    }

    // A read past the arguments or the buffer reports and returns a zero value.
    AssetHandle*  GetAssetHandle();
    int           GetBOOL();
    EntityHandle* GetEntityHandle();
    int           GetInt();
    float         GetFloat();
    const char*   GetString();
    void*         GetVoid();
    unsigned int  GetUnsignedInt();
    template <typename M = Matrix>
    M GetMatrix()
    {
        VX_ASSERT((unsigned int)(m_pArgPointer - m_pData) < m_ArgsSize,
                  "EventArgs::GetMatrix() - Attempting to get a value, but all arguments have already been read.");
        return CanRead(EventSlotSize<M>::Value) ? Take<M>() : Zero<M>();
    }
    template <typename V = Vector>
    V GetVector()
    {
        VX_ASSERT((unsigned int)(m_pArgPointer - m_pData) < m_ArgsSize,
                  "EventArgs::GetVector() - Attempting to get a value, but all arguments have already been read.");
        return CanRead(EventSlotSize<V>::Value) ? Take<V>() : Zero<V>();
    }

private:
    EventArgs(const EventArgs&) = delete;
    EventArgs& operator=(const EventArgs&) = delete;

    int HasRoom(unsigned slotSize, const char* pAdd);
    // The slot starts inside the arguments and ends inside the buffer; the callers report the first.
    int CanRead(unsigned slotSize);

    template <typename T>
    void AddSlot(const T& value, const char* pAdd)
    {
        if (!HasRoom(EventSlotSize<T>::Value, pAdd))
            return;
        insert<T>(m_pArgPointer, value);
        m_ArgsSize += EventSlotSize<T>::Value;
    }
    // The engine's vector and matrix leave their values unset when default-constructed.
    template <typename T>
    static T Zero()
    {
        T value;
        memset(static_cast<void*>(&value), 0, sizeof(T));
        return value;
    }
    template <typename T>
    T Take()
    {
        const char* pCursor = m_pArgPointer;
        T value = extract<T>(pCursor);
        m_pArgPointer = const_cast<char*>(pCursor);
        return value;
    }

    unsigned int m_DataSize;
    char*        m_pData;
    unsigned int m_ArgsSize;
    char*        m_pArgPointer;
};
