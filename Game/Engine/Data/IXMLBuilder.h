// Editing a binary XML document in memory: the reading interface plus adding, removing, renaming and
// setting values of tags and attributes, paths, and the marks of values written as streamed.
#pragma once

#include "Engine/Data/IXMLReader.h"
#include "Engine/IO/ICompression.h"

// Tags are passed around as void* handles and attributes as unsigned long ones. The value methods
// are overloaded on the pointer type, so the static type of the argument decides how a value is
// taken. A class that overrides only some overloads of a name hides the others from calls made
// through its own type.
class IXMLBuilder : public IXMLReader
{
public:
    // Virtual, so a builder can be deleted through this interface.
    virtual ~IXMLBuilder() {}

    virtual void*         AddTag(void* hParent, void* hSourceTag) = 0;
    // DatabaseWriter passes a null parent to make the root tag, and treats a null result as
    // failure.
    virtual void*         AddTag(void* hParent, const char* pName) = 0;
    // DatabaseWriter takes a result of 0 as failure, here and in the numeric forms.
    virtual unsigned long AddAttrib(void* hParent, const char* pName, const char* pValue) = 0;
    // Any pointer type without an overload of its own lands here, and its last argument is then
    // taken as a length, not as a number of values.
    virtual unsigned long AddAttrib(void* hParent, const char* pName, const void* pValue, int length) = 0;
    // A single number is passed by address with a count of 1, as DatabaseWriter does for its
    // offsets and sizes.
    virtual unsigned long AddAttrib(void* hParent, const char* pName, const unsigned int* pValue, int numValues) = 0;
    // It has a name of its own because its parameters are the same as those of the const int*
    // overload, so the two could not share one. The BOOL setters below are named apart for the
    // same reason.
    virtual unsigned long AddAttribBOOL(void* hParent, const char* pName, const int* pValue, int numValues) = 0;
    virtual unsigned long AddAttrib(void* hParent, const char* pName, const int* pValue, int numValues) = 0;
    virtual unsigned long AddAttrib(void* hParent, const char* pName, const float* pValue, int numValues) = 0;
    virtual unsigned long AddAttrib(void* hParent, const char* pName, const double* pValue, int numValues) = 0;
    virtual unsigned long AddAttrib(void* hParent, const char* pName, const Vector* pValue, int numValues) = 0;
    virtual unsigned long AddAttrib(void* hParent, const char* pName, const Vector3c* pValue, int numValues) = 0;
    virtual unsigned long AddAttrib(void* hParent, const char* pName, const Quaternion* pValue, int numValues) = 0;
    virtual unsigned long AddAttrib(void* hParent, const char* pName, const Matrix* pValue, int numValues) = 0;
    virtual int           RemoveTag(void* hTag) = 0;
    virtual int           RemoveAttrib(void* hTag, unsigned long hAttrib) = 0;
    virtual char*         GetTagPath(void* hTag, char* pPathOut, int pathLen) = 0;
    // The compression level is given per tag, and GetTagStreamingCompression reports it.
    virtual int           EnableTagStreaming(void* hTag, ICompression::CompressionLevelID compression) = 0;
    virtual int           DisableTagStreaming(void* hTag) = 0;
    virtual int           IsTagStreaming(void* hTag) = 0;
    virtual ICompression::CompressionLevelID GetTagStreamingCompression(void* hTag) = 0;
    virtual int   SetTagName(void* hTag, const char* pName) = 0;
    virtual int   SetTagValue(void* hTag, const void* pValue, int length) = 0;
    // A string comes without a length; a char pointer passed with one selects the const void* form
    // instead.
    virtual int   SetTagValue(void* hTag, const char* pValue) = 0;
    virtual int   SetTagValue(void* hTag, const unsigned int* pValue, int numValues) = 0;
    virtual int   SetTagValueBOOL(void* hTag, const int* pValue, int numValues) = 0;
    virtual int   SetTagValue(void* hTag, const int* pValue, int numValues) = 0;
    virtual int   SetTagValue(void* hTag, const float* pValue, int numValues) = 0;
    virtual int   SetTagValue(void* hTag, const double* pValue, int numValues) = 0;
    virtual int   SetTagValue(void* hTag, const Vector* pValue, int numValues) = 0;
    virtual int   SetTagValue(void* hTag, const Vector3c* pValue, int numValues) = 0;
    virtual int   SetTagValue(void* hTag, const Quaternion* pValue, int numValues) = 0;
    virtual int   SetTagValue(void* hTag, const Matrix* pValue, int numValues) = 0;
    // Needs the parent tag as well as the attribute, as RemoveAttrib does, whereas the attribute
    // setters below take the attribute handle alone.
    virtual char* GetAttribPath(void* hParentTag, unsigned long hAttrib, char* pPathOut, int pathLen) = 0;
    virtual int   SetAttribName(unsigned long hAttrib, const char* pName) = 0;
    virtual int   SetAttribValue(unsigned long hAttrib, const char* pValue) = 0;
    // The same overload rules hold here as for AddAttrib: typed pointers come with a number of
    // values, untyped ones with a length.
    virtual int   SetAttribValue(unsigned long hAttrib, const void* pValue, int length) = 0;
    virtual int   SetAttribValue(unsigned long hAttrib, const unsigned int* pValue, int numValues) = 0;
    virtual int   SetAttribValueBOOL(unsigned long hAttrib, const int* pValue, int numValues) = 0;
    virtual int   SetAttribValue(unsigned long hAttrib, const int* pValue, int numValues) = 0;
    virtual int   SetAttribValue(unsigned long hAttrib, const float* pValue, int numValues) = 0;
    virtual int   SetAttribValue(unsigned long hAttrib, const double* pValue, int numValues) = 0;
    virtual int   SetAttribValue(unsigned long hAttrib, const Vector* pValue, int numValues) = 0;
    virtual int   SetAttribValue(unsigned long hAttrib, const Vector3c* pValue, int numValues) = 0;
    virtual int   SetAttribValue(unsigned long hAttrib, const Quaternion* pValue, int numValues) = 0;
    virtual int   SetAttribValue(unsigned long hAttrib, const Matrix* pValue, int numValues) = 0;
};
