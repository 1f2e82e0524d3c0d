/*
 * Serves reads from a disc file at any address, length or offset the caller likes. Open turns the
 * path into an entry number and records the length; Read trims the request to the file, then
 * transfers straight into the caller's memory or lets ReadBuffered copy through the static buffer.
 * Skip and Seek only change the position the next Read uses. All streams share that one buffer, so
 * its lock is held for a whole buffered read.
 */
#include "Engine/IO/WiiFileInputStream.h"

#include "Engine/Core/Debug.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/IO/WiiDVDReader.h"

#include <stdint.h>
#include <string.h>

alignas(32) char FileInputStream::m_AlignedBuffer[FileInputStream::ALIGNED_BUFFER_SIZE];
Lock FileInputStream::m_AlignedBufferLock;
// Touched only with m_AlignedBufferLock held; 1 means a buffered read further up the same thread's
// stack owns the buffer.
int  FileInputStream::m_BufferInUse = 0;

FileInputStream::FileInputStream()
    : m_DvdFileInfo(), m_AllowClose(0), m_LastNumBytesRead(0), m_CurrentFilePos(0), m_FileSize(0), m_EntryNumber(-1)
{
    m_DvdFileInfo.hostFd = -1;
    VX_ASSERT(((uintptr_t)m_AlignedBuffer & 31) == 0, "DVD m_AlignedBuffer must be 32 bytes aligned");
}

FileInputStream::~FileInputStream()
{
    Close();
}

// Copies at most pathOutSize - 1 characters and terminates them, so a longer path is cut: with
// size 4, a\bcd becomes a/b.
void FileInputStream::FixPath(char* pPathOut, const char* pPathIn, unsigned int pathOutSize)
{
    if (pathOutSize == 0)
        return;
    unsigned int i = 0;
    for (; i + 1 < pathOutSize && pPathIn[i] != '\0'; ++i)
        pPathOut[i] = pPathIn[i] == '\\' ? '/' : pPathIn[i];
    pPathOut[i] = '\0';
}

int FileInputStream::Open(const char* pFilename)
{
    // Reopening must not leak the disc file still open.
    Close();
    m_AllowClose = 0;
    m_LastNumBytesRead = 0;
    m_CurrentFilePos = 0;
    m_FileSize = 0;

    char path[PATH_SIZE];
    FixPath(path, pFilename, sizeof(path));
    m_EntryNumber = DVDConvertPathToEntrynum(path);
    if (m_EntryNumber == -1)
        return 0;
    if (!DVDFastOpen(m_EntryNumber, &m_DvdFileInfo))
        return 0;
    // Set only once the file is open, so after a failed Open both Read and Close find nothing to
    // do.
    m_AllowClose = 1;
    m_FileSize = m_DvdFileInfo.length;
    return 1;
}

void FileInputStream::Close()
{
    if (m_AllowClose == 1)
    {
        DVDClose(&m_DvdFileInfo);
        m_AllowClose = 0;
    }
}

int FileInputStream::Read(void* pBuffer, int numBytes)
{
    m_LastNumBytesRead = 0;
    // Past the end of the file the disc would hand back stale transfer-buffer bytes.
    if (numBytes <= 0 || !m_AllowClose || m_CurrentFilePos >= m_FileSize)
        return 0;
    // The position is below the size here, so the subtraction cannot wrap. At 90 in a 100-byte
    // file a request for 32 becomes 10, which then takes the buffered path.
    if ((unsigned int)numBytes > m_FileSize - m_CurrentFilePos)
        numBytes = (int)(m_FileSize - m_CurrentFilePos);

    if (((uintptr_t)pBuffer & 31) == 0 && (numBytes & 31) == 0 && (m_CurrentFilePos & 3) == 0)
    {
        long result = WiiDVDReader::Instance()->Read(&m_DvdFileInfo, pBuffer, numBytes, m_CurrentFilePos);
        if (result < 0)
            return 0;
        m_LastNumBytesRead = (unsigned int)result;
        m_CurrentFilePos += (unsigned int)result;
        return (int)m_LastNumBytesRead;
    }
    return ReadBuffered(static_cast<char*>(pBuffer), numBytes);
}

int FileInputStream::ReadBuffered(char* pBuffer, int numBytes)
{
    ScopeLock lock(m_AlignedBufferLock);
    WiiDVDReader* pReader = WiiDVDReader::Instance();

    char* pTransfer;
    int chunkSize;
    if (m_BufferInUse == 0)
    {
        m_BufferInUse = 1;
        pTransfer = m_AlignedBuffer;
        chunkSize = ALIGNED_BUFFER_SIZE;
    }
    else
    {
        // Only a read that re-enters on this thread gets here, the lock being recursive.
        AllocationScope scope("Overflow");
        // The 31 extra bytes leave room to round the address up to 32; pTransfer itself stays
        // unrounded because VXfree needs it.
        pTransfer = static_cast<char*>(VXmalloc(NESTED_BUFFER_SIZE + 31, __FILE__, __LINE__));
        chunkSize = NESTED_BUFFER_SIZE;
    }
    char* pAligned = reinterpret_cast<char*>(((uintptr_t)pTransfer + 31) & ~(uintptr_t)31);

    int failed = 0;
    // An offset that is no multiple of 4 fetches the whole 32-byte block around it. Position 37
    // with 100 bytes wanted reads at 32, copies 27 bytes from offset 5 and goes on at 64 with 73
    // left.
    if ((m_CurrentFilePos & 3) != 0)
    {
        unsigned int alignedFilePos = m_CurrentFilePos & ~31u;
        int dataStartOffset = (int)(m_CurrentFilePos - alignedFilePos);
        int sizeToCopy = 32 - dataStartOffset < numBytes ? 32 - dataStartOffset : numBytes;
        if (pReader->Read(&m_DvdFileInfo, pAligned, 32, alignedFilePos) < 0)
            failed = 1;
        else
        {
            memcpy(pBuffer, pAligned + dataStartOffset, (size_t)sizeToCopy);
            m_LastNumBytesRead += (unsigned int)sizeToCopy;
            m_CurrentFilePos += (unsigned int)sizeToCopy;
            numBytes -= sizeToCopy;
        }
    }

    int chunksToRead = failed ? 0 : numBytes / chunkSize;
    for (int chunk = 0; chunk < chunksToRead; ++chunk)
    {
        if (pReader->Read(&m_DvdFileInfo, pAligned, chunkSize, m_CurrentFilePos) < 0)
        {
            failed = 1;
            break;
        }
        // m_LastNumBytesRead doubles as the write offset into pBuffer, which is why Read zeroes it
        // first.
        memcpy(pBuffer + m_LastNumBytesRead, pAligned, (size_t)chunkSize);
        m_CurrentFilePos += (unsigned int)chunkSize;
        m_LastNumBytesRead += (unsigned int)chunkSize;
    }

    int remainingBytes = numBytes % chunkSize;
    if (!failed && remainingBytes != 0)
    {
        // 73 remaining bytes become a transfer of 96. It still fits, since both chunk sizes are
        // multiples of 32, and only the 73 are copied and counted.
        long transfer = (remainingBytes + 31) & ~31;
        if (pReader->Read(&m_DvdFileInfo, pAligned, transfer, m_CurrentFilePos) >= 0)
        {
            memcpy(pBuffer + m_LastNumBytesRead, pAligned, (size_t)remainingBytes);
            m_CurrentFilePos += (unsigned int)remainingBytes;
            m_LastNumBytesRead += (unsigned int)remainingBytes;
        }
    }

    if (pTransfer == m_AlignedBuffer)
        m_BufferInUse = 0;
    else
        VXfree(pTransfer);
    return (int)m_LastNumBytesRead;
}

int FileInputStream::Skip(int numBytes)
{
    m_CurrentFilePos += (unsigned int)numBytes;
    return 1;
}

int FileInputStream::Seek(SeekOrigin seekOrigin, int numBytes)
{
    switch (seekOrigin)
    {
    case SeekOrigin_Start:
        m_CurrentFilePos = (unsigned int)numBytes;
        return 1;
    case SeekOrigin_Current:
        m_CurrentFilePos += (unsigned int)numBytes;
        return 1;
    case SeekOrigin_End:
        // The distance counts back from the end: 16 in a 100-byte file gives 84.
        m_CurrentFilePos = m_FileSize - (unsigned int)numBytes;
        return 1;
    default:
        VX_ASSERT(0, "Seek: Undefnined seek origin");
        return 0;
    }
}

void FileInputStream::HandleErrors()
{
    WiiDVDReader::Instance()->HandleErrors();
}
