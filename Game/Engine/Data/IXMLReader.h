// Reading a binary XML document as a tree: tags are void* handles, attributes unsigned long handles,
// both owned by the document, 0 meaning none. Tag navigation moves the current tag; attribute
// operations never do.
#pragma once

// Forward declarations are enough here because the math types appear only as pointers, so
// including this header pulls in no math headers.
class Vector;
class Vector3c;
class Quaternion;
class Matrix;

// The handle's type picks the overload: void* reaches the tag version of a query and unsigned long
// the attribute version. A literal 0 converts equally well to both, so a call such as
// IsIntValueType(0) does not compile; pass a typed variable instead.
class IXMLReader
{
public:
    // Virtual, so that an implementation can be deleted through a pointer to this interface.
    virtual ~IXMLReader() {}

    virtual void* GetRootTag() = 0;
    virtual void* GetCurrentTag() = 0;
    // Code that navigates and must leave the reader as it found it saves GetCurrentTag first and
    // hands the result back here, as ObjectScope does.
    virtual void  SetCurrentTag(void* hTag) = 0;
    virtual int   GetChildNum(void* hTag) = 0;
    virtual int   GetChildNum(void* parentHandle, const char* pName) = 0;
    virtual void* GetParentTag(void* childHandle) = 0;
    virtual void* FindFirstChild(void* parentHandle, const char* pName) = 0;
    // Returns the first match and writes an ID for the search. The pattern is to call GetNextChild
    // with that ID until it returns null, then CloseChildSearch, also when the loop is left early;
    // FindMember in ObjectUtil.cpp is the model.
    virtual void* OpenChildSearch(void* hTag, const char* pString, int* pOutChildSearchID) = 0;
    virtual void  CloseChildSearch(int childSearchID) = 0;
    virtual void* GetNextChild(int childSearchID) = 0;
    virtual void* GetPrevChild(int childSearchID) = 0;

    virtual int IsIntValueType(void* hTag) = 0;
    virtual int IsUnsignedIntValueType(void* hTag) = 0;
    virtual int IsFloatValueType(void* hTag) = 0;
    virtual int IsDoubleValueType(void* hTag) = 0;
    virtual int IsVector2ValueType(void* hTag) = 0;
    virtual int IsVectorValueType(void* hTag) = 0;
    // Tells the two stored vector layouts apart. ObjectUtil::GetNumVectors relies on it to divide
    // the value's size by 12 or by 16 bytes.
    virtual int IsVector3cValueType(void* hTag) = 0;
    virtual int IsQuaternionValueType(void* hTag) = 0;
    virtual int IsMatrixValueType(void* hTag) = 0;
    virtual int IsBinaryValueType(void* hTag) = 0;
    virtual int IsStringValueType(void* hTag) = 0;
    virtual int IsBOOLValueType(void* hTag) = 0;

    virtual int         GetTagNameLength(void* hTag) = 0;
    virtual void        GetTagName(void* hTag, char* pBuffer, int bufferLen) = 0;
    virtual int         HasValue(void* hTag) = 0;
    // A size in bytes, not a count of values: an array of 12 ints of 4 bytes each reports 48.
    virtual int         GetTagValueSize(void* hTag) = 0;
    virtual int         GetTagValueStringLength(void* hTag) = 0;
    // Hands out a pointer to the value and its length instead of filling a buffer of the caller's.
    virtual int         GetTagValue(void* hTag, const void** pValue, int* pBufferLen) = 0;
    // Catches every object pointer without an overload of its own, because such pointers convert
    // to void*. The last argument then means a length of the buffer and not a number of values, so
    // passing an unlisted type compiles but changes the meaning of the call.
    virtual int         GetTagValue(void* hTag, void* pValue, int bufferLen) = 0;
    virtual const char* GetTagValueString(void* hTag) = 0;
    virtual int         GetTagValue(void* hTag, char* pValue, int bufferLen) = 0;
    // Needs a name of its own: the flags are written to int, so an overload of GetTagValue would
    // have the same signature as the integer one.
    virtual int         GetTagValueBOOL(void* hTag, int* pValue, int numValues) = 0;
    virtual int         GetTagValue(void* hTag, unsigned int* pValue, int numValues) = 0;
    virtual int         GetTagValue(void* hTag, int* pValue, int numValues) = 0;
    virtual int         GetTagValue(void* hTag, float* pValue, int numValues) = 0;
    virtual int         GetTagValue(void* hTag, double* pValue, int numValues) = 0;
    virtual int         GetTagValue(void* hTag, Vector* pValue, int numValues) = 0;
    virtual int         GetTagValue(void* hTag, Vector3c* pValue, int numValues) = 0;
    virtual int         GetTagValue(void* hTag, Quaternion* pValue, int numValues) = 0;
    virtual int         GetTagValue(void* hTag, Matrix* pValue, int numValues) = 0;

    virtual unsigned long FindFirstAttrib(void* parentHandle, const char* pName) = 0;
    // Works like the child search, with 0 in place of null as the end mark, and has its own close
    // call.
    virtual unsigned long OpenAttribSearch(void* hTag, const char* pString, int* pOutAttribSearchID) = 0;
    virtual void          CloseAttribSearch(int attribSearchID) = 0;
    virtual unsigned long GetNextAttrib(int attribSearchID) = 0;
    virtual unsigned long GetPrevAttrib(int attribSearchID) = 0;

    virtual int IsIntValueType(unsigned long hAttrib) = 0;
    virtual int IsUnsignedIntValueType(unsigned long hAttrib) = 0;
    virtual int IsFloatValueType(unsigned long hAttrib) = 0;
    virtual int IsDoubleValueType(unsigned long hAttrib) = 0;
    virtual int IsVector2ValueType(unsigned long hAttrib) = 0;
    virtual int IsVector3ValueType(unsigned long hAttrib) = 0;
    virtual int IsVector3cValueType(unsigned long hAttrib) = 0;
    virtual int IsVector4ValueType(unsigned long hAttrib) = 0;
    virtual int IsQuaternionValueType(unsigned long hAttrib) = 0;
    virtual int IsMatrix44ValueType(unsigned long hAttrib) = 0;
    virtual int IsBinaryValueType(unsigned long hAttrib) = 0;
    virtual int IsStringValueType(unsigned long hAttrib) = 0;
    virtual int IsBOOLValueType(unsigned long hAttrib) = 0;

    virtual int         GetAttribNameLength(unsigned long hAttrib) = 0;
    virtual int         GetAttribName(unsigned long hAttrib, char* pBuffer, int bufferLen) = 0;
    virtual int         GetAttribValueSize(unsigned long hAttrib) = 0;
    virtual int         GetAttribValueStringLength(unsigned long hAttrib) = 0;
    virtual const char* GetAttribValueString(unsigned long hAttrib) = 0;
    // Attributes have no void* overload, so unlike with tags a pointer to an unlisted type is
    // refused when compiling.
    virtual int         GetAttribValue(unsigned long hAttrib, char* pValue, int bufferLen) = 0;
    virtual int         GetAttribValue(unsigned long hAttrib, unsigned int* pValue, int numValues) = 0;
    virtual int         GetAttribValue(unsigned long hAttrib, int* pValue, int numValues) = 0;
    virtual int         GetAttribValueBOOL(unsigned long hAttrib, int* pValue, int numValues) = 0;
    virtual int         GetAttribValue(unsigned long hAttrib, float* pValue, int numValues) = 0;
    virtual int         GetAttribValue(unsigned long hAttrib, double* pValue, int numValues) = 0;
    virtual int         GetAttribValue(unsigned long hAttrib, Vector* pValue, int numValues) = 0;
    virtual int         GetAttribValue(unsigned long hAttrib, Vector3c* pValue, int numValues) = 0;
    virtual int         GetAttribValue(unsigned long hAttrib, Quaternion* pValue, int numValues) = 0;
    virtual int         GetAttribValue(unsigned long hAttrib, Matrix* pValue, int numValues) = 0;
};
