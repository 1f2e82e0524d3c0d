// A save object: a fixed, 32-byte aligned buffer that is the file's image. Every file of an
// object is exactly its buffer's size.
#pragma once

class ISeekableInputStream;
class ISeekableOutputStream;

class ISerializeable
{
public:
    ISerializeable() : m_pBuffer(nullptr), m_BufferSize(0) {}
    virtual ~ISerializeable() {}

    virtual int            SaveData(ISeekableOutputStream* pStream) = 0;
    virtual int            LoadData(ISeekableInputStream* pStream) = 0;
    virtual unsigned char* GetBuffer() { return m_pBuffer; }
    virtual unsigned int   GetBufferSize() { return m_BufferSize; }

protected:
    unsigned char* m_pBuffer;
    unsigned int   m_BufferSize;
};
