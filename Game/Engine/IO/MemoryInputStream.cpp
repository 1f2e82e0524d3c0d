/*
 * Serves reads from one heap buffer that the stream owns. Initialize allocates it, Lock hands out
 * its address for filling, and after Unlock the calls Read, Skip and Seek move m_CurrentPos
 * through it. While it is locked, Close and Initialize return without freeing or replacing it. The
 * position lies within 0..m_DataLen except after Close, which clears the length but not the
 * position.
 */
#include "Engine/IO/MemoryInputStream.h"

#include "Engine/Core/Debug.h"
#include "Engine/Memory/MemoryManager.h"

#include <string.h>

MemoryInputStream::MemoryInputStream()
    : m_pData(nullptr), m_DataLen(0), m_CurrentPos(0), m_IsLocked(0), m_LastNumBytesRead(0)
{
}

MemoryInputStream::~MemoryInputStream()
{
    VX_ASSERT(!m_IsLocked, "Data is locked.");
    VXfree(m_pData);
}

void MemoryInputStream::Initialize(int dataLen)
{
    VX_ASSERT(!m_IsLocked, "Data is locked.");
    VX_ASSERT(m_pData == nullptr, "Already initialized, must close before calling Initialize() again.");
    VX_ASSERT(dataLen != 0, "Cannot initialize to 0.");
    // The earlier buffer is neither leaked nor left for a holder of its address to write.
    if (m_IsLocked || dataLen <= 0)
        return;
    VXfree(m_pData);
    m_pData = static_cast<char*>(VXmalloc((unsigned long)dataLen, __FILE__, __LINE__));
    // A failed allocation leaves an empty stream of length 0, from which Read delivers nothing.
    m_DataLen = m_pData != nullptr ? dataLen : 0;
    m_CurrentPos = 0;
    m_LastNumBytesRead = 0;
}

int MemoryInputStream::Lock(void** pData, int* pDataLen)
{
    VX_ASSERT(!m_IsLocked, "Data is already locked.");
    VX_ASSERT(pData != nullptr && pDataLen != nullptr, "Invalid parameters.");
    if (pData == nullptr || pDataLen == nullptr)
        return 0;
    *pData = m_pData;
    *pDataLen = m_DataLen;
    // Set only after the parameters were accepted, so a Lock that returned 0 needs no Unlock.
    // Before Initialize, a successful Lock hands out a null address and length 0.
    m_IsLocked = 1;
    return 1;
}

void MemoryInputStream::Unlock()
{
    VX_ASSERT(m_IsLocked, "Data is not locked.");
    m_IsLocked = 0;
}

void MemoryInputStream::Close()
{
    VX_ASSERT(!m_IsLocked, "Data is locked.");
    // Whoever locked the buffer may still be writing to it, so it stays until a Close after
    // Unlock.
    if (m_IsLocked)
        return;
    VXfree(m_pData);
    m_pData = nullptr;
    m_DataLen = 0;
}

int MemoryInputStream::Read(void* pBuffer, int numBytes)
{
    VX_ASSERT(!m_IsLocked, "Data is locked.");
    VX_ASSERT(m_pData != nullptr, "Not initialized.");
    m_LastNumBytesRead = 0;
    // A position left past the end by Close must not reach memcpy as a negative count.
    if (m_pData == nullptr || numBytes <= 0 || m_CurrentPos >= m_DataLen)
        return 0;
    // The test above makes the remainder positive. With length 100 and position 90, a request for
    // 25 bytes copies 10.
    int count = numBytes < m_DataLen - m_CurrentPos ? numBytes : m_DataLen - m_CurrentPos;
    memcpy(pBuffer, m_pData + m_CurrentPos, (size_t)count);
    m_CurrentPos += count;
    m_LastNumBytesRead = count;
    return count;
}

int MemoryInputStream::Skip(int numBytes)
{
    VX_ASSERT(!m_IsLocked, "Data is locked.");
    VX_ASSERT(numBytes <= m_DataLen - m_CurrentPos, "Indexing past the end of memory.");
    // Neither past the end nor, with a negative count, before the start.
    if (numBytes < 0 || numBytes > m_DataLen - m_CurrentPos)
        return 0;
    m_CurrentPos += numBytes;
    return 1;
}

int MemoryInputStream::Seek(SeekOrigin seekOrigin, int numBytes)
{
    VX_ASSERT(!m_IsLocked, "Data is locked.");
    long target;
    switch (seekOrigin)
    {
    case SeekOrigin_Start:
        target = numBytes;
        break;
    case SeekOrigin_Current:
        target = (long)m_CurrentPos + numBytes;
        break;
    case SeekOrigin_End:
        // The offset is added to the length: with 100 bytes, -10 leads to position 90.
        target = (long)m_DataLen + numBytes;
        break;
    default:
        VX_ASSERT(0, "Unknown SeekOrigin.");
        return 0;
    }
    VX_ASSERT(target >= 0 && target <= m_DataLen, "Seeking out of range.");
    // A target equal to the length is valid and means the end of the data. A refused target leaves
    // the position unchanged.
    if (target < 0 || target > m_DataLen)
        return 0;
    m_CurrentPos = (int)target;
    return 1;
}
