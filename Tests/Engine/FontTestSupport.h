// Font documents made in memory with the engine's builder, and a font asset loaded from one, for the
// font tests, the fuzz seeds and the width benchmark.
#pragma once

#include "Engine/FontAsset.h"
#include "Engine/ISeekableOutputStream.h"
#include "Engine/MemoryInputStream.h"
#include "Engine/XMLBuilder.h"

#include <string.h>

#include <string>
#include <vector>

namespace fonttest
{
struct Pair
{
    int second;
    int advance;
};

struct Glyph
{
    unsigned int      code;
    int               width, before, after, height;
    float             left, right, top, bottom;
    std::vector<Pair> pairs;
};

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
    size_t      m_Position = 0;
    int         m_LastWritten = 0;
};

// Members of an editor object: "_Object" children named and typed as the object readers expect.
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

inline void AddFloat(XMLBuilder& doc, void* hParent, const char* pName, float value)
{
    doc.SetTagValue(AddMember(doc, hParent, pName, "System.Single"), &value, 1);
}

inline void* AddList(XMLBuilder& doc, void* hParent, const char* pName)
{
    return AddMember(doc, hParent, pName, "System.Collections.IEnumerable");
}

inline std::string FontDocument(const std::vector<Glyph>& glyphs, int fontSpacing = 0, int unicode = 0)
{
    XMLBuilder doc;
    void*      hRoot = doc.AddTag(nullptr, "Font");
    AddInt(doc, hRoot, "FontSpacing", fontSpacing);
    AddInt(doc, hRoot, "Unicode", unicode);
    void* hCells = AddList(doc, hRoot, "CharacterCells");
    for (const Glyph& glyph : glyphs)
    {
        void* hCell = AddMember(doc, hCells, "Element", "VX.UI.CharacterCell");
        doc.SetTagValue(AddMember(doc, hCell, "AsciiCode", "System.UInt32"), &glyph.code, 1);
        AddFloat(doc, hCell, "Left", glyph.left);
        AddFloat(doc, hCell, "Right", glyph.right);
        AddFloat(doc, hCell, "Top", glyph.top);
        AddFloat(doc, hCell, "Bottom", glyph.bottom);
        void* hKerning = AddMember(doc, hCell, "KerningData", "VX.UI.KerningData");
        AddInt(doc, hKerning, "Width", glyph.width);
        AddInt(doc, hKerning, "Before", glyph.before);
        AddInt(doc, hKerning, "After", glyph.after);
        AddInt(doc, hKerning, "Height", glyph.height);
        void* hPairs = AddList(doc, hKerning, "KerningPairs");
        for (const Pair& pair : glyph.pairs)
        {
            void* hPair = AddMember(doc, hPairs, "Element", "VX.UI.KernPair");
            AddInt(doc, hPair, "Second", pair.second);
            AddInt(doc, hPair, "KernAdvance", pair.advance);
        }
    }
    StringOutputStream out;
    doc.WriteBinaryXML(&out, ICompression::COMPLEVEL_NONE);
    return out.m_Bytes;
}

inline void FillStream(MemoryInputStream& stream, const std::string& bytes)
{
    if (bytes.empty())
        return;
    stream.Initialize((int)bytes.size());
    void* pData = nullptr;
    int   length = 0;
    stream.Lock(&pData, &length);
    memcpy(pData, bytes.data(), bytes.size());
    stream.Unlock();
}

inline int LoadFont(FontAsset& font, const std::string& bytes)
{
    MemoryInputStream stream;
    FillStream(stream, bytes);
    return font.Load(&stream);
}
} // namespace fonttest
