// Font documents made in memory with the engine's builder, and a font asset loaded from one, for the
// font tests and the width benchmark.
#pragma once

#include "Engine/FontAsset.h"
#include "Engine/MemoryInputStream.h"
#include "Engine/XMLBuilder.h"
#include "Tools/assetconv/ObjectDocument.h"

#include <string.h>

#include <string>
#include <vector>

namespace fonttest
{
// The glyph whose list holds the pair is the first of the two characters; only the second is
// written out.
struct Pair
{
    int second;
    int advance;
};

// One element of CharacterCells. The code and the four floats go on the cell itself, while width,
// before, after, height and the pairs go into its nested KerningData.
struct Glyph
{
    unsigned int      code;
    int               width, before, after, height;
    float             left, right, top, bottom;
    std::vector<Pair> pairs;
};

using namespace ObjectDocument;

// Writes the cells in the order given, neither sorted nor checked for duplicate codes, so a test
// controls exactly what the loader meets. No glyphs gives an empty CharacterCells list.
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
        AddUInt(doc, hCell, "AsciiCode", glyph.code);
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
    return Write(doc);
}

inline void FillStream(MemoryInputStream& stream, const std::string& bytes)
{
    // Empty input returns before Initialize, so the font is then loaded from a stream that was
    // never initialized.
    if (bytes.empty())
        return;
    stream.Initialize((int)bytes.size());
    void* pData = nullptr;
    int   length = 0;
    // The bytes are copied between Lock and Unlock, into the buffer that Initialize sized for
    // them.
    stream.Lock(&pData, &length);
    memcpy(pData, bytes.data(), bytes.size());
    stream.Unlock();
}

// The stream lives only for this call. The result of Load is handed back unchanged for the test to
// judge.
inline int LoadFont(FontAsset& font, const std::string& bytes)
{
    MemoryInputStream stream;
    FillStream(stream, bytes);
    return font.Load(&stream);
}
} // namespace fonttest
