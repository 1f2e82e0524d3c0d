// Byte streams, assert capture, a tree dump and a re-encoder to older versions for the binary XML
// tests.
#pragma once

#include "Engine/Data/BinaryXMLFormat.h"
#include "Engine/Core/Debug.h"
#include "Engine/Data/IXMLReader.h"
#include "Engine/IO/IInputStream.h"
#include "Engine/IO/ISeekableOutputStream.h"

#include <string>
#include <vector>

namespace XMLTesting
{
typedef std::vector<unsigned char> Bytes;

// Reads a byte vector, at most maxPerRead bytes per call.
class ByteInputStream : public IInputStream
{
public:
    explicit ByteInputStream(const Bytes& bytes, int maxPerRead = 0x7FFFFFFF)
        : m_Bytes(bytes), m_Position(0), m_MaxPerRead(maxPerRead), m_LastRead(0) {}
    void Close() override {}
    int  Read(void* pBuffer, int numBytes) override;
    int  GetLastNumBytesRead() override { return m_LastRead; }
    int  Skip(int numBytes) override;
    int  GetLength() override { return (int)m_Bytes.size(); }
    size_t GetPosition() const { return m_Position; }

private:
    Bytes  m_Bytes;
    size_t m_Position;
    int    m_MaxPerRead;
    int    m_LastRead;
};

// Collects written bytes; refuses writes once failAfter bytes have been accepted.
class ByteOutputStream : public ISeekableOutputStream
{
public:
    explicit ByteOutputStream(long long failAfter = -1) : m_FailSeeks(0), m_Position(0), m_FailAfter(failAfter), m_LastWritten(0) {}
    void         Close() override {}
    int          Write(const void* pBuffer, int numBytes) override;
    int          GetLastNumBytesWritten() override { return m_LastWritten; }
    int          Seek(SeekOrigin seekOrigin, int numBytes) override;
    unsigned int Tell() override { return (unsigned int)m_Position; }

    Bytes m_Bytes;
    int   m_FailSeeks;

private:
    size_t    m_Position;
    long long m_FailAfter;
    int       m_LastWritten;
};

// The body of a compressed file inflated, with the plain header and extension word in front.
Bytes Inflate(const Bytes& compressedFile);

// Records every failed check while it lives and answers Continue.
class AssertLog
{
public:
    AssertLog();
    ~AssertLog();
    std::vector<std::string> m_Messages;
    std::vector<std::string> m_Conditions;
    int Count() const { return (int)m_Messages.size(); }
    int Has(const std::string& message) const;

private:
    static AssertAction Hook(const AssertReport& report);
    static AssertLog*   s_pCurrent;
};

// Every tag and attribute with its name, type and value, one line each, indented by depth.
std::string DumpTree(IXMLReader* pReader);

// Re-encodes a version-1004 file as the given version: attribute records in that version's form,
// an extension block of extensionCount words with extensionLength bytes (1003 and 1004), the body
// compressed or plain.
Bytes Reencode(const Bytes& file1004, int version, int compress, unsigned int extensionCount = 0,
               unsigned int extensionLength = 0);

Bytes ReadFile(const std::string& path);
} // namespace XMLTesting
