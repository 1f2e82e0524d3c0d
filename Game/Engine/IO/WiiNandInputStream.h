// Reads a whole save file into the save object's buffer on Open, then serves it as a stream.
#pragma once

#include "Engine/IO/ISeekableInputStream.h"
#include "Host/WiiSDK/NAND.h"

// A stream over borrowed memory: the buffer must outlive it, and Open must succeed before the
// contents mean anything.
class WiiNandInputStream : public ISeekableInputStream
{
public:
    WiiNandInputStream(unsigned char* pBuffer, unsigned int bufferSize);
    ~WiiNandInputStream() override;

    int  Open(const char* pFilename);
    int  GetErrorCode() const { return m_ErrorCode; }

    void         Close() override;
    int          Read(void* pBuffer, int numBytes) override;
    int          GetLastNumBytesRead() override { return m_LastNumBytesRead; }
    int          Skip(int numBytes) override;
    // The size of the whole buffer, not of the file that was loaded, which may be shorter.
    int          GetLength() override { return (int)m_BufferSize; }
    int          Seek(SeekOrigin seekOrigin, int numBytes) override;
    unsigned int Tell() override { return m_BufferOffset; }

private:
    // Moves the position by all of numBytes or not at all, copying on the way when pDestination is
    // set.
    int Advance(int numBytes, void* pDestination);

    unsigned char* m_pBuffer;
    char           m_FilePath[NAND_MAX_PATH];
    int            m_LastNumBytesRead;
    unsigned int   m_BufferSize;
    unsigned int   m_BufferOffset;
    // Outcome of the last Open; reading and seeking leave it alone.
    int            m_ErrorCode;
};
