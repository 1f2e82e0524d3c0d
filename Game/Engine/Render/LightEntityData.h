// Readers of the level-data keys the light entities share: filters, search types and id lists.
#pragma once

#include "Engine/Core/Debug.h"
#include "Engine/Data/IXMLReader.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Entities/EntityIDList.h"
#include "Engine/Render/Light.h"

namespace LightEntityData
{
// A missing filter key is reported and reads as None.
inline Light::SearchFilter ReadFilter(IXMLReader* pIXMLReader, const char* pKey)
{
    const char* pText = ObjectUtil::GetEnum(pIXMLReader, pKey, nullptr);
    if (pText == nullptr)
    {
        VX_ASSERT(FALSE, "An entity has no light filter, the level must be reexported");
        return Light::SearchFilter_None;
    }
    return Light::SearchFilterFromString(pText);
}

// Out-of-range values pass through: the light reports and refuses them.
inline EntityIDList::SearchType ReadSearchType(IXMLReader* pIXMLReader, const char* pKey)
{
    return (EntityIDList::SearchType)ObjectUtil::GetInt(pIXMLReader, pKey, 0);
}

// Open the base object of a light's data type; returns the tag to restore, or null when absent.
inline void* EnterBase(IXMLReader* pIXMLReader, const char* pTypeName, void** phRemembered)
{
    *phRemembered = pIXMLReader->GetCurrentTag();
    void* hBase = *phRemembered != nullptr ? ObjectUtil::GetBaseTag(pIXMLReader, pTypeName) : nullptr;
    if (hBase != nullptr)
        pIXMLReader->SetCurrentTag(hBase);
    return hBase;
}
} // namespace LightEntityData
