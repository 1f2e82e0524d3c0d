// The editable binary XML document: every tag and attribute is a record of its own; names and string
// values live once in a reference-counted string table; other values are buffers in host byte order,
// swapped by the loader and the writer.
#pragma once

#include "Engine/Data/BinaryXMLFormat.h"
#include "Engine/IO/CompressedInputStream.h"
#include "Engine/IO/CompressedOutputStream.h"
#include "Engine/IO/ZLibCompression.h"
#include "Engine/Data/IXMLBuilder.h"
#include "Engine/Data/XMLStringMap.h"

#include <stddef.h>

// The value union carries no tag of its own: m_ValueType decides which member may be read. A
// string value is a key of the shared table and gives back a reference, while any other value is a
// buffer that belongs to this record alone.
struct XMLBuilderAttrib
{
    const char* m_pName;
    union
    {
        const char* m_pStringValue;
        void*       m_pValue;
    };
    int   m_ValueLen;
    short m_ValueType;
};

// Children are reached through an array of pointers, so a child record keeps its address when the
// array is regrown. Attributes lie in the array itself, so regrowing it or closing a gap can move
// them, and a pointer to an XMLBuilderAttrib should not be kept across such a change.
struct XMLBuilderTag
{
    const char* m_pName;
    union
    {
        const char* m_pStringValue;   // a string table key, or a streamed tag's own copy
        void*       m_pValue;
    };
    short             m_ValueType;
    TagInfo           m_TagInfo;
    // Counts whole elements of m_ValueType, not bytes, so a size in bytes has to be worked out
    // from the type as well.
    int               m_NumValueElements;
    XMLBuilderTag*    m_pParent;
    XMLBuilderTag**   m_pChildren;
    // No capacity is stored beside this count or m_NumAttribs, so code that adds an entry cannot
    // read from the record how much room is left.
    int               m_NumChildren;
    XMLBuilderAttrib* m_pAttribs;
    int               m_NumAttribs;
};

// Used here only by reference, so the declaration is enough and users of this header do not need
// the loader's definition.
class BinaryXMLLoader;

class XMLBuilder : public IXMLBuilder
{
public:
    // Each kind of search has 20 slots, so a search left open takes one away from every later user
    // of the builder. MAX_NAME_LENGTH leaves out the terminator: buffers for 255 characters are
    // declared with 256.
    enum { MAX_CHILD_SEARCHES = 20, MAX_ATTRIB_SEARCHES = 20, MAX_NAME_LENGTH = 255 };

    XMLBuilder();
    // A builder given a block size keeps its records, values and texts in blocks of that size, all
    // given back when it goes: a document built once to be written (a save) makes no heap call per
    // record. What it removes or replaces is kept until then.
    explicit XMLBuilder(int storageBlockBytes);
    virtual ~XMLBuilder();

    void Unload();
    int  LoadFromBXML(IInputStream* pStream);
    int  WriteBinaryXML(ISeekableOutputStream* pStream, ICompression::CompressionLevelID compression);

    static int CountIntChars(int number);

    // Reading.
    void* GetRootTag() override;
    void* GetCurrentTag() override;
    void  SetCurrentTag(void* hTag) override;
    int   GetChildNum(void* hTag) override;
    int   GetChildNum(void* parentHandle, const char* pName) override;
    void* GetParentTag(void* childHandle) override;
    // Gives no search ID, so nothing has to be closed afterwards, unlike OpenChildSearch.
    void* FindFirstChild(void* parentHandle, const char* pName) override;
    // The position and a copy of the pattern are kept in a slot of the builder, named by the ID
    // that comes back through pOutChildSearchID. GetNextChild and GetPrevChild need that ID, and
    // CloseChildSearch is what gives the slot back.
    void* OpenChildSearch(void* hTag, const char* pString, int* pOutChildSearchID) override;
    void  CloseChildSearch(int childSearchID) override;
    void* GetNextChild(int childSearchID) override;
    void* GetPrevChild(int childSearchID) override;

    int IsIntValueType(void* hTag) override;
    int IsUnsignedIntValueType(void* hTag) override;
    int IsFloatValueType(void* hTag) override;
    int IsDoubleValueType(void* hTag) override;
    int IsVector2ValueType(void* hTag) override;
    int IsVectorValueType(void* hTag) override;
    int IsVector3cValueType(void* hTag) override;
    int IsQuaternionValueType(void* hTag) override;
    int IsMatrixValueType(void* hTag) override;
    int IsBinaryValueType(void* hTag) override;
    int IsStringValueType(void* hTag) override;
    int IsBOOLValueType(void* hTag) override;

    int         GetTagNameLength(void* hTag) override;
    void        GetTagName(void* hTag, char* pBuffer, int bufferLen) override;
    int         HasValue(void* hTag) override;
    int         GetTagValueSize(void* hTag) override;
    int         GetTagValueStringLength(void* hTag) override;
    // Hands back an address and a length through its parameters, where the next overload fills a
    // buffer that the caller provides.
    int         GetTagValue(void* hTag, const void** pValue, int* pBufferLen) override;
    int         GetTagValue(void* hTag, void* pValue, int bufferLen) override;
    const char* GetTagValueString(void* hTag) override;
    int         GetTagValue(void* hTag, char* pValue, int bufferLen) override;
    // Booleans are passed as int here, so an overload named GetTagValue would have the same
    // signature as the int one. The separate name is what tells them apart, and the BOOL setters
    // and adders follow the same pattern.
    int         GetTagValueBOOL(void* hTag, int* pValue, int numValues) override;
    int         GetTagValue(void* hTag, unsigned int* pValue, int numValues) override;
    int         GetTagValue(void* hTag, int* pValue, int numValues) override;
    int         GetTagValue(void* hTag, float* pValue, int numValues) override;
    int         GetTagValue(void* hTag, double* pValue, int numValues) override;
    int         GetTagValue(void* hTag, Vector* pValue, int numValues) override;
    int         GetTagValue(void* hTag, Vector3c* pValue, int numValues) override;
    int         GetTagValue(void* hTag, Quaternion* pValue, int numValues) override;
    int         GetTagValue(void* hTag, Matrix* pValue, int numValues) override;

    unsigned long FindFirstAttrib(void* parentHandle, const char* pName) override;
    unsigned long OpenAttribSearch(void* hTag, const char* pString, int* pOutAttribSearchID) override;
    void          CloseAttribSearch(int attribSearchID) override;
    unsigned long GetNextAttrib(int attribSearchID) override;
    unsigned long GetPrevAttrib(int attribSearchID) override;

    // From here on the same names are overloaded on the handle: void* means a tag, unsigned long
    // an attribute. A bare literal 0 converts equally well to both and does not compile, so a null
    // handle needs its type spelled out.
    int IsIntValueType(unsigned long hAttrib) override;
    int IsUnsignedIntValueType(unsigned long hAttrib) override;
    int IsFloatValueType(unsigned long hAttrib) override;
    int IsDoubleValueType(unsigned long hAttrib) override;
    int IsVector2ValueType(unsigned long hAttrib) override;
    int IsVector3ValueType(unsigned long hAttrib) override;
    int IsVector3cValueType(unsigned long hAttrib) override;
    int IsVector4ValueType(unsigned long hAttrib) override;
    int IsQuaternionValueType(unsigned long hAttrib) override;
    int IsMatrix44ValueType(unsigned long hAttrib) override;
    int IsBinaryValueType(unsigned long hAttrib) override;
    int IsStringValueType(unsigned long hAttrib) override;
    int IsBOOLValueType(unsigned long hAttrib) override;

    int         GetAttribNameLength(unsigned long hAttrib) override;
    int         GetAttribName(unsigned long hAttrib, char* pBuffer, int bufferLen) override;
    int         GetAttribValueSize(unsigned long hAttrib) override;
    int         GetAttribValueStringLength(unsigned long hAttrib) override;
    const char* GetAttribValueString(unsigned long hAttrib) override;
    int         GetAttribValue(unsigned long hAttrib, char* pValue, int bufferLen) override;
    int         GetAttribValue(unsigned long hAttrib, unsigned int* pValue, int numValues) override;
    int         GetAttribValue(unsigned long hAttrib, int* pValue, int numValues) override;
    int         GetAttribValueBOOL(unsigned long hAttrib, int* pValue, int numValues) override;
    int         GetAttribValue(unsigned long hAttrib, float* pValue, int numValues) override;
    int         GetAttribValue(unsigned long hAttrib, double* pValue, int numValues) override;
    int         GetAttribValue(unsigned long hAttrib, Vector* pValue, int numValues) override;
    int         GetAttribValue(unsigned long hAttrib, Vector3c* pValue, int numValues) override;
    int         GetAttribValue(unsigned long hAttrib, Quaternion* pValue, int numValues) override;
    int         GetAttribValue(unsigned long hAttrib, Matrix* pValue, int numValues) override;

    // Editing.
    void*         AddTag(void* hParent, void* hSourceTag) override;
    // Text typed as char* selects this overload, but the same text held in a void* selects the one
    // above and is taken for a source tag.
    void*         AddTag(void* hParent, const char* pName) override;
    unsigned long AddAttrib(void* hParent, const char* pName, const char* pValue) override;
    unsigned long AddAttrib(void* hParent, const char* pName, const void* pValue, int length) override;
    unsigned long AddAttrib(void* hParent, const char* pName, const unsigned int* pValue, int numValues) override;
    unsigned long AddAttribBOOL(void* hParent, const char* pName, const int* pValue, int numValues) override;
    unsigned long AddAttrib(void* hParent, const char* pName, const int* pValue, int numValues) override;
    unsigned long AddAttrib(void* hParent, const char* pName, const float* pValue, int numValues) override;
    unsigned long AddAttrib(void* hParent, const char* pName, const double* pValue, int numValues) override;
    unsigned long AddAttrib(void* hParent, const char* pName, const Vector* pValue, int numValues) override;
    unsigned long AddAttrib(void* hParent, const char* pName, const Vector3c* pValue, int numValues) override;
    unsigned long AddAttrib(void* hParent, const char* pName, const Quaternion* pValue, int numValues) override;
    unsigned long AddAttrib(void* hParent, const char* pName, const Matrix* pValue, int numValues) override;
    int           RemoveTag(void* hTag) override;
    int           RemoveAttrib(void* hTag, unsigned long hAttrib) override;
    char*         GetTagPath(void* hTag, char* pPathOut, int pathLen) override;
    int           EnableTagStreaming(void* hTag, ICompression::CompressionLevelID compression) override;
    int           DisableTagStreaming(void* hTag) override;
    int           IsTagStreaming(void* hTag) override;
    ICompression::CompressionLevelID GetTagStreamingCompression(void* hTag) override;
    int   SetTagName(void* hTag, const char* pName) override;
    // Pointers to types without an overload of their own convert to const void* and land here
    // without a warning. A call with a short* and 3 is then read as a length of 3, not as three
    // elements.
    int   SetTagValue(void* hTag, const void* pValue, int length) override;
    int   SetTagValue(void* hTag, const char* pValue) override;
    int   SetTagValue(void* hTag, const unsigned int* pValue, int numValues) override;
    int   SetTagValueBOOL(void* hTag, const int* pValue, int numValues) override;
    int   SetTagValue(void* hTag, const int* pValue, int numValues) override;
    int   SetTagValue(void* hTag, const float* pValue, int numValues) override;
    int   SetTagValue(void* hTag, const double* pValue, int numValues) override;
    int   SetTagValue(void* hTag, const Vector* pValue, int numValues) override;
    int   SetTagValue(void* hTag, const Vector3c* pValue, int numValues) override;
    int   SetTagValue(void* hTag, const Quaternion* pValue, int numValues) override;
    int   SetTagValue(void* hTag, const Matrix* pValue, int numValues) override;
    char* GetAttribPath(void* hParentTag, unsigned long hAttrib, char* pPathOut, int pathLen) override;
    int   SetAttribName(unsigned long hAttrib, const char* pName) override;
    int   SetAttribValue(unsigned long hAttrib, const char* pValue) override;
    int   SetAttribValue(unsigned long hAttrib, const void* pValue, int length) override;
    int   SetAttribValue(unsigned long hAttrib, const unsigned int* pValue, int numValues) override;
    int   SetAttribValueBOOL(unsigned long hAttrib, const int* pValue, int numValues) override;
    int   SetAttribValue(unsigned long hAttrib, const int* pValue, int numValues) override;
    int   SetAttribValue(unsigned long hAttrib, const float* pValue, int numValues) override;
    int   SetAttribValue(unsigned long hAttrib, const double* pValue, int numValues) override;
    int   SetAttribValue(unsigned long hAttrib, const Vector* pValue, int numValues) override;
    int   SetAttribValue(unsigned long hAttrib, const Vector3c* pValue, int numValues) override;
    int   SetAttribValue(unsigned long hAttrib, const Quaternion* pValue, int numValues) override;
    int   SetAttribValue(unsigned long hAttrib, const Matrix* pValue, int numValues) override;

    // Reference count of a text in the string table; 0 when it is not there.
    int GetStringRefCount(const char* pString);

private:
    // State of one open child search. It refers to its parent by plain pointer, so it must not be
    // used once that tag is destroyed.
    struct ToolChildSearch
    {
        XMLBuilderTag* m_pParentTag;
        // An index rather than a pointer, so adding or removing children in the middle of a search
        // can shift which child comes next.
        int            m_CurrentChildIndex;
        // An own copy, so the caller's pattern may go away once the search is open.
        char           m_SearchString[MAX_NAME_LENGTH + 1];
    };
    struct ToolAttribSearch
    {
        XMLBuilderTag* m_pParentTag;
        int            m_CurrentAttribIndex;
        char           m_SearchString[MAX_NAME_LENGTH + 1];
    };
    // Places worked out for one tag before the body is written, since the pointers in the records
    // mean nothing in a file. The array runs parallel to the global tag list: entry i belongs to
    // tag i.
    struct TagWriteStruct
    {
        // One start index is enough when the children sit side by side: a start of 5 with 3
        // children covers entries 5, 6 and 7.
        int m_ChildStartIndex;
        int m_AttribStartIndex;
        int m_BinaryValueIndex;
    };
    struct AttribWriteStruct
    {
        int m_BinaryValueIndex;
    };
    class WriteSink;
    // Every string table text is kept behind a header holding its serial and, while a document is
    // written, its id in the file.
    enum { STRING_HEADER_BYTES = 16, ORDER_FIRST_BUCKETS = 1024, ORDER_GROW_BUCKETS = 512 };
    // Finds the header from the text's address alone, so pKey must be the pointer held by the
    // table; an equal text from elsewhere has no header in front of it. An 8-byte serial and a
    // 4-byte id take 12 of the 16 header bytes.
    static unsigned long long StringSerial(const char* pKey);
    // Changes only the header, not the text, which is why a const key is accepted. The id holds
    // for the write in progress and must not be relied on in a later one.
    static void               SetStringWriteID(const char* pKey, int id);
    static int                StringWriteID(const char* pKey);
    // The memory starts at the header and not at pKey, so a key must not be passed to StorageFree
    // directly.
    void                      FreeStringKey(const char* pKey);
    // A growth of the bucket count that orders the written strings, before the text of m_Serial.
    struct TableGrowth
    {
        // The first text to which the new count applies: a growth recorded with serial 40 affects
        // text 40 and later ones, while text 39 was still placed with the former count.
        unsigned long long m_Serial;
        int                m_Capacity;
    };

    // Blocks form a chain through m_pNext, which is how all of them can be given back together. A
    // request larger than m_Size - m_Used does not fit in what is left of a block.
    struct StorageBlock
    {
        StorageBlock* m_pNext;
        size_t        m_Used;
        size_t        m_Size;
    };
    // The records' own memory: the heap, or the builder's blocks when it was given a block size.
    void* StorageAlloc(size_t bytes);
    // The result may be a new address, so the owner's field has to be updated from it. With
    // blocks, the place left behind stays occupied until the builder goes, so growing in small
    // steps costs memory.
    void* StorageRealloc(void* p, size_t bytes);
    // Takes only what the Storage functions handed out. With blocks, the memory comes back when
    // the builder goes and not at this call.
    void  StorageFree(void* p);
    // The copy stays outside the string table: it has no header and no reference count, and must
    // not be passed to RemoveStringRef.
    char* StorageDuplicate(const char* pText);
    // Takes the address of the value field, so tags and attributes can share it. The new size is
    // 64 bits wide because a count times an element size can pass the int range: 200,000,000
    // elements of 16 bytes are 3,200,000,000 bytes.
    int   ReplaceValueBuffer(void** ppValue, int oldBytes, const void* pHostValue, long long bytes);

    // Records must keep the returned key and not pString, because the header and the reference
    // count belong to the table's text. Each reference taken needs one RemoveStringRef.
    const char*       AddStringRef(const char* pString);
    // The explicit length allows a text that is part of a longer buffer and has no terminator of
    // its own.
    const char*       AddStringRef(const char* pString, size_t length);
    // When this drops the last reference, the key must no longer be used, not even for comparing.
    void              RemoveStringRef(const char* pString);
    // Gives the record itself, so that a value can be stored in it; the public overloads return a
    // handle instead.
    XMLBuilderAttrib* AddAttrib(void* hParent, const char* pName);
    // Sets a value given in host order; the tag Vector setter and the loader go through it.
    int  StoreTagValue(XMLBuilderTag* pTag, int valueType, const void* pHostValue, int numValues);
    // pHostValue is untyped, so the caller answers for the match: it must point to numValues
    // elements of the kind that valueType names.
    int  StoreAttribValue(XMLBuilderAttrib* pAttrib, int valueType, const void* pHostValue, int numValues);
    // Treats an array of T as plain floats: numValues 2 with floatsPerElement 4 means 8 floats are
    // read from pValue.
    template <typename T> int StoreTagFloats(void* hTag, int valueType, const T* pValue, int numValues, int floatsPerElement);
    template <typename T> int StoreAttribFloats(unsigned long hAttrib, int valueType, const T* pValue, int numValues, int floatsPerElement);
    // Works on the address of the name field, so tags and attributes share it. The order matters
    // when the old and new names are equal: taking the new reference first moves the count 1, 2,
    // 1, while dropping first would reach 0 and lose the text.
    int  StoreName(const char** ppName, const char* pName);
    // Takes the fields by address to serve both record kinds; the union makes m_pValue and
    // m_pStringValue the same storage, so a void** reaches the text too. ownCopy separates a
    // streamed tag's private copy from a table key.
    int  StoreText(void** ppValue, short* pValueType, int* pCount, int ownCopy, const char* pValue);
    // Needs the whole tag and not just the text, because the pointer alone does not show whether
    // it is a counted key or a private copy, and the two are given back differently.
    void ReleaseTagText(XMLBuilderTag* pTag);
    void DestroyTag(XMLBuilderTag* pTag);
    void ForgetSubtree(XMLBuilderTag* pTag);
    // The copy needs buffers of its own: if two records shared one, replacing or freeing the value
    // in one would leave the other with a dead pointer.
    int  CopyValues(XMLBuilderTag* pCopy, XMLBuilderTag* pSource);
    // Descends one call per level of nesting, so the depth of the document sets the stack use.
    int  RecursiveProcessTagItem(BinaryXMLLoader& loader, XMLBuilderTag* pTag, int tagIndex);
    int  LoadTagTree(BinaryXMLLoader& loader);
    // Takes bytes as they stand in the file, whereas StoreTagValue and StoreAttribValue expect
    // host order; mixing them up would swap a value twice or not at all.
    int  SetFileValue(XMLBuilderTag* pTag, XMLBuilderAttrib* pAttrib, int valueType, const unsigned char* pBytes, int count);
    int  NameMatches(const char* pName, const char* pSearch) const;
    int  FindSameNameIndex(XMLBuilderTag* pTag) const;

    // Has to come before RecursiveAddToGlobalLists, whose arrays are passed without a capacity and
    // so must already be large enough for these totals.
    int  RecursiveGetTotals(XMLBuilderTag* pTag, int* pTotalTagCount, int* pTotalAttribCount);
    // The list counts are passed by pointer so that all levels of the recursion append to the same
    // lists.
    void RecursiveAddToGlobalLists(XMLBuilderTag* pTag, int tagIndex, XMLBuilderTag** pTagList,
                                   TagWriteStruct* pTagWriteStructs, int* pTagListNum,
                                   XMLBuilderAttrib** pAttribList, int* pAttribListNum, int* pStack);
    void FindNameValueStringIndices(const char* pName, int* pNameIndex, const char* pValue, int* pValueIndex);
    // The lists and their write structs are matched by position, so neither may be reordered
    // between being filled and being written.
    int  WriteBody(WriteSink& sink, const BXMLFileHeader& fileHeader, const char* const* pStrings, XMLBuilderTag** pGlobalTagList,
                   TagWriteStruct* pTagWriteStructs, XMLBuilderAttrib** pGlobalAttribList,
                   AttribWriteStruct* pAttribWriteStructs);
    int  WriteStreamedValues(ISeekableOutputStream* pStream, XMLBuilderTag** pGlobalTagList, int numTags, int numStreamed);
    // The texts of the string table in the order they are written, and their bytes with the
    // terminators; null when memory runs out.
    const char** OrderStringsForWrite(long long* pTotalBytes);

    // Names and string values in the records point into this table, so the tag tree must be taken
    // down before the texts are.
    XMLStringMap     m_StringTable;
    // The first m_NumAvailableAttribSearches entries are the IDs of free slots. With all 20 free,
    // opening a search leaves 19 and closing it makes 20 again; closing the same ID twice would
    // list it twice and let two searches share a slot.
    int              m_AvailableAttribSearches[MAX_ATTRIB_SEARCHES];
    ToolAttribSearch m_AttribSearches[MAX_ATTRIB_SEARCHES];
    int              m_NumAvailableAttribSearches;
    // Free list for the child searches, kept in the same way but counted separately, so the two
    // kinds do not use up each other's slots.
    int              m_AvailableChildSearches[MAX_CHILD_SEARCHES];
    ToolChildSearch  m_ChildSearches[MAX_CHILD_SEARCHES];
    int              m_NumAvailableChildSearches;
    XMLBuilderTag*   m_pRootTag;
    // Points into the tree without owning anything, so it must not be left on a tag that is being
    // destroyed.
    XMLBuilderTag*   m_pCurrentTag;
    ZLibCompression        m_Compression;
    // Both streams and the compressor belong to the builder and carry state during a load or a
    // write, so one builder cannot run two of these at once.
    CompressedOutputStream m_CompressedOutputStream;
    CompressedInputStream  m_CompressedInputStream;
    // What orders the written strings: every text's serial (kept before its text), and the bucket
    // count of the table that files are laid out by, with the points at which it grew.
    unsigned long long m_NextStringSerial;
    int                m_OrderCapacity;
    // Kept because a text's bucket depends on the count at the time it was placed. Going through
    // the growths in serial order gives the same layout again, which the final count alone could
    // not.
    TableGrowth*       m_pOrderGrowths;
    int                m_NumOrderGrowths;
    StorageBlock*      m_pStorage;
    // Settles whether memory comes from the heap or from blocks. It has to stay the same while any
    // record lives, since memory from one source cannot be released as if it came from the other.
    size_t             m_StorageBlockBytes;
};
