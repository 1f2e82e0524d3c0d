#include "Engine/Core/StringRef.h"

#include "Engine/Core/Debug.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Core/StringUtil.h"

#include <string.h>

void StringRef::Init(const char* pString)
{
    VX_ASSERT(m_pString == NULL, "StringRef is already initialized");
    if (m_pString != NULL)
        return;   // a pool keys this record by its text: replacing it would orphan the key

    unsigned long size = strlen(pString) + 1;
    m_pString = static_cast<char*>(VXmalloc(size, __FILE__, __LINE__));
    if (m_pString != NULL)
        VXCopy(m_pString, pString, size);
    m_Length = m_pString != NULL ? (unsigned int)(size - 1) : 0;
    m_RefCount = 0;
}

void StringRef::UnInit()
{
    VXfree(m_pString);
    m_pString = NULL;
    m_Length = 0;
}

void StringRef::RemoveRef()
{
    VX_ASSERT(m_RefCount > 0, "StringRef '%s' is already at 0 references", m_pString);
    // A wrapped count would keep the record alive for ever.
    if (m_RefCount > 0)
        --m_RefCount;
}
