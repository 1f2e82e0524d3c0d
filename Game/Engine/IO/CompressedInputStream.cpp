/*
 * Inflates a length-prefixed compressed body through one refill buffer. Open reads the four-byte
 * length and hands the decompressor its first input. Read points the decompressor's output at the
 * caller's memory and runs it until that is full, calling Fill when the input is used up. Fill
 * counts the compressed bytes taken, so that nothing beyond the body is requested from the source.
 * A non-null m_pIInputStream marks the stream as open, with a buffer and a running decompression
 * to release.
 */
#include "Engine/IO/CompressedInputStream.h"

#include "Engine/Core/Debug.h"
#include "Engine/Memory/MemoryManager.h"

CompressedInputStream::CompressedInputStream()
    : m_pIInputStream(nullptr), m_pICompression(nullptr), m_pBuffers{nullptr}, m_NumBuffers(0), m_BufferSize(0),
      m_CurrentBuffer(0), m_EndOfStreamHit(0), m_CompressedStreamLen(0), m_CompressedReadSoFar(0),
      m_LastNumBytesRead(0)
{
}

CompressedInputStream::~CompressedInputStream()
{
    if (m_pIInputStream != nullptr)
    {
        m_pICompression->EndDecompressStream();
        VXfree(m_pBuffers[0]);
    }
}

// Needs a started decompression, since m_pICompression is used unchecked: Close tests for an open
// stream first, and Open calls this only after the start succeeded. m_LastNumBytesRead is left
// alone, so the last count can still be asked for after Close.
void CompressedInputStream::Release()
{
    m_pICompression->EndDecompressStream();
    VXfree(m_pBuffers[0]);
    m_pBuffers[0] = nullptr;
    m_pIInputStream = nullptr;
    m_pICompression = nullptr;
    m_NumBuffers = 0;
    m_BufferSize = 0;
    m_CurrentBuffer = 0;
    m_CompressedStreamLen = 0;
    m_CompressedReadSoFar = 0;
    m_EndOfStreamHit = 0;
}

int CompressedInputStream::Open(IInputStream* pIInputStream, ICompression* pICompression, int bufferSize)
{
    // Reopening must not leave the earlier stream's buffer and decompression behind.
    Close();
    if (pIInputStream == nullptr || pICompression == nullptr || bufferSize <= 0)
        return 0;
    m_pIInputStream = pIInputStream;
    m_pICompression = pICompression;
    if (!m_pICompression->StartDecompressStream())
    {
        // Nothing was started or allocated yet, so the pointers are cleared here instead of
        // through Release, which would end a decompression that never began.
        m_pIInputStream = nullptr;
        m_pICompression = nullptr;
        return 0;
    }
    m_NumBuffers = 1;
    m_BufferSize = bufferSize;
    m_CurrentBuffer = 0;
    m_EndOfStreamHit = 0;
    m_pBuffers[0] = static_cast<char*>(VXmalloc((unsigned long)bufferSize, __FILE__, __LINE__));

    unsigned char length[4];
    if (m_pBuffers[0] == nullptr || m_pIInputStream->Read(length, 4) < 4)
    {
        Release();
        return 0;
    }
    // The most significant byte comes first: 00 00 01 2C gives 256 + 44 = 300.
    unsigned int compressedLen = (unsigned int)length[0] << 24 | (unsigned int)length[1] << 16 |
                                 (unsigned int)length[2] << 8 | (unsigned int)length[3];
    m_CompressedStreamLen = (int)compressedLen;
    VX_ASSERT(m_CompressedStreamLen > 0, "Compressed streams of unknown size are not supported.");
    // 0, an unfinished writer's 0xFFFFFFFF or any other negative count cannot be read.
    if (m_CompressedStreamLen <= 0)
    {
        Release();
        return 0;
    }
    m_CompressedReadSoFar = 0;
    m_pICompression->SetInputFragmentBuffer(m_pBuffers[0], Fill(m_BufferSize));
    return 1;
}

// Takes the next transfer of compressed bytes from the source, never past the body's end.
int CompressedInputStream::Fill(int numBytes)
{
    // A body of 2500 bytes with a 1024-byte buffer is taken as 1024, 1024 and 452, and the third
    // call sets the end flag. A body of 2048 sets it on a third call that asks for 0 bytes.
    int dataLeft = m_CompressedStreamLen - m_CompressedReadSoFar;
    if (dataLeft < numBytes)
    {
        m_EndOfStreamHit = 1;
        numBytes = dataLeft;
    }
    int count = m_pIInputStream->Read(m_pBuffers[0], numBytes);
    if (count < numBytes)
    {
        m_EndOfStreamHit = 1;
        // A short read may be reported as 0 although some bytes arrived, so the true count is
        // asked for; one outside the possible range counts as nothing.
        count = m_pIInputStream->GetLastNumBytesRead();
        if (count < 0 || count > numBytes)
            count = 0;
    }
    m_CompressedReadSoFar += count;
    return count;
}

int CompressedInputStream::Read(void* pBuffer, int numBytes)
{
    if (m_pIInputStream == nullptr || numBytes <= 0 || pBuffer == nullptr)
    {
        m_LastNumBytesRead = 0;
        return 0;
    }
    m_pICompression->SetOutputFragmentBuffer(pBuffer, numBytes);
    while (m_pICompression->GetOutputFragmentBytesLeft() != 0)
    {
        if (m_pICompression->ProcessFragments(nullptr, nullptr, nullptr, nullptr) == 0)
        {
            m_EndOfStreamHit = 1;
            VX_ASSERT(m_pICompression->GetInputFragmentBytesLeft() == 0,
                      "More compressed data was read than was processed in decompression.");
            m_LastNumBytesRead = numBytes - m_pICompression->GetOutputFragmentBytesLeft();
            // The stream may end in the very step that fills the output, which is still a full
            // read. Otherwise the result is 0 and the partial count stays in m_LastNumBytesRead.
            return m_LastNumBytesRead == numBytes ? numBytes : 0;
        }
        // Refilled only when empty, because Fill writes from the start of the buffer over what the
        // decompressor would still need.
        if (m_pICompression->GetInputFragmentBytesLeft() == 0 && m_EndOfStreamHit == 0)
        {
            int count = Fill(m_BufferSize);
            if (count > 0)
                m_pICompression->SetInputFragmentBuffer(m_pBuffers[0], count);
        }
    }
    m_LastNumBytesRead = numBytes;
    return numBytes;
}

int CompressedInputStream::Skip(int numBytes)
{
    // A negative count would run past the scratch buffer.
    if (numBytes < 0)
        return 0;
    // Skipping inflates into scratch space, so the count of the caller's own last read is saved
    // and put back. 2500 bytes take two rounds of 1024 and one of 452. After a failure the bytes
    // already inflated stay consumed.
    int lastNumBytesRead = m_LastNumBytesRead;
    char scratch[1024];
    int result = 1;
    for (int i = 0; i < numBytes / 1024 && result; ++i)
        result = Read(scratch, 1024) != 0;
    if (result && numBytes % 1024 != 0)
        result = Read(scratch, numBytes % 1024) != 0;
    m_LastNumBytesRead = lastNumBytesRead;
    return result;
}

void CompressedInputStream::Close()
{
    if (m_pIInputStream != nullptr)
        Release();
}
