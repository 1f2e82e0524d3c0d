// A registry value read and written as an int.
#pragma once

#include "Engine/Data/RegistrySetting.h"

// Works on the shared handle without a copy; if the handle stores a float, a read asserts and
// returns its bits, so 1.0f reads as 1065353216.
class RegistryInt : public RegistrySetting<int>
{
public:
    RegistryInt(const char* pKeyName, const char* pValueName, int value) : RegistrySetting(pKeyName, pValueName, value) {}
    explicit RegistryInt(RegistryHandle* pRegistryHandle) : RegistrySetting(pRegistryHandle) {}

    operator int() const { return GetValue(); }
    RegistryInt& operator=(const int& value)
    {
        Set(value);
        return *this;
    }
};
