/*
 * Saves the reader's current tag first, then selects the member if the lookup finds one, and
 * restores the saved tag on destruction.
 */
#include "Engine/Data/ObjectScope.h"

#include "Engine/Data/IXMLReader.h"
#include "Engine/Data/ObjectUtil.h"

ObjectScope::ObjectScope(IXMLReader* pIXMLReader, const char* pObjectName, const char* pObjectType)
    : m_pIXMLReader(pIXMLReader), m_ParentTag(pIXMLReader->GetCurrentTag()),
      m_ObjectTag(ObjectUtil::GetObjectTag(pIXMLReader, pObjectName, pObjectType, 0))
{
    if (m_ObjectTag != nullptr)
        m_pIXMLReader->SetCurrentTag(m_ObjectTag);
}

ObjectScope::~ObjectScope()
{
    m_pIXMLReader->SetCurrentTag(m_ParentTag);
}
