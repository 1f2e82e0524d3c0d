// The read-only binary XML document: loads a whole document of versions 1000 to 1004 into memory and
// answers navigation and value queries. Values stay in file byte order and are swapped by the getters.
#pragma once

#include "Engine/Data/IXMLReader.h"
#include "Engine/Data/XMLAttrib.h"
#include "Engine/IO/CompressedInputStream.h"
#include "Engine/IO/ISeekableInputStream.h"
#include "Engine/IO/WiiFileInputStream.h"
#include "Engine/IO/ZLibCompression.h"
#include "Engine/Data/XMLStringIndex.h"
#include "Engine/Data/XMLTag.h"

class BinaryXMLLoader;

class XMLReader : public IXMLReader
{
public:
    enum { MAX_CHILD_SEARCHES = 20, MAX_ATTRIB_SEARCHES = 20 };

    XMLReader();
    virtual ~XMLReader();

    int  LoadFromBXML(const char* pPath);
    int  LoadFromBXML(IInputStream* pInputStream);
    void Unload();

    // A value's elements as the file stores them (big-endian), for tools that copy documents; null
    // for strings, streamed values and no value.
    const void* GetStoredValue(void* hTag);
    const void* GetStoredValue(unsigned long hAttrib);

    int         GetStringID(const char* pString, int* pStringID);
    const char* GetString(int stringID);
    int         GetString(int stringID, char* pBuffer, int bufferLen);

    void* GetRootTag() override;
    void* GetCurrentTag() override;
    void  SetCurrentTag(void* hTag) override;
    int   GetChildNum(void* hTag) override;
    int   GetChildNum(void* parentHandle, const char* pName) override;
    void* GetParentTag(void* childHandle) override;
    void* FindFirstChild(void* parentHandle, const char* pName) override;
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
    int         GetTagValue(void* hTag, const void** pValue, int* pBufferLen) override;
    int         GetTagValue(void* hTag, void* pValue, int bufferLen) override;
    const char* GetTagValueString(void* hTag) override;
    int         GetTagValue(void* hTag, char* pValue, int bufferLen) override;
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

private:
    struct ChildSearch
    {
        XMLTag*     m_pParentTag;
        int         m_CurrentChildIndex;
        int         m_SearchStringID;   // -1 for any name
    };
    struct AttribSearch
    {
        XMLTag* m_pParentTag;
        int     m_CurrentAttribIndex;
        int     m_SearchStringID;
    };

    XMLTag*     GetChild(const XMLTag* pTag, int index) { return &m_pTags[pTag->GetFirstChildIndex() + index]; }
    XMLAttrib*  GetAttrib(const XMLTag* pTag, int index) { return &m_pAttribs[pTag->GetFirstAttribIndex() + index]; }
    const char* TagName(const XMLTag* pTag) const { return m_pStringTable[pTag->GetNameStringID()]; }
    const char* TagString(const XMLTag* pTag) const { return m_pStringTable[pTag->GetValueIndex()]; }
    const char* AttribString(const XMLAttrib* pAttrib) const { return m_pStringTable[pAttrib->GetValueIndex()]; }
    // Values of types with elements; ids were checked when the document was loaded.
    const void* ValueOf(int valueIndex) const
    {
        return m_pBinaryValueHeap != nullptr ? static_cast<const char*>(m_pBinaryValueHeap) + valueIndex : nullptr;
    }
    // What the checks found while the records were read; reported once all of them have arrived, so
    // that a short stream is reported before anything found in the records. -1 for nothing found.
    struct RecordChecks
    {
        int m_BadAttrib;
        int m_BadTag;
        int m_FirstStreamingTag;
        unsigned long long* m_pChildMarks;   // a bit for each tag a checked record lists as a child
    };
    int         ReadAttribRecords(BinaryXMLLoader& loader, const BXMLFileHeader& header, RecordChecks* pChecks);
    int         ReadTagRecords(BinaryXMLLoader& loader, const BXMLFileHeader& header, RecordChecks* pChecks);
    void        CheckAttribs(const BXMLFileHeader& header, int first, int count, RecordChecks* pChecks);
    void        CheckTags(const BXMLFileHeader& header, int first, int count, RecordChecks* pChecks);
    void        FillParents();
    int         ReportRecordChecks(const RecordChecks& checks);
    int     CheckChildSearchID(int childSearchID);
    int     CheckAttribSearchID(int attribSearchID);
    // Shared checks of the typed getters: 1 when numValues elements of an accepted type may be read.
    int     CheckTagTyped(XMLTag* pTag, int acceptedType, int alsoType, int numValues);
    int     CheckAttribTyped(XMLAttrib* pAttrib, int acceptedType, int alsoType, int numValues);
    // The interned text of a caller's name, or null when the document does not hold it.
    const char* FindString(const char* pText, int* pStringID);

    int          m_NumStrings;
    char*        m_pStringHeap;
    char**       m_pStringTable;
    XMLStringIndex m_StringToIDHashTable;
    void*        m_pBinaryValueHeap;
    int          m_BinaryValueHeapSize;
    void*        m_pStreamValueHeap;
    int          m_StreamValueHeapSize;
    // Records in file order: tag i is m_pTags[i], so children and attributes are index ranges.
    XMLTag*      m_pTags;
    int*         m_pParentIndices;   // parent tag number of each tag, -1 for the root
    int          m_HasParents;
    int          m_NumTags;
    XMLAttrib*   m_pAttribs;
    int          m_NumAttribs;
    XMLTag*      m_pRootTag;
    XMLTag*      m_pCurrentTag;

    int          m_AvailableAttribSearches[MAX_ATTRIB_SEARCHES];
    AttribSearch m_AttribSearches[MAX_ATTRIB_SEARCHES];
    int          m_NumAvailableAttribSearches;
    int          m_AvailableChildSearches[MAX_CHILD_SEARCHES];
    ChildSearch  m_ChildSearches[MAX_CHILD_SEARCHES];
    int          m_NumAvailableChildSearches;
    // Streamed values would be read from here; no load keeps a stream, so it stays null.
    ISeekableInputStream* m_pStream;
    FileInputStream       m_FileInput;
    CompressedInputStream m_CompressedInputStream;
    ZLibCompression       m_Compression;
};
