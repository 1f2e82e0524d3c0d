/*
 * Reads a glyph's metrics and kerning pairs from the XML reader into plain fields and one owned
 * array.
 */
#include "Engine/UI/KerningData.h"

#include "Engine/Core/Debug.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Data/ObjectUtil.h"

KerningData::KerningData()
    : m_Ascii(0), m_Width(0), m_Before(0), m_After(0), m_Height(0), m_NumKernPairs(0), m_pKernPairs(nullptr)
{
}

KerningData::~KerningData()
{
    if (m_pKernPairs != nullptr)
        VXfree(m_pKernPairs);
}

int KerningData::Load(IXMLReader* pReader)
{
    // Missing metrics read as 0; values are narrowed to 16 bits.
    m_Width = (short)ObjectUtil::GetInt(pReader, "Width", 0);
    m_Before = (short)ObjectUtil::GetInt(pReader, "Before", 0);
    m_After = (short)ObjectUtil::GetInt(pReader, "After", 0);
    m_Height = (short)ObjectUtil::GetInt(pReader, "Height", 0);

    unsigned int numPairs = ObjectUtil::GetNumElements(pReader, "KerningPairs");
    // No pairs is a success and leaves the array null, which GetKernAdvance handles because the
    // count is 0.
    if (numPairs == 0)
        return 1;
    VX_ASSERT(FALSE, "this is untested, if this assert has been hit it means you can test the loading and remove the assert");
    // A count that the 16-bit field cannot hold would leave pairs outside the array it describes.
    if (numPairs > MAX_KERN_PAIRS)
    {
        StatusPrintf(SU_Engine, SI_Warning, "KerningData::Load - %u kerning pairs, at most %d are allowed\n", numPairs,
                     (int)MAX_KERN_PAIRS);
        return 0;
    }
    m_pKernPairs = static_cast<KernPair*>(VXcalloc(numPairs, sizeof(KernPair), __FILE__, __LINE__));
    if (m_pKernPairs == nullptr)
        return 0;
    // The count takes every child of the list; only its "Element" children are pairs.
    int index = 0;
    ObjectUtil::ForEachElement(pReader, "KerningPairs", [&](void*) {
        m_pKernPairs[index].m_Second = (short)ObjectUtil::GetInt(pReader, "Second", 0);
        m_pKernPairs[index].m_KernAdvance = (short)ObjectUtil::GetInt(pReader, "KernAdvance", 0);
        // Returning false once numPairs slots are filled keeps the writes inside the array.
        return ++index < (int)numPairs;
    });
    // Stores the pairs actually read, not the children counted: five children of which three are
    // "Element" give 3, and the search never reaches the unused slots.
    m_NumKernPairs = (short)index;
    return 1;
}
