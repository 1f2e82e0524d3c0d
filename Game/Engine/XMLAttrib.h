// One attribute of a loaded read-only document.
#pragma once

struct XMLAttrib
{
    int m_NameStringID;
    union
    {
        int   m_ValueStringID;
        void* m_pValue;          // into the binary value heap, file byte order
    };
    int   m_ValueLen;
    short m_ValueType;
};
