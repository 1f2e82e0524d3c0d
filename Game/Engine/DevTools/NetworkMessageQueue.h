// The byte queue between the link's socket and the main thread: whole messages back to back.
#pragma once

#include "Engine/DevTools/NetworkMessage.h"

class Socket;

class NetworkMessageQueue
{
public:
    // No message may claim more than this: a larger size means a broken or hostile peer.
    enum { MAX_PACKET_SIZE = 16 * 1024 * 1024 };
    // Messages added while this much waits are dropped: a peer that stops reading cannot make the
    // queue take all memory.
    enum { DEFAULT_MAX_QUEUED_SIZE = 2 * MAX_PACKET_SIZE };

    NetworkMessageQueue();
    ~NetworkMessageQueue();

    void Initialize(unsigned int capacity = 0x100000);
    void Uninitialize();
    void Reset();

    void Add(const NetworkMessage::Stream& stream);
    void         SetMaxQueuedSize(unsigned int size) { m_MaxQueuedSize = size; }
    // Messages Add dropped since the last Reset.
    unsigned int GetNumDropped() const { return m_NumDropped; }
    void Write(Socket* pSocket);
    // 0 when the stream is corrupt (a message size below the header or above the cap): the
    // caller drops the connection.
    int  Read(Socket* pSocket);
    // Appends received bytes (what Read does after the socket call); 0 on a corrupt stream.
    int  Append(const void* pData, unsigned int size);

    void                           EnumReset() { m_pCurrentEnum = nullptr; }
    const NetworkMessage::Stream*  EnumNext();
    void                           Flush();
    // Drops the messages up to and including pLast (one EnumNext gave): the rest wait for later.
    void                           FlushThrough(const NetworkMessage::Stream* pLast);

    int          IsCorrupt() const;
    unsigned int GetCurrentSize() const { return m_CurrentSize; }
    unsigned int GetMaxSize() const { return m_MaxSize; }
    const char*  GetBuffer() const { return m_pBuffer; }

    unsigned int                  GetQueueSizeRemaining(const NetworkMessage::Stream* p) const;
    const NetworkMessage::Stream* GetNextStream(const NetworkMessage::Stream* p) const;
    const NetworkMessage::Stream* GetNextCompleteStream(const NetworkMessage::Stream* p) const;

private:
    NetworkMessageQueue(const NetworkMessageQueue&) = delete;
    NetworkMessageQueue& operator=(const NetworkMessageQueue&) = delete;

    int  IsComplete(const NetworkMessage::Stream* p) const;
    int  Grow(unsigned int capacity);

    uint32_t                      m_CurrentSize;
    uint32_t                      m_MaxSize;
    char*                         m_pBuffer;
    const NetworkMessage::Stream* m_pCurrentEnum;
    uint32_t                      m_MaxQueuedSize;
    uint32_t                      m_NumDropped;
};
