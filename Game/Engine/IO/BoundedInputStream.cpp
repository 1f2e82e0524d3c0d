/*
 * Reads a fixed range of another seekable stream as if it were a whole stream. Initialize places
 * the window and moves the source to its start. After that Read shortens a request to fit the
 * window, while Skip and Seek refuse one that does not fit; each passes the rest to the source and
 * moves m_CurrentPos to match. Nothing else may move the source between these calls, which
 * CheckSourcePosition asserts.
 */
#include "Engine/IO/BoundedInputStream.h"

#include "Engine/Core/Debug.h"

BoundedInputStream::BoundedInputStream()
    : m_DataLen(0), m_DataOrigin(0), m_LastNumBytesRead(0), m_pInputStream(nullptr), m_CurrentPos(0)
{
}

void BoundedInputStream::Initialize(ISeekableInputStream* pInputStream, int dataOrigin, int dataLen)
{
    VX_ASSERT(pInputStream != nullptr, "Received invalid ISeekableInputStream");
    VX_ASSERT(dataOrigin >= 0, "Cannot initialize to anything less than zero.");
    VX_ASSERT(dataLen != 0, "Cannot initialize to 0.");
    m_LastNumBytesRead = 0;
    // A window that cannot be placed is left empty, so nothing can be read through it.
    if (pInputStream == nullptr || dataOrigin < 0 || dataLen <= 0 || dataOrigin > 0x7FFFFFFF - dataLen)
    {
        // A null source is the mark of an empty window: Read, Skip and Seek test it first and
        // return 0.
        m_pInputStream = nullptr;
        m_DataOrigin = 0;
        m_DataLen = 0;
        m_CurrentPos = 0;
        return;
    }
    m_pInputStream = pInputStream;
    m_DataOrigin = dataOrigin;
    m_DataLen = dataLen;
    m_CurrentPos = dataOrigin;
    m_pInputStream->Seek(ISeekableInputStream::SeekOrigin_Start, dataOrigin);
}

void BoundedInputStream::CheckSourcePosition()
{
    VX_ASSERT(m_pInputStream->Tell() == (unsigned int)m_CurrentPos, "InputStream's current position is unexpected");
}

int BoundedInputStream::Read(void* pBuffer, int numBytes)
{
    m_LastNumBytesRead = 0;
    if (m_pInputStream == nullptr)
        return 0;
    CheckSourcePosition();
    // With origin 100, length 50 and position 140, a request for 20 bytes is cut to the 10 left.
    int left = WindowEnd() - m_CurrentPos;
    int count = numBytes < left ? numBytes : left;
    if (count <= 0)
        return 0;
    // The window moves by what the source delivered, so it stays in step with it.
    int got = m_pInputStream->Read(pBuffer, count);
    if (got < 0)
        got = 0;
    // A source that reports too much must not push the position past the window's end.
    if (got > count)
        got = count;
    m_CurrentPos += got;
    m_LastNumBytesRead = got;
    return got;
}

int BoundedInputStream::Skip(int numBytes)
{
    if (m_pInputStream == nullptr)
        return 0;
    VX_ASSERT(numBytes <= WindowEnd() - m_CurrentPos, "Indexing past the end of memory.");
    CheckSourcePosition();
    // A skip that does not fit moves nothing, unlike a read, which is shortened.
    if (numBytes < 0 || numBytes > WindowEnd() - m_CurrentPos)
        return 0;
    if (!m_pInputStream->Skip(numBytes))
        return 0;
    m_CurrentPos += numBytes;
    return 1;
}

int BoundedInputStream::Seek(SeekOrigin seekOrigin, int numBytes)
{
    if (m_pInputStream == nullptr)
        return 0;
    CheckSourcePosition();
    long target;
    switch (seekOrigin)
    {
    case SeekOrigin_Start:
        target = (long)m_DataOrigin + numBytes;
        break;
    case SeekOrigin_Current:
        target = (long)m_CurrentPos + numBytes;
        break;
    case SeekOrigin_End:
        // The offset is added, so it must be zero or negative here: with origin 100 and length 50,
        // -10 gives source position 140, which Tell reports as 40.
        target = (long)WindowEnd() + numBytes;
        break;
    default:
        VX_ASSERT(0, "Unsupported SeekOrigin.");
        return 0;
    }
    // Bounded by the window, not the source: an asset must not reach its neighbours' bytes.
    VX_ASSERT(target >= m_DataOrigin && target <= WindowEnd(), "Seeking out of range.");
    // The end itself is a valid target; a read from there delivers 0 bytes.
    if (target < m_DataOrigin || target > WindowEnd())
        return 0;
    if (!m_pInputStream->Seek(ISeekableInputStream::SeekOrigin_Start, (int)target))
        return 0;
    // Stored only after the source has moved, so a refused seek leaves both positions as they
    // were.
    m_CurrentPos = (int)target;
    return 1;
}
