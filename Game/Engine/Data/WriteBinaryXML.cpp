// XMLBuilder::WriteBinaryXML: the document as a version-1004 binary XML file.
#include "Engine/Data/XMLBuilder.h"

#include "Engine/Containers/HashFunctions.h"
#include "Engine/Core/Debug.h"
#include "Engine/Memory/MemoryManager.h"

#include <algorithm>
#include <string.h>

// Gathers small writes into one buffer and swaps values to file byte order on the way; remembers
// whether any write failed.
class XMLBuilder::WriteSink
{
public:
    // The stream is borrowed, and destroying the sink does not flush it: end each run of writes
    // with Flush, or the bytes still in the buffer are lost.
    explicit WriteSink(IOutputStream* pOut) : m_pOut(pOut), m_Used(0), m_Failed(0) {}

    void Write(const void* pData, int numBytes)
    {
        // Data that fits whole is copied at once. Longer data goes through WriteSwapped with a
        // word size of 1, which splits it over several flushes. A negative count also goes there
        // and writes nothing, because the loop does not start.
        if (numBytes >= 0 && numBytes <= kCapacity - m_Used)
        {
            memcpy(m_Buffer + m_Used, pData, (size_t)numBytes);
            m_Used += numBytes;
            return;
        }
        WriteSwapped(pData, numBytes, 1);
    }

    // Room for a record of numBytes (at most the capacity), written in place by the caller.
    unsigned char* Reserve(int numBytes)
    {
        if (numBytes > kCapacity - m_Used)
            Flush();
        // The record lies in one piece, since Reserve flushes first when the rest of the buffer is
        // too short. Fill it before the next call on the sink: a later flush hands the bytes over
        // and reuses the space.
        unsigned char* p = m_Buffer + m_Used;
        m_Used += numBytes;
        return p;
    }

    void WriteSwapped(const void* pData, int numBytes, int wordSize)
    {
        const unsigned char* p = static_cast<const unsigned char*>(pData);
        while (numBytes > 0)
        {
            if (m_Used + wordSize > kCapacity)
                Flush();
            // Rounds the free space down to whole words, so no word is cut in two by a flush. With
            // 10 bytes used and 4-byte words, 16374 free bytes give a piece of 16372; the last two
            // stay unused and the next round flushes. The word size divides here, so it must not
            // be zero.
            int piece = (kCapacity - m_Used) / wordSize * wordSize;
            if (piece > numBytes)
                piece = numBytes;
            BinaryXML::SwapCopy(m_Buffer + m_Used, p, piece, wordSize);
            m_Used += piece;
            p += piece;
            numBytes -= piece;
        }
    }

    // A refused write is remembered for good: later flushes go on passing data to the stream but
    // return 0.
    int Flush()
    {
        if (m_Used > 0 && !m_pOut->Write(m_Buffer, m_Used))
            m_Failed = 1;
        // The buffer is emptied after a failure too, so that Reserve and WriteSwapped still find
        // room and their callers run to the end.
        m_Used = 0;
        return !m_Failed;
    }

    int HasFailed() const { return m_Failed; }

private:
    enum { kCapacity = 16384 };
    IOutputStream* m_pOut;
    int            m_Used;
    int            m_Failed;
    // The buffer is part of the sink, and sinks are local variables: WriteStreamedValues has two
    // alive at once, about 32 KB of stack.
    unsigned char  m_Buffer[kCapacity];
};

namespace
{
// Forwards to the caller's stream and remembers a refused write or seek, including those that the
// compressed stream makes while it closes and reports to nobody.
class WatchedOutput : public ISeekableOutputStream
{
public:
    explicit WatchedOutput(ISeekableOutputStream* pStream) : m_pStream(pStream), m_Failed(0) {}
    // Does nothing, so the caller's stream stays open and remains the caller's to close.
    void Close() override {}
    int  Write(const void* pBuffer, int numBytes) override
    {
        int ret = m_pStream->Write(pBuffer, numBytes);
        // A later success does not clear the flag. WriteBinaryXML asks for it once, after the last
        // write.
        m_Failed |= !ret;
        return ret;
    }
    int GetLastNumBytesWritten() override { return m_pStream->GetLastNumBytesWritten(); }
    int Seek(SeekOrigin seekOrigin, int numBytes) override
    {
        int ret = m_pStream->Seek(seekOrigin, numBytes);
        m_Failed |= !ret;
        return ret;
    }
    unsigned int Tell() override { return m_pStream->Tell(); }
    int          HasFailed() const { return m_Failed; }

private:
    ISeekableOutputStream* m_pStream;
    int                    m_Failed;
};

// Bytes of a value in the binary value block.
int WrittenBytes(int valueType, int count)
{
    // This type adds no bytes. The pass that computes the offsets and the pass that writes the
    // values both ask here, so they agree on the size.
    if (valueType == XMLVal_VECTOR2)
    {
        VX_ASSERT(FALSE, "vector2 not supported");
        return 0;
    }
    return BinaryXML::GetElementSize(valueType) * count;
}
} // namespace

// The tree's walks keep their own stacks, so a document of any depth is written.
int XMLBuilder::RecursiveGetTotals(XMLBuilderTag* pTag, int* pTotalTagCount, int* pTotalAttribCount)
{
    int capacity = 64;
    XMLBuilderTag** pStack = static_cast<XMLBuilderTag**>(VXmalloc(sizeof(XMLBuilderTag*) * (unsigned long)capacity, __FILE__, __LINE__));
    if (pStack == nullptr)
        return 0;
    // Counted in 64 bits, so the sums can be tested against the int range before they are stored.
    // The caller's totals are changed on success alone.
    long long tags = 0;
    long long attribs = 0;
    int depth = 0;
    pStack[depth++] = pTag;
    while (depth > 0)
    {
        XMLBuilderTag* pCurrent = pStack[--depth];
        tags += 1;
        attribs += pCurrent->m_NumAttribs;
        // Makes room for all children before the first is pushed. With 60 tags waiting, 10
        // children and a capacity of 64, the stack grows to 128.
        if (depth + pCurrent->m_NumChildren > capacity)
        {
            int grown = capacity;
            while (depth + pCurrent->m_NumChildren > grown)
                grown *= 2;
            XMLBuilderTag** pGrown = static_cast<XMLBuilderTag**>(VXrealloc(pStack, sizeof(XMLBuilderTag*) * (unsigned long)grown, __FILE__, __LINE__));
            if (pGrown == nullptr)
            {
                // A failed growth leaves the old block in place, so it is freed here.
                VXfree(pStack);
                return 0;
            }
            pStack = pGrown;
            capacity = grown;
        }
        for (int i = 0; i < pCurrent->m_NumChildren; ++i)
            pStack[depth++] = pCurrent->m_pChildren[i];
    }
    VXfree(pStack);
    if (*pTotalTagCount + tags > 0x7FFFFFFF || *pTotalAttribCount + attribs > 0x7FFFFFFF)
        return 0;
    *pTotalTagCount += (int)tags;
    *pTotalAttribCount += (int)attribs;
    return 1;
}

// Each tag's children form one block, placed when the walk reaches the tag; the walk goes depth
// first. pStack has room for every tag.
void XMLBuilder::RecursiveAddToGlobalLists(XMLBuilderTag* pTag, int tagIndex, XMLBuilderTag** pTagList,
                                           TagWriteStruct* pTagWriteStructs, int* pTagListNum,
                                           XMLBuilderAttrib** pAttribList, int* pAttribListNum, int* pStack)
{
    int depth = 0;
    pStack[depth++] = tagIndex;
    // The root has its slot before the walk starts, and the caller passes a tag count of 1 so that
    // the first child block begins behind it.
    pTagList[tagIndex] = pTag;
    while (depth > 0)
    {
        int index = pStack[--depth];
        XMLBuilderTag* pCurrent = pTagList[index];
        // Take a root with children A and B, where A has a child C. The root's block starts at 1
        // and puts A at 1 and B at 2; A's block starts at 3 and holds C. Tags therefore lie as
        // root, A, B, C, but attributes follow the walk: root, A, C, B. A tag without children
        // still gets a start index, and its count of 0 makes it empty.
        pTagWriteStructs[index].m_ChildStartIndex = *pTagListNum;
        pTagWriteStructs[index].m_AttribStartIndex = *pAttribListNum;
        for (int i = 0; i < pCurrent->m_NumAttribs; ++i)
            pAttribList[(*pAttribListNum)++] = &pCurrent->m_pAttribs[i];
        int childStart = *pTagListNum;
        for (int i = 0; i < pCurrent->m_NumChildren; ++i)
            pTagList[(*pTagListNum)++] = pCurrent->m_pChildren[i];
        // Pushed from last to first, so the first child is popped next and its whole subtree is
        // placed before its sibling's.
        for (int i = pCurrent->m_NumChildren - 1; i >= 0; --i)
            pStack[depth++] = childStart + i;
    }
}

namespace
{
// One character of the string hash of the file's table (StandardHash<const char*>).
inline unsigned int OrderHashStep(unsigned int hash, signed char c)
{
    // The character is signed: byte 0xE9 counts as -23, not 233. With plain ASCII, "ab" gives 97 *
    // 16 + 98 = 1650. A change here changes the order of the strings in the file.
    hash = (hash << 4) + (unsigned int)(int)c;
    // Folds the top four bits into bits 4 to 7. They also stay at the top, where the next step's
    // shift drops them.
    return hash ^ ((hash >> 24) & 0xF0u);
}

unsigned int OrderHashRun(unsigned int hash, const signed char* p, size_t length)
{
    for (size_t n = 0; n < length; ++n)
        hash = OrderHashStep(hash, p[n]);
    return hash;
}

// Four texts at a time over their common length: each step waits on the one before it, so four
// chains side by side keep the core busy where one would leave it idle.
void OrderHashes(const char* const* pTexts, int count, unsigned int* pHashes, long long* pTotalBytes)
{
    long long total = 0;
    int       i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const signed char* p[4];
        size_t             length[4];
        for (int k = 0; k < 4; ++k)
        {
            p[k] = reinterpret_cast<const signed char*>(pTexts[i + k]);
            length[k] = strlen(pTexts[i + k]);
            // Counts the ending zero too, because WriteBody writes it with each text; the sum
            // becomes the header's string size.
            total += (long long)length[k] + 1;
        }
        // The four chains run together up to the shortest text, and each rest is finished alone.
        // Lengths 5, 9, 7 and 12 give five shared rounds, then 0, 4, 2 and 7 single steps.
        size_t common = std::min(std::min(length[0], length[1]), std::min(length[2], length[3]));
        unsigned int h0 = 0, h1 = 0, h2 = 0, h3 = 0;
        for (size_t n = 0; n < common; ++n)
        {
            h0 = OrderHashStep(h0, p[0][n]);
            h1 = OrderHashStep(h1, p[1][n]);
            h2 = OrderHashStep(h2, p[2][n]);
            h3 = OrderHashStep(h3, p[3][n]);
        }
        // The mask removes the top four bits that the last step left in place.
        pHashes[i] = OrderHashRun(h0, p[0] + common, length[0] - common) & 0x0FFFFFFFu;
        pHashes[i + 1] = OrderHashRun(h1, p[1] + common, length[1] - common) & 0x0FFFFFFFu;
        pHashes[i + 2] = OrderHashRun(h2, p[2] + common, length[2] - common) & 0x0FFFFFFFu;
        pHashes[i + 3] = OrderHashRun(h3, p[3] + common, length[3] - common) & 0x0FFFFFFFu;
    }
    // Up to three texts are left over when the count is no multiple of four.
    for (; i < count; ++i)
    {
        size_t length = strlen(pTexts[i]);
        pHashes[i] = OrderHashRun(0, reinterpret_cast<const signed char*>(pTexts[i]), length) & 0x0FFFFFFFu;
        total += (long long)length + 1;
    }
    *pTotalBytes = total;
}

// The table's bucket of a hash; the first table's count is a power of two, which spares the division.
inline unsigned int OrderBucket(unsigned int hash, unsigned int capacity)
{
    // Both branches give the remainder: hash 1650 lands in bucket 50 of 64 by the mask, and in
    // bucket 7 of 53 by the division.
    return (capacity & (capacity - 1)) == 0 ? hash & (capacity - 1) : hash % capacity;
}
} // namespace

// Files lay their strings out in the order of a chained table keyed by the string hash: buckets
// from the first, each chain newest first, a growth moving the chains bucket by bucket onto the
// heads of the new ones. Only the order of insertions among the live texts and the growths between
// them shape it, so it is replayed here from the texts' serials.
const char** XMLBuilder::OrderStringsForWrite(long long* pTotalBytes)
{
    *pTotalBytes = 0;
    int numTexts = m_StringTable.GetSize();
    // The extra byte keeps the request above zero for an empty table, where a null result would be
    // taken for a failure.
    const char** pTexts = static_cast<const char**>(VXmalloc(sizeof(const char*) * (unsigned long)numTexts + 1, __FILE__, __LINE__));
    unsigned int* pHashes = static_cast<unsigned int*>(VXmalloc(sizeof(unsigned int) * (unsigned long)numTexts + 1, __FILE__, __LINE__));
    int* pNext = static_cast<int*>(VXmalloc(sizeof(int) * (unsigned long)numTexts + 1, __FILE__, __LINE__));
    // Both head arrays must hold the largest table of the replay, so m_OrderCapacity may not be
    // below the first bucket count or the capacity of a recorded growth.
    int* pHeads = static_cast<int*>(VXmalloc(sizeof(int) * (unsigned long)m_OrderCapacity, __FILE__, __LINE__));
    int* pSpare = static_cast<int*>(VXmalloc(sizeof(int) * (unsigned long)m_OrderCapacity, __FILE__, __LINE__));
    int ok = pTexts != nullptr && pHashes != nullptr && pNext != nullptr && pHeads != nullptr && pSpare != nullptr;
    if (ok)
    {
        const char* pKey;
        int count = 0;
        // The start values lie at the opposite ends, so the first text sets both.
        unsigned long long firstSerial = ~0ull, lastSerial = 0;
        m_StringTable.EnumReset();
        while (count < numTexts && m_StringTable.EnumNext(&pKey, nullptr))
        {
            unsigned long long serial = StringSerial(pKey);
            firstSerial = serial < firstSerial ? serial : firstSerial;
            lastSerial = serial > lastSerial ? serial : lastSerial;
            pTexts[count++] = pKey;
        }
        // Serials are handed out one after the other, so unless most texts were released since,
        // each text can be put straight into its place.
        unsigned long long span = count > 0 ? lastSerial - firstSerial + 1 : 0;
        // A text may cost at most four slots: 1000 texts whose serials run from 5000 to 8999 span
        // 4000 and are placed directly, while a span of 4001 is sorted. A failed allocation is no
        // error here, since it leads to the sort as well.
        const char** pPlaces = count > 0 && span <= 4ull * (unsigned long long)count
                                   ? static_cast<const char**>(VXmalloc(sizeof(const char*) * (unsigned long)span, __FILE__, __LINE__))
                                   : nullptr;
        if (pPlaces != nullptr)
        {
            memset(pPlaces, 0, sizeof(const char*) * (size_t)span);
            for (int i = 0; i < count; ++i)
                pPlaces[StringSerial(pTexts[i]) - firstSerial] = pTexts[i];
            int placed = 0;
            // Slots that stayed null belong to serials with no text in the table. Skipping them
            // packs the texts in rising serial order. This needs distinct serials, as two equal
            // ones would share a slot.
            for (unsigned long long s = 0; s < span; ++s)
                if (pPlaces[s] != nullptr)
                    pTexts[placed++] = pPlaces[s];
            VXfree(pPlaces);
        }
        else
            std::sort(pTexts, pTexts + count, [](const char* pA, const char* pB) { return StringSerial(pA) < StringSerial(pB); });
        // Runs after the ordering because a text and its hash share one index, which is also the
        // node number in the chains below.
        OrderHashes(pTexts, count, pHashes, pTotalBytes);

        int capacity = ORDER_FIRST_BUCKETS;
        // Nodes are indices into pTexts, so 0 is a valid node and -1 marks the end of a chain.
        for (int b = 0; b < capacity; ++b)
            pHeads[b] = -1;
        int growth = 0;
        // The extra round with i equal to count inserts no text; it replays the growths recorded
        // after the last one.
        for (int i = 0; i <= count; ++i)
        {
            // A growth comes before each text whose serial is not below its own: one recorded at
            // serial 40 is replayed after text 39 and before text 40.
            while (growth < m_NumOrderGrowths && (i == count || m_pOrderGrowths[growth].m_Serial <= StringSerial(pTexts[i])))
            {
                int newCapacity = m_pOrderGrowths[growth++].m_Capacity;
                for (int b = 0; b < newCapacity; ++b)
                    pSpare[b] = -1;
                for (int b = 0; b < capacity; ++b)
                {
                    for (int node = pHeads[b]; node >= 0;)
                    {
                        // Saved first, because the link is overwritten when the node moves to its
                        // new chain.
                        int next = pNext[node];
                        unsigned int bucket = OrderBucket(pHashes[node], (unsigned int)newCapacity);
                        // Nodes go onto the head in the order they are met, so those that meet
                        // again in one bucket change places: a chain 7, 3 becomes 3, 7. Appending
                        // at the tail would give another file order.
                        pNext[node] = pSpare[bucket];
                        pSpare[bucket] = node;
                        node = next;
                    }
                }
                // The filled array becomes the current one and the old one is scratch space for
                // the next growth. Both are freed at the end, whichever way round they are.
                std::swap(pHeads, pSpare);
                capacity = newCapacity;
            }
            if (i == count)
                break;
            unsigned int bucket = OrderBucket(pHashes[i], (unsigned int)capacity);
            pNext[i] = pHeads[bucket];
            pHeads[bucket] = i;
        }

        int written = 0;
        // A second array is needed: the chains jump about in pTexts, so it cannot be overwritten
        // while they are read.
        const char** pResult = static_cast<const char**>(VXmalloc(sizeof(const char*) * (unsigned long)count + 1, __FILE__, __LINE__));
        ok = pResult != nullptr;
        for (int b = 0; ok && b < capacity; ++b)
            for (int node = pHeads[b]; node >= 0; node = pNext[node])
                pResult[written++] = pTexts[node];
        VXfree(pTexts);
        pTexts = pResult;
    }
    VXfree(pHashes);
    VXfree(pNext);
    VXfree(pHeads);
    VXfree(pSpare);
    if (!ok)
    {
        VXfree(pTexts);
        return nullptr;
    }
    // The array belongs to the caller, who frees it with VXfree; the texts in it still belong to
    // the string table.
    return pTexts;
}

// A record's name and string value are texts of the string table: their ids were set in the texts'
// headers as the strings were written.
void XMLBuilder::FindNameValueStringIndices(const char* pName, int* pNameIndex, const char* pValue, int* pValueIndex)
{
    *pNameIndex = pName != nullptr ? StringWriteID(pName) : -1;
    // A caller that sets the value index itself passes null for it. A missing text gives -1, which
    // WriteBody counts as a failure.
    if (pValueIndex != nullptr)
        *pValueIndex = pValue != nullptr ? StringWriteID(pValue) : -1;
}

// Writes the strings, the attribute values, the tag values, the attribute records and the tag
// records, in that order. The strings come first because writing them sets the ids that the
// records look up. The result is 0 when a record lacks its name or its string value; a refused
// write shows up in the caller's Flush instead.
int XMLBuilder::WriteBody(WriteSink& sink, const BXMLFileHeader& fileHeader, const char* const* pStrings,
                          XMLBuilderTag** pGlobalTagList, TagWriteStruct* pTagWriteStructs,
                          XMLBuilderAttrib** pGlobalAttribList, AttribWriteStruct* pAttribWriteStructs)
{
    for (int id = 0; id < fileHeader.m_NumStrings; ++id)
    {
        sink.Write(pStrings[id], (int)strlen(pStrings[id]) + 1);
        SetStringWriteID(pStrings[id], id);
    }

    // Values are packed without padding in list order, the order in which WriteBinaryXML computed
    // their offsets: after a value of 12 bytes at offset 0 the next one starts at 12. Change both
    // loops together.
    for (int i = 0; i < fileHeader.m_NumAttribs; ++i)
    {
        const XMLBuilderAttrib* pAttrib = pGlobalAttribList[i];
        if (pAttrib->m_ValueType != XMLVal_STRING && pAttrib->m_ValueType != XMLVal_NONE)
            sink.WriteSwapped(pAttrib->m_pValue, WrittenBytes(pAttrib->m_ValueType, pAttrib->m_ValueLen),
                              BinaryXML::GetWordSize(pAttrib->m_ValueType));
    }
    for (int i = 0; i < fileHeader.m_NumTags; ++i)
    {
        const XMLBuilderTag* pTag = pGlobalTagList[i];
        // Streamed values are left out here; WriteStreamedValues puts them behind the body.
        if (!pTag->m_TagInfo.IsStreaming() && pTag->m_ValueType != XMLVal_STRING && pTag->m_ValueType != XMLVal_NONE)
            sink.WriteSwapped(pTag->m_pValue, WrittenBytes(pTag->m_ValueType, pTag->m_NumValueElements),
                              BinaryXML::GetWordSize(pTag->m_ValueType));
    }

    // A missing name does not stop the loops; it is remembered and turns the result to 0 at the
    // end.
    int named = 1;
    for (int i = 0; i < fileHeader.m_NumAttribs; ++i)
    {
        const XMLBuilderAttrib* pAttrib = pGlobalAttribList[i];
        BXMLBuilderAttribItem attribItem;
        attribItem.m_ValueType = pAttrib->m_ValueType;
        if (pAttrib->m_ValueType == XMLVal_STRING)
        {
            // A string is stored by its id and ends at its own zero, so its length is written as
            // 0.
            attribItem.m_ValueLen = 0;
            FindNameValueStringIndices(pAttrib->m_pName, &attribItem.m_NameStringIndex, pAttrib->m_pStringValue,
                                       &attribItem.m_ValueIndex);
            named = named && attribItem.m_ValueIndex >= 0;
        }
        else
        {
            // An attribute without a value gets index -1, not the running offset that was noted
            // for it.
            int isNone = pAttrib->m_ValueType == XMLVal_NONE;
            attribItem.m_ValueLen = isNone ? 0 : pAttrib->m_ValueLen;
            attribItem.m_ValueIndex = isNone ? -1 : pAttribWriteStructs[i].m_BinaryValueIndex;
            FindNameValueStringIndices(pAttrib->m_pName, &attribItem.m_NameStringIndex, nullptr, nullptr);
        }
        named = named && attribItem.m_NameStringIndex >= 0;
        BinaryXML::WriteAttribItem(sink.Reserve(BXMLBuilderAttribItem_Size), attribItem);
    }

    for (int i = 0; i < fileHeader.m_NumTags; ++i)
    {
        const XMLBuilderTag* pTag = pGlobalTagList[i];
        BXMLBuilderTagItem tagItem;
        tagItem.m_ValueType = pTag->m_ValueType;
        tagItem.m_TagInfo = pTag->m_TagInfo;
        if (pTag->m_ValueType == XMLVal_STRING && pTag->m_TagInfo.IsStreaming())
        {
            // A streamed text lies outside the string block, so its record has a real length, with
            // the ending zero, and its index is a place in the table of streamed offsets rather
            // than a string id.
            tagItem.m_ValueLen = (int)strlen(pTag->m_pStringValue) + 1;
            tagItem.m_ValueIndex = pTagWriteStructs[i].m_BinaryValueIndex;
            FindNameValueStringIndices(pTag->m_pName, &tagItem.m_NameStringIndex, nullptr, nullptr);
        }
        else if (pTag->m_ValueType == XMLVal_STRING)
        {
            tagItem.m_ValueLen = 0;
            FindNameValueStringIndices(pTag->m_pName, &tagItem.m_NameStringIndex, pTag->m_pStringValue,
                                       &tagItem.m_ValueIndex);
            named = named && tagItem.m_ValueIndex >= 0;
        }
        else
        {
            int isNone = pTag->m_ValueType == XMLVal_NONE;
            tagItem.m_ValueLen = isNone ? 0 : pTag->m_NumValueElements;
            // For a streamed tag this index is a place in the offset table; for other tags it is a
            // byte offset into the value block.
            tagItem.m_ValueIndex = isNone ? -1 : pTagWriteStructs[i].m_BinaryValueIndex;
            FindNameValueStringIndices(pTag->m_pName, &tagItem.m_NameStringIndex, nullptr, nullptr);
        }
        named = named && tagItem.m_NameStringIndex >= 0;
        tagItem.m_FirstChildIndex = pTagWriteStructs[i].m_ChildStartIndex;
        tagItem.m_NumChildren = pTag->m_NumChildren;
        tagItem.m_FirstAttribIndex = pTagWriteStructs[i].m_AttribStartIndex;
        tagItem.m_NumAttribs = pTag->m_NumAttribs;
        BinaryXML::WriteTagItem(sink.Reserve(BXMLTagItem_Size), tagItem);
    }
    // A record without a name (a name that was too long) would make a file no reader accepts.
    VX_ASSERT(named, "A tag or attribute without a name cannot be written.");
    return named;
}

// Writes the header and offset table twice: first to reserve their room, then, after the values,
// with the real sizes and offsets. The stream must therefore be able to seek back.
int XMLBuilder::WriteStreamedValues(ISeekableOutputStream* pStream, XMLBuilderTag** pGlobalTagList, int numTags,
                                    int numStreamed)
{
    int* pOffsets = static_cast<int*>(VXmalloc(sizeof(int) * (unsigned long)numStreamed, __FILE__, __LINE__));
    if (pOffsets == nullptr)
        return 0;
    // The first pass writes this table before an offset is known, so it must not hold stray
    // memory.
    memset(pOffsets, 0, sizeof(int) * (size_t)numStreamed);
    BXMLStreamingHeader streamingHeader = {{0, 0}, numStreamed, 0, 0};

    unsigned char headerBytes[BXMLStreamingHeader_Size];
    // Captures by reference, so the second call writes the sizes and offsets filled in since the
    // first, in the same number of bytes.
    auto writeHeaderAndTable = [&](WriteSink& sink) {
        BinaryXML::WriteU32(headerBytes + 0, streamingHeader.m_Zero[0]);
        BinaryXML::WriteU32(headerBytes + 4, streamingHeader.m_Zero[1]);
        BinaryXML::WriteU32(headerBytes + 8, (unsigned int)streamingHeader.m_NumStreamValues);
        BinaryXML::WriteU32(headerBytes + 12, (unsigned int)streamingHeader.m_StreamingHeapSizeOnDisk);
        BinaryXML::WriteU32(headerBytes + 16, (unsigned int)streamingHeader.m_StreamingHeapSizeUncompressed);
        sink.Write(headerBytes, sizeof(headerBytes));
        sink.WriteSwapped(pOffsets, 4 * numStreamed, 4);
        return sink.Flush();
    };

    WriteSink sink(pStream);
    unsigned int sectionPosition = pStream->Tell();
    int ok = writeHeaderAndTable(sink);
    // The sink was flushed just before, so this position lies behind the header and the table.
    unsigned int valuesStart = pStream->Tell();
    int uncompressedSize = 0;
    for (int i = 0, k = 0; ok && i < numTags; ++i)
    {
        const XMLBuilderTag* pTag = pGlobalTagList[i];
        if (!pTag->m_TagInfo.IsStreaming())
            continue;
        // Offsets count from the first value: it gets 0, and if it takes 100 bytes on the disc the
        // second gets 100. The tags are met in the order in which WriteBinaryXML numbered them, so
        // entry k belongs to the tag with index k.
        pOffsets[k++] = (int)(pStream->Tell() - valuesStart);
        int compressed = pTag->m_TagInfo.GetCompression() != 0;
        // Opened anew for each compressed value, so each starts its own compressed run at its
        // offset, with its own level.
        if (compressed && !m_CompressedOutputStream.Open(pStream, &m_Compression, GetTagStreamingCompression(const_cast<XMLBuilderTag*>(pTag)), 0x40000))
        {
            ok = 0;
            break;
        }
        WriteSink valueSink(compressed ? static_cast<IOutputStream*>(&m_CompressedOutputStream) : pStream);
        if (pTag->m_ValueType == XMLVal_STRING)
        {
            int numBytes = (int)strlen(pTag->m_pStringValue) + 1;
            valueSink.Write(pTag->m_pStringValue, numBytes);
            uncompressedSize += numBytes;
        }
        else if (pTag->m_ValueType != XMLVal_NONE)
        {
            int numBytes = WrittenBytes(pTag->m_ValueType, pTag->m_NumValueElements);
            valueSink.WriteSwapped(pTag->m_pValue, numBytes, BinaryXML::GetWordSize(pTag->m_ValueType));
            uncompressedSize += numBytes;
        }
        // The sink must be emptied before the compressed stream closes, or its last bytes would
        // miss the compression.
        ok = valueSink.Flush();
        // A write refused while closing is not seen in ok; the watched stream keeps it for the
        // final check.
        m_CompressedOutputStream.Close();
    }
    if (ok)
    {
        unsigned int end = pStream->Tell();
        streamingHeader.m_StreamingHeapSizeOnDisk = (int)(end - valuesStart);
        streamingHeader.m_StreamingHeapSizeUncompressed = uncompressedSize;
        // The second header and table cover the first exactly and leave the values untouched. The
        // last seek puts the stream behind the values again, so whatever is written next does not
        // overwrite them.
        ok = pStream->Seek(ISeekableOutputStream::SeekOrigin_Start, (int)sectionPosition) && writeHeaderAndTable(sink) &&
             pStream->Seek(ISeekableOutputStream::SeekOrigin_Start, (int)(valuesStart + streamingHeader.m_StreamingHeapSizeOnDisk));
    }
    VXfree(pOffsets);
    return ok;
}

// Lays the whole document out before the first byte goes out, because the file header carries the
// counts and sizes and is not rewritten. Then come the header, the body and the streamed values.
// The result is 1 when everything was written; a failure after the header leaves part of a file in
// the stream.
int XMLBuilder::WriteBinaryXML(ISeekableOutputStream* pCallerStream, ICompression::CompressionLevelID compression)
{
    if (pCallerStream == nullptr)
        return 0;
    WatchedOutput watched(pCallerStream);
    ISeekableOutputStream* pStream = &watched;
    // A document without a root has no tag for the file's root record.
    VX_ASSERT(m_pRootTag != NULL, "The document has no root tag to write.");
    if (m_pRootTag == nullptr)
        return 0;

    BXMLFileHeader fileHeader;
    memset(&fileHeader, 0, sizeof(fileHeader));
    fileHeader.m_BXML = BXML_FILEID;
    fileHeader.m_Version = BXML_CURRENTVERSION;
    fileHeader.m_Flags = compression != ICompression::COMPLEVEL_NONE ? BXMLFLAG_COMPRESSED : 0;
    fileHeader.m_NumStrings = m_StringTable.GetSize();
    long long stringBytes = 0;
    const char** pStrings = OrderStringsForWrite(&stringBytes);
    // The sum has 64 bits but the header field is an int, so a larger string block is refused.
    if (pStrings == nullptr || stringBytes > 0x7FFFFFFF)
    {
        VXfree(pStrings);
        VX_ASSERT(FALSE, "Failed to write binary data to file.");
        return 0;
    }
    fileHeader.m_StringSize = (int)stringBytes;

    int numTags = 0;
    int numAttribs = 0;
    if (!RecursiveGetTotals(m_pRootTag, &numTags, &numAttribs))
    {
        VXfree(pStrings);
        return 0;
    }
    fileHeader.m_NumTags = numTags;
    fileHeader.m_NumAttribs = numAttribs;

    // The root is counted, so there is at least one tag. Attributes may be missing altogether,
    // which is why their two arrays ask for one byte more.
    XMLBuilderTag** pGlobalTagList = static_cast<XMLBuilderTag**>(VXmalloc(sizeof(XMLBuilderTag*) * (unsigned long)numTags, __FILE__, __LINE__));
    TagWriteStruct* pTagWriteStructs = static_cast<TagWriteStruct*>(VXmalloc(sizeof(TagWriteStruct) * (unsigned long)numTags, __FILE__, __LINE__));
    XMLBuilderAttrib** pGlobalAttribList = static_cast<XMLBuilderAttrib**>(VXmalloc(sizeof(XMLBuilderAttrib*) * (unsigned long)numAttribs + 1, __FILE__, __LINE__));
    AttribWriteStruct* pAttribWriteStructs = static_cast<AttribWriteStruct*>(VXmalloc(sizeof(AttribWriteStruct) * (unsigned long)numAttribs + 1, __FILE__, __LINE__));
    int* pWalkStack = static_cast<int*>(VXmalloc(sizeof(int) * (unsigned long)numTags, __FILE__, __LINE__));
    int ok = pGlobalTagList != nullptr && pTagWriteStructs != nullptr && pGlobalAttribList != nullptr &&
             pAttribWriteStructs != nullptr && pWalkStack != nullptr;
    int numStreamed = 0;
    if (ok)
    {
        pGlobalTagList[0] = m_pRootTag;
        int tagCount = 1;
        int attribCount = 0;
        RecursiveAddToGlobalLists(m_pRootTag, 0, pGlobalTagList, pTagWriteStructs, &tagCount, pGlobalAttribList,
                                  &attribCount, pWalkStack);

        // One running offset serves the attribute values and then the tag values: if the
        // attributes take 40 bytes, the tag values begin at 40.
        long long size = 0;
        for (int i = 0; i < numAttribs; ++i)
        {
            pAttribWriteStructs[i].m_BinaryValueIndex = (int)size;
            const XMLBuilderAttrib* pAttrib = pGlobalAttribList[i];
            if (pAttrib->m_ValueType != XMLVal_STRING)
                size += WrittenBytes(pAttrib->m_ValueType, pAttrib->m_ValueLen);
        }
        for (int i = 0; i < numTags; ++i)
        {
            const XMLBuilderTag* pTag = pGlobalTagList[i];
            // Streamed tags are numbered 0, 1, 2 and add nothing to the block's size.
            if (pTag->m_TagInfo.IsStreaming())
                pTagWriteStructs[i].m_BinaryValueIndex = numStreamed++;
            else
            {
                pTagWriteStructs[i].m_BinaryValueIndex = (int)size;
                if (pTag->m_ValueType != XMLVal_STRING)
                    size += WrittenBytes(pTag->m_ValueType, pTag->m_NumValueElements);
            }
        }
        // The offsets were cut to int on the way, which loses nothing when the final sum fits;
        // otherwise nothing is written.
        ok = size <= 0x7FFFFFFF;
        fileHeader.m_BinarySize = (int)size;
        if (numStreamed > 0)
            fileHeader.m_Flags |= BXMLFLAG_STREAMING;
    }

    if (ok)
    {
        unsigned char headerBytes[BXMLFileHeader_Size + 4];
        BinaryXML::WriteFileHeader(headerBytes, fileHeader);
        // Four zero bytes follow the header. Both go out before the compressed stream is opened,
        // so they stay readable in a compressed file.
        BinaryXML::WriteU32(headerBytes + BXMLFileHeader_Size, 0);
        ok = pStream->Write(headerBytes, sizeof(headerBytes));
    }
    int compressed = compression != ICompression::COMPLEVEL_NONE;
    if (ok && compressed)
        ok = m_CompressedOutputStream.Open(pStream, &m_Compression, compression, 0x40000);
    if (ok)
    {
        WriteSink sink(compressed ? static_cast<IOutputStream*>(&m_CompressedOutputStream) : pStream);
        ok = WriteBody(sink, fileHeader, pStrings, pGlobalTagList, pTagWriteStructs, pGlobalAttribList, pAttribWriteStructs);
        // Flush stands on the left so that it runs even after WriteBody returned 0, and it has to
        // come before Close.
        ok = sink.Flush() && ok;
        m_CompressedOutputStream.Close();
    }
    VXfree(pStrings);
    VXfree(pWalkStack);
    VXfree(pGlobalAttribList);
    VXfree(pAttribWriteStructs);
    // The streamed section starts after the body's compressed stream is closed, as the same stream
    // object is opened again for single values. It also needs the tag list, which is freed later
    // than the other arrays.
    if (ok && numStreamed > 0)
        ok = WriteStreamedValues(pStream, pGlobalTagList, numTags, numStreamed);
    VXfree(pGlobalTagList);
    VXfree(pTagWriteStructs);
    // Catches refused writes that no return value showed, such as those made while a compressed
    // stream closed.
    ok = ok && !watched.HasFailed();
    VX_ASSERT(ok, "Failed to write binary data to file.");
    return ok;
}
