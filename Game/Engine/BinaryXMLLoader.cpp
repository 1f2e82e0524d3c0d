/*
 * Loads a binary XML document from a stream into heap blocks and validates its records. Load reads
 * and checks the header, LoadBody fills the string, binary, attribute and tag blocks in stream
 * order, and CheckRecords tests the references between them and fills the parent table. The blocks
 * belong to the loader until Release frees them or a Take method hands one over. String table
 * entries point into the string heap, so whoever takes the table needs the heap as well.
 */
#include "Engine/BinaryXMLLoader.h"

#include "Engine/Debug.h"
#include "Engine/MemoryManager.h"

#include <string.h>

namespace
{
// A header may claim more than the file holds: blocks are allocated as their bytes arrive, never
// more than this ahead of them.
const int kFirstBlockBytes = 16 * 1024 * 1024;

// Repeats Read because one call may deliver less than asked for. A result of 0 or less ends the
// loop, and the short total tells the caller that the data ran out.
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

// numBytes of the stream in a new block, or null when the stream ends first.
void* ReadBlock(IInputStream* pStream, int numBytes)
{
    // The size comes from the file, so the first allocation is capped. A block of 40 MB grows from
    // 16 to 32 and then to 40 MB, and each step waits until the space before it has been filled.
    int capacity = numBytes < kFirstBlockBytes ? numBytes : kFirstBlockBytes;
    unsigned char* pBlock = static_cast<unsigned char*>(VXmalloc((unsigned long)capacity + 1, __FILE__, __LINE__));
    int have = 0;
    while (pBlock != nullptr)
    {
        int ret = ReadFully(pStream, pBlock + have, capacity - have);
        have += ret;
        if (have == numBytes)
            return pBlock;
        // The read fell short of the space offered, so the stream ended before numBytes.
        if (have < capacity)
            break;
        // Doubling only while capacity is at most half of numBytes keeps the product within int
        // and the block no larger than needed.
        int next = capacity <= numBytes / 2 ? capacity * 2 : numBytes;
        // A separate pointer keeps a failed call from overwriting pBlock with null, so the block
        // can still be freed below.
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
      m_pTagItems(nullptr), m_pParents(nullptr)
{
    memset(&m_Header, 0, sizeof(m_Header));
}

BinaryXMLLoader::~BinaryXMLLoader()
{
    Release();
}

// Clears the pointers after freeing, so a second Release, or the destructor after it, does not
// free a block twice. m_Header is left alone; Load clears it itself.
void BinaryXMLLoader::Release()
{
    VXfree(m_pStringHeap);
    VXfree(m_pStringTable);
    VXfree(m_pBinary);
    VXfree(m_pAttribItems);
    VXfree(m_pTagItems);
    VXfree(m_pParents);
    m_pStringHeap = nullptr;
    m_pStringTable = nullptr;
    m_pBinary = nullptr;
    m_pAttribItems = nullptr;
    m_pTagItems = nullptr;
    m_pParents = nullptr;
}

// A second call returns null, as the member is cleared. The entries of m_pStringTable point into
// this block, so it must outlive their use.
char* BinaryXMLLoader::TakeStringHeap()
{
    char* p = m_pStringHeap;
    m_pStringHeap = nullptr;
    return p;
}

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

// Drops the previous document first, so even a null stream leaves the loader empty. The header
// assertions are followed by ordinary tests, so a refusal does not depend on them.
int BinaryXMLLoader::Load(IInputStream* pInputStream)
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
    // Stored only once identity and version have passed; LoadBody, CheckValue and CheckRecords
    // take their counts from here.
    m_Header = fileHeader;

    // From version 1003 on a word follows the header; when it is not 0, a length and that many
    // bytes come next. They must be consumed, or the string block would be read from the wrong
    // place.
    if (fileHeader.m_Version >= 1003)
    {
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
                // A length of 600 is read as pieces of 256, 256 and 88. Comparing before the cast
                // keeps lengths above the int range from turning negative.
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

    if (fileHeader.m_Flags & BXMLFLAG_COMPRESSED)
    {
        StatusPrintf(SU_Engine, SI_Warning, "Compressed binary XML bodies are not supported yet.\n");
        return 0;
    }
    // LoadBody must succeed first, since CheckRecords indexes its arrays. Neither frees the
    // members when it fails, so Release does it here for both.
    if (!LoadBody(pInputStream) || !CheckRecords())
    {
        Release();
        return 0;
    }
    return 1;
}

int BinaryXMLLoader::LoadBody(IInputStream* pStream)
{
    const BXMLFileHeader& fileHeader = m_Header;
    // Binary data, attributes and tags may be absent, but at least one string is required.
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

    m_pStringHeap = static_cast<char*>(ReadBlock(pStream, fileHeader.m_StringSize));
    VX_ASSERT(m_pStringHeap != nullptr, "Unexpected end of stream.");
    if (m_pStringHeap == nullptr)
        return 0;
    m_pStringTable = static_cast<char**>(VXmalloc(sizeof(char*) * (unsigned long)fileHeader.m_NumStrings, __FILE__, __LINE__));
    if (m_pStringTable == nullptr)
        return 0;
    int numFound = 0;
    const char* pEnd = m_pStringHeap + fileHeader.m_StringSize;
    // Heap bytes "ab", 0, "c", 0 give entries at offsets 0 and 3. Bytes left over after the last
    // counted string are ignored.
    for (char* p = m_pStringHeap; numFound < fileHeader.m_NumStrings && p < pEnd; ++numFound)
    {
        const char* pZero = static_cast<const char*>(memchr(p, 0, (size_t)(pEnd - p)));
        // A string without a terminator inside the block is not counted, so the count test below
        // refuses the document.
        if (pZero == nullptr)
            break;
        m_pStringTable[numFound] = p;
        p = const_cast<char*>(pZero) + 1;
    }
    if (numFound != fileHeader.m_NumStrings)
    {
        StatusPrintf(SU_Engine, SI_Warning, "Binary XML string block holds %i of %i strings.\n", numFound,
                     fileHeader.m_NumStrings);
        return 0;
    }

    if (fileHeader.m_BinarySize != 0)
    {
        m_pBinary = static_cast<unsigned char*>(ReadBlock(pStream, fileHeader.m_BinarySize));
        VX_ASSERT(m_pBinary != nullptr, "Unexpected end of stream.");
        if (m_pBinary == nullptr)
            return 0;
    }

    if (fileHeader.m_NumAttribs != 0)
    {
        int recordSize = BinaryXML::GetAttribItemSize(fileHeader.m_Version);
        // Keeps the byte count passed to ReadBlock within int; with 12-byte records the limit
        // would be 178956970 records.
        if (fileHeader.m_NumAttribs > 0x7FFFFFFF / recordSize)
            return 0;
        unsigned char* pRecords = static_cast<unsigned char*>(ReadBlock(pStream, fileHeader.m_NumAttribs * recordSize));
        VX_ASSERT(pRecords != nullptr, "Unexpected end of stream.");
        if (pRecords == nullptr)
            return 0;
        m_pAttribItems = static_cast<BXMLBuilderAttribItem*>(
            VXmalloc(sizeof(BXMLBuilderAttribItem) * (unsigned long)fileHeader.m_NumAttribs, __FILE__, __LINE__));
        if (m_pAttribItems != nullptr)
        {
            // Records of all supported versions are unpacked into one struct, so CheckRecords
            // needs no version test.
            for (int i = 0; i < fileHeader.m_NumAttribs; ++i)
                BinaryXML::ReadAttribItem(pRecords + i * recordSize, fileHeader.m_Version, &m_pAttribItems[i]);
        }
        // The raw bytes serve only the conversion. They are freed before the null test so that the
        // failing path does not leak them.
        VXfree(pRecords);
        if (m_pAttribItems == nullptr)
            return 0;
    }

    if (fileHeader.m_NumTags != 0)
    {
        if (fileHeader.m_NumTags > 0x7FFFFFFF / BXMLTagItem_Size)
            return 0;
        unsigned char* pRecords = static_cast<unsigned char*>(ReadBlock(pStream, fileHeader.m_NumTags * BXMLTagItem_Size));
        VX_ASSERT(pRecords != nullptr, "Unexpected end of stream.");
        if (pRecords == nullptr)
            return 0;
        m_pTagItems = static_cast<BXMLTagItem*>(VXmalloc(sizeof(BXMLTagItem) * (unsigned long)fileHeader.m_NumTags, __FILE__, __LINE__));
        // Only allocated here; CheckRecords fills it in.
        m_pParents = static_cast<int*>(VXmalloc(sizeof(int) * (unsigned long)fileHeader.m_NumTags, __FILE__, __LINE__));
        if (m_pTagItems != nullptr)
        {
            for (int i = 0; i < fileHeader.m_NumTags; ++i)
                BinaryXML::ReadTagItem(pRecords + i * BXMLTagItem_Size, &m_pTagItems[i]);
        }
        VXfree(pRecords);
        if (m_pTagItems == nullptr || m_pParents == nullptr)
            return 0;
    }
    return 1;
}

// valueIndex has two meanings: a string number for strings, a byte offset into the binary block
// for other types. A string's valueLen is not compared with the real length of the string.
int BinaryXMLLoader::CheckValue(int valueType, int valueIndex, int valueLen, int isStreaming)
{
    if (valueType == XMLVal_NONE)
        return 1;
    if (valueLen < 0)
        return 0;
    if (valueType == XMLVal_STRING)
        return isStreaming || (valueIndex >= 0 && valueIndex < m_Header.m_NumStrings);
    // Streamed values lie outside the body and are never read.
    if (isStreaming)
        return 1;
    long long elementSize = BinaryXML::GetElementSize(valueType);
    // A type without an element size is accepted with no range test.
    if (elementSize == 0)
        return 1;
    // Offset 8 with three 4-byte elements ends at 20, so the binary block must hold at least 20
    // bytes. The 64-bit arithmetic keeps large lengths from wrapping into range.
    return valueIndex >= 0 && (long long)valueIndex + elementSize * valueLen <= (long long)m_Header.m_BinarySize;
}

int BinaryXMLLoader::CheckRecords()
{
    const int numStrings = m_Header.m_NumStrings;
    const int numAttribs = m_Header.m_NumAttribs;
    const int numTags = m_Header.m_NumTags;
    for (int i = 0; i < numAttribs; ++i)
    {
        const BXMLBuilderAttribItem& item = m_pAttribItems[i];
        if (item.m_NameStringIndex < 0 || item.m_NameStringIndex >= numStrings ||
            !CheckValue(item.m_ValueType, item.m_ValueIndex, item.m_ValueLen, 0))
        {
            VX_ASSERT(FALSE, "Attribute record %i lies outside the document.", i);
            return 0;
        }
    }
    // -1 marks a tag that no parent has claimed yet; the duplicate test below relies on it.
    for (int i = 0; i < numTags; ++i)
        m_pParents[i] = -1;
    for (int i = 0; i < numTags; ++i)
    {
        const BXMLTagItem& item = m_pTagItems[i];
        int ok = item.m_NameStringIndex >= 0 && item.m_NameStringIndex < numStrings &&
                 CheckValue(item.m_ValueType, item.m_ValueIndex, item.m_ValueLen, item.m_TagInfo.IsStreaming()) &&
                 item.m_NumChildren >= 0 && item.m_NumAttribs >= 0;
        // The first index is tested only for a count above 0, so a tag without attributes may
        // carry any value there. Ranges of different tags may overlap.
        if (ok && item.m_NumAttribs > 0)
            ok = item.m_FirstAttribIndex >= 0 && (long long)item.m_FirstAttribIndex + item.m_NumAttribs <= numAttribs;
        // Children come after their parent and have one parent each, so the tree has no cycles.
        if (ok && item.m_NumChildren > 0)
            ok = item.m_FirstChildIndex > i && (long long)item.m_FirstChildIndex + item.m_NumChildren <= numTags;
        // With three tags, tag 0 listing two children from 1 sets entries 1 and 2 to 0. If tag 1
        // then lists tag 2 as well, that entry is no longer -1 and the document is refused.
        for (int c = 0; ok && c < item.m_NumChildren; ++c)
        {
            int& parent = m_pParents[item.m_FirstChildIndex + c];
            ok = parent == -1;
            parent = i;
        }
        if (!ok)
        {
            VX_ASSERT(FALSE, "Tag record %i lies outside the document.", i);
            return 0;
        }
    }
    return 1;
}
