// A registry value read as an unsigned int; declared with a default, never assigned.
#pragma once

#include "Engine/Data/RegistrySetting.h"

class RegistryUInt : public RegistrySetting<unsigned int>
{
public:
    RegistryUInt(const char* pKeyName, const char* pValueName, unsigned int value)
        : RegistrySetting(pKeyName, pValueName, value)
    {
    }

    operator unsigned int() const { return GetValue(); }
};
