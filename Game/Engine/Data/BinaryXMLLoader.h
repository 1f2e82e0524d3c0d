// Reads the blocks and records of a binary XML document (versions 1000 to 1004) and checks every
// count, index, offset and terminator against what was read, so the documents built from it may
// index without further tests.
#pragma once

#include "Engine/Data/BinaryXMLFormat.h"
#include "Engine/IO/CompressedInputStream.h"
#include "Engine/IO/IInputStream.h"

class XMLStringIndex;

class BinaryXMLLoader
{
public:
    BinaryXMLLoader();
    ~BinaryXMLLoader();

    // Header, extension block, strings and binary values: 1, or 0 after an assertion or a status
    // line with nothing kept. The records follow through the Read calls. A compressed body is read
    // through pCompressed with pCompression, which Close (or Release) closes again. With pIndex, the
    // strings are indexed as they are found (the caller clears the index after a failure).
    int  Open(IInputStream* pInputStream, CompressedInputStream* pCompressed, ICompression* pCompression,
              XMLStringIndex* pIndex = nullptr);
    void Close();
    // The next record, checked against the header's counts: ids, value ranges, attribute ranges and
    // child ranges that lie after the tag itself. 0 on a short stream or a bad record.
    int  ReadAttribItem(int attribIndex, BXMLBuilderAttribItem* pItem);
    int  ReadTagItem(int tagIndex, BXMLTagItem* pItem);
    // Up to numBytes of the record blocks straight into pDest, never past them; the bytes delivered.
    // Not to be mixed with the calls that read single records.
    int  ReadRecordBytes(void* pDest, int numBytes);
    // The short-read assertion of a record cut off after ret of its bytes, in the version's form.
    static void ReportShortAttribItem(int version, unsigned int ret);
    static void ReportShortTagItem(unsigned int ret);
    // Up to maxRecords whole records of recordSize bytes, read ahead no further than the records go;
    // null on a short stream.
    const unsigned char* ReadRecords(int recordSize, int maxRecords, int* pNumRecords);
    // The checks of ReadAttribItem and ReadTagItem, for records taken with ReadRecords.
    static int CheckAttribItem(const BXMLFileHeader& header, const BXMLBuilderAttribItem& item)
    {
        return item.m_NameStringIndex >= 0 && item.m_NameStringIndex < header.m_NumStrings &&
               CheckValue(header, item.m_ValueType, item.m_ValueIndex, item.m_ValueLen, 0);
    }
    static int CheckTagItem(const BXMLFileHeader& header, int tagIndex, const BXMLTagItem& item)
    {
        int ok = item.m_NameStringIndex >= 0 && item.m_NameStringIndex < header.m_NumStrings &&
                 CheckValue(header, item.m_ValueType, item.m_ValueIndex, item.m_ValueLen, item.m_TagInfo.IsStreaming()) &&
                 item.m_NumChildren >= 0 && item.m_NumAttribs >= 0;
        if (ok && item.m_NumAttribs > 0)
            ok = item.m_FirstAttribIndex >= 0 && (long long)item.m_FirstAttribIndex + item.m_NumAttribs <= header.m_NumAttribs;
        // Children come after their parent; with one parent each there are no cycles.
        if (ok && item.m_NumChildren > 0)
            ok = item.m_FirstChildIndex > tagIndex && (long long)item.m_FirstChildIndex + item.m_NumChildren <= header.m_NumTags;
        return ok;
    }
    // Open and every record into m_pAttribItems, m_pTagItems and m_pParents, each tag with one parent.
    int  Load(IInputStream* pInputStream, CompressedInputStream* pCompressed, ICompression* pCompression);
    void Release();

    // The blocks pass to a document that keeps them; the loader then no longer frees them.
    char*          TakeStringHeap();
    char**         TakeStringTable();
    unsigned char* TakeBinary();

    BXMLFileHeader         m_Header;
    char*                  m_pStringHeap;
    char**                 m_pStringTable;
    unsigned char*         m_pBinary;
    BXMLBuilderAttribItem* m_pAttribItems;
    BXMLTagItem*           m_pTagItems;
    // Parent tag number of each tag, -1 for the root and for tags no record lists as a child.
    int*                   m_pParents;

private:
    int LoadBody(IInputStream* pStream, XMLStringIndex* pIndex);
    static int CheckValue(const BXMLFileHeader& header, int valueType, int valueIndex, int valueLen, int isStreaming)
    {
        if (valueType == XMLVal_NONE)
            return 1;
        if (valueLen < 0)
            return 0;
        if (valueType == XMLVal_STRING)
            return isStreaming || (valueIndex >= 0 && valueIndex < header.m_NumStrings);
        // Streamed values lie outside the body and are never read.
        if (isStreaming)
            return 1;
        long long elementSize = BinaryXML::GetElementSize(valueType);
        return elementSize == 0 || (valueIndex >= 0 && (long long)valueIndex + elementSize * valueLen <= (long long)header.m_BinarySize);
    }

    IInputStream*          m_pStream;
    CompressedInputStream* m_pCompressed;
    unsigned char* m_pChunk;
    int            m_ChunkUsed;
    int            m_ChunkSize;
    long long      m_RecordBytesLeft;
};
