/*
 * Fills one glyph from the reader's current element, with 0 for missing attributes, then loads the
 * optional KerningData child.
 */
#include "Engine/UI/CharacterCell.h"

#include "Engine/Data/ObjectUtil.h"

int CharacterCell::Load(IXMLReader* pReader)
{
    m_AsciiCode = (int)ObjectUtil::GetUInt(pReader, "AsciiCode", 0u);
    m_Left = ObjectUtil::GetFloat(pReader, "Left", 0.0f);
    m_Right = ObjectUtil::GetFloat(pReader, "Right", 0.0f);
    m_Top = ObjectUtil::GetFloat(pReader, "Top", 0.0f);
    m_Bottom = ObjectUtil::GetFloat(pReader, "Bottom", 0.0f);

    void* hCell = pReader->GetCurrentTag();
    void* hKerning = ObjectUtil::GetObjectTag(pReader, "KerningData", 0);
    if (hKerning == nullptr)
        return 1;
    pReader->SetCurrentTag(hKerning);
    int loaded = m_KerningData.Load(pReader);
    // Step back even after a failed load, so the caller finds the reader where it left it.
    pReader->SetCurrentTag(hCell);
    return loaded;
}
