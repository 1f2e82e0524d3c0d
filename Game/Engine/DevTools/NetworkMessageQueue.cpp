/*
 * Keeps messages back to back in one growing byte buffer, with m_CurrentSize bytes in use from the
 * front. For sending, Add copies whole messages in and Write removes the bytes the socket took.
 * For receiving, Read or Append adds raw bytes, which may end in the middle of a message, and
 * EnumNext hands out the complete ones; Flush or FlushThrough then drops the handled messages and
 * moves the rest to the front. Growing and flushing move bytes, so stream pointers given out
 * earlier must not be used afterwards. The queue takes no lock: callers on several threads need
 * their own.
 */
#include "Engine/DevTools/NetworkMessageQueue.h"

#include "Engine/DevTools/Socket.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/MemoryManager.h"

#include <string.h>

typedef NetworkMessage::Stream Stream;

namespace
{
int SizeIsSane(unsigned int packetSize)
{
    return packetSize >= NetworkMessage::HEADER_SIZE && packetSize <= NetworkMessageQueue::MAX_PACKET_SIZE;
}
}  // namespace

NetworkMessageQueue::NetworkMessageQueue()
    : m_CurrentSize(0), m_MaxSize(0), m_pBuffer(nullptr), m_pCurrentEnum(nullptr),
      m_MaxQueuedSize(DEFAULT_MAX_QUEUED_SIZE), m_NumDropped(0)
{
}

NetworkMessageQueue::~NetworkMessageQueue()
{
    Uninitialize();
}

void NetworkMessageQueue::Initialize(unsigned int capacity)
{
    AllocationScope scope("Debug");
    Uninitialize();
    m_CurrentSize = 0;
    m_MaxSize = capacity;
    m_pBuffer = (char*)VXmalloc(m_MaxSize, __FILE__, __LINE__);
    m_pCurrentEnum = nullptr;
}

void NetworkMessageQueue::Uninitialize()
{
    if (m_pBuffer != nullptr)
        VXfree(m_pBuffer);
    m_pBuffer = nullptr;
    m_CurrentSize = 0;
    m_MaxSize = 0;
    m_pCurrentEnum = nullptr;
}

// The buffer, its capacity and the queue limit are kept, so a limit that Add lowered after a
// failed Grow stays lowered.
void NetworkMessageQueue::Reset()
{
    m_CurrentSize = 0;
    m_NumDropped = 0;
    m_pCurrentEnum = nullptr;
}

int NetworkMessageQueue::Grow(unsigned int capacity)
{
    // Nothing is assigned on failure, so the caller can go on with the old buffer and capacity.
    char* pBuffer = (char*)VXrealloc(m_pBuffer, capacity, __FILE__, __LINE__);
    if (pBuffer == nullptr)
        return 0;
    // The enumeration points into the old buffer.
    if (m_pCurrentEnum != nullptr)
        m_pCurrentEnum = (const Stream*)(pBuffer + ((const char*)m_pCurrentEnum - m_pBuffer));
    m_pBuffer = pBuffer;
    m_MaxSize = capacity;
    return 1;
}

void NetworkMessageQueue::Add(const Stream& stream)
{
    unsigned int size = Stream::PacketSizeAt(&stream);
    if (m_pBuffer == nullptr || !SizeIsSane(size))
        return;
    // Summed in 64 bits, since two large 32-bit sizes could wrap to a small total and pass.
    if ((unsigned long long)m_CurrentSize + size > m_MaxQueuedSize)
    {
        ++m_NumDropped;
        return;
    }
    if (m_MaxSize - m_CurrentSize < size)
    {
        // Room for twice the new total: 900,000 bytes held in a 1,048,576-byte buffer and 200,000
        // more ask for 2,200,000. Capping at the limit still leaves enough, as the check above has
        // shown that the total fits it.
        unsigned long long capacity = 2ull * (m_CurrentSize + size);
        if (capacity > m_MaxQueuedSize)
            capacity = m_MaxQueuedSize;
        if (!Grow((unsigned int)capacity))
        {
            // The heap gave what it could: later messages past it are dropped without another try.
            m_MaxQueuedSize = m_MaxSize;
            ++m_NumDropped;
            return;
        }
    }
    memcpy(m_pBuffer + m_CurrentSize, &stream, size);
    m_CurrentSize += size;
}

void NetworkMessageQueue::Write(Socket* pSocket)
{
    if (m_CurrentSize == 0)
        return;
    unsigned int written = 0;
    pSocket->Write(m_pBuffer, m_CurrentSize, &written);
    if (written == 0)
        return;
    if (written > m_CurrentSize)
        written = m_CurrentSize;
    // The socket may take only part of a message, so the front can be the tail of one: a queue
    // being written must not be enumerated.
    memmove(m_pBuffer, m_pBuffer + written, m_CurrentSize - written);
    m_CurrentSize -= written;
}

int NetworkMessageQueue::IsCorrupt() const
{
    // Only the oldest message's header can be trusted to exist; later ones are checked as reached.
    const Stream* p = nullptr;
    while ((p = (p == nullptr ? (m_CurrentSize >= NetworkMessage::HEADER_SIZE ? (const Stream*)m_pBuffer : nullptr)
                              : GetNextStream(p))) != nullptr)
    {
        // A cut-off header or message at the end is normal, since the rest may still be on its
        // way; only a readable size out of range is corrupt.
        if (GetQueueSizeRemaining(p) < NetworkMessage::HEADER_SIZE)
            return 0;
        if (!SizeIsSane(Stream::PacketSizeAt(p)))
            return 1;
        if (!IsComplete(p))
            return 0;
    }
    return 0;
}

int NetworkMessageQueue::Read(Socket* pSocket)
{
    if (m_pBuffer == nullptr)
        return !IsCorrupt();
    if (m_CurrentSize == m_MaxSize)
    {
        // Full of whole messages: the main thread takes them. A message larger than the buffer that
        // cannot grow would hold it full for good: the stream is given up instead.
        if (m_CurrentSize >= NetworkMessage::HEADER_SIZE && IsComplete((const Stream*)m_pBuffer))
            return !IsCorrupt();
        unsigned int packetSize = m_CurrentSize >= NetworkMessage::HEADER_SIZE ? Stream::PacketSizeAt(m_pBuffer) : 0;
        if (packetSize <= m_MaxSize || !Grow(packetSize))
            return 0;
    }
    unsigned int amount = 0;
    pSocket->Read(m_pBuffer + m_CurrentSize, m_MaxSize - m_CurrentSize, &amount);
    m_CurrentSize += amount;
    if (IsCorrupt())
        return 0;
    if (m_CurrentSize >= NetworkMessage::HEADER_SIZE)
    {
        // A message larger than the buffer could never become complete, so the buffer grows to its
        // exact size and the socket is read again: with 1 MiB of capacity, a 3 MiB message gives a
        // 3 MiB buffer.
        unsigned int packetSize = Stream::PacketSizeAt(m_pBuffer);
        if (packetSize > m_MaxSize && Grow(packetSize))
        {
            amount = 0;
            pSocket->Read(m_pBuffer + m_CurrentSize, m_MaxSize - m_CurrentSize, &amount);
            m_CurrentSize += amount;
            if (IsCorrupt())
                return 0;
        }
    }
    return 1;
}

int NetworkMessageQueue::Append(const void* pData, unsigned int size)
{
    if (m_pBuffer == nullptr)
        return 0;
    while (size > 0)
    {
        // Doubling alone would leave a capacity of zero at zero; the added header size gets it
        // going.
        if (m_CurrentSize == m_MaxSize && !Grow(m_MaxSize * 2 + NetworkMessage::HEADER_SIZE))
            return 0;
        unsigned int amount = m_MaxSize - m_CurrentSize < size ? m_MaxSize - m_CurrentSize : size;
        memcpy(m_pBuffer + m_CurrentSize, pData, amount);
        m_CurrentSize += amount;
        pData = (const char*)pData + amount;
        size -= amount;
    }
    return !IsCorrupt();
}

unsigned int NetworkMessageQueue::GetQueueSizeRemaining(const Stream* p) const
{
    return m_CurrentSize - (unsigned int)((const char*)p - m_pBuffer);
}

int NetworkMessageQueue::IsComplete(const Stream* p) const
{
    unsigned int remaining = GetQueueSizeRemaining(p);
    if (remaining < NetworkMessage::HEADER_SIZE)
        return 0;
    unsigned int packetSize = Stream::PacketSizeAt(p);
    return SizeIsSane(packetSize) && packetSize <= remaining;
}

const Stream* NetworkMessageQueue::GetNextStream(const Stream* p) const
{
    unsigned int remaining = GetQueueSizeRemaining(p);
    if (remaining < NetworkMessage::HEADER_SIZE)
        return nullptr;
    unsigned int packetSize = Stream::PacketSizeAt(p);
    // A size below the header would step on the spot (or backwards) for ever.
    if (!SizeIsSane(packetSize) || packetSize >= remaining)
        return nullptr;
    return (const Stream*)((const char*)p + packetSize);
}

const Stream* NetworkMessageQueue::GetNextCompleteStream(const Stream* p) const
{
    const Stream* pCandidate;
    if (p == nullptr)
        pCandidate = m_CurrentSize > 0 ? (const Stream*)m_pBuffer : nullptr;
    else
        pCandidate = GetNextStream(p);
    return pCandidate != nullptr && IsComplete(pCandidate) ? pCandidate : nullptr;
}

const Stream* NetworkMessageQueue::EnumNext()
{
    // At the end m_pCurrentEnum stays on the last message given, so a later call goes on from
    // there once more bytes have arrived.
    const Stream* pNext = GetNextCompleteStream(m_pCurrentEnum);
    if (pNext != nullptr)
        m_pCurrentEnum = pNext;
    return pNext;
}

void NetworkMessageQueue::FlushThrough(const Stream* pLast)
{
    m_pCurrentEnum = nullptr;
    if (pLast == nullptr || (const char*)pLast < m_pBuffer || (const char*)pLast >= m_pBuffer + m_CurrentSize)
        return;
    // With messages of 100 and 60 bytes and 40 bytes of a third, flushing through the second moves
    // those 40 to the front. No next stream means that pLast ended the data.
    const Stream* pNext = GetNextStream(pLast);
    if (pNext == nullptr)
    {
        m_CurrentSize = 0;
        return;
    }
    unsigned int remaining = GetQueueSizeRemaining(pNext);
    memmove(m_pBuffer, pNext, remaining);
    m_CurrentSize = remaining;
}

void NetworkMessageQueue::Flush()
{
    m_pCurrentEnum = nullptr;
    if (m_CurrentSize < NetworkMessage::HEADER_SIZE)
        return;
    const Stream* p = (const Stream*)m_pBuffer;
    while (p != nullptr && IsComplete(p))
    {
        const Stream* pNext = GetNextStream(p);
        if (pNext == nullptr)
        {
            m_CurrentSize = 0;
            return;
        }
        p = pNext;
    }
    // p is now the first message that is not complete; its bytes stay, as the next Read continues
    // it.
    unsigned int remaining = GetQueueSizeRemaining(p);
    memmove(m_pBuffer, p, remaining);
    m_CurrentSize = remaining;
}
