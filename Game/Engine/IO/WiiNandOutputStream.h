// Collects a save file in the save object's buffer and commits the whole buffer on Close:
// written to "/tmp/" first, then moved over the old save, so a save is never half-written.
#pragma once

#include "Engine/IO/ISeekableOutputStream.h"
#include "Host/WiiSDK/NAND.h"

class WiiNandOutputStream : public ISeekableOutputStream
{
public:
    WiiNandOutputStream(unsigned char* pBuffer, unsigned int bufferSize);
    ~WiiNandOutputStream() override;

    int  Open(const char* pFilename);
    int  GetErrorCode() const { return m_ErrorCode; }
    // Drops what was written: nothing is committed, now or by the destructor.
    void Discard() { m_Closed = 1; }

    void         Close() override;
    int          Write(const void* pBuffer, int numBytes) override;
    int          GetLastNumBytesWritten() override { return m_LastNumBytesWritten; }
    int          Seek(SeekOrigin seekOrigin, int numBytes) override;
    unsigned int Tell() override { return m_BufferOffset; }

private:
    unsigned char* m_pBuffer;
    char           m_FilePath[NAND_MAX_PATH];
    char           m_FileName[NAND_MAX_PATH];
    int            m_LastNumBytesWritten;
    unsigned int   m_BufferSize;
    unsigned int   m_BufferOffset;
    int            m_ErrorCode;
    int            m_Closed;
};
