/*
 * Deflates written data into a seekable stream behind a four-byte length field. Open writes a
 * placeholder length and gives the compressor one output buffer. Write feeds it input and sends
 * the buffer on each time it fills. Close drains what the compressor still holds, then seeks back
 * to store the real length. If the destination refuses data during Write, Abandon drops the
 * stream, and a later Close only resets fields. m_pISeekableOutputStream is non-null only while a
 * stream is open.
 */
#include "Engine/IO/CompressedOutputStream.h"

#include "Engine/Core/Debug.h"
#include "Engine/Memory/MemoryManager.h"

CompressedOutputStream::CompressedOutputStream()
    : m_pISeekableOutputStream(nullptr), m_pICompression(nullptr), m_pBuffers{nullptr}, m_NumBuffers(0),
      m_BufferSize(0), m_CurrentBuffer(0), m_TopOfStreamOffset(0), m_LastNumBytesWritten(0)
{
}

CompressedOutputStream::~CompressedOutputStream()
{
    // Within a destructor the virtual call resolves to this class's own Close.
    Close();
}

int CompressedOutputStream::Open(ISeekableOutputStream* pISeekableOutputStream, ICompression* pICompression,
                                 ICompression::CompressionLevelID compressionLevel, int bufferSize)
{
    // Reopening first finishes the stream still open.
    Close();
    if (pISeekableOutputStream == nullptr || pICompression == nullptr || bufferSize <= 0)
        return 0;
    m_pISeekableOutputStream = pISeekableOutputStream;
    m_pICompression = pICompression;
    if (!m_pICompression->StartCompressStream(compressionLevel))
    {
        m_pISeekableOutputStream = nullptr;
        m_pICompression = nullptr;
        return 0;
    }
    m_NumBuffers = 1;
    m_BufferSize = bufferSize;
    m_CurrentBuffer = 0;
    m_pBuffers[0] = static_cast<char*>(VXmalloc((unsigned long)bufferSize, __FILE__, __LINE__));
    if (m_pBuffers[0] == nullptr)
    {
        // The compression has already started, so it must be ended before its pointer is dropped.
        m_pICompression->EndCompressStream();
        m_pISeekableOutputStream = nullptr;
        m_pICompression = nullptr;
        m_NumBuffers = 0;
        m_BufferSize = 0;
        return 0;
    }
    m_pICompression->SetOutputFragmentBuffer(m_pBuffers[0], m_BufferSize);
    // The stream may begin anywhere in the destination, so Close needs the place of the length
    // field.
    m_TopOfStreamOffset = m_pISeekableOutputStream->Tell();
    // Marks the stream as unfinished: CompressedInputStream turns these bytes into -1 and refuses
    // to open it.
    static const unsigned char kUnknownLength[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    m_pISeekableOutputStream->Write(kUnknownLength, 4);
    return 1;
}

int CompressedOutputStream::Write(const void* pBuffer, int numBytes)
{
    m_LastNumBytesWritten = 0;
    if (m_pISeekableOutputStream == nullptr || numBytes < 0 || (pBuffer == nullptr && numBytes != 0))
        return 0;
    // A null or empty input would announce the end of the data to the compressor.
    if (numBytes == 0)
        return 1;
    m_pICompression->SetInputFragmentBuffer(pBuffer, numBytes);
    // Runs until the compressor has taken all the input, so the caller's buffer is not needed
    // after a successful return. Output may still wait in m_pBuffers[0] or in the compressor until
    // a later Write or Close.
    while (m_pICompression->GetInputFragmentBytesLeft() != 0)
    {
        m_pICompression->ProcessFragments(nullptr, nullptr, nullptr, nullptr);
        if (m_pICompression->GetOutputFragmentBytesLeft() == 0)
        {
            if (!m_pISeekableOutputStream->Write(m_pBuffers[0], m_BufferSize))
            {
                // Must come before Abandon, which clears m_pICompression. It counts the input the
                // compressor consumed, not the bytes that reached the destination.
                m_LastNumBytesWritten = numBytes - m_pICompression->GetInputFragmentBytesLeft();
                Abandon();
                return 0;
            }
            m_pICompression->SetOutputFragmentBuffer(m_pBuffers[0], m_BufferSize);
        }
    }
    m_LastNumBytesWritten = numBytes;
    return 1;
}

// The destination has lost part of the stream: the compressor lets go of the caller's input (which
// may be gone by the time the stream would be closed) and of the output buffer, and later writes
// are refused. The length field keeps the unknown length.
void CompressedOutputStream::Abandon()
{
    m_pICompression->EndCompressStream();
    VXfree(m_pBuffers[0]);
    m_pBuffers[0] = nullptr;
    m_pICompression = nullptr;
    m_pISeekableOutputStream = nullptr;
    m_NumBuffers = 0;
    m_BufferSize = 0;
    m_CurrentBuffer = 0;
    m_TopOfStreamOffset = 0;
    StatusPrintf(SU_Engine, SI_Warning, "CompressedOutputStream: the destination refused a write\n");
}

void CompressedOutputStream::Close()
{
    if (m_pISeekableOutputStream != nullptr)
    {
        ISeekableOutputStream* pDestination = m_pISeekableOutputStream;
        int written = 1;
        // With the end announced, the loop below keeps collecting output until ProcessFragments
        // returns 0.
        m_pICompression->SetInputFragmentBuffer(nullptr, 0);
        while (m_pICompression->ProcessFragments(nullptr, nullptr, nullptr, nullptr) != 0)
        {
            if (m_pICompression->GetOutputFragmentBytesLeft() == 0)
            {
                // A refusal is only remembered and reported once at the end, so that draining and
                // the release of the buffer still take place.
                written &= pDestination->Write(m_pBuffers[0], m_BufferSize);
                m_pICompression->SetOutputFragmentBuffer(m_pBuffers[0], m_BufferSize);
            }
        }
        // The loop sends full buffers only. A 4096-byte buffer with 4000 bytes left still holds 96
        // to write.
        int held = m_BufferSize - m_pICompression->GetOutputFragmentBytesLeft();
        if (held > 0)
            written &= pDestination->Write(m_pBuffers[0], held);
        m_pICompression->EndCompressStream();
        VXfree(m_pBuffers[0]);
        m_pBuffers[0] = nullptr;

        // Taken before seeking back, since it yields both the length and the place to return to.
        unsigned int end = pDestination->Tell();
        if (pDestination->Seek(ISeekableOutputStream::SeekOrigin_Start, (int)m_TopOfStreamOffset))
        {
            // The field's own four bytes are not counted: a start of 100 and an end of 404 give
            // 300, stored as 00 00 01 2C.
            unsigned int length = end - m_TopOfStreamOffset - 4;
            unsigned char field[4] = {(unsigned char)(length >> 24), (unsigned char)(length >> 16),
                                      (unsigned char)(length >> 8), (unsigned char)length};
            written &= pDestination->Write(field, 4);
            // Puts the destination back behind the body, so that whatever is written next does not
            // overwrite it.
            pDestination->Seek(ISeekableOutputStream::SeekOrigin_Start, (int)end);
        }
        if (!written)
            StatusPrintf(SU_Engine, SI_Warning, "CompressedOutputStream: the destination refused a write\n");
    }
    m_pISeekableOutputStream = nullptr;
    m_pICompression = nullptr;
    m_NumBuffers = 0;
    m_BufferSize = 0;
    m_CurrentBuffer = 0;
    m_TopOfStreamOffset = 0;
}
