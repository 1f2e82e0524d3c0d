// The bitmap font document: the font's spacing and flag, then one element per glyph with its code,
// its rectangle in the sheet (s and t) and its metrics in pixels with the kerning pairs that start
// with it, sorted by their second code.
#pragma once

#include "ObjectDocument.h"

#include <string>
#include <vector>

namespace FontDocument
{
struct Pair
{
    int second;
    int advance;
};

struct Cell
{
    unsigned int      code;
    int               width, before, after, height;
    float             left, right, top, bottom;
    std::vector<Pair> pairs;
};

// Empty when it cannot be written.
inline std::string Write(const std::vector<Cell>& cells, int fontSpacing = 0, int unicode = 0)
{
    using namespace ObjectDocument;
    XMLBuilder doc;
    void*      hRoot = doc.AddTag(nullptr, "Font");
    AddInt(doc, hRoot, "FontSpacing", fontSpacing);
    AddInt(doc, hRoot, "Unicode", unicode);
    void* hCells = AddList(doc, hRoot, "CharacterCells");
    for (const Cell& cell : cells)
    {
        void* hCell = AddMember(doc, hCells, "Element", "VX.UI.CharacterCell");
        AddUInt(doc, hCell, "AsciiCode", cell.code);
        AddFloat(doc, hCell, "Left", cell.left);
        AddFloat(doc, hCell, "Right", cell.right);
        AddFloat(doc, hCell, "Top", cell.top);
        AddFloat(doc, hCell, "Bottom", cell.bottom);
        void* hKerning = AddMember(doc, hCell, "KerningData", "VX.UI.KerningData");
        AddInt(doc, hKerning, "Width", cell.width);
        AddInt(doc, hKerning, "Before", cell.before);
        AddInt(doc, hKerning, "After", cell.after);
        AddInt(doc, hKerning, "Height", cell.height);
        void* hPairs = AddList(doc, hKerning, "KerningPairs");
        for (const Pair& pair : cell.pairs)
        {
            void* hPair = AddMember(doc, hPairs, "Element", "VX.UI.KernPair");
            AddInt(doc, hPair, "Second", pair.second);
            AddInt(doc, hPair, "KernAdvance", pair.advance);
        }
    }
    return ObjectDocument::Write(doc);
}
} // namespace FontDocument
