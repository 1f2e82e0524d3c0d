/*
 * Walks a registry document from its root key to one platform's key, then through that platform's
 * heaps, and reports each named heap and its named values to a visitor. The visitor used here
 * turns that stream of calls into rows of a fixed-size heap table. Values carry no heap name, so
 * they belong to the heap reported last, and the order of calls matters.
 */
#include "Engine/Memory/MemoryRegistry.h"

#include "Engine/Core/Debug.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Data/RegistryDiscFile.h"
#include "Engine/Data/XMLReader.h"

#include <string.h>

namespace
{
// The value of a heap's "Data": integers as numbers, texts as texts; other types give neither.
void ReadData(XMLReader* pReader, long* pNumber, const char** ppText)
{
    *pNumber = 0;
    *ppText = nullptr;
    void* hData = ObjectUtil::GetObjectTag(pReader, "Data", 0);
    if (hData == nullptr)
        return;
    if (pReader->IsIntValueType(hData))
    {
        int value = 0;
        if (pReader->GetTagValue(hData, &value, 1))
            *pNumber = value;
    }
    else if (pReader->IsUnsignedIntValueType(hData))
    {
        unsigned int value = 0;
        if (pReader->GetTagValue(hData, &value, 1))
            *pNumber = (long)value;
    }
    else if (pReader->IsStringValueType(hData))
    {
        *ppText = pReader->GetTagValueString(hData);
    }
}

// Fills the table heap by heap; heaps past its end are dropped.
class HeapDescFiller : public MemoryRegistryVisitor
{
public:
    HeapDescFiller(HeapDesc* pHeaps, int maxHeaps) : m_pHeaps(pHeaps), m_MaxHeaps(maxHeaps), m_NumHeaps(0) {}
    void OnHeap(const char* pHeapName) override
    {
        if (m_NumHeaps < m_MaxHeaps)
            m_pHeaps[m_NumHeaps].Clear(pHeapName);
        // Counts dropped heaps too, so that OnValue can tell when the current heap has no row.
        ++m_NumHeaps;
    }
    void OnValue(const char* pValueName, long number, const char* pText) override
    {
        // The count already includes the current heap, whose row is m_NumHeaps - 1. With room for
        // 2, the second heap passes (2 <= 2) and fills row 1, while values of a third (3 <= 2
        // fails) are dropped instead of landing in row 1. OnHeap must have run first, or the index
        // would be -1.
        if (m_NumHeaps <= m_MaxHeaps)
            m_pHeaps[m_NumHeaps - 1].SetValue(pValueName, number, pText);
    }
    int GetNumKept() const { return m_NumHeaps < m_MaxHeaps ? m_NumHeaps : m_MaxHeaps; }

private:
    HeapDesc* m_pHeaps;
    int       m_MaxHeaps;
    int       m_NumHeaps;
};

void* FindPlatform(XMLReader* pReader, const char* pPlatform)
{
    void* hPlatform = nullptr;
    ObjectUtil::ForEachElement(pReader, "Keys", [&](void* hKey) {
        const char* pName = ObjectUtil::GetString(pReader, "Name", nullptr);
        if (pName != nullptr && strcmp(pName, pPlatform) == 0)
            hPlatform = hKey;
        // True carries on to the next key, so the search ends at the first matching name.
        return hPlatform == nullptr;
    });
    VX_ASSERT(hPlatform != nullptr, "Could not find heaps in Memory.registry for this platform");
    return hPlatform;
}
} // namespace

// Returns the number of named heaps reported, or -1 if the document, its root key or the platform
// is not found. A platform without named heaps gives 0, which is not a failure.
int ReadMemoryRegistry(const char* pFileName, const char* pPlatform, MemoryRegistryVisitor* pVisitor)
{
    XMLReader reader;
    if (!RegistryLoadDiscDocument(pFileName, &reader))
        return -1;
    reader.SetCurrentTag(reader.GetRootTag());
    void* hRootKey = ObjectUtil::GetObjectTag(&reader, "RootKey", 0);
    if (hRootKey == nullptr)
        return -1;
    reader.SetCurrentTag(hRootKey);
    void* hPlatform = FindPlatform(&reader, pPlatform);
    if (hPlatform == nullptr)
        return -1;

    int numHeaps = 0;
    reader.SetCurrentTag(hPlatform);
    ObjectUtil::ForEachElement(&reader, "Keys", [&](void*) {
        // A heap without a name is skipped along with its values and is not counted.
        const char* pHeapName = ObjectUtil::GetString(&reader, "Name", nullptr);
        if (pHeapName == nullptr)
            return true;
        pVisitor->OnHeap(pHeapName);
        ++numHeaps;
        ObjectUtil::ForEachElement(&reader, "Values", [&](void*) {
            const char* pValueName = ObjectUtil::GetString(&reader, "Name", nullptr);
            if (pValueName != nullptr)
            {
                long        number;
                const char* pText;
                ReadData(&reader, &number, &pText);
                pVisitor->OnValue(pValueName, number, pText);
            }
            return true;
        });
        return true;
    });
    return numHeaps;
}

int ReadMemoryRegistryHeaps(HeapDesc* pHeaps, int maxHeaps)
{
    HeapDescFiller filler(pHeaps, maxHeaps);
    if (ReadMemoryRegistry("Memory.registry", "Wii", &filler) < 0)
        return -1;
    // The reader's own result also counts heaps that did not fit; this one is capped at maxHeaps,
    // so callers can use it as the table's length.
    return filler.GetNumKept();
}
