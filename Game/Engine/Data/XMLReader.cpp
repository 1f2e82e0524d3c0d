/*
 * Loads a binary XML document into flat arrays of records and answers questions about its tags,
 * attributes and values through handles that point straight at those records. A load takes the
 * strings and the value block from the loader, reads the attribute records, then the tag records,
 * and checks them before the root tag is set. Lookups by name turn the text into a string id once
 * and then compare ids. Searches live in fixed pools of slots and must be closed to give their
 * slot back. Handles, strings and in-place values last until the next load or Unload, which frees
 * the blocks behind them.
 */
#include "Engine/Data/XMLReader.h"

#include "Engine/Data/BinaryXMLLoader.h"
#include "Engine/Core/Debug.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Data/XMLValueAccess.h"

#include <stdio.h>
#include <string.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace
{
// Searches that were open when their document went away point here: no children, no attributes.
XMLTag s_DeadTag = {};

// At most bufferLen - 1 characters and always a terminator.
void CopyBounded(char* pDst, const char* pSrc, int bufferLen)
{
    if (pDst == nullptr || bufferLen <= 0)
        return;
    size_t length = strlen(pSrc);
    // bufferLen is at least 1 here, so the subtraction cannot wrap. With a buffer of 4, the text
    // "hello" is cut to 3 characters and the terminator goes to index 3.
    if (length > (size_t)bufferLen - 1)
        length = (size_t)bufferLen - 1;
    memcpy(pDst, pSrc, length);
    pDst[length] = 0;
}

// Bytes a caller needs to hold the value. A string counts its terminator, so "abc" gives 4, and a
// missing string gives 0; other types multiply the element size by the element count.
int ValueSize(int valueType, int count, const char* pString)
{
    if (valueType == XMLVal_STRING)
        return pString != nullptr ? (int)strlen(pString) + 1 : 0;
    if (valueType == XMLVal_VECTOR2)
    {
        VX_ASSERT(FALSE, "vector2 not supported");
        return 0;
    }
    return BinaryXML::GetElementSize(valueType) * count;
}

// Copies stored elements of the given type into the caller's values, in host order.
void CopyTyped(int valueType, const void* pStored, void* pOut, int numValues)
{
    // The byte count covers whole elements, while the word size is passed on its own because bytes
    // are reordered within a word and not across a whole element.
    BinaryXML::SwapCopy(pOut, pStored, BinaryXML::GetElementSize(valueType) * numValues, BinaryXML::GetWordSize(valueType));
}

// Stored elements of storedFloats floats each into values that take usedFloats of them.
template <typename T> void CopyFloatElements(const void* pStored, int storedFloats, T* pOut, int numValues, int usedFloats)
{
    // Room for the largest element read through here, a matrix of 16 floats; storedFloats must not
    // go above that.
    float floats[16];
    const unsigned char* pBytes = static_cast<const unsigned char*>(pStored);
    for (int i = 0; i < numValues; ++i)
    {
        // The step through the stored data follows the stored width, not the width of T. With 4
        // stored floats, element 2 starts at byte 32; if only 3 are used, the fourth is read and
        // dropped, and the next element still starts in the right place.
        BinaryXML::SwapCopy(floats, pBytes + i * storedFloats * 4, storedFloats * 4, 4);
        XMLValueAccess::FromFloats(&pOut[i], floats, usedFloats);
    }
}

// Floats in one stored element: 12 bytes give 3, 16 bytes give 4. Meaningful only for types made
// of 4-byte floats.
int StoredFloats(int valueType)
{
    return BinaryXML::GetElementSize(valueType) / 4;
}

} // namespace

// Starts with no document and every search slot free. The arrays of available slots work as stacks
// with the top at count - 1, so the first search opened gets the highest slot number. In a slot, a
// null m_pParentTag means closed, index -1 means before the first record, and string id -1 means
// any name.
XMLReader::XMLReader()
    : m_NumStrings(0), m_pStringHeap(nullptr), m_pStringTable(nullptr), m_pBinaryValueHeap(nullptr), m_BinaryValueHeapSize(0), m_pStreamValueHeap(nullptr),
      m_StreamValueHeapSize(0), m_pTags(nullptr), m_pParentIndices(nullptr), m_HasParents(0), m_NumTags(0), m_pAttribs(nullptr),
      m_NumAttribs(0), m_pRootTag(nullptr), m_pCurrentTag(nullptr), m_NumAvailableAttribSearches(MAX_ATTRIB_SEARCHES),
      m_NumAvailableChildSearches(MAX_CHILD_SEARCHES), m_pStream(nullptr)
{
    for (int i = 0; i < MAX_ATTRIB_SEARCHES; ++i)
    {
        m_AvailableAttribSearches[i] = i;
        m_AttribSearches[i].m_pParentTag = nullptr;
        m_AttribSearches[i].m_CurrentAttribIndex = -1;
        m_AttribSearches[i].m_SearchStringID = -1;
    }
    for (int i = 0; i < MAX_CHILD_SEARCHES; ++i)
    {
        m_AvailableChildSearches[i] = i;
        m_ChildSearches[i].m_pParentTag = nullptr;
        m_ChildSearches[i].m_CurrentChildIndex = -1;
        m_ChildSearches[i].m_SearchStringID = -1;
    }
}

XMLReader::~XMLReader()
{
    Unload();
}

// Frees the document and returns to the empty state. Each load starts with it and each failed load
// after that ends with it, so a reader never holds half a document. Every tag or attribute handle,
// string pointer and in-place value handed out before this call points into the freed blocks and
// must not be used again.
void XMLReader::Unload()
{
    VXfree(m_pStringHeap);
    VXfree(m_pStringTable);
    VXfree(m_pBinaryValueHeap);
    VXfree(m_pStreamValueHeap);
    VXfree(m_pTags);
    VXfree(m_pParentIndices);
    VXfree(m_pAttribs);
    m_StringToIDHashTable.Clear();
    m_NumStrings = 0;
    m_pStringHeap = nullptr;
    m_pStringTable = nullptr;
    m_pBinaryValueHeap = nullptr;
    m_BinaryValueHeapSize = 0;
    m_pStreamValueHeap = nullptr;
    m_StreamValueHeapSize = 0;
    m_pTags = nullptr;
    m_pParentIndices = nullptr;
    m_HasParents = 0;
    m_NumTags = 0;
    m_pAttribs = nullptr;
    m_NumAttribs = 0;
    m_pRootTag = nullptr;
    m_pCurrentTag = nullptr;
    m_pStream = nullptr;
    // Open searches keep their slots, but no longer reach the freed records.
    for (int i = 0; i < MAX_CHILD_SEARCHES; ++i)
    {
        if (m_ChildSearches[i].m_pParentTag != nullptr)
        {
            m_ChildSearches[i].m_pParentTag = &s_DeadTag;
            m_ChildSearches[i].m_CurrentChildIndex = -1;
        }
    }
    for (int i = 0; i < MAX_ATTRIB_SEARCHES; ++i)
    {
        if (m_AttribSearches[i].m_pParentTag != nullptr)
        {
            m_AttribSearches[i].m_pParentTag = &s_DeadTag;
            m_AttribSearches[i].m_CurrentAttribIndex = -1;
        }
    }
}

// Opens the file and hands it to the stream overload. The old document goes first, so a path that
// cannot be opened leaves the reader empty and not with the previous content.
int XMLReader::LoadFromBXML(const char* pPath)
{
    Unload();
    if (pPath == nullptr || !m_FileInput.Open(pPath))
    {
        VX_ASSERT(FALSE, "unable to open file '%s'", pPath != nullptr ? pPath : "");
        return 0;
    }
    // A damaged file is a failed load, not a loaded one.
    int ret = LoadFromBXML(&m_FileInput);
    // Closed on success and failure alike: the document lives in memory blocks and reads nothing
    // more from the file.
    m_FileInput.Close();
    return ret;
}

// Builds the document from a stream and returns 1, or returns 0 with the reader empty. The order
// of steps matters: the string and value counts in the header are the limits the record checks
// use, and attributes are read before tags because they come first in the stream.
int XMLReader::LoadFromBXML(IInputStream* pInputStream)
{
    Unload();
    BinaryXMLLoader loader;
    if (!loader.Open(pInputStream, &m_CompressedInputStream, &m_Compression, &m_StringToIDHashTable))
    {
        // The loader was given this reader's own hash table, so a failed open must clear it as
        // well.
        Unload();
        return 0;
    }
    const BXMLFileHeader fileHeader = loader.m_Header;

    m_NumStrings = fileHeader.m_NumStrings;
    // Ownership of the three blocks moves to the reader before any record is read. From here on,
    // Unload is enough to clean up after a failure.
    m_pStringHeap = loader.TakeStringHeap();
    m_pStringTable = loader.TakeStringTable();
    m_pBinaryValueHeap = loader.TakeBinary();
    m_BinaryValueHeapSize = fileHeader.m_BinarySize;

    // The records stay as read: the tags and attributes are the file's own records, checked piece by
    // piece as they arrive.
    RecordChecks checks = {-1, -1, -1, nullptr};
    // A 0 here means that records ran short, a size was refused or memory ran out. A record with
    // bad content does not stop the reading; it is noted in checks and judged by
    // ReportRecordChecks further down.
    int isRead = ReadAttribRecords(loader, fileHeader, &checks) && ReadTagRecords(loader, fileHeader, &checks);
    // The marks serve only the one-parent check, so they go whether or not the read succeeded.
    VXfree(checks.m_pChildMarks);
    if (!isRead)
    {
        Unload();
        return 0;
    }
    loader.Close();
    if (!ReportRecordChecks(checks))
    {
        Unload();
        return 0;
    }
    // Tag 0 is the root. In a document without tags the root and the current tag both stay null.
    if (m_NumTags > 0)
        m_pRootTag = &m_pTags[0];
    m_pCurrentTag = m_pRootTag;
    VX_ASSERT(m_pRootTag, "Root tag is null");
    VX_ASSERT(!(fileHeader.m_Flags & BXMLFLAG_STREAMING),
              "Streaming BXML format is unsupported - please rebuild as a non-streaming BXML file.");
    return 1;
}

namespace
{
// Records are read and checked in pieces of this size, so that each is checked while still in the cache.
const int kPieceBytes = 64 * 1024;
// Tags are tested quickly this many at a time.
const int kFilterChunk = 2048;
// A header may claim more records than the file holds: blocks grow as their records arrive, never
// more than this ahead of them.
const int kFirstBlockBytes = 16 * 1024 * 1024;

// Marks tags first to first + count - 1 as listed by a parent: 0 when one of them already was.
// Whole aligned words, so a word just written is read back whole from the store.
inline int MarkChildren(unsigned long long* pMarks, int first, int count)
{
    unsigned long long clash = 0;
    while (count > 0)
    {
        // One step covers the part of the range that lies in a single 64-bit word. For first 60
        // and count 10, the first step marks bits 60 to 63 of word 0, and the second marks bits 0
        // to 5 of word 1.
        const int shift = first & 63;
        const int bits = count < 64 - shift ? count : 64 - shift;
        // bits is between 1 and 64, so the right shift is between 0 and 63. A shift by 64 would be
        // undefined, which is why the mask is cut down from all ones and not built up from (1 <<
        // bits) - 1.
        const unsigned long long mask = (~0ull >> (64 - bits)) << shift;
        unsigned long long* p = pMarks + (first >> 6);
        // The old bits must be looked at before the new ones are set, or each range would clash
        // with itself.
        clash |= *p & mask;
        *p |= mask;
        first += bits;
        count -= bits;
    }
    return clash == 0;
}

// Room for the marks of count tags.
unsigned long long* NewChildMarks(int count)
{
    // One bit a tag, rounded up with a word to spare: 100 tags take 1 + 2 words, 24 bytes.
    const size_t size = (((size_t)count >> 6) + 2) * sizeof(unsigned long long);
    unsigned long long* pMarks = static_cast<unsigned long long*>(VXmalloc((unsigned long)size, __FILE__, __LINE__));
    // All clear means that no tag has been listed by a parent yet. When the allocation fails the
    // caller gets null and fails the load.
    if (pMarks != nullptr)
        memset(pMarks, 0, size);
    return pMarks;
}

// The capacity, in records, of a block that must hold needed of count records.
int GrownCapacity(int capacity, int needed, int count, int recordSize)
{
    // Starts at 16 MB worth of records, doubles, and goes to the exact count once doubling would
    // pass it. For 2,000,000 records of 32 bytes the capacities are 524,288, then 1,048,576, then
    // 2,000,000. Comparing with count / 2 also keeps capacity * 2 from overflowing, as the doubled
    // value never exceeds count.
    int first = kFirstBlockBytes / recordSize;
    int next = capacity == 0 ? (count < first ? count : first) : (capacity > count / 2 ? count : capacity * 2);
    return next > needed ? next : needed;
}
} // namespace

// Reads the attribute records piece by piece, growing m_pAttribs as they arrive. m_NumAttribs
// counts only whole records already stored, so it is both the place for the next piece and the
// index of its first record. A record that fails its check goes into pChecks and does not make
// this return 0.
int XMLReader::ReadAttribRecords(BinaryXMLLoader& loader, const BXMLFileHeader& header, RecordChecks* pChecks)
{
    const int count = header.m_NumAttribs;
    const int version = header.m_Version;
    const int recordSize = BinaryXML::GetAttribItemSize(version);
    // Older forms are widened to the current one through a small piece of their own.
    unsigned char older[4096];
    // Current records go straight to their final place in pieces of 64 KB. Older ones pass through
    // the stack buffer, so a piece is however many of them fit in its 4096 bytes.
    const int piece = recordSize == BXMLBuilderAttribItem_Size ? kPieceBytes / recordSize : (int)sizeof(older) / recordSize;
    // A block no stream of this size can hold is refused before anything is read.
    if ((long long)count * recordSize > 0x7FFFFFFF)
        return 0;
    int capacity = 0;
    while (m_NumAttribs < count)
    {
        int want = count - m_NumAttribs < piece ? count - m_NumAttribs : piece;
        if (m_NumAttribs + want > capacity)
        {
            int next = GrownCapacity(capacity, m_NumAttribs + want, count, BXMLBuilderAttribItem_Size);
            // The result goes into a local pointer first. When the call fails, m_pAttribs keeps
            // its old value, and the Unload that follows a failed load still has it to free.
            void* pGrown = VXrealloc(m_pAttribs, sizeof(XMLAttrib) * (unsigned long)next, __FILE__, __LINE__);
            if (pGrown == nullptr)
            {
                BinaryXMLLoader::ReportShortAttribItem(version, 0);
                return 0;
            }
            m_pAttribs = static_cast<XMLAttrib*>(pGrown);
            capacity = next;
        }
        XMLAttrib* pDest = &m_pAttribs[m_NumAttribs];
        int ret;
        if (recordSize == BXMLBuilderAttribItem_Size)
        {
            // The stream writes directly over XMLAttrib objects. This works only while an
            // XMLAttrib is exactly one current record in size and holds nothing else.
            ret = loader.ReadRecordBytes(pDest, want * recordSize);
        }
        else
        {
            ret = loader.ReadRecordBytes(older, want * recordSize);
            // Only whole records are converted; a partial one at the end of a short read is left
            // out.
            for (int i = 0; i < ret / recordSize; ++i)
            {
                BXMLBuilderAttribItem item;
                // After this step the array holds a single form whatever the file's version was,
                // so CheckAttribs and the accessors need not know the version.
                BinaryXML::ReadAttribItem(older + i * recordSize, version, &item);
                BinaryXML::WriteAttribItem(pDest[i].m_Record, item);
            }
        }
        // With records of 16 bytes, a read of 40 bytes gives 2 whole records, and the remaining 8
        // bytes are passed on to the report of the short record.
        int whole = ret / recordSize;
        CheckAttribs(header, m_NumAttribs, whole, pChecks);
        m_NumAttribs += whole;
        if (whole < want)
        {
            BinaryXMLLoader::ReportShortAttribItem(version, (unsigned int)(ret - whole * recordSize));
            return 0;
        }
    }
    return 1;
}

// The counterpart of ReadAttribRecords for tags, with two additions: the marks that prove each tag
// has at most one parent, and the table for parent lookups. A document with no tags succeeds at
// once and gets neither.
int XMLReader::ReadTagRecords(BinaryXMLLoader& loader, const BXMLFileHeader& header, RecordChecks* pChecks)
{
    const int count = header.m_NumTags;
    if (count == 0)
        return 1;
    const int piece = kPieceBytes / BXMLTagItem_Size;
    // Multiplied in 64 bits, since the product may not fit an int. With tag records of 32 bytes,
    // 67,108,864 tags make 2^31 bytes and are refused, while one fewer is accepted.
    if ((long long)count * BXMLTagItem_Size > 0x7FFFFFFF)
        return 0;
    // A document whose tags fit the first block has its child marks from the start and checks each
    // piece as it arrives; a larger one (children may lie beyond the block) checks once all are read.
    const int checkAsRead = count <= kFirstBlockBytes / BXMLTagItem_Size;
    int capacity = 0;
    while (m_NumTags < count)
    {
        int want = count - m_NumTags < piece ? count - m_NumTags : piece;
        if (m_NumTags + want > capacity)
        {
            int next = GrownCapacity(capacity, m_NumTags + want, count, BXMLTagItem_Size);
            void* pGrown = VXrealloc(m_pTags, sizeof(XMLTag) * (unsigned long)next, __FILE__, __LINE__);
            if (pGrown == nullptr)
            {
                BinaryXMLLoader::ReportShortTagItem(0);
                return 0;
            }
            m_pTags = static_cast<XMLTag*>(pGrown);
            capacity = next;
            // The marks are made once, just after the first block. In this case that block already
            // has room for all tags, because GrownCapacity returns the full count when it is no
            // larger than the first block.
            if (checkAsRead && pChecks->m_pChildMarks == nullptr)
            {
                pChecks->m_pChildMarks = NewChildMarks(count);
                if (pChecks->m_pChildMarks == nullptr)
                    return 0;
            }
        }
        // As with attributes, the bytes land directly in the XMLTag objects, so an XMLTag must be
        // exactly one record in size.
        int ret = loader.ReadRecordBytes(&m_pTags[m_NumTags], want * BXMLTagItem_Size);
        int whole = ret / BXMLTagItem_Size;
        if (checkAsRead)
            CheckTags(header, m_NumTags, whole, pChecks);
        // Counted before the test for a short read, so m_NumTags matches what is stored even when
        // the load is about to fail.
        m_NumTags += whole;
        if (whole < want)
        {
            BinaryXMLLoader::ReportShortTagItem((unsigned int)(ret - whole * BXMLTagItem_Size));
            return 0;
        }
    }
    if (!checkAsRead)
    {
        // Sized only once the records are read: the header alone is no reason to allocate.
        pChecks->m_pChildMarks = NewChildMarks(count);
        if (pChecks->m_pChildMarks == nullptr)
            return 0;
        // The children of an early tag may lie anywhere up to the end of the document, so one pass
        // over the complete array does the marking here.
        CheckTags(header, 0, count, pChecks);
    }
    // Filled when first asked for: most users of a document never go up.
    m_pParentIndices = static_cast<int*>(VXmalloc(sizeof(int) * (unsigned long)count, __FILE__, __LINE__));
    // The table is allocated during the load although its contents come later. A lack of memory
    // then fails the load, and GetParentTag needs no failure path of its own. Until FillParents
    // has run, the entries are uninitialised and m_HasParents stays 0.
    return m_pParentIndices != nullptr;
}

// Turns the child ranges around into one parent index for each tag. If tag 0 has first child 1 and
// 2 children, entries 1 and 2 become 0. The writes need no range test because the load refused
// child ranges outside the document, and no entry is written twice because each tag was listed by
// at most one parent.
void XMLReader::FillParents()
{
    // Bytes of 0xFF make each int -1, which stands for no parent. The root keeps it, since
    // children always lie after their parent and nothing can list tag 0.
    memset(m_pParentIndices, 0xFF, sizeof(int) * (size_t)m_NumTags);
    for (int i = 0; i < m_NumTags; ++i)
    {
        const int firstChild = m_pTags[i].GetFirstChildIndex();
        const int numChildren = m_pTags[i].GetNumChildren();
        for (int c = 0; c < numChildren; ++c)
            m_pParentIndices[firstChild + c] = i;
    }
    m_HasParents = 1;
}

namespace
{
// A quick test of whole pieces of records before the exact checks: it never passes a record the
// exact checks refuse, and may refuse good ones (values with more than 2^24 elements, streamed
// values), which then take the exact checks. Ranges are checked through running maxima, so a piece
// costs a few vector operations a record and no branch.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define XMLREADER_RECORD_FILTER 1

// Chosen so that 32-bit arithmetic is enough: 2^24 elements of the largest size, 64 bytes, are
// 2^30 bytes, and added to a start below 2^31 they stay below 2^32. A larger count may give a
// wrapped end, but it already fails through m_Len.
const unsigned int kFilterMaxLen = 1u << 24;

// Reverses the bytes in each of the eight 32-bit words, turning big-endian fields into host
// integers. The shuffle works on each 128-bit half separately, which is why the index pattern
// appears twice.
__attribute__((target("avx2"))) inline __m256i SwapWords(__m256i v)
{
    const __m256i swap = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0, 7, 6, 5, 4, 11,
                                          10, 9, 8, 15, 14, 13, 12);
    return _mm256_shuffle_epi8(v, swap);
}

// The big-endian type in bytes 0-1 of each word, zero-extended.
__attribute__((target("avx2"))) inline __m256i TypeOfWords(__m256i v)
{
    // An index of -128 has its high bit set, which makes the shuffle write a zero byte. Word bytes
    // 00 07 80 00 therefore become the number 7, and the info byte at position 2 does not get in.
    const __m256i type = _mm256_setr_epi8(1, 0, -128, -128, 5, 4, -128, -128, 9, 8, -128, -128, 13, 12, -128, -128, 1, 0,
                                          -128, -128, 5, 4, -128, -128, 9, 8, -128, -128, 13, 12, -128, -128);
    return _mm256_shuffle_epi8(v, type);
}

// Running maxima of a piece's fields, each compared with its limit once the piece is done.
struct FilterMaxima
{
    __m256i m_StringID;   // names and string values: below the string count
    __m256i m_Len;        // element counts of values and record counts: at most kFilterMaxLen
    __m256i m_Binary;     // starts and ends of values in the value block: within it
};

// The value of each word's record: the element count is counted, the string id or the value block
// range is checked. Types beyond the table carry no elements.
__attribute__((target("avx2"))) inline void FilterValues(FilterMaxima* pMax, __m256i name, __m256i index, __m256i len,
                                                         __m256i type)
{
    // Element size in bytes, indexed by type number. The sizes must agree with those of the exact
    // checks, or the quick test could pass a range they refuse. Entry 0 must stay 0: the upper
    // three bytes of each type word are zero and look up that entry too, which is what keeps the
    // result a clean 32-bit number.
    const __m256i sizes = _mm256_setr_epi8(0, 0, 1, 4, 4, 4, 8, 16, 64, 0, 12, 4, 16, 0, 0, 0, 0, 0, 1, 4, 4, 4, 8, 16, 64,
                                           0, 12, 4, 16, 0, 0, 0);
    const __m256i zero = _mm256_setzero_si256();
    // Type numbers above 15 are brought down to 15, whose size is 0. Unclamped, the shuffle would
    // use only their low bits and give them the size of some other type.
    __m256i elementSize = _mm256_shuffle_epi8(sizes, _mm256_min_epu32(type, _mm256_set1_epi32(15)));
    __m256i isNone = _mm256_cmpeq_epi32(type, zero);
    __m256i isString = _mm256_cmpeq_epi32(type, _mm256_set1_epi32(XMLVal_STRING));
    // A record without a value may have anything in its length field, so that length is masked to
    // 0 and not held against the limit.
    __m256i counted = _mm256_andnot_si256(isNone, len);
    __m256i hasElements = _mm256_cmpgt_epi32(elementSize, zero);
    // Only types with elements use the index as an offset into the value block. For the rest it
    // becomes 0, which passes any limit.
    __m256i start = _mm256_and_si256(hasElements, index);
    // Counts are capped below 2^24 and sizes at 64, so the end does not wrap before the start is seen.
    __m256i end = _mm256_add_epi32(start, _mm256_mullo_epi32(elementSize, counted));
    // Each record has a name, so its id always counts. The index takes part only for strings,
    // where it is a string id as well.
    pMax->m_StringID = _mm256_max_epu32(pMax->m_StringID, _mm256_max_epu32(name, _mm256_and_si256(isString, index)));
    pMax->m_Len = _mm256_max_epu32(pMax->m_Len, counted);
    // The start is tracked along with the end because a huge start could wrap and leave a small
    // end that looks valid.
    pMax->m_Binary = _mm256_max_epu32(pMax->m_Binary, _mm256_max_epu32(start, end));
}

// Folds eight unsigned values into one: the upper half against the lower, then the two pairs, then
// the two neighbours. After the last step lane 0 holds the largest.
__attribute__((target("avx2"))) inline unsigned int HorizontalMax(__m256i v)
{
    __m128i m = _mm_max_epu32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    m = _mm_max_epu32(m, _mm_shuffle_epi32(m, 0x4E));
    m = _mm_max_epu32(m, _mm_shuffle_epi32(m, 0xB1));
    return (unsigned int)_mm_cvtsi128_si32(m);
}

// Ids are indexes and must be strictly below the string count. Ends lie one past the last byte and
// may equal the block size: in a block of 100 bytes, an end of 100 is good and 101 is not.
__attribute__((target("avx2"))) inline int MaximaPass(const FilterMaxima& max, const BXMLFileHeader& header)
{
    return HorizontalMax(max.m_StringID) < (unsigned int)header.m_NumStrings && HorizontalMax(max.m_Len) <= kFilterMaxLen &&
           HorizontalMax(max.m_Binary) <= (unsigned int)header.m_BinarySize;
}

// How many leading records of the piece (current form) the quick test vouches for: a multiple of 8,
// or 0 when one of them may be bad.
__attribute__((target("avx2"))) int FilterAttribs(const BXMLFileHeader& header, const unsigned char* pRecords, int count)
{
    FilterMaxima max = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
    // Rounded down to groups of eight. With 13 records, 8 are tested here and the last 5 are left
    // to the exact checks.
    const int whole = count & ~7;
    for (int i = 0; i < whole; i += 8)
    {
        const unsigned char* p = pRecords + i * BXMLBuilderAttribItem_Size;
        // Four loads of 32 bytes take in eight records of 16 bytes, two records to a vector.
        __m256i r0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        __m256i r1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        __m256i r2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64));
        __m256i r3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 96));
        // Fields side by side: each vector holds one field of the eight records.
        __m256i t0 = _mm256_unpacklo_epi32(r0, r1);
        // The unpacking leaves the records in the order 0, 2, 4, 6, 1, 3, 5, 7. That does no harm
        // here, because only maxima are taken and all four field vectors share the same order.
        __m256i t1 = _mm256_unpackhi_epi32(r0, r1);
        __m256i t2 = _mm256_unpacklo_epi32(r2, r3);
        __m256i t3 = _mm256_unpackhi_epi32(r2, r3);
        FilterValues(&max, SwapWords(_mm256_unpacklo_epi64(t0, t2)), SwapWords(_mm256_unpackhi_epi64(t0, t2)),
                     SwapWords(_mm256_unpacklo_epi64(t1, t3)), TypeOfWords(_mm256_unpackhi_epi64(t1, t3)));
    }
    // A maximum does not tell which record caused it, so a single failure sends the whole piece to
    // the exact checks.
    return MaximaPass(max, header) ? whole : 0;
}

// The same for tags, with their record ranges; streamed values are left to the exact checks. A bit
// of pHasChildren for each tag with children.
__attribute__((target("avx2"))) int FilterTags(const BXMLFileHeader& header, const unsigned char* pRecords, int firstTag,
                                               int count, unsigned long long* pHasChildren)
{
    // The bits are gathered with OR below, so each word that the piece covers has to start at
    // zero.
    for (int w = 0; w * 64 < count; ++w)
        pHasChildren[w] = 0;
    FilterMaxima max = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
    const __m256i zero = _mm256_setzero_si256();
    __m256i maxAttribs = zero;     // starts and ends of attribute ranges
    __m256i maxChildren = zero;    // starts and ends of child ranges
    __m256i badOrder = zero;       // a child block that does not start after its parent
    __m256i streaming = zero;
    // For each of the eight lanes, the lowest index its children may start at, which is the tag's
    // own index plus 1. With firstTag 100 the lanes hold 101 to 108, and each round of the loop
    // adds 8.
    __m256i nextTag = _mm256_add_epi32(_mm256_set1_epi32(firstTag + 1), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const int whole = count & ~7;
    for (int i = 0; i < whole; i += 8)
    {
        const unsigned char* p = pRecords + i * BXMLTagItem_Size;
        // Records 0-3 and 4-7 in the two halves: the first four fields of each record in the lower
        // half of r, the last four in the upper half.
        __m256i r0 = _mm256_permute2x128_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
                                               _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 128)), 0x20);
        __m256i r1 = _mm256_permute2x128_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)),
                                               _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 160)), 0x20);
        __m256i r2 = _mm256_permute2x128_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64)),
                                               _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 192)), 0x20);
        __m256i r3 = _mm256_permute2x128_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 96)),
                                               _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 224)), 0x20);
        // Selector 0x31 takes the upper halves where 0x20 took the lower ones: bytes 16 to 31 of
        // each record, with the first child, the child count, the first attribute and the
        // attribute count.
        __m256i h0 = _mm256_permute2x128_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
                                               _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 128)), 0x31);
        __m256i h1 = _mm256_permute2x128_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)),
                                               _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 160)), 0x31);
        __m256i h2 = _mm256_permute2x128_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64)),
                                               _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 192)), 0x31);
        __m256i h3 = _mm256_permute2x128_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 96)),
                                               _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 224)), 0x31);
        // Lanes in record order 0,1,2,3 | 4,5,6,7.
        __m256i t0 = _mm256_unpacklo_epi32(r0, r1);
        __m256i t1 = _mm256_unpackhi_epi32(r0, r1);
        __m256i t2 = _mm256_unpacklo_epi32(r2, r3);
        __m256i t3 = _mm256_unpackhi_epi32(r2, r3);
        // Kept in stored byte order because two things are taken from it: the type for
        // FilterValues and the streamed flag, which is tested after the loop.
        __m256i typeAndInfo = _mm256_unpackhi_epi64(t1, t3);
        FilterValues(&max, SwapWords(_mm256_unpacklo_epi64(t0, t2)), SwapWords(_mm256_unpackhi_epi64(t0, t2)),
                     SwapWords(_mm256_unpacklo_epi64(t1, t3)), TypeOfWords(typeAndInfo));
        streaming = _mm256_or_si256(streaming, typeAndInfo);
        __m256i u0 = _mm256_unpacklo_epi32(h0, h1);
        __m256i u1 = _mm256_unpackhi_epi32(h0, h1);
        __m256i u2 = _mm256_unpacklo_epi32(h2, h3);
        __m256i u3 = _mm256_unpackhi_epi32(h2, h3);
        __m256i firstChild = SwapWords(_mm256_unpacklo_epi64(u0, u2));
        __m256i numChildren = SwapWords(_mm256_unpackhi_epi64(u0, u2));
        __m256i firstAttrib = SwapWords(_mm256_unpacklo_epi64(u1, u3));
        __m256i numAttribs = SwapWords(_mm256_unpackhi_epi64(u1, u3));
        // Negative counts are huge here and fail the count limit.
        max.m_Len = _mm256_max_epu32(max.m_Len, _mm256_max_epu32(numChildren, numAttribs));
        // A tag without attributes may have anything as its first index, so its range is masked to
        // 0. The comparison is signed, so a negative count also counts as none here, but the count
        // limit above has already caught it.
        __m256i hasAttribs = _mm256_cmpgt_epi32(numAttribs, zero);
        __m256i attribStart = _mm256_and_si256(hasAttribs, firstAttrib);
        __m256i attribEnd = _mm256_and_si256(hasAttribs, _mm256_add_epi32(firstAttrib, numAttribs));
        // Start and end are both needed. A first index of -1 with a count of 1 wraps to an end of
        // 0, which would pass, but the start read as unsigned is far above any limit.
        maxAttribs = _mm256_max_epu32(maxAttribs, _mm256_max_epu32(attribStart, attribEnd));
        __m256i hasChildren = _mm256_cmpgt_epi32(numChildren, zero);
        __m256i childStart = _mm256_and_si256(hasChildren, firstChild);
        __m256i childEnd = _mm256_and_si256(hasChildren, _mm256_add_epi32(firstChild, numChildren));
        maxChildren = _mm256_max_epu32(maxChildren, _mm256_max_epu32(childStart, childEnd));
        // For tag 5 the lane of nextTag holds 6: a child block at 6 passes, one at 5 would make
        // the tag its own child and is flagged. This order rules out cycles in the tree.
        badOrder = _mm256_or_si256(badOrder, _mm256_and_si256(hasChildren, _mm256_cmpgt_epi32(nextTag, firstChild)));
        // One bit a lane, taken from the sign bits of the mask. This relies on the lanes being in
        // record order. As i is a multiple of 8, the eight bits never cross into another word: i
        // of 72 puts them in word 1 from bit 8 up.
        pHasChildren[i >> 6] |= (unsigned long long)(unsigned int)_mm256_movemask_ps(_mm256_castsi256_ps(hasChildren)) << (i & 63);
        nextTag = _mm256_add_epi32(nextTag, _mm256_set1_epi32(8));
    }
    // The streamed flag is the top bit of the info byte, byte 2 of the word as it lies.
    const __m256i streamedBit = _mm256_set1_epi32(0x00800000);
    // All conditions of the piece are decided together here. Whether two parents list the same tag
    // is not among them; the caller finds that out with MarkChildren.
    int pass = MaximaPass(max, header) && HorizontalMax(maxAttribs) <= (unsigned int)header.m_NumAttribs &&
               HorizontalMax(maxChildren) <= (unsigned int)header.m_NumTags && _mm256_testz_si256(badOrder, badOrder) &&
               _mm256_testz_si256(streaming, streamedBit);
    return pass ? whole : 0;
}

int HasRecordFilter()
{
    // The result is kept after the first call. The filter functions are compiled for AVX2 on their
    // own, so they may run only after this test; a processor without it would fault on their
    // instructions.
    static const int s_HasAVX2 = __builtin_cpu_supports("avx2");
    return s_HasAVX2;
}
#else
// Without the filter these vouch for nothing, and every record takes the exact checks.
int HasRecordFilter() { return 0; }
int FilterAttribs(const BXMLFileHeader&, const unsigned char*, int) { return 0; }
int FilterTags(const BXMLFileHeader&, const unsigned char*, int, int, unsigned long long*) { return 0; }
#endif
} // namespace

// Ids and value ranges against the document. Only the first bad record counts.
void XMLReader::CheckAttribs(const BXMLFileHeader& header, int first, int count, RecordChecks* pChecks)
{
    // Pieces arrive in ascending order, so the first bad record found is the lowest one and later
    // pieces have nothing to add.
    if (pChecks->m_BadAttrib >= 0)
        return;
    if (HasRecordFilter())
    {
        // The vouched records are the leading ones, so the loops below begin right after them.
        int vouched = FilterAttribs(header, m_pAttribs[first].m_Record, count);
        first += vouched;
        count -= vouched;
    }
    int allGood = 1;
    for (int i = first; i < first + count; ++i)
    {
        BXMLBuilderAttribItem item;
        // The current version is used even for files in an older form, since those records were
        // rewritten while being read.
        BinaryXML::ReadAttribItem(m_pAttribs[i].m_Record, BXML_CURRENTVERSION, &item);
        // The results are ANDed with no early exit, which keeps this loop simple; finding the
        // exact record is left to the second loop.
        allGood &= BinaryXMLLoader::CheckAttribItem(header, item);
    }
    // Nearly always good: the piece is searched for its first bad record only when it has one.
    for (int i = first; !allGood && i < first + count; ++i)
    {
        BXMLBuilderAttribItem item;
        BinaryXML::ReadAttribItem(m_pAttribs[i].m_Record, BXML_CURRENTVERSION, &item);
        if (!BinaryXMLLoader::CheckAttribItem(header, item))
        {
            pChecks->m_BadAttrib = i;
            return;
        }
    }
}

// Ids, value ranges, record ranges, and one parent for each tag, in tag order (children lie after
// their parent, so every tag before first has been checked). A bad attribute stops the tag checks.
void XMLReader::CheckTags(const BXMLFileHeader& header, int first, int count, RecordChecks* pChecks)
{
    // Works in chunks of at most kFilterChunk tags, the number that the array of hasChildren bits
    // has room for. The marks in pChecks carry over from one call to the next, so a tag listed
    // twice is found even when its two parents were read in different pieces.
    const int end = first + count;
    while (first < end && pChecks->m_BadAttrib < 0 && pChecks->m_BadTag < 0)
    {
        const int chunk = end - first < kFilterChunk ? end - first : kFilterChunk;
        // Records the quick test vouches for only need their children marked: the tags with children
        // are found from the test's bits, so leaves cost nothing here.
        unsigned long long hasChildren[kFilterChunk / 64];
        const int vouched = HasRecordFilter() ? FilterTags(header, m_pTags[first].m_Record, first, chunk, hasChildren) : 0;
        for (int w = 0; w * 64 < vouched; ++w)
        {
            // Clearing the lowest set bit each time visits the parents in ascending order, so the
            // first clash found belongs to the lowest bad tag. Bits 1 and 4 set give offsets 1 and
            // then 4.
            for (unsigned long long bits = hasChildren[w]; bits != 0; bits &= bits - 1)
            {
                const int i = first + w * 64 + __builtin_ctzll(bits);
                const unsigned char* pRecord = m_pTags[i].m_Record;
                // Offsets 16 and 20 are the first child and the child count in the stored record.
                // Reading just these two avoids decoding the other fields. The filter has already
                // shown the range to lie within the document, so the marks stay within their
                // block.
                if (!MarkChildren(pChecks->m_pChildMarks, BinaryXML::ReadS32(pRecord + 16), BinaryXML::ReadS32(pRecord + 20)))
                {
                    pChecks->m_BadTag = i;
                    return;
                }
            }
        }
        // The rest of the chunk, or all of it when the quick test refused the chunk or was not
        // available.
        for (int i = first + vouched; i < first + chunk; ++i)
        {
            BXMLTagItem item;
            BinaryXML::ReadTagItem(m_pTags[i].m_Record, &item);
            // The ranges must be checked before the children are marked, because MarkChildren
            // writes wherever the range points.
            int ok = BinaryXMLLoader::CheckTagItem(header, i, item);
            // A tag listed by two parents would make the tree a graph.
            if (ok && item.m_NumChildren > 0)
                ok = MarkChildren(pChecks->m_pChildMarks, item.m_FirstChildIndex, item.m_NumChildren);
            if (!ok)
            {
                pChecks->m_BadTag = i;
                return;
            }
            // A streamed value is only noted and does not stop the checks. None is missed among
            // the vouched tags, because the filter refuses a chunk that contains one.
            if (item.m_TagInfo.IsStreaming() && pChecks->m_FirstStreamingTag < 0)
                pChecks->m_FirstStreamingTag = i;
        }
        first += chunk;
    }
}

// The records' assertions, in the order the records lie: 1 when the document may be used.
int XMLReader::ReportRecordChecks(const RecordChecks& checks)
{
    // Turns the notes taken while reading into assertions and a result. A bad attribute ends it
    // here, since the tag checks stop once one is found and have nothing complete to report.
    if (checks.m_BadAttrib >= 0)
    {
        VX_ASSERT(FALSE, "Attribute record %i lies outside the document.", checks.m_BadAttrib);
        return 0;
    }
    // A streamed tag raises an assertion but does not fail the load on its own. The value getters
    // test for it again and hand out no data for such a tag.
    if (checks.m_FirstStreamingTag >= 0)
    {
        BXMLTagItem item;
        BinaryXML::ReadTagItem(m_pTags[checks.m_FirstStreamingTag].m_Record, &item);
        VX_ASSERT(!item.m_TagInfo.IsStreaming(), "Streaming BXML format is unsupported - please rebuild as a non-streaming BXML file.");
    }
    if (checks.m_BadTag >= 0)
    {
        VX_ASSERT(FALSE, "Tag record %i lies outside the document.", checks.m_BadTag);
        return 0;
    }
    return 1;
}

// Looks a text up among the document's strings and returns the document's own copy. When it is not
// there, *pStringID is left as it was and no record can have that name. Searches compare the id
// found here and not the text, so a name matches only through this one id.
const char* XMLReader::FindString(const char* pText, int* pStringID)
{
    int id = m_StringToIDHashTable.Find(pText, m_pStringTable);
    if (id < 0)
        return nullptr;
    if (pStringID != nullptr)
        *pStringID = id;
    return m_pStringTable[id];
}

// Gives the address of the value as it lies in the value block, still in stored byte order; the
// typed getters are the ones that convert. Null for a streamed value and for types whose element
// size is 0.
const void* XMLReader::GetStoredValue(void* hTag)
{
    const XMLTag* pTag = static_cast<const XMLTag*>(hTag);
    if (pTag == nullptr || pTag->GetTagInfo().IsStreaming() || BinaryXML::GetElementSize(pTag->GetValueType()) == 0)
        return nullptr;
    return ValueOf(pTag->GetValueIndex());
}

// An attribute handle is the address of its record held in an unsigned long, and 0 means none.
// This needs unsigned long to be as wide as a pointer.
const void* XMLReader::GetStoredValue(unsigned long hAttrib)
{
    const XMLAttrib* pAttrib = reinterpret_cast<const XMLAttrib*>(hAttrib);
    if (pAttrib == nullptr || BinaryXML::GetElementSize(pAttrib->GetValueType()) == 0)
        return nullptr;
    return ValueOf(pAttrib->GetValueIndex());
}

int XMLReader::GetStringID(const char* pString, int* pStringID)
{
    return FindString(pString, pStringID) != nullptr;
}

const char* XMLReader::GetString(int stringID)
{
    VX_ASSERT(stringID >= 0 && stringID < m_NumStrings, "invalid stringID");
    if (stringID < 0 || stringID >= m_NumStrings)
        return nullptr;
    return m_pStringTable[stringID];
}

int XMLReader::GetString(int stringID, char* pBuffer, int bufferLen)
{
    // A buffer that cannot hold even the terminator is refused first, so that an invalid id can
    // still leave an empty string in a usable one.
    if (pBuffer == nullptr || bufferLen <= 0)
        return 0;
    const char* pText = GetString(stringID);
    if (pText == nullptr)
    {
        pBuffer[0] = 0;
        return 0;
    }
    // The same as formatting "%s" into the buffer, without the formatter.
    CopyBounded(pBuffer, pText, bufferLen);
    return 1;
}

// --- Tag navigation -------------------------------------------------------------------------------

void* XMLReader::GetRootTag()
{
    // Asking for the root also moves the current tag back to it.
    m_pCurrentTag = m_pRootTag;
    return m_pRootTag;
}

void* XMLReader::GetCurrentTag()
{
    return m_pCurrentTag;
}

void XMLReader::SetCurrentTag(void* hTag)
{
    // The handle is stored without a check. Finding or stepping through children later replaces
    // it.
    m_pCurrentTag = static_cast<XMLTag*>(hTag);
}

int XMLReader::GetChildNum(void* hTag)
{
    return hTag != nullptr ? static_cast<XMLTag*>(hTag)->GetNumChildren() : 0;
}

// Counts by running a real child search, so it needs a free slot for the duration and gives 0 when
// there is none. If nothing matches, searchID stays -1 and closing it does nothing. Once it has
// searched, the current tag is null afterwards.
int XMLReader::GetChildNum(void* parentHandle, const char* pName)
{
    XMLTag* pTag = static_cast<XMLTag*>(parentHandle);
    if (pTag == nullptr || pTag->GetNumChildren() == 0 || pName == nullptr)
        return 0;
    int searchID = -1;
    int count = 0;
    for (void* hChild = OpenChildSearch(pTag, pName, &searchID); hChild != nullptr; hChild = GetNextChild(searchID))
        ++count;
    CloseChildSearch(searchID);
    m_pCurrentTag = nullptr;
    return count;
}

// Finds the parent through the table made from the child ranges. The first call fills that table
// for the whole document, so it costs one pass over all tags; later calls are a single lookup. The
// current tag is not changed.
void* XMLReader::GetParentTag(void* childHandle)
{
    if (childHandle == nullptr)
        return nullptr;
    XMLTag* pTag = static_cast<XMLTag*>(childHandle);
    // The table is indexed by the tag's position in m_pTags, so a handle from outside that array
    // must be turned away before the subtraction.
    if (pTag < m_pTags || pTag >= m_pTags + m_NumTags)
        return nullptr;
    if (!m_HasParents)
        FillParents();
    int parent = m_pParentIndices[pTag - m_pTags];
    return parent >= 0 ? &m_pTags[parent] : nullptr;
}

// Finds a child without taking a search slot, so there is nothing to close. The current tag
// becomes the child found, or null when there is none. A null name means the first child whatever
// it is called.
void* XMLReader::FindFirstChild(void* parentHandle, const char* pName)
{
    XMLTag* pTag = static_cast<XMLTag*>(parentHandle);
    m_pCurrentTag = nullptr;
    if (pTag == nullptr || pTag->GetNumChildren() == 0)
        return nullptr;
    if (pName == nullptr)
    {
        m_pCurrentTag = GetChild(pTag, 0);
        return m_pCurrentTag;
    }
    int internedID;
    // A name that is not among the document's strings cannot belong to any child, so the children
    // need not be looked at.
    if (FindString(pName, &internedID) == nullptr)
        return nullptr;
    for (int i = 0; i < pTag->GetNumChildren(); ++i)
    {
        XMLTag* pChild = GetChild(pTag, i);
        if (pChild->GetNameStringID() == internedID)
        {
            m_pCurrentTag = pChild;
            return pChild;
        }
    }
    return nullptr;
}

// An id out of range raises an assertion, while the id of a closed slot simply gives 0.
int XMLReader::CheckChildSearchID(int childSearchID)
{
    VX_ASSERT(childSearchID >= 0 && childSearchID < MAX_CHILD_SEARCHES, "Invalid searchID.");
    return childSearchID >= 0 && childSearchID < MAX_CHILD_SEARCHES && m_ChildSearches[childSearchID].m_pParentTag != nullptr;
}

// Starts a search and returns its first match. The id is set only when there is a match: a search
// that finds nothing holds no slot, leaves the id at -1 and needs no close. With a match, the slot
// stays taken until CloseChildSearch, even after the steps have run out of children.
void* XMLReader::OpenChildSearch(void* hTag, const char* pString, int* pOutChildSearchID)
{
    int ignoredID;
    if (pOutChildSearchID == nullptr)
        pOutChildSearchID = &ignoredID;
    *pOutChildSearchID = -1;
    VX_ASSERT(m_NumAvailableChildSearches > 0, "No more available child searches.");
    if (m_NumAvailableChildSearches <= 0 || hTag == nullptr)
    {
        m_pCurrentTag = nullptr;
        return nullptr;
    }
    // The top slot is only looked at here. It is taken off the stack further down, once a first
    // child has been found, so the failure paths just have to clear the parent again.
    int slot = m_AvailableChildSearches[m_NumAvailableChildSearches - 1];
    ChildSearch& search = m_ChildSearches[slot];
    search.m_pParentTag = static_cast<XMLTag*>(hTag);
    search.m_CurrentChildIndex = -1;
    search.m_SearchStringID = -1;
    if (pString != nullptr)
    {
        if (FindString(pString, &search.m_SearchStringID) == nullptr)
        {
            search.m_pParentTag = nullptr;
            m_pCurrentTag = nullptr;
            return nullptr;
        }
    }
    // The slot must already have its parent set, since GetNextChild refuses a closed one. That
    // call also sets the current tag.
    void* hFirst = GetNextChild(slot);
    if (hFirst == nullptr)
    {
        search.m_pParentTag = nullptr;
        return nullptr;
    }
    --m_NumAvailableChildSearches;
    *pOutChildSearchID = slot;
    return hFirst;
}

void XMLReader::CloseChildSearch(int childSearchID)
{
    // -1 is what a search without a match leaves behind, so callers can close without asking
    // whether the search succeeded.
    if (childSearchID == -1)
        return;
    VX_ASSERT(childSearchID >= 0 && childSearchID < MAX_CHILD_SEARCHES, "Invalid searchID.");
    if (childSearchID < 0 || childSearchID >= MAX_CHILD_SEARCHES)
        return;
    VX_ASSERT(m_NumAvailableChildSearches < MAX_CHILD_SEARCHES, "All searches are already available.");
    if (m_NumAvailableChildSearches >= MAX_CHILD_SEARCHES)
        return;
    VX_ASSERT(m_ChildSearches[childSearchID].m_pParentTag != NULL, "Child search at index %i is already closed.",
              childSearchID);
    // A second close must not go on: the slot would lie on the stack twice and later be given to
    // two searches at once.
    if (m_ChildSearches[childSearchID].m_pParentTag == nullptr)
        return;
    m_ChildSearches[childSearchID].m_pParentTag = nullptr;
    m_AvailableChildSearches[m_NumAvailableChildSearches++] = childSearchID;
}

// Moves a search forward to the next matching child. The index runs from -1, before the first
// child, to numChildren, past the last, and both ends are resting places from which the search can
// turn around.
void* XMLReader::GetNextChild(int childSearchID)
{
    if (!CheckChildSearchID(childSearchID))
        return nullptr;
    ChildSearch& search = m_ChildSearches[childSearchID];
    XMLTag* pParent = search.m_pParentTag;
    int numChildren = pParent->GetNumChildren();
    m_pCurrentTag = nullptr;
    // With 3 children, a search standing on index 2 moves to 3 and returns null. GetPrevChild then
    // begins at index 2 again, so the last child is not lost.
    if (search.m_CurrentChildIndex >= numChildren - 1)
    {
        search.m_CurrentChildIndex = numChildren;
        return nullptr;
    }
    if (search.m_SearchStringID == -1)
    {
        m_pCurrentTag = GetChild(pParent, ++search.m_CurrentChildIndex);
        return m_pCurrentTag;
    }
    for (int i = search.m_CurrentChildIndex + 1; i < numChildren; ++i)
    {
        XMLTag* pChild = GetChild(pParent, i);
        if (pChild->GetNameStringID() == search.m_SearchStringID)
        {
            search.m_CurrentChildIndex = i;
            m_pCurrentTag = pChild;
            return pChild;
        }
    }
    // No later child has the name, so the search rests past the end and the next call stops at the
    // test above without scanning again.
    search.m_CurrentChildIndex = numChildren;
    return nullptr;
}

// The mirror of GetNextChild. Stepping back from the first child rests the search at -1, and
// GetNextChild then starts over with the first match.
void* XMLReader::GetPrevChild(int childSearchID)
{
    if (!CheckChildSearchID(childSearchID))
        return nullptr;
    ChildSearch& search = m_ChildSearches[childSearchID];
    XMLTag* pParent = search.m_pParentTag;
    m_pCurrentTag = nullptr;
    if (search.m_CurrentChildIndex <= 0)
    {
        search.m_CurrentChildIndex = -1;
        return nullptr;
    }
    if (search.m_SearchStringID == -1)
    {
        m_pCurrentTag = GetChild(pParent, --search.m_CurrentChildIndex);
        return m_pCurrentTag;
    }
    for (int i = search.m_CurrentChildIndex - 1; i >= 0; --i)
    {
        XMLTag* pChild = GetChild(pParent, i);
        if (pChild->GetNameStringID() == search.m_SearchStringID)
        {
            search.m_CurrentChildIndex = i;
            m_pCurrentTag = pChild;
            return pChild;
        }
    }
    search.m_CurrentChildIndex = -1;
    return nullptr;
}

// --- Tag types and values -------------------------------------------------------------------------

#define XMLREADER_TAG_IS(Name, type) \
    int XMLReader::Name(void* hTag) { return hTag != nullptr && static_cast<XMLTag*>(hTag)->GetValueType() == (type); }
// Each test asks for exactly one stored type, so an int tag is not reported as unsigned int or
// float. A null handle gives 0.
XMLREADER_TAG_IS(IsIntValueType, XMLVal_INT)
XMLREADER_TAG_IS(IsUnsignedIntValueType, XMLVal_UINT)
XMLREADER_TAG_IS(IsFloatValueType, XMLVal_FLOAT)
XMLREADER_TAG_IS(IsDoubleValueType, XMLVal_DOUBLE)
XMLREADER_TAG_IS(IsVector2ValueType, XMLVal_VECTOR2)
XMLREADER_TAG_IS(IsVectorValueType, XMLVal_VECTOR)
XMLREADER_TAG_IS(IsVector3cValueType, XMLVal_VECTOR3C)
XMLREADER_TAG_IS(IsQuaternionValueType, XMLVal_QUATERNION)
XMLREADER_TAG_IS(IsMatrixValueType, XMLVal_MATRIX)
XMLREADER_TAG_IS(IsBinaryValueType, XMLVal_BINARY)
XMLREADER_TAG_IS(IsStringValueType, XMLVal_STRING)
XMLREADER_TAG_IS(IsBOOLValueType, XMLVal_BOOL)
#undef XMLREADER_TAG_IS

int XMLReader::GetTagNameLength(void* hTag)
{
    return hTag != nullptr ? (int)strlen(TagName(static_cast<XMLTag*>(hTag))) : 0;
}

void XMLReader::GetTagName(void* hTag, char* pBuffer, int bufferLen)
{
    // A null handle leaves the buffer as it was, without even a terminator.
    if (hTag != nullptr)
        CopyBounded(pBuffer, TagName(static_cast<XMLTag*>(hTag)), bufferLen);
}

int XMLReader::HasValue(void* hTag)
{
    return hTag != nullptr && static_cast<XMLTag*>(hTag)->GetValueType() != XMLVal_NONE;
}

int XMLReader::GetTagValueSize(void* hTag)
{
    XMLTag* pTag = static_cast<XMLTag*>(hTag);
    if (pTag == nullptr)
        return 0;
    // The size of a streamed string comes from its record, because its text is not looked up in
    // the string table.
    if (pTag->GetValueType() == XMLVal_STRING && pTag->GetTagInfo().IsStreaming())
        return pTag->GetValueSize();
    // TagString is called only for strings: with any other type the value index is not a string id
    // and must not be used as one.
    return ValueSize(pTag->GetValueType(), pTag->GetValueSize(), pTag->GetValueType() == XMLVal_STRING ? TagString(pTag) : nullptr);
}

int XMLReader::GetTagValueStringLength(void* hTag)
{
    XMLTag* pTag = static_cast<XMLTag*>(hTag);
    if (pTag == nullptr)
        return 0;
    VX_ASSERT(((XMLTag*)hTag)->GetValueType() == XMLVal_STRING, "Value type is not string.");
    if (pTag->GetValueType() != XMLVal_STRING)
        return 0;
    // The recorded size of a streamed string includes the terminator: 6 gives a length of 5, and 0
    // stays 0.
    if (pTag->GetTagInfo().IsStreaming())
        return pTag->GetValueSize() > 0 ? pTag->GetValueSize() - 1 : 0;
    return (int)strlen(TagString(pTag));
}

// Gives access to a binary value in place, with no copy; the pointer is good until the document is
// unloaded. A null handle or a wrong type leaves both outputs untouched, while a streamed value
// sets them to null and 0.
int XMLReader::GetTagValue(void* hTag, const void** pValue, int* pBufferLen)
{
    XMLTag* pTag = static_cast<XMLTag*>(hTag);
    if (pTag == nullptr)
        return 0;
    VX_ASSERT(pTag->GetValueType() == XMLVal_BINARY, "Value type is not binary.");
    if (pTag->GetValueType() != XMLVal_BINARY)
        return 0;
    if (pTag->GetTagInfo().IsStreaming())
    {
        VX_ASSERT(FALSE, "Unable to access bytes to streamed data without performing a copy.");
        *pValue = nullptr;
        *pBufferLen = 0;
        return 0;
    }
    *pValue = ValueOf(pTag->GetValueIndex());
    *pBufferLen = pTag->GetValueSize();
    return 1;
}

int XMLReader::GetTagValue(void* hTag, void* pValue, int bufferLen)
{
    XMLTag* pTag = static_cast<XMLTag*>(hTag);
    if (pTag == nullptr)
        return 0;
    VX_ASSERT(pTag->GetValueType() == XMLVal_BINARY, "Value type is not binary.");
    if (pTag->GetValueType() != XMLVal_BINARY)
        return 0;
    if (pTag->GetTagInfo().IsStreaming())
    {
        VX_ASSERT(m_pStream != NULL, "Streaming tag value requested when there's no stream to use.");
        return 0;
    }
    // Copies whichever is smaller, the buffer or the value. A value of 10 bytes read into 4 gives
    // the first 4 and still returns 1, so a caller who needs it whole should compare with
    // GetTagValueSize first.
    int numBytes = bufferLen < pTag->GetValueSize() ? bufferLen : pTag->GetValueSize();
    if (numBytes > 0)
        memcpy(pValue, ValueOf(pTag->GetValueIndex()), (size_t)numBytes);
    return 1;
}

// Returns the document's own string and not a copy, so it ends with the document. Null when the
// tag has no string value.
const char* XMLReader::GetTagValueString(void* hTag)
{
    XMLTag* pTag = static_cast<XMLTag*>(hTag);
    if (pTag == nullptr || pTag->GetValueType() != XMLVal_STRING)
        return nullptr;
    VX_ASSERT(!((XMLTag*)hTag)->GetTagInfo().IsStreaming(), "This function cannot be used on streaming values.");
    if (pTag->GetTagInfo().IsStreaming())
        return nullptr;
    return TagString(pTag);
}

int XMLReader::GetTagValue(void* hTag, char* pValue, int bufferLen)
{
    XMLTag* pTag = static_cast<XMLTag*>(hTag);
    if (pTag == nullptr)
        return 0;
    VX_ASSERT(pTag->GetValueType() == XMLVal_STRING, "Value type is not string.");
    if (pTag->GetValueType() != XMLVal_STRING)
        return 0;
    if (pTag->GetTagInfo().IsStreaming())
    {
        VX_ASSERT(m_pStream != NULL, "Streaming tag value requested when there's no stream to use.");
        return 0;
    }
    if (pValue == nullptr || bufferLen <= 0)
        return 0;
    // A text too long for the buffer is cut and terminated, and the result is still 1.
    CopyBounded(pValue, TagString(pTag), bufferLen);
    return 1;
}

// The common gate of the typed getters; nothing is copied unless it returns 1. A getter that takes
// a single type passes it twice. The value may hold more elements than asked for but not fewer: a
// value of 4 serves a request for 3 and refuses one for 5.
int XMLReader::CheckTagTyped(XMLTag* pTag, int acceptedType, int alsoType, int numValues)
{
    if (pTag == nullptr || numValues < 0)
        return 0;
    if (pTag->GetValueType() != acceptedType && pTag->GetValueType() != alsoType)
    {
        VX_ASSERT(0, "Type mismatch.");
        return 0;
    }
    if (pTag->GetTagInfo().IsStreaming())
    {
        VX_ASSERT(m_pStream != NULL, "Streaming tag value requested when there's no stream to use.");
        return 0;
    }
    VX_ASSERT(pTag->GetValueSize() >= numValues, "Not enough elements.");
    return pTag->GetValueSize() >= numValues;
}

// Has a name of its own because its parameters are the same as those of the int overload, so the
// two could not share one.
int XMLReader::GetTagValueBOOL(void* hTag, int* pValue, int numValues)
{
    XMLTag* pTag = static_cast<XMLTag*>(hTag);
    if (!CheckTagTyped(pTag, XMLVal_BOOL, XMLVal_BOOL, numValues))
        return 0;
    CopyTyped(XMLVal_BOOL, ValueOf(pTag->GetValueIndex()), pValue, numValues);
    return 1;
}

#define XMLREADER_TAG_GET(T, type)                                         \
    int XMLReader::GetTagValue(void* hTag, T* pValue, int numValues)      \
    {                                                                      \
        XMLTag* pTag = static_cast<XMLTag*>(hTag);                         \
        if (!CheckTagTyped(pTag, type, type, numValues))                   \
            return 0;                                                      \
        CopyTyped(type, ValueOf(pTag->GetValueIndex()), pValue, numValues);               \
        return 1;                                                          \
    }
// These convert byte order only and never the type: a value stored as int is refused by the float
// getter and not converted.
XMLREADER_TAG_GET(unsigned int, XMLVal_UINT)
XMLREADER_TAG_GET(int, XMLVal_INT)
XMLREADER_TAG_GET(float, XMLVal_FLOAT)
XMLREADER_TAG_GET(double, XMLVal_DOUBLE)
#undef XMLREADER_TAG_GET

int XMLReader::GetTagValue(void* hTag, Vector* pValue, int numValues)
{
    XMLTag* pTag = static_cast<XMLTag*>(hTag);
    // Takes both the 4-float and the 3-float form. The stored type decides the step through the
    // data as well as how many floats reach each Vector, so 3-float values are read 12 bytes
    // apart.
    if (!CheckTagTyped(pTag, XMLVal_VECTOR, XMLVal_VECTOR3C, numValues))
        return 0;
    CopyFloatElements(ValueOf(pTag->GetValueIndex()), StoredFloats(pTag->GetValueType()), pValue, numValues, StoredFloats(pTag->GetValueType()));
    return 1;
}

int XMLReader::GetTagValue(void* hTag, Vector3c* pValue, int numValues)
{
    XMLTag* pTag = static_cast<XMLTag*>(hTag);
    // Only the 3-float form is taken from a tag; the attribute overload for Vector3c also takes
    // the 4-float one.
    if (!CheckTagTyped(pTag, XMLVal_VECTOR3C, XMLVal_VECTOR3C, numValues))
        return 0;
    CopyFloatElements(ValueOf(pTag->GetValueIndex()), StoredFloats(pTag->GetValueType()), pValue, numValues, 3);
    return 1;
}

int XMLReader::GetTagValue(void* hTag, Quaternion* pValue, int numValues)
{
    XMLTag* pTag = static_cast<XMLTag*>(hTag);
    if (!CheckTagTyped(pTag, XMLVal_QUATERNION, XMLVal_QUATERNION, numValues))
        return 0;
    // Only one type passes the check above, so the widths can be fixed: 4 floats stored, 4 used.
    CopyFloatElements(ValueOf(pTag->GetValueIndex()), 4, pValue, numValues, 4);
    return 1;
}

int XMLReader::GetTagValue(void* hTag, Matrix* pValue, int numValues)
{
    XMLTag* pTag = static_cast<XMLTag*>(hTag);
    if (!CheckTagTyped(pTag, XMLVal_MATRIX, XMLVal_MATRIX, numValues))
        return 0;
    // An element of 16 floats exactly fills the buffer in CopyFloatElements.
    CopyFloatElements(ValueOf(pTag->GetValueIndex()), 16, pValue, numValues, 16);
    return 1;
}

// --- Attributes -----------------------------------------------------------------------------------

unsigned long XMLReader::FindFirstAttrib(void* parentHandle, const char* pName)
{
    // A single lookup that takes no search slot and leaves the current tag alone. A null name
    // gives the tag's first attribute, and 0 means that none was found.
    XMLTag* pTag = static_cast<XMLTag*>(parentHandle);
    if (pTag == nullptr || pTag->GetNumAttribs() == 0)
        return 0;
    if (pName == nullptr)
        return reinterpret_cast<unsigned long>(GetAttrib(pTag, 0));
    int nameID;
    if (!GetStringID(pName, &nameID))
        return 0;
    for (int i = 0; i < pTag->GetNumAttribs(); ++i)
    {
        XMLAttrib* pAttrib = GetAttrib(pTag, i);
        if (pAttrib->GetNameStringID() == nameID)
            return reinterpret_cast<unsigned long>(pAttrib);
    }
    return 0;
}

int XMLReader::CheckAttribSearchID(int attribSearchID)
{
    // Attribute search ids carry their top bit as a marker, so it is removed before the slot
    // number is used. The masked number cannot be negative, and a -1 becomes 0x7FFFFFFF and fails
    // the upper limit.
    attribSearchID &= 0x7FFFFFFF;
    VX_ASSERT(attribSearchID >= 0 && attribSearchID < MAX_ATTRIB_SEARCHES, "Invalid searchID.");
    return attribSearchID < MAX_ATTRIB_SEARCHES && m_AttribSearches[attribSearchID].m_pParentTag != nullptr;
}

// Works like OpenChildSearch on a pool of its own: without a match no slot is taken and the id
// stays -1. The current tag is not involved.
unsigned long XMLReader::OpenAttribSearch(void* hTag, const char* pString, int* pOutAttribSearchID)
{
    int ignoredID;
    if (pOutAttribSearchID == nullptr)
        pOutAttribSearchID = &ignoredID;
    *pOutAttribSearchID = -1;
    VX_ASSERT(m_NumAvailableAttribSearches > 0, "No more available attrib searches.");
    if (m_NumAvailableAttribSearches <= 0 || hTag == nullptr)
        return 0;
    int slot = m_AvailableAttribSearches[m_NumAvailableAttribSearches - 1];
    AttribSearch& search = m_AttribSearches[slot];
    search.m_pParentTag = static_cast<XMLTag*>(hTag);
    search.m_CurrentAttribIndex = -1;
    search.m_SearchStringID = -1;
    if (pString != nullptr && !GetStringID(pString, &search.m_SearchStringID))
    {
        search.m_pParentTag = nullptr;
        return 0;
    }
    // Called with the bare slot number before the marker bit is added; the masking in
    // GetNextAttrib accepts either form.
    unsigned long hFirst = GetNextAttrib(slot);
    if (hFirst == 0)
    {
        search.m_pParentTag = nullptr;
        return 0;
    }
    // The slot is taken only now that there is a match. Slot 3 is handed out as 0x80000003, which
    // is negative as an int, so callers must compare the id with -1 and not test its sign.
    --m_NumAvailableAttribSearches;
    *pOutAttribSearchID = (int)(0x80000000u | (unsigned int)slot);
    return hFirst;
}

void XMLReader::CloseAttribSearch(int attribSearchID)
{
    // Must come before the masking, which would turn -1 into 0x7FFFFFFF and raise the assertion
    // for a search that simply found nothing.
    if (attribSearchID == -1)
        return;
    attribSearchID &= 0x7FFFFFFF;
    VX_ASSERT(attribSearchID >= 0 && attribSearchID < MAX_ATTRIB_SEARCHES, "Invalid searchID.");
    if (attribSearchID >= MAX_ATTRIB_SEARCHES)
        return;
    VX_ASSERT(m_NumAvailableAttribSearches < MAX_ATTRIB_SEARCHES, "All searches are already available.");
    if (m_NumAvailableAttribSearches >= MAX_ATTRIB_SEARCHES)
        return;
    VX_ASSERT(m_AttribSearches[attribSearchID].m_pParentTag != NULL, "Attrib search at index %i is already closed.",
              attribSearchID);
    // As for child searches, a slot closed twice would be handed to two searches.
    if (m_AttribSearches[attribSearchID].m_pParentTag == nullptr)
        return;
    m_AttribSearches[attribSearchID].m_pParentTag = nullptr;
    m_AvailableAttribSearches[m_NumAvailableAttribSearches++] = attribSearchID;
}

unsigned long XMLReader::GetNextAttrib(int attribSearchID)
{
    if (!CheckAttribSearchID(attribSearchID))
        return 0;
    AttribSearch& search = m_AttribSearches[attribSearchID & 0x7FFFFFFF];
    XMLTag* pParent = search.m_pParentTag;
    int numAttribs = pParent->GetNumAttribs();
    // The same resting places as for children: with 2 attributes, index 1 moves to 2 and ends the
    // search, and GetPrevAttrib can then go back to index 1.
    if (search.m_CurrentAttribIndex >= numAttribs - 1)
    {
        search.m_CurrentAttribIndex = numAttribs;
        return 0;
    }
    if (search.m_SearchStringID == -1)
        return reinterpret_cast<unsigned long>(GetAttrib(pParent, ++search.m_CurrentAttribIndex));
    for (int i = search.m_CurrentAttribIndex + 1; i < numAttribs; ++i)
    {
        XMLAttrib* pAttrib = GetAttrib(pParent, i);
        if (pAttrib->GetNameStringID() == search.m_SearchStringID)
        {
            search.m_CurrentAttribIndex = i;
            return reinterpret_cast<unsigned long>(pAttrib);
        }
    }
    search.m_CurrentAttribIndex = numAttribs;
    return 0;
}

unsigned long XMLReader::GetPrevAttrib(int attribSearchID)
{
    if (!CheckAttribSearchID(attribSearchID))
        return 0;
    AttribSearch& search = m_AttribSearches[attribSearchID & 0x7FFFFFFF];
    XMLTag* pParent = search.m_pParentTag;
    // From the first attribute, or before it, the search rests at -1, so a following GetNextAttrib
    // begins again at the front.
    if (search.m_CurrentAttribIndex <= 0)
    {
        search.m_CurrentAttribIndex = -1;
        return 0;
    }
    if (search.m_SearchStringID == -1)
        return reinterpret_cast<unsigned long>(GetAttrib(pParent, --search.m_CurrentAttribIndex));
    for (int i = search.m_CurrentAttribIndex - 1; i >= 0; --i)
    {
        XMLAttrib* pAttrib = GetAttrib(pParent, i);
        if (pAttrib->GetNameStringID() == search.m_SearchStringID)
        {
            search.m_CurrentAttribIndex = i;
            return reinterpret_cast<unsigned long>(pAttrib);
        }
    }
    search.m_CurrentAttribIndex = -1;
    return 0;
}

#define XMLREADER_ATTRIB_IS(Name, type)                                              \
    int XMLReader::Name(unsigned long hAttrib)                                        \
    {                                                                                 \
        return hAttrib != 0 && reinterpret_cast<XMLAttrib*>(hAttrib)->GetValueType() == (type); \
    }
// As with tags, each test compares one stored type and gives 0 for handle 0. The Vector3 and
// Vector3c tests are the same test, and the Vector4 one asks for XMLVal_VECTOR.
XMLREADER_ATTRIB_IS(IsIntValueType, XMLVal_INT)
XMLREADER_ATTRIB_IS(IsUnsignedIntValueType, XMLVal_UINT)
XMLREADER_ATTRIB_IS(IsFloatValueType, XMLVal_FLOAT)
XMLREADER_ATTRIB_IS(IsDoubleValueType, XMLVal_DOUBLE)
XMLREADER_ATTRIB_IS(IsVector2ValueType, XMLVal_VECTOR2)
XMLREADER_ATTRIB_IS(IsVector3ValueType, XMLVal_VECTOR3C)
XMLREADER_ATTRIB_IS(IsVector3cValueType, XMLVal_VECTOR3C)
XMLREADER_ATTRIB_IS(IsVector4ValueType, XMLVal_VECTOR)
XMLREADER_ATTRIB_IS(IsQuaternionValueType, XMLVal_QUATERNION)
XMLREADER_ATTRIB_IS(IsMatrix44ValueType, XMLVal_MATRIX)
XMLREADER_ATTRIB_IS(IsBinaryValueType, XMLVal_BINARY)
XMLREADER_ATTRIB_IS(IsStringValueType, XMLVal_STRING)
XMLREADER_ATTRIB_IS(IsBOOLValueType, XMLVal_BOOL)
#undef XMLREADER_ATTRIB_IS

int XMLReader::GetAttribNameLength(unsigned long hAttrib)
{
    // The table is indexed without a test because the load refused records whose name id lies
    // outside it.
    return hAttrib != 0 ? (int)strlen(m_pStringTable[reinterpret_cast<XMLAttrib*>(hAttrib)->GetNameStringID()]) : 0;
}

int XMLReader::GetAttribName(unsigned long hAttrib, char* pBuffer, int bufferLen)
{
    if (hAttrib == 0)
        return 0;
    // The result of the copy is not passed on: a valid handle returns 1 even when the name was cut
    // to fit.
    GetString(reinterpret_cast<XMLAttrib*>(hAttrib)->GetNameStringID(), pBuffer, bufferLen);
    return 1;
}

int XMLReader::GetAttribValueSize(unsigned long hAttrib)
{
    XMLAttrib* pAttrib = reinterpret_cast<XMLAttrib*>(hAttrib);
    if (pAttrib == nullptr)
        return 0;
    // The string is fetched only when the type is string, since otherwise the value index is not a
    // string id.
    return ValueSize(pAttrib->GetValueType(), pAttrib->GetValueLen(),
                     pAttrib->GetValueType() == XMLVal_STRING ? AttribString(pAttrib) : nullptr);
}

int XMLReader::GetAttribValueStringLength(unsigned long hAttrib)
{
    // Goes through GetAttribValueString, so a value that is not a string raises the assertion
    // there and gives 0.
    const char* pText = GetAttribValueString(hAttrib);
    return pText != nullptr ? (int)strlen(pText) : 0;
}

const char* XMLReader::GetAttribValueString(unsigned long hAttrib)
{
    if (hAttrib == 0)
        return nullptr;
    VX_ASSERT(((XMLAttrib *)hAttrib)->GetValueType() == XMLVal_STRING, "Value is not a string");
    XMLAttrib* pAttrib = reinterpret_cast<XMLAttrib*>(hAttrib);
    if (pAttrib->GetValueType() != XMLVal_STRING)
        return nullptr;
    return AttribString(pAttrib);
}

int XMLReader::GetAttribValue(unsigned long hAttrib, char* pValue, int bufferLen)
{
    if (hAttrib == 0)
        return 0;
    VX_ASSERT(((XMLAttrib *)hAttrib)->GetValueType() == XMLVal_STRING, "Value is not a string.");
    XMLAttrib* pAttrib = reinterpret_cast<XMLAttrib*>(hAttrib);
    if (pAttrib->GetValueType() != XMLVal_STRING)
        return 0;
    // For a string the value index is the string id, so the bounded copy of GetString does the
    // rest, including the 0 for an unusable buffer.
    return GetString(pAttrib->GetValueIndex(), pValue, bufferLen);
}

// The gate for the typed attribute getters, with the same rules as CheckTagTyped but no streamed
// case. A request for 0 values of the right type passes and copies nothing.
int XMLReader::CheckAttribTyped(XMLAttrib* pAttrib, int acceptedType, int alsoType, int numValues)
{
    if (pAttrib == nullptr || numValues < 0)
        return 0;
    if (pAttrib->GetValueType() != acceptedType && pAttrib->GetValueType() != alsoType)
    {
        VX_ASSERT(0, "Type mismatch.");
        return 0;
    }
    VX_ASSERT(pAttrib->GetValueLen() >= numValues, "Not enough elements.");
    return pAttrib->GetValueLen() >= numValues;
}

// Named apart from the int overload for the same reason as the tag version: the parameters are
// identical.
int XMLReader::GetAttribValueBOOL(unsigned long hAttrib, int* pValue, int numValues)
{
    XMLAttrib* pAttrib = reinterpret_cast<XMLAttrib*>(hAttrib);
    if (!CheckAttribTyped(pAttrib, XMLVal_BOOL, XMLVal_BOOL, numValues))
        return 0;
    CopyTyped(XMLVal_BOOL, ValueOf(pAttrib->GetValueIndex()), pValue, numValues);
    return 1;
}

#define XMLREADER_ATTRIB_GET(T, type)                                              \
    int XMLReader::GetAttribValue(unsigned long hAttrib, T* pValue, int numValues) \
    {                                                                              \
        XMLAttrib* pAttrib = reinterpret_cast<XMLAttrib*>(hAttrib);                \
        if (!CheckAttribTyped(pAttrib, type, type, numValues))                     \
            return 0;                                                              \
        CopyTyped(type, ValueOf(pAttrib->GetValueIndex()), pValue, numValues);                    \
        return 1;                                                                  \
    }
// As with tags, the stored type must match exactly and only the byte order changes.
XMLREADER_ATTRIB_GET(unsigned int, XMLVal_UINT)
XMLREADER_ATTRIB_GET(int, XMLVal_INT)
XMLREADER_ATTRIB_GET(float, XMLVal_FLOAT)
XMLREADER_ATTRIB_GET(double, XMLVal_DOUBLE)
#undef XMLREADER_ATTRIB_GET

int XMLReader::GetAttribValue(unsigned long hAttrib, Vector* pValue, int numValues)
{
    XMLAttrib* pAttrib = reinterpret_cast<XMLAttrib*>(hAttrib);
    if (!CheckAttribTyped(pAttrib, XMLVal_VECTOR, XMLVal_VECTOR3C, numValues))
        return 0;
    // Step and use both follow the stored type, so an attribute with 3 floats an element fills
    // each Vector from 3 and one with 4 from 4.
    CopyFloatElements(ValueOf(pAttrib->GetValueIndex()), StoredFloats(pAttrib->GetValueType()), pValue, numValues, StoredFloats(pAttrib->GetValueType()));
    return 1;
}

int XMLReader::GetAttribValue(unsigned long hAttrib, Vector3c* pValue, int numValues)
{
    XMLAttrib* pAttrib = reinterpret_cast<XMLAttrib*>(hAttrib);
    // The 4-float form is accepted here too. Its elements are stepped over 16 bytes at a time
    // while only the first 3 floats are used, so the fourth is dropped and the next element still
    // lines up.
    if (!CheckAttribTyped(pAttrib, XMLVal_VECTOR3C, XMLVal_VECTOR, numValues))
        return 0;
    CopyFloatElements(ValueOf(pAttrib->GetValueIndex()), StoredFloats(pAttrib->GetValueType()), pValue, numValues, 3);
    return 1;
}

int XMLReader::GetAttribValue(unsigned long hAttrib, Quaternion* pValue, int numValues)
{
    XMLAttrib* pAttrib = reinterpret_cast<XMLAttrib*>(hAttrib);
    if (!CheckAttribTyped(pAttrib, XMLVal_QUATERNION, XMLVal_QUATERNION, numValues))
        return 0;
    CopyFloatElements(ValueOf(pAttrib->GetValueIndex()), 4, pValue, numValues, 4);
    return 1;
}

int XMLReader::GetAttribValue(unsigned long hAttrib, Matrix* pValue, int numValues)
{
    XMLAttrib* pAttrib = reinterpret_cast<XMLAttrib*>(hAttrib);
    if (!CheckAttribTyped(pAttrib, XMLVal_MATRIX, XMLVal_MATRIX, numValues))
        return 0;
    // Each matrix is 64 stored bytes, converted as a whole before it is passed on.
    CopyFloatElements(ValueOf(pAttrib->GetValueIndex()), 16, pValue, numValues, 16);
    return 1;
}
