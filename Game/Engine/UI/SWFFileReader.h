// The kit reads movie files through these: whatever name it opens, the reader serves the active
// window of the SWF asset that is being loaded.
#pragma once

#include "Host/GFx/GFxPlayer.h"

class BoundedInputStream;
class ISeekableInputStream;

// A read-only file view of a borrowed stream. Without a stream, Tell, GetLength and Read return 0,
// while Seek and SkipBytes return -1.
class SWFFileReader : public GFile
{
public:
    explicit SWFFileReader(ISeekableInputStream* pStream);
    ~SWFFileReader() override {}

    const char* GetFilePath() override { return m_Path; }
    bool        IsValid() override { return m_pIInputStream != nullptr; }
    bool        IsWritable() override { return false; }
    int         Tell() override;
    long long   LTell() override { return (long long)Tell(); }
    int         GetLength() override;
    long long   LGetLength() override { return (long long)GetLength(); }
    int         GetErrorCode() override { return 0; }
    int         Write(const unsigned char*, int) override { return 0; }
    int         Read(unsigned char* pBuffer, int numBytes) override;
    int         SkipBytes(int numBytes) override;
    int         BytesAvailable() override { return GetLength(); }
    bool        Flush() override { return false; }
    int         Seek(int offset, int origin) override;
    // Offsets must fit 32 bits. The mask keeps the low half and the cast restores the sign: -4
    // becomes 4294967292, then -4 again.
    long long   LSeek(long long offset, int origin) override { return (long long)Seek((int)(offset & 0xFFFFFFFF), origin); }
    bool        ChangeSize(int) override { return true; }
    int         CopyFromStream(GFile*, int) override { return 0; }
    // Drops only this reader's pointer. The stream stays open for its owner, and IsValid turns
    // false.
    bool        Close() override
    {
        m_pIInputStream = nullptr;
        return true;
    }

    void SetFilePath(const char* pPath);

private:
    // Room for 63 characters and the terminator.
    char                  m_Path[64];
    ISeekableInputStream* m_pIInputStream;   // not owned
};

// Holds one stream at a time. SetInputStream affects only later opens, since a reader keeps the
// pointer it was made with.
class SWFFileOpener : public GFxFileOpener
{
public:
    SWFFileOpener() : m_pGFXInputStream(nullptr) {}
    GFile* OpenFile(const char* pUrl) override;
    void   SetInputStream(BoundedInputStream* pStream) { m_pGFXInputStream = pStream; }

private:
    // Null until SetInputStream is called, and OpenFile returns null while it is.
    BoundedInputStream* m_pGFXInputStream;
};
