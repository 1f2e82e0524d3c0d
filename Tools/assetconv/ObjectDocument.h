// Editor-object documents built in memory: "_Object" members named and typed as the engine's object
// readers find them, written as binary XML into a string. The font tests and benchmark build theirs
// with it too.
#pragma once

#include "Engine/IO/ISeekableOutputStream.h"
#include "Engine/Data/XMLBuilder.h"

#include <string.h>

#include <string>

namespace ObjectDocument
{
class StringOutputStream : public ISeekableOutputStream
{
public:
    void Close() override {}
    int  Write(const void* pBuffer, int numBytes) override
    {
        if (m_Bytes.size() < m_Position + (size_t)numBytes)
            m_Bytes.resize(m_Position + (size_t)numBytes);
        memcpy(&m_Bytes[m_Position], pBuffer, (size_t)numBytes);
        m_Position += (size_t)numBytes;
        m_LastWritten = numBytes;
        return 1;
    }
    int GetLastNumBytesWritten() override { return m_LastWritten; }
    int Seek(SeekOrigin origin, int numBytes) override
    {
        long base = origin == SeekOrigin_Start ? 0 : origin == SeekOrigin_Current ? (long)m_Position : (long)m_Bytes.size();
        if (base + numBytes < 0)
            return 0;
        m_Position = (size_t)(base + numBytes);
        return 1;
    }
    unsigned int Tell() override { return (unsigned int)m_Position; }

    std::string m_Bytes;

private:
    size_t m_Position = 0;
    int    m_LastWritten = 0;
};

const char* const kListType = "System.Collections.IEnumerable";

inline void* AddMember(XMLBuilder& doc, void* hParent, const char* pName, const char* pType)
{
    void* hTag = doc.AddTag(hParent, "_Object");
    doc.AddAttrib(hTag, "name", pName);
    doc.AddAttrib(hTag, "type", pType);
    return hTag;
}

inline void AddInt(XMLBuilder& doc, void* hParent, const char* pName, int value)
{
    doc.SetTagValue(AddMember(doc, hParent, pName, "System.Int32"), &value, 1);
}

inline void AddUInt(XMLBuilder& doc, void* hParent, const char* pName, unsigned int value)
{
    doc.SetTagValue(AddMember(doc, hParent, pName, "System.UInt32"), &value, 1);
}

inline void AddFloat(XMLBuilder& doc, void* hParent, const char* pName, float value)
{
    doc.SetTagValue(AddMember(doc, hParent, pName, "System.Single"), &value, 1);
}

inline void* AddList(XMLBuilder& doc, void* hParent, const char* pName)
{
    return AddMember(doc, hParent, pName, kListType);
}

// The document as a plain binary XML file; empty when it cannot be written.
inline std::string Write(XMLBuilder& doc)
{
    StringOutputStream out;
    if (!doc.WriteBinaryXML(&out, ICompression::COMPLEVEL_NONE))
        return std::string();
    return out.m_Bytes;
}
} // namespace ObjectDocument
