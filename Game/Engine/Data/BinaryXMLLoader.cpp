/*
 * Reads a binary XML file from a stream into memory blocks owned by the loader. Open checks the
 * header, skips an optional block, switches to the compressed stream if the flag asks for it and
 * lets LoadBody read the strings and binary values. Attribute records and then tag records follow
 * in the same stream; Load reads them through one shared chunk buffer and then works out each
 * tag's parent. A failed Load keeps no blocks, and the Take methods pass blocks on to the caller.
 */
#include "Engine/Data/BinaryXMLLoader.h"

#include "Engine/Core/Debug.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Data/XMLStringIndex.h"

#include <string.h>

namespace
{
// A header may claim more than the file holds: blocks are allocated as their bytes arrive, never
// more than this ahead of them.
const int kFirstBlockBytes = 16 * 1024 * 1024;

// A stream may deliver less than asked, so reading goes on until the count is full or Read gives
// zero or less; a short total tells the caller of the end or an error.
int ReadFully(IInputStream* pStream, void* pBuffer, int numBytes)
{
    int total = 0;
    while (total < numBytes)
    {
        int ret = pStream->Read(static_cast<char*>(pBuffer) + total, numBytes - total);
        if (ret <= 0)
            break;
        total += ret;
    }
    return total;
}

// numBytes of the stream in a new block, or null when the stream ends first; *pRead is the number
// of bytes the stream delivered.
void* ReadBlock(IInputStream* pStream, int numBytes, int* pRead)
{
    int capacity = numBytes < kFirstBlockBytes ? numBytes : kFirstBlockBytes;
    unsigned char* pBlock = static_cast<unsigned char*>(VXmalloc((unsigned long)capacity + 1, __FILE__, __LINE__));
    int have = 0;
    *pRead = 0;
    while (pBlock != nullptr)
    {
        int ret = ReadFully(pStream, pBlock + have, capacity - have);
        have += ret;
        *pRead = have;
        if (have == numBytes)
            return pBlock;
        if (have < capacity)
            break;
        // Comparing with half keeps the doubling from overflowing an int: for 40 MiB the block
        // grows from 16 to 32 to 40.
        int next = capacity <= numBytes / 2 ? capacity * 2 : numBytes;
        unsigned char* pGrown = static_cast<unsigned char*>(VXrealloc(pBlock, (unsigned long)next + 1, __FILE__, __LINE__));
        if (pGrown == nullptr)
            break;
        pBlock = pGrown;
        capacity = next;
    }
    VXfree(pBlock);
    return nullptr;
}
} // namespace

BinaryXMLLoader::BinaryXMLLoader()
    : m_pStringHeap(nullptr), m_pStringTable(nullptr), m_pBinary(nullptr), m_pAttribItems(nullptr),
      m_pTagItems(nullptr), m_pParents(nullptr), m_pStream(nullptr), m_pCompressed(nullptr), m_pChunk(nullptr), m_ChunkUsed(0),
      m_ChunkSize(0), m_RecordBytesLeft(0)
{
    memset(&m_Header, 0, sizeof(m_Header));
}

BinaryXMLLoader::~BinaryXMLLoader()
{
    Release();
}

void BinaryXMLLoader::Close()
{
    // The compressed stream is borrowed from the caller of Open: it is closed here but not freed,
    // and loaded blocks stay.
    if (m_pCompressed != nullptr)
        m_pCompressed->Close();
    m_pCompressed = nullptr;
}

// Pointers and counters are reset after the frees, so the destructor or the next Open may release
// again.
void BinaryXMLLoader::Release()
{
    Close();
    VXfree(m_pStringHeap);
    VXfree(m_pStringTable);
    VXfree(m_pBinary);
    VXfree(m_pAttribItems);
    VXfree(m_pTagItems);
    VXfree(m_pParents);
    VXfree(m_pChunk);
    m_pChunk = nullptr;
    m_ChunkUsed = m_ChunkSize = 0;
    m_RecordBytesLeft = 0;
    m_pStream = nullptr;
    m_pStringHeap = nullptr;
    m_pStringTable = nullptr;
    m_pBinary = nullptr;
    m_pAttribItems = nullptr;
    m_pTagItems = nullptr;
    m_pParents = nullptr;
}

// Ownership passes to the caller; the null left behind keeps Release from freeing the block too.
char* BinaryXMLLoader::TakeStringHeap()
{
    char* p = m_pStringHeap;
    m_pStringHeap = nullptr;
    return p;
}

// The entries point into the string heap, so whoever takes the table needs to take the heap as
// well, or it dies with the loader.
char** BinaryXMLLoader::TakeStringTable()
{
    char** p = m_pStringTable;
    m_pStringTable = nullptr;
    return p;
}

unsigned char* BinaryXMLLoader::TakeBinary()
{
    unsigned char* p = m_pBinary;
    m_pBinary = nullptr;
    return p;
}

// Success leaves the stream at the first attribute record, with the records still unread. The
// streams must live on until the records are read, after which Close ends the decompression.
int BinaryXMLLoader::Open(IInputStream* pInputStream, CompressedInputStream* pCompressed, ICompression* pCompression,
                          XMLStringIndex* pIndex)
{
    Release();
    memset(&m_Header, 0, sizeof(m_Header));
    if (pInputStream == nullptr)
        return 0;

    unsigned char headerBytes[BXMLFileHeader_Size];
    BXMLFileHeader fileHeader;
    int ret = ReadFully(pInputStream, headerBytes, BXMLFileHeader_Size);
    VX_ASSERT(ret == sizeof(BXMLFileHeader), "Unexpected end of stream.");
    if (ret != BXMLFileHeader_Size)
        return 0;
    BinaryXML::ReadFileHeader(headerBytes, &fileHeader);
    VX_ASSERT(fileHeader.m_BXML == BXML_FILEID, "BXMLFileHeader is invalid.");
    if (fileHeader.m_BXML != BXML_FILEID)
        return 0;
    VX_ASSERT(fileHeader.m_Version >= BXML_FIRSTSUPPORTEDVERSION && fileHeader.m_Version <= BXML_CURRENTVERSION,
              "File version is %i unsupported.", fileHeader.m_Version);
    if (fileHeader.m_Version < BXML_FIRSTSUPPORTEDVERSION || fileHeader.m_Version > BXML_CURRENTVERSION)
        return 0;
    m_Header = fileHeader;

    if (fileHeader.m_Version >= 1003)
    {
        // From version 1003 a word follows the header. If it is zero, nothing more is skipped;
        // otherwise a length and that many bytes come next, and a length of 600 is skipped in
        // pieces of 256, 256 and 88.
        unsigned char word[4];
        if (ReadFully(pInputStream, word, 4) != 4)
        {
            VX_ASSERT(FALSE, "Unexpected end of stream.");
            return 0;
        }
        if (BinaryXML::ReadU32(word) > 0)
        {
            if (ReadFully(pInputStream, word, 4) != 4)
            {
                VX_ASSERT(FALSE, "Unexpected end of stream.");
                return 0;
            }
            unsigned int length = BinaryXML::ReadU32(word);
            // Skipped by reading, so that a short stream is noticed.
            unsigned char scratch[256];
            while (length > 0)
            {
                int piece = length < sizeof(scratch) ? (int)length : (int)sizeof(scratch);
                if (ReadFully(pInputStream, scratch, piece) != piece)
                {
                    VX_ASSERT(FALSE, "Unexpected end of stream.");
                    return 0;
                }
                length -= (unsigned int)piece;
            }
        }
    }

    IInputStream* pBody = pInputStream;
    if (fileHeader.m_Flags & BXMLFLAG_COMPRESSED)
    {
        if (pCompressed == nullptr || !pCompressed->Open(pInputStream, pCompression, 32768))
        {
            StatusPrintf(SU_Engine, SI_Warning, "Binary XML: the compressed body cannot be opened.\n");
            return 0;
        }
        // Remembered only once it is open, so that Close does not touch a stream that failed to
        // open.
        m_pCompressed = pCompressed;
        pBody = pCompressed;
    }
    if (!LoadBody(pBody, pIndex))
    {
        Release();
        return 0;
    }
    return 1;
}

int BinaryXMLLoader::Load(IInputStream* pInputStream, CompressedInputStream* pCompressed, ICompression* pCompression)
{
    if (!Open(pInputStream, pCompressed, pCompression))
        return 0;
    const int numAttribs = m_Header.m_NumAttribs;
    const int numTags = m_Header.m_NumTags;
    // Arrays grow with the records read, so a header cannot make them larger than the file backs.
    int capacity = 0;
    for (int i = 0; i < numAttribs; ++i)
    {
        if (i == capacity)
        {
            // Starts at 4096 records at most, doubles, and ends at the exact count: 10000
            // attributes go through 4096, 8192 and 10000.
            capacity = capacity == 0 ? (numAttribs < 4096 ? numAttribs : 4096) : (capacity > numAttribs / 2 ? numAttribs : capacity * 2);
            void* pGrown = VXrealloc(m_pAttribItems, sizeof(BXMLBuilderAttribItem) * (unsigned long)capacity, __FILE__, __LINE__);
            if (pGrown == nullptr)
            {
                Release();
                return 0;
            }
            m_pAttribItems = static_cast<BXMLBuilderAttribItem*>(pGrown);
        }
        if (!ReadAttribItem(i, &m_pAttribItems[i]))
        {
            Release();
            return 0;
        }
    }
    capacity = 0;
    for (int i = 0; i < numTags; ++i)
    {
        if (i == capacity)
        {
            capacity = capacity == 0 ? (numTags < 4096 ? numTags : 4096) : (capacity > numTags / 2 ? numTags : capacity * 2);
            void* pGrown = VXrealloc(m_pTagItems, sizeof(BXMLTagItem) * (unsigned long)capacity, __FILE__, __LINE__);
            void* pParents = pGrown != nullptr ? VXrealloc(m_pParents, sizeof(int) * (unsigned long)capacity, __FILE__, __LINE__) : nullptr;
            // Stored before the second result is tested: the resize may have moved the tags, and
            // Release would otherwise free the old address.
            if (pGrown != nullptr)
                m_pTagItems = static_cast<BXMLTagItem*>(pGrown);
            if (pParents == nullptr)
            {
                Release();
                return 0;
            }
            m_pParents = static_cast<int*>(pParents);
        }
        if (!ReadTagItem(i, &m_pTagItems[i]))
        {
            Release();
            return 0;
        }
        m_pParents[i] = -1;
    }
    // A separate pass, because a tag may name children whose records come later and whose parent
    // entry must first be -1. A first child of 1 and a count of 2 in tag 0 give tags 1 and 2 the
    // parent 0.
    for (int i = 0; i < numTags; ++i)
    {
        const BXMLTagItem& item = m_pTagItems[i];
        for (int c = 0; c < item.m_NumChildren; ++c)
        {
            // No bound is tested here; the index relies on CheckTagItem having refused child
            // ranges outside the tags.
            int& parent = m_pParents[item.m_FirstChildIndex + c];
            // A second claim on the same child would make the document no tree, so the load fails.
            // Tags that no record claims keep -1.
            if (parent != -1)
            {
                VX_ASSERT(FALSE, "Tag record %i lies outside the document.", i);
                Release();
                return 0;
            }
            parent = i;
        }
    }
    Close();
    return 1;
}

// Reads straight from the stream and not from the chunk, so bytes that ReadRecords has already
// buffered are not seen here.
int BinaryXMLLoader::ReadRecordBytes(void* pDest, int numBytes)
{
    if (numBytes > m_RecordBytesLeft)
        numBytes = (int)m_RecordBytesLeft;
    if (numBytes <= 0)
        return 0;
    int ret = ReadFully(m_pStream, pDest, numBytes);
    m_RecordBytesLeft -= ret;
    return ret;
}

void BinaryXMLLoader::ReportShortAttribItem(int version, unsigned int ret)
{
    if (version >= 1004)
        VX_ASSERT(ret == sizeof(BXMLBuilderAttribItem), "Unexpected end of stream.");
    else if (version >= 1002)
        VX_ASSERT(ret == sizeof(BXMLBuilderUShortAttribItem), "Unexpected end of stream.");
    else
        VX_ASSERT(ret == sizeof(BXMLBuilderOldAttribItem), "Unexpected end of stream.");
}

void BinaryXMLLoader::ReportShortTagItem(unsigned int ret)
{
    VX_ASSERT(ret == sizeof(BXMLTagItem), "Unexpected end of stream.");
}

// Returns a pointer into the chunk, good until the next call, which may move or overwrite the
// bytes. The count is of whole records and at most maxRecords. It cannot tell attributes from
// tags, so maxRecords must stop where one kind ends.
const unsigned char* BinaryXMLLoader::ReadRecords(int recordSize, int maxRecords, int* pNumRecords)
{
    *pNumRecords = 0;
    if (m_ChunkUsed + recordSize > m_ChunkSize)
    {
        enum { kChunkBytes = 65536 };
        if (m_pChunk == nullptr)
        {
            m_pChunk = static_cast<unsigned char*>(VXmalloc(kChunkBytes, __FILE__, __LINE__));
            if (m_pChunk == nullptr)
                return nullptr;
        }
        // The start of a split record moves to the front before the refill: a full chunk of 65536
        // bytes holds 5461 records of 12 bytes and the first 4 bytes of the next.
        int kept = m_ChunkSize - m_ChunkUsed;
        memmove(m_pChunk, m_pChunk + m_ChunkUsed, (size_t)kept);
        long long wanted = kChunkBytes - kept;
        // Stops at the last record, so no bytes beyond the records are asked of the stream.
        if (wanted > m_RecordBytesLeft)
            wanted = m_RecordBytesLeft;
        int ret = ReadFully(m_pStream, m_pChunk + kept, (int)wanted);
        m_RecordBytesLeft -= ret;
        m_ChunkSize = kept + ret;
        m_ChunkUsed = 0;
        // The leftover stays counted in m_ChunkSize, where the callers read it for their report.
        if (m_ChunkSize < recordSize)
            return nullptr;
    }
    int available = (m_ChunkSize - m_ChunkUsed) / recordSize;
    *pNumRecords = available < maxRecords ? available : maxRecords;
    const unsigned char* pRecords = m_pChunk + m_ChunkUsed;
    m_ChunkUsed += *pNumRecords * recordSize;
    return pRecords;
}

// Takes the next record, whatever attribIndex says: the index serves the message alone, so calls
// must go in file order, attributes before tags.
int BinaryXMLLoader::ReadAttribItem(int attribIndex, BXMLBuilderAttribItem* pItem)
{
    const int version = m_Header.m_Version;
    int numRecords;
    const unsigned char* pRecord = ReadRecords(BinaryXML::GetAttribItemSize(version), 1, &numRecords);
    if (pRecord == nullptr)
    {
        ReportShortAttribItem(version, (unsigned int)(m_ChunkSize - m_ChunkUsed));
        return 0;
    }
    BinaryXML::ReadAttribItem(pRecord, version, pItem);
    if (!CheckAttribItem(m_Header, *pItem))
    {
        VX_ASSERT(FALSE, "Attribute record %i lies outside the document.", attribIndex);
        return 0;
    }
    return 1;
}

int BinaryXMLLoader::ReadTagItem(int tagIndex, BXMLTagItem* pItem)
{
    int numRecords;
    const unsigned char* pRecord = ReadRecords(BXMLTagItem_Size, 1, &numRecords);
    if (pRecord == nullptr)
    {
        ReportShortTagItem((unsigned int)(m_ChunkSize - m_ChunkUsed));
        return 0;
    }
    BinaryXML::ReadTagItem(pRecord, pItem);
    int ok = CheckTagItem(m_Header, tagIndex, *pItem);
    VX_ASSERT(ok, "Tag record %i lies outside the document.", tagIndex);
    return ok;
}

int BinaryXMLLoader::LoadBody(IInputStream* pStream, XMLStringIndex* pIndex)
{
    const BXMLFileHeader& fileHeader = m_Header;
    // A document needs at least one string, while the binary block, the attributes and the tags
    // may be empty.
    if (fileHeader.m_NumStrings <= 0 || fileHeader.m_StringSize <= 0 || fileHeader.m_BinarySize < 0 ||
        fileHeader.m_NumAttribs < 0 || fileHeader.m_NumTags < 0)
    {
        StatusPrintf(SU_Engine, SI_Warning, "Binary XML header has invalid counts.\n");
        return 0;
    }
    // Every string needs at least its terminator.
    if (fileHeader.m_NumStrings > fileHeader.m_StringSize)
    {
        StatusPrintf(SU_Engine, SI_Warning, "Binary XML string block holds fewer strings than its header says.\n");
        return 0;
    }

    int ret = 0;
    m_pStringHeap = static_cast<char*>(ReadBlock(pStream, fileHeader.m_StringSize, &ret));
    VX_ASSERT(ret == fileHeader.m_StringSize, "Unexpected end of stream.");
    if (m_pStringHeap == nullptr)
        return 0;
    m_pStringTable = static_cast<char**>(VXmalloc(sizeof(char*) * (unsigned long)fileHeader.m_NumStrings, __FILE__, __LINE__));
    if (m_pStringTable == nullptr)
        return 0;
    int numFound = 0;
    if (pIndex != nullptr)
    {
        // An index fills the string table itself; a negative result is a failure, and a count is
        // tested below like that of the plain scan.
        numFound = pIndex->Build(m_pStringHeap, fileHeader.m_StringSize, fileHeader.m_NumStrings, m_pStringTable);
        if (numFound < 0)
            return 0;
    }
    else
    {
        const char* pEnd = m_pStringHeap + fileHeader.m_StringSize;
        // Each string starts after the previous terminator, so the six bytes of "ab", "" and "c"
        // with their zeros give offsets 0, 3 and 4. A tail with no terminator is not entered.
        for (char* p = m_pStringHeap; numFound < fileHeader.m_NumStrings && p < pEnd; ++numFound)
        {
            const char* pZero = static_cast<const char*>(memchr(p, 0, (size_t)(pEnd - p)));
            if (pZero == nullptr)
                break;
            m_pStringTable[numFound] = p;
            p = const_cast<char*>(pZero) + 1;
        }
    }
    if (numFound != fileHeader.m_NumStrings)
    {
        StatusPrintf(SU_Engine, SI_Warning, "Binary XML string block holds %i of %i strings.\n", numFound,
                     fileHeader.m_NumStrings);
        return 0;
    }

    if (fileHeader.m_BinarySize != 0)
    {
        m_pBinary = static_cast<unsigned char*>(ReadBlock(pStream, fileHeader.m_BinarySize, &ret));
        VX_ASSERT(ret == fileHeader.m_BinarySize, "Unexpected end of stream.");
        if (m_pBinary == nullptr)
            return 0;
    }

    m_pStream = pStream;
    int recordSize = BinaryXML::GetAttribItemSize(fileHeader.m_Version);
    // Widened before multiplying, as the products can exceed an int; at version 1004, 10
    // attributes and 3 tags give 160 + 96 = 256 bytes.
    m_RecordBytesLeft = (long long)fileHeader.m_NumAttribs * recordSize + (long long)fileHeader.m_NumTags * BXMLTagItem_Size;
    return 1;
}

