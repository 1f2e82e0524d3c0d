// One glyph of a bitmap font: its code, its rectangle in the font texture and its metrics.
#pragma once

#include "Engine/UI/KerningData.h"

class CharacterCell
{
public:
    CharacterCell() : m_AsciiCode(0), m_Left(0.0f), m_Right(0.0f), m_Top(0.0f), m_Bottom(0.0f) {}

    // Reads the current "CharacterCells" element; 0 when its kerning data cannot be kept.
    int   Load(IXMLReader* pReader);
    float GetWidth() const { return m_Right - m_Left; }

    int         m_AsciiCode;
    float       m_Left;   // s
    float       m_Right;  // s
    float       m_Top;    // t
    float       m_Bottom; // t
    KerningData m_KerningData;

private:
    CharacterCell(const CharacterCell&) = delete;
    CharacterCell& operator=(const CharacterCell&) = delete;
};
