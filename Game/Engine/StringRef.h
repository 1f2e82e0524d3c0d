// One interned text and the number of its holders; copies share the text.
#pragma once

class StringRef
{
public:
    StringRef() : m_RefCount(0), m_pString(nullptr) {}

    // The copy lands in the heap current at the call.
    void Init(const char* pString);
    void UnInit();

    void AddRef() { ++m_RefCount; }
    void RemoveRef();

    unsigned int GetRefCount() const { return m_RefCount; }
    const char*  GetString() const { return m_pString; }

private:
    unsigned int m_RefCount;
    char*        m_pString;
};
