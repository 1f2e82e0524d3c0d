// A registry value read and written as a float.
#pragma once

#include "Engine/Data/RegistrySetting.h"

// Reads and writes the shared handle directly; if the handle stores an int, a read asserts and
// returns its bits, so int 1 reads as about 1.4e-45.
class RegistryFloat : public RegistrySetting<float>
{
public:
    RegistryFloat(const char* pKeyName, const char* pValueName, float value) : RegistrySetting(pKeyName, pValueName, value) {}
    explicit RegistryFloat(RegistryHandle* pRegistryHandle) : RegistrySetting(pRegistryHandle) {}

    operator float() const { return GetValue(); }
    RegistryFloat& operator=(const float& value)
    {
        Set(value);
        return *this;
    }
};
