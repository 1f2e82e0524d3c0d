// Binary XML documents: the file header, record layouts, value types and big-endian access.
#pragma once

#include <string.h>

// The loader compares this with the file's first four bytes read as a big-endian word, and refuses
// the file when they differ.
#define BXML_FILEID                 0x4C4D5842
// Both ends of the range are accepted; the version then selects the width of the attribute
// records.
#define BXML_FIRSTSUPPORTEDVERSION  1000
#define BXML_CURRENTVERSION         1004
// Tested in the file header, which is itself stored plain: only what the loader reads for the body
// goes through decompression.
#define BXMLFLAG_COMPRESSED         1
#define BXMLFLAG_STREAMING          2

// The numbers are stored in records and also index the size table in GetElementSize, so a new type
// goes at the end with an entry there.
enum XMLValueType
{
    XMLVal_NONE = 0,
    XMLVal_STRING = 1,
    XMLVal_BINARY = 2,
    XMLVal_INT = 3,
    XMLVal_UINT = 4,
    XMLVal_FLOAT = 5,
    XMLVal_DOUBLE = 6,
    XMLVal_VECTOR = 7,
    XMLVal_MATRIX = 8,
    XMLVal_VECTOR2 = 9,
    XMLVal_VECTOR3C = 10,
    XMLVal_BOOL = 11,
    XMLVal_QUATERNION = 12
};

// Sizes of the records as stored; the in-memory structs below are never read or written whole.
enum
{
    BXMLFileHeader_Size = 32,
    BXMLBuilderAttribItem_Size = 16,
    BXMLBuilderUShortAttribItem_Size = 12,
    BXMLBuilderOldAttribItem_Size = 8,
    BXMLTagItem_Size = 32,
    BXMLStreamingHeader_Size = 20
};

// Bit 15 streamed, bits 12-14 compression level of a streamed value.
struct TagInfo
{
    // A streamed value at level 3 sets 0x8000 and 0x3000, giving 0xB000; both setters keep the
    // other bits.
    unsigned short m_Data;

    int  IsStreaming() const { return (m_Data >> 15) & 1; }
    int  GetCompression() const { return (m_Data >> 12) & 7; }
    void SetStreaming(int isStreaming) { m_Data = (unsigned short)((m_Data & 0x7FFF) | (isStreaming ? 0x8000 : 0)); }
    // Only three bits are kept: level 9 would be stored as 1.
    void SetCompression(int level) { m_Data = (unsigned short)((m_Data & ~0x7000) | ((level & 7) << 12)); }
};

struct BXMLFileHeader
{
    unsigned int m_BXML;
    short        m_Version;
    short        m_Flags;
    int          m_NumStrings;
    int          m_StringSize;
    int          m_BinarySize;
    int          m_NumAttribs;
    int          m_NumTags;
    int          m_EndOfFileOffset;
};

// Every version's attribute record widened to this form.
struct BXMLBuilderAttribItem
{
    int   m_NameStringIndex;
    int   m_ValueIndex;
    int   m_ValueLen;
    short m_ValueType;
};

struct BXMLTagItem
{
    int            m_NameStringIndex;
    int            m_ValueIndex;
    int            m_ValueLen;
    short          m_ValueType;
    TagInfo        m_TagInfo;
    // Children are one run of tag indices: first 5 and count 3 mean tags 5, 6 and 7.
    int            m_FirstChildIndex;
    int            m_NumChildren;
    int            m_FirstAttribIndex;
    int            m_NumAttribs;
};
typedef BXMLTagItem BXMLBuilderTagItem;

// The attribute records of versions 1002-1003 and 1000-1001, for their sizes.
struct BXMLBuilderUShortAttribItem
{
    int            m_NameStringIndex;
    int            m_ValueIndex;
    unsigned short m_ValueLen;
    short          m_ValueType;
};
struct BXMLBuilderOldAttribItem
{
    int m_NameStringIndex;
    int m_ValueIndex;
};
// The size agrees with the stored one only because of padding: the fields take 14 bytes and
// alignment adds two.
static_assert(sizeof(BXMLBuilderAttribItem) == BXMLBuilderAttribItem_Size, "attribute record");
static_assert(sizeof(BXMLBuilderUShortAttribItem) == BXMLBuilderUShortAttribItem_Size, "attribute record");
static_assert(sizeof(BXMLBuilderOldAttribItem) == BXMLBuilderOldAttribItem_Size, "attribute record");
static_assert(sizeof(BXMLTagItem) == BXMLTagItem_Size, "tag record");
static_assert(sizeof(BXMLFileHeader) == BXMLFileHeader_Size, "file header");

struct BXMLStreamingHeader
{
    unsigned int m_Zero[2];
    int          m_NumStreamValues;
    int          m_StreamingHeapSizeOnDisk;
    int          m_StreamingHeapSizeUncompressed;
};

namespace BinaryXML
{
// Bytes per counted element; 0 for types that carry no bytes in the value block.
inline int GetElementSize(int valueType)
{
    //                                 NONE STRING BINARY INT UINT FLOAT DOUBLE VECTOR MATRIX VECTOR2 VECTOR3C BOOL QUATERNION
    static const unsigned char kSizes[] = {0, 0, 1, 4, 4, 4, 8, 16, 64, 0, 12, 4, 16};
    // The cast turns a negative type into a large number, so one test covers both ends of the
    // table.
    return (unsigned int)valueType < sizeof(kSizes) ? kSizes[valueType] : 0;
}

// Width of the words that are swapped: 8 for doubles, 1 for raw bytes, 4 for the rest.
inline int GetWordSize(int valueType)
{
    // A value can hold several words: a matrix of 64 bytes is swapped as sixteen words of 4.
    if (valueType == XMLVal_DOUBLE)
        return 8;
    if (valueType == XMLVal_BINARY)
        return 1;
    return 4;
}

inline unsigned int ReadU32(const unsigned char* p)
{
    // The bytes are widened to unsigned before the shift, since a top byte of 0x80 or more would
    // not fit a signed int; 00 00 04 00 gives 1024.
    return ((unsigned int)p[0] << 24) | ((unsigned int)p[1] << 16) | ((unsigned int)p[2] << 8) | p[3];
}
inline int ReadS32(const unsigned char* p) { return (int)ReadU32(p); }
inline unsigned short ReadU16(const unsigned char* p) { return (unsigned short)((p[0] << 8) | p[1]); }
inline short ReadS16(const unsigned char* p) { return (short)ReadU16(p); }

inline void WriteU32(unsigned char* p, unsigned int v)
{
    p[0] = (unsigned char)(v >> 24);
    p[1] = (unsigned char)(v >> 16);
    p[2] = (unsigned char)(v >> 8);
    p[3] = (unsigned char)v;
}
inline void WriteU16(unsigned char* p, unsigned int v)
{
    p[0] = (unsigned char)(v >> 8);
    p[1] = (unsigned char)v;
}

// Copies count words of wordSize bytes between file order and host order (the same swap both ways).
inline void SwapCopy(void* pDst, const void* pSrc, int numBytes, int wordSize)
{
    unsigned char* d = static_cast<unsigned char*>(pDst);
    const unsigned char* s = static_cast<const unsigned char*>(pSrc);
    if (wordSize == 4)
    {
        // Whole words only: of 10 bytes the first 8 are converted and the last 2 of the
        // destination stay as they were. memcpy allows unaligned addresses, and since each word is
        // read before it is written, source and destination may be the same.
        for (int i = 0; i + 4 <= numBytes; i += 4)
        {
            unsigned int v;
            memcpy(&v, s + i, 4);
            // The swap is unconditional, which gives host order on a little-endian machine.
            v = __builtin_bswap32(v);
            memcpy(d + i, &v, 4);
        }
    }
    else if (wordSize == 8)
    {
        for (int i = 0; i + 8 <= numBytes; i += 8)
        {
            unsigned long long v;
            memcpy(&v, s + i, 8);
            v = __builtin_bswap64(v);
            memcpy(d + i, &v, 8);
        }
    }
    else
        memmove(d, s, numBytes);
}

void ReadFileHeader(const unsigned char* p, BXMLFileHeader* pHeader);
void WriteFileHeader(unsigned char* p, const BXMLFileHeader& header);
void WriteTagItem(unsigned char* p, const BXMLTagItem& item);
void WriteAttribItem(unsigned char* p, const BXMLBuilderAttribItem& item);

inline int GetAttribItemSize(int version)
{
    // Gives 16, 12 or 8 bytes; the loader steps through the file by this, so it must agree with
    // the fields ReadAttribItem takes.
    return version >= 1004 ? BXMLBuilderAttribItem_Size : version >= 1002 ? BXMLBuilderUShortAttribItem_Size : BXMLBuilderOldAttribItem_Size;
}

inline void ReadTagItem(const unsigned char* p, BXMLTagItem* pItem)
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

// Widens a record of the given version's attribute form.
inline void ReadAttribItem(const unsigned char* p, int version, BXMLBuilderAttribItem* pItem)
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
        // The short length is read unsigned, so it reaches 65535, and the type sits at offset 10
        // instead of 12.
        pItem->m_ValueLen = ReadU16(p + 8);
        pItem->m_ValueType = ReadS16(p + 10);
    }
    else
    {
        // These records hold only the two indices, so every value counts as a string and no length
        // is known.
        pItem->m_ValueLen = 0;
        pItem->m_ValueType = XMLVal_STRING;
    }
}
} // namespace BinaryXML
