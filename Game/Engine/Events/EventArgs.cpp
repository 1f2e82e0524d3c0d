/*
 * Stores event arguments in a fixed buffer and reads them back in order. Adds and gets share one
 * cursor, so BeginRead must come between writing and reading, whereas SetArgs already leaves the
 * cursor at the start. Slots carry no type, so gets have to follow the order of the adds.
 */
#include "Engine/Events/EventArgs.h"

#include "Engine/Events/EventSystem.h"
#include "Engine/Memory/MemoryManager.h"

void EventSlot<const char*>::Write(char* pSlot, const char* pText)
{
    // Only the address of the copy goes into the slot, so copying the argument bytes elsewhere
    // does not copy the text.
    const char* pCopy = EventSystem::Instance()->AllocFrameString(pText);
    memcpy(pSlot, &pCopy, sizeof(pCopy));
}

EventArgs::EventArgs(unsigned int dataSize) : m_DataSize(dataSize), m_pData(nullptr), m_ArgsSize(0), m_pArgPointer(nullptr)
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    // A size of 0 still allocates one byte, but HasRoom refuses every add because m_DataSize stays
    // 0.
    m_pData = new char[dataSize != 0 ? dataSize : 1];
    Reset();
}

EventArgs::~EventArgs()
{
    delete[] m_pData;
}

void EventArgs::Reset()
{
    // The old bytes stay in the buffer; a size of 0 is what makes them unreadable.
    m_ArgsSize = 0;
    m_pArgPointer = m_pData;
}

void EventArgs::BeginRead()
{
    m_pArgPointer = m_pData;
}

void EventArgs::SetArgs(const ArgumentContainer_t* pArgs)
{
    Reset();
    if (pArgs->second == 0)
        return;
    VX_ASSERT(pArgs->second <= m_DataSize, "EventArgs::SetArgs() - attempting to copy %d bytes into a %d byte buffer",
              (int)pArgs->second, (int)m_DataSize);
    // If the assert lets execution go on, the copy is cut to the buffer: 80 bytes offered to a
    // 64-byte buffer copy 64.
    m_ArgsSize = pArgs->second < m_DataSize ? (unsigned int)pArgs->second : m_DataSize;
    memcpy(m_pData, pArgs->first, m_ArgsSize);
}

// Adds write at the cursor, so both the cursor and the argument count must leave room.
int EventArgs::HasRoom(unsigned slotSize, const char* pAdd)
{
    unsigned long cursor = (unsigned long)(m_pArgPointer - m_pData);
    // In a 64-byte buffer holding 48 bytes, one more 16-byte slot fits exactly and the next is
    // refused.
    int fits = cursor + slotSize <= m_DataSize && (unsigned long)m_ArgsSize + slotSize <= m_DataSize;
    VX_ASSERT(fits, "EventArgs::%s() - no room for a %u byte argument: %u of %u bytes used", pAdd, slotSize, m_ArgsSize,
              m_DataSize);
    return fits;
}

int EventArgs::CanRead(unsigned slotSize)
{
    unsigned long cursor = (unsigned long)(m_pArgPointer - m_pData);
    // No assert here, since the getters have already reported this case.
    if (cursor >= m_ArgsSize)
        return 0;
    // A 48-byte matrix at offset 32 of a 64-byte buffer would end at 80, so it is refused.
    int inBuffer = cursor + slotSize <= m_DataSize;
    VX_ASSERT(inBuffer, "EventArgs - a %u byte argument at offset %lu runs past the %u byte buffer", slotSize, cursor,
              m_DataSize);
    return inBuffer;
}

// Each get owns its assert site and names itself in the message.
#define EVENTARGS_GET(type, getter, zero)                                                              \
    VX_ASSERT((unsigned int)(m_pArgPointer - m_pData) < m_ArgsSize,                                    \
              "EventArgs::" getter "() - Attempting to get a value, but all arguments have already been read."); \
    return CanRead(EventSlotSize<type>::Value) ? Take<type>() : zero

AssetHandle* EventArgs::GetAssetHandle()
{
    // A refused read returns the zero value and leaves the cursor where it was; a good one moves
    // it a whole slot.
    EVENTARGS_GET(AssetHandle*, "GetAssetHandle", nullptr);
}

int EventArgs::GetBOOL()
{
    // Read as a plain int, so the value comes back as stored, not reduced to 0 or 1.
    EVENTARGS_GET(int, "GetBOOL", 0);
}

EntityHandle* EventArgs::GetEntityHandle()
{
    EVENTARGS_GET(EntityHandle*, "GetEntityHandle", nullptr);
}

int EventArgs::GetInt()
{
    EVENTARGS_GET(int, "GetInt", 0);
}

float EventArgs::GetFloat()
{
    EVENTARGS_GET(float, "GetFloat", 0.0f);
}

const char* EventArgs::GetString()
{
    // The pointer is to the frame copy, so the caller must not free it.
    EVENTARGS_GET(const char*, "GetString", nullptr);
}

void* EventArgs::GetVoid()
{
    EVENTARGS_GET(void*, "GetVoid", nullptr);
}

unsigned int EventArgs::GetUnsignedInt()
{
    EVENTARGS_GET(unsigned int, "GetUnsignedInt", 0u);
}
