// Whole files in memory, seen through the engine's stream interfaces.
#pragma once

#include "Engine/IO/IInputStream.h"
#include "Engine/IO/ISeekableOutputStream.h"

#include <string>

namespace ToolStreams
{
// Returns 1 on success. A file that cannot be opened leaves *pBytes as it was; a read error
// returns 0 with the bytes read so far.
int ReadWholeFile(const char* pPath, std::string* pBytes);
int WriteWholeFile(const char* pPath, const std::string& bytes);

// Reads from the caller's string without copying it, so that string must outlive the stream and
// must not change meanwhile.
class MemoryInputStream : public IInputStream
{
public:
    explicit MemoryInputStream(const std::string& bytes) : m_Bytes(bytes), m_Position(0), m_LastRead(0) {}
    void Close() override {}
    int  Read(void* pBuffer, int numBytes) override;
    int  GetLastNumBytesRead() override { return m_LastRead; }
    int  Skip(int numBytes) override;
    int  GetLength() override { return (int)m_Bytes.size(); }

private:
    const std::string& m_Bytes;
    size_t             m_Position;
    int                m_LastRead;
};

// Owns the bytes it collects. Seeking back and writing replaces bytes in place, and a seek past
// the end is refused, so no unwritten gap can appear.
class MemoryOutputStream : public ISeekableOutputStream
{
public:
    MemoryOutputStream() : m_Position(0), m_LastWritten(0) {}
    void         Close() override {}
    int          Write(const void* pBuffer, int numBytes) override;
    int          GetLastNumBytesWritten() override { return m_LastWritten; }
    int          Seek(SeekOrigin seekOrigin, int numBytes) override;
    unsigned int Tell() override { return (unsigned int)m_Position; }
    const std::string& GetBytes() const { return m_Bytes; }

private:
    std::string m_Bytes;
    size_t      m_Position;
    int         m_LastWritten;
};
} // namespace ToolStreams
