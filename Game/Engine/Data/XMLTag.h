// One tag of a loaded read-only document: the file's 32-byte record itself, big-endian, read
// through its accessors. Tags lie in file order, so children and attributes are index ranges.
#pragma once

#include "Engine/Data/BinaryXMLFormat.h"

struct XMLTag
{
    unsigned char m_Record[BXMLTagItem_Size];

    int     GetNameStringID() const { return BinaryXML::ReadS32(m_Record + 0); }
    // String id, byte offset in the binary value heap, or position among streamed values.
    int     GetValueIndex() const { return BinaryXML::ReadS32(m_Record + 4); }
    // Element count, bytes for binary values.
    int     GetValueSize() const { return BinaryXML::ReadS32(m_Record + 8); }
    short   GetValueType() const { return BinaryXML::ReadS16(m_Record + 12); }
    TagInfo GetTagInfo() const { TagInfo info; info.m_Data = BinaryXML::ReadU16(m_Record + 14); return info; }
    int     GetFirstChildIndex() const { return BinaryXML::ReadS32(m_Record + 16); }
    int     GetNumChildren() const { return BinaryXML::ReadS32(m_Record + 20); }
    int     GetFirstAttribIndex() const { return BinaryXML::ReadS32(m_Record + 24); }
    int     GetNumAttribs() const { return BinaryXML::ReadS32(m_Record + 28); }
};
