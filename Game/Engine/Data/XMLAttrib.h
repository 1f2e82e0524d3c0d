// One attribute of a loaded read-only document: a record in the 16-byte form of version 1004,
// big-endian (older forms are widened to it when loaded), read through its accessors.
#pragma once

#include "Engine/Data/BinaryXMLFormat.h"

struct XMLAttrib
{
    unsigned char m_Record[BXMLBuilderAttribItem_Size];

    int   GetNameStringID() const { return BinaryXML::ReadS32(m_Record + 0); }
    // String id of a string value, byte offset in the binary value heap for the other types.
    int   GetValueIndex() const { return BinaryXML::ReadS32(m_Record + 4); }
    short GetValueType() const { return BinaryXML::ReadS16(m_Record + 12); }
    // Element count (bytes for binary values); 0 for no value.
    int   GetValueLen() const { return GetValueType() == XMLVal_NONE ? 0 : BinaryXML::ReadS32(m_Record + 8); }
};
