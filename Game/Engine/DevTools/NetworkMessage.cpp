/*
 * Builds and reads messages in one flat buffer whose first word is the packet's total size, header
 * included. Writing appends at that size and then raises it; reading moves a separate position
 * that starts after the header. A message that owns its buffer can grow, while a view over
 * received bytes refuses to be written and never frees them. Both directions share one overrun
 * mark: once set, further adds and reads do nothing useful, so a caller can make a run of calls
 * and check HasOverrun at the end.
 */
#include "Engine/DevTools/NetworkMessage.h"

#include "Engine/Core/Debug.h"
#include "Engine/Core/StringUtil.h"
#include "Engine/Entities/EntityID.h"
#include "Engine/Memory/MemoryManager.h"

#include <string.h>

namespace
{
uint32_t Swap32(uint32_t value)
{
    return __builtin_bswap32(value);
}

// The game writes its words big-endian, whatever the host's order.
uint32_t ToWire(uint32_t value)
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return Swap32(value);
#else
    return value;
#endif
}

// Copying the bytes avoids a misaligned or wrongly typed pointer access.
uint32_t LoadWord(const void* p)
{
    uint32_t value;
    memcpy(&value, p, 4);
    return value;
}

void StoreWord(void* p, uint32_t value)
{
    memcpy(p, &value, 4);
}
}  // namespace

int NetworkMessage::Stream::IsLittleEndianAt(const void* pStream)
{
    // Any non-zero value counts, so the flag's own byte order does not matter: 1 read swapped is
    // 0x01000000, still non-zero.
    return LoadWord((const char*)pStream + 4) != 0;
}

unsigned int NetworkMessage::Stream::PacketSizeAt(const void* pStream)
{
    uint32_t size = LoadWord(pStream);
    // A little-endian sender's word is already in host order here; a big-endian one is swapped.
    return IsLittleEndianAt(pStream) ? size : ToWire(size);
}

// The suggested size is for the payload alone: 100 allocates 140 bytes.
NetworkMessage::NetworkMessage(unsigned int suggestedSize)
    : m_pStream(nullptr), m_pBuffer(nullptr), m_MaxSize(suggestedSize + HEADER_SIZE), m_ReadPos(HEADER_SIZE),
      m_SelfAllocated(1), m_Overrun(0)
{
    m_pBuffer = (char*)VXmalloc(m_MaxSize, __FILE__, __LINE__);
    memset(m_pBuffer, 0, HEADER_SIZE);
    m_pStream = (Stream*)m_pBuffer;
    Clear();
}

NetworkMessage::NetworkMessage(void* pData)
    : m_pStream((Stream*)pData), m_pBuffer((char*)pData), m_MaxSize(0), m_ReadPos(HEADER_SIZE), m_SelfAllocated(0),
      m_Overrun(0)
{
    // For a view this is the end of the packet, not a capacity, and it is what bounds the reads.
    m_MaxSize = Stream::PacketSizeAt(pData);
}

NetworkMessage::~NetworkMessage()
{
    if (m_SelfAllocated)
        VXfree(m_pBuffer);
}

// Leaves an empty big-endian message: no name, size 40, flag 0. The buffer keeps its grown
// capacity for reuse, and an overrun mark is lifted.
void NetworkMessage::Clear()
{
    if (!m_SelfAllocated)
        return;
    m_pBuffer[8] = 0;
    m_ReadPos = HEADER_SIZE;
    m_Overrun = 0;
    StoreWord(m_pBuffer, ToWire(HEADER_SIZE));
    StoreWord(m_pBuffer + 4, 0);
}

void NetworkMessage::SetName(const char* pName)
{
    if (!m_SelfAllocated)
        return;
    VXCopy(m_pBuffer + 8, pName, NAME_SIZE);
}

void NetworkMessage::Add(const void* pData, unsigned long size)
{
    VX_ASSERT(1 == m_SelfAllocated, "Cannot add to a message which was created with an incoming network stream");
    if (!m_SelfAllocated)
        return;
    // A message that could not grow stays as it was, marked: half of it must never go out as whole.
    if (m_Overrun)
        return;
    unsigned int       packetSize = GetSize();
    // Summed in 64 bits so that a huge size cannot wrap round and pass the capacity check.
    unsigned long long needed = (unsigned long long)packetSize + size;
    if (needed > m_MaxSize)
    {
        // Doubling keeps repeated small adds from reallocating each time: with room for 56 bytes,
        // adding 20 to a packet of 40 needs 60 and allocates 120. If the double no longer fits 32
        // bits, the exact need is tried instead.
        unsigned long long capacity = 2 * needed;
        if (capacity > 0xFFFFFFFFull)
            capacity = needed;
        char* pGrown = capacity <= 0xFFFFFFFFull ? (char*)VXrealloc(m_pBuffer, (unsigned long)capacity, __FILE__, __LINE__)
                                                 : nullptr;
        if (pGrown == nullptr)
        {
            m_Overrun = 1;
            return;
        }
        m_MaxSize = (uint32_t)capacity;
        // The block may have moved, so pointers taken earlier from GetBuffer, GetName or GetStream
        // are no longer valid.
        m_pBuffer = pGrown;
        m_pStream = (Stream*)m_pBuffer;
    }
    if (size != 0)
        memcpy(m_pBuffer + packetSize, pData, size);
    StoreWord(m_pBuffer, ToWire((uint32_t)(packetSize + size)));
}

// Treats each value as a 32-bit pattern, which is why floats can share this path. If growth fails
// part way, the words already added remain and only the overrun mark shows that the array is cut
// short.
void NetworkMessage::AddWords(const void* pValues, unsigned int count)
{
    const char* pSource = (const char*)pValues;
    for (unsigned int i = 0; i < count; ++i)
    {
        uint32_t word = ToWire(LoadWord(pSource + i * 4));
        Add((const void*)&word, (unsigned long)4);
    }
}

void NetworkMessage::Add(const int* pValues, unsigned int count) { AddWords(pValues, count); }
void NetworkMessage::Add(const unsigned int* pValues, unsigned int count) { AddWords(pValues, count); }
void NetworkMessage::Add(const float* pValues, unsigned int count) { AddWords(pValues, count); }
void NetworkMessage::Add(const char* pValues, unsigned int count) { Add((const void*)pValues, (unsigned long)count); }

void NetworkMessage::Add(const EntityID& entityID)
{
    char guid[EntityID::GUID_SIZE];
    // The field has a fixed length whatever the string's, and zeroing it first keeps leftover
    // stack bytes out of the message.
    memset(guid, 0, sizeof(guid));
    VXCopy(guid, entityID.GetString(), sizeof(guid));
    Add((const void*)guid, (unsigned long)sizeof(guid));
}

void NetworkMessage::AddString(const char* pString)
{
    // The terminating NUL is sent too, since GetString finds the end of a string by it.
    Add((const void*)pString, (unsigned long)(strlen(pString) + 1));
}

unsigned int NetworkMessage::GetBytesLeft() const
{
    unsigned int size = m_SelfAllocated ? GetSize() : m_MaxSize;
    // A header claiming fewer than 40 bytes would make the subtraction wrap to a huge number; it
    // gives 0 instead.
    return m_ReadPos < size ? size - m_ReadPos : 0;
}

int NetworkMessage::Get(void* pData, unsigned long size)
{
    // One refused read makes all later ones fail as well, so nothing is read from a wrong position
    // afterwards.
    if (m_Overrun || size > GetBytesLeft())
    {
        m_Overrun = 1;
        memset(pData, 0, size);
        return 0;
    }
    memcpy(pData, m_pBuffer + m_ReadPos, size);
    m_ReadPos += (uint32_t)size;
    return 1;
}

int NetworkMessage::Skip(unsigned long size)
{
    if (m_Overrun || size > GetBytesLeft())
    {
        m_Overrun = 1;
        return 0;
    }
    m_ReadPos += (uint32_t)size;
    return 1;
}

// All or nothing: with 8 bytes left, a request for 3 words returns three zeros and leaves the read
// position where it was. Otherwise the bytes are copied raw and then put in host order in place,
// unless the sender's flag is set.
int NetworkMessage::GetWords(void* pValues, unsigned int count)
{
    if ((unsigned long)count * 4 > GetBytesLeft())
    {
        m_Overrun = 1;
        memset(pValues, 0, (size_t)count * 4);
        return 0;
    }
    if (!Get(pValues, (unsigned long)count * 4))
        return 0;
    if (!Stream::IsLittleEndianAt(m_pBuffer))
    {
        char* p = (char*)pValues;
        for (unsigned int i = 0; i < count; ++i)
            StoreWord(p + i * 4, ToWire(LoadWord(p + i * 4)));
    }
    return 1;
}

int NetworkMessage::Get(int* pValues, unsigned int count) { return GetWords(pValues, count); }
int NetworkMessage::Get(unsigned int* pValues, unsigned int count) { return GetWords(pValues, count); }
int NetworkMessage::Get(float* pValues, unsigned int count) { return GetWords(pValues, count); }

// Returns a pointer into the message itself, so it lasts only as long as the buffer. The search
// stops at the packet's end; "abc" moves the position on by 4, past its NUL.
const char* NetworkMessage::GetString()
{
    unsigned int left = GetBytesLeft();
    const char*  pString = m_pBuffer + m_ReadPos;
    const void*  pEnd = m_Overrun ? nullptr : memchr(pString, 0, left);
    if (pEnd == nullptr)
    {
        m_Overrun = 1;
        return nullptr;
    }
    m_ReadPos += (uint32_t)((const char*)pEnd - pString) + 1;
    return pString;
}

// On failure the destination becomes an empty string. With max 0 nothing is written, yet the
// string is still consumed.
int NetworkMessage::GetString(char* pDst, unsigned long max)
{
    const char* pString = GetString();
    if (max != 0)
        VXCopy(pDst, pString != nullptr ? pString : "", max);
    return pString != nullptr ? 1 : 0;
}
