// One tag of a loaded read-only document.
#pragma once

#include "Engine/BinaryXMLFormat.h"

struct XMLTag
{
    const char* m_pNameString;   // interned: one pointer per text
    short       m_ValueType;
    TagInfo     m_TagInfo;
    union
    {
        const char* m_pValueString;
        int         m_StreamValueOffset;
        void*       m_pValue;    // into the binary value heap, file byte order
    };
    int     m_ValueSize;
    int     m_ParentIndex;   // tag number of the parent, -1 for the root (an index: the records move while loading)
    int     m_NumChildren;
    int     m_FirstChildIndex;
    int     m_NumAttribs;
    int     m_FirstAttribIndex;
};
