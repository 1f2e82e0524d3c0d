/*
 * Loads a binary XML document into flat arrays of tags and attributes and answers queries about
 * them through opaque handles. A load takes over the string and value heaps, reads the attributes,
 * then the tags with their parents, and last builds a hash index over the strings; a failure on
 * the way unloads everything. Name lookups go through that index first and then compare addresses
 * or string IDs instead of text. Values stay in file byte order until a typed getter copies them
 * out. Handles point into the arrays, so Unload or a new load ends their life.
 */
#include "Engine/XMLReader.h"

#include "Engine/BinaryXMLLoader.h"
#include "Engine/Debug.h"
#include "Engine/MemoryManager.h"
#include "Engine/XMLValueAccess.h"

#include <stdio.h>
#include <string.h>

namespace
{
// Searches that were open when their document went away point here: no children, no attributes.
XMLTag s_DeadTag = {};

// At most bufferLen - 1 characters and always a terminator.
void CopyBounded(char* pDst, const char* pSrc, int bufferLen)
{
    // A length of 0 has to stop here, because bufferLen - 1 would wrap to a huge size below.
    if (pDst == nullptr || bufferLen <= 0)
        return;
    size_t length = strlen(pSrc);
    // With bufferLen 8, a text of 10 characters is cut to 7 and the terminator goes to index 7.
    if (length > (size_t)bufferLen - 1)
        length = (size_t)bufferLen - 1;
    memcpy(pDst, pSrc, length);
    pDst[length] = 0;
}

// Gives the size in bytes. For strings, count is ignored and the terminator is included, so "abc"
// gives 4; other types multiply count by their element size.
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
    // Element size and word size are passed apart because the swap works on words: a vector is
    // several words, each swapped on its own. The caller has already checked the type and the
    // number of elements.
    BinaryXML::SwapCopy(pOut, pStored, BinaryXML::GetElementSize(valueType) * numValues, BinaryXML::GetWordSize(valueType));
}

// Stored elements of storedFloats floats each into values that take usedFloats of them.
template <typename T> void CopyFloatElements(const void* pStored, int storedFloats, T* pOut, int numValues, int usedFloats)
{
    // Room for one matrix, the largest element that the getters read through here.
    float floats[16];
    const unsigned char* pBytes = static_cast<const unsigned char*>(pStored);
    for (int i = 0; i < numValues; ++i)
    {
        // Elements are stepped by their stored size, not the used one: with 4 stored floats,
        // element 2 starts at byte 32 even if the caller takes just 3 floats of each.
        BinaryXML::SwapCopy(floats, pBytes + i * storedFloats * 4, storedFloats * 4, 4);
        XMLValueAccess::FromFloats(&pOut[i], floats, usedFloats);
    }
}

int StoredFloats(int valueType)
{
    // An element of 16 bytes gives 4 floats.
    return BinaryXML::GetElementSize(valueType) / 4;
}

// The load-by-name stream: a plain file, until the engine's file stream takes its place.
class StdioInputStream : public IInputStream
{
public:
    StdioInputStream() : m_pFile(nullptr), m_LastRead(0) {}
    ~StdioInputStream() { Close(); }
    int  Open(const char* pPath) { m_pFile = fopen(pPath, "rb"); return m_pFile != nullptr; }
    // Clearing the pointer lets the destructor run after an explicit Close without closing the
    // file twice.
    void Close() override { if (m_pFile) fclose(m_pFile); m_pFile = nullptr; }
    int  Read(void* pBuffer, int numBytes) override
    {
        // At the end of the file this gives fewer bytes than asked for, or 0.
        m_LastRead = numBytes > 0 ? (int)fread(pBuffer, 1, (size_t)numBytes, m_pFile) : 0;
        return m_LastRead;
    }
    int GetLastNumBytesRead() override { return m_LastRead; }
    int Skip(int numBytes) override { return fseek(m_pFile, numBytes, SEEK_CUR) == 0; }
    int GetLength() override { return 0; }

private:
    FILE* m_pFile;
    int   m_LastRead;
};
} // namespace

XMLReader::XMLReader()
    : m_NumStrings(0), m_pStringHeap(nullptr), m_pStringTable(nullptr), m_pBinaryValueHeap(nullptr),
      m_BinaryValueHeapSize(0), m_pStringToIDHashTable(nullptr), m_StringSlotMask(0), m_pStreamValueHeap(nullptr), m_StreamValueHeapSize(0), m_pTags(nullptr),
      m_NumTags(0), m_pAttribs(nullptr), m_NumAttribs(0), m_pRootTag(nullptr), m_pCurrentTag(nullptr),
      m_NumAvailableAttribSearches(MAX_ATTRIB_SEARCHES), m_NumAvailableChildSearches(MAX_CHILD_SEARCHES)
{
    for (int i = 0; i < MAX_ATTRIB_SEARCHES; ++i)
    {
        // The free slots form a stack taken from the end, so the first search opened gets the
        // highest slot.
        m_AvailableAttribSearches[i] = i;
        // A null parent marks a closed slot; the search ID checks rely on it.
        m_AttribSearches[i].m_pParentTag = nullptr;
        m_AttribSearches[i].m_CurrentAttribIndex = -1;
        // -1 means no name filter.
        m_AttribSearches[i].m_SearchStringID = -1;
    }
    for (int i = 0; i < MAX_CHILD_SEARCHES; ++i)
    {
        m_AvailableChildSearches[i] = i;
        m_ChildSearches[i].m_pParentTag = nullptr;
        m_ChildSearches[i].m_CurrentChildIndex = -1;
        m_ChildSearches[i].m_pSearchString = nullptr;
    }
}

XMLReader::~XMLReader()
{
    Unload();
}

// Frees the document and returns the reader to its empty state. It runs at the start of each load,
// after a failed one and in the destructor, so each pointer is cleared to keep a second call from
// freeing it again.
void XMLReader::Unload()
{
    VXfree(m_pStringHeap);
    VXfree(m_pStringTable);
    VXfree(m_pBinaryValueHeap);
    VXfree(m_pStreamValueHeap);
    VXfree(m_pTags);
    VXfree(m_pAttribs);
    VXfree(m_pStringToIDHashTable);
    m_pStringToIDHashTable = nullptr;
    m_StringSlotMask = 0;
    m_NumStrings = 0;
    m_pStringHeap = nullptr;
    m_pStringTable = nullptr;
    m_pBinaryValueHeap = nullptr;
    m_BinaryValueHeapSize = 0;
    m_pStreamValueHeap = nullptr;
    m_StreamValueHeapSize = 0;
    m_pTags = nullptr;
    m_NumTags = 0;
    m_pAttribs = nullptr;
    m_NumAttribs = 0;
    m_pRootTag = nullptr;
    m_pCurrentTag = nullptr;
    // Open searches keep their slots, but no longer reach the freed records.
    for (int i = 0; i < MAX_CHILD_SEARCHES; ++i)
    {
        if (m_ChildSearches[i].m_pParentTag != nullptr)
        {
            // With the dead tag's 0 children, GetNextChild sees -1 >= 0 - 1 and returns nullptr,
            // while CloseChildSearch can still give the slot back.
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

int XMLReader::LoadFromBXML(const char* pPath)
{
    // Comes before the open, so a path that cannot be opened also leaves the reader empty.
    Unload();
    StdioInputStream fileInput;
    if (pPath == nullptr || !fileInput.Open(pPath))
    {
        VX_ASSERT(FALSE, "unable to open file '%s'", pPath != nullptr ? pPath : "");
        return 0;
    }
    int ret = LoadFromBXML(&fileInput);
    fileInput.Close();
    return ret;
}

// Parent numbers of the tags while a document loads; a tag listed by two parents is refused, since
// the tree would become a graph.
struct ParentLinks
{
    // Indexed by tag number; -1 means that no parent has been noted yet.
    int* m_pParents = nullptr;
    int* m_pFar = nullptr;   // (parent, first child, count) of ranges past the allocated records
    // Counts ints, not ranges, so it grows by 3 for each range.
    int  m_NumFar = 0;
    int  m_FarCapacity = 0;

    // Frees both tables on each way out of the load, including the early returns.
    ~ParentLinks()
    {
        VXfree(m_pParents);
        VXfree(m_pFar);
    }

    // Enlarges the parent table but leaves m_Capacity for the caller to update after success.
    int Grow(int oldCapacity, int capacity)
    {
        if (capacity <= oldCapacity)
            return 1;
        // The result goes to a local first: if the allocation fails, m_pParents still holds the
        // old block and the destructor frees it.
        int* pGrown = static_cast<int*>(VXrealloc(m_pParents, sizeof(int) * (unsigned long)capacity, __FILE__, __LINE__));
        if (pGrown == nullptr)
            return 0;
        m_pParents = pGrown;
        // Bytes of 0xFF make each new int -1, the mark for no parent.
        memset(m_pParents + oldCapacity, 0xFF, sizeof(int) * (size_t)(capacity - oldCapacity));
        return 1;
    }

    // Number of ints allocated in m_pParents.
    int m_Capacity = 0;

    // Room for the parent numbers of the tags read so far.
    int Reserve(int numTags)
    {
        if (numTags <= m_Capacity)
            return 1;
        // Starts at 65536 and doubles, so 65537 tags lead to 131072 entries; a count beyond the
        // doubled size is taken as it is.
        int capacity = m_Capacity == 0 ? 65536 : m_Capacity * 2;
        if (capacity < numTags)
            capacity = numTags;
        if (!Grow(m_Capacity, capacity))
            return 0;
        m_Capacity = capacity;
        return 1;
    }

    // Parent numbers may be noted ahead of the records read, but only so far ahead that a header
    // cannot make the table larger than the file backs.
    int Note(int parent, int firstChild, int numChildren, int recordsRead)
    {
        // Returns 0 when memory runs out or a child already has a parent; a tag without children
        // has nothing to note.
        if (numChildren <= 0)
            return 1;
        int end = firstChild + numChildren;
        // After 1 record the limit is 16 * 65537 = 1048592: a range ending at 1000000 grows the
        // table to 1048576, while one ending at 2000000 goes to the far list. The product is
        // computed in long long because it could overflow an int.
        if (end > m_Capacity && (long long)end <= 16 * ((long long)recordsRead + 65536))
        {
            int capacity = m_Capacity == 0 ? 65536 : m_Capacity;
            // Above 0x3FFFFFFF another doubling would overflow an int, so the exact end is used
            // instead.
            while (capacity < end)
                capacity = capacity > 0x3FFFFFFF ? end : capacity * 2;
            if (!Grow(m_Capacity, capacity))
                return 0;
            m_Capacity = capacity;
        }
        if (end > m_Capacity)
        {
            if (m_NumFar + 3 > m_FarCapacity)
            {
                // 48 ints hold 16 ranges. Each doubling stays a multiple of 3 and adds at least 48
                // ints, so one growth step makes room for the next range.
                int grown = m_FarCapacity == 0 ? 48 : m_FarCapacity * 2;
                int* pGrown = static_cast<int*>(VXrealloc(m_pFar, sizeof(int) * (unsigned long)grown, __FILE__, __LINE__));
                if (pGrown == nullptr)
                    return 0;
                m_pFar = pGrown;
                m_FarCapacity = grown;
            }
            m_pFar[m_NumFar++] = parent;
            m_pFar[m_NumFar++] = firstChild;
            m_pFar[m_NumFar++] = numChildren;
            return 1;
        }
        for (int c = firstChild; c < firstChild + numChildren; ++c)
        {
            // The child was already claimed, by another tag or by an overlapping range.
            if (m_pParents[c] != -1)
                return 0;
            m_pParents[c] = parent;
        }
        return 1;
    }

    // Writes the postponed ranges straight into the tag records, so it has to run after the last
    // tag is read.
    int ApplyFar(XMLTag* pTags)
    {
        for (int i = 0; i < m_NumFar; i += 3)
        {
            for (int c = m_pFar[i + 1]; c < m_pFar[i + 1] + m_pFar[i + 2]; ++c)
            {
                // Also catches a child claimed once through the parent table and once through a
                // far range.
                if (pTags[c].m_ParentIndex != -1)
                    return 0;
                pTags[c].m_ParentIndex = m_pFar[i];
            }
        }
        return 1;
    }
};

// A record array that grows with the records read, so a header cannot make it larger than the
// file backs; the records are addressed by index until the load ends.
template <typename T> static T* GrowRecords(T* pRecords, int index, int count, int* pCapacity)
{
    // index is the last record about to be written; when it already fits, the block stays where it
    // is.
    if (index < *pCapacity)
        return pRecords;
    // A count of 200000 gives 65536, then 131072, then 200000. Comparing with count / 2 avoids an
    // overflowing double. One call grows by one step, so the batch that ends at index has to fit
    // in that step.
    int capacity = *pCapacity == 0 ? (count < 65536 ? count : 65536) : (*pCapacity > count / 2 ? count : *pCapacity * 2);
    T* pGrown = static_cast<T*>(VXrealloc(pRecords, sizeof(T) * (unsigned long)capacity, __FILE__, __LINE__));
    if (pGrown != nullptr)
        *pCapacity = capacity;
    // On nullptr the old block is still valid and still the caller's to free, which is why callers
    // test the result before they store it.
    return pGrown;
}

// Replaces the current document. Attributes are read before tags, as the loader hands out the
// records in that order, and a failure at any record unloads what was built so far and returns 0.
int XMLReader::LoadFromBXML(IInputStream* pInputStream)
{
    Unload();
    BinaryXMLLoader loader;
    if (!loader.Open(pInputStream))
        return 0;
    const BXMLFileHeader fileHeader = loader.m_Header;

    m_NumStrings = fileHeader.m_NumStrings;
    // From here on the reader holds these blocks, and Unload frees them.
    m_pStringHeap = loader.TakeStringHeap();
    m_pStringTable = loader.TakeStringTable();
    m_pBinaryValueHeap = loader.TakeBinary();
    m_BinaryValueHeapSize = fileHeader.m_BinarySize;
    unsigned char* pBinary = static_cast<unsigned char*>(m_pBinaryValueHeap);

    // The size of an attribute record depends on the file version, so the step through the batch
    // cannot be a constant.
    const int attribSize = BinaryXML::GetAttribItemSize(fileHeader.m_Version);
    int capacity = 0;
    // The inner loop advances i through each batch, so there is no step here.
    for (int i = 0; i < fileHeader.m_NumAttribs;)
    {
        int numRecords = 0;
        const unsigned char* pRecords = loader.ReadRecords(attribSize, fileHeader.m_NumAttribs - i, &numRecords);
        XMLAttrib* pGrown = pRecords != nullptr ? GrowRecords(m_pAttribs, i + numRecords - 1, fileHeader.m_NumAttribs, &capacity) : nullptr;
        if (pGrown == nullptr)
        {
            // Reports just a failed read; when the allocation failed, the load ends without this
            // message.
            VX_ASSERT(pRecords != nullptr, "Unexpected end of stream.");
            Unload();
            return 0;
        }
        m_pAttribs = pGrown;
        for (int end = i + numRecords; i < end; ++i, pRecords += attribSize)
        {
            BXMLBuilderAttribItem item;
            BinaryXML::ReadAttribItem(pRecords, fileHeader.m_Version, &item);
            // The record is checked before its indices are used to form an ID or a pointer.
            if (!loader.CheckAttribItem(item))
            {
                VX_ASSERT(FALSE, "Attribute record %i lies outside the document.", i);
                Unload();
                return 0;
            }
            XMLAttrib& attrib = m_pAttribs[i];
            attrib.m_NameStringID = item.m_NameStringIndex;
            attrib.m_ValueType = item.m_ValueType;
            attrib.m_ValueLen = item.m_ValueLen;
            // The two forms share a union: strings keep an ID into the string table, other types a
            // pointer into the value heap. m_ValueType tells later readers which one is valid.
            if (item.m_ValueType == XMLVal_STRING)
                attrib.m_ValueStringID = item.m_ValueIndex;
            else if (item.m_ValueType == XMLVal_NONE || pBinary == nullptr || BinaryXML::GetElementSize(item.m_ValueType) == 0)
            {
                attrib.m_pValue = nullptr;
                if (item.m_ValueType == XMLVal_NONE)
                    attrib.m_ValueLen = 0;
            }
            else
                attrib.m_pValue = pBinary + item.m_ValueIndex;
        }
        // Raised after a whole batch, so the count covers filled records.
        m_NumAttribs = i;
    }

    // Each tag's parent is noted when the parent's record is read (children come after it); ranges
    // that reach past the records allocated so far are applied at the end.
    ParentLinks links;
    // Starts again at 0 because the tag array is a new block.
    capacity = 0;
    int reportedStreaming = 0;
    for (int i = 0; i < fileHeader.m_NumTags;)
    {
        int numRecords = 0;
        const unsigned char* pRecords = loader.ReadRecords(BXMLTagItem_Size, fileHeader.m_NumTags - i, &numRecords);
        XMLTag* pGrown = pRecords != nullptr ? GrowRecords(m_pTags, i + numRecords - 1, fileHeader.m_NumTags, &capacity) : nullptr;
        // Stored before links.Reserve is tried: if that fails, Unload must free the grown block
        // and not the pointer it replaced.
        if (pGrown != nullptr)
            m_pTags = pGrown;
        if (pGrown == nullptr || !links.Reserve(i + numRecords))
        {
            VX_ASSERT(pRecords != nullptr, "Unexpected end of stream.");
            Unload();
            return 0;
        }
        for (int end = i + numRecords; i < end; ++i, pRecords += BXMLTagItem_Size)
        {
            BXMLTagItem tagItem;
            BinaryXML::ReadTagItem(pRecords, &tagItem);
            if (!loader.CheckTagItem(i, tagItem))
            {
                VX_ASSERT(FALSE, "Tag record %i lies outside the document.", i);
                Unload();
                return 0;
            }
            XMLTag& tag = m_pTags[i];
            // Points at the string table's own text, so name searches can compare addresses with
            // what FindString returns.
            tag.m_pNameString = m_pStringTable[tagItem.m_NameStringIndex];
            tag.m_TagInfo = tagItem.m_TagInfo;
            // One message per document is enough, however many streaming tags it has.
            if (tagItem.m_TagInfo.IsStreaming() && !reportedStreaming)
            {
                VX_ASSERT(!tagItem.m_TagInfo.IsStreaming(),
                          "Streaming BXML format is unsupported - please rebuild as a non-streaming BXML file.");
                reportedStreaming = 1;
            }
            // For tags that are not strings, the length is a number of elements, and the typed
            // getters compare it with the number requested.
            tag.m_ValueType = tagItem.m_ValueType;
            tag.m_ValueSize = tagItem.m_ValueLen;
            // A streaming value keeps its offset and gets no pointer, so the getters test
            // IsStreaming before they touch the value.
            if (tagItem.m_TagInfo.IsStreaming())
                tag.m_StreamValueOffset = tagItem.m_ValueIndex;
            else if (tagItem.m_ValueType == XMLVal_STRING)
                tag.m_pValueString = m_pStringTable[tagItem.m_ValueIndex];
            else if (tagItem.m_ValueType == XMLVal_NONE || pBinary == nullptr ||
                     BinaryXML::GetElementSize(tagItem.m_ValueType) == 0)
                tag.m_pValue = nullptr;
            else
                tag.m_pValue = pBinary + tagItem.m_ValueIndex;
            // The parent's record came earlier and has already noted this tag. The value is -1 for
            // the root and for a child whose range waits in the far list.
            tag.m_ParentIndex = links.m_pParents[i];
            if (!links.Note(i, tagItem.m_FirstChildIndex, tagItem.m_NumChildren, i + 1))
            {
                VX_ASSERT(FALSE, "Tag record %i lies outside the document.", i);
                Unload();
                return 0;
            }
            tag.m_NumChildren = tagItem.m_NumChildren;
            tag.m_FirstChildIndex = tagItem.m_FirstChildIndex;
            tag.m_NumAttribs = tagItem.m_NumAttribs;
            tag.m_FirstAttribIndex = tagItem.m_FirstAttribIndex;
        }
        m_NumTags = i;
    }

    // Done after the last growth, when the records exist and no longer move.
    if (!links.ApplyFar(m_pTags))
    {
        VX_ASSERT(FALSE, "A tag record lists a child that has another parent.");
        Unload();
        return 0;
    }
    // Taken at the end because growing the array may have moved it; an earlier pointer could
    // dangle.
    if (m_NumTags > 0)
        m_pRootTag = &m_pTags[0];
    m_pCurrentTag = m_pRootTag;
    VX_ASSERT(m_pRootTag, "Root tag is null");

    // Name lookups find nothing without this index, so a load that cannot build it counts as
    // failed.
    if (!BuildStringIndex())
    {
        Unload();
        return 0;
    }

    // The document is kept all the same; the tag getters refuse the streaming values one by one.
    VX_ASSERT(!(fileHeader.m_Flags & BXMLFLAG_STREAMING),
              "Streaming BXML format is unsupported - please rebuild as a non-streaming BXML file.");
    return 1;
}

int XMLReader::BuildStringIndex()
{
    // The slot count is a power of two, so that a mask can replace the modulo, and at least twice
    // the number of strings: 100 strings get 256 slots. At least half stay empty, which is what
    // ends each probe loop.
    unsigned int numSlots = 16;
    while (numSlots < 2u * (unsigned int)m_NumStrings)
        numSlots *= 2;
    m_pStringToIDHashTable = static_cast<StringSlot*>(VXmalloc(sizeof(StringSlot) * numSlots, __FILE__, __LINE__));
    if (m_pStringToIDHashTable == nullptr)
        return 0;
    // Sets each m_ID to -1, the mark of an empty slot.
    memset(m_pStringToIDHashTable, 0xFF, sizeof(StringSlot) * numSlots);
    m_StringSlotMask = numSlots - 1;
    for (int i = 0; i < m_NumStrings; ++i)
    {
        // The strings lie back to back: a string's length is the distance to the next one.
        const char* pText = m_pStringTable[i];
        // The - 1 drops the terminator: with starts at offsets 0 and 3, the first text has 2
        // characters. The last string has no successor and is measured.
        size_t length = i + 1 < m_NumStrings ? (size_t)(m_pStringTable[i + 1] - pText) - 1 : strlen(pText);
        unsigned int hash = XMLStringMap::Hash(pText, length);
        unsigned int slot = hash & m_StringSlotMask;
        // A text stored twice keeps its first id.
        int isDuplicate = 0;
        // Steps to the next slot on a collision and wraps at the end of the table. It stops at an
        // empty slot or at an equal text, in which case nothing is stored.
        while (m_pStringToIDHashTable[slot].m_ID != -1 && !isDuplicate)
        {
            const StringSlot& used = m_pStringToIDHashTable[slot];
            isDuplicate = used.m_Hash == hash && strcmp(m_pStringTable[used.m_ID], pText) == 0;
            slot = (slot + 1) & m_StringSlotMask;
        }
        if (!isDuplicate)
        {
            m_pStringToIDHashTable[slot].m_Hash = hash;
            m_pStringToIDHashTable[slot].m_ID = i;
        }
    }
    return 1;
}

// Returns the table's own copy of the text, not pText, so that callers can compare by address.
// pStringID may be null and is left untouched when the text is not found.
const char* XMLReader::FindString(const char* pText, int* pStringID)
{
    // Before a load and after Unload there is no index, so no name is found.
    if (pText == nullptr || m_pStringToIDHashTable == nullptr)
        return nullptr;
    unsigned int hash = XMLStringMap::Hash(pText);
    // Follows the same probe order as BuildStringIndex; an empty slot proves that the text is
    // absent.
    for (unsigned int slot = hash & m_StringSlotMask; m_pStringToIDHashTable[slot].m_ID != -1; slot = (slot + 1) & m_StringSlotMask)
    {
        const StringSlot& used = m_pStringToIDHashTable[slot];
        // The hash is compared first to spare most text comparisons, and strcmp settles equal
        // hashes.
        if (used.m_Hash == hash && strcmp(m_pStringTable[used.m_ID], pText) == 0)
        {
            if (pStringID != nullptr)
                *pStringID = used.m_ID;
            return m_pStringTable[used.m_ID];
        }
    }
    return nullptr;
}

int XMLReader::GetStringID(const char* pString, int* pStringID)
{
    return FindString(pString, pStringID) != nullptr;
}

// The pointer leads into the string heap and lasts until Unload.
const char* XMLReader::GetString(int stringID)
{
    VX_ASSERT(stringID >= 0 && stringID < m_NumStrings, "invalid stringID");
    if (stringID < 0 || stringID >= m_NumStrings)
        return nullptr;
    return m_pStringTable[stringID];
}

int XMLReader::GetString(int stringID, char* pBuffer, int bufferLen)
{
    if (pBuffer == nullptr || bufferLen <= 0)
        return 0;
    const char* pText = GetString(stringID);
    if (pText == nullptr)
    {
        // An invalid ID leaves an empty string, so the buffer can be read even after a failure.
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
    // Asking for the root also makes it the current tag again.
    m_pCurrentTag = m_pRootTag;
    return m_pRootTag;
}

void* XMLReader::GetCurrentTag()
{
    return m_pCurrentTag;
}

void XMLReader::SetCurrentTag(void* hTag)
{
    // The handle is stored unchecked: it must be null or come from the document now loaded.
    m_pCurrentTag = static_cast<XMLTag*>(hTag);
}

int XMLReader::GetChildNum(void* hTag)
{
    return hTag != nullptr ? static_cast<XMLTag*>(hTag)->m_NumChildren : 0;
}

// Counts by running a search, so it needs a free search slot. Once past the first check, it leaves
// no current tag.
int XMLReader::GetChildNum(void* parentHandle, const char* pName)
{
    XMLTag* pTag = static_cast<XMLTag*>(parentHandle);
    if (pTag == nullptr || pTag->m_NumChildren == 0 || pName == nullptr)
        return 0;
    int searchID = -1;
    int count = 0;
    for (void* hChild = OpenChildSearch(pTag, pName, &searchID); hChild != nullptr; hChild = GetNextChild(searchID))
        ++count;
    // Without a match searchID is still -1, which CloseChildSearch ignores.
    CloseChildSearch(searchID);
    m_pCurrentTag = nullptr;
    return count;
}

void* XMLReader::GetParentTag(void* childHandle)
{
    if (childHandle == nullptr)
        return nullptr;
    int parent = static_cast<XMLTag*>(childHandle)->m_ParentIndex;
    // The root carries parent -1 and so gets nullptr.
    return parent >= 0 && parent < m_NumTags ? &m_pTags[parent] : nullptr;
}

// Finds the first child, or with a name the first child of that name, without taking a search
// slot. The result also becomes the current tag, and a failure leaves none.
void* XMLReader::FindFirstChild(void* parentHandle, const char* pName)
{
    XMLTag* pTag = static_cast<XMLTag*>(parentHandle);
    m_pCurrentTag = nullptr;
    if (pTag == nullptr || pTag->m_NumChildren == 0)
        return nullptr;
    if (pName == nullptr)
    {
        m_pCurrentTag = GetChild(pTag, 0);
        return m_pCurrentTag;
    }
    const char* pInterned = FindString(pName, nullptr);
    // A name that is missing from the string table cannot belong to a tag here, so the children
    // need no scan.
    if (pInterned == nullptr)
        return nullptr;
    for (int i = 0; i < pTag->m_NumChildren; ++i)
    {
        XMLTag* pChild = GetChild(pTag, i);
        if (pChild->m_pNameString == pInterned)
        {
            m_pCurrentTag = pChild;
            return pChild;
        }
    }
    return nullptr;
}

// A slot is open exactly while its parent tag is set, so a closed ID is refused as well as one out
// of range.
int XMLReader::CheckChildSearchID(int childSearchID)
{
    VX_ASSERT(childSearchID >= 0 && childSearchID < MAX_CHILD_SEARCHES, "Invalid searchID.");
    return childSearchID >= 0 && childSearchID < MAX_CHILD_SEARCHES && m_ChildSearches[childSearchID].m_pParentTag != nullptr;
}

// Opens a search and returns its first match; a null name matches each child. When nothing
// matches, no slot is taken and the ID is -1, so only a non-null result has a search to close.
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
    // The slot is just looked at here; it leaves the free stack after a first match is found.
    int slot = m_AvailableChildSearches[m_NumAvailableChildSearches - 1];
    ChildSearch& search = m_ChildSearches[slot];
    // Set before GetNextChild runs, which refuses a slot without a parent.
    search.m_pParentTag = static_cast<XMLTag*>(hTag);
    search.m_CurrentChildIndex = -1;
    search.m_pSearchString = nullptr;
    if (pString != nullptr)
    {
        search.m_pSearchString = FindString(pString, nullptr);
        if (search.m_pSearchString == nullptr)
        {
            search.m_pParentTag = nullptr;
            m_pCurrentTag = nullptr;
            return nullptr;
        }
    }
    void* hFirst = GetNextChild(slot);
    if (hFirst == nullptr)
    {
        // Marks the slot as closed again; it is still on the free stack, so nothing has to be
        // pushed back.
        search.m_pParentTag = nullptr;
        return nullptr;
    }
    --m_NumAvailableChildSearches;
    *pOutChildSearchID = slot;
    return hFirst;
}

void XMLReader::CloseChildSearch(int childSearchID)
{
    // -1 is the ID of a search that found nothing, so callers may close without checking first.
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
    // Closing twice would push the slot twice and later hand it to two searches at once.
    if (m_ChildSearches[childSearchID].m_pParentTag == nullptr)
        return;
    m_ChildSearches[childSearchID].m_pParentTag = nullptr;
    m_AvailableChildSearches[m_NumAvailableChildSearches++] = childSearchID;
}

void* XMLReader::GetNextChild(int childSearchID)
{
    if (!CheckChildSearchID(childSearchID))
        return nullptr;
    ChildSearch& search = m_ChildSearches[childSearchID];
    XMLTag* pParent = search.m_pParentTag;
    int numChildren = pParent->m_NumChildren;
    m_pCurrentTag = nullptr;
    // The search is at or past the last child. The index then parks one past the end, so that
    // GetPrevChild can step back: with 3 children it becomes 3, and the previous one is child 2.
    if (search.m_CurrentChildIndex >= numChildren - 1)
    {
        search.m_CurrentChildIndex = numChildren;
        return nullptr;
    }
    // Without a filter the neighbour is the answer and no scan is needed.
    if (search.m_pSearchString == nullptr)
    {
        m_pCurrentTag = GetChild(pParent, ++search.m_CurrentChildIndex);
        return m_pCurrentTag;
    }
    for (int i = search.m_CurrentChildIndex + 1; i < numChildren; ++i)
    {
        XMLTag* pChild = GetChild(pParent, i);
        // Both pointers come from the string table, so equal names have equal addresses.
        if (pChild->m_pNameString == search.m_pSearchString)
        {
            search.m_CurrentChildIndex = i;
            m_pCurrentTag = pChild;
            return pChild;
        }
    }
    search.m_CurrentChildIndex = numChildren;
    return nullptr;
}

// The mirror of GetNextChild, with the same filter and the same effect on the current tag.
void* XMLReader::GetPrevChild(int childSearchID)
{
    if (!CheckChildSearchID(childSearchID))
        return nullptr;
    ChildSearch& search = m_ChildSearches[childSearchID];
    XMLTag* pParent = search.m_pParentTag;
    m_pCurrentTag = nullptr;
    if (search.m_CurrentChildIndex <= 0)
    {
        // Parks before the first child, so that the next GetNextChild starts at child 0 again.
        search.m_CurrentChildIndex = -1;
        return nullptr;
    }
    if (search.m_pSearchString == nullptr)
    {
        m_pCurrentTag = GetChild(pParent, --search.m_CurrentChildIndex);
        return m_pCurrentTag;
    }
    for (int i = search.m_CurrentChildIndex - 1; i >= 0; --i)
    {
        XMLTag* pChild = GetChild(pParent, i);
        if (pChild->m_pNameString == search.m_pSearchString)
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
    int XMLReader::Name(void* hTag) { return hTag != nullptr && static_cast<XMLTag*>(hTag)->m_ValueType == (type); }
// Each test compares the exact stored type and answers 0 for a null handle. IsVectorValueType is
// therefore 0 for an XMLVal_VECTOR3C tag, although the Vector getter reads both.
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
    // Without the terminator, so a buffer for GetTagName needs one more character.
    return hTag != nullptr ? (int)strlen(static_cast<XMLTag*>(hTag)->m_pNameString) : 0;
}

void XMLReader::GetTagName(void* hTag, char* pBuffer, int bufferLen)
{
    // A null handle leaves the buffer as it was, without writing a terminator.
    if (hTag != nullptr)
        CopyBounded(pBuffer, static_cast<XMLTag*>(hTag)->m_pNameString, bufferLen);
}

int XMLReader::HasValue(void* hTag)
{
    return hTag != nullptr && static_cast<XMLTag*>(hTag)->m_ValueType != XMLVal_NONE;
}

// Gives bytes, not elements; for a string the terminator is included.
int XMLReader::GetTagValueSize(void* hTag)
{
    XMLTag* pTag = static_cast<XMLTag*>(hTag);
    if (pTag == nullptr)
        return 0;
    // A streaming string has no text in memory to measure, so the size from its record is used.
    if (pTag->m_ValueType == XMLVal_STRING && pTag->m_TagInfo.IsStreaming())
        return pTag->m_ValueSize;
    return ValueSize(pTag->m_ValueType, pTag->m_ValueSize, pTag->m_pValueString);
}

int XMLReader::GetTagValueStringLength(void* hTag)
{
    XMLTag* pTag = static_cast<XMLTag*>(hTag);
    if (pTag == nullptr)
        return 0;
    VX_ASSERT(((XMLTag*)hTag)->m_ValueType == XMLVal_STRING, "Value type is not string.");
    if (pTag->m_ValueType != XMLVal_STRING)
        return 0;
    // The recorded size includes the terminator: 6 gives a length of 5, and 0 stays 0.
    if (pTag->m_TagInfo.IsStreaming())
        return pTag->m_ValueSize > 0 ? pTag->m_ValueSize - 1 : 0;
    return (int)strlen(pTag->m_pValueString);
}

// Lends the stored bytes without a copy; they belong to the reader and last until Unload. On a
// null handle or a type mismatch the outputs are left untouched.
int XMLReader::GetTagValue(void* hTag, const void** pValue, int* pBufferLen)
{
    XMLTag* pTag = static_cast<XMLTag*>(hTag);
    if (pTag == nullptr)
        return 0;
    VX_ASSERT(pTag->m_ValueType == XMLVal_BINARY, "Value type is not binary.");
    if (pTag->m_ValueType != XMLVal_BINARY)
        return 0;
    if (pTag->m_TagInfo.IsStreaming())
    {
        VX_ASSERT(FALSE, "Unable to access bytes to streamed data without performing a copy.");
        *pValue = nullptr;
        *pBufferLen = 0;
        return 0;
    }
    *pValue = pTag->m_pValue;
    *pBufferLen = pTag->m_ValueSize;
    return 1;
}

int XMLReader::GetTagValue(void* hTag, void* pValue, int bufferLen)
{
    XMLTag* pTag = static_cast<XMLTag*>(hTag);
    if (pTag == nullptr)
        return 0;
    VX_ASSERT(pTag->m_ValueType == XMLVal_BINARY, "Value type is not binary.");
    if (pTag->m_ValueType != XMLVal_BINARY)
        return 0;
    if (pTag->m_TagInfo.IsStreaming())
    {
        VX_ASSERT(m_pStreamValueHeap != NULL, "Streaming tag value requested when there's no stream to use.");
        return 0;
    }
    // Copies the smaller of the two sizes: a 16 byte buffer gets the first 16 of 40 bytes and the
    // call still returns 1. GetTagValueSize tells beforehand how much there is.
    int numBytes = bufferLen < pTag->m_ValueSize ? bufferLen : pTag->m_ValueSize;
    if (numBytes > 0)
        memcpy(pValue, pTag->m_pValue, (size_t)numBytes);
    return 1;
}

// Lends the text itself, which lasts until Unload. Another value type gives nullptr without an
// assert, so this can serve as a probe.
const char* XMLReader::GetTagValueString(void* hTag)
{
    XMLTag* pTag = static_cast<XMLTag*>(hTag);
    if (pTag == nullptr || pTag->m_ValueType != XMLVal_STRING)
        return nullptr;
    VX_ASSERT(!((XMLTag*)hTag)->m_TagInfo.IsStreaming(), "This function cannot be used on streaming values.");
    if (pTag->m_TagInfo.IsStreaming())
        return nullptr;
    return pTag->m_pValueString;
}

int XMLReader::GetTagValue(void* hTag, char* pValue, int bufferLen)
{
    XMLTag* pTag = static_cast<XMLTag*>(hTag);
    if (pTag == nullptr)
        return 0;
    VX_ASSERT(pTag->m_ValueType == XMLVal_STRING, "Value type is not string.");
    if (pTag->m_ValueType != XMLVal_STRING)
        return 0;
    if (pTag->m_TagInfo.IsStreaming())
    {
        VX_ASSERT(m_pStreamValueHeap != NULL, "Streaming tag value requested when there's no stream to use.");
        return 0;
    }
    if (pValue == nullptr || bufferLen <= 0)
        return 0;
    // A text that does not fit is cut, and the call still returns 1.
    CopyBounded(pValue, pTag->m_pValueString, bufferLen);
    return 1;
}

// The common gate of the typed tag getters. It accepts either of two types; a getter that takes a
// single type passes it twice.
int XMLReader::CheckTagTyped(XMLTag* pTag, int acceptedType, int alsoType, int numValues)
{
    if (pTag == nullptr || numValues < 0)
        return 0;
    if (pTag->m_ValueType != acceptedType && pTag->m_ValueType != alsoType)
    {
        VX_ASSERT(0, "Type mismatch.");
        return 0;
    }
    if (pTag->m_TagInfo.IsStreaming())
    {
        VX_ASSERT(m_pStreamValueHeap != NULL, "Streaming tag value requested when there's no stream to use.");
        return 0;
    }
    VX_ASSERT(pTag->m_ValueSize >= numValues, "Not enough elements.");
    // More stored elements than requested are fine and the first ones are read; fewer make the
    // whole read fail, with nothing copied.
    return pTag->m_ValueSize >= numValues;
}

// Has a name of its own because its int pointer would give it the same signature as the XMLVal_INT
// getter.
int XMLReader::GetTagValueBOOL(void* hTag, int* pValue, int numValues)
{
    XMLTag* pTag = static_cast<XMLTag*>(hTag);
    if (!CheckTagTyped(pTag, XMLVal_BOOL, XMLVal_BOOL, numValues))
        return 0;
    CopyTyped(XMLVal_BOOL, pTag->m_pValue, pValue, numValues);
    return 1;
}

// The type must match exactly: an XMLVal_INT value read through the unsigned overload fails and is
// not converted. The output is written just after the check has passed.
#define XMLREADER_TAG_GET(T, type)                                         \
    int XMLReader::GetTagValue(void* hTag, T* pValue, int numValues)      \
    {                                                                      \
        XMLTag* pTag = static_cast<XMLTag*>(hTag);                         \
        if (!CheckTagTyped(pTag, type, type, numValues))                   \
            return 0;                                                      \
        CopyTyped(type, pTag->m_pValue, pValue, numValues);               \
        return 1;                                                          \
    }
XMLREADER_TAG_GET(unsigned int, XMLVal_UINT)
XMLREADER_TAG_GET(int, XMLVal_INT)
XMLREADER_TAG_GET(float, XMLVal_FLOAT)
XMLREADER_TAG_GET(double, XMLVal_DOUBLE)
#undef XMLREADER_TAG_GET

int XMLReader::GetTagValue(void* hTag, Vector* pValue, int numValues)
{
    XMLTag* pTag = static_cast<XMLTag*>(hTag);
    // Both vector types can fill a Vector; the stored type then decides how many floats each
    // element has.
    if (!CheckTagTyped(pTag, XMLVal_VECTOR, XMLVal_VECTOR3C, numValues))
        return 0;
    CopyFloatElements(pTag->m_pValue, StoredFloats(pTag->m_ValueType), pValue, numValues, StoredFloats(pTag->m_ValueType));
    return 1;
}

int XMLReader::GetTagValue(void* hTag, Vector3c* pValue, int numValues)
{
    XMLTag* pTag = static_cast<XMLTag*>(hTag);
    if (!CheckTagTyped(pTag, XMLVal_VECTOR3C, XMLVal_VECTOR3C, numValues))
        return 0;
    // Passes on 3 floats per element, while the step between elements follows the stored size.
    CopyFloatElements(pTag->m_pValue, StoredFloats(pTag->m_ValueType), pValue, numValues, 3);
    return 1;
}

int XMLReader::GetTagValue(void* hTag, Quaternion* pValue, int numValues)
{
    XMLTag* pTag = static_cast<XMLTag*>(hTag);
    if (!CheckTagTyped(pTag, XMLVal_QUATERNION, XMLVal_QUATERNION, numValues))
        return 0;
    CopyFloatElements(pTag->m_pValue, 4, pValue, numValues, 4);
    return 1;
}

int XMLReader::GetTagValue(void* hTag, Matrix* pValue, int numValues)
{
    XMLTag* pTag = static_cast<XMLTag*>(hTag);
    if (!CheckTagTyped(pTag, XMLVal_MATRIX, XMLVal_MATRIX, numValues))
        return 0;
    // 16 floats fill the buffer in CopyFloatElements exactly.
    CopyFloatElements(pTag->m_pValue, 16, pValue, numValues, 16);
    return 1;
}

// --- Attributes -----------------------------------------------------------------------------------

unsigned long XMLReader::FindFirstAttrib(void* parentHandle, const char* pName)
{
    // Returns the first attribute, or the first with the given name, and 0 if there is none. It
    // takes no search slot.
    XMLTag* pTag = static_cast<XMLTag*>(parentHandle);
    if (pTag == nullptr || pTag->m_NumAttribs == 0)
        return 0;
    if (pName == nullptr)
        return reinterpret_cast<unsigned long>(GetAttrib(pTag, 0));
    int nameID;
    // Attributes carry string IDs, so the name is turned into an ID once and the loop compares
    // integers.
    if (!GetStringID(pName, &nameID))
        return 0;
    for (int i = 0; i < pTag->m_NumAttribs; ++i)
    {
        XMLAttrib* pAttrib = GetAttrib(pTag, i);
        if (pAttrib->m_NameStringID == nameID)
            return reinterpret_cast<unsigned long>(pAttrib);
    }
    return 0;
}

int XMLReader::CheckAttribSearchID(int attribSearchID)
{
    // Drops the top bit that OpenAttribSearch adds, so a bare slot number passes too. An ID of -1
    // becomes 0x7FFFFFFF and fails the range test.
    attribSearchID &= 0x7FFFFFFF;
    VX_ASSERT(attribSearchID >= 0 && attribSearchID < MAX_ATTRIB_SEARCHES, "Invalid searchID.");
    return attribSearchID < MAX_ATTRIB_SEARCHES && m_AttribSearches[attribSearchID].m_pParentTag != nullptr;
}

// Works like OpenChildSearch, but on attributes: the slot is taken only after a first match, and
// otherwise the ID stays -1. Attribute searches leave the current tag alone.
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
    // A null name keeps the ID at -1, which matches each attribute; an unknown name ends the
    // search before it starts.
    if (pString != nullptr && !GetStringID(pString, &search.m_SearchStringID))
    {
        search.m_pParentTag = nullptr;
        return 0;
    }
    unsigned long hFirst = GetNextAttrib(slot);
    if (hFirst == 0)
    {
        search.m_pParentTag = nullptr;
        return 0;
    }
    --m_NumAvailableAttribSearches;
    *pOutAttribSearchID = (int)(0x80000000u | (unsigned int)slot);
    return hFirst;
}

void XMLReader::CloseAttribSearch(int attribSearchID)
{
    // Tested before the mask, which would turn -1 into an ID out of range and raise the assert.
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
    // Keeps a slot from being pushed twice onto the free stack.
    if (m_AttribSearches[attribSearchID].m_pParentTag == nullptr)
        return;
    m_AttribSearches[attribSearchID].m_pParentTag = nullptr;
    // The bare slot number goes back, without the top bit.
    m_AvailableAttribSearches[m_NumAvailableAttribSearches++] = attribSearchID;
}

unsigned long XMLReader::GetNextAttrib(int attribSearchID)
{
    if (!CheckAttribSearchID(attribSearchID))
        return 0;
    AttribSearch& search = m_AttribSearches[attribSearchID & 0x7FFFFFFF];
    XMLTag* pParent = search.m_pParentTag;
    int numAttribs = pParent->m_NumAttribs;
    if (search.m_CurrentAttribIndex >= numAttribs - 1)
    {
        // Parks one past the end, so that GetPrevAttrib can return to the last attribute.
        search.m_CurrentAttribIndex = numAttribs;
        return 0;
    }
    if (search.m_SearchStringID == -1)
        return reinterpret_cast<unsigned long>(GetAttrib(pParent, ++search.m_CurrentAttribIndex));
    for (int i = search.m_CurrentAttribIndex + 1; i < numAttribs; ++i)
    {
        XMLAttrib* pAttrib = GetAttrib(pParent, i);
        // Names are compared by ID here, where the child search compares addresses.
        if (pAttrib->m_NameStringID == search.m_SearchStringID)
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
    if (search.m_CurrentAttribIndex <= 0)
    {
        // Parks before the first attribute, so that GetNextAttrib starts over at index 0.
        search.m_CurrentAttribIndex = -1;
        return 0;
    }
    if (search.m_SearchStringID == -1)
        return reinterpret_cast<unsigned long>(GetAttrib(pParent, --search.m_CurrentAttribIndex));
    for (int i = search.m_CurrentAttribIndex - 1; i >= 0; --i)
    {
        XMLAttrib* pAttrib = GetAttrib(pParent, i);
        if (pAttrib->m_NameStringID == search.m_SearchStringID)
        {
            search.m_CurrentAttribIndex = i;
            return reinterpret_cast<unsigned long>(pAttrib);
        }
    }
    search.m_CurrentAttribIndex = -1;
    return 0;
}

// Exact type tests like those for tags, but taking an attribute handle, where 0 stands for no
// attribute.
#define XMLREADER_ATTRIB_IS(Name, type)                                              \
    int XMLReader::Name(unsigned long hAttrib)                                        \
    {                                                                                 \
        return hAttrib != 0 && reinterpret_cast<XMLAttrib*>(hAttrib)->m_ValueType == (type); \
    }
// IsVector3ValueType and IsVector3cValueType test the same stored type, while IsVector4ValueType
// is the one for XMLVal_VECTOR.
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
    // Counts characters without the terminator; a buffer for GetAttribName needs one more.
    return hAttrib != 0 ? (int)strlen(m_pStringTable[reinterpret_cast<XMLAttrib*>(hAttrib)->m_NameStringID]) : 0;
}

int XMLReader::GetAttribName(unsigned long hAttrib, char* pBuffer, int bufferLen)
{
    if (hAttrib == 0)
        return 0;
    // Cuts a long name to bufferLen - 1 characters.
    GetString(reinterpret_cast<XMLAttrib*>(hAttrib)->m_NameStringID, pBuffer, bufferLen);
    return 1;
}

int XMLReader::GetAttribValueSize(unsigned long hAttrib)
{
    XMLAttrib* pAttrib = reinterpret_cast<XMLAttrib*>(hAttrib);
    if (pAttrib == nullptr)
        return 0;
    // The text is looked up by ID only for strings, since the union holds a pointer for the other
    // types.
    return ValueSize(pAttrib->m_ValueType, pAttrib->m_ValueLen,
                     pAttrib->m_ValueType == XMLVal_STRING ? m_pStringTable[pAttrib->m_ValueStringID] : nullptr);
}

int XMLReader::GetAttribValueStringLength(unsigned long hAttrib)
{
    // Also gives 0 for a value that is not a string, because GetAttribValueString returns nullptr
    // for it.
    const char* pText = GetAttribValueString(hAttrib);
    return pText != nullptr ? (int)strlen(pText) : 0;
}

// Lends the reader's own text, which lasts until Unload.
const char* XMLReader::GetAttribValueString(unsigned long hAttrib)
{
    if (hAttrib == 0)
        return nullptr;
    VX_ASSERT(((XMLAttrib *)hAttrib)->m_ValueType == XMLVal_STRING, "Value is not a string");
    XMLAttrib* pAttrib = reinterpret_cast<XMLAttrib*>(hAttrib);
    if (pAttrib->m_ValueType != XMLVal_STRING)
        return nullptr;
    return m_pStringTable[pAttrib->m_ValueStringID];
}

int XMLReader::GetAttribValue(unsigned long hAttrib, char* pValue, int bufferLen)
{
    if (hAttrib == 0)
        return 0;
    VX_ASSERT(((XMLAttrib *)hAttrib)->m_ValueType == XMLVal_STRING, "Value is not a string.");
    XMLAttrib* pAttrib = reinterpret_cast<XMLAttrib*>(hAttrib);
    if (pAttrib->m_ValueType != XMLVal_STRING)
        return 0;
    // Cuts a text that is too long and still returns 1; a missing or empty buffer gives 0.
    return GetString(pAttrib->m_ValueStringID, pValue, bufferLen);
}

// The counterpart of CheckTagTyped for attributes, without a streaming test, since attribute
// records carry no such flag.
int XMLReader::CheckAttribTyped(XMLAttrib* pAttrib, int acceptedType, int alsoType, int numValues)
{
    if (pAttrib == nullptr || numValues < 0)
        return 0;
    if (pAttrib->m_ValueType != acceptedType && pAttrib->m_ValueType != alsoType)
    {
        VX_ASSERT(0, "Type mismatch.");
        return 0;
    }
    VX_ASSERT(pAttrib->m_ValueLen >= numValues, "Not enough elements.");
    // m_ValueLen counts elements: 3 stored values satisfy a request for 2, but not one for 4.
    return pAttrib->m_ValueLen >= numValues;
}

// Named apart because its signature would clash with that of the int getter.
int XMLReader::GetAttribValueBOOL(unsigned long hAttrib, int* pValue, int numValues)
{
    XMLAttrib* pAttrib = reinterpret_cast<XMLAttrib*>(hAttrib);
    if (!CheckAttribTyped(pAttrib, XMLVal_BOOL, XMLVal_BOOL, numValues))
        return 0;
    CopyTyped(XMLVal_BOOL, pAttrib->m_pValue, pValue, numValues);
    return 1;
}

// As with tags, the stored type must match exactly and nothing is converted between number types.
#define XMLREADER_ATTRIB_GET(T, type)                                              \
    int XMLReader::GetAttribValue(unsigned long hAttrib, T* pValue, int numValues) \
    {                                                                              \
        XMLAttrib* pAttrib = reinterpret_cast<XMLAttrib*>(hAttrib);                \
        if (!CheckAttribTyped(pAttrib, type, type, numValues))                     \
            return 0;                                                              \
        CopyTyped(type, pAttrib->m_pValue, pValue, numValues);                    \
        return 1;                                                                  \
    }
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
    // The stored type sets both the step and the number of floats passed on for each element.
    CopyFloatElements(pAttrib->m_pValue, StoredFloats(pAttrib->m_ValueType), pValue, numValues, StoredFloats(pAttrib->m_ValueType));
    return 1;
}

int XMLReader::GetAttribValue(unsigned long hAttrib, Vector3c* pValue, int numValues)
{
    XMLAttrib* pAttrib = reinterpret_cast<XMLAttrib*>(hAttrib);
    // Unlike the tag getter, this one also takes an XMLVal_VECTOR value and uses the first 3
    // floats of each element.
    if (!CheckAttribTyped(pAttrib, XMLVal_VECTOR3C, XMLVal_VECTOR, numValues))
        return 0;
    CopyFloatElements(pAttrib->m_pValue, StoredFloats(pAttrib->m_ValueType), pValue, numValues, 3);
    return 1;
}

int XMLReader::GetAttribValue(unsigned long hAttrib, Quaternion* pValue, int numValues)
{
    XMLAttrib* pAttrib = reinterpret_cast<XMLAttrib*>(hAttrib);
    // A plain vector is refused here, even though a quaternion is read as 4 floats too.
    if (!CheckAttribTyped(pAttrib, XMLVal_QUATERNION, XMLVal_QUATERNION, numValues))
        return 0;
    CopyFloatElements(pAttrib->m_pValue, 4, pValue, numValues, 4);
    return 1;
}

int XMLReader::GetAttribValue(unsigned long hAttrib, Matrix* pValue, int numValues)
{
    XMLAttrib* pAttrib = reinterpret_cast<XMLAttrib*>(hAttrib);
    if (!CheckAttribTyped(pAttrib, XMLVal_MATRIX, XMLVal_MATRIX, numValues))
        return 0;
    // Each matrix is 16 floats, or 64 bytes, so matrix 1 starts at byte 64 of the value.
    CopyFloatElements(pAttrib->m_pValue, 16, pValue, numValues, 16);
    return 1;
}
