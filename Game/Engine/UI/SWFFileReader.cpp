/*
 * Lets the Flash kit read an engine stream as if it were a file. The opener must be given a stream
 * before the kit opens anything; each open then creates a reader on that stream. Readers neither
 * copy nor own the stream, so those opened on the same one share its position, and it has to
 * outlive their use.
 */
#include "Engine/UI/SWFFileReader.h"

#include "Engine/Core/Debug.h"
#include "Engine/Core/StringUtil.h"
#include "Engine/IO/BoundedInputStream.h"

SWFFileReader::SWFFileReader(ISeekableInputStream* pStream) : m_pIInputStream(pStream)
{
    m_Path[0] = '\0';
}

void SWFFileReader::SetFilePath(const char* pPath)
{
    VXCopy(m_Path, pPath != nullptr ? pPath : "", sizeof(m_Path));
}

int SWFFileReader::Tell()
{
    return m_pIInputStream != nullptr ? (int)m_pIInputStream->Tell() : 0;
}

int SWFFileReader::GetLength()
{
    return m_pIInputStream != nullptr ? m_pIInputStream->GetLength() : 0;
}

int SWFFileReader::Read(unsigned char* pBuffer, int numBytes)
{
    if (m_pIInputStream == nullptr || pBuffer == nullptr || numBytes <= 0)
        return 0;
    return m_pIInputStream->Read(pBuffer, numBytes);
}

int SWFFileReader::SkipBytes(int numBytes)
{
    if (m_pIInputStream == nullptr)
        return -1;
    // The stream reports only success or failure, so the result is the full count or -1, not a
    // partial skip.
    return m_pIInputStream->Skip(numBytes) ? numBytes : -1;
}

int SWFFileReader::Seek(int offset, int origin)
{
    if (m_pIInputStream == nullptr)
        return -1;
    ISeekableInputStream::SeekOrigin seekOrigin;
    // The kit's origins use the same numbers as SEEK_SET, SEEK_CUR and SEEK_END.
    switch (origin)
    {
    case 0: seekOrigin = ISeekableInputStream::SeekOrigin_Start; break;
    case 1: seekOrigin = ISeekableInputStream::SeekOrigin_Current; break;
    case 2: seekOrigin = ISeekableInputStream::SeekOrigin_End; break;
    default:
        VX_ASSERT(0, "SWFFileReader::Seek - Unknown Seek Origin.");
        return -1;
    }
    if (!m_pIInputStream->Seek(seekOrigin, offset))
        return -1;
    // Returns the new absolute position, not the offset: moving by 20 from position 100 gives 120.
    return (int)m_pIInputStream->Tell();
}

GFile* SWFFileOpener::OpenFile(const char* pUrl)
{
    VX_ASSERT(m_pGFXInputStream != nullptr, "SWFFileOpener::OpenFile - No bounded input stream exists");
    if (m_pGFXInputStream == nullptr)
        return nullptr;
    SWFFileReader* pReader = new SWFFileReader(m_pGFXInputStream);
    // The name does not choose the data; it is kept for GetFilePath.
    pReader->SetFilePath(pUrl);
    return pReader;
}
