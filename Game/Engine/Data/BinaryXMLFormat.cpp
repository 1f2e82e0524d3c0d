/*
 * Turns file headers and tag and attribute records into their stored form, field by field at fixed
 * offsets and in big-endian order, and reads the header back. Going through the byte helpers keeps
 * struct padding and the host's byte order out of the file. The callers supply buffers of at least
 * the stored size: 32 bytes for a header or a tag, 16 for an attribute.
 */
#include "Engine/Data/BinaryXMLFormat.h"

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

void WriteFileHeader(unsigned char* p, const BXMLFileHeader& header)
{
    // The offsets mirror ReadFileHeader, so a field moved in one must move in the other.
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

void WriteAttribItem(unsigned char* p, const BXMLBuilderAttribItem& item)
{
    WriteU32(p + 0, (unsigned int)item.m_NameStringIndex);
    WriteU32(p + 4, (unsigned int)item.m_ValueIndex);
    WriteU32(p + 8, (unsigned int)item.m_ValueLen);
    WriteU16(p + 12, (unsigned short)item.m_ValueType);
    // The last two bytes have no field in the struct; writing zero keeps stale buffer contents out
    // of the record.
    WriteU16(p + 14, 0);
}
} // namespace BinaryXML
