// Reads the blocks and records of a binary XML document (versions 1000 to 1004) and checks every
// count, index, offset and terminator against what was read, so the documents built from it may
// index without further tests.
#pragma once

#include "Engine/BinaryXMLFormat.h"
#include "Engine/XMLStreamSeam.h"

class BinaryXMLLoader
{
public:
    BinaryXMLLoader();
    ~BinaryXMLLoader();

    // 1 when the document was read and is consistent; 0 after an assertion or a status line, with
    // nothing kept.
    int  Load(IInputStream* pInputStream);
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
    int LoadBody(IInputStream* pStream);
    int CheckValue(int valueType, int valueIndex, int valueLen, int isStreaming);
    int CheckRecords();
};
