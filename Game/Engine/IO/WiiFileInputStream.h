// A file of the game disc as a seekable input stream. Hides the disc's transfer rules
// (destination aligned to 32, length a multiple of 32, offset a multiple of 4) behind one shared,
// aligned transfer buffer.
#pragma once

#include "Engine/IO/ISeekableInputStream.h"
#include "Engine/Core/Lock.h"
#include "Host/WiiSDK/DVD.h"

class FileInputStream : public ISeekableInputStream
{
public:
    enum
    {
        ALIGNED_BUFFER_SIZE = 524288,
        NESTED_BUFFER_SIZE = 32768,
        PATH_SIZE = 260
    };

    FileInputStream();
    virtual ~FileInputStream();

    virtual void         Close();
    // Reads stop at the end of the file; the result is the number of bytes delivered.
    virtual int          Read(void* pBuffer, int numBytes);
    virtual int          GetLastNumBytesRead() { return (int)m_LastNumBytesRead; }
    virtual int          Skip(int numBytes);
    virtual int          GetLength() { return (int)m_FileSize; }
    virtual int          Seek(SeekOrigin seekOrigin, int numBytes);
    virtual unsigned int Tell() { return m_CurrentFilePos; }

    int         Open(const char* pFilename);
    static void FixPath(char* pPathOut, const char* pPathIn, unsigned int pathOutSize);

    // The disc reader's error check; the frame loop calls it every frame, and main-thread code
    // that waits for another thread's disc work calls it on every turn of its wait.
    static void HandleErrors();

private:
    FileInputStream(const FileInputStream&) = delete;
    FileInputStream& operator=(const FileInputStream&) = delete;

    int ReadBuffered(char* pBuffer, int numBytes);

    DVDFileInfo  m_DvdFileInfo;
    int          m_AllowClose;
    unsigned int m_LastNumBytesRead;
    unsigned int m_CurrentFilePos;
    unsigned int m_FileSize;
    int          m_EntryNumber;

    alignas(32) static char m_AlignedBuffer[ALIGNED_BUFFER_SIZE];
    static Lock m_AlignedBufferLock;   // taken before the disc reader's lock, never while holding it
    static int  m_BufferInUse;
};
