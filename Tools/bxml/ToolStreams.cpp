/*
 * Moves whole files between disk and std::string, and reads or builds such a string through the
 * stream interfaces. Both streams keep a position between zero and the string's size; the reads,
 * skips, writes and seeks rely on that range and preserve it. A refused operation returns 0 and
 * leaves the position alone, while a read near the end just returns fewer bytes.
 */
#include "ToolStreams.h"

#include <stdio.h>
#include <string.h>

namespace ToolStreams
{
int ReadWholeFile(const char* pPath, std::string* pBytes)
{
    FILE* pFile = fopen(pPath, "rb");
    if (pFile == nullptr)
        return 0;
    char buffer[65536];
    size_t n;
    pBytes->clear();
    while ((n = fread(buffer, 1, sizeof(buffer), pFile)) > 0)
        pBytes->append(buffer, n);
    // fread returns 0 both at the end and on an error, so ferror has to tell them apart before the
    // file is closed.
    int ok = !ferror(pFile);
    fclose(pFile);
    return ok;
}

int WriteWholeFile(const char* pPath, const std::string& bytes)
{
    // Written beside the target and renamed, so a failed build never leaves half a file.
    std::string temporary = std::string(pPath) + ".tmp";
    FILE* pFile = fopen(temporary.c_str(), "wb");
    if (pFile == nullptr)
        return 0;
    int ok = fwrite(bytes.data(), 1, bytes.size(), pFile) == bytes.size();
    // fclose flushes buffered bytes and can fail too; it stands first so the file is closed even
    // after a short write.
    ok = (fclose(pFile) == 0) && ok;
    if (ok)
        ok = rename(temporary.c_str(), pPath) == 0;
    if (!ok)
        remove(temporary.c_str());
    return ok;
}

int MemoryInputStream::Read(void* pBuffer, int numBytes)
{
    size_t left = m_Bytes.size() - m_Position;
    size_t n = numBytes > 0 ? (size_t)numBytes : 0;
    if (n > left)
        n = left;
    memcpy(pBuffer, m_Bytes.data() + m_Position, n);
    m_Position += n;
    m_LastRead = (int)n;
    return m_LastRead;
}

int MemoryInputStream::Skip(int numBytes)
{
    if (numBytes < 0 || (size_t)numBytes > m_Bytes.size() - m_Position)
        return 0;
    m_Position += (size_t)numBytes;
    return 1;
}

int MemoryOutputStream::Write(const void* pBuffer, int numBytes)
{
    m_LastWritten = 0;
    if (numBytes < 0)
        return 0;
    // Grows only for the part past the end: 4 bytes written at position 8 of 10 overwrite 2 and
    // extend the size to 12.
    if (m_Position + (size_t)numBytes > m_Bytes.size())
        m_Bytes.resize(m_Position + (size_t)numBytes);
    memcpy(&m_Bytes[m_Position], pBuffer, (size_t)numBytes);
    m_Position += (size_t)numBytes;
    m_LastWritten = numBytes;
    return 1;
}

int MemoryOutputStream::Seek(SeekOrigin seekOrigin, int numBytes)
{
    long long base = seekOrigin == SeekOrigin_Start ? 0 : seekOrigin == SeekOrigin_Current ? (long long)m_Position
                                                                                             : (long long)m_Bytes.size();
    long long target = base + numBytes;
    if (seekOrigin > SeekOrigin_End || target < 0 || target > (long long)m_Bytes.size())
        return 0;
    m_Position = (size_t)target;
    return 1;
}
} // namespace ToolStreams
