// One editor-link message: built for sending, or read in place over bytes that arrived.
// Every message is a 40-byte header (size, byte-order flag, name) and an untagged payload.
#pragma once

#include <stdint.h>

class EntityID;

class NetworkMessage
{
public:
    enum { HEADER_SIZE = 40, NAME_SIZE = 32 };

    struct Stream
    {
        uint32_t packetSize;     // big-endian unless littleEndian is set
        uint32_t littleEndian;
        char     name[NAME_SIZE];

        // Messages lie back to back at any alignment: the header is read through these.
        unsigned int GetPacketSize() const { return PacketSizeAt(this); }
        static unsigned int PacketSizeAt(const void* pStream);
        static int          IsLittleEndianAt(const void* pStream);
    };

    explicit NetworkMessage(unsigned int suggestedSize);
    // A view over a received message; the bytes must hold at least the header and the whole packet.
    explicit NetworkMessage(void* pData);
    ~NetworkMessage();

    void Clear();
    void SetName(const char* pName);

    void Add(const void* pData, unsigned long size);
    void Add(int value) { Add(&value, 1); }
    void Add(unsigned int value) { Add(&value, 1); }
    void Add(float value) { Add(&value, 1); }
    void Add(char value) { Add(&value, 1); }
    void Add(const int* pValues, unsigned int count);
    void Add(const unsigned int* pValues, unsigned int count);
    void Add(const float* pValues, unsigned int count);
    void Add(const char* pValues, unsigned int count);
    void Add(const EntityID& entityID);
    void AddString(const char* pString);

    // Readers never pass the packet's end: a read that would is refused, its output zeroed, and
    // the message marked as overrun so that the handler can drop it.
    int         Get(void* pData, unsigned long size);
    int         Get(char* pData, unsigned int count) { return Get((void*)pData, (unsigned long)count); }
    int         Get(int* pValues, unsigned int count);
    int         Get(unsigned int* pValues, unsigned int count);
    int         Get(float* pValues, unsigned int count);
    // Null when no NUL ends a string inside the packet.
    const char* GetString();
    int         GetString(char* pDst, unsigned long max);

    int          HasOverrun() const { return m_Overrun; }
    // A handler that finds a value out of range marks the message as broken.
    void         SetOverrun() { m_Overrun = 1; }
    int          Skip(unsigned long size);
    unsigned int GetBytesLeft() const;

    const Stream* GetStream() const { return m_pStream; }
    const char*   GetName() const { return m_pBuffer + 8; }
    unsigned int  GetSize() const { return Stream::PacketSizeAt(m_pBuffer); }
    const char*   GetBuffer() const { return m_pBuffer; }

private:
    NetworkMessage(const NetworkMessage&) = delete;
    NetworkMessage& operator=(const NetworkMessage&) = delete;

    void AddWords(const void* pValues, unsigned int count);
    int  GetWords(void* pValues, unsigned int count);

    Stream*  m_pStream;
    char*    m_pBuffer;
    uint32_t m_MaxSize;
    uint32_t m_ReadPos;
    int      m_SelfAllocated;
    int      m_Overrun;
};
