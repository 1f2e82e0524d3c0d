/*
 * Gathers a database in memory, as an index tree and one growing block of data, and puts both out
 * in a single Write. AddPackage records where its data starts and becomes the current package, so
 * it must come before AddAsset and AddReference, which attach to it. AddAsset lists the handle,
 * appends the bytes, compressed or as they are, and then writes their position and size to the
 * index. Failures go through Fail, which keeps the message and makes the caller return 0.
 */
#include "Engine/Data/DatabaseWriter.h"

#include "Engine/IO/CompressedOutputStream.h"
#include "Engine/IO/ISeekableOutputStream.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/IO/ZLibCompression.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

namespace
{
// Collects one compressed asset so that its size on disc is known before it joins the data.
class ByteSink : public ISeekableOutputStream
{
public:
    ByteSink() : m_pBytes(nullptr), m_Size(0), m_Capacity(0), m_Position(0), m_Failed(0) {}
    ~ByteSink() override { VXfree(m_pBytes); }

    void Close() override {}
    int  GetLastNumBytesWritten() override { return 0; }
    // Returns 1 or 0, not a byte count. Once a write has failed, the flag makes all later ones
    // fail too, so a gap cannot go unnoticed.
    int  Write(const void* pBuffer, int numBytes) override
    {
        if (numBytes < 0 || m_Failed)
            return 0;
        unsigned long long end = (unsigned long long)m_Position + (unsigned int)numBytes;
        if (end > 0x7FFFFFFFu)
            return m_Failed = 1, 0;
        if (end > m_Capacity)
        {
            // Doubles, or grows to exactly what is needed if that is more: from capacity 100, an
            // end of 110 gives 200 and an end of 590 gives 590. The limit on end keeps the
            // doubling within 32 bits.
            unsigned int capacity = m_Capacity * 2 > end ? m_Capacity * 2 : (unsigned int)end;
            void*        pGrown = VXrealloc(m_pBytes, capacity, __FILE__, __LINE__);
            if (pGrown == nullptr)
                return m_Failed = 1, 0;
            m_pBytes = static_cast<unsigned char*>(pGrown);
            m_Capacity = capacity;
        }
        memcpy(m_pBytes + m_Position, pBuffer, (size_t)numBytes);
        m_Position = (unsigned int)end;
        // Writing over earlier bytes after a Seek leaves the size as it was.
        if (m_Position > m_Size)
            m_Size = m_Position;
        return 1;
    }
    int Seek(SeekOrigin seekOrigin, int numBytes) override
    {
        long long base = seekOrigin == SeekOrigin_Start ? 0 : seekOrigin == SeekOrigin_Current ? m_Position : m_Size;
        // The offset is added for every origin, so seeking back from the end takes a negative
        // number: with 100 bytes held, -10 gives 90, while +1 gives 101 and is refused.
        long long target = base + numBytes;
        if (target < 0 || target > m_Size)
            return 0;
        m_Position = (unsigned int)target;
        return 1;
    }
    unsigned int Tell() override { return m_Position; }

    unsigned char* m_pBytes;
    unsigned int   m_Size;
    unsigned int   m_Capacity;
    unsigned int   m_Position;
    int            m_Failed;
};
} // namespace

// The Handles and Packages tags are made once, and everything added later goes under them. A null
// m_hCurrentPackage means that no package has been added yet.
DatabaseWriter::DatabaseWriter()
    : m_hHandles(nullptr), m_hPackages(nullptr), m_hCurrentPackage(nullptr), m_CurrentPackageStart(0),
      m_Handles(16, -1, 0x7FFFFFFF), m_pData(nullptr), m_DataSize(0), m_DataCapacity(0)
{
    m_Error[0] = '\0';
    void* hRoot = m_Index.AddTag(nullptr, "Database");
    m_hHandles = m_Index.AddTag(hRoot, "Handles");
    m_hPackages = m_Index.AddTag(hRoot, "Packages");
}

DatabaseWriter::~DatabaseWriter()
{
    VXfree(m_pData);
}

// Always returns 0, so that callers can report and fail in one statement. A message too long for
// m_Error is cut, and a later success does not clear it.
int DatabaseWriter::Fail(const char* pFormat, ...)
{
    va_list args;
    va_start(args, pFormat);
    vsnprintf(m_Error, sizeof(m_Error), pFormat, args);
    va_end(args);
    return 0;
}

// A type may have the full MAX_ASSET_TYPE_NAME_LENGTH characters, but a name must stay one below
// its limit to leave room for the terminator.
int DatabaseWriter::CheckKey(const char* pType, const char* pName)
{
    size_t typeLength = strlen(pType);
    if (typeLength == 0 || typeLength > MAX_ASSET_TYPE_NAME_LENGTH)
        return Fail("type '%s' must have 1 to %d characters", pType, (int)MAX_ASSET_TYPE_NAME_LENGTH);
    size_t nameLength = strlen(pName);
    if (nameLength == 0 || nameLength >= MAX_ASSET_NAME_LENGTH)
        return Fail("name '%s' must have 1 to %d characters", pName, (int)MAX_ASSET_NAME_LENGTH - 1);
    return 1;
}

// Listing the same type and name again succeeds without a second tag, so AddAsset can call this
// for each asset, even one that is in several packages.
int DatabaseWriter::AddHandle(const char* pType, const char* pName)
{
    if (!CheckKey(pType, pName))
        return 0;
    AssetDesc desc;
    memset(&desc, 0, sizeof(desc));
    // CheckKey has bounded the length, so the name and its terminator fit.
    memcpy(desc.m_Name, pName, strlen(pName) + 1);
    desc.m_Type = AssetTypeFromName(pType);
    for (int i = 0; i < m_Handles.GetSize(); ++i)
    {
        if (AssetDescHash::Compare(&m_Handles[i], &desc))
            return 1;
    }
    m_Handles.Add(desc);
    void* hAsset = m_Index.AddTag(m_hHandles, "Asset");
    if (hAsset == nullptr || !m_Index.AddAttrib(hAsset, "type", pType) || !m_Index.AddAttrib(hAsset, "name", pName))
        return Fail("out of memory for the index");
    return 1;
}

int DatabaseWriter::AddPackage(const char* pName)
{
    size_t length = strlen(pName);
    if (length == 0 || length >= MAX_ASSET_NAME_LENGTH)
        return Fail("package name '%s' must have 1 to %d characters", pName, (int)MAX_ASSET_NAME_LENGTH - 1);
    m_hCurrentPackage = m_Index.AddTag(m_hPackages, "Package");
    // Asset offsets are counted from here, and the package's own offset from the start of the data
    // block.
    m_CurrentPackageStart = m_DataSize;
    if (m_hCurrentPackage == nullptr || !m_Index.AddAttrib(m_hCurrentPackage, "name", pName) ||
        !m_Index.AddAttrib(m_hCurrentPackage, "offset", &m_CurrentPackageStart, 1))
        return Fail("out of memory for the index");
    return 1;
}

// The name is not compared with the packages added so far, so a reference may name one that comes
// later or is in none of them.
int DatabaseWriter::AddReference(const char* pPackageName)
{
    if (m_hCurrentPackage == nullptr)
        return Fail("reference '%s' comes before any package", pPackageName);
    size_t length = strlen(pPackageName);
    if (length == 0 || length >= MAX_ASSET_NAME_LENGTH)
        return Fail("reference '%s' must have 1 to %d characters", pPackageName, (int)MAX_ASSET_NAME_LENGTH - 1);
    void* hReference = m_Index.AddTag(m_hCurrentPackage, "Reference");
    if (hReference == nullptr || !m_Index.AddAttrib(hReference, "name", pPackageName))
        return Fail("out of memory for the index");
    return 1;
}

int DatabaseWriter::AppendData(const void* pData, int size)
{
    // Worked out in 64 bits so that the sum cannot wrap before the check. The limit also lets
    // Write pass m_DataSize as an int.
    unsigned long long end = (unsigned long long)m_DataSize + (unsigned int)size;
    if (size < 0 || end > 0x7FFFFFFFu)
        return Fail("the database would pass 2 GiB");
    if (end > m_DataCapacity)
    {
        unsigned int capacity = m_DataCapacity * 2 > end ? m_DataCapacity * 2 : (unsigned int)end;
        void*        pGrown = VXrealloc(m_pData, capacity, __FILE__, __LINE__);
        // m_pData is replaced only after success, since a failed realloc leaves the old block
        // valid and still owned here.
        if (pGrown == nullptr)
            return Fail("out of memory for %u bytes of data", capacity);
        m_pData = static_cast<unsigned char*>(pGrown);
        m_DataCapacity = capacity;
    }
    // With size 0 nothing is copied, so pData may then be null.
    if (size > 0)
        memcpy(m_pData + m_DataSize, pData, (size_t)size);
    m_DataSize = (unsigned int)end;
    return 1;
}

int DatabaseWriter::AddAsset(const char* pType, const char* pName, const void* pData, int size,
                             ICompression::CompressionLevelID level)
{
    if (m_hCurrentPackage == nullptr)
        return Fail("asset '%s' comes before any package", pName);
    if (level < ICompression::COMPLEVEL_NONE || level > ICompression::COMPLEVEL_MAX)
        return Fail("asset '%s': compression level %d is not 0 to 4", pName, (int)level);
    if (!AddHandle(pType, pName))
        return 0;

    // Taken before the data is appended. With the package at 1000 and 1300 bytes held, the offset
    // is 300; once 50 more are appended, the size below is 1350 - 1000 - 300 = 50.
    unsigned int offset = m_DataSize - m_CurrentPackageStart;
    if (level == ICompression::COMPLEVEL_NONE)
    {
        if (!AppendData(pData, size))
            return 0;
    }
    else
    {
        // Declared before the stream that writes into it, so it is destroyed after that stream.
        ByteSink               sink;
        ZLibCompression        compression;
        CompressedOutputStream compressed;
        if (!compressed.Open(&sink, &compression, level, 65536) || !compressed.Write(pData, size))
            return Fail("asset '%s' does not compress", pName);
        // Closed before the sink is read, as closing can still write out held-back bytes. The
        // sink's flag then shows whether any of those writes failed.
        compressed.Close();
        if (sink.m_Failed || !AppendData(sink.m_pBytes, (int)sink.m_Size))
            return Fail("asset '%s' does not compress", pName);
    }
    // This is the size as stored, so for a compressed asset it is the compressed size.
    unsigned int sizeOnDisc = m_DataSize - m_CurrentPackageStart - offset;

    void* hAsset = m_Index.AddTag(m_hCurrentPackage, "Asset");
    if (hAsset == nullptr || !m_Index.AddAttrib(hAsset, "type", pType) || !m_Index.AddAttrib(hAsset, "name", pName) ||
        !m_Index.AddAttrib(hAsset, "offset", &offset, 1) || !m_Index.AddAttrib(hAsset, "size", &sizeOnDisc, 1))
        return Fail("out of memory for the index");
    // An asset stored as it is gets no Compressed tag.
    if (level != ICompression::COMPLEVEL_NONE)
    {
        int   value = (int)level;
        void* hCompressed = m_Index.AddTag(hAsset, "Compressed");
        if (hCompressed == nullptr || !m_Index.AddAttrib(hCompressed, "value", &value, 1))
            return Fail("out of memory for the index");
    }
    return 1;
}

// The data follows the index directly, and indexCompression applies to the index alone. A database
// without data writes only the index.
int DatabaseWriter::Write(ISeekableOutputStream* pStream, ICompression::CompressionLevelID indexCompression)
{
    if (!m_Index.WriteBinaryXML(pStream, indexCompression))
        return Fail("the index could not be written");
    if (m_DataSize > 0 && !pStream->Write(m_pData, (int)m_DataSize))
        return Fail("the package data could not be written");
    return 1;
}
