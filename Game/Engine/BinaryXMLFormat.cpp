/*
 * Converts binary XML headers, tag records and attribute records between their byte layout and the
 * structs used in memory. Fields are moved one by one at fixed offsets, so struct padding never
 * reaches the stream. The functions keep no state and check nothing: the caller supplies a buffer
 * covering the whole record and judges the values. Only attribute records depend on the file
 * version.
 */
#include "Engine/BinaryXMLFormat.h"

namespace BinaryXML
{
void ReadFileHeader(const unsigned char* p, BXMLFileHeader* pHeader)
{
    pHeader->m_BXML = ReadU32(p + 0);
    pHeader->m_Version = ReadS16(p + 4);
    pHeader->m_Flags = ReadS16(p + 6);
    pHeader->m_NumStrings = ReadS32(p + 8);
    pHeader->m_StringSize = ReadS32(p + 12);
    pHeader->m_BinarySize = ReadS32(p + 16);
    pHeader->m_NumAttribs = ReadS32(p + 20);
    pHeader->m_NumTags = ReadS32(p + 24);
    pHeader->m_EndOfFileOffset = ReadS32(p + 28);
}

// The unsigned casts keep the bit pattern, so a field of -1 goes out as 0xFFFFFFFF.
void WriteFileHeader(unsigned char* p, const BXMLFileHeader& header)
{
    WriteU32(p + 0, header.m_BXML);
    WriteU16(p + 4, (unsigned short)header.m_Version);
    WriteU16(p + 6, (unsigned short)header.m_Flags);
    WriteU32(p + 8, (unsigned int)header.m_NumStrings);
    WriteU32(p + 12, (unsigned int)header.m_StringSize);
    WriteU32(p + 16, (unsigned int)header.m_BinarySize);
    WriteU32(p + 20, (unsigned int)header.m_NumAttribs);
    WriteU32(p + 24, (unsigned int)header.m_NumTags);
    WriteU32(p + 28, (unsigned int)header.m_EndOfFileOffset);
}

void ReadTagItem(const unsigned char* p, BXMLTagItem* pItem)
{
    pItem->m_NameStringIndex = ReadS32(p + 0);
    pItem->m_ValueIndex = ReadS32(p + 4);
    pItem->m_ValueLen = ReadS32(p + 8);
    pItem->m_ValueType = ReadS16(p + 12);
    pItem->m_TagInfo.m_Data = ReadU16(p + 14);
    pItem->m_FirstChildIndex = ReadS32(p + 16);
    pItem->m_NumChildren = ReadS32(p + 20);
    pItem->m_FirstAttribIndex = ReadS32(p + 24);
    pItem->m_NumAttribs = ReadS32(p + 28);
}

void WriteTagItem(unsigned char* p, const BXMLTagItem& item)
{
    WriteU32(p + 0, (unsigned int)item.m_NameStringIndex);
    WriteU32(p + 4, (unsigned int)item.m_ValueIndex);
    WriteU32(p + 8, (unsigned int)item.m_ValueLen);
    WriteU16(p + 12, (unsigned short)item.m_ValueType);
    WriteU16(p + 14, item.m_TagInfo.m_Data);
    WriteU32(p + 16, (unsigned int)item.m_FirstChildIndex);
    WriteU32(p + 20, (unsigned int)item.m_NumChildren);
    WriteU32(p + 24, (unsigned int)item.m_FirstAttribIndex);
    WriteU32(p + 28, (unsigned int)item.m_NumAttribs);
}

// Gives the stride between attribute records. Its version steps must match the branches of
// ReadAttribItem, or records after the first are read from the wrong place.
int GetAttribItemSize(int version)
{
    if (version >= 1004)
        return BXMLBuilderAttribItem_Size;
    if (version >= 1002)
        return BXMLBuilderUShortAttribItem_Size;
    return BXMLBuilderOldAttribItem_Size;
}

void ReadAttribItem(const unsigned char* p, int version, BXMLBuilderAttribItem* pItem)
{
    pItem->m_NameStringIndex = ReadS32(p + 0);
    pItem->m_ValueIndex = ReadS32(p + 4);
    if (version >= 1004)
    {
        pItem->m_ValueLen = ReadS32(p + 8);
        pItem->m_ValueType = ReadS16(p + 12);
    }
    else if (version >= 1002)
    {
        // The length is 16 bits unsigned here, 0 to 65535, which puts the type at offset 10.
        pItem->m_ValueLen = ReadU16(p + 8);
        pItem->m_ValueType = ReadS16(p + 10);
    }
    else
    {
        // These records hold only the two indices, so the value is taken as a string of length 0.
        pItem->m_ValueLen = 0;
        pItem->m_ValueType = XMLVal_STRING;
    }
}

// Writes the layout that ReadAttribItem expects from version 1004 on; there is no version
// argument.
void WriteAttribItem(unsigned char* p, const BXMLBuilderAttribItem& item)
{
    WriteU32(p + 0, (unsigned int)item.m_NameStringIndex);
    WriteU32(p + 4, (unsigned int)item.m_ValueIndex);
    WriteU32(p + 8, (unsigned int)item.m_ValueLen);
    WriteU16(p + 12, (unsigned short)item.m_ValueType);
    // Fills the two bytes that ReadAttribItem skips, so no stale buffer contents go out.
    WriteU16(p + 14, 0);
}
} // namespace BinaryXML
