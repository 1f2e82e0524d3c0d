// A registry text. The text handed out is the registry's pooled copy, valid until the value next
// changes: a caller that needs it longer copies it.
#pragma once

#include "Engine/Data/RegistrySetting.h"

class RegistryString : public RegistrySetting<const char*>
{
public:
    RegistryString(const char* pKeyName, const char* pValueName, const char* pValue)
        : RegistrySetting(pKeyName, pValueName, pValue)
    {
    }
    explicit RegistryString(RegistryHandle* pRegistryHandle) : RegistrySetting(pRegistryHandle) {}

    operator const char*() const { return GetValue(); }
    RegistryString& operator=(const char* pValue)
    {
        Set(pValue);
        return *this;
    }
};
