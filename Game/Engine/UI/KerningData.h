// The metrics of one glyph of a bitmap font, in pixels, and its kerning pairs with the glyphs that
// may follow it.
#pragma once

class IXMLReader;

// The advance added between this glyph and the one whose code is m_Second.
struct KernPair
{
    short m_Second;
    short m_KernAdvance;
};

class KerningData
{
public:
    enum
    {
        // The pair count is a signed 16-bit field.
        MAX_KERN_PAIRS = 0x7FFF
    };

    KerningData();
    ~KerningData();

    // Reads the metrics and pairs of the current "KerningData" object; 0 when its pairs cannot be kept.
    int   Load(IXMLReader* pReader);
    // Pairs are sorted by m_Second: the search stops at the first larger one; 0 without a pair.
    short GetKernAdvance(int second) const
    {
        for (int i = 0; i < m_NumKernPairs; ++i)
        {
            if (m_pKernPairs[i].m_Second == second)
                return m_pKernPairs[i].m_KernAdvance;
            if (m_pKernPairs[i].m_Second > second)
                break;
        }
        return 0;
    }

    unsigned int m_Ascii; // not in the file
    short        m_Width;
    short        m_Before;
    short        m_After;
    short        m_Height;
    short        m_NumKernPairs;
    KernPair*    m_pKernPairs; // owned, engine allocator

private:
    KerningData(const KerningData&) = delete;
    KerningData& operator=(const KerningData&) = delete;
};
