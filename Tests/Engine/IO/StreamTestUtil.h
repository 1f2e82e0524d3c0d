// Shared pieces of the stream tests: a scratch disc directory, captured asserts, and a growable
// seekable output stream whose writes and seeks can be watched and refused.
#pragma once

#include "Engine/IO/CompressedOutputStream.h"
#include "Engine/Core/Debug.h"
#include "Engine/IO/ISeekableOutputStream.h"
#include "Engine/IO/MemoryInputStream.h"
#include "Engine/IO/ZLibCompression.h"
#include "Host/WiiSDK/DVDHost.h"
#include "Tests/TestScratch.h"
#include "Tests/Support/UnexpectedAssert.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace streamtest
{
typedef ISeekableInputStream::SeekOrigin Origin;
const Origin Start = ISeekableInputStream::SeekOrigin_Start;
const Origin Current = ISeekableInputStream::SeekOrigin_Current;
const Origin End = ISeekableInputStream::SeekOrigin_End;

// Waits for the drive's worker to finish every queued read and disc check (callbacks included).
inline void WaitUntilIdle()
{
    while (DVDHostGetPendingCount() != 0)
        usleep(100);
}

// Every failed check while a capture is alive; the code after it runs on.
class AssertCapture
{
public:
    AssertCapture() { Messages().clear(); SetAssertCaptureHook(&AssertCapture::Hook); }
    ~AssertCapture() { EndAssertCapture(); }

    const std::vector<std::string>& Get() const { return Messages(); }
    int Count(const char* pText) const
    {
        int count = 0;
        for (const std::string& message : Messages())
            count += message.find(pText) != std::string::npos;
        return count;
    }
    void Clear() { Messages().clear(); }

private:
    static std::vector<std::string>& Messages()
    {
        static std::vector<std::string> s_Messages;
        return s_Messages;
    }
    static AssertAction Hook(const AssertReport& report)
    {
        Messages().push_back(report.pMessage);
        return AssertAction_Continue;
    }
};

// The bytes every scratch file holds: position-dependent, so a misplaced copy shows.
inline unsigned char PatternByte(size_t position)
{
    return (unsigned char)(position * 7 + (position >> 8) * 13 + 3);
}

inline std::vector<unsigned char> Pattern(size_t size, size_t start = 0)
{
    std::vector<unsigned char> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = PatternByte(start + i);
    return bytes;
}

// A temporary directory that is the disc while it lives.
class ScratchDisc
{
public:
    ScratchDisc()
    {
        m_Root = TestScratch::MakeDir("disc-");
        DVDHostSetRoot(m_Root.c_str());
    }
    ~ScratchDisc()
    {
        DVDHostSetRoot(nullptr);
        TestScratch::RemoveTree(m_Root);
    }

    const std::string& Root() const { return m_Root; }

    void Write(const char* pPath, const void* pData, size_t size) const
    {
        std::string full = m_Root + "/" + pPath;
        for (size_t slash = full.find('/', m_Root.size() + 1); slash != std::string::npos; slash = full.find('/', slash + 1))
            mkdir(full.substr(0, slash).c_str(), 0755);
        FILE* pFile = fopen(full.c_str(), "wb");
        ASSERT_NE(pFile, nullptr);
        if (size != 0)
            fwrite(pData, 1, size, pFile);
        fclose(pFile);
    }
    void WritePattern(const char* pPath, size_t size) const
    {
        std::vector<unsigned char> bytes = Pattern(size);
        Write(pPath, bytes.data(), bytes.size());
    }

private:
    std::string m_Root;
};

// One disc transfer as the drive saw it.
struct Transfer
{
    int offset;
    int length;
    int aligned;
    bool operator==(const Transfer& other) const
    {
        return offset == other.offset && length == other.length && aligned == other.aligned;
    }
};

// Records the transfers of the drive while it lives (they arrive on the drive's worker thread).
class TransferLog
{
public:
    TransferLog() { Lock(); Log().clear(); Unlock(); DVDHostSetTransferHook(&TransferLog::Hook); }
    ~TransferLog() { DVDHostSetTransferHook(nullptr); }

    std::vector<Transfer> Take()
    {
        Lock();
        std::vector<Transfer> copy = Log();
        Log().clear();
        Unlock();
        return copy;
    }

private:
    static std::mutex& Mutex() { static std::mutex s_Mutex; return s_Mutex; }
    static std::vector<Transfer>& Log() { static std::vector<Transfer> s_Log; return s_Log; }
    static void Lock() { Mutex().lock(); }
    static void Unlock() { Mutex().unlock(); }
    static void Hook(const DVDFileInfo*, const void* addr, int32_t length, int32_t offset)
    {
        Lock();
        Log().push_back(Transfer{offset, length, ((uintptr_t)addr & 31) == 0});
        Unlock();
    }
};

// A growable byte vector as a seekable output stream.
class VectorOutputStream : public ISeekableOutputStream
{
public:
    std::vector<unsigned char> bytes;
    std::vector<int>           writes;          // the size of every write, in order
    int                        failSeeks = 0;
    int                        failWritesAfter = -1;   // refuse writes once this many were taken

    virtual void Close() {}
    virtual int  Write(const void* pBuffer, int numBytes)
    {
        m_Last = 0;
        if (failWritesAfter >= 0 && (int)writes.size() >= failWritesAfter)
            return 0;
        writes.push_back(numBytes);
        if (m_Pos + numBytes > bytes.size())
            bytes.resize(m_Pos + numBytes);
        memcpy(bytes.data() + m_Pos, pBuffer, (size_t)numBytes);
        m_Pos += numBytes;
        m_Last = numBytes;
        return 1;
    }
    virtual int GetLastNumBytesWritten() { return m_Last; }
    virtual int Seek(SeekOrigin seekOrigin, int numBytes)
    {
        if (failSeeks)
            return 0;
        long target = seekOrigin == SeekOrigin_Start ? numBytes
                    : seekOrigin == SeekOrigin_Current ? (long)m_Pos + numBytes
                                                       : (long)bytes.size() + numBytes;
        if (target < 0 || target > (long)bytes.size())
            return 0;
        m_Pos = (size_t)target;
        return 1;
    }
    virtual unsigned int Tell() { return (unsigned int)m_Pos; }

private:
    size_t m_Pos = 0;
    int    m_Last = 0;
};

// Fills a memory stream with the bytes given.
inline void Load(MemoryInputStream* pStream, const std::vector<unsigned char>& bytes)
{
    pStream->Close();
    pStream->Initialize((int)bytes.size());
    void* pData = nullptr;
    int dataLen = 0;
    pStream->Lock(&pData, &dataLen);
    memcpy(pData, bytes.data(), bytes.size());
    pStream->Unlock();
}

// Bytes that compress somewhat, from a fixed seed: runs of text-like symbols and noise.
inline std::vector<unsigned char> SampleData(size_t size, unsigned int seed = 1, int noisy = 0)
{
    std::vector<unsigned char> bytes(size);
    unsigned int state = seed;
    for (size_t i = 0; i < size; ++i)
    {
        state = state * 1103515245u + 12345u;
        bytes[i] = noisy ? (unsigned char)(state >> 16) : (unsigned char)('a' + ((state >> 16) % 7) + (i / 4096) % 3);
    }
    return bytes;
}

// The compressed stream of the data, written through the engine's writer.
inline std::vector<unsigned char> CompressedStream(const std::vector<unsigned char>& data,
                                                   ICompression::CompressionLevelID level, int bufferSize = 4096)
{
    VectorOutputStream destination;
    ZLibCompression compression;
    CompressedOutputStream writer;
    writer.Open(&destination, &compression, level, bufferSize);
    writer.Write(data.data(), (int)data.size());
    writer.Close();
    return destination.bytes;
}

// Incompressible data whose stored compressed body is exactly bodySize bytes.
inline std::vector<unsigned char> DataWithStoredBody(int bodySize)
{
    int dataSize = bodySize - 11;
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        std::vector<unsigned char> data = SampleData((size_t)dataSize, 7, 1);
        int body = (int)CompressedStream(data, ICompression::COMPLEVEL_NONE).size() - 4;
        if (body == bodySize)
            return data;
        dataSize += bodySize - body;
    }
    ADD_FAILURE() << "no data gives a body of " << bodySize;
    return std::vector<unsigned char>();
}

// Passes reads on to a source and records the size of each.
class CountingInputStream : public IInputStream
{
public:
    explicit CountingInputStream(IInputStream* pSource) : m_pSource(pSource) {}

    std::vector<int> reads;

    virtual void Close() {}
    virtual int  Read(void* pBuffer, int numBytes)
    {
        reads.push_back(numBytes);
        return m_pSource->Read(pBuffer, numBytes);
    }
    virtual int GetLastNumBytesRead() { return m_pSource->GetLastNumBytesRead(); }
    virtual int Skip(int numBytes) { return m_pSource->Skip(numBytes); }
    virtual int GetLength() { return m_pSource->GetLength(); }

private:
    IInputStream* m_pSource;
};
} // namespace streamtest
