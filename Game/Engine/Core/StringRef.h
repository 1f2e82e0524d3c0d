// One interned text and the number of its holders; copies share the text. The length rides in the
// space the count leaves before the pointer, so a pool compares lengths before bytes.
#pragma once

class StringRef
{
public:
    StringRef() : m_RefCount(0), m_Length(0), m_pString(nullptr) {}

    // The copy lands in the heap current at the call.
    void Init(const char* pString);
    void UnInit();

    void AddRef() { ++m_RefCount; }
    void RemoveRef();

    unsigned int GetRefCount() const { return m_RefCount; }
    const char*  GetString() const { return m_pString; }
    unsigned int GetLength() const { return m_Length; }

private:
    unsigned int m_RefCount;
    unsigned int m_Length;   // of the text, without its terminator
    char*        m_pString;
};
